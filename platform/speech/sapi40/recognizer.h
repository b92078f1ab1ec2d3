#pragma once
// The 4.0 recognizer of the stand-in: the wave-in audio source, the SR
// enumerator's Select and the central object of a selected mode.

#include "object.h"
#include "sapi40sr.h"

namespace qelspeech {

class MMAudioSource final : public qelcom::Object<IAudioMultiMediaDevice> {
public:
    using Object::Object;
    HRESULT DeviceNumGet(DWORD* device) override;
    HRESULT DeviceNumSet(DWORD device) override;

private:
    DWORD m_device = kAudioMapper;
};

// The SR enumerator's find interface; the enumerator class derives from it.
class SRModeFinder : public ISRFindW {
public:
    HRESULT Select(const GUID& modeId, ISRCentralW** central, IUnknown* audio) override;
};

// The module object, which every object the finder makes counts with.
qelcom::Module& sapi40Module();

}  // namespace qelspeech
