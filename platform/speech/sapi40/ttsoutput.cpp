/*
 * Implements a 4.0-style text-to-speech central on top of a SpeechVoice, with a wave-out device or
 * a wave file as audio destination. selectTTSMode checks the mode and destination and builds a
 * Central that wraps the destination's AudioSink in a ChannelLevelSink and speaks each TextData
 * asynchronously as one stream. Voice events arrive through onEvent on the output thread and are
 * posted through ThreadNotifiers to engine sinks and per-text buffer sinks. The destination's
 * pending-text count, raised by TextData and lowered as texts end or are reset, lets a file
 * destination's Flush wait until queued speech is written. Notifiers are cleared as soon as they
 * are dropped but destroyed only later, outside any sink call.
 */
#include "ttsoutput.h"

#include "modes.h"

#include "audiosink.h"
#include "registry.h"
#include "speechsystem.h"
#include "speechvoice.h"
#include "taggedtext.h"
#include "threadnotifier.h"

#include <QApplication>
#include <QMessageBox>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace qelspeech {

using namespace qelcom;
using qel::speech::AudioSink;
using qel::speech::SpeechEvent;
using qel::speech::ThreadNotifier;

namespace {

// Milliseconds of the monotonic clock, stamped on each notification; only differences between
// stamps carry meaning.
uint64_t timeStamp() {
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// A PCM format record from the caller's bytes; extra format bytes are not
// read (the record's own count of them is taken as 0).
std::optional<WaveFormatEx> pcmFrom(SData format) {
    // A record shorter than the fixed header is refused before anything is copied.
    if (!format.data || format.size < sizeof(WaveFormatEx)) return std::nullopt;
    WaveFormatEx f;
    std::memcpy(&f, format.data, sizeof f);
    // Zeroed because only the fixed header was copied.
    f.extraSize = 0;
    if (!qel::speech::isSupportedPcm(f)) return std::nullopt;
    return f;
}

// What the central asks of its destination: the sink to write into, and
// for a file, which texts are still to be written (Flush waits for them).
struct IAudioDestination : IUnknown {
    // The identifier selectTTSMode queries the caller's audio object for.
    static constexpr GUID kIid = makeGuid("{5E1B7C0A-3D44-4F5B-9A67-0C2E8F1D7B39}");
    using Base = IUnknown;
    // Handed to Central, which wraps it for channel levels and gives it to the voice.
    virtual std::shared_ptr<AudioSink> audioSink() = 0;
    // Central calls this once per TextData, and textsDone as texts end or are reset; only the file
    // destination keeps the count.
    virtual void textsQueued(int count) = 0;
    virtual void textsDone(int count) = 0;
    // True while output is paused, so a Flush does not wait for texts that cannot finish
    // meanwhile.
    virtual void setHeld(bool held) = 0;
    // Whether the output would open now, as a device is checked when a
    // mode is selected onto it.
    virtual bool canOpen() = 0;
};

// Speaks to a wave-out device; the text counts and hold are ignored, since nothing waits on a
// device.
class MMAudioDest final : public Object<IAudioMultiMediaDevice, IAudio, IAudioDestination> {
public:
    explicit MMAudioDest(Module* m) : Object(m) {}

    HRESULT DeviceNumGet(uint32_t* device) override {
        if (!device) return E_POINTER;
        *device = uint32_t(m_sink->deviceId());
        return S_OK;
    }
    HRESULT DeviceNumSet(uint32_t device) override {
        // Numbers below kWaveMapper, or at or above the output device count, are refused.
        const int id = int(device);
        if (id < qel::speech::kWaveMapper ||
            id >= qel::speech::waveDeviceCount(qel::speech::WaveDirection::Out))
            return E_INVALIDARG;
        m_sink->setDeviceId(id);
        return S_OK;
    }
    HRESULT WaveFormatSet(SData format) override {
        const auto f = pcmFrom(format);
        if (!f) return E_INVALIDARG;
        m_sink->setFormat(*f);
        return S_OK;
    }
    HRESULT WaveFormatGet(WaveFormatEx* format) override {
        if (!format) return E_POINTER;
        *format = m_sink->format();
        return S_OK;
    }
    std::shared_ptr<AudioSink> audioSink() override { return m_sink; }
    void textsQueued(int) override {}
    void textsDone(int) override {}
    void setHeld(bool) override {}
    // Checked without an error out-pointer; only the yes or no is used.
    bool canOpen() override { return m_sink->check(nullptr); }

private:
    std::shared_ptr<qel::speech::DeviceSink> m_sink = std::make_shared<qel::speech::DeviceSink>();
};

// Writes speech into a wave file named through Set, in the format last given to WaveFormatSet.
class AudioDestFile final : public Object<IAudioFile, IAudio, IAudioDestination> {
public:
    explicit AudioDestFile(Module* m) : Object(m) {}
    ~AudioDestFile() override { m_sink->close(); }

    // The format is copied under the lock, then any open file is closed before the new one opens;
    // a failed open is reported through the file error's HRESULT.
    HRESULT Set(const OLECHAR* fileName, uint32_t) override {
        if (!fileName || !*fileName) return E_INVALIDARG;
        WaveFormatEx format;
        {
            std::lock_guard lock(m_mutex);
            format = m_format;
        }
        m_sink->close();
        if (m_sink->open(fromWide(fileName), format)) return S_OK;
        return hresultFromFileError(m_sink->openError());
    }
    // Waits without a timeout until every queued text is done or output is paused, then flushes.
    // Example: two texts queued and one done leave m_pending at 1, so Flush waits for the second
    // to end, an AudioReset or an AudioPause.
    HRESULT Flush() override {
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return m_pending == 0 || m_held; });
        }
        if (m_sink->path().isEmpty()) return S_OK;  // no file set yet
        // A write that did not reach the file fails it with that write's error.
        return m_sink->flush() ? S_OK : hresultFromWriteErrno(m_sink->error());
    }
    // Read by the next Set; a file already open keeps the format it was opened with.
    HRESULT WaveFormatSet(SData format) override {
        const auto f = pcmFrom(format);
        if (!f) return E_INVALIDARG;
        std::lock_guard lock(m_mutex);
        m_format = *f;
        return S_OK;
    }
    HRESULT WaveFormatGet(WaveFormatEx* format) override {
        if (!format) return E_POINTER;
        std::lock_guard lock(m_mutex);
        *format = m_format;
        return S_OK;
    }
    std::shared_ptr<AudioSink> audioSink() override { return m_sink; }
    void textsQueued(int count) override {
        std::lock_guard lock(m_mutex);
        m_pending += count;
    }
    void textsDone(int count) override {
        std::lock_guard lock(m_mutex);
        // Clamped at zero because AudioReset and the destructor report all pending texts at once:
        // 1 pending and textsDone(3) leave 0.
        m_pending = std::max(m_pending - count, 0);
        m_changed.notify_all();
    }
    void setHeld(bool held) override {
        std::lock_guard lock(m_mutex);
        m_held = held;
        m_changed.notify_all();
    }
    // Lets the selection through before any file is named.
    bool canOpen() override { return true; }  // its file is named later

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    WaveFormatEx m_format = qel::speech::defaultOutputFormat();
    int m_pending = 0;
    bool m_held = false;
    std::shared_ptr<qel::speech::WavFileSink> m_sink = std::make_shared<qel::speech::WavFileSink>();
};

