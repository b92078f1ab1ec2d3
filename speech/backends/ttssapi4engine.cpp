#include "ttssapi4engine.h"

#include "creation.h"
#include "persist.h"
#include "speechsystem.h"

#include <algorithm>

namespace vocalith {

using namespace qelcom;
using namespace qelspeech;

namespace {

QByteArray ansi(const OLECHAR* text) {
    return cp1252FromBstr(Bstr(fromWide(text)).get());
}

// IPA characters by viseme; the first row holding a character wins.
struct VisemeRow {
    int viseme;
    char16_t characters[4];
};
constexpr VisemeRow kVisemeRows[] = {
    {1, {0x00E6, 0x0259, 0x028C}},
    {2, {0x0251}},
    {3, {0x0254}},
    {4, {0x0065, 0x025B, 0x028A}},
    {5, {0x025A}},
    {6, {0x006A, 0x0069, 0x026A}},
    {7, {0x0077, 0x028A}},
    {8, {0x006F}},
    {12, {0x0068}},
    {13, {0x0279}},
    {14, {0x006C}},
    {15, {0x0073, 0x007A}},
    {16, {0x0283, 0x0292, 0x02A4, 0x0292}},
    {17, {0x03B8, 0x00F0}},
    {18, {0x0066, 0x0076}},
    {19, {0x0064, 0x0074, 0x006E}},
    {20, {0x006B, 0x0067, 0x014B}},
    {21, {0x0062, 0x0070, 0x006D}},
};

}  // namespace

// ---------------------------------------------------------------- the sinks

// Engine notifications for the back-end it is linked to; nothing once the
// back-end has let it go.
class TTSSapi4EngineSink final : public Object<ITTSNotifySink2W> {
public:
    TTSSapi4EngineSink(Module* m, TTSSapi4Engine* engine) : Object(m), m_engine(engine) {}
    void detach() { m_engine = nullptr; }

    HRESULT AttribChanged(uint32_t) override { return S_OK; }
    HRESULT AudioStart(uint64_t) override {
        ComPtr<TTSSapi4EngineSink> keep(this);  // the back-end may let go of it meanwhile
        if (m_engine) m_engine->OnAudioStart();
        return S_OK;
    }
    HRESULT AudioStop(uint64_t) override {
        ComPtr<TTSSapi4EngineSink> keep(this);
        if (m_engine) m_engine->OnAudioStop();
        return S_OK;
    }
    HRESULT Visual(uint64_t, char16_t ipa) override {
        ComPtr<TTSSapi4EngineSink> keep(this);
        if (m_engine) m_engine->OnVisual(ipa);
        return S_OK;
    }
    HRESULT Error(HRESULT code) override {
        ComPtr<TTSSapi4EngineSink> keep(this);
        if (m_engine) m_engine->OnError(code);
        return S_OK;
    }
    HRESULT Warning(HRESULT) override { return S_OK; }
    HRESULT VisualFuture(uint32_t, uint64_t, char16_t) override { return S_OK; }

private:
    TTSSapi4Engine* m_engine;
};

// The notifications of one text.
class TTSSapi4BufferSink final : public Object<ITTSBufNotifySink> {
public:
    TTSSapi4BufferSink(Module* m, TTSSapi4Engine* engine) : Object(m), m_engine(engine) {}
    void detach() { m_engine = nullptr; }
    bool done() const { return m_done; }

