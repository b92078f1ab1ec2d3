/*
 * Implements the recognition back-end on the 4.0 interfaces. Init builds an SRModeAccess, selects
 * the entry's mode, registers an engine notify sink and creates a grammar notify sink. The list,
 * file and dictation grammars are all loaded into the mode's central with that grammar sink. Both
 * sinks turn recognizer callbacks into the 5.1 event codes through FireEvent. Detach unregisters,
 * unlinks and releases everything; it runs at the start of Init, from the destructor, and from
 * StopNotifications when Destroy is called. Other calls fail or do nothing until Init has
 * succeeded.
 */
#include "srsapi4engine.h"

#include "speechsystem.h"
#include "srsapi5engine.h"

namespace vocalith {

using namespace qelcom;
using namespace qelspeech;

namespace {

// The phrase text of a result is kept to this many characters.
constexpr qsizetype kPhraseText = 511;

// The pointer is into text's own buffer and is valid only while text lives, that is, during the
// FireEvent call. A receiver must copy it to keep it.
intptr_t wideData(const QString& text) {
    return reinterpret_cast<intptr_t>(text.utf16());
}

}  // namespace

// Both sinks reach the back-end through a plain pointer that Detach clears:
// a sink the recognizer still holds then does nothing.
class SRSapi4Engine::EngineNotifySink final : public Object<ISRNotifySink2W> {
public:
    // Holds no reference to the engine, so the engine's lifetime does not depend on the recognizer
    // releasing the sink.
    EngineNotifySink(Module* m, SRSapi4Engine* engine) : Object(m), m_engine(engine) {}
    void unlink() { m_engine = nullptr; }

    HRESULT AttribChanged(DWORD) override { return S_OK; }
    // The four signal-quality kinds store the kind number in LastInterference and pass
    // InterferenceText's text for that number. Audio-data stopped and started become sound end and
    // sound start; audio stopped and started become stream end and stream start. Any other kind
    // raises nothing.
    HRESULT Interference(QWORD, QWORD, DWORD type) override {
        if (!m_engine) return S_OK;
        const QString empty;
        switch (type) {
            case kInterferenceNoise:
            case kInterferenceNoSignal:
            case kInterferenceTooLoud:
            case kInterferenceTooQuiet: {
                m_engine->LastInterference = int32_t(type);
                const QString text = QString::fromLatin1(InterferenceText(int32_t(type)));
                m_engine->FireEvent(kSREventInterference, wideData(text));
                break;
            }
            case kInterferenceAudioDataStopped:
                m_engine->FireEvent(kSREventSoundEnd, wideData(empty));
                break;
            case kInterferenceAudioDataStarted:
                m_engine->FireEvent(kSREventSoundStart, wideData(empty));
                break;
            case kInterferenceAudioStarted:
                m_engine->FireEvent(kSREventStreamStart, wideData(empty));
                break;
            case kInterferenceAudioStopped:
                m_engine->FireEvent(kSREventStreamEnd, wideData(empty));
                break;
            default:
                break;
        }
        // The receiver may have dropped the back-end: nothing more here.
        return S_OK;
    }
    HRESULT Sound(QWORD, QWORD) override { return S_OK; }
    HRESULT UtteranceBegin(QWORD) override { return S_OK; }
    HRESULT UtteranceEnd(QWORD, QWORD) override { return S_OK; }
    HRESULT VUMeter(QWORD, WORD) override { return S_OK; }
    HRESULT Training(DWORD) override { return S_OK; }

private:
    SRSapi4Engine* m_engine;
};

class SRSapi4Engine::GrammarNotifySink final : public Object<ISRGramNotifySinkW> {
public:
    GrammarNotifySink(Module* m, SRSapi4Engine* engine) : Object(m), m_engine(engine) {}
    void unlink() { m_engine = nullptr; }

