/*
 * Implements the speaking voice and the two outputs it can speak into: a wave-out device object
 * and a WAV file stream. Each output offers its audio sink through the private IAudioTarget
 * interface. The voice binds one output at a time and hands that output's sink to the underlying
 * SpeechVoice. It asks the output's checkOutput both when binding and before each text. Events
 * that the SpeechVoice raises on its output thread become SPEVENT records in an EventQueue, which
 * the owner reads through GetEvents or learns of by callback.
 */
#include "speechoutput.h"

#include "audiosink.h"
#include "eventqueue.h"
#include "sapi51classes.h"
#include "speechformats.h"
#include "speechsystem.h"
#include "speechvoice.h"
#include "tokens.h"

#include <atomic>
#include <mutex>
#include <optional>

namespace qelspeech {

using namespace qelcom;
using qel::speech::AudioSink;
using qel::speech::SpeechEvent;

namespace {

// The events a voice holds for its owner at most, about 4 MB: half an hour
// of speech as it is heard; a file is written no further ahead of its owner.
constexpr size_t kMaxQueuedEvents = 65536;

// What the voice writes into: the module's own output objects offer their
// sink through this private interface.
struct IAudioTarget : IUnknown {
    // The identifier that Voice::bind queries for; an output object that does not answer to it is
    // refused by SetOutput with E_INVALIDARG.
    static constexpr GUID kIid = makeGuid("{2B0E64C6-7D55-4F0B-9C3E-3A6F1D8E2C71}");
    using Base = IUnknown;
    virtual std::shared_ptr<AudioSink> audioSink() = 0;
    // Whether audio can go there now: S_OK, or why not.
    virtual HRESULT checkOutput() = 0;
};

// Wave-out device output: the format and device number set here go straight to its DeviceSink,
// which the voice writes into once it is bound.
class AudioOut final : public Object<ISpMMSysAudio, IAudioTarget> {
public:
    explicit AudioOut(Module* m) : Object(m), m_sink(std::make_shared<qel::speech::DeviceSink>()) {}

    HRESULT GetFormat(GUID* formatId, WAVEFORMATEX** format) override {
        std::lock_guard lock(m_mutex);
        return giveFormat(m_format, formatId, format);
    }
    HRESULT SetState(SPAUDIOSTATE state, ULONGLONG) override {
        // States above SPAS_RUN are rejected. Of the valid states only SPAS_CLOSED acts, by
        // closing the sink; the rest are accepted and change nothing.
        if (state > SPAS_RUN) return E_INVALIDARG;
        if (state == SPAS_CLOSED) m_sink->close();
        return S_OK;
    }
    HRESULT SetFormat(const GUID& formatId, const WAVEFORMATEX* format) override {
        // The format is checked before the lock is taken, so a rejected format leaves m_format and
        // the sink as they were.
        if (!acceptableFormat(formatId, format)) return SPERR_UNSUPPORTED_FORMAT;
        std::lock_guard lock(m_mutex);
        m_format = *format;
        // m_format is updated under m_mutex together with the sink, so GetFormat returns the
        // format last set.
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
        // The accepted range is kWaveMapper up to one less than the number of output devices; for
        // example, with 3 devices, 2 is the highest id accepted.
        if (device < qel::speech::kWaveMapper ||
            device >= qel::speech::waveDeviceCount(qel::speech::WaveDirection::Out))
            return E_INVALIDARG;
        m_sink->setDeviceId(device);
        // From here on checkOutput probes the device; before any SetDeviceId it reports S_OK.
        m_deviceChosen = true;
        return S_OK;
    }
    std::shared_ptr<AudioSink> audioSink() override { return m_sink; }
    // Only a device asked for by number: the voice's own default output,
    // and the one a file speaker binds before its file, are found out at
    // their first write.
    HRESULT checkOutput() override {
        return !m_deviceChosen || m_sink->check(nullptr) ? S_OK : SPERR_AUDIO_FAILED;
    }

private:
    // Atomic because SetDeviceId writes it and checkOutput reads it, both without m_mutex.
    std::atomic<bool> m_deviceChosen = false;
    std::mutex m_mutex;
    // Starts at the library's default output format, so GetFormat has an answer before any
    // SetFormat.
    WAVEFORMATEX m_format = qel::speech::defaultOutputFormat();
    std::shared_ptr<qel::speech::DeviceSink> m_sink;
};

// WAV file output: it stays unbound until BindToFile opens a file, and an empty sink path is what
// marks it unbound.
class FileStream final : public Object<ISpStream, IAudioTarget> {
public:
    explicit FileStream(Module* m) : Object(m) {}
    // Closing on destruction ends the file if the owner never called Close; the result of that
    // close is dropped here.
    ~FileStream() override { m_sink->close(); }

