/*
 * Keeps an engine alive while its callback runs: Destroy during a callback only marks the engine,
 * and the last DispatchScope to end deletes it.
 */
#include "srengine.h"

namespace vocalith {

void SREngine::Destroy(SREngine* engine) {
    if (!engine) return;
    // Callback is cleared first, so FireEvent does nothing from here on, even for a dispatch that
    // is still unwinding.
    engine->Callback = nullptr;
    engine->StopNotifications();
    if (engine->m_dispatching > 0)
        engine->m_destroyPending = true;
    else
        delete engine;
}

SREngine::DispatchScope::~DispatchScope() {
    if (--m_engine->m_dispatching == 0 && m_engine->m_destroyPending) delete m_engine;
}

int32_t SREngine::FireEvent(int32_t code, intptr_t data) {
    if (!Callback) return 0;
    DispatchScope scope(this);
    return Callback(this, Context1, Context2, code, data);
}

// For example, message "open" with code 0x80070057 stores "Error, open(0x80070057)": the code
// appears as unsigned lowercase hex and is also returned. The text passed to the callback lives
// only until FireEvent returns.
HRESULT SREngine::ReportFailure(const char* message, HRESULT code) {
    LastErrorText =
        QByteArray("Error, ") + message + "(0x" + QByteArray::number(uint32_t(code), 16) + ")";
    LastResult = code;
    const QString text = QString::fromLatin1(LastErrorText);
    FireEvent(kSREventError, reinterpret_cast<intptr_t>(text.utf16()));
    return code;
}

}  // namespace vocalith
