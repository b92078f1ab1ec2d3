#pragma once
// RIFF WAV files of PCM audio: a writer that streams data and fixes the
// sizes when it closes, and a reader that takes any file apart safely.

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
    // a reason in *error when the file cannot be created.
    bool open(const QString& path, const WaveFormat& format, QString* error = nullptr);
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
    QString path() const { return m_file.fileName(); }

private:
    QFile m_file;
    WaveFormat m_format;
    qint64 m_dataBytes = 0;
    bool m_flushEachWrite = false;
};

struct WavData {
    WaveFormat format;
    QByteArray samples;  // whole blocks only
};

// The format and samples of a PCM WAV file, or nothing when it is not one.
// A data chunk that claims more than the file holds gives what is there.
std::optional<WavData> parseWav(const QByteArray& file);
std::optional<WavData> readWavFile(const QString& path, QString* error = nullptr);

// The 44-byte header of a PCM WAV file holding dataBytes of samples (and
// the pad byte that follows odd data).
QByteArray wavHeader(const WaveFormat& format, uint32_t dataBytes);

}  // namespace qel::speech
