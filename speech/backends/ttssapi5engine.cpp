#include "ttssapi5engine.h"

#include "creation.h"
#include "sapi51classes.h"
#include "speechsystem.h"
#include "ttsstream.h"

#include <utility>

namespace vocalith {

using namespace qelcom;
using namespace qelspeech;

namespace {

// Start and end of stream, bookmarks and words, which the controls raise;
// visemes and audio levels too, since the controls relay them.
constexpr ULONGLONG kInterest =
    speechEventBit(SPEI_START_INPUT_STREAM) | speechEventBit(SPEI_END_INPUT_STREAM) |
    speechEventBit(SPEI_TTS_BOOKMARK) | speechEventBit(SPEI_WORD_BOUNDARY) |
    speechEventBit(SPEI_VISEME) | speechEventBit(SPEI_TTS_AUDIO_LEVEL) | kInterestCheckBits;

constexpr uint16_t kSentenceBoundary = 7;
constexpr ULONG kStopWaitMs = 2000;
// How often SpeakToFile hands out the events of its file.
constexpr ULONG kFileEventsMs = 50;

// When Init is given no format: 8 kHz 16-bit mono.
WAVEFORMATEX initDefaultFormat() {
    return qel::speech::pcmFormat(8000, 16, 1);
}

bool sameToken(ISpObjectToken* a, ISpObjectToken* b) {
    if (a == b) return true;
    if (!a || !b) return false;
    OLECHAR* ia = nullptr;
    OLECHAR* ib = nullptr;
    const bool same =
        SUCCEEDED(a->GetId(&ia)) && SUCCEEDED(b->GetId(&ib)) && fromWide(ia) == fromWide(ib);
    CoTaskMemFree(ia);
    CoTaskMemFree(ib);
    return same;
}

// Takes the voice's queued events and frees them unseen.
void DropEvents(ISpVoice* voice) {
    SPEVENT e;
    ULONG fetched = 0;
    while (voice->GetEvents(1, &e, &fetched) == S_OK && fetched == 1) clearEvent(&e);
}

}  // namespace

TTSSapi5Engine::TTSSapi5Engine(Module* module) : m_module(module) {}

TTSSapi5Engine::~TTSSapi5Engine() {
    Shutdown();
}

HRESULT TTSSapi5Engine::SetOutputFormat(const WAVEFORMATEX* format, int32_t deviceId) {
    if (m_stream) {
        m_stream->SetFormat(format);
        return S_OK;
    }
    if (!m_audioOut) return E_FAIL;
    // A refused format or device is the result, not the binding after it.
    HRESULT first = S_OK;
    if (format) {
        const WAVEFORMATEX f = format->formatTag == qel::speech::kWaveFormatKeep
                                   ? qel::speech::pcmFormat(22050, 16, 1)
                                   : *format;
        const HRESULT h = m_audioOut->SetFormat(SPDFID_WaveFormatEx, &f);
        if (FAILED(h)) first = h;
    }
    uint32_t previous = 0;
    const bool moved = deviceId >= -1 && SUCCEEDED(m_audioOut->GetDeviceId(&previous)) &&
                       int32_t(previous) != deviceId;
    if (deviceId >= -1) {
        const HRESULT h = m_audioOut->SetDeviceId(uint32_t(deviceId));
        if (FAILED(h) && SUCCEEDED(first)) first = h;
    }
    const HRESULT h = m_voice ? m_voice->SetOutput(m_audioOut.get(), 0) : E_FAIL;
    // A device the output cannot open is not kept: the voice speaks on
    // where it spoke before.
    if (FAILED(h) && moved) m_audioOut->SetDeviceId(previous);
    return FAILED(first) ? first : h;
}

int32_t TTSSapi5Engine::GetVolume() {
    uint16_t v = 0;
    return m_voice && SUCCEEDED(m_voice->GetVolume(&v)) ? v : 0xFFFF;
}

HRESULT TTSSapi5Engine::SetVolume(int32_t volume) {
    return m_voice ? m_voice->SetVolume(uint16_t(volume)) : -1;
}

int32_t TTSSapi5Engine::GetRate() {
    LONG r = 0;
    return m_voice && SUCCEEDED(m_voice->GetRate(&r)) ? r : -1;
}

HRESULT TTSSapi5Engine::SetRate(int32_t rate) {
    return m_voice ? m_voice->SetRate(rate) : -1;
}

HRESULT TTSSapi5Engine::Init(const EngineEntry& entry, int32_t deviceId, const WAVEFORMATEX* format,
                             EngineEventCallback callback, void* context1, intptr_t context2) {
    Callback = callback;
    Context1 = context1;
    Context2 = context2;
    m_deviceId = deviceId;
    m_format = format ? *format : initDefaultFormat();
    m_hasFormat = true;

    HRESULT h = createInstance(CLSID_SpVoice, ISpVoice::kIid, m_voice.outVoid());
    if (FAILED(h)) return ReportFailure("Could not create a TTS voice on the local machine", h);
    if (entry.Flags & kEngineOwnStream) m_stream = makeObject<TTSStream>(m_module);
    if (FAILED(h = BindOutput())) return h;
    if (FAILED(h = m_voice->SetInterest(kInterest, kInterest)))
        return ReportFailure("Could not SetInterest()", h);
    if (FAILED(h = m_voice->SetNotifyCallbackFunction(&TTSSapi5Engine::NotifyCallback, 0,
                                                      LPARAM(this))))
        return ReportFailure("Could not SetNotifyCallbackFunction", h);

    if (!entry.Token) return S_OK;
    ComPtr<ISpObjectToken> current;
    m_voice->GetVoice(current.out());
    if (sameToken(current.get(), entry.Token.get())) return S_OK;
    Purge();
    return m_voice->SetVoice(entry.Token.get());
}

HRESULT TTSSapi5Engine::BindOutput() {
    if (m_stream) return S_OK;
    HRESULT h = createInstance(CLSID_SpMMAudioOut, ISpMMSysAudio::kIid, m_audioOut.outVoid());
    if (FAILED(h)) return ReportFailure("Unable to create the reference of SpMMAudioOut", h);
    if (m_deviceId >= -1 && FAILED(h = m_audioOut->SetDeviceId(uint32_t(m_deviceId))))
        return ReportFailure("Unable to set the Device ID", h);
    if (m_format.formatTag != qel::speech::kWaveFormatKeep &&
        FAILED(h = m_audioOut->SetFormat(SPDFID_WaveFormatEx, &m_format))) {
        char text[120];
        std::snprintf(text, sizeof text,
                      "Unable to set the wave/out format. (format: Tag=%d, %dHz, %dbits, %d "
                      "Channels).",
                      m_format.formatTag, int(m_format.samplesPerSec), m_format.bitsPerSample,
                      m_format.channels);
        return ReportFailure(text, h);
    }
    if (FAILED(h = m_voice->SetOutput(m_audioOut.get(), 0)))
        return ReportFailure("failed in SetOutput()", h);
    return S_OK;
}

HRESULT TTSSapi5Engine::Speak(const OLECHAR* text, uint32_t flags) {
    if (!m_voice) return E_FAIL;
    if (m_stream) m_voice->SetOutput(m_stream->unknown(), 0);
    // The stop ends before the new text is queued: resumed after it, the
    // stopped text and those queued with it would be spoken first.
    if (m_gracefulStopPending) FinishGracefulStop();
    // A synchronous speak blocks this thread, the only one that could end a
    // pause: it ends the pause itself.
    if (!(flags & kSpeakAsync)) {
        m_userPaused = false;
        m_voice->Resume();
    }
    const HRESULT h = m_voice->Speak(text, flags, nullptr);
    if (FAILED(h)) return ReportFailure("ISpeak.Speak() failed.", h);
    Speaking = true;
    ++m_pendingSpeaks;
    return h;
}

HRESULT TTSSapi5Engine::Purge() {
    return m_voice ? m_voice->Speak(nullptr, SPF_PURGEBEFORESPEAK, nullptr) : E_FAIL;
}

void TTSSapi5Engine::FinishGracefulStop() {
    m_gracefulStopPending = false;
    // Purged before the resume: nothing of the next word, nor a queued text,
    // gets out in between.
    Purge();
    // The stop ends the speaking, not a pause the user asked for.
    if (!m_userPaused) m_voice->Resume();
    if (m_stopStream == 0) {
        // Nothing was being spoken: the queued texts go without an end.
        m_pendingSpeaks = 0;
        Speaking = false;
    }
}

HRESULT TTSSapi5Engine::Stop(bool graceful) {
    if (!m_voice) return E_FAIL;
    if (m_pendingSpeaks > 1) m_pendingSpeaks = 1;
    if (m_stream) m_stream->Stop();
    if (!graceful) {
        // A graceful stop still waiting is ended by this one.
        if (m_gracefulStopPending) FinishGracefulStop();
        // Only a text already started has an end to come; the purge drops
        // the others without one.
        SPVOICESTATUS status;
        if (SUCCEEDED(m_voice->GetStatus(&status, nullptr)) && status.ulCurrentStream == 0)
            m_pendingSpeaks = 0;
        Speaking = m_pendingSpeaks > 0;
        Purge();
        return m_voice->WaitUntilDone(kStopWaitMs);
    }
    if (m_gracefulStopPending) return E_FAIL;
    const HRESULT h = m_voice->Pause();
    if (m_stream) m_stream->Pause();
    m_gracefulStopPending = h == S_OK;
    if (FAILED(h)) return ReportFailure("StopSpeak() failed", h);
    // A paused voice starts no queued text: when the current one ends
    // before another word, its end completes the stop.
    SPVOICESTATUS status;
    m_stopStream = SUCCEEDED(m_voice->GetStatus(&status, nullptr)) ? status.ulCurrentStream : 0;
    // With nothing being spoken no word will come: the stop is over at
    // once, dropping what was queued.
    if (m_stopStream == 0) FinishGracefulStop();
    return h;
}

HRESULT TTSSapi5Engine::Pause() {
    if (!m_voice) return E_FAIL;
    m_userPaused = true;
    return m_voice->Pause();
}

HRESULT TTSSapi5Engine::Resume() {
    if (!m_voice) return E_FAIL;
    m_userPaused = false;
    return m_voice->Resume();
}

HRESULT TTSSapi5Engine::SpeakToFile(const OLECHAR* fileName, int32_t, const OLECHAR* text,
                                    uint32_t flags) {
    if (!m_voice) return E_FAIL;
    ComPtr<ISpStreamFormat> previous;
    HRESULT h = m_voice->GetOutputStream(previous.out());
    if (FAILED(h)) return ReportFailure("GetOutputStream() failed", h);
    GUID formatId{};
    WAVEFORMATEX* format = nullptr;
    if (FAILED(h = previous->GetFormat(&formatId, &format))) return h;
    ComPtr<ISpStream> file;
    h = createInstance(CLSID_SpStream, ISpStream::kIid, file.outVoid());
    if (SUCCEEDED(h)) h = file->BindToFile(fileName, SPFM_CREATE_ALWAYS, &formatId, format, 0);
    CoTaskMemFree(format);
    if (FAILED(h)) return ReportFailure("SPBindToFile() failed.", h);

    h = m_voice->SetOutput(file.get(), 1);
    if (SUCCEEDED(h)) h = m_voice->Speak(text, flags, nullptr);
    if (FAILED(h)) {
        // The voice goes back to its output and the file is closed on this
        // path too.
        file->Close();
        file.reset();
        m_voice->SetOutput(previous.get(), 0);
        return ReportFailure("Speak() failed.", h);
    }
    m_voice->Resume();
    const bool wasWriting = std::exchange(m_writingFile, true);
    // The file's events are handed out while it is written, not kept for
    // the end: the voice writes only a bounded backlog ahead of them. A
    // receiver that lets this engine go does not cut the file short: the
    // voice is kept here until the file is whole, its events dropped.
    DispatchScope scope(this);
    const ComPtr<ISpVoice> voice = m_voice;
    while (voice->WaitUntilDone(kFileEventsMs) != S_OK) {
        if (!destroyPending()) {
            ProcessEvents();
            continue;
        }
        DropEvents(voice.get());
    }
    // The engine stays until this returns, even when a receiver let it go.
    m_writingFile = wasWriting;
    // A write that did not reach the file (disk full, size limit) fails it.
    h = file->Close();
    file.reset();
    voice->SetOutput(previous.get(), 0);
    // The rest of the file's events before returning: the caller may drop
    // this engine right after.
    ProcessEvents();
    if (FAILED(h) && !destroyPending()) return ReportFailure("Speak() failed.", h);
    return FAILED(h) ? h : S_OK;
}

HRESULT TTSSapi5Engine::Shutdown() {
    Callback = nullptr;
    if (m_voice) {
        // A voice its host keeps speaks on: it keeps no events for this
        // engine, which no one would take.
        m_voice->SetNotifyCallbackFunction(nullptr, 0, 0);
        m_voice->SetInterest(0, 0);
        DropEvents(m_voice.get());
    }
    m_deviceId = kNoDevice;
    m_done = true;
    m_userPaused = false;
    m_hasFormat = false;
    m_voice.reset();
    m_audioOut.reset();
    m_stream.reset();
    return S_OK;
}

void TTSSapi5Engine::HandOutEvents() {
    if (!m_voice) return;
    // Silenced before host code runs in what it hands out: what it had yet
    // to play is dropped unheard, as another voice drops it. The purge
    // keeps the events queued, and the text cut gets its end here. A file
    // being written is finished by its SpeakToFile instead, and a voice the
    // host holds (InternalTTSInterface) is the host's: it speaks on.
    m_voice->AddRef();
    const bool hostHolds = m_voice->Release() > 1;
    if (!m_writingFile && !hostHolds) {
        Purge();
        m_voice->WaitUntilDone(kStopWaitMs);
    }
    // What waits now is what has been heard; nothing more is queued, so a
    // voice that speaks on cannot keep this going.
    m_voice->SetInterest(0, 0);
    ProcessEvents();
}

HRESULT TTSSapi5Engine::GetInternalInterface(IUnknown** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!m_voice) return E_INVALIDARG;
    *out = m_voice.get();
    (*out)->AddRef();
    return S_OK;
}

