#pragma once
// The speech-output back-end as the speak control and its page use it: one
// abstract engine with an implementation per generation of the speech
// interfaces (TTSSapi5Engine for 5.1, TTSSapi4Engine for 4.0).

#include "engines.h"
#include "sapi51voice.h"

#include <QByteArray>

namespace vocalith {

using qelcom::HRESULT;
using qelcom::OLECHAR;
using qelspeech::WAVEFORMATEX;

// Raised by an engine: (sender, Context1, Context2, code, data). The
// return value is ignored.
using EngineEventCallback = int32_t (*)(void* sender, void* context1, intptr_t context2,
                                        int32_t code, intptr_t data);

// Event codes of a speech-output engine.
enum TTSEventCode : int32_t {
    kTTSEventError = 0,  // no data: read LastErrorText
    kTTSEventStreamStart = 1,
    kTTSEventStreamEnd = 2,
    kTTSEventBookmark = 4,  // data: the bookmark as a UTF-16 text
    kTTSEventWordBoundary = 5,
    kTTSEventAudioLevel = 6,
    kTTSEventViseme = 8,
    kTTSEventSentence = 9,
};

// Speak flags shared by both back-ends.
constexpr uint32_t kSpeakAsync = 1;
constexpr uint32_t kSpeakTagged = 8;

// Device numbers: -1 the mapper, 0.. a device, below -1 none.
constexpr int32_t kNoDevice = -2;

class TTSEngine {
public:
    TTSEngine() = default;
    TTSEngine(const TTSEngine&) = delete;
    TTSEngine& operator=(const TTSEngine&) = delete;
    virtual ~TTSEngine() = default;

    virtual HRESULT SetOutputFormat(const WAVEFORMATEX* format, int32_t deviceId) = 0;
    virtual int32_t GetVolume() = 0;
    virtual HRESULT SetVolume(int32_t volume) = 0;
    virtual int32_t GetRate() = 0;
    virtual HRESULT SetRate(int32_t rate) = 0;
    virtual HRESULT SpeakToFile(const OLECHAR* fileName, int32_t unused, const OLECHAR* text,
                                uint32_t flags) = 0;
    virtual HRESULT Init(const EngineEntry& entry, int32_t deviceId, const WAVEFORMATEX* format,
                         EngineEventCallback callback, void* context1, intptr_t context2) = 0;
    virtual HRESULT Stop(bool graceful) = 0;
    virtual HRESULT Speak(const OLECHAR* text, uint32_t flags) = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Resume() = 0;
    // Clears the callback first, then lets go of the engine objects; Init
    // may follow. Fails with LastErrorText set, and no event, when a file
    // it finishes could not be written whole and that was not told yet.
    virtual HRESULT Shutdown() = 0;
    virtual HRESULT GetInternalInterface(qelcom::IUnknown** out) = 0;
    // On an engine about to be let go, which its receiver no longer holds:
    // raises what it has yet to tell of texts whose sound is made (events
    // still waiting for the receiver, a file it finishes now), and takes in
    // nothing new.
    virtual void HandOutEvents() {}
    void SetEventTag(intptr_t value) { Context2 = value; }

    // Shuts the engine down and deletes it; an engine that is handing out
    // events (a receiver may drop its engine from inside one) goes when the
    // handing out returns.
    static void Destroy(TTSEngine* engine);

    int32_t LastEventParam = 0;
    bool Speaking = false;
    QByteArray LastErrorText;
    QByteArray LastFailure;  // the message of LastErrorText alone
    HRESULT LastResult = 0;
    EngineEventCallback Callback = nullptr;
    void* Context1 = nullptr;
    intptr_t Context2 = 0;

protected:
    // "Error, <message>(0x<code>)" into LastErrorText, the message into
    // LastFailure, the code into LastResult, event 0; returns code.
    HRESULT ReportFailure(const char* message, HRESULT code);
    int32_t RaiseEvent(int32_t code, intptr_t data);

    // Held while the engine hands out events. When the scope ends the
    // engine may be gone: touch nothing of it afterwards.
    class DispatchScope {
    public:
        explicit DispatchScope(TTSEngine* engine) : m_engine(engine) { ++engine->m_dispatching; }
        ~DispatchScope();
        DispatchScope(const DispatchScope&) = delete;
        DispatchScope& operator=(const DispatchScope&) = delete;

    private:
        TTSEngine* m_engine;
    };
    // True once Destroy was asked for during a dispatch.
    bool destroyPending() const { return m_destroyPending; }

private:
    int m_dispatching = 0;
    bool m_destroyPending = false;
};

// Deletes through TTSEngine::Destroy.
struct TTSEngineDeleter {
    void operator()(TTSEngine* engine) const { TTSEngine::Destroy(engine); }
};
using TTSEnginePtr = std::unique_ptr<TTSEngine, TTSEngineDeleter>;

}  // namespace vocalith
