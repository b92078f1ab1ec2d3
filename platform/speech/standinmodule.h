#pragma once
// Registration shared by the stand-in modules: the class keys of the
// module's class table and what the generation installs beside them, in one
// registry write, from the engines installed on this machine.

#include "engineinventory.h"
#include "object.h"
#include "regfile.h"

#include <functional>

namespace qelspeech {

using WriteEngines = bool (*)(qelcom::RegTree&, const std::vector<InstalledVoice>&,
                              const std::vector<InstalledModel>&);
using RemoveEngines = void (*)(qelcom::RegTree&);

qelcom::HRESULT registerStandIn(qelcom::Module& module, WriteEngines write);
qelcom::HRESULT unregisterStandIn(qelcom::Module& module, RemoveEngines remove);

}  // namespace qelspeech

#define QELSPEECH_STANDIN_ENTRY_POINTS(module, write, remove)                                 \
    QELCOM_CLASS_ENTRY_POINTS(module)                                                         \
    extern "C" __attribute__((visibility("default"))) qelcom::HRESULT DllRegisterServer() {   \
        return qelspeech::registerStandIn(module, write);                                     \
    }                                                                                         \
    extern "C" __attribute__((visibility("default"))) qelcom::HRESULT DllUnregisterServer() { \
        return qelspeech::unregisterStandIn(module, remove);                                  \
    }