// The destination's sink with one level per channel: the voice speaks at
// the louder level, and of a stereo output the quieter channel is turned
// down by the ratio of the two.
class ChannelLevelSink final : public AudioSink {
public:
    explicit ChannelLevelSink(std::shared_ptr<AudioSink> inner) : m_inner(std::move(inner)) {}

    // Each level is 16 bits with 0xFFFF full; both start full.
    void setLevels(uint16_t left, uint16_t right) {
        m_left = left;
        m_right = right;
    }

    qel::speech::WaveFormat format() const override { return m_inner->format(); }
    qel::speech::SinkTarget target() const override { return m_inner->target(); }
    bool write(const char* data, qint64 size, const qel::speech::SinkTarget& target,
               qel::speech::OutputError* error) override {
        const qel::speech::WaveFormat& f = target.format;
        // Each level is loaded once, so a whole block is scaled with one pair even if setLevels
        // runs meanwhile.
        const uint16_t left = m_left, right = m_right;
        // The louder channel keeps its samples and the quieter one is scaled by quiet / loud: with
        // left 0xFFFF and right 0x4000 the gains are 1 and 0.25.
        const uint16_t loud = std::max(left, right);
        // Mono, equal levels or both at zero pass through untouched; overall loudness is set on
        // the voice instead.
        if (f.channels != 2 || left == right || loud == 0)
            return m_inner->write(data, size, target, error);
        const double gain[2] = {double(left) / loud, double(right) / loud};
        // The caller's buffer is left as it is; a scaled copy is written.
        QByteArray scaled(data, size);
        if (f.bitsPerSample == 16) {
            auto* s = reinterpret_cast<int16_t*>(scaled.data());
            // Samples are interleaved left then right, so an even index takes the left gain.
            for (qint64 i = 0; i < size / 2; ++i) s[i] = int16_t(s[i] * gain[i % 2]);
        } else {  // 8-bit samples are unsigned around 128
            auto* s = reinterpret_cast<uint8_t*>(scaled.data());
            // Scaled around the midpoint: with gain 0.25, 228 becomes 128 + 100 × 0.25 = 153.
            for (qint64 i = 0; i < size; ++i) s[i] = uint8_t(128 + (s[i] - 128) * gain[i % 2]);
        }
        return m_inner->write(scaled.constData(), scaled.size(), target, error);
    }
    void idle() override { m_inner->idle(); }
    bool isRealtime() const override { return m_inner->isRealtime(); }

private:
    std::shared_ptr<AudioSink> m_inner;
    std::atomic<uint16_t> m_left{0xFFFF};
    std::atomic<uint16_t> m_right{0xFFFF};
};

