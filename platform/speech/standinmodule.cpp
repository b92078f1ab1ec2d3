#include "standinmodule.h"

#include "creation.h"
#include "registry.h"

namespace qelspeech {

using namespace qelcom;

// Voices and models are gathered before the edit begins. If any class key fails, or the write
// function fails, the lambda ends with E_INVALIDARG.
HRESULT registerStandIn(Module& module, WriteEngines write) {
    const QString path = module.path();
    const auto voices = installedVoices();
    const auto models = installedModels();
    return regEdit([&](RegTree& tree) {
        for (const ClassEntry& e : module.classes())
            if (!writeClassKeys(tree, e, path)) return E_INVALIDARG;
        return write(tree, voices, models) ? S_OK : E_INVALIDARG;
    });
}

// Removal returns S_OK from the lambda whatever removeClassKeys and remove find.
HRESULT unregisterStandIn(Module& module, RemoveEngines remove) {
    return regEdit([&](RegTree& tree) {
        for (const ClassEntry& e : module.classes()) removeClassKeys(tree, e);
        remove(tree);
        return S_OK;
    });
}

}  // namespace qelspeech
