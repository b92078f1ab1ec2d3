#pragma once
// For tests of the 4.0 recognizer: the registered US English mode and a
// phrase spoken into a 16 kHz WAV file.
#include "../recognition/spoken.h"
#include "creation.h"
#include "sapi40modes.h"
#include "speechsystem.h"
#include "wavfile.h"

#include <optional>

namespace qelspeech::test {

// The mode of the en-us model among the registered recognizer modes.
inline std::optional<GUID> englishSRMode() {
    qelcom::ComPtr<ISREnumW> modes;
    if (qelcom::FAILED(qelcom::createInstance(CLSID_SREnumerator, ISREnumW::kIid, modes.outVoid())))
        return std::nullopt;
    SRModeRecord r;
    ULONG fetched = 0;
    while (modes->Next(1, &r, &fetched) == qelcom::S_OK && fetched == 1)
        if (fromWide(r.modeName).endsWith(QStringLiteral("en-us"))) return r.modeId;
    return std::nullopt;
}

inline bool writePhraseWav(const QString& path, const QString& text) {
    const auto samples = qel::speech::test::speak(text);
    qel::speech::WavWriter w;
    return !samples.empty() && w.open(path, qel::speech::pcmFormat(16000, 16, 1)) &&
           w.write(reinterpret_cast<const char*>(samples.data()), qint64(samples.size() * 2)) &&
           w.close();
}

}  // namespace qelspeech::test
