#pragma once
// Stream formats as the 5.1 audio objects hand them out and take them.

#include "sapi51voice.h"

namespace qelspeech {

// A CoTaskMemAlloc copy of f for the caller, with its id; either out may be null.
inline HRESULT giveFormat(const WAVEFORMATEX& f, GUID* formatId, WAVEFORMATEX** format) {
    if (!formatId && !format) return qelcom::E_POINTER;
    if (formatId) *formatId = SPDFID_WaveFormatEx;
    if (format) {
        *format = static_cast<WAVEFORMATEX*>(qelcom::CoTaskMemAlloc(sizeof(WAVEFORMATEX)));
        if (!*format) return qelcom::E_OUTOFMEMORY;
        **format = f;
    }
    return qelcom::S_OK;
}

// Wave formats the audio objects convert to and from.
inline bool acceptableFormat(const GUID& formatId, const WAVEFORMATEX* format) {
    return formatId == SPDFID_WaveFormatEx && format && qel::speech::isSupportedPcm(*format);
}

}  // namespace qelspeech
