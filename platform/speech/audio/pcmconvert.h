#pragma once
// Conversion between PCM formats: sample rate (libsoxr), bit depth (8-bit
// unsigned, 16-bit signed) and channel count (mono, stereo).

#include "waveformat.h"

#include <QByteArray>
#include <vector>

struct soxr;

namespace qel::speech {

class PcmConverter {
public:
    // Both formats must pass isSupportedPcm, else isValid() is false and
    // convert gives nothing.
    PcmConverter(const WaveFormat& from, const WaveFormat& to);
    ~PcmConverter();
    PcmConverter(const PcmConverter&) = delete;
    PcmConverter& operator=(const PcmConverter&) = delete;

    bool isValid() const { return m_valid; }
    const WaveFormat& from() const { return m_from; }
    const WaveFormat& to() const { return m_to; }

    // Converts the next piece of input; a partial block is kept for the
    // next call. The resampler holds back a little output until flush().
    QByteArray convert(const char* data, qint64 size);
    QByteArray convert(const QByteArray& data) { return convert(data.constData(), data.size()); }
    // The rest of the output; the converter is ready for a new stream after.
    QByteArray flush();

private:
    void encode(const float* frames, size_t count, QByteArray& out) const;
    QByteArray resample(const float* frames, size_t count);
    void reset();

    WaveFormat m_from;
    WaveFormat m_to;
    bool m_valid = false;
    soxr* m_soxr = nullptr;
    QByteArray m_partial;
    std::vector<float> m_in;
    std::vector<float> m_out;
};

// Converts a whole stream at once.
QByteArray convertPcm(const QByteArray& data, const WaveFormat& from, const WaveFormat& to);

}  // namespace qel::speech
