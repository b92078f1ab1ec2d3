#include "vocalithlisten.h"

#include "devicelist.h"
#include "engineselect.h"
#include "pictures.h"
#include "propertyframe.h"
#include "speechsystem.h"
#include "srsapi4engine.h"
#include "srsapi5engine.h"

#include <utility>

namespace vocalith {

namespace {

constexpr const char* kSource = "VocalithListen Control";

// Saved and loaded in this order.
constexpr ExchangeEntry kExchange[] = {
    {"_cx", VT_I4, {}, ExchangeRole::ExtentX},
    {"_cy", VT_I4, {}, ExchangeRole::ExtentY},
    {"Device", VT_BSTR, defaultText(kWaveMapperName)},
    {"CurrEngineMode", VT_BSTR, defaultText("")},
    {"ReserveProp1", VT_I4, defaultInt(0)},
    {"ReserveProp2", VT_BSTR, defaultText("")},
    {"ReserveProp3", VT_BSTR, defaultText("")},
};
constexpr CLSID kPages[] = {CLSID_SRConfigure};
constexpr uint32_t kMiscStatus = 131473;

enum EventId : DISPID {
    kOnDebug = 1,
    kOnAudioLevel = 2,
    kOnFalseRecognition = 3,
    kOnHypothesis = 4,
    kOnInterference = 5,
    kOnRecognitionFinalResult = 6,
    kOnSoundStart = 7,
    kOnSoundEnd = 8,
    kOnBookMark = 9,
    kOnStreamStart = 10,
    kOnStreamEnd = 11,
};

const EngineKind kSRKind = {&Sapi5Recognizers,
                            &Sapi4RecognizerModes,
                            "SR",
                            "Select the default v5.1 SR engine(%s).",
                            "Select the SAPI 5.1 SR engine(%s).",
                            252};

QByteArray narrow(BSTR text) {
    return cp1252FromBstr(text);
}

QByteArray narrow(const QString& text) {
    return cp1252FromBstr(Bstr(text).get());
}

}  // namespace

const char16_t* DialogTypeName(int32_t kind) {
    static const char16_t* const kNames[] = {
        u"AddRemoveWord",   u"UserTraining", u"MicTraining",     u"RecoProfileProperties",
        u"AudioProperties", u"AudioVolume",  u"EngineProperties"};
    return kind >= 0 && kind < int32_t(std::size(kNames)) ? kNames[kind] : nullptr;
}

VocalithListen::VocalithListen(Module* module)
    : Object(module),
      m_report(CLSID_VocalithListen, kSource, [this](const QByteArray& t) { FireDebug(t); }),
      m_device(kWaveMapperName),
      // Entry k stands for input device k-1.
      m_deviceList(BuildDeviceList(qel::speech::WaveDirection::In)) {
    initControl({CLSID_VocalithListen, IID__IVocalithListenEvents, kExchange, kPages, kMiscStatus,
                 "VocalithListen", QSize(32, 32)},
                module);
}

VocalithListen::~VocalithListen() {
    m_engineModes.reset();
    // No events from a control that goes.
    m_openSounds = m_openStreams = m_owedSounds = m_owedStreams = 0;
    DestroyEngine();
}

void VocalithListen::DestroyEngine() {
    // Out of the member first: a receiver woken meanwhile finds none.
    LetGo(std::move(m_engine));
}

void VocalithListen::LetGo(SREnginePtr engine) {
    engine.reset();
    m_owedSounds += std::exchange(m_openSounds, 0);
    m_owedStreams += std::exchange(m_openStreams, 0);
    EndOpenStreams();
}

void VocalithListen::EndOpenStreams() {
    // An engine let go tells nothing more, not even the end of the sound it
    // heard or of the stream it had open (a stop's ends may still wait in
    // its queue): those ends are told here, in the engine's order. A start
    // whose narration let the engine go is fired before its end.
    if (m_announcing > 0) return;
    // One at a time: a receiver of an end may let another engine go.
    while (m_owedSounds > 0) {
        --m_owedSounds;
        Relay(nullptr, kSREventSoundEnd, 0);
    }
    while (m_owedStreams > 0 && m_owedSounds == 0) {
        --m_owedStreams;
        Relay(nullptr, kSREventStreamEnd, 0);
    }
}

QWidget* VocalithListen::createWindow() {
    return new PictureWindow(208, QStringLiteral("VocalithListen"));
}

void VocalithListen::FireDebug(const QByteArray& text) {
    fireEvent(kOnDebug,
              {Variant::fromString(qstringFromBstr(Bstr::attach(bstrFromCp1252(text)).get()))});
}

// ---------------------------------------------------------------- engine selection

int VocalithListen::SelectSREngine() {
    if (m_engine && m_engineMode == m_currEngineMode) return 0;
    DestroyEngine();
    // A receiver of the ends told may have made the engine meanwhile.
    if (m_engine && m_engineMode == m_currEngineMode) return 0;
    // The choice is made on copies, so that it stays one (the generation and
    // the entry it found there) whatever a receiver of its narration puts;
    // such a put counts from the next selection, as it does anywhere else.
    const QString mode = m_currEngineMode;
    const SPEECH_API api = m_api;
    SPEECH_API chosen = api;
    EngineEntry entry;
    const int n = ChooseEngine(m_report, kSRKind, mode, &chosen, &entry);
    if (m_api == api && m_currEngineMode == mode) m_api = chosen;
    if (n) return n;
    // A receiver of the narration may have made the engine for the mode now
    // in use: that one serves.
    if (m_engine && m_engineMode == m_currEngineMode) return 0;
    SREnginePtr engine(chosen == MS_SAPI4 ? static_cast<SREngine*>(new SRSapi4Engine)
                                          : new SRSapi5Engine(module()));

    // The recognizers read no format: none is given.
    const HRESULT h =
        engine->Init(entry, m_deviceId, nullptr, &VocalithListen::RelaySREvent, this, 0);
    if (FAILED(h)) {
        // It was never in use: what is open belongs to another.
        engine.reset();
        return m_report.DebugNumbered(253);
    }
    // One a receiver made for another mode goes as in any selection; one
    // made by a receiver of its ends stands.
    DestroyEngine();
    if (m_engine) return 0;  // and this one goes unused
    m_engine = std::move(engine);
    m_engineMode = mode;
    return 0;
}

// ---------------------------------------------------------------- the relay

int32_t VocalithListen::RelaySREvent(void* sender, void* context1, intptr_t, int32_t code,
                                     intptr_t data) {
    auto* self = static_cast<VocalithListen*>(context1);
    // Counted before any receiver runs: one may let the engine go.
    if (code == kSREventStreamStart) ++self->m_openStreams;
    if (code == kSREventStreamEnd && self->m_openStreams > 0) --self->m_openStreams;
    if (code == kSREventSoundStart) ++self->m_openSounds;
    if (code == kSREventSoundEnd && self->m_openSounds > 0) --self->m_openSounds;
    self->Relay(static_cast<SREngine*>(sender), code, data);
    return 0;
}

void VocalithListen::Relay(SREngine* sender, int32_t code, intptr_t data) {
    // A sink may release the control from inside its event.
    ComPtr<IUnknown> keep(unknown());
    // A text without a value is an empty one.
    const QString text = qelspeech::fromWide(reinterpret_cast<const OLECHAR*>(data));
    const QByteArray ansi = narrow(text);
    switch (code) {
        case kSREventError:
            FireDebug(ansi);
            break;
        case kSREventStreamEnd:
            m_report.Debug("End of audio stream.");
            fireEvent(kOnStreamEnd);
            break;
        case kSREventSoundStart:
            RelayStart("Audible sound started.", kOnSoundStart);
            break;
        case kSREventSoundEnd:
            m_report.Debug("End of audible sound.");
            fireEvent(kOnSoundEnd);
            break;
        case kSREventRecognition:
            m_report.Debug("Speech Recognition, result='%s'", ansi.constData());
            fireEvent(kOnRecognitionFinalResult, {Variant::fromString(text)});
            break;
        case kSREventHypothesis:
            m_report.Debug("Partial phrase recognition, '%s'", ansi.constData());
            fireEvent(kOnHypothesis, {Variant::fromString(text)});
            break;
        case kSREventFalseRecognition:
            m_report.Debug("False recognition.");
            fireEvent(kOnFalseRecognition, {Variant::fromString(text)});
            break;
        case kSREventInterference: {
            // Read first: a receiver of the narration may let the engine go.
            const int32_t kind = sender ? sender->LastInterference : 0;
            m_report.Debug("Speech Recognition, '%s'", ansi.constData());
            fireEvent(kOnInterference, {Variant::fromI4(kind)});
            break;
        }
        case kSREventStreamStart:
            RelayStart("New audio stream started.", kOnStreamStart);
            break;
        default:
            m_report.Debug("Speech Recognition event, EventID=%d.", code);
            break;
    }
}

// A start's narration, the start, then the ends owed by an engine that a
// receiver of the narration let go.
void VocalithListen::RelayStart(const char* narration, DISPID event) {
    ++m_announcing;
    m_report.Debug("%s", narration);
    --m_announcing;
    fireEvent(event);
    EndOpenStreams();
}

// ---------------------------------------------------------------- listening

HRESULT VocalithListen::DictationStart(BOOL* retvalue) {
    if (!retvalue) return E_POINTER;
    *retvalue = 0;
    // A receiver of an event this call raises may release the control.
    const ComPtr<IUnknown> keep(unknown());
    if (const int n = SelectSREngine()) return n;
    m_report.Debug("Start Dictation");
    // A receiver of the narration may have let the engine go, or put
    // another in its place: the one in place now is started.
    const HRESULT h = m_engine ? m_engine->ActivateDictation(true) : E_FAIL;
    if (FAILED(h))
        m_report.Debug("DictationStart() failed, error code:0x%x.", uint32_t(h));
    else
        *retvalue = 1;
    return h;
}

HRESULT VocalithListen::DictationStop(BOOL* retvalue) {
    if (!retvalue) return E_POINTER;
    *retvalue = 0;
    if (!m_engine) return S_OK;
    // A receiver of an event this call raises may release the control.
    const ComPtr<IUnknown> keep(unknown());
    m_report.Debug("Stop Dictation");
    const HRESULT h = m_engine ? m_engine->ActivateDictation(false) : E_FAIL;
    if (FAILED(h))
        m_report.Debug("DictationStop() failed, error code:0x%x.", uint32_t(h));
    else
        *retvalue = 1;
    return S_OK;
}

HRESULT VocalithListen::VoiceCmdStart(VOICECMD_SOURCE VoiceCmdSource, BOOL* retvalue) {
    if (!retvalue) return E_POINTER;
    *retvalue = 0;
    // A receiver of an event this call raises may release the control.
    const ComPtr<IUnknown> keep(unknown());
    if (const int n = SelectSREngine()) return n;
    m_report.Debug("Start voice command.");
    const HRESULT h =
        m_engine ? m_engine->ActivateCommands(true, uint32_t(VoiceCmdSource)) : E_FAIL;
    if (FAILED(h))
        m_report.Debug("VoiceCmdStart() failed, error code:0x%x.", uint32_t(h));
    else
        *retvalue = 1;
    return h;
}

HRESULT VocalithListen::VoiceCmdStop(VOICECMD_SOURCE VoiceCmdSource, BOOL* retvalue) {
    if (!retvalue) return E_POINTER;
    *retvalue = 0;
    if (!m_engine) return S_OK;
    // A receiver of an event this call raises may release the control.
    const ComPtr<IUnknown> keep(unknown());
    m_report.Debug("Stop voice command.");
    const HRESULT h =
        m_engine ? m_engine->ActivateCommands(false, uint32_t(VoiceCmdSource)) : E_FAIL;
    if (FAILED(h))
        m_report.Debug("VoiceCmdStop() failed, error code:0x%x.", uint32_t(h));
    else
        *retvalue = 1;
    return S_OK;
}

HRESULT VocalithListen::put_VoiceCmdFile(BSTR value) {
    // A receiver of an event this call raises may release the control.
    const ComPtr<IUnknown> keep(unknown());
    // Without a result value to say so, a failed selection is an error.
    if (SelectSREngine()) return m_report.ReportLast(E_FAIL);
    return m_engine ? m_engine->LoadCommandFile(value ? value : u"") : E_FAIL;
}

HRESULT VocalithListen::put_VoiceCmdList(BSTR value) {
    // A receiver of an event this call raises may release the control.
    const ComPtr<IUnknown> keep(unknown());
    if (SelectSREngine()) return m_report.ReportLast(E_FAIL);
    return m_engine ? m_engine->SetCommandList(value ? value : u"") : E_FAIL;
}

HRESULT VocalithListen::ListenStop(BOOL IsFreeEngine, BOOL* retvalue) {
    if (!retvalue) return E_POINTER;
    *retvalue = 0;
    if (!m_engine) return S_OK;
    // A receiver of an event this call raises may release the control.
    const ComPtr<IUnknown> keep(unknown());
    m_report.Debug("Stop listen.");
    // The engine stopped is the one let go, if it is still in place: a
    // receiver of the stop's events may have let it go, or put another one
    // in its place, which stays. It stays allocated until the stop returns,
    // so no engine made meanwhile has its address.
    SREngine* const stopped = m_engine.get();
    const HRESULT h = stopped ? stopped->StopListening() : E_FAIL;
    if (FAILED(h)) {
        m_report.Debug("ListenStop() failed, error code:0x%x.", uint32_t(h));
        return S_OK;
    }
    *retvalue = 1;
    if (IsFreeEngine && m_engine.get() == stopped) DestroyEngine();
    return S_OK;
}

HRESULT VocalithListen::DisplayUI(int32_t OwnerWindow, BSTR Title, SR_UI_DIALOG TypeOfDlg,
                                  BOOL* retvalue) {
    if (!retvalue) return E_POINTER;
    *retvalue = 0;
    const char16_t* kind = DialogTypeName(TypeOfDlg);
    if (!m_engine || !kind) return S_FALSE;
    // Events run while the dialog shows.
    const ComPtr<IUnknown> keep(unknown());
    const HRESULT h = m_engine->DisplayUI(qelspeech::HWND(uint32_t(OwnerWindow)),
                                          Title ? Title : u"", kind, nullptr, 0);
    *retvalue = h == S_OK ? 1 : 0;
    return h;
}

HRESULT VocalithListen::IsUISupported(SR_UI_DIALOG TypeOfDlg, BOOL* retvalue) {
    if (!retvalue) return E_POINTER;
    *retvalue = 0;
    const char16_t* kind = DialogTypeName(TypeOfDlg);
    if (!m_engine || !kind) return S_FALSE;
    int supported = 0;
    const HRESULT h = m_engine->IsUISupported(kind, &supported);
    *retvalue = supported ? 1 : 0;
    return h;
}

HRESULT VocalithListen::get_InternalSRInterface(IUnknown** value) {
    if (!value) return E_POINTER;
    *value = nullptr;
    if (!m_engine) return S_OK;  // none is made for this
    return m_engine->GetInternalInterface(value);
}

// ---------------------------------------------------------------- properties

HRESULT VocalithListen::put_DeviceID(int32_t value) {
    m_deviceId = value;
    return S_OK;
}

HRESULT VocalithListen::get_Device(BSTR* value) {
    if (!value) return E_POINTER;
    *value = bstrFromCp1252(m_device);
    return S_OK;
}

HRESULT VocalithListen::put_Device(BSTR value) {
    if (SysStringLen(value) == 0) return E_INVALIDARG;
    const QByteArray name = narrow(value);
    const int k = FindDeviceEntry(m_deviceList, name);
    if (k < 0) return S_OK;  // an unknown name changes nothing
    m_device = name;
    setModified();
    return put_DeviceID(k - 1);
}

HRESULT VocalithListen::get_CurrEngineMode(BSTR* value) {
    if (!value) return E_POINTER;
    *value = bstrFromQString(m_currEngineMode);
    return S_OK;
}

HRESULT VocalithListen::put_CurrEngineMode(BSTR value) {
    m_currEngineMode = qstringFromBstr(value);
    setModified();
    ApiFromMode(m_currEngineMode, &m_api);
    return S_OK;
}

HRESULT VocalithListen::get_EngineModes(IEnumSREngineModes** value) {
    return KeptEngineModes(module(), CLSID_EnumSREngineModes, m_engineModes, value);
}

HRESULT VocalithListen::ShowConfigureDialog(BSTR Caption) {
    // Events run while the frame shows.
    const ComPtr<IUnknown> keep(unknown());
    return ShowPropertyFrame(this, static_cast<IVocalithListen*>(this), CLSID_SRConfigure,
                             qstringFromBstr(Caption));
}

HRESULT VocalithListen::put_Source(IUnknown*) {
    return E_NOTIMPL;
}

}  // namespace vocalith
