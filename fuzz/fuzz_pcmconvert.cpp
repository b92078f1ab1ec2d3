// PCM conversion between any two formats a wave device can have, the rate
// ratio up to its extremes, fed in pieces of any size: the output is whole
// blocks and never more than the input makes at that ratio.
#include "pcmconvert.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

using qel::speech::kMaxSampleRate;
using qel::speech::kMinSampleRate;
using qel::speech::WaveFormat;

struct Input {
    const uint8_t* data;
    size_t size;
    uint32_t take(int bytes) {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) {
            v = v << 8;
            if (size) {
                v |= *data++;
                --size;
            }
        }
        return v;
    }
};

// The ends of the range and the common rates come up more often than chance
// would bring them.
uint32_t rateFrom(Input& in) {
    static constexpr uint32_t kRates[] = {
        kMinSampleRate, kMaxSampleRate, kMinSampleRate + 1, kMaxSampleRate - 1, 8000, 16000,
        22050,          44100};
    const uint32_t pick = in.take(1);
    if (pick < 8 * 24) return kRates[pick % 8];
    return kMinSampleRate + in.take(3) % (kMaxSampleRate - kMinSampleRate + 1);
}

WaveFormat formatFrom(Input& in) {
    const uint32_t rate = rateFrom(in);
    const uint32_t shape = in.take(1);
    return qel::speech::pcmFormat(rate, shape & 1 ? 16 : 8, shape & 2 ? 2 : 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    const WaveFormat from = formatFrom(in);
    const WaveFormat to = formatFrom(in);
    qel::speech::PcmConverter converter(from, to);
    if (!converter.isValid()) std::abort();
    const double ratio = double(to.samplesPerSec) / from.samplesPerSec;
    // What the resampler may hold back and hand out later, in output frames.
    const double slack = 64 * std::ceil(ratio) + 1024;
    double framesIn = 0;
    double framesOut = 0;
    auto check = [&](const QByteArray& out) {
        if (out.size() % to.blockAlign) std::abort();
        framesOut += double(out.size() / to.blockAlign);
        if (framesOut > framesIn * ratio + slack) std::abort();
    };
    while (in.size) {
        const size_t piece = std::min<size_t>(in.take(1) + 1, in.size);
        framesIn += double(piece) / from.blockAlign;
        check(converter.convert(reinterpret_cast<const char*>(in.data), qint64(piece)));
        in.data += piece;
        in.size -= piece;
    }
    check(converter.flush());
    return 0;
}
