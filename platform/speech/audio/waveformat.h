#pragma once
// PCM wave formats: the 18-byte format record that streams and devices carry,
// and the numbered stream formats that callers choose from.

#include <cstdint>
#include <optional>

namespace qel::speech {

inline constexpr uint16_t kWaveFormatPcm = 1;
// A tag that asks for "no change" rather than a format of its own.
inline constexpr uint16_t kWaveFormatKeep = 255;

#pragma pack(push, 1)
// The layout is that of the 18-byte record the speech interfaces pass by
// pointer, so it must not be padded.
struct WaveFormat {
    uint16_t formatTag = kWaveFormatPcm;
    uint16_t channels = 1;
    uint32_t samplesPerSec = 22050;
    uint32_t avgBytesPerSec = 44100;
    uint16_t blockAlign = 2;
    uint16_t bitsPerSample = 16;
    uint16_t extraSize = 0;

    bool operator==(const WaveFormat&) const = default;
};
#pragma pack(pop)
static_assert(sizeof(WaveFormat) == 18);

// A PCM format with its derived fields filled in.
WaveFormat pcmFormat(uint32_t samplesPerSec, uint16_t bitsPerSample, uint16_t channels);

// What the audio objects use until told otherwise: 22050 Hz, 16 bit, mono,
// which is also what the synthesizer produces.
WaveFormat defaultOutputFormat();

// The rates a wave device can have: nothing below 1 kHz carries speech,
// and no sound hardware goes beyond 384 kHz. Between the two the resampler's
// ratio stays under 400, so the output of a block stays small.
inline constexpr uint32_t kMinSampleRate = 1000;
inline constexpr uint32_t kMaxSampleRate = 384000;

// True for a PCM format this library converts to and from: 8 or 16 bit,
// mono or stereo, kMinSampleRate to kMaxSampleRate, derived fields consistent.
bool isSupportedPcm(const WaveFormat& format);

// Numbered stream formats: 4 to 39 are PCM at 8, 11.025, 12, 16, 22.05, 24,
// 32, 44.1 and 48 kHz, four to a rate in the order 8-bit mono, 8-bit stereo,
// 16-bit mono, 16-bit stereo. Every other number (the compressed formats
// 40 and up among them) has no format here.
std::optional<WaveFormat> formatFromIndex(int index);
// The number of a PCM format, or -1 when it has none.
int indexFromFormat(const WaveFormat& format);

// Duration in milliseconds of byteCount bytes of format.
int64_t durationMs(const WaveFormat& format, int64_t byteCount);

}  // namespace qel::speech