    HRESULT PhraseStart(QWORD) override { return S_OK; }
    // Each word is followed by one space, so the words "open" and "file" give "open file " before
    // truncation. A null phrase, or one with no words, raises a false recognition with empty text.
    HRESULT PhraseFinish(DWORD, QWORD, QWORD, const SRPhraseW* phrase, IUnknown*) override {
        if (!m_engine) return S_OK;
        QString text;
        for (DWORD i = 0; phrase && i < phrase->wordCount; ++i)
            text += fromWide(phrase->words[i].text) + u' ';
        text.truncate(kPhraseText);
        if (!phrase || text.isEmpty())
            m_engine->FireEvent(kSREventFalseRecognition, wideData(QString()));
        else
            m_engine->FireEvent(kSREventRecognition, wideData(text));
        return S_OK;
    }

private:
    SRSapi4Engine* m_engine;
};

SRSapi4Engine::SRSapi4Engine() = default;

SRSapi4Engine::~SRSapi4Engine() {
    Detach();
}

// The unregister must come while Mode still exists, so it runs first. The sinks are unlinked
// before they are released, because the recognizer may still hold them and call in later. Grammars
// are released before Mode so nothing outlives the central it was loaded into.
void SRSapi4Engine::Detach() {
    if (Mode && EngineSink) Mode->UnRegister(EngineSinkKey);
    // Cleared even when no unregister ran, so a later Detach never reuses a stale key.
    EngineSinkKey = 0;
    if (EngineSink) EngineSink->unlink();
    if (GrammarSink) GrammarSink->unlink();
    DictationGrammar.reset();
    ListGrammar.reset();
    FileGrammar.reset();
    GrammarSink.reset();
    EngineSink.reset();
    Mode.reset();
}

// Returns a new reference, or null after Detach or before Init.
ComPtr<ISRNotifySinkW> SRSapi4Engine::engineSink() const {
    return ComPtr<ISRNotifySinkW>(EngineSink.get());
}

ComPtr<ISRGramNotifySinkW> SRSapi4Engine::grammarSink() const {
    return ComPtr<ISRGramNotifySinkW>(GrammarSink.get());
}

// The format argument is not used. Callback and contexts are set before any step that can fail, so
// ReportFailure's error event reaches the new receiver.
HRESULT SRSapi4Engine::Init(const EngineEntry& entry, int32_t deviceId, const WAVEFORMATEX*,
                            EngineEventCallback callback, void* context1, intptr_t context2) {
    Detach();
    Callback = callback;
    Context1 = context1;
    Context2 = context2;
    // The mode is built locally and moved into Mode only after every step succeeds. A failed Init
    // therefore leaves the engine without a mode, because Detach already ran.
    auto mode = std::make_unique<SRModeAccess>();
    if (HRESULT h = mode->CreateAudio(deviceId); FAILED(h))
        return ReportFailure("Unable to create AudioSource object. ", h);
    if (HRESULT h = SelectMode(*mode, entry.ModeId); FAILED(h))
        return ReportFailure("Failed in initialize the SR engine.", h);
    auto sink = makeObject<EngineNotifySink>(nullptr, this);
    DWORD key = 0;
    if (HRESULT h = mode->Register(sink.get(), &key); FAILED(h)) {
        // The failed sink is unlinked, so any call the recognizer still makes into it does
        // nothing.
        sink->unlink();
        return ReportFailure("Unable to register notify the SR engine.", h);
    }
    Mode = std::move(mode);
    EngineSink = std::move(sink);
    EngineSinkKey = key;
    // Made last; LoadCommandFile, SetCommandList and ActivateDictation hand this sink to every
    // grammar they load.
    GrammarSink = makeObject<GrammarNotifySink>(nullptr, this);
    return S_OK;
}

HRESULT SRSapi4Engine::StopListening() {
    // An engine a receiver of a failure's event lets go goes when this
    // returns.
    DispatchScope scope(this);
    // ActivateCommands returns either S_OK or the first failure. Dictation is therefore stopped
    // only when both command grammars stopped without failing.
    const HRESULT h = ActivateCommands(false, kCommandsList | kCommandsFile);
    return h == S_OK ? ActivateDictation(false) : h;
}

// FromFile is given no result pointer, so any failing step, including a missing mode, becomes
// E_FAIL. The new grammar is not activated; ActivateCommands must be called with kCommandsFile.
HRESULT SRSapi4Engine::LoadCommandFile(const OLECHAR* fileName) {
    // The working grammar stays until the new one has loaded.
    auto loaded =
        GrammarAccess::FromFile(Mode ? Mode->Central.get() : nullptr, GrammarSink.get(), fileName);
    if (!loaded) return E_FAIL;
    if (FileGrammar) FileGrammar->Deactivate();
    FileGrammar = std::move(loaded);
    return S_OK;
}

HRESULT SRSapi4Engine::SetCommandList(const OLECHAR* text) {
    // A null or empty text fails and keeps the current list grammar.
    if (!text || !*text) return E_FAIL;
    const QString grammar = CommandListGrammarText(text);
    // The old list is dropped before the new one is built, so a failed build leaves the engine
    // with no list grammar.
    if (ListGrammar) {
        ListGrammar->Deactivate();
        ListGrammar.reset();
    }
    // Separators and blanks only: an empty list, as the 5.1 engine takes it
    // (an engine that lost its mode takes no list at all).
    if (grammar.isEmpty()) return Mode && Mode->Central ? S_OK : E_FAIL;
    // The size is in bytes. For a 40-character grammar it is 81, and FromMemory reads at most 81 /
    // 2 = 40 characters. The new grammar is not activated.
    ListGrammar = GrammarAccess::FromMemory(Mode ? Mode->Central.get() : nullptr, GrammarSink.get(),
                                            grammar.utf16(), DWORD(grammar.size() * 2 + 1));
    return ListGrammar ? S_OK : E_FAIL;
}

// grammar must be non-null; ActivateCommands checks this before calling.
HRESULT SRSapi4Engine::ActivateGrammar(GrammarAccess* grammar, bool start) {
    return start ? grammar->Activate() : grammar->Deactivate();
}

// The file grammar is handled before the list, and the first failure is the one returned. A source
// with no grammar is skipped, so with none loaded the result is S_OK. No error event is raised
// here.
HRESULT SRSapi4Engine::ActivateCommands(bool start, uint32_t sources) {
    HRESULT first = S_OK;
    if ((sources & kCommandsFile) && FileGrammar) {
        const HRESULT h = ActivateGrammar(FileGrammar.get(), start);
        if (FAILED(h)) first = h;
    }
    if ((sources & kCommandsList) && ListGrammar) {
        const HRESULT h = ActivateGrammar(ListGrammar.get(), start);
        if (FAILED(h) && first == S_OK) first = h;
    }
    return first;
}

HRESULT SRSapi4Engine::ActivateDictation(bool start) {
    // The dictation grammar is loaded lazily on the first start. Stopping before that is a success
    // with nothing to do.
    if (!DictationGrammar) {
        if (!start) return S_OK;
        const uint32_t data[2] = {2, 1};
        ComPtr<IUnknown> loaded;
        const HRESULT h = Mode ? Mode->GrammarLoad(kGrammarFormatDictation, data, sizeof data,
                                                   GrammarSink.get(), loaded.out())
                               : E_FAIL;
        // With no mode the code is E_FAIL, and it is reported like a load failure.
        if (FAILED(h)) return ReportFailure("Couldn't load the SRGRMFMT_DICTATION grammar.", h);
        DictationGrammar = loaded.query<ISRGramCommonW>();
        if (!DictationGrammar) {
            // The back-end must be initialised again.
            Detach();
            ReportFailure("Couldn't load digits grammar.", -1);
            return -1;
        }
    }
    const HRESULT h =
        start ? DictationGrammar->Activate(0, 0, nullptr) : DictationGrammar->Deactivate(nullptr);
    // Set on success too; on failure ReportFailure overwrites it with the same code.
    LastResult = h;
    if (FAILED(h))
        return ReportFailure(start ? "Unable to activate the dictation grammar."
                                   : "Unable to deactivate the dictation grammar.",
                             h);
    return S_OK;
}

// The extra data arguments are not used.
HRESULT SRSapi4Engine::DisplayUI(HWND owner, const OLECHAR* title, const OLECHAR* kind, void*,
                                 uint32_t) {
    if (!Mode) return E_FAIL;
    // Events run while the dialog shows, and a receiver may let the engine
    // go, which lets go of Mode at once: the engine and the mode's objects
    // stay until the dialog returns.
    DispatchScope scope(this);
    // The copy holds its own references to Audio, Central and Dialogs. The dialog keeps working
    // even if Detach resets Mode while it shows.
    SRModeAccess shown = *Mode;
    return shown.ShowDialog(owner, title, kind);
}

// supported is cleared first, so it reads 0 on every failure. A known name with a mode gives 1 and
// S_OK.
HRESULT SRSapi4Engine::IsUISupported(const OLECHAR* kind, int* supported) {
    if (!supported) return E_POINTER;
    *supported = 0;
    if (!Mode || !SRModeAccess::HasDialog(kind)) return E_FAIL;
    *supported = 1;
    return S_OK;
}

// AddRef gives the caller its own reference to Central, which the caller must release.
HRESULT SRSapi4Engine::GetInternalInterface(IUnknown** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!Mode || !Mode->Central) return E_FAIL;
    *out = Mode->Central.get();
    (*out)->AddRef();
    return S_OK;
}

}  // namespace vocalith
