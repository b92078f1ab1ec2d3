/*
 * Builds PCM format records with their derived fields, checks whether a format can be converted,
 * maps the numbered stream formats to and from records, and turns byte counts into milliseconds.
 */
#include "waveformat.h"

namespace qel::speech {

namespace {
constexpr uint32_t kIndexedRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
constexpr int kFirstIndex = 4;
constexpr int kRateCount = sizeof(kIndexedRates) / sizeof(kIndexedRates[0]);
}  // namespace

WaveFormat pcmFormat(uint32_t samplesPerSec, uint16_t bitsPerSample, uint16_t channels) {
    WaveFormat f;
    f.formatTag = kWaveFormatPcm;
    f.channels = channels;
    f.samplesPerSec = samplesPerSec;
    f.bitsPerSample = bitsPerSample;
    // Bytes per frame: 16-bit stereo gives 2 channels × 2 bytes = 4, and at 22050 Hz
    // avgBytesPerSec becomes 88200.
    f.blockAlign = uint16_t(channels * (bitsPerSample / 8));
    f.avgBytesPerSec = samplesPerSec * f.blockAlign;
    f.extraSize = 0;
    return f;
}

WaveFormat defaultOutputFormat() {
    return pcmFormat(22050, 16, 1);
}

bool isSupportedPcm(const WaveFormat& f) {
    if (f.formatTag != kWaveFormatPcm) return false;
    if (f.channels != 1 && f.channels != 2) return false;
    if (f.bitsPerSample != 8 && f.bitsPerSample != 16) return false;
    if (f.samplesPerSec < kMinSampleRate || f.samplesPerSec > kMaxSampleRate) return false;
    return f.blockAlign == f.channels * (f.bitsPerSample / 8) &&
           f.avgBytesPerSec == f.samplesPerSec * f.blockAlign;
}

std::optional<WaveFormat> formatFromIndex(int index) {
    // Index 22 gives i = 18, so the rate is kIndexedRates[4] = 22050 and kind 2 means 16-bit mono.
    const int i = index - kFirstIndex;
    if (i < 0 || i >= kRateCount * 4) return std::nullopt;
    const int kind = i % 4;
    return pcmFormat(kIndexedRates[i / 4], kind >= 2 ? 16 : 8, kind % 2 ? 2 : 1);
}

int indexFromFormat(const WaveFormat& f) {
    // Compares every field, extraSize included, so a format whose extraSize is nonzero has no
    // number.
    for (int index = kFirstIndex; index < kFirstIndex + kRateCount * 4; ++index) {
        WaveFormat g = *formatFromIndex(index);
        if (g == f) return index;
    }
    return -1;
}

int64_t durationMs(const WaveFormat& f, int64_t byteCount) {
    // A zero byte rate gives 0 rather than dividing by zero; 44100 bytes at 44100 bytes per second
    // gives 1000.
    if (f.avgBytesPerSec == 0) return 0;
    return byteCount * 1000 / f.avgBytesPerSec;
}

}  // namespace qel::speech
