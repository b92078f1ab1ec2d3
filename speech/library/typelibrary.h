#pragma once
// The speech library's type library, VOCALITHSPEECHLib 1.0.

#include "vocalithspeech.h"

namespace vocalith {

extern const qelcom::TypeLibDesc kTypeLib;

// "PCM 8kHz 8 Bit Mono", "[Default]" for 3; null outside 3..39.
const char* waveFormatDisplayName(int32_t value);
// "MS SAPI 4.0" (0), "MS SAPI 5.1" (1); null for other values.
const char* speechApiName(int32_t api);

}  // namespace vocalith