// Depth of sink calls running on this thread: a notifier is destroyed only
// outside them (not from within one of its own calls).
thread_local int t_delivering = 0;

// The speech central: turns TextData into voice streams, keeps buffer sinks per stream and engine
// sinks by key, and forwards voice events to them as notifications.
class Central final : public Object<ITTSCentralW, ITTSAttributesW, ITTSDialogsW, ITTSCentralProbe> {
public:
    Central(Module* m, const TTSModeRecord& mode, const QString& voiceName, IUnknown* audio,
            IAudioDestination* destination)
        : Object(m),
          m_mode(mode),
          m_audio(audio),
          m_destination(destination),
          m_sink(std::make_shared<ChannelLevelSink>(destination->audioSink())),
          m_voice(std::make_unique<qel::speech::SpeechVoice>()) {
        m_voice->setVoiceName(voiceName);
        m_voice->setOutput(m_sink);
        // Events reach onEvent on the voice's output thread.
        m_voice->setEventHandler([this](const SpeechEvent& e) { onEvent(e); });
    }
    ~Central() override {
        // The voice's events stop first (a running one is waited for): an
        // event must never find a record whose notifier has been taken.
        m_voice->setEventHandler(nullptr);
        // Notifiers are taken out under the lock and cleared after it is released; records without
        // a sink have none to take.
        std::vector<std::unique_ptr<ThreadNotifier>> notifiers;
        {
            std::lock_guard lock(m_mutex);
            for (auto& r : m_engineSinks) notifiers.push_back(std::move(r.notifier));
            for (auto* texts : {&m_texts, &m_finished})
                for (auto& [stream, t] : *texts)
                    if (t.notifier) notifiers.push_back(std::move(t.notifier));
        }
        for (auto& n : notifiers) n->clear();
        m_voice.reset();
        // Every text still counted is reported done and the hold dropped, so a Flush waiting on a
        // file destination returns.
        m_destination->textsDone(m_pendingTexts);
        m_destination->setHeld(false);
    }

