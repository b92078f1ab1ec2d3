#pragma once
// The library's numbered message texts, and the error reporter every object
// uses.

#include "comtypes.h"

namespace vocalith {

// The text of a message number (100-256); null for a number without one.
const char* LoadStringText(int id);

// Sets the thread's error information from narrow (Windows-1252) texts,
// each optional (null: not set). Without a description, a Win32 code
// (facility 7) takes the system's text for its low 16 bits; when the system
// has none, nothing is installed and code is returned. The result is code
// when every step succeeded, else the failing step's code.
qelcom::HRESULT ReportError(qelcom::HRESULT code, const qelcom::CLSID& clsid, const char* source,
                            const char* description, uint32_t helpContext = 0,
                            const char* helpFile = nullptr);

}  // namespace vocalith
