/*
 * Implements the recognition back-end on the 5.1 interfaces. Init creates a shared or in-process
 * recognizer and binds its input to the engine's own stream or to a multimedia wave-in device. It
 * then creates a recognition context whose notify callback points at this engine, and one
 * dictation grammar and one command grammar. Notifications reach NotifyCallback, which drains the
 * queued events through ProcessEvents and HandleEvent into FireEvent. Flags for dictation, list
 * and file record what is active, so the recognizer is set inactive once none is. Calls that can
 * raise events hold a DispatchScope and stop as soon as destroyPending() turns true.
 */
#include "srsapi5engine.h"

#include "creation.h"
#include "sapi51classes.h"
#include "speechsystem.h"
#include "srstream.h"

#include <cstdio>

namespace vocalith {

using namespace qelcom;
using namespace qelspeech;

namespace {

// The same set for notification and queue, the check bits included.
constexpr ULONGLONG kInterest =
    speechEventBit(SPEI_END_SR_STREAM) | speechEventBit(SPEI_SOUND_START) |
    speechEventBit(SPEI_SOUND_END) | speechEventBit(SPEI_PHRASE_START) |
    speechEventBit(SPEI_RECOGNITION) | speechEventBit(SPEI_HYPOTHESIS) |
    speechEventBit(SPEI_FALSE_RECOGNITION) | speechEventBit(SPEI_INTERFERENCE) |
    speechEventBit(SPEI_REQUEST_UI) | speechEventBit(SPEI_RECO_STATE_CHANGE) |
    speechEventBit(SPEI_START_SR_STREAM) | speechEventBit(SPEI_RECO_OTHER_CONTEXT) |
    kInterestCheckBits;

// Both grammars are created with this same ID.
constexpr ULONGLONG kGrammarId = 101;

intptr_t wideData(const QString& text) {
    return reinterpret_cast<intptr_t>(text.utf16());
}

}  // namespace

// Returns a string literal that the caller does not free. Any kind not listed gives the fixed
// "Unrecognized" text. The 4.0 back-end also calls this with its own interference kinds.
const char* InterferenceText(int32_t kind) {
    switch (kind) {
        case SPINTERFERENCE_NONE:
            return "Interference - None";
        case SPINTERFERENCE_NOISE:
            return "Interference - Noise";
        case SPINTERFERENCE_NOSIGNAL:
            return "Interference - No signal";
        case SPINTERFERENCE_TOOLOUD:
            return "Interference - Too loud";
        case SPINTERFERENCE_TOOQUIET:
            return "Interference - Too quiet";
        case SPINTERFERENCE_TOOFAST:
            return "Dictation mode: Interference - Too fast";
        case SPINTERFERENCE_TOOSLOW:
            return "Dictation mode: Interference - Too slow";
        default:
            return "Unrecognized Interference Event";
    }
}

// The module is used only when Init creates the engine's own stream.
SRSapi5Engine::SRSapi5Engine(Module* module) : m_module(module) {}

SRSapi5Engine::~SRSapi5Engine() {
    // Runs first, so no notification can reach a partly released engine.
    StopNotifications();
    // Grammars keep their context, the context its recognizer.
    m_dictation.reset();
    m_commands.reset();
    m_context.reset();
    m_recognizer.reset();
    m_audioIn.reset();
    m_stream.reset();
}

void SRSapi5Engine::StopNotifications() {
    // Without a context there is no callback registered, so there is nothing to clear.
    if (m_context) m_context->SetNotifyCallbackFunction(nullptr, 0, 0);
}

HRESULT SRSapi5Engine::Init(const EngineEntry& entry, int32_t deviceId, const WAVEFORMATEX* format,
                            EngineEventCallback callback, void* context1, intptr_t context2) {
    // A receiver of a failure's event may let the engine go: it goes when
    // this returns, and nothing more is done with it.
    DispatchScope scope(this);
    // Set before any step that can fail, so every ReportFailure event reaches this receiver.
    Callback = callback;
    Context1 = context1;
    Context2 = context2;
    if (entry.Flags & kEngineOwnStream) m_stream = makeObject<SRStream>(m_module);

    HRESULT h;
    // An entry with a token gets an in-process recognizer set to that token; otherwise the shared
    // recognizer is used.
    if (entry.Token) {
        h = createInstance(CLSID_SpInprocRecognizer, ISpRecognizer::kIid, m_recognizer.outVoid());
        if (FAILED(h)) return ReportFailure("CoCreateInstance on inproc reco engine failed", h);
        // This failure is returned without an error event or LastErrorText.
        if (FAILED(h = m_recognizer->SetRecognizer(entry.Token.get()))) return h;
    } else {
        h = createInstance(CLSID_SpSharedRecognizer, ISpRecognizer::kIid, m_recognizer.outVoid());
        if (FAILED(h)) return ReportFailure("CoCreateInstance on shared reco engine failed", h);
    }
    if (FAILED(h = BindInput(deviceId, format)))
        return destroyPending() ? h : ReportFailure("SetInput() on MMSysAudioIn failed", h);
    if (FAILED(h = m_recognizer->CreateRecoContext(m_context.out())))
        return ReportFailure("Could not create recognition context", h);
    if (FAILED(h = m_context->SetNotifyCallbackFunction(&SRSapi5Engine::NotifyCallback, 0,
                                                        LPARAM(this))))
        return ReportFailure("Could not SetNotifyCallbackFunction()", h);
    if (FAILED(h = m_context->SetInterest(kInterest, kInterest)))
        return ReportFailure("Could not set interest in SAPI events", h);
    if (FAILED(h = m_context->SetAudioOptions(SPAO_RETAIN_AUDIO, nullptr, nullptr)))
        return ReportFailure("Could not set audio options to retain recognized audio", h);
    // The results of SetMaxAlternates and LoadDictation are not checked.
    m_context->SetMaxAlternates(3);
    if (FAILED(h = m_context->CreateGrammar(kGrammarId, m_dictation.out())))
        return ReportFailure("Could not create the Dictation Grammar", h);
    m_dictation->LoadDictation(nullptr, SPLO_STATIC);
    // If this fails, m_commands stays null, and LoadCommandFile and SetCommandList then return
    // E_FAIL.
    return m_context->CreateGrammar(kGrammarId, m_commands.out());
}

HRESULT SRSapi5Engine::BindInput(int32_t deviceId, const WAVEFORMATEX* format) {
    HRESULT h;
    // With the engine's own stream, only the format goes to the stream; no device is opened and
    // deviceId is not used.
    if (m_stream) {
        m_stream->UseFormat(format);
        return m_recognizer->SetInput(static_cast<ISpAudio*>(m_stream.get()), 0);
    }
    h = createInstance(CLSID_SpMMAudioIn, ISpMMSysAudio::kIid, m_audioIn.outVoid());
    if (FAILED(h)) return ReportFailure("Unable to create reference of ISpMMSysAudio.", h);
    // deviceId is converted to an unsigned value, so -1 is passed as 4294967295.
    if (FAILED(h = m_audioIn->SetDeviceId(uint32_t(deviceId))))
        return ReportFailure("Unable to set the wave ID.", h);
    // A null format, or one with a zero format tag, leaves the device's format unchanged.
    if (format && format->formatTag != 0 &&
        FAILED(h = m_audioIn->SetFormat(SPDFID_WaveFormatEx, format))) {
        // snprintf truncates to 119 characters plus the terminator. For example: "... (format:
        // Tag=1, 16000Hz, 16bits, 1 Channels).".
        char text[120];
        std::snprintf(text, sizeof text,
                      "Unable to set the wave/out format. (format: Tag=%d, %dHz, %dbits, %d "
                      "Channels).",
                      format->formatTag, int(format->samplesPerSec), format->bitsPerSample,
                      format->channels);
        return ReportFailure(text, h);
    }
    return m_recognizer->SetInput(m_audioIn.get(), 0);
}

HRESULT SRSapi5Engine::StopListening() {
    // A receiver of a failure's event may let the engine go: it goes when
    // this returns, and is stopped by going.
    DispatchScope scope(this);
    SPGRAMMARSTATE state = SPGS_DISABLED;
    // Only grammars whose state reads enabled are stopped; a failed state query counts as not
    // enabled. The stop results are not returned.
    if (m_commands && SUCCEEDED(m_commands->GetGrammarState(&state)) && state == SPGS_ENABLED) {
        ActivateCommands(false, kCommandsList | kCommandsFile);
        if (destroyPending()) return S_OK;
    }
    if (m_dictation && SUCCEEDED(m_dictation->GetGrammarState(&state)) && state == SPGS_ENABLED) {
        ActivateDictation(false);
        if (destroyPending()) return S_OK;
    }
    // The recognizer is set inactive whatever the grammars did; without a recognizer the result is
    // E_FAIL.
    return m_recognizer ? m_recognizer->SetRecoState(SPRST_INACTIVE) : E_FAIL;
}

HRESULT SRSapi5Engine::LoadCommandFile(const OLECHAR* fileName) {
    if (!m_commands) return E_FAIL;
    // The rules are loaded as dynamic and are not activated; ActivateCommands with kCommandsFile
    // does that.
    const HRESULT h = m_commands->LoadCmdFromFile(fileName, SPLO_DYNAMIC);
    if (FAILED(h)) return ReportFailure("VoiceCmdLoadFile failed.", h);
    return h;
}

HRESULT SRSapi5Engine::SetCommandList(const OLECHAR* text) {
    if (!m_commands) return E_FAIL;
    // The old rule is cleared even when the new text turns out empty, so an empty text removes the
    // list.
    if (m_dynRuleState) {
        // The emptied rule takes effect only when committed.
        m_commands->ClearRule(m_dynRuleState);
        m_dynRuleState = nullptr;
        const HRESULT h = m_commands->Commit(0);
        // If the commit fails, m_dynRuleState is already null, so ActivateCommands skips the list
        // source.
        if (FAILED(h)) return h;
    }
    const QStringList items = SplitCommandList(fromWide(text));
    // An empty list, or one of separators and blanks only, stays empty.
    if (items.isEmpty()) return S_OK;
    SPSTATEHANDLE rule = nullptr;
    // Finds or creates the top-level dynamic rule named kDynRule.
    HRESULT h = m_commands->GetRule(kDynRule, 0, SPRAF_TopLevel | SPRAF_Dynamic, 1, &rule);
    if (FAILED(h)) return h;
    m_dynRuleState = rule;
    // Each item becomes one lexical transition with weight 1 from the rule's start to its end. The
    // items are therefore alternatives: saying any one of them matches the rule.
    for (const QString& item : items) {
        h = m_commands->AddWordTransition(rule, nullptr,
                                          reinterpret_cast<const OLECHAR*>(item.utf16()), nullptr,
                                          SPWT_LEXICAL, 1.0f, nullptr);
        if (FAILED(h)) break;
    }
    // What was added before a failure still counts.
    const HRESULT c = m_commands->Commit(0);
    return FAILED(h) ? h : c;
}

void SRSapi5Engine::EnsureActive() {
    if (!m_recognizer) return;
    SPRECOSTATE state = SPRST_INACTIVE;
    // A failed state query counts as inactive. Only the inactive state is changed.
    if (FAILED(m_recognizer->GetRecoState(&state)) || state == SPRST_INACTIVE)
        m_recognizer->SetRecoState(SPRST_ACTIVE);
}

void SRSapi5Engine::InactiveWhenIdle() {
    if (m_recognizer && !m_dictationActive && !m_listActive && !m_fileActive)
        m_recognizer->SetRecoState(SPRST_INACTIVE);
}

// On start the recognizer is made active before any rule is switched.
HRESULT SRSapi5Engine::ActivateCommands(bool start, uint32_t sources) {
    // A receiver of a failure's event may let the engine go: it goes when
    // this returns, and nothing more is done with it.
    DispatchScope scope(this);
    if (start) EnsureActive();
    const SPRULESTATE state = start ? SPRS_ACTIVE : SPRS_INACTIVE;
    HRESULT result = S_OK;
    bool failed = false;
    // Keeps the first failure once one has occurred; until then it keeps the latest code.
    auto keep = [&](HRESULT h) {
        if (failed) return;
        result = h;
        failed = FAILED(h);
    };
    if (sources & kCommandsFile) {
        // A null name reaches the rules the file marks active, not the list.
        const HRESULT h = m_commands ? m_commands->SetRuleState(nullptr, nullptr, state) : E_FAIL;
        if (SUCCEEDED(h))
            m_fileActive = start;
        else
            ReportFailure(start ? "VoiceCmdStart, Source=CFGXML failed."
                                : "VoiceCmdStop, Source=CFGXML failed.",
                          h);
        keep(h);
        if (destroyPending()) return result;
    }
    // With no list rule, the list source is skipped silently and m_listActive stays as it was.
    if ((sources & kCommandsList) && m_dynRuleState && m_commands) {
        const HRESULT h = m_commands->SetRuleState(kDynRule, nullptr, state);
        if (SUCCEEDED(h))
            m_listActive = start;
        else
            ReportFailure(
                start ? "VoiceCmdStart, Source=LIST failed." : "VoiceCmdStop, Source=LIST failed.",
                h);
        keep(h);
        if (destroyPending()) return result;
    }
    // On stop, the recognizer goes inactive only when the dictation, list and file flags are all
    // false.
    if (!start) InactiveWhenIdle();
    return result;
}

HRESULT SRSapi5Engine::ActivateDictation(bool start) {
    // As in ActivateCommands.
    DispatchScope scope(this);
    if (start) EnsureActive();
    // Without a dictation grammar the result is E_FAIL, with no error event.
    HRESULT h = E_FAIL;
    if (m_dictation) {
        h = m_dictation->SetDictationState(start ? SPRS_ACTIVE : SPRS_INACTIVE);
        if (SUCCEEDED(h)) {
            m_dictationActive = start;
        } else {
            ReportFailure(start ? "DictationStart failed." : "DictationStop failed.", h);
            if (destroyPending()) return h;
        }
    }
    // This runs even after a failed stop, as long as the engine is not being let go.
    if (!start) InactiveWhenIdle();
    return h;
}

HRESULT SRSapi5Engine::DisplayUI(HWND owner, const OLECHAR* title, const OLECHAR* kind, void* extra,
                                 uint32_t extraSize) {
    // Without a recognizer the result is S_OK and nothing is shown.
    if (!m_recognizer) return S_OK;
    // Events run while the dialog shows: an engine a receiver lets go stays,
    // with its recognizer, until the dialog returns.
    DispatchScope scope(this);
    return m_recognizer->DisplayUI(owner, title, kind, extra, extraSize);
}

HRESULT SRSapi5Engine::IsUISupported(const OLECHAR* kind, int* supported) {
    if (!m_recognizer) return E_FAIL;
    // No extra data is passed to the query.
    return m_recognizer->IsUISupported(kind, nullptr, 0, supported);
}

// Hands out the recognition context, not the recognizer, with a reference the caller must release.
// Without a context the result is E_INVALIDARG.
HRESULT SRSapi5Engine::GetInternalInterface(IUnknown** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!m_context) return E_INVALIDARG;
    *out = m_context.get();
    (*out)->AddRef();
    return S_OK;
}

