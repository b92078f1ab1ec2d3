#include "vocalithspeak.h"

#include "devicelist.h"
#include "engineselect.h"
#include "pictures.h"
#include "propertyframe.h"
#include "speechsystem.h"
#include "ttssapi4engine.h"
#include "ttssapi5engine.h"

#include <QWidget>
#include <cerrno>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>
#include <utility>

namespace vocalith {

namespace {

constexpr const char* kSource = "VocalithSpeak Control";

// Saved and loaded in this order.
constexpr ExchangeEntry kExchange[] = {
    {"_cx", VT_I4, {}, ExchangeRole::ExtentX},
    {"_cy", VT_I4, {}, ExchangeRole::ExtentY},
    {"Device", VT_BSTR, defaultText(kWaveMapperName)},
    {"Format", VT_I4, defaultInt(WF_Default)},
    {"CurrEngineMode", VT_BSTR, defaultText("")},
    {"Volume", VT_I4, defaultInt(100)},
    {"Rate", VT_I4, defaultInt(0)},
    {"ReserveProp1", VT_I4, defaultInt(0)},
    {"ReserveProp2", VT_BSTR, defaultText("")},
    {"ReserveProp3", VT_BSTR, defaultText("")},
    {"SpeakIsAsync", VT_I4, defaultInt(1)},
};
constexpr CLSID kPages[] = {CLSID_TTSConfigure};
constexpr uint32_t kMiscStatus = 131473;

enum EventId : DISPID {
    kOnDebug = 1,
    kOnAudioLevel = 2,
    kOnStreamStart = 3,
    kOnStreamEnd = 4,
    kOnBookMark = 5,
    kOnWordBound = 6,
    kOnViseme = 7,
};

// The engine's default format: a first word of 255, the rest 0.
WAVEFORMATEX defaultFormatBuffer() {
    WAVEFORMATEX f{};
    f.formatTag = qel::speech::kWaveFormatKeep;
    f.channels = 0;
    f.samplesPerSec = 0;
    f.avgBytesPerSec = 0;
    f.blockAlign = 0;
    f.bitsPerSample = 0;
    f.extraSize = 0;
    return f;
}

QByteArray narrow(BSTR text) {
    return cp1252FromBstr(text);
}

QString wide(const QByteArray& text) {
    return qstringFromBstr(Bstr::attach(bstrFromCp1252(text)).get());
}

// Copies size bytes at address into out, or says that they cannot all be
// read; the address comes from the caller and may point anywhere, so the
// kernel reads it rather than this process.
bool readCallerMemory(intptr_t address, void* out, size_t size) {
    iovec local{out, size};
    iovec remote{reinterpret_cast<void*>(address), size};
    const ssize_t n = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    if (n >= 0) return size_t(n) == size;
    if (errno != ENOSYS && errno != EPERM) return false;
    // Where that call is not allowed, a pipe does the same: write() refuses
    // an address it cannot read (EFAULT).
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    const bool ok =
        ::write(fds[1], reinterpret_cast<const void*>(address), size) == ssize_t(size) &&
        ::read(fds[0], out, size) == ssize_t(size);
    ::close(fds[0]);
    ::close(fds[1]);
    return ok;
}

// A plain PCM header with consistent sizes: what FormatEx takes.
bool isPlainPcm(const WAVEFORMATEX& f) {
    return f.formatTag == qel::speech::kWaveFormatPcm && (f.channels == 1 || f.channels == 2) &&
           (f.bitsPerSample == 8 || f.bitsPerSample == 16) && f.samplesPerSec > 0 &&
           f.blockAlign == f.channels * f.bitsPerSample / 8 &&
           f.avgBytesPerSec == f.samplesPerSec * f.blockAlign;
}

const EngineKind kTTSKind = {
    &Sapi5Voices, &Sapi4TTSModes, "TTS", nullptr, "Select the SAPI 5.1 TTS engine (%s).", 250};

constexpr DISPID kDeviceId = 6;
constexpr DISPID kFormatId = 8;
constexpr const char* kApiNames[] = {"MS SAPI 4.0", "MS SAPI 5.1"};  // by SPEECH_API

}  // namespace

QString WaveFormatDisplayName(int32_t format) {
    if (format == WF_Default) return QStringLiteral("[Default]");
    if (format < WF_8kHz8BitMono || format > WF_48kHz16BitStereo) return QString();
    static constexpr int kRates[] = {8, 11, 12, 16, 22, 24, 32, 44, 48};
    // Four formats a rate: 8 bit mono, 8 bit stereo, 16 bit mono, 16 bit stereo.
    const int i = format - WF_8kHz8BitMono;
    return QStringLiteral("PCM %1kHz %2 Bit %3")
        .arg(kRates[i / 4])
        .arg(i % 4 < 2 ? 8 : 16)
        .arg(i % 2 ? QStringLiteral("Stereo") : QStringLiteral("Mono"));
}

VocalithSpeak::VocalithSpeak(Module* module)
    : Object(module),
      m_report(CLSID_VocalithSpeak, kSource, [this](const QByteArray& t) { FireDebug(t); }),
      m_device(kWaveMapperName),
      m_deviceList(BuildDeviceList(qel::speech::WaveDirection::Out)),
      m_formatBuffer(defaultFormatBuffer()) {
    initControl({CLSID_VocalithSpeak, IID__IVocalithSpeakEvents, kExchange, kPages, kMiscStatus,
                 "VocalithSpeak", QSize(32, 32)},
                module);
}

VocalithSpeak::~VocalithSpeak() {
    m_engineModes.reset();
    // No events from a control that goes: its engines are shut down unheard.
    m_engine.reset();
    m_fileEngine.reset();
}

// The events an engine raises while the start of its stream is narrated:
// they follow the start, in their order.
struct VocalithSpeak::StartInProgress {
    struct Held {
        int32_t code;
        intptr_t value;
        int32_t second;
        std::u16string mark;  // a bookmark's text
    };
    TTSEngine* engine;
    StartInProgress* outer;  // a start narrated around this one
    std::vector<Held> held;
};

void VocalithSpeak::DestroyEngine() {
    // Out of the member first: a receiver of what it still tells, or one
    // woken by its shutdown, finds no engine, and a Speak makes another.
    TTSEnginePtr gone = std::move(m_engine);
    if (!gone) return;
    // A pause ends with the engine that was paused.
    if (m_status == SP_Paused) m_status = SP_Idle;
    LetGo(std::move(gone), std::exchange(m_streamOpen, false));
}

void VocalithSpeak::DestroyFileEngine() {
    ++m_fileEngineSerial;
    TTSEnginePtr gone = std::move(m_fileEngine);
    if (gone) LetGo(std::move(gone), std::exchange(m_fileStreamOpen, false));
}

void VocalithSpeak::LetGo(TTSEnginePtr gone, bool open) {
    const ComPtr<IUnknown> keep(unknown());
    // What it has yet to tell of texts already heard comes first, in its
    // own events; whether its stream is open is kept here meanwhile.
    gone->SetEventTag(reinterpret_cast<intptr_t>(&open));
    gone->HandOutEvents();
    // A 4.0 file is written to its end as its engine shuts down; one that
    // could not be written whole is told before its end, as the engine
    // would have told it.
    if (FAILED(gone->Shutdown())) Relay(gone.get(), nullptr, kTTSEventError, 0, 0);
    gone.reset();
    // Status is what the engines kept still have to tell. A pause holds
    // while its engine is kept.
    if (m_status != SP_Paused) m_status = KeptStatus();
    // Its stream ends with it, as a stop ends it: the end it can no longer tell.
    if (open) Relay(nullptr, nullptr, kTTSEventStreamEnd, 0, 0);
}

SPEECH_STATE VocalithSpeak::KeptStatus() const {
    const bool toCome = m_streamOpen || m_fileStreamOpen || (m_engine && m_engine->Speaking);
    return toCome ? SP_IsSpeaking : SP_Idle;
}

QWidget* VocalithSpeak::createWindow() {
    return new PictureWindow(203, QStringLiteral("VocalithSpeak"));
}

HRESULT VocalithSpeak::exchangePut(const ExchangeEntry& entry, const Variant& value) {
    const ComPtr<IUnknown> keep(unknown());
    m_loading = true;
    const HRESULT h = ControlBase::exchangePut(entry, value);
    m_loading = false;
    return h;
}

void VocalithSpeak::FireDebug(const QByteArray& text) {
    fireEvent(kOnDebug, {Variant::fromString(wide(text))});
}

// ---------------------------------------------------------------- engine selection

HRESULT VocalithSpeak::SelectTTSEngine(bool file) {
    const ComPtr<IUnknown> keep(unknown());
    if (!file) {
        if (m_engine && m_engineMode == m_currEngineMode) return S_OK;
        DestroyEngine();
    }
    // An engine that a receiver of the let-go's events made is let go with
    // its text ended, as before; one made by a receiver of the narration
    // below is the one this selection is for.
    const unsigned serial = m_engineSerial;
    // The choice is made whole from one mode and interface version: a
    // receiver of its narration that puts another mode changes what the
    // next selection chooses, not the kind of this one's engine.
    const QString mode = m_currEngineMode;
    const SPEECH_API apiBefore = m_api;
    SPEECH_API api = m_api;
    EngineEntry entry;
    if (ChooseEngine(m_report, kTTSKind, mode, &api, &entry)) return m_report.ReportLast(E_FAIL);
    if (m_currEngineMode == mode && m_api == apiBefore) m_api = api;
    // A receiver of the narration that spoke made the engine this
    // selection is for: its text speaks on.
    if (!file && m_engine && serial != m_engineSerial && m_engineMode == m_currEngineMode)
        return S_OK;
    TTSEnginePtr engine(api == MS_SAPI4 ? static_cast<TTSEngine*>(new TTSSapi4Engine)
                                        : new TTSSapi5Engine(module()));

    // A file engine has no device; the device is read now, after the
    // narration, whose receivers may have put another.
    const int32_t device = file ? kNoDevice : m_deviceId;
    const HRESULT h =
        engine->Init(entry, device, &m_formatBuffer, &VocalithSpeak::RelayTTSEvent, this, 0);
    if (FAILED(h)) {
        // The code is the engine interface's own, which another interface
        // reads otherwise: the engine's words go with it. The engine goes
        // with its holder.
        if (engine->LastResult == h && !engine->LastFailure.isEmpty())
            m_report.ReportDescription(h, engine->LastFailure);
        return h;
    }
    // A receiver of the narration may have made one meanwhile: it is let
    // go as any other, its stream ended, and so is one that a receiver of
    // that end makes.
    if (file) {
        while (m_fileEngine) DestroyFileEngine();
        // The mode in use is the speaking engine's: a file engine of
        // another mode must not make Speak keep an engine of the old one.
        m_fileEngine = std::move(engine);
        ++m_fileEngineSerial;
    } else {
        while (m_engine) DestroyEngine();
        m_engineMode = mode;
        m_engineDeviceId = device;
        m_engine = std::move(engine);
        ++m_engineSerial;
    }
    return S_OK;
}

// ---------------------------------------------------------------- the relay

// An engine being let go carries, as its event tag, where its open
// stream is noted.
int32_t VocalithSpeak::RelayTTSEvent(void* sender, void* context1, intptr_t context2, int32_t code,
                                     intptr_t data) {
    auto* engine = static_cast<TTSEngine*>(sender);
    static_cast<VocalithSpeak*>(context1)->Relay(engine, reinterpret_cast<bool*>(context2), code,
                                                 data, engine ? engine->LastEventParam : 0);
    return 0;
}

bool* VocalithSpeak::OpenFlag(TTSEngine* sender, bool* letGoOpen) {
    if (!sender) return nullptr;
    if (sender == m_engine.get()) return &m_streamOpen;
    if (sender == m_fileEngine.get()) return &m_fileStreamOpen;
    return letGoOpen;
}

void VocalithSpeak::Relay(TTSEngine* sender, bool* letGoOpen, int32_t code, intptr_t data,
                          int32_t second) {
    // A sink may release the control from inside its event.
    ComPtr<IUnknown> keep(unknown());
    // What an engine raises while its stream's start is narrated follows
    // that start.
    for (StartInProgress* start = m_start; sender && code != kTTSEventError && start;
         start = start->outer) {
        if (sender != start->engine) continue;
        StartInProgress::Held held{code, data, second, {}};
        if (code == kTTSEventBookmark && data) held.mark = reinterpret_cast<const OLECHAR*>(data);
        start->held.push_back(std::move(held));
        return;
    }
    if (code == kTTSEventStreamStart) {
        RelayStreamStart(sender, letGoOpen);
        return;
    }
    const int32_t value = int32_t(data);
    // Which engine's stream is open, for the end to tell when it is let go.
    bool* open = OpenFlag(sender, letGoOpen);
    if (open && code == kTTSEventStreamEnd) *open = false;
    // Paused until Resume, whatever the engine still reports: a word already
    // reached, the end of a text, another text's start.
    const SPEECH_STATE status = m_status;
    const auto setStatus = [&](SPEECH_STATE s) {
        if (status != SP_Paused) m_status = s;
    };
    switch (code) {
        case kTTSEventError:
            FireDebug(sender->LastErrorText);
            break;
        case kTTSEventStreamEnd:
            // The end told for an engine let go comes with its Status set.
            if (sender) setStatus(SP_Idle);
            m_report.Debug("OnStreamEnd()");
            fireEvent(kOnStreamEnd);
            break;
        case kTTSEventBookmark: {
            const QString mark = qelspeech::fromWide(reinterpret_cast<const OLECHAR*>(data));
            m_report.Debug("OnBookMark ('%s')", narrow(Bstr(mark).get()).constData());
            fireEvent(kOnBookMark, {Variant::fromString(mark)});
            break;
        }
        case kTTSEventWordBoundary:
            setStatus(SP_IsSpeaking);
            fireEvent(kOnWordBound, {Variant::fromI4(value), Variant::fromI4(second)});
            break;
        case kTTSEventAudioLevel:
            m_report.Debug("OnAudioLevel(), level=%d", value);
            fireEvent(kOnAudioLevel, {Variant::fromI4(value)});
            break;
        case kTTSEventViseme:
            fireEvent(kOnViseme, {Variant::fromI4(value & 0xFFFF), Variant::fromI4(second & 0xFFFF),
                                  Variant::fromI4((second >> 16) & 0xFFFF),
                                  Variant::fromI4((value >> 16) & 0xFFFF)});
            break;
        default:
            break;
    }
}

// The stream counts as open from its start event on, not from its
// narration: a receiver of the narration that lets the engine go would
// otherwise see its end told before its start. What the engine raises
// meanwhile (its let-go hands out the rest of the text) waits for the
// start; a stream whose engine went meanwhile is ended here, after them.
void VocalithSpeak::RelayStreamStart(TTSEngine* sender, bool* letGoOpen) {
    if (m_status != SP_Paused) m_status = SP_IsSpeaking;
    StartInProgress start{sender, m_start, {}};
    m_start = &start;
    m_report.Debug("OnStreamStart()");
    m_start = start.outer;
    bool ownOpen = false;  // the stream of an engine let go meanwhile
    bool* open = OpenFlag(sender, letGoOpen);
    if (!open) open = &ownOpen;
    *open = true;
    fireEvent(kOnStreamStart);
    // The engine lives while it raises this event, kept or let go.
    for (StartInProgress::Held& e : start.held) {
        const intptr_t data =
            e.code == kTTSEventBookmark ? reinterpret_cast<intptr_t>(e.mark.c_str()) : e.value;
        Relay(sender, open == &ownOpen ? &ownOpen : letGoOpen, e.code, data, e.second);
    }
    if (!ownOpen) return;
    if (m_status != SP_Paused) m_status = KeptStatus();
    Relay(nullptr, nullptr, kTTSEventStreamEnd, 0, 0);
}

// ---------------------------------------------------------------- speaking

HRESULT VocalithSpeak::Speak(BSTR Text, BOOL* retvalue) {
    if (!retvalue) return E_POINTER;
    *retvalue = 0;
    const ComPtr<IUnknown> keep(unknown());
    HRESULT h = SelectTTSEngine(false);
    if (FAILED(h)) return h;
    m_engine->SetRate(m_rate);
    m_engine->SetVolume(m_volume);
    const unsigned serial = m_engineSerial;
    m_report.Debug("Speak() text='%s'", ShortenedText(narrow(Text)).constData());
    // A receiver of the narration may have let the engine go (a new device,
    // format or mode) or put what this text is spoken with: the text goes
    // where a Speak made now would send it.
    if (!m_engine || serial != m_engineSerial || m_engineMode != m_currEngineMode) {
        if (FAILED(h = SelectTTSEngine(false))) return h;
        m_engine->SetRate(m_rate);
        m_engine->SetVolume(m_volume);
    }
    const bool async = m_speakIsAsync;
    const uint32_t flags = (async ? kSpeakAsync : 0) | (m_isTaggedText ? kSpeakTagged : 0);
    m_engine->SetOutputFormat(&m_formatBuffer, m_deviceId);
    h = m_engine->Speak(Text, flags);
    if (FAILED(h)) return m_report.Report(E_FAIL, "Speak() failed, error code:0x%x.", uint32_t(h));
    // A synchronous speak has ended the pause; a queued text waits for Resume.
    if (!async || m_status != SP_Paused) m_status = SP_Idle;
    *retvalue = 1;
    return S_OK;
}

HRESULT VocalithSpeak::Pause(BOOL* retvalue) {
    if (!retvalue) return E_POINTER;
    *retvalue = 0;
    const ComPtr<IUnknown> keep(unknown());
    if (!m_engine) return S_OK;
    const HRESULT h = m_engine->Pause();
    if (FAILED(h)) return m_report.Report(E_FAIL, "Pause() failed, error code:0x%x.", uint32_t(h));
    m_status = SP_Paused;
    *retvalue = 1;
    return S_OK;
}

HRESULT VocalithSpeak::Resume(BOOL* retvalue) {
    if (!retvalue) return E_POINTER;
    *retvalue = 0;
    const ComPtr<IUnknown> keep(unknown());
    if (!m_engine) return S_OK;
    const HRESULT h = m_engine->Resume();
    if (FAILED(h)) return m_report.Report(E_FAIL, "Resume() failed, error code:0x%x.", uint32_t(h));
    // Speaking again only where speech is still to come; a control that
    // is not paused stays as it is.
    if (m_status == SP_Paused) m_status = m_engine->Speaking ? SP_IsSpeaking : SP_Idle;
    *retvalue = 1;
    return S_OK;
}

HRESULT VocalithSpeak::Stop(BOOL Gracefully, BOOL* retvalue) {
    if (!retvalue) return E_POINTER;
    *retvalue = 0;
    const ComPtr<IUnknown> keep(unknown());
    if (!m_engine) return S_OK;
    const HRESULT h = m_engine->Stop(Gracefully != 0);
    if (FAILED(h))
        return m_report.Report(E_FAIL, "SpeakStop() failed, error code:0x%x.", uint32_t(h));
    // Nothing is left to come after a stop, nor after a graceful one with
    // nothing speaking: a text it dropped before its start has no end to
    // tell it. A pause holds until Resume.
    if (m_status == SP_IsSpeaking && (!Gracefully || !m_engine || !m_engine->Speaking))
        m_status = SP_Idle;
    *retvalue = 1;
    return S_OK;
}

HRESULT VocalithSpeak::SpeakToFile(BSTR sText, BSTR OutputFileName, BOOL* retvalue) {
    if (!retvalue) return E_POINTER;
    *retvalue = 0;
    if (SysStringLen(sText) == 0 || SysStringLen(OutputFileName) == 0) return E_INVALIDARG;
    const ComPtr<IUnknown> keep(unknown());
    DestroyFileEngine();
    HRESULT h = SelectTTSEngine(true);
    if (FAILED(h)) return h;
    const uint32_t flags = kSpeakAsync | (m_isTaggedText ? kSpeakTagged : 0);
    m_fileEngine->SetRate(m_rate);
    m_fileEngine->SetVolume(m_volume);
    // A 5.1 file is whole when its SpeakToFile returns; a 4.0 one is
    // finished by the next SpeakToFile or the control's end.
    const bool whole = dynamic_cast<TTSSapi5Engine*>(m_fileEngine.get()) != nullptr;
    const unsigned serial = m_fileEngineSerial;
    h = m_fileEngine->SpeakToFile(OutputFileName, 1, sText, flags);
    // A receiver of the file's events may have replaced the file engine.
    if (whole && serial == m_fileEngineSerial) DestroyFileEngine();
    if (SUCCEEDED(h)) *retvalue = 1;
    return h;
}

// ---------------------------------------------------------------- properties

HRESULT VocalithSpeak::put_DeviceID(int32_t value) {
    return PutDevice(value, nullptr);
}

HRESULT VocalithSpeak::PutDevice(int32_t value, const QByteArray* name) {
    const ComPtr<IUnknown> keep(unknown());
    // Taken before an engine is let go: a receiver of what that engine
    // tells reads the device the next text goes to, and its own put is the
    // last one made.
    const auto take = [&] {
        m_deviceId = value;
        if (!name) return;
        m_device = *name;
        setModified();
    };
    // A 4.0 engine keeps the device it was made on: another device needs
    // another engine, which the next speak makes.
    if (dynamic_cast<TTSSapi4Engine*>(m_engine.get())) {
        take();
        if (value != m_engineDeviceId) DestroyEngine();
        return S_OK;
    }
    // A device the engine refuses is not taken: the next speak goes to the
    // one before.
    if (m_engine && FAILED(m_engine->SetOutputFormat(nullptr, value)))
        return m_report.Report(E_INVALIDARG, "Failed in setting the Wave/Out ID.");
    take();
    return S_OK;
}

HRESULT VocalithSpeak::get_Device(BSTR* value) {
    if (!value) return E_POINTER;
    *value = bstrFromCp1252(m_device);
    return S_OK;
}

HRESULT VocalithSpeak::put_Device(BSTR value) {
    if (SysStringLen(value) == 0) return E_INVALIDARG;
    const QByteArray name = narrow(value);
    const int k = FindDeviceEntry(m_deviceList, name);
    if (k < 0) return E_INVALIDARG;
    return PutDevice(k - 1, &name);
}

HRESULT VocalithSpeak::get_Format(WAVE_FORMAT_INDEX* value) {
    if (!value) return E_POINTER;
    *value = m_format;
    return S_OK;
}

HRESULT VocalithSpeak::put_Format(WAVE_FORMAT_INDEX value) {
    if (value < 3 || value > 69) return E_INVALIDARG;
    if (value == m_format) return S_OK;
    const ComPtr<IUnknown> keep(unknown());
    // Stored before the conversion: a number without a format stays.
    m_format = value;
    setModified();
    WAVEFORMATEX buffer = defaultFormatBuffer();
    if (value != WF_Default) {
        const auto format = qel::speech::formatFromIndex(value);
        if (!format) return m_report.Report(E_FAIL, "Invalid format index.");
        buffer = *format;
    }
    m_formatBuffer = buffer;
    // A 4.0 engine keeps the format it was made with: as for a new device,
    // the next speak makes another.
    if (dynamic_cast<TTSSapi4Engine*>(m_engine.get())) {
        DestroyEngine();
        return S_OK;
    }
    if (m_engine && FAILED(m_engine->SetOutputFormat(&m_formatBuffer, kNoDevice)))
        return m_report.Report(E_INVALIDARG, "Format not suppported.");
    return S_OK;
}

HRESULT VocalithSpeak::get_Status(SPEECH_STATE* value) {
    if (!value) return E_POINTER;
    *value = m_status;
    return S_OK;
}

HRESULT VocalithSpeak::get_CurrEngineMode(BSTR* value) {
    if (!value) return E_POINTER;
    *value = bstrFromQString(m_currEngineMode);
    return S_OK;
}

HRESULT VocalithSpeak::put_CurrEngineMode(BSTR value) {
    m_currEngineMode = qstringFromBstr(value);
    setModified();
    ApiFromMode(m_currEngineMode, &m_api);
    return S_OK;
}

HRESULT VocalithSpeak::get_EngineModes(IEnumTTSEngineModes** value) {
    return KeptEngineModes(module(), CLSID_EnumTTSEngineModes, m_engineModes, value);
}

HRESULT VocalithSpeak::get_Rate(int32_t* value) {
    if (!value) return E_POINTER;
    *value = m_rate;
    return S_OK;
}

HRESULT VocalithSpeak::put_Rate(int32_t value) {
    m_rate = value;
    setModified();
    return S_OK;
}

HRESULT VocalithSpeak::get_Volume(int32_t* value) {
    if (!value) return E_POINTER;
    *value = m_volume;
    return S_OK;
}

HRESULT VocalithSpeak::put_Volume(int32_t value) {
    if (value < 0 || value > 100) return S_OK;
    m_volume = value;
    setModified();
    return S_OK;
}

HRESULT VocalithSpeak::get_IsTaggedText(BOOL* value) {
    if (!value) return E_POINTER;
    *value = m_isTaggedText ? 1 : 0;
    return S_OK;
}

HRESULT VocalithSpeak::put_IsTaggedText(BOOL value) {
    m_isTaggedText = value != 0;
    return S_OK;
}

HRESULT VocalithSpeak::get_InternalTTSInterface(IUnknown** value) {
    if (!value) return E_INVALIDARG;
    *value = nullptr;
    const ComPtr<IUnknown> keep(unknown());
    const HRESULT h = SelectTTSEngine(false);
    if (FAILED(h)) return h;
    return m_engine ? m_engine->GetInternalInterface(value) : E_FAIL;
}

HRESULT VocalithSpeak::get_SpeakIsAsync(BOOL* value) {
    if (!value) return E_POINTER;
    *value = m_speakIsAsync ? 1 : 0;
    return S_OK;
}

HRESULT VocalithSpeak::put_SpeakIsAsync(BOOL value) {
    // A saved value is taken back whatever the interface version: the mode
    // that sets it loads first.
    if (m_api == MS_SAPI4 && !m_loading) return E_NOTIMPL;
    m_speakIsAsync = value != 0;
    setModified();
    return S_OK;
}

HRESULT VocalithSpeak::ShowConfigureDialog(BSTR Caption) {
    const ComPtr<IUnknown> keep(unknown());
    return ShowPropertyFrame(this, static_cast<IVocalithSpeak*>(this), CLSID_TTSConfigure,
                             qstringFromBstr(Caption));
}

HRESULT VocalithSpeak::put_Destination(IUnknown*) {
    return E_NOTIMPL;
}

HRESULT VocalithSpeak::put_FormatEx(intptr_t value) {
    WAVEFORMATEX f;
    if (!value || !readCallerMemory(value, &f, sizeof f)) return E_INVALIDARG;
    if (!isPlainPcm(f)) return E_INVALIDARG;
    f.extraSize = 0;
    m_formatBuffer = f;
    return S_OK;
}

// ---------------------------------------------------------------- value lists

HRESULT VocalithSpeak::GetDisplayString(DISPID id, BSTR* text) {
    if (!text) return E_POINTER;
    *text = nullptr;
    QString shown;
    if (id == kFormatId) shown = WaveFormatDisplayName(m_format);
    if (id == kSpeakApiBrowsingId) shown = QString::fromLatin1(kApiNames[m_api == MS_SAPI5]);
    if (shown.isEmpty()) return E_NOTIMPL;
    *text = bstrFromQString(shown);
    return *text ? S_OK : E_OUTOFMEMORY;
}

HRESULT VocalithSpeak::GetPredefinedStrings(DISPID id, CALPOLESTR* strings, CADWORD* cookies) {
    QStringList texts;
    if (id == kDeviceId) {
        for (const QByteArray& name : std::as_const(m_deviceList)) texts << wide(name);
    } else if (id == kFormatId) {
        for (int32_t f = WF_Default; f <= WF_48kHz16BitStereo; ++f)
            texts << WaveFormatDisplayName(f);
    } else if (id == kSpeakApiBrowsingId) {
        for (const char* name : kApiNames) texts << QString::fromLatin1(name);
    } else {
        return E_NOTIMPL;
    }
    return fillPredefinedStrings(texts, strings, cookies);
}

// The cookie is the position in the list.
HRESULT VocalithSpeak::GetPredefinedValue(DISPID id, uint32_t cookie, VARIANT* value) {
    if (!value) return E_POINTER;
    Variant v;
    if (id == kDeviceId && cookie < uint32_t(m_deviceList.size()))
        v = Variant::fromString(wide(m_deviceList[cookie]));
    else if (id == kFormatId && cookie <= uint32_t(WF_48kHz16BitStereo - WF_Default))
        v = Variant::fromI4(int32_t(WF_Default + cookie));
    else if (id == kSpeakApiBrowsingId && cookie < std::size(kApiNames))
        v = Variant::fromI4(int32_t(cookie));
    else
        return id == kDeviceId || id == kFormatId || id == kSpeakApiBrowsingId ? E_INVALIDARG
                                                                               : E_NOTIMPL;
    *value = v.detach();
    return S_OK;
}

}  // namespace vocalith