    HRESULT GetFormat(GUID* formatId, WAVEFORMATEX** format) override {
        // There is no format until the stream is bound; after that, the format is the one passed
        // to BindToFile.
        if (m_sink->path().isEmpty()) return SPERR_UNINITIALIZED;
        return giveFormat(m_sink->format(), formatId, format);
    }
    HRESULT BindToFile(const OLECHAR* fileName, SPFILEMODE mode, const GUID* formatId,
                       const WAVEFORMATEX* format, ULONGLONG) override {
        if (!fileName || !formatId) return E_INVALIDARG;
        // One bind per stream: a second BindToFile fails while the sink has a path.
        if (!m_sink->path().isEmpty()) return SPERR_ALREADY_INITIALIZED;
        // Only creating a fresh file is supported. Any other mode is reported as an unsupported
        // format, and so is a format that acceptableFormat rejects, a null one included.
        if (mode != SPFM_CREATE_ALWAYS || !acceptableFormat(*formatId, format))
            return SPERR_UNSUPPORTED_FORMAT;
        if (m_sink->open(fromWide(fileName), *format)) return S_OK;
        return hresultFromFileError(m_sink->openError());
    }
    // A file that a write could not complete is a failure with that write's error.
    HRESULT Close() override {
        return m_sink->close() ? S_OK : hresultFromWriteErrno(m_sink->error());
    }
    std::shared_ptr<AudioSink> audioSink() override { return m_sink; }
    // Always S_OK, so binding a FileStream to a voice never fails on this check, whether it is
    // bound to a file or not.
    HRESULT checkOutput() override { return S_OK; }

private:
    std::shared_ptr<qel::speech::WavFileSink> m_sink = std::make_shared<qel::speech::WavFileSink>();
};

// Owns the SpeechVoice engine wrapper, the bound output object and the event queue the owner
// reads; m_mutex guards m_output and m_token.
class Voice final : public Object<ISpVoice> {
public:
    explicit Voice(Module* m) : Object(m), m_voice(std::make_unique<qel::speech::SpeechVoice>()) {
        // Every voice starts bound to a new device output, so Speak works before any SetOutput.
        bind(makeObject<AudioOut>(m)->unknown());
        // The handler captures this and runs on the engine's output thread, so the engine must be
        // gone before the members the handler touches.
        m_voice->setEventHandler([this](const SpeechEvent& e) { onEvent(e); });
    }
    ~Voice() override {
        // Order matters: the queue is cut off first, and only then is the engine, whose handler
        // uses the queue, destroyed while the queue still exists.
        m_events.cutOff();
        m_voice.reset();  // its output thread ends: no more events
    }

    HRESULT SetNotifyCallbackFunction(SPNOTIFYCALLBACK callback, WPARAM wParam,
                                      LPARAM lParam) override {
        return m_events.setCallback(callback, wParam, lParam);
    }
    HRESULT SetInterest(ULONGLONG eventInterest, ULONGLONG queuedInterest) override {
        return m_events.setInterest(eventInterest, queuedInterest);
    }
    HRESULT GetEvents(ULONG count, SPEVENT* events, ULONG* fetched) override {
        return m_events.getEvents(count, events, fetched);
    }

    HRESULT SetOutput(IUnknown* output, int) override {
        // A null output means the default, a fresh device output, as at construction.
        if (!output) return bind(makeObject<AudioOut>(module())->unknown());
        return bind(output);
    }
    HRESULT GetOutputStream(ISpStreamFormat** out) override {
        if (!out) return E_POINTER;
        std::lock_guard lock(m_mutex);
        // The bound object answers for its own format through its QueryInterface.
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
        // Without a token, the identifier stays empty and the engine is given an empty voice name.
        QString identifier;
        if (token) {
            OLECHAR* value = nullptr;
            // The engine voice is chosen by the token's VoiceIdentifier value, which
            // writeEngineTokens stores for each espeak-ng voice.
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
            // A token set through SetVoice is handed back with a new reference.
            if (m_token) {
                *token = ComPtr<ISpObjectToken>(m_token).detach();
                return S_OK;
            }
        }
        // Without one, a token for the voices category's default is built on demand, chosen as
        // defaultTokenOf decides; it is not stored in m_token.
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
        // Only a purge request may come without text.
        if (!text && !(flags & SPF_PURGEBEFORESPEAK)) return E_INVALIDARG;
        const QString t = fromWide(text);
        // A text for an output that cannot take it fails here, not silently later.
        if (!(t.isEmpty() && (flags & SPF_PURGEBEFORESPEAK))) {
            // An empty text with the purge flag is let through even when the output cannot take
            // audio.
            const HRESULT h = checkOutput();
            if (FAILED(h)) return h;
        }
        // A synchronous text goes on while its owner waits for it.
        std::optional<EventQueue::OwnerWait> waiting;
        // For a synchronous call the speak below blocks, and the wait object spans it, ending when
        // Speak returns.
        if (!(flags & SPF_ASYNC)) waiting.emplace(m_events);
        // Only the async, purge and XML flags reach the engine; other SPF bits are dropped. The
        // stream number returned is the one events carry in ulStreamNum.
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
            // Any text in outputError becomes SPERR_AUDIO_FAILED; the specific error is not passed
            // on.
            status->hrLastResult = s.outputError.isEmpty() ? S_OK : SPERR_AUDIO_FAILED;
            status->dwRunningState = s.speaking ? SPRS_IS_SPEAKING : SPRS_DONE;
            status->ulInputWordPos = ULONG(s.wordPosition);
            status->ulInputWordLen = ULONG(s.wordLength);
        }
        // The last bookmark is copied into a CoTaskMem string for the caller to free.
        if (lastBookmark) return giveCoTaskString(s.bookmark, lastBookmark);
        return S_OK;
    }
    HRESULT SetRate(LONG rate) override {
        // Rates outside -10..10, like volumes above 100, are refused, not clamped.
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
        EventQueue::OwnerWait waiting(m_events);
        // kInfinite maps to -1, and finite waits are capped at INT32_MAX ms so they fit an int;
        // for example, 3000000000 becomes 2147483647. S_FALSE means the engine did not report
        // completion within that time.
        return m_voice->waitUntilDone(ms == kInfinite ? -1 : int(std::min<ULONG>(ms, INT32_MAX)))
                   ? S_OK
                   : S_FALSE;
    }

private:
    // An output must answer to IAudioTarget and pass its own checkOutput; only a different object
    // then replaces m_output and gives the engine its sink. Rebinding the same object changes
    // nothing.
    HRESULT bind(IUnknown* output) {
        ComPtr<IAudioTarget> target;
        if (FAILED(output->QueryInterface(IAudioTarget::kIid, target.outVoid())))
            return E_INVALIDARG;
        // As a device would, an output that cannot open is refused when bound.
        const HRESULT h = target->checkOutput();
        if (FAILED(h)) return h;
        {
            std::lock_guard lock(m_mutex);
            if (m_output.get() == output) return S_OK;  // bound already: nothing changes
            m_output = output;
        }
        m_voice->setOutput(target->audioSink());
        return S_OK;
    }

