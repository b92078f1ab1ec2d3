// WAV reading over arbitrary bytes: either no file, or a PCM format that the
// converter takes and samples in whole blocks that it converts safely.
#include "pcmconvert.h"
#include "wavfile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto wav = qel::speech::parseWav(bytes);
    if (!wav) return 0;
    if (!qel::speech::isSupportedPcm(wav->format)) std::abort();
    if (wav->samples.size() % wav->format.blockAlign) std::abort();
    if (wav->samples.size() > bytes.size()) std::abort();
    // Keep the resampler's work small: a few thousand frames at most.
    const QByteArray head = wav->samples.left(4096 * wav->format.blockAlign);
    const QByteArray out =
        qel::speech::convertPcm(head, wav->format, qel::speech::pcmFormat(16000, 16, 1));
    if (out.size() % 2) std::abort();
    return 0;
}
