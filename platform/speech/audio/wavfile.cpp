#include "wavfile.h"

#include <QBuffer>
#include <QtEndian>
#include <cerrno>
#include <cstring>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::speech {

namespace {

void putU16(QByteArray& out, uint16_t v) {
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void putU32(QByteArray& out, uint32_t v) {
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

uint16_t getU16(const char* p) {
    return qFromLittleEndian<uint16_t>(p);
}
uint32_t getU32(const char* p) {
    return qFromLittleEndian<uint32_t>(p);
}

constexpr int kHeaderSize = 44;
constexpr uint16_t kWaveFormatExtensible = 0xFFFE;
// Files made by recorders carry a few chunks before their samples; a file
// of thousands is not one anybody plays, and walking it would take long.
constexpr int kMaxChunksBeforeData = 1024;

// Walks the chunks of a RIFF WAVE file up to its data chunk and leaves in
// at the first sample. *format is what the fmt chunk says, even when it is
// refused.
WavReader::Status readWavHeader(QIODevice& in, WaveFormat* format, qint64* dataBytes) {
    using Status = WavReader::Status;
    const qint64 n = in.size();
    char head[12];
    if (n < 12 || !in.seek(0) || in.read(head, 12) != 12 || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0)
        return Status::NotWav;
    bool haveFormat = false;
    qint64 pos = 12;
    for (int count = 0; pos + 8 <= n && count < kMaxChunksBeforeData; ++count) {
        char chunk[8];
        if (!in.seek(pos) || in.read(chunk, 8) != 8) return Status::NotWav;
        const qint64 size = getU32(chunk + 4);
        const qint64 body = pos + 8;
        const qint64 available = std::min(size, n - body);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (available < 16) return Status::NotWav;
            char b[26];
            const qint64 got = in.read(b, std::min<qint64>(available, sizeof b));
            if (got < 16) return Status::NotWav;
            WaveFormat f;
            f.formatTag = getU16(b);
            f.channels = getU16(b + 2);
            f.samplesPerSec = getU32(b + 4);
            f.avgBytesPerSec = getU32(b + 8);
            f.blockAlign = getU16(b + 12);
            f.bitsPerSample = getU16(b + 14);
            // An extensible header around plain PCM is still plain PCM.
            if (f.formatTag == kWaveFormatExtensible && got >= 26 &&
                getU16(b + 24) == kWaveFormatPcm)
                f.formatTag = kWaveFormatPcm;
            f.extraSize = 0;
            *format = f;
            if (!isSupportedPcm(f)) return Status::UnsupportedFormat;
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) return Status::NotWav;
            *dataBytes = available - available % format->blockAlign;
            return Status::Ok;
        }
        pos = body + size + (size % 2);
    }
    return Status::NotWav;
}

}  // namespace

int wavWriteErrno() {
    return errno ? errno : EFBIG;
}

QByteArray wavHeader(const WaveFormat& f, uint32_t dataBytes) {
    QByteArray h;
    h.reserve(kHeaderSize);
    h.append("RIFF", 4);
    putU32(h, 36 + dataBytes + dataBytes % 2);  // with the pad byte of odd data
    h.append("WAVEfmt ", 8);
    putU32(h, 16);
    putU16(h, f.formatTag);
    putU16(h, f.channels);
    putU32(h, f.samplesPerSec);
    putU32(h, f.avgBytesPerSec);
    putU16(h, f.blockAlign);
    putU16(h, f.bitsPerSample);
    h.append("data", 4);
    putU32(h, dataBytes);
    return h;
}

WavWriter::~WavWriter() {
    close();
}

bool WavWriter::open(const QString& path, const WaveFormat& format, QString* error) {
    close();
    m_path = path;
    m_format = format;
    m_dataBytes = 0;
    m_failed = false;
    m_openError = qel::openRegularFileForWriting(m_file, path, m_claim);
    if (m_openError != qel::FileError::None) {
        if (error) *error = QStringLiteral("%1: %2").arg(path, qel::fileErrorText(m_openError));
        return false;
    }
    if (m_file.write(wavHeader(format, 0)) != kHeaderSize || !m_file.flush()) {
        const int why = errno;
        m_openError = qel::fileErrorFromErrno(why, path);
        if (error) *error = m_file.errorString();
        m_file.close();
        m_claim.release();
        return false;
    }
    return true;
}

bool WavWriter::write(const char* data, qint64 size) {
    if (!m_file.isOpen()) return false;
    // RIFF sizes are 32-bit: stop before the header could no longer say it.
    if (m_dataBytes + size > std::numeric_limits<uint32_t>::max() - kHeaderSize) return false;
    if (m_file.write(data, size) != size) {
        m_failed = true;
        return false;
    }
    m_dataBytes += size;
    if (m_flushEachWrite && !m_file.flush()) m_failed = true;
    return !m_failed;
}