    // ITTSCentralW
    HRESULT TextData(VoiceCharset charset, uint32_t flags, SData text, IUnknown* sink,
                     const GUID& sinkIid) override {
        // Only the plain text charset is accepted.
        if (charset != CHARSET_TEXT) return TTSERR_INVALIDCHARSET;
        // A null pointer with size 0 is an empty text.
        if (!text.data && text.size) return E_INVALIDARG;
        ComPtr<ITTSBufNotifySink> bufferSink;
        // The buffer sink is optional; when given, the IID must be the buffer sink's.
        if (sink) {
            if (sinkIid != ITTSBufNotifySink::kIid) return E_NOINTERFACE;
            const HRESULT h = sink->QueryInterface(ITTSBufNotifySink::kIid, bufferSink.outVoid());
            if (FAILED(h)) return h;
        }
        const char* bytes = static_cast<const char*>(text.data);
        // The text ends at the first NUL within size bytes, so a terminator counted in size is not
        // spoken.
        const QByteArray ansi(bytes, qsizetype(bytes ? strnlen(bytes, text.size) : 0));
        // Converted from Windows-1252 through a BSTR, which is freed once its contents are copied.
        BSTR wide = bstrFromCp1252(ansi);
        const QString decoded = fromWide(wide);
        SysFreeString(wide);
        auto speech = (flags & TTSDATAFLAG_TAGGED) ? qel::speech::taggedSpeechText(decoded)
                                                   : qel::speech::plainSpeechText(decoded);
        // Before the lock: pruneRetired takes m_mutex itself, and the notifiers it drops are
        // destroyed after releasing it.
        pruneRetired();
        std::lock_guard lock(m_mutex);
        m_lastText = ansi;
        m_lastFlags = flags;
        // Counted before speak, so a stream that ends at once still finds it pending.
        m_destination->textsQueued(1);
        ++m_pendingTexts;
        // The record is in place before the output thread can report on it.
        const uint32_t stream = m_voice->speak(decoded, std::move(speech), qel::speech::SpeakAsync);
        // Each text gets a record, with or without a sink, so StreamEnd can find it; the notifier
        // exists only with a sink.
        TextRecord& record = m_texts[stream];
        record.sink = bufferSink;
        if (bufferSink) record.notifier = std::make_unique<ThreadNotifier>();
        // The stream RaiseBookMark and RaiseWordPosition address.
        m_lastStream = stream;
        return S_OK;
    }
    HRESULT AudioPause() override {
        m_voice->pause();
        // Holding the destination also releases a Flush waiting on a file.
        m_destination->setHeld(true);
        return S_OK;
    }
    HRESULT AudioResume() override {
        m_voice->resume();
        m_destination->setHeld(false);
        return S_OK;
    }
    // After the wait, records numbered above m_lastStarted belong to streams that never started;
    // they are dropped with no TextDataStarted or TextDataDone. Example: streams 4 to 6 queued and
    // 4 started drops 5 and 6.
    HRESULT AudioReset() override {
        m_voice->purge();
        m_voice->waitUntilDone(-1);  // a purged text ends at once, paused or not
        std::vector<TextRecord> dropped;
        {
            std::lock_guard lock(m_mutex);
            // Texts that never started get no notification.
            for (auto it = m_texts.upper_bound(m_lastStarted); it != m_texts.end();) {
                dropped.push_back(std::move(it->second));
                it = m_texts.erase(it);
            }
            // All counted texts are reported done at once; a later StreamEnd finds m_pendingTexts
            // at 0 and does not count again.
            m_destination->textsDone(m_pendingTexts);
            m_pendingTexts = 0;
            // The text that ended was not the last one queued.
            if (m_audioActive) {
                m_audioActive = false;
                const uint64_t t = timeStamp();
                toEngineSinks([t](ITTSNotifySinkW* s, ITTSNotifySink2W*) { s->AudioStop(t); });
            }
        }
        // Retired after the lock is released, since retire takes it.
        for (auto& r : dropped) retire(std::move(r.notifier));
        return S_OK;
    }
    // ITTSNotifySinkW is always required; the second interface is fetched only when the caller
    // registers with its IID, and only such sinks receive Error.
    HRESULT Register(IUnknown* sink, const GUID& sinkIid, uint32_t* key) override {
        if (!sink || !key) return E_POINTER;
        *key = 0;
        if (sinkIid != ITTSNotifySinkW::kIid && sinkIid != ITTSNotifySink2W::kIid)
            return E_NOINTERFACE;
        EngineSink r;
        HRESULT h = sink->QueryInterface(ITTSNotifySinkW::kIid, r.sink.outVoid());
        if (FAILED(h)) return h;
        if (sinkIid == ITTSNotifySink2W::kIid) {
            h = sink->QueryInterface(ITTSNotifySink2W::kIid, r.sink2.outVoid());
            if (FAILED(h)) return h;
        }
        r.notifier = std::make_unique<ThreadNotifier>();
        pruneRetired();
        std::lock_guard lock(m_mutex);
        // Keys start at 1 and grow, so a successful registration never returns 0.
        r.key = ++m_lastKey;
        *key = r.key;
        m_engineSinks.push_back(std::move(r));
        return S_OK;
    }
    HRESULT UnRegister(uint32_t key) override {
        EngineSink r;
        {
            std::lock_guard lock(m_mutex);
            auto it = std::find_if(m_engineSinks.begin(), m_engineSinks.end(),
                                   [&](const EngineSink& s) { return s.key == key; });
            if (it == m_engineSinks.end()) return TTSERR_INVALIDKEY;
            r = std::move(*it);
            m_engineSinks.erase(it);
        }
        retire(std::move(r.notifier));  // nothing runs after this
        return S_OK;
    }

