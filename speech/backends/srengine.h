#pragma once
// The recognition back-end as the listen control and its page use it: one
// abstract engine with an implementation per generation of the speech
// interfaces (SRSapi5Engine for 5.1, SRSapi4Engine for 4.0).

#include "commandlist.h"
#include "sapi51reco.h"
#include "ttsengine.h"

#include <QByteArray>
#include <QStringList>
#include <memory>

namespace vocalith {

// Event codes of a recognition engine (the 5.1 event numbers). data is a
// UTF-16 text, empty when the event has none.
enum SREventCode : int32_t {
    kSREventError = 0,  // data: LastErrorText
    kSREventStreamEnd = 34,
    kSREventSoundStart = 35,
    kSREventSoundEnd = 36,
    kSREventRecognition = 38,
    kSREventHypothesis = 39,
    kSREventFalseRecognition = 43,
    kSREventInterference = 44,  // LastInterference holds the kind
    kSREventStreamStart = 48,
};

// Command sources (bit set).
constexpr uint32_t kCommandsList = 1;
constexpr uint32_t kCommandsFile = 2;

// The name of the rule a command list becomes.
inline constexpr const char16_t* kDynRule = u"DynRule";

class SREngine {
public:
    SREngine() = default;
    SREngine(const SREngine&) = delete;
    SREngine& operator=(const SREngine&) = delete;
    virtual ~SREngine() = default;

    virtual HRESULT StopListening() = 0;
    virtual HRESULT LoadCommandFile(const OLECHAR* fileName) = 0;
    virtual HRESULT SetCommandList(const OLECHAR* text) = 0;
    virtual HRESULT ActivateCommands(bool start, uint32_t sources) = 0;
    virtual HRESULT ActivateDictation(bool start) = 0;
    virtual HRESULT Init(const EngineEntry& entry, int32_t deviceId, const WAVEFORMATEX* format,
                         EngineEventCallback callback, void* context1, intptr_t context2) = 0;
    virtual HRESULT DisplayUI(qelspeech::HWND owner, const OLECHAR* title, const OLECHAR* kind,
                              void* extra, uint32_t extraSize) = 0;
    virtual HRESULT IsUISupported(const OLECHAR* kind, int* supported) = 0;
    virtual HRESULT GetInternalInterface(qelcom::IUnknown** out) = 0;

    // Calls the callback with (this, Context1, Context2, code, data); 0
    // without one.
    int32_t FireEvent(int32_t code, intptr_t data);

    // Clears the callback, stops the notifications and deletes the engine;
    // an engine handing out events (a receiver may drop its engine from
    // inside one), or in a call that raises them or shows a dialog, goes
    // when the handing out or the call returns.
    static void Destroy(SREngine* engine);

    QByteArray LastErrorText;
    HRESULT LastResult = 0;
    EngineEventCallback Callback = nullptr;
    void* Context1 = nullptr;
    intptr_t Context2 = 0;
    int32_t LastInterference = 0;

protected:
    // "Error, <message>(0x<code>)" into LastErrorText, the code into
    // LastResult, event 0 with the text; returns code.
    HRESULT ReportFailure(const char* message, HRESULT code);
    // Called by Destroy after the callback is cleared.
    virtual void StopNotifications() {}

    // Held while the engine hands out events, and by a call that may raise
    // them; after an event such a call goes on only while !destroyPending().
    // When the scope ends the engine may be gone: touch nothing of it
    // afterwards.
    class DispatchScope {
    public:
        explicit DispatchScope(SREngine* engine) : m_engine(engine) { ++engine->m_dispatching; }
        ~DispatchScope();
        DispatchScope(const DispatchScope&) = delete;
        DispatchScope& operator=(const DispatchScope&) = delete;

    private:
        SREngine* m_engine;
    };
    bool destroyPending() const { return m_destroyPending; }

private:
    int m_dispatching = 0;
    bool m_destroyPending = false;
};

struct SREngineDeleter {
    void operator()(SREngine* engine) const { SREngine::Destroy(engine); }
};
using SREnginePtr = std::unique_ptr<SREngine, SREngineDeleter>;


}  // namespace vocalith
