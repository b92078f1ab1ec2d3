#pragma once
// The module's type library, TONALISLib 1.0.

#include "typelib.h"

namespace tonalis {

extern const qelcom::TypeLibDesc kTypeLib;

}  // namespace tonalis
