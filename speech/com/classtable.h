#pragma once
// The library's eight classes, its module object and its registration.

#include "vocalithspeech.h"

namespace vocalith {

// The module of the library (one per loaded copy: the module library, or a
// test linking the static library).
Module& theModule();

// Registration: per class its ProgID keys and CLSID key with the keys of
// its kind, then the type library; the first failing step's code.
HRESULT registerLibrary(const QString& modulePath);
// Removes what registration wrote (the shared CLSID key stays), then the
// type library registration.
HRESULT unregisterLibrary();

}  // namespace vocalith
