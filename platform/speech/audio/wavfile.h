#pragma once
// RIFF WAV files of PCM audio: a writer that streams data and fixes the
// sizes when it closes, and a reader that takes any file apart safely and
// hands out its samples in pieces.

#include "regularfile.h"
#include "waveformat.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <optional>

namespace qel::speech {

class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();  // closes
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Creates (or truncates) path and writes a header for format. False with
    // a reason in *error when the file cannot be created; a path that is not
    // a regular file (a FIFO, a device) is refused at once, and so is a file
    // that another writer of this process has open, which stays as it is.
    bool open(const QString& path, const WaveFormat& format, QString* error = nullptr);
    // Why the last open failed.
    qel::FileError openError() const { return m_openError; }
    bool isOpen() const { return m_file.isOpen(); }
    // Appends sample data. With flushEachWrite, each write reaches the file
    // before it returns, so that a reader sees how far the output has come.
    bool write(const char* data, qint64 size);
    void setFlushEachWrite(bool on) { m_flushEachWrite = on; }
    bool write(const QByteArray& data) { return write(data.constData(), data.size()); }
    // Sets the RIFF and data sizes for what has been written and pushes it
    // all to the file, which stays open for more.
    bool flush();
    // Sets the RIFF and data sizes and closes the file. Safe to call twice.
    bool close();

    qint64 dataBytes() const { return m_dataBytes; }
    const WaveFormat& format() const { return m_format; }
    QString path() const { return m_path; }

private:
    // Sets the header's sizes to what the file holds; false.
    bool claimWhatIsThere();

    QFile m_file;
    qel::WriteClaim m_claim;  // from open to close
    QString m_path;
    qel::FileError m_openError = qel::FileError::None;
    WaveFormat m_format;
    qint64 m_dataBytes = 0;
    bool m_flushEachWrite = false;
    bool m_failed = false;  // a write did not reach the file
};

// The errno of the WavWriter call that just failed, with errno cleared
// before the call: one refused before the system was asked (the RIFF size
// limit) is a file grown too large.
int wavWriteErrno();

struct WavData {
    WaveFormat format;
    QByteArray samples;  // whole blocks only
};

// Reads a PCM WAV file from a regular file: the header when it opens, then
// the samples piece by piece, so that memory does not grow with the file.
class WavReader {
public:
    enum class Status { Ok, FileError, NotWav, UnsupportedFormat };

    // On failure, *error says which file and why.
    bool open(const QString& path, QString* error = nullptr);
    // Over a device already open (a buffer in memory).
    bool open(QIODevice* device);
    Status status() const { return m_status; }
    qel::FileError fileError() const { return m_fileError; }
    bool isOpen() const { return m_device != nullptr; }
    const WaveFormat& format() const { return m_format; }
    // Sample bytes not yet read.
    qint64 bytesLeft() const { return m_left; }
    // Up to maxSize bytes of whole blocks; 0 at the end.
    qint64 read(char* data, qint64 maxSize);
    void close();

private:
    QFile m_file;
    QIODevice* m_device = nullptr;
    Status m_status = Status::NotWav;
    qel::FileError m_fileError = qel::FileError::None;
    WaveFormat m_format;
    qint64 m_left = 0;
};

// The format and samples of a PCM WAV file, or nothing when it is not one.
// A data chunk that claims more than the file holds gives what is there.
std::optional<WavData> parseWav(const QByteArray& file);
// A whole file at once, for files known to be small.
std::optional<WavData> readWavFile(const QString& path, QString* error = nullptr);

// The 44-byte header of a PCM WAV file holding dataBytes of samples (and
// the pad byte that follows odd data).
QByteArray wavHeader(const WaveFormat& format, uint32_t dataBytes);

}  // namespace qel::speech