    // ITTSAttributesW
    HRESULT VolumeGet(uint32_t* volume) override {
        if (!volume) return E_POINTER;
        std::lock_guard lock(m_mutex);
        *volume = m_volume;
        return S_OK;
    }
    HRESULT VolumeSet(uint32_t volume) override {
        // The low word is the left level and the high word the right: 0x8000FFFF is left full and
        // right about half.
        const uint16_t left = uint16_t(volume & 0xFFFF), right = uint16_t(volume >> 16);
        m_sink->setLevels(left, right);
        // The voice's percentage comes from the louder channel, rounded: 0xFFFF gives 100, and
        // 0x8000 gives (3276800 + 32767) / 65535 = 50.
        m_voice->setVolume(int((std::max(left, right) * 100 + 0x7FFF) / 0xFFFF));
        {
            std::lock_guard lock(m_mutex);
            m_volume = volume;
        }
        // Notified after the lock is released, as attributeChanged takes it itself.
        attributeChanged(TTSNSAC_VOLUME);
        return S_OK;
    }
    HRESULT SpeedGet(uint32_t* wordsPerMinute) override {
        if (!wordsPerMinute) return E_POINTER;
        *wordsPerMinute = uint32_t(m_voice->effectiveWordsPerMinute());
        return S_OK;
    }
    HRESULT SpeedSet(uint32_t wordsPerMinute) override {
        // The voice gets the clamped rate, while SpeedAsked reports what the caller asked, so a
        // request above kFastestWordsPerMinute reads back unchanged there.
        m_voice->setWordsPerMinute(
            int(std::clamp<uint32_t>(wordsPerMinute, qel::speech::kSlowestWordsPerMinute,
                                     qel::speech::kFastestWordsPerMinute)));
        {
            std::lock_guard lock(m_mutex);
            m_speedAsked = wordsPerMinute;
        }
        attributeChanged(TTSNSAC_SPEED);
        return S_OK;
    }

    // ITTSDialogsW
    HRESULT AboutDlg(QWidget* owner, const OLECHAR* title) override {
        return showInformation(
            owner, title, QStringLiteral("About"),
            QStringLiteral("%1\n%2 by %3")
                .arg(QString::fromUtf16(m_mode.modeName), QString::fromUtf16(m_mode.productName),
                     QString::fromUtf16(m_mode.manufacturerName)));
    }
    HRESULT GeneralDlg(QWidget* owner, const OLECHAR* title) override {
        uint32_t volume;
        {
            std::lock_guard lock(m_mutex);
            volume = m_volume;
        }
        // Percentages truncate: a right word of 0x8000 shows as 50 %.
        return showInformation(
            owner, title, QString::fromUtf16(m_mode.modeName),
            QStringLiteral("Voice: %1\nSpeed: %2 words a minute\nVolume: %3 % left, %4 % right")
                .arg(m_voice->voiceName())
                .arg(m_voice->effectiveWordsPerMinute())
                .arg((volume & 0xFFFF) * 100 / 0xFFFF)
                .arg((volume >> 16) * 100 / 0xFFFF));
    }
    HRESULT LexiconDlg(QWidget*, const OLECHAR*) override { return E_NOTIMPL; }
    HRESULT TranslateDlg(QWidget*, const OLECHAR*) override { return E_NOTIMPL; }

