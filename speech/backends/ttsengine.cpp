/*
 * Keeps an engine alive while it hands out events: RaiseEvent holds a DispatchScope around the
 * callback, and Destroy, called during one, only marks the engine so the last scope to end deletes
 * it.
 */
#include "ttsengine.h"

namespace vocalith {

void TTSEngine::Destroy(TTSEngine* engine) {
    if (!engine) return;
    engine->Shutdown();
    if (engine->m_dispatching > 0)
        engine->m_destroyPending = true;
    else
        delete engine;
}

TTSEngine::DispatchScope::~DispatchScope() {
    if (--m_engine->m_dispatching == 0 && m_engine->m_destroyPending) delete m_engine;
}

HRESULT TTSEngine::ReportFailure(const char* message, HRESULT code) {
    LastErrorText =
        QByteArray("Error, ") + message + "(0x" + QByteArray::number(uint32_t(code), 16) + ")";
    LastFailure = message;
    LastResult = code;
    RaiseEvent(kTTSEventError, 0);
    return code;
}

int32_t TTSEngine::RaiseEvent(int32_t code, intptr_t data) {
    // With no callback nothing is raised and 0 is returned.
    if (!Callback) return 0;
    DispatchScope scope(this);
    return Callback(this, Context1, Context2, code, data);
}

}  // namespace vocalith
