#pragma once
// The voice, wave-out and file-stream classes of the stand-in, over the
// speech audio library.

#include "object.h"
#include "sapi51voice.h"

namespace qelspeech {

qelcom::HRESULT createVoice(qelcom::Module& module, const qelcom::IID& iid, void** out);
qelcom::HRESULT createAudioOut(qelcom::Module& module, const qelcom::IID& iid, void** out);
qelcom::HRESULT createFileStream(qelcom::Module& module, const qelcom::IID& iid, void** out);

}  // namespace qelspeech
