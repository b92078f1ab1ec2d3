#include "speechoutput.h"

#include "audiosink.h"
#include "sapi51classes.h"
#include "speechsystem.h"
#include "synthesizer.h"
#include "threadnotifier.h"
#include "tokens.h"

#include <deque>
#include <mutex>

namespace qelspeech {

using namespace qelcom;
using qel::speech::AudioSink;
using qel::speech::SpeechEvent;

namespace {

// What the voice writes into: the module's own output objects offer their
// sink through this private interface.
struct IAudioTarget : IUnknown {
    static constexpr GUID kIid = makeGuid("{2B0E64C6-7D55-4F0B-9C3E-3A6F1D8E2C71}");
    using Base = IUnknown;
    virtual std::shared_ptr<AudioSink> audioSink() = 0;
};

HRESULT giveFormat(const WAVEFORMATEX& f, GUID* formatId, WAVEFORMATEX** format) {
    if (!formatId && !format) return E_POINTER;
    if (formatId) *formatId = SPDFID_WaveFormatEx;
    if (format) {
        *format = static_cast<WAVEFORMATEX*>(CoTaskMemAlloc(sizeof(WAVEFORMATEX)));
        if (!*format) return E_OUTOFMEMORY;
        **format = f;
    }
    return S_OK;
}

bool acceptableFormat(const GUID& formatId, const WAVEFORMATEX* format) {
    return formatId == SPDFID_WaveFormatEx && format && qel::speech::isSupportedPcm(*format);
}

class AudioOut final : public Object<ISpMMSysAudio, IAudioTarget> {
public:
    explicit AudioOut(Module* m) : Object(m), m_sink(std::make_shared<qel::speech::DeviceSink>()) {}

    HRESULT GetFormat(GUID* formatId, WAVEFORMATEX** format) override {
        std::lock_guard lock(m_mutex);
        return giveFormat(m_format, formatId, format);
    }
    HRESULT SetState(SPAUDIOSTATE state, ULONGLONG) override {
        if (state > SPAS_RUN) return E_INVALIDARG;
        if (state == SPAS_CLOSED) m_sink->close();
        return S_OK;
    }
    HRESULT SetFormat(const GUID& formatId, const WAVEFORMATEX* format) override {
        if (!acceptableFormat(formatId, format)) return SPERR_UNSUPPORTED_FORMAT;
        std::lock_guard lock(m_mutex);
        m_format = *format;
        m_sink->setFormat(*format);
        return S_OK;
    }
    HRESULT GetDeviceId(uint32_t* id) override {
        if (!id) return E_POINTER;
        *id = uint32_t(m_sink->deviceId());
        return S_OK;
    }
    HRESULT SetDeviceId(uint32_t id) override {
        const int device = int(id);
        if (device < qel::speech::kWaveMapper ||
            device >= qel::speech::waveDeviceCount(qel::speech::WaveDirection::Out))
            return E_INVALIDARG;
        m_sink->setDeviceId(device);
        return S_OK;
    }
    std::shared_ptr<AudioSink> audioSink() override { return m_sink; }

private:
    std::mutex m_mutex;
    WAVEFORMATEX m_format = qel::speech::defaultOutputFormat();
    std::shared_ptr<qel::speech::DeviceSink> m_sink;
};

class FileStream final : public Object<ISpStream, IAudioTarget> {
public:
    explicit FileStream(Module* m) : Object(m) {}
    ~FileStream() override { m_sink->close(); }

    HRESULT GetFormat(GUID* formatId, WAVEFORMATEX** format) override {
        if (m_sink->path().isEmpty()) return SPERR_UNINITIALIZED;
        return giveFormat(m_sink->format(), formatId, format);
    }
    HRESULT BindToFile(const OLECHAR* fileName, SPFILEMODE mode, const GUID* formatId,
                       const WAVEFORMATEX* format, ULONGLONG) override {
        if (!fileName || !formatId) return E_INVALIDARG;
        if (!m_sink->path().isEmpty()) return SPERR_ALREADY_INITIALIZED;
        if (mode != SPFM_CREATE_ALWAYS || !acceptableFormat(*formatId, format))
            return SPERR_UNSUPPORTED_FORMAT;
        return m_sink->open(fromWide(fileName), *format) ? S_OK : E_ACCESSDENIED;
    }
    HRESULT Close() override { return m_sink->close() ? S_OK : E_FAIL; }
    std::shared_ptr<AudioSink> audioSink() override { return m_sink; }

private:
    std::shared_ptr<qel::speech::WavFileSink> m_sink = std::make_shared<qel::speech::WavFileSink>();
};

class Voice final : public Object<ISpVoice> {
public:
    explicit Voice(Module* m)
        : Object(m),
          m_notifier(std::make_unique<qel::speech::ThreadNotifier>()),
          m_voice(std::make_unique<qel::speech::SpeechVoice>()) {
        bind(makeObject<AudioOut>(m)->unknown());
        m_voice->setEventHandler([this](const SpeechEvent& e) { onEvent(e); });
    }
    ~Voice() override {
        m_notifier->clear();
        m_voice.reset();  // its output thread ends: no more events
        for (auto& q : m_queue) clearEvent(&q.event);
    }