    HRESULT TextDataStarted(uint64_t) override { return S_OK; }
    HRESULT TextDataDone(uint64_t, uint32_t) override {
        m_done = true;
        return S_OK;
    }
    HRESULT BookMark(uint64_t, uint32_t mark) override {
        ComPtr<TTSSapi4BufferSink> keep(this);
        if (m_engine) m_engine->OnBookMark(mark);
        return S_OK;
    }
    HRESULT WordPosition(uint64_t, uint32_t byteOffset) override {
        ComPtr<TTSSapi4BufferSink> keep(this);
        if (m_engine) m_engine->OnWordPosition(this, byteOffset);
        return S_OK;
    }

private:
    TTSSapi4Engine* m_engine;
    bool m_done = false;
};

// ---------------------------------------------------------------- TTSModeAccess

HRESULT TTSModeAccess::CreateAudioDevice(int32_t deviceId) {
    if (Audio) return E_FAIL;
    ComPtr<IAudioMultiMediaDevice> device;
    HRESULT h = createInstance(CLSID_MMAudioDest, IAudioMultiMediaDevice::kIid, device.outVoid());
    if (FAILED(h)) return h;
    if (FAILED(h = device->DeviceNumSet(uint32_t(deviceId)))) return h;
    Audio = device.query<IUnknown>();
    return S_OK;
}

HRESULT TTSModeAccess::SetAudio(IUnknown* audio) {
    if (Audio) return E_FAIL;
    if (!audio) return E_POINTER;
    Audio = audio;
    return S_OK;
}

HRESULT TTSModeAccess::Select(const GUID& modeId) {
    if (Central) return E_FAIL;
    HRESULT h;
    if (!Audio && FAILED(h = CreateAudioDevice(-1))) return h;
    ComPtr<ITTSCentralW> central;
    {
        ComPtr<ITTSFindW> find;
        if (FAILED(h = createInstance(CLSID_TTSEnumerator, ITTSFindW::kIid, find.outVoid())))
            return h;
        if (FAILED(h = find->Select(modeId, central.out(), Audio.get()))) return h;
    }
    Central = central;
    Attributes = central.query<ITTSAttributesW>();
    Dialogs = central.query<ITTSDialogsW>();
    return S_OK;
}

HRESULT TTSModeAccess::TextData(VoiceCharset charset, uint32_t flags, SData text, IUnknown* sink,
                                const GUID& sinkIid) {
    return Central ? Central->TextData(charset, flags, text, sink, sinkIid) : E_NOINTERFACE;
}
HRESULT TTSModeAccess::AudioPause() {
    return Central ? Central->AudioPause() : E_NOINTERFACE;
}
HRESULT TTSModeAccess::AudioResume() {
    return Central ? Central->AudioResume() : E_NOINTERFACE;
}
HRESULT TTSModeAccess::AudioReset() {
    return Central ? Central->AudioReset() : E_NOINTERFACE;
}
HRESULT TTSModeAccess::Register(IUnknown* sink, const GUID& sinkIid, uint32_t* key) {
    return Central ? Central->Register(sink, sinkIid, key) : E_NOINTERFACE;
}
HRESULT TTSModeAccess::UnRegister(uint32_t key) {
    return Central ? Central->UnRegister(key) : E_NOINTERFACE;
}
HRESULT TTSModeAccess::VolumeGet(uint32_t* volume) {
    return Attributes ? Attributes->VolumeGet(volume) : E_NOINTERFACE;
}
HRESULT TTSModeAccess::VolumeSet(uint32_t volume) {
    return Attributes ? Attributes->VolumeSet(volume) : E_NOINTERFACE;
}
HRESULT TTSModeAccess::SpeedGet(uint32_t* wordsPerMinute) {
    return Attributes ? Attributes->SpeedGet(wordsPerMinute) : E_NOINTERFACE;
}
HRESULT TTSModeAccess::SpeedSet(uint32_t wordsPerMinute) {
    return Attributes ? Attributes->SpeedSet(wordsPerMinute) : E_NOINTERFACE;
}
HRESULT TTSModeAccess::AboutDlg(QWidget* owner, const OLECHAR* title) {
    return Dialogs ? Dialogs->AboutDlg(owner, title) : E_NOINTERFACE;
}
HRESULT TTSModeAccess::GeneralDlg(QWidget* owner, const OLECHAR* title) {
    return Dialogs ? Dialogs->GeneralDlg(owner, title) : E_NOINTERFACE;
}

// ---------------------------------------------------------------- TTSSapi4Engine

TTSSapi4Engine::TTSSapi4Engine() = default;

TTSSapi4Engine::~TTSSapi4Engine() {
    Shutdown();
}

int TTSSapi4Engine::VisemeOf(char16_t ipa) {
    if (ipa == 0) return 0;
    for (const VisemeRow& row : kVisemeRows)
        if (std::find(std::begin(row.characters), std::end(row.characters), ipa) !=
            std::end(row.characters))
            return row.viseme;
    return 0;
}

HRESULT TTSSapi4Engine::SetOutputFormat(const WAVEFORMATEX*, int32_t) {
    return E_NOINTERFACE;
}

int32_t TTSSapi4Engine::GetVolume() {
    uint32_t v = 0;
    if (!Mode || FAILED(Mode->VolumeGet(&v))) return 0xFFFF;
    return int32_t(((v & 0xFFFF) + (v >> 16)) / 2 * 100 / 65535);
}

HRESULT TTSSapi4Engine::SetVolume(int32_t volume) {
    const uint32_t v = std::min<uint32_t>(uint16_t(volume), 100);
    const uint32_t level = uint16_t(v * 655.35);
    return Mode ? Mode->VolumeSet(level * 65537) : E_NOINTERFACE;
}

int32_t TTSSapi4Engine::GetRate() {
    uint32_t speed = 0;
    if (!Mode || FAILED(Mode->SpeedGet(&speed))) return -10;
    return int32_t(speed / 20) - 10;
}

HRESULT TTSSapi4Engine::SetRate(int32_t rate) {
    // Rate 0 is 200 words a minute; -10 asks for the slowest. Wide enough
    // for any rate: a huge one asks for the most the mode can be asked.
    const int64_t speed = int64_t(rate) * 20 + 200;
    return Mode ? Mode->SpeedSet(uint32_t(std::clamp<int64_t>(speed, 0, UINT32_MAX)))
                : E_NOINTERFACE;
}

HRESULT TTSSapi4Engine::SpeakToFile(const OLECHAR* fileName, int32_t, const OLECHAR* text,
                                    uint32_t) {
    if (!AudioFile || !Mode) return E_FAIL;
    HRESULT h = AudioFile->Set(fileName, 1);
    if (FAILED(h)) return h;
    m_fileFailureTold = false;
    const QByteArray bytes = ansi(text);
    h = Mode->TextData(CHARSET_TEXT, TTSDATAFLAG_TAGGED,
                       {bytes.constData(), uint32_t(bytes.size() + 1)}, nullptr,
                       ITTSBufNotifySink::kIid);
    if (SUCCEEDED(h)) m_fileText = FileText::Queued;
    return h;
}

HRESULT TTSSapi4Engine::Init(const EngineEntry& entry, int32_t deviceId, const WAVEFORMATEX* format,
                             EngineEventCallback callback, void* context1, intptr_t context2) {
    if (Mode) Shutdown();
    Callback = callback;
    Context1 = context1;
    Context2 = context2;
    Mode = std::make_unique<TTSModeAccess>();

    HRESULT h;
    if (deviceId < -1) {
        h = createInstance(CLSID_AudioDestFile, IAudioFile::kIid, AudioFile.outVoid());
        if (SUCCEEDED(h)) h = Mode->SetAudio(AudioFile.get());
        if (FAILED(h)) return ReportFailure("Unable to create AudioFile Object. ", h);
    } else if (FAILED(h = Mode->CreateAudioDevice(deviceId))) {
        return ReportFailure("Unable to create AudioDestObject. ", h);
    }

    if (format && format->formatTag != qel::speech::kWaveFormatKeep) {
        // The 18-byte record only: plain PCM, no extra format bytes.
        WAVEFORMATEX pcm = *format;
        pcm.extraSize = 0;
        if (auto audio = Mode->Audio.query<IAudio>()) audio->WaveFormatSet({&pcm, sizeof pcm});
    }

    if (FAILED(h = Mode->Select(entry.ModeId)))
        return ReportFailure("Failed in initialize the TTS engine.", h);

    EngineSink = makeObject<TTSSapi4EngineSink>(nullptr, this);
    // As the second flavour, which also hears of errors: a recording that
    // could not be written.
    if (FAILED(h = Mode->Register(EngineSink->unknown(), ITTSNotifySink2W::kIid, &EngineSinkKey)))
        return ReportFailure("Unable to register the event interface.", h);
    EngineSinkRegistered = true;
    return S_OK;
}

HRESULT TTSSapi4Engine::Stop(bool graceful) {
    if (!graceful) {
        if (!Mode) return E_NOINTERFACE;
        const HRESULT h = Mode->AudioReset();
        if (SUCCEEDED(h)) {
            // Every text is dropped: nothing is left to speak or to stop.
            m_stopping = nullptr;
            CurrentBufferSink = nullptr;
            Speaking = false;
        }
        return h;
    }
    if (CurrentBufferSink) m_stopping = std::move(CurrentBufferSink);
    return S_OK;
}

void TTSSapi4Engine::FinishGracefulStop() {
    if (!m_stopping) return;
    m_stopping = nullptr;
    if (Mode) Mode->AudioReset();
    Speaking = false;
}

HRESULT TTSSapi4Engine::Speak(const OLECHAR* text, uint32_t flags) {
    if (!Mode) return E_NOINTERFACE;
    // The stop ends before the new text is queued; at its word it would
    // drop the new text too.
    FinishGracefulStop();
    const QByteArray bytes = ansi(text);
    // Sinks of texts that are done need no detaching any more.
    m_bufferSinks.erase(std::remove_if(m_bufferSinks.begin(), m_bufferSinks.end(),
                                       [](const auto& s) { return s->done(); }),
                        m_bufferSinks.end());
    auto sink = makeObject<TTSSapi4BufferSink>(nullptr, this);
    m_bufferSinks.push_back(sink);
    CurrentBufferSink = sink;
    // The text is always queued; the asynchronous flag changes nothing.
    const HRESULT h = Mode->TextData(CHARSET_TEXT, (flags & kSpeakTagged) ? TTSDATAFLAG_TAGGED : 0,
                                     {bytes.constData(), uint32_t(bytes.size() + 1)},
                                     sink->unknown(), ITTSBufNotifySink::kIid);
    if (SUCCEEDED(h)) Speaking = true;
    return h;
}

HRESULT TTSSapi4Engine::Pause() {
    return Mode ? Mode->AudioPause() : E_NOINTERFACE;
}

HRESULT TTSSapi4Engine::Resume() {
    return Mode ? Mode->AudioResume() : E_NOINTERFACE;
}

HRESULT TTSSapi4Engine::Shutdown() {
    Callback = nullptr;
    // Nothing is told of an engine that goes: its notifications end before
    // its file is finished, instead of piling up for a thread that takes
    // none while it waits here.
    DetachNotifications();
    m_fileText = FileText::None;
    // The text queued for a file is written to its end before the file is
    // let go. A file that could not be written whole and was not told so
    // fails the shutdown, its words kept for the caller to tell: the
    // callback is gone, so nothing is raised here.
    HRESULT result = S_OK;
    if (AudioFile) {
        result = TellFileFailure(AudioFile->Flush());
        AudioFile = nullptr;
    }
    Mode.reset();
    Speaking = false;
    return result;
}

void TTSSapi4Engine::HandOutEvents() {
    if (!AudioFile || m_fileText == FileText::None) return;
    const bool started = m_fileText == FileText::Started;
    m_fileText = FileText::None;
    // Its start and end are told from here: the sink tells nothing more,
    // not even a start still on its way.
    DetachNotifications();
    // Written to its end: the file's text is heard whole.
    const HRESULT h = AudioFile->Flush();
    if (!started) RaiseEvent(kTTSEventStreamStart, 0);
    TellFileFailure(h);
    RaiseEvent(kTTSEventStreamEnd, 0);
}

HRESULT TTSSapi4Engine::GetInternalInterface(IUnknown** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!Mode || !Mode->Central) return STG_E_ACCESSDENIED;
    *out = Mode->Central.query<IUnknown>().detach();
    return S_OK;
}