bool WavWriter::flush() {
    if (!m_file.isOpen()) return false;
    if (m_failed) return claimWhatIsThere();
    const qint64 end = m_file.pos();
    // Odd data gets its pad byte now; the next write goes over it.
    const bool ok = (m_dataBytes % 2 == 0 || m_file.write("\0", 1) == 1) && m_file.seek(0) &&
                    m_file.write(wavHeader(m_format, uint32_t(m_dataBytes))) == kHeaderSize &&
                    m_file.seek(end) && m_file.flush();
    if (!ok) m_failed = true;
    return ok || claimWhatIsThere();
}

bool WavWriter::close() {
    if (!m_file.isOpen()) return true;
    bool ok = !m_failed;
    // Sample data of odd length gets the pad byte RIFF asks for.
    if (ok && m_dataBytes % 2) ok = m_file.write("\0", 1) == 1;
    ok = ok && m_file.seek(0) &&
         m_file.write(wavHeader(m_format, uint32_t(m_dataBytes))) == kHeaderSize;
    ok = ok && m_file.flush();
    if (!ok) {
        m_failed = true;
        claimWhatIsThere();
    }
    m_file.close();
    m_claim.release();
    return ok;
}

// After a failed write the buffer cannot be trusted to reach the file: the
// header is written straight to it for the whole blocks that are there.
bool WavWriter::claimWhatIsThere() {
    const int why = errno;
    struct stat st {};
    const int fd = m_file.handle();
    if (fd >= 0 && ::fstat(fd, &st) == 0) {
        qint64 data = std::max<qint64>(0, qint64(st.st_size) - kHeaderSize);
        if (m_format.blockAlign > 0) data -= data % m_format.blockAlign;
        data = std::min<qint64>(data, std::numeric_limits<uint32_t>::max() - kHeaderSize);
        const QByteArray header = wavHeader(m_format, uint32_t(data));
        // Failing too, it leaves the caller with the write's error it has.
        [[maybe_unused]] const ssize_t n =
            ::pwrite(fd, header.constData(), size_t(header.size()), 0);
    }
    errno = why;
    return false;
}

bool WavReader::open(const QString& path, QString* error) {
    close();
    m_fileError = qel::openRegularFileForReading(m_file, path);
    if (m_fileError != qel::FileError::None) {
        m_status = Status::FileError;
        if (error) *error = QStringLiteral("%1: %2").arg(path, qel::fileErrorText(m_fileError));
        return false;
    }
    if (open(&m_file)) return true;
    if (error) {
        *error = m_status == Status::NotWav
                     ? QStringLiteral("%1: not a WAV file").arg(path)
                     : QStringLiteral("%1: unsupported format (tag %2, %3 Hz, %4-bit, %5 channels)")
                           .arg(path)
                           .arg(m_format.formatTag)
                           .arg(m_format.samplesPerSec)
                           .arg(m_format.bitsPerSample)
                           .arg(m_format.channels);
    }
    m_file.close();
    return false;
}

bool WavReader::open(QIODevice* device) {
    m_device = nullptr;
    m_left = 0;
    m_status = readWavHeader(*device, &m_format, &m_left);
    if (m_status != Status::Ok) {
        m_left = 0;
        return false;
    }
    m_device = device;
    return true;
}

qint64 WavReader::read(char* data, qint64 maxSize) {
    if (!m_device) return 0;
    qint64 n = std::min(maxSize, m_left);
    n -= n % m_format.blockAlign;
    if (n <= 0) return 0;
    qint64 got = m_device->read(data, n);
    // A file cut short since it was opened ends here.
    if (got < n) m_left = 0;
    if (got <= 0) return 0;
    got -= got % m_format.blockAlign;
    m_left = std::max<qint64>(0, m_left - got);
    return got;
}

void WavReader::close() {
    m_device = nullptr;
    m_left = 0;
    m_file.close();
}

std::optional<WavData> parseWav(const QByteArray& file) {
    QBuffer buffer;
    buffer.setData(file);
    buffer.open(QIODevice::ReadOnly);
    WavReader reader;
    if (!reader.open(&buffer)) return std::nullopt;
    WavData wav{reader.format(), buffer.read(reader.bytesLeft())};
    return wav;
}

std::optional<WavData> readWavFile(const QString& path, QString* error) {
    WavReader reader;
    if (!reader.open(path, error)) return std::nullopt;
    WavData wav{reader.format(), QByteArray(reader.bytesLeft(), Qt::Uninitialized)};
    wav.samples.resize(reader.read(wav.samples.data(), wav.samples.size()));
    return wav;
}

}  // namespace qel::speech
