#pragma once
// The mode records (TTSEngineModeInfo, SREngineModeInfo) and the two
// collections of them (EnumTTSEngineModes, EnumSREngineModes).

#include "sapi40modes.h"
#include "vocalithspeech.h"

namespace vocalith {

// The owner's side of a mode record: the fill rules.
struct IModeFill : IUnknown {
    static constexpr GUID kIid = makeGuid("{7E5261B2-DE89-4A46-9345-2071CFED5E50}");
    using Base = IUnknown;
    // From a 5.1 token identifier; on failure the fields set so far stay.
    virtual HRESULT fillFromToken(const QString& tokenId) = 0;
    // From a 4.0 record of the record's own kind (else E_INVALIDARG).
    virtual HRESULT fillFromRecord(const qelspeech::TTSModeRecord& record) = 0;
    virtual HRESULT fillFromRecord(const qelspeech::SRModeRecord& record) = 0;
};

HRESULT createTTSModeInfo(Module& module, REFIID iid, void** out);
HRESULT createSRModeInfo(Module& module, REFIID iid, void** out);
HRESULT createTTSModes(Module& module, REFIID iid, void** out);
HRESULT createSRModes(Module& module, REFIID iid, void** out);

// A TTS mode record from a 4.0 record (for tests and the 4.0 back-ends).
ComPtr<ITTSEngineModeInfo> newTTSModeInfo(Module* module, const qelspeech::TTSModeRecord& record);
ComPtr<ISREngineModeInfo> newSRModeInfo(Module* module, const qelspeech::SRModeRecord& record);

}  // namespace vocalith
