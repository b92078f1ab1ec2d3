/*
 * Converts a stream of 8- or 16-bit PCM, mono or stereo, into another such format, one piece at a
 * time. convert() decodes whole input blocks into floats scaled by 1/128 or 1/32768, and mixes or
 * duplicates channels to the target count. A trailing partial block is kept in m_partial. The
 * floats are encoded straight to the target depth, or first pass through a libsoxr resampler when
 * the rates differ. flush() drains the resampler and reset() clears everything for a new stream;
 * convertPcm runs one whole stream through both.
 */
#include "pcmconvert.h"

#include <soxr.h>

#include <QtEndian>
#include <algorithm>
#include <cmath>

namespace qel::speech {

PcmConverter::PcmConverter(const WaveFormat& from, const WaveFormat& to) : m_from(from), m_to(to) {
    // Unsupported formats leave m_valid false, and reset() then creates no resampler.
    m_valid = isSupportedPcm(from) && isSupportedPcm(to);
    reset();
}

PcmConverter::~PcmConverter() {
    if (m_soxr) soxr_delete(m_soxr);
}

void PcmConverter::reset() {
    if (m_soxr) soxr_delete(m_soxr);
    m_soxr = nullptr;
    m_partial.clear();
    // A resampler is made only when the rates differ. It gets the target's channel count because
    // channels are already mixed before resampling.
    if (!m_valid || m_from.samplesPerSec == m_to.samplesPerSec) return;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t error = nullptr;
    m_soxr = soxr_create(m_from.samplesPerSec, m_to.samplesPerSec, m_to.channels, &error, &io,
                         &quality, nullptr);
    // A failed create leaves the converter invalid, and from then on convert() returns nothing.
    if (error) {
        m_soxr = nullptr;
        m_valid = false;
    }
}

// Example at 16 bits: 0.5 gives 16384, stored as bytes 00 40, and 1.0 gives 32768, clamped to
// 32767. At 8 bits: -1.0 gives 0 and 0.5 gives 192.
void PcmConverter::encode(const float* samples, size_t frames, QByteArray& out) const {
    const size_t count = frames * m_to.channels;
    const qsizetype start = out.size();
    out.resize(start + qsizetype(count * (m_to.bitsPerSample / 8)));
    char* p = out.data() + start;
    for (size_t i = 0; i < count; ++i) {
        const float x = samples[i];
        if (m_to.bitsPerSample == 8) {
            // 8-bit samples are unsigned, silence at 0x80.
            const long v = std::lround(x * 128.0f) + 128;
            *p++ = char(uint8_t(std::clamp(v, 0L, 255L)));
        } else {
            const long v = std::clamp(std::lround(x * 32768.0f), -32768L, 32767L);
            qToLittleEndian(int16_t(v), p);
            p += 2;
        }
    }
}

QByteArray PcmConverter::resample(const float* frames, size_t count) {
    QByteArray out;
    const double ratio = double(m_to.samplesPerSec) / m_from.samplesPerSec;
    size_t done = 0;
    do {
        // The room is the expected output for the remaining input plus 256 frames of slack.
        // Example: 1000 frames from 22050 to 44100 Hz give room for 2256 frames.
        const size_t room = size_t((count - done) * ratio) + 256;
        m_out.resize(room * m_to.channels);
        size_t used = 0, made = 0;
        // A null input with length 0 asks soxr to drain the output it is holding back.
        soxr_process(m_soxr, frames ? frames + done * m_to.channels : nullptr,
                     frames ? count - done : 0, &used, m_out.data(), room, &made);
        encode(m_out.data(), made, out);
        done += used;
        // Draining: ask again until the resampler has nothing left.
        if (!frames && made == 0) break;
    } while (frames ? done < count : true);
    return out;
}

QByteArray PcmConverter::convert(const char* data, qint64 size) {
    if (!m_valid || size <= 0) return {};
    // Same formats, nothing held back and whole blocks only: the bytes are copied without
    // decoding.
    if (m_from == m_to && m_partial.isEmpty() && size % m_from.blockAlign == 0)
        return QByteArray(data, size);  // nothing to do
    const int inBlock = m_from.blockAlign;
    const char* p = data;
    qint64 n = size;
    // A held partial block is joined with the new data, so the first frame starts where the last
    // call stopped.
    if (!m_partial.isEmpty()) {
        m_partial.append(data, size);
        p = m_partial.constData();
        n = m_partial.size();
    }
    const size_t frames = size_t(n / inBlock);
    m_in.resize(frames * m_to.channels);
    for (size_t f = 0; f < frames; ++f) {
        float ch[2];
        for (int c = 0; c < m_from.channels; ++c) {
            // Sample c of frame f lies c sample-widths into its block. 8-bit samples are unsigned
            // around 128; 16-bit samples are signed little-endian.
            const char* s = p + f * inBlock + c * (m_from.bitsPerSample / 8);
            ch[c] = m_from.bitsPerSample == 8 ? (float(uint8_t(*s)) - 128.0f) / 128.0f
                                              : qFromLittleEndian<int16_t>(s) / 32768.0f;
        }
        if (m_from.channels == 1) ch[1] = ch[0];
        if (m_to.channels == 1) {
            // Stereo to mono averages the two channels; mono to stereo copies the one channel into
            // both through ch[1].
            m_in[f] = m_from.channels == 2 ? (ch[0] + ch[1]) / 2 : ch[0];
        } else {
            m_in[2 * f] = ch[0];
            m_in[2 * f + 1] = ch[1];
        }
    }
    // The leftover is copied into its own array before m_partial is replaced, because p may point
    // into m_partial itself.
    const QByteArray rest(p + frames * inBlock, n - qint64(frames) * inBlock);
    m_partial = rest;
    // Less than a block so far: an empty call would tell the resampler that
    // the input has ended.
    if (frames == 0) return {};
    if (m_soxr) return resample(m_in.data(), frames);
    QByteArray out;
    encode(m_in.data(), frames, out);
    return out;
}

QByteArray PcmConverter::flush() {
    QByteArray out;
    // Without a resampler there is nothing to drain except a partial block, and reset() drops
    // that.
    if (m_valid && m_soxr) out = resample(nullptr, 0);
    reset();
    return out;
}

QByteArray convertPcm(const QByteArray& data, const WaveFormat& from, const WaveFormat& to) {
    // Equal formats return the input as it is, including any trailing partial block.
    if (from == to) return data;
    PcmConverter c(from, to);
    QByteArray out = c.convert(data);
    out += c.flush();
    return out;
}

}  // namespace qel::speech