void SRSapi5Engine::NotifyCallback(WPARAM, LPARAM self) {
    // The LPARAM is the engine pointer that Init registered. StopNotifications clears the
    // registration before the engine is deleted.
    reinterpret_cast<SRSapi5Engine*>(self)->ProcessEvents();
}

void SRSapi5Engine::ProcessEvents() {
    DispatchScope scope(this);
    // Events are fetched one at a time. The loop stops at the first fetch that does not return
    // exactly one event with S_OK, or once a receiver has let the engine go.
    while (m_context && !destroyPending()) {
        SPEVENT e;
        ULONG fetched = 0;
        if (m_context->GetEvents(1, &e, &fetched) != S_OK || fetched != 1) break;
        HandleEvent(e);
        // The event is cleared after HandleEvent, which copies the result text into a QString
        // before the object is released.
        clearEvent(&e);
    }
}

void SRSapi5Engine::HandleEvent(const SPEVENT& e) {
    const QString empty = QStringLiteral("");
    switch (e.eEventId) {
        case SPEI_END_SR_STREAM:
            // With the engine's own stream, stream-end events are not passed on.
            if (!m_stream) FireEvent(kSREventStreamEnd, wideData(empty));
            break;
        case SPEI_SOUND_START:
            m_soundStarted = true;
            FireEvent(kSREventSoundStart, wideData(empty));
            break;
        case SPEI_SOUND_END:
            FireEvent(kSREventSoundEnd, wideData(empty));
            break;
        case SPEI_RECOGNITION:
        case SPEI_HYPOTHESIS:
        case SPEI_FALSE_RECOGNITION: {
            QString text = empty;
            if (e.elParamType == SPET_LPARAM_IS_OBJECT && e.lParam) {
                OLECHAR* words = nullptr;
                auto* result = reinterpret_cast<ISpRecoResult*>(e.lParam);
                if (SUCCEEDED(result->GetText(0, SP_GETWHOLEPHRASE, 1, &words, nullptr)) && words)
                    text = fromWide(words);
                CoTaskMemFree(words);
            }
            // These three event IDs are passed on unchanged, because SREventCode uses the 5.1
            // numbers. When no result object or text is available, the text is empty.
            FireEvent(e.eEventId, wideData(text));
            break;
        }
        case SPEI_INTERFERENCE: {
            // For this event the lParam holds the interference kind.
            LastInterference = int32_t(e.lParam);
            const QString text = QString::fromLatin1(InterferenceText(LastInterference));
            FireEvent(kSREventInterference, wideData(text));
            break;
        }
        case SPEI_START_SR_STREAM:
            FireEvent(kSREventStreamStart, wideData(empty));
            break;
        // Phrase start, UI requests, state changes and other-context events are queued because of
        // kInterest but raise nothing here.
        default:
            break;
    }
}

}  // namespace vocalith