void TTSSapi4Engine::DetachNotifications() {
    if (EngineSinkRegistered && Mode) Mode->UnRegister(EngineSinkKey);
    EngineSinkRegistered = false;
    if (EngineSink) EngineSink->detach();
    EngineSink = nullptr;
    for (auto& s : m_bufferSinks) s->detach();
    m_bufferSinks.clear();
    CurrentBufferSink = nullptr;
    m_stopping = nullptr;
}

void TTSSapi4Engine::OnAudioStart() {
    if (AudioFile && m_fileText == FileText::Queued) m_fileText = FileText::Started;
    RaiseEvent(kTTSEventStreamStart, 0);
}

void TTSSapi4Engine::OnAudioStop() {
    DispatchScope scope(this);
    // The end of a stopped text can come after the next text was queued:
    // that one is still to be spoken, and to be stopped.
    if (!CurrentBufferSink || CurrentBufferSink->done()) {
        Speaking = false;
        CurrentBufferSink = nullptr;
    }
    // The file is complete when the end is told; one that a write could not
    // complete is told first.
    m_fileText = FileText::None;
    if (AudioFile) TellFileFailure(AudioFile->Flush());
    if (!destroyPending()) RaiseEvent(kTTSEventStreamEnd, 0);
}

HRESULT TTSSapi4Engine::TellFileFailure(HRESULT h) {
    if (SUCCEEDED(h) || m_fileFailureTold) return S_OK;
    m_fileFailureTold = true;
    return ReportFailure("Speak() failed.", h);
}

