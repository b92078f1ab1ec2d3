#pragma once
// Speech output of the 4.0 stand-in: the TTS central of a selected mode and
// its two audio destinations, over the speech audio library.

#include "object.h"
#include "sapi40tts.h"

namespace qelspeech {

qelcom::HRESULT createMMAudioDest(qelcom::Module& module, const qelcom::IID& iid, void** out);
qelcom::HRESULT createAudioDestFile(qelcom::Module& module, const qelcom::IID& iid, void** out);

// A central for the installed mode modeId speaking into audio.
qelcom::HRESULT selectTTSMode(qelcom::Module* module, const GUID& modeId, ITTSCentralW** central,
                              IUnknown* audio);

// The find interface, for the enumerator class to derive from.
struct TTSFinder : ITTSFindW {
    HRESULT Select(const GUID& modeId, ITTSCentralW** central, IUnknown* audio) override {
        return selectTTSMode(module(), modeId, central, audio);
    }
    // The enumerator's qelcom::Object::module() overrides this.
    virtual qelcom::Module* module() const = 0;
};

}  // namespace qelspeech