    // ITTSCentralProbe
    HRESULT SpeedAsked(uint32_t* wordsPerMinute) override {
        if (!wordsPerMinute) return E_POINTER;
        std::lock_guard lock(m_mutex);
        *wordsPerMinute = m_speedAsked;
        return S_OK;
    }
    HRESULT LastText(SData* text, uint32_t* flags) override {
        if (!text || !flags) return E_POINTER;
        std::lock_guard lock(m_mutex);
        *text = {m_lastText.constData(), uint32_t(m_lastText.size())};
        *flags = m_lastFlags;
        return S_OK;
    }
    HRESULT RaiseVisual(char16_t ipaPhoneme) override {
        const uint64_t t = timeStamp();
        std::lock_guard lock(m_mutex);
        // Sends a Visual notification to each engine sink as if the voice had produced it.
        toEngineSinks([=](ITTSNotifySinkW* s, ITTSNotifySink2W*) { s->Visual(t, ipaPhoneme); });
        return S_OK;
    }
    HRESULT RaiseBookMark(uint32_t mark) override {
        const uint64_t t = timeStamp();
        std::lock_guard lock(m_mutex);
        // Goes to the buffer sink of the last text passed to TextData; E_FAIL when that text had
        // no sink or has already ended.
        return toTextSink(m_lastStream, [=](ITTSBufNotifySink* s) { s->BookMark(t, mark); })
                   ? S_OK
                   : E_FAIL;
    }
    HRESULT RaiseWordPosition(uint32_t byteOffset) override {
        const uint64_t t = timeStamp();
        std::lock_guard lock(m_mutex);
        return toTextSink(m_lastStream,
                          [=](ITTSBufNotifySink* s) { s->WordPosition(t, byteOffset); })
                   ? S_OK
                   : E_FAIL;
    }

private:
    struct EngineSink {
        uint32_t key = 0;
        ComPtr<ITTSNotifySinkW> sink;
        ComPtr<ITTSNotifySink2W> sink2;  // when registered as such
        // Posted calls for this sink run on the thread that registered it.
        std::unique_ptr<ThreadNotifier> notifier;
    };
    struct TextRecord {
        ComPtr<ITTSBufNotifySink> sink;
        std::unique_ptr<ThreadNotifier> notifier;  // none without a sink
    };

    // Sink pointers go into the posted calls bare: a call runs only while
    // its notifier is active, and a sink is released only after its
    // notifier is cleared.
    template <class F>
    void toEngineSinks(F call) {
        // Every caller holds m_mutex, which keeps m_engineSinks still while posting.
        for (auto& r : m_engineSinks) {
            ITTSNotifySinkW* s = r.sink.get();
            ITTSNotifySink2W* s2 = r.sink2.get();
            r.notifier->post([s, s2, call] {
                ComPtr<ITTSNotifySinkW> keep(s);  // a sink may be let go from inside its call
                // Counts the call, so pruneRetired on this thread leaves retired notifiers alone
                // until it returns.
                ++t_delivering;
                call(s, s2);
                --t_delivering;
            });
        }
    }
    template <class F>
    bool toTextSink(uint32_t stream, F call) {
        // Only streams still in m_texts are reached, so once StreamEnd has moved a text out, later
        // raises for it fail.
        auto it = m_texts.find(stream);
        if (it == m_texts.end() || !it->second.sink) return false;
        ITTSBufNotifySink* s = it->second.sink.get();
        it->second.notifier->post([s, call] {
            ComPtr<ITTSBufNotifySink> keep(s);
            ++t_delivering;
            call(s);
            --t_delivering;
        });
        return true;
    }

    void attributeChanged(uint32_t attribute) {
        std::lock_guard lock(m_mutex);
        toEngineSinks([=](ITTSNotifySinkW* s, ITTSNotifySink2W*) { s->AttribChanged(attribute); });
    }