// A recording that could not be written whole gives its file's reason, and
// is told as a file is; other errors of the output are not.
void TTSSapi4Engine::OnError(HRESULT code) {
    if (facilityOf(code) == FACILITY_WIN32) ReportFailure("Speak() failed.", code);
}

void TTSSapi4Engine::OnVisual(char16_t ipa) {
    LastEventParam = 0;
    RaiseEvent(kTTSEventViseme, VisemeOf(ipa));
}

void TTSSapi4Engine::OnBookMark(uint32_t mark) {
    const QString text = QString::number(mark);
    RaiseEvent(kTTSEventBookmark, reinterpret_cast<intptr_t>(text.utf16()));
}

void TTSSapi4Engine::OnWordPosition(TTSSapi4BufferSink* sink, uint32_t byteOffset) {
    DispatchScope scope(this);
    // A stop asked by a receiver of this word ends after the word, at the
    // text's next word or its end: the word it was asked on is heard.
    const bool stopping = m_stopping && m_stopping.get() == sink;
    RaiseEvent(kTTSEventWordBoundary, intptr_t(byteOffset));
    // A graceful stop ends the text here; a receiver may have shut the
    // engine down meanwhile, or ended the stop.
    if (stopping && m_stopping.get() == sink) FinishGracefulStop();
}

}  // namespace vocalith
