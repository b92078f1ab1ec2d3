#pragma once
// The recognizer, wave-in, context, grammar and result classes of the
// stand-in, over the recognition library (pocketsphinx) and the speech audio
// library (wave-in devices, conversion, notifications).

#include "object.h"

namespace qelspeech {

qelcom::HRESULT createInprocRecognizer(qelcom::Module& module, const qelcom::IID& iid, void** out);
qelcom::HRESULT createSharedRecognizer(qelcom::Module& module, const qelcom::IID& iid, void** out);
qelcom::HRESULT createAudioIn(qelcom::Module& module, const qelcom::IID& iid, void** out);

}  // namespace qelspeech