    // On the voice's output thread.
    void onEvent(const SpeechEvent& e) {
        // Stamped before the lock, so waiting for it does not shift the time.
        const uint64_t t = timeStamp();
        std::lock_guard lock(m_mutex);
        switch (e.kind) {
            case SpeechEvent::StreamStart:
                // Kept as a maximum so AudioReset can tell started streams from queued ones by
                // number.
                m_lastStarted = std::max(m_lastStarted, e.stream);
                // AudioStart fires once per run of speech: a stream starting while audio is active
                // adds only its TextDataStarted.
                if (!m_audioActive) {
                    m_audioActive = true;
                    toEngineSinks([t](ITTSNotifySinkW* s, ITTSNotifySink2W*) { s->AudioStart(t); });
                }
                toTextSink(e.stream, [t](ITTSBufNotifySink* s) { s->TextDataStarted(t); });
                break;
            case SpeechEvent::StreamEnd: {
                const auto status = m_voice->status();
                // A device's recording that could not take the text gives
                // the file's reason.
                const HRESULT failed = e.recordingError != qel::FileError::None
                                           ? hresultFromFileError(e.recordingError)
                                           : TTSERR_AUDIOFAILED;
                // Only second-interface sinks receive the error, and only when the voice reports
                // an output error.
                if (!status.outputError.isEmpty())
                    toEngineSinks([failed](ITTSNotifySinkW*, ITTSNotifySink2W* s2) {
                        if (s2) s2->Error(failed);
                    });
                // Posted before finishText on the same notifier, so the sink receives TextDataDone
                // before its reference is released.
                toTextSink(e.stream, [t](ITTSBufNotifySink* s) { s->TextDataDone(t, 0); });
                auto it = m_texts.find(e.stream);
                if (it != m_texts.end()) {
                    // Released on its own thread once the calls posted before are through.
                    if (it->second.notifier) {
                        it->second.notifier->post(
                            [this, stream = e.stream] { finishText(stream); });
                        // Records with a sink wait in m_finished until finishText; those without
                        // one are simply erased.
                        m_finished[e.stream] = std::move(it->second);
                    }
                    m_texts.erase(it);
                }
                // Guarded because AudioReset may already have reported this text.
                if (m_pendingTexts > 0) {
                    --m_pendingTexts;
                    m_destination->textsDone(1);
                }
                // AudioStop only when the ending stream is the voice's last stream, so an ending
                // text with more queued behind it keeps audio active.
                if (status.lastStream == e.stream && m_audioActive) {
                    m_audioActive = false;
                    toEngineSinks([t](ITTSNotifySinkW* s, ITTSNotifySink2W*) { s->AudioStop(t); });
                }
                break;
            }
            case SpeechEvent::Bookmark: {
                bool ok = false;
                // Bookmarks that are not unsigned numbers are dropped: "12" reaches the sink as
                // 12, "intro" does not.
                const uint32_t mark = e.bookmark.toUInt(&ok);
                if (ok)
                    toTextSink(e.stream, [t, mark](ITTSBufNotifySink* s) { s->BookMark(t, mark); });
                break;
            }
            case SpeechEvent::WordBoundary: {
                // The voice's position is passed as the byte offset, truncated to 32 bits.
                const uint32_t offset = uint32_t(e.position);
                toTextSink(e.stream,
                           [t, offset](ITTSBufNotifySink* s) { s->WordPosition(t, offset); });
                break;
            }
            case SpeechEvent::Viseme: {
                // Visemes go to engine sinks as IPA characters, not to the text's buffer sink.
                const char16_t ipa = qel::speech::ipaCharacter(e.phoneme);
                toEngineSinks(
                    [t, ipa](ITTSNotifySinkW* s, ITTSNotifySink2W*) { s->Visual(t, ipa); });
                break;
            }
            // Audio levels have no counterpart here.
            case SpeechEvent::AudioLevel:
                break;
        }
    }

    // On the text's thread, after its last notification: its sink goes.
    void finishText(uint32_t stream) {
        TextRecord done;
        {
            std::lock_guard lock(m_mutex);
            auto it = m_finished.find(stream);
            // A missing record leaves nothing to release.
            if (it == m_finished.end()) return;
            done = std::move(it->second);
            m_finished.erase(it);
        }
        // Runs within one of this notifier's own calls, so it is cleared here but destroyed later
        // by pruneRetired.
        retire(std::move(done.notifier));
    }

