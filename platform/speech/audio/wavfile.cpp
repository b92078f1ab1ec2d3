#include "wavfile.h"

#include <QtEndian>
#include <cstring>
#include <limits>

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

}  // namespace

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
    m_file.setFileName(path);
    m_format = format;
    m_dataBytes = 0;
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        m_file.write(wavHeader(format, 0)) != kHeaderSize || !m_file.flush()) {
        if (error) *error = m_file.errorString();
        m_file.close();
        return false;
    }
    return true;
}

bool WavWriter::write(const char* data, qint64 size) {
    if (!m_file.isOpen()) return false;
    // RIFF sizes are 32-bit: stop before the header could no longer say it.
    if (m_dataBytes + size > std::numeric_limits<uint32_t>::max() - kHeaderSize) return false;
    if (m_file.write(data, size) != size) return false;
    m_dataBytes += size;
    return !m_flushEachWrite || m_file.flush();
}

bool WavWriter::flush() {
    if (!m_file.isOpen()) return false;
    const qint64 end = m_file.pos();
    // Odd data gets its pad byte now; the next write goes over it.
    if (m_dataBytes % 2 && m_file.write("\0", 1) != 1) return false;
    return m_file.seek(0) &&
           m_file.write(wavHeader(m_format, uint32_t(m_dataBytes))) == kHeaderSize &&
           m_file.seek(end) && m_file.flush();
}

bool WavWriter::close() {
    if (!m_file.isOpen()) return true;
    bool ok = true;
    // Sample data of odd length gets the pad byte RIFF asks for.
    if (m_dataBytes % 2) ok = m_file.write("\0", 1) == 1;
    ok = ok && m_file.seek(0) &&
         m_file.write(wavHeader(m_format, uint32_t(m_dataBytes))) == kHeaderSize;
    ok = ok && m_file.flush();
    m_file.close();
    return ok;
}

std::optional<WavData> parseWav(const QByteArray& file) {
    const char* p = file.constData();
    const qint64 n = file.size();
    if (n < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0)
        return std::nullopt;
    std::optional<WaveFormat> format;
    qint64 pos = 12;
    while (pos + 8 <= n) {
        const char* chunk = p + pos;
        const qint64 size = getU32(chunk + 4);
        const qint64 body = pos + 8;
        const qint64 available = std::min(size, n - body);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (available < 16) return std::nullopt;
            WaveFormat f;
            f.formatTag = getU16(p + body);
            f.channels = getU16(p + body + 2);
            f.samplesPerSec = getU32(p + body + 4);
            f.avgBytesPerSec = getU32(p + body + 8);
            f.blockAlign = getU16(p + body + 12);
            f.bitsPerSample = getU16(p + body + 14);
            // An extensible header around plain PCM is still plain PCM.
            if (f.formatTag == kWaveFormatExtensible && available >= 26 &&
                getU16(p + body + 24) == kWaveFormatPcm)
                f.formatTag = kWaveFormatPcm;
            f.extraSize = 0;
            if (!isSupportedPcm(f)) return std::nullopt;
            format = f;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!format) return std::nullopt;
            const qint64 whole = available - available % format->blockAlign;
            return WavData{*format, QByteArray(p + body, whole)};
        }
        pos = body + size + (size % 2);
    }
    return std::nullopt;
}

std::optional<WavData> readWavFile(const QString& path, QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) *error = f.errorString();
        return std::nullopt;
    }
    auto data = parseWav(f.readAll());
    if (!data && error) *error = QStringLiteral("%1 is not a PCM wave file").arg(path);
    return data;
}

}  // namespace qel::speech