void TTSSapi5Engine::NotifyCallback(WPARAM, LPARAM self) {
    reinterpret_cast<TTSSapi5Engine*>(self)->ProcessEvents();
}

void TTSSapi5Engine::ProcessEvents() {
    DispatchScope scope(this);
    while (m_voice && !destroyPending()) {
        SPEVENT e;
        ULONG fetched = 0;
        if (m_voice->GetEvents(1, &e, &fetched) != S_OK || fetched != 1) break;
        HandleEvent(e);
        clearEvent(&e);
    }
}

void TTSSapi5Engine::HandleEvent(const SPEVENT& e) {
    const bool output = m_audioOut || m_stream;
    switch (e.eEventId) {
        case SPEI_START_INPUT_STREAM:
            m_done = false;
            if (m_stream) m_stream->MarkStarted();
            if (output) RaiseEvent(kTTSEventStreamStart, 0);
            if (!destroyPending()) OnStreamStart();
            break;
        case SPEI_END_INPUT_STREAM:
            if (m_stream) m_stream->WaitDrained();
            m_done = true;
            // A stop may have counted this text out already.
            if (--m_pendingSpeaks <= 0) {
                if (m_audioOut) m_audioOut->SetState(SPAS_CLOSED, 0);
                m_pendingSpeaks = 0;
            }
            // Speaking while a text queued is still to come.
            Speaking = m_pendingSpeaks > 0;
            // A device's recording that could not be written whole is told
            // before its end, as a file is.
            if (FAILED(HRESULT(e.lParam))) ReportFailure("Speak() failed.", HRESULT(e.lParam));
            // The stopped text ended on its last word: no word boundary will
            // come to complete the stop.
            if (m_gracefulStopPending && m_stopStream && e.ulStreamNum >= m_stopStream)
                FinishGracefulStop();
            if (output) RaiseEvent(kTTSEventStreamEnd, 0);
            if (!destroyPending()) OnStreamEnd();
            break;
        case SPEI_TTS_BOOKMARK:
            RaiseEvent(kTTSEventBookmark, e.lParam);
            break;
        case SPEI_WORD_BOUNDARY: {
            // A stop asked by a receiver of this word ends after the word.
            const bool stopping = m_gracefulStopPending;
            // The word's length, for the receiver's second value.
            LastEventParam = int32_t(e.wParam);
            RaiseEvent(kTTSEventWordBoundary, e.lParam);
            if (destroyPending() || !m_voice || !stopping || !m_gracefulStopPending) break;
            FinishGracefulStop();
            m_voice->WaitUntilDone(kStopWaitMs);
            break;
        }
        case SPEI_VISEME: {
            // The receiver reads (low, high) of the value as the viseme and
            // its feature, and of the second value as the duration and the
            // next viseme.
            const uint32_t w = uint32_t(e.wParam);
            LastEventParam = int32_t((w >> 16) | ((w & 0xFFFF) << 16));
            RaiseEvent(kTTSEventViseme, e.lParam);
            break;
        }
        case SPEI_TTS_AUDIO_LEVEL:
            RaiseEvent(kTTSEventAudioLevel, intptr_t(e.wParam));
            break;
        case kSentenceBoundary:
            LastEventParam = int32_t(e.lParam);
            RaiseEvent(kTTSEventSentence, intptr_t(e.wParam));
            break;
        default:
            break;
    }
}

}  // namespace vocalith