    // Clears a notifier at once; it is destroyed later, outside any call.
    void retire(std::unique_ptr<ThreadNotifier> notifier) {
        if (!notifier) return;
        notifier->clear();
        std::lock_guard lock(m_mutex);
        m_retired.push_back(std::move(notifier));
    }
    void pruneRetired() {
        // Called at the top of TextData and Register and skipped within a sink call on this
        // thread; the swapped-out notifiers are destroyed when the local vector goes, after the
        // lock is released.
        if (t_delivering > 0) return;
        std::vector<std::unique_ptr<ThreadNotifier>> retired;
        {
            std::lock_guard lock(m_mutex);
            retired.swap(m_retired);
        }
    }

    HRESULT showInformation(QWidget* owner, const OLECHAR* title, const QString& fallbackTitle,
                            const QString& text) {
        // Without a widget application no dialog can be shown, and E_FAIL is returned.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return E_FAIL;
        // A null or empty title falls back to the given one.
        const QString caption = title && *title ? fromWide(title) : fallbackTitle;
        QMessageBox::information(owner, caption, text);
        return S_OK;
    }

    const TTSModeRecord m_mode;
    // m_destination is a bare pointer into this object, valid while this reference is held.
    ComPtr<IUnknown> m_audio;  // keeps the destination alive
    IAudioDestination* m_destination;
    std::shared_ptr<ChannelLevelSink> m_sink;

    std::mutex m_mutex;
    std::vector<EngineSink> m_engineSinks;
    uint32_t m_lastKey = 0;
    std::map<uint32_t, TextRecord> m_texts;     // by stream, until the text ends
    std::map<uint32_t, TextRecord> m_finished;  // ended, their last calls posted
    std::vector<std::unique_ptr<ThreadNotifier>> m_retired;
    uint32_t m_lastStream = 0;
    // Highest stream number started so far.
    uint32_t m_lastStarted = 0;
    // Texts counted at the destination and not yet reported done.
    int m_pendingTexts = 0;
    // True between the AudioStart and AudioStop notifications.
    bool m_audioActive = false;
    // Both channels full: low word left, high word right.
    uint32_t m_volume = 0xFFFFFFFF;
    uint32_t m_speedAsked = 0;
    QByteArray m_lastText;
    uint32_t m_lastFlags = 0;
    // The destructor resets it explicitly, after its event handler is removed and before the
    // destination is told about pending texts.
    std::unique_ptr<qel::speech::SpeechVoice> m_voice;
};

// The espeak-ng voice a registered mode speaks with.
std::optional<QString> modeVoice(const GUID& modeId) {
    const auto tree = registrySnapshot();
    const RegKey* key =
        tree->find(QString::fromLatin1(kTTSModesKey) + u'\\' + guidToString(modeId));
    // No key means the mode is not registered; a key without the value gives an empty name rather
    // than a failure.
    if (!key) return std::nullopt;
    const RegValue* v = key->value(QStringLiteral("VoiceIdentifier"));
    return v ? v->toString() : QString();
}

}  // namespace

HRESULT createMMAudioDest(Module& module, const IID& iid, void** out) {
    return createObject<MMAudioDest>(&module, iid, out);
}

HRESULT createAudioDestFile(Module& module, const IID& iid, void** out) {
    return createObject<AudioDestFile>(&module, iid, out);
}

HRESULT selectTTSMode(Module* module, const GUID& modeId, ITTSCentralW** central, IUnknown* audio) {
    if (!central) return E_POINTER;
    *central = nullptr;
    ComPtr<IAudioDestination> destination;
    // The audio object must expose the destination interface; any other object gives
    // TTSERR_INVALIDAUDIO.
    if (!audio || FAILED(audio->QueryInterface(IAudioDestination::kIid, destination.outVoid())))
        return TTSERR_INVALIDAUDIO;
    const auto modes = registeredTTSModes();
    const auto mode = std::find_if(modes.begin(), modes.end(),
                                   [&](const TTSModeRecord& r) { return r.modeId == modeId; });
    const auto voice = modeVoice(modeId);
    // The mode must both be listed by registeredTTSModes and have its own registry key.
    if (mode == modes.end() || !voice) return TTSERR_INVALIDMODE;
    // A device destination is checked here; a file destination always passes.
    if (!destination->canOpen()) return TTSERR_AUDIOFAILED;
    *central = makeObject<Central>(module, *mode, *voice, audio, destination.get()).detach();
    return S_OK;
}

}  // namespace qelspeech