    HRESULT SetNotifyCallbackFunction(SPNOTIFYCALLBACK callback, WPARAM wParam,
                                      LPARAM lParam) override {
        std::lock_guard lock(m_mutex);
        m_callback = callback;
        m_callbackWParam = wParam;
        m_callbackLParam = lParam;
        return S_OK;
    }
    HRESULT SetInterest(ULONGLONG eventInterest, ULONGLONG queuedInterest) override {
        if ((queuedInterest & ~eventInterest) != 0) return E_INVALIDARG;
        std::lock_guard lock(m_mutex);
        m_eventInterest = eventInterest;
        m_queuedInterest = queuedInterest;
        return S_OK;
    }
    HRESULT GetEvents(ULONG count, SPEVENT* events, ULONG* fetched) override {
        if (fetched) *fetched = 0;
        if (count && !events) return E_POINTER;
        if (count > 1 && !fetched) return E_POINTER;
        std::lock_guard lock(m_mutex);
        ULONG n = 0;
        for (; n < count && !m_queue.empty(); ++n) {
            Queued q = std::move(m_queue.front());
            m_queue.pop_front();
            if (q.event.eEventId == SPEI_TTS_BOOKMARK) {
                q.event.lParam = reinterpret_cast<LPARAM>(coTaskString(q.text));
                q.event.elParamType = SPET_LPARAM_IS_STRING;
            }
            events[n] = q.event;
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }

    HRESULT SetOutput(IUnknown* output, int) override {
        if (!output) return bind(makeObject<AudioOut>(module())->unknown());
        return bind(output);
    }
    HRESULT GetOutputStream(ISpStreamFormat** out) override {
        if (!out) return E_POINTER;
        std::lock_guard lock(m_mutex);
        return m_output->QueryInterface(ISpStreamFormat::kIid, reinterpret_cast<void**>(out));
    }
    HRESULT Pause() override {
        m_voice->pause();
        return S_OK;
    }
    HRESULT Resume() override {
        m_voice->resume();
        return S_OK;
    }
    HRESULT SetVoice(ISpObjectToken* token) override {
        QString identifier;
        if (token) {
            OLECHAR* value = nullptr;
            const HRESULT h = token->GetStringValue(u"VoiceIdentifier", &value);
            if (FAILED(h)) return h;
            identifier = fromWide(value);
            CoTaskMemFree(value);
        }
        m_voice->setVoiceName(identifier);
        std::lock_guard lock(m_mutex);
        m_token = token;
        return S_OK;
    }
    HRESULT GetVoice(ISpObjectToken** token) override {
        if (!token) return E_POINTER;
        *token = nullptr;
        {
            std::lock_guard lock(m_mutex);
            if (m_token) {
                *token = ComPtr<ISpObjectToken>(m_token).detach();
                return S_OK;
            }
        }
        ComPtr<ISpObjectTokenCategory> category;
        HRESULT h =
            createTokenCategory(*module(), ISpObjectTokenCategory::kIid, category.outVoid());
        if (SUCCEEDED(h))
            h = category->SetId(
                reinterpret_cast<const OLECHAR*>(QString::fromLatin1(kVoicesCategory).utf16()), 0);
        OLECHAR* id = nullptr;
        if (SUCCEEDED(h)) h = category->GetDefaultTokenId(&id);
        if (FAILED(h)) return h;
        *token = makeToken(module(), fromWide(id)).detach();
        CoTaskMemFree(id);
        return S_OK;
    }
    HRESULT Speak(const OLECHAR* text, uint32_t flags, ULONG* streamNumber) override {
        if (streamNumber) *streamNumber = 0;
        if (!text && !(flags & SPF_PURGEBEFORESPEAK)) return E_INVALIDARG;
        const QString t = fromWide(text);
        const uint32_t n =
            m_voice->speak(t, flags & (SPF_ASYNC | SPF_PURGEBEFORESPEAK | SPF_IS_XML));
        if (streamNumber) *streamNumber = n;
        return S_OK;
    }
    HRESULT GetStatus(SPVOICESTATUS* status, OLECHAR** lastBookmark) override {
        if (!status && !lastBookmark) return E_POINTER;
        const auto s = m_voice->status();
        if (status) {
            *status = SPVOICESTATUS{};
            status->ulCurrentStream = s.currentStream;
            status->ulLastStreamQueued = s.lastStream;
            status->hrLastResult = s.outputError.isEmpty() ? S_OK : SPERR_AUDIO_FAILED;
            status->dwRunningState = s.speaking ? SPRS_IS_SPEAKING : SPRS_DONE;
            status->ulInputWordPos = ULONG(s.wordPosition);
            status->ulInputWordLen = ULONG(s.wordLength);
        }
        if (lastBookmark) return giveCoTaskString(s.bookmark, lastBookmark);
        return S_OK;
    }
    HRESULT SetRate(LONG rate) override {
        if (rate < -10 || rate > 10) return E_INVALIDARG;
        m_voice->setRate(rate);
        return S_OK;
    }
    HRESULT GetRate(LONG* rate) override {
        if (!rate) return E_POINTER;
        *rate = m_voice->rate();
        return S_OK;
    }
    HRESULT SetVolume(uint16_t volume) override {
        if (volume > 100) return E_INVALIDARG;
        m_voice->setVolume(volume);
        return S_OK;
    }
    HRESULT GetVolume(uint16_t* volume) override {
        if (!volume) return E_POINTER;
        *volume = uint16_t(m_voice->volume());
        return S_OK;
    }
    HRESULT WaitUntilDone(ULONG ms) override {
        return m_voice->waitUntilDone(ms == kInfinite ? -1 : int(std::min<ULONG>(ms, INT32_MAX)))
                   ? S_OK
                   : S_FALSE;
    }

private:
    struct Queued {
        SPEVENT event;
        QString text;  // a bookmark's, made a string when taken
    };

    HRESULT bind(IUnknown* output) {
        ComPtr<IAudioTarget> target;
        if (FAILED(output->QueryInterface(IAudioTarget::kIid, target.outVoid())))
            return E_INVALIDARG;
        {
            std::lock_guard lock(m_mutex);
            if (m_output.get() == output) return S_OK;  // bound already: nothing changes
            m_output = output;
        }
        m_voice->setOutput(target->audioSink());
        return S_OK;
    }

    // On the voice's output thread.
    void onEvent(const SpeechEvent& e) {
        Queued q;
        q.event.ulStreamNum = e.stream;
        q.event.ullAudioStreamOffset = ULONGLONG(e.audioOffset);
        switch (e.kind) {
            case SpeechEvent::StreamStart:
                q.event.eEventId = SPEI_START_INPUT_STREAM;
                break;
            case SpeechEvent::StreamEnd:
                q.event.eEventId = SPEI_END_INPUT_STREAM;
                break;
            case SpeechEvent::Bookmark:
                q.event.eEventId = SPEI_TTS_BOOKMARK;
                q.event.wParam = WPARAM(e.bookmark.toLong());
                q.text = e.bookmark;
                break;
            case SpeechEvent::WordBoundary:
                q.event.eEventId = SPEI_WORD_BOUNDARY;
                q.event.lParam = e.position;
                q.event.wParam = WPARAM(e.length);
                break;
            case SpeechEvent::Viseme:
                q.event.eEventId = SPEI_VISEME;
                q.event.lParam = e.viseme;
                q.event.wParam =
                    WPARAM(uint32_t(std::min(e.durationMs, 0xFFFF)) << 16 | uint32_t(e.nextViseme));
                break;
            case SpeechEvent::AudioLevel:
                q.event.eEventId = SPEI_TTS_AUDIO_LEVEL;
                q.event.wParam = WPARAM(e.level);
                break;
        }
        const ULONGLONG bit = ULONGLONG(1) << q.event.eEventId;
        std::lock_guard lock(m_mutex);
        if (!(m_eventInterest & bit)) return;
        if (m_queuedInterest & bit) m_queue.push_back(std::move(q));
        if (!m_callback || m_notifyPending) return;
        m_notifyPending = true;
        m_notifier->post([this] { notify(); });
    }

    // On the creating thread; the notifier drops this once the voice goes.
    void notify() {
        SPNOTIFYCALLBACK callback;
        WPARAM wParam;
        LPARAM lParam;
        {
            std::lock_guard lock(m_mutex);
            m_notifyPending = false;
            callback = m_callback;
            wParam = m_callbackWParam;
            lParam = m_callbackLParam;
        }
        if (callback) callback(wParam, lParam);
    }

    std::mutex m_mutex;
    ComPtr<IUnknown> m_output;
    ComPtr<ISpObjectToken> m_token;
    SPNOTIFYCALLBACK m_callback = nullptr;
    WPARAM m_callbackWParam = 0;
    LPARAM m_callbackLParam = 0;
    ULONGLONG m_eventInterest = 0;
    ULONGLONG m_queuedInterest = 0;
    bool m_notifyPending = false;
    std::deque<Queued> m_queue;
    std::unique_ptr<qel::speech::ThreadNotifier> m_notifier;
    std::unique_ptr<qel::speech::SpeechVoice> m_voice;
};

}  // namespace

HRESULT createVoice(Module& module, const IID& iid, void** out) {
    return createObject<Voice>(&module, iid, out);
}

HRESULT createAudioOut(Module& module, const IID& iid, void** out) {
    return createObject<AudioOut>(&module, iid, out);
}

HRESULT createFileStream(Module& module, const IID& iid, void** out) {
    return createObject<FileStream>(&module, iid, out);
}

}  // namespace qelspeech