    // A reference is taken under the lock and the check runs outside it, so a device probe does
    // not hold m_mutex. An output with no IAudioTarget counts as ready.
    HRESULT checkOutput() {
        ComPtr<IUnknown> output;
        {
            std::lock_guard lock(m_mutex);
            output = m_output;
        }
        ComPtr<IAudioTarget> target;
        if (!output || FAILED(output->QueryInterface(IAudioTarget::kIid, target.outVoid())))
            return S_OK;
        return target->checkOutput();
    }

    // On the voice's output thread.
    void onEvent(const SpeechEvent& e) {
        // Each engine event maps to one SPEVENT. The stream number and audio offset are common to
        // all kinds; the id and parameters depend on the kind.
        SPEVENT event;
        // Stays empty unless a kind needs work done when the owner takes the event.
        EventQueue::Complete complete;
        event.ulStreamNum = e.stream;
        event.ullAudioStreamOffset = ULONGLONG(e.audioOffset);
        switch (e.kind) {
            case SpeechEvent::StreamStart:
                event.eEventId = SPEI_START_INPUT_STREAM;
                break;
            case SpeechEvent::StreamEnd:
                event.eEventId = SPEI_END_INPUT_STREAM;
                // A device's recording that could not take the text: the
                // file's reason, for the owner to tell.
                if (e.recordingError != qel::FileError::None)
                    event.lParam = LPARAM(hresultFromFileError(e.recordingError));
                break;
            case SpeechEvent::Bookmark:
                event.eEventId = SPEI_TTS_BOOKMARK;
                // wParam carries the bookmark read as a number, which QString::toLong gives as 0
                // when the text is not numeric.
                event.wParam = WPARAM(e.bookmark.toLong());
                // The bookmark's text is made a string when the event is taken.
                complete = [text = e.bookmark](SPEVENT& taken) {
                    taken.lParam = reinterpret_cast<LPARAM>(coTaskString(text));
                    // Marks lParam as a CoTaskMem string for the taker to free.
                    taken.elParamType = SPET_LPARAM_IS_STRING;
                };
                break;
            case SpeechEvent::WordBoundary:
                event.eEventId = SPEI_WORD_BOUNDARY;
                event.lParam = e.position;
                event.wParam = WPARAM(e.length);
                break;
            case SpeechEvent::Viseme:
                event.eEventId = SPEI_VISEME;
                event.lParam = e.viseme;
                // The duration goes in the high 16 bits, capped at 0xFFFF ms, and the next viseme
                // in the low 16; for example, 120 ms before viseme 7 gives 0x00780007.
                event.wParam =
                    WPARAM(uint32_t(std::min(e.durationMs, 0xFFFF)) << 16 | uint32_t(e.nextViseme));
                break;
            case SpeechEvent::AudioLevel:
                event.eEventId = SPEI_TTS_AUDIO_LEVEL;
                event.wParam = WPARAM(e.level);
                break;
        }
        // Passes the event and its completion to the queue, which is bounded at kMaxQueuedEvents.
        m_events.add(event, std::move(complete));
    }

    std::mutex m_mutex;
    // The bound output object, kept so GetOutputStream and checkOutput can reach it.
    ComPtr<IUnknown> m_output;
    ComPtr<ISpObjectToken> m_token;
    EventQueue m_events{kMaxQueuedEvents};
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
