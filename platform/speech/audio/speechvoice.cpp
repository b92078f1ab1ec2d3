/*
 * Runs each SpeechVoice's output thread: run() takes queued texts in order, speakText() hands each
 * to the shared synthesizer as a SynthesisJob, and a Stream drains the job's samples and events
 * into the text's sink in blocks. Events are reported only once the samples before them have been
 * written, so listeners hear about a word as its audio goes out. Other threads queue, purge, pause
 * and resume through m_mutex and m_changed. A purge raises m_purgedUpTo, so a Stream for any
 * stream at or below it stops at its next check, and it also cancels the synthesis through
 * m_cancel. The job's own mutex and condition variable are the only link between the synthesis
 * side and the Stream.
 */
#include "speechvoice.h"

#include "pcmconvert.h"
#include "synthesisservice.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace qel::speech {

namespace {

// Output goes in blocks of about 46 ms: the grain of pausing, purging and
// audio-level events.
constexpr qint64 kBlockSamples = 1024;

}  // namespace

int wordsPerMinute(int rate) {
    // 3^(rate/10) triples the speed over ten steps: rate 0 gives 175, rate 5 gives 303, rate 10
    // gives 525 (clamped to 449), and rate -10 gives 58 (clamped to 80).
    const double wpm = 175.0 * std::pow(3.0, std::clamp(rate, -10, 10) / 10.0);
    return std::clamp(int(std::lround(wpm)), kSlowestWordsPerMinute, kFastestWordsPerMinute);
}

// The output side of one text.
class SpeechVoice::Stream {
public:
    // The converter turns the synthesizer's 16-bit mono samples at kSynthRate into the format the
    // sink had when the text was queued. m_text is held by reference, so the Text must outlive the
    // Stream; speakText() guarantees this.
    Stream(SpeechVoice& voice, const Text& text, std::shared_ptr<SynthesisJob> job)
        : m_voice(voice),
          m_text(text),
          m_sink(text.sink),
          m_job(std::move(job)),
          m_spans(text.speech, int(text.text.size())),
          m_converter(pcmFormat(kSynthRate, 16, 1), text.target.format) {}

    qint64 written() const { return m_written; }
    qel::FileError recordingError() const { return m_recordingError; }

    // Loops until the job reports it has finished and everything handed over has been handled, or
    // until stopped() turns true.
    void play() {
        bool finished = false;
        while (!finished && !stopped()) {
            {
                // Swapped, not copied: the synthesis waits for the lock no
                // longer than that.
                std::unique_lock lock(m_job->mutex);
                while (!m_job->outputReady()) {
                    m_job->outputWaiting = true;
                    m_job->changed.wait(lock);
                }
                m_job->outputWaiting = false;
                // m_incoming was cleared after the last round, so the swap leaves the job an empty
                // buffer that keeps the old capacity.
                m_incoming.swap(m_job->samples);
                m_incomingEvents.swap(m_job->events);
                m_job->handOver = false;
                finished = m_job->finished;
            }
            m_pending.insert(m_pending.end(), m_incoming.begin(), m_incoming.end());
            m_incoming.clear();
            std::move(m_incomingEvents.begin(), m_incomingEvents.end(),
                      std::back_inserter(m_events));
            m_incomingEvents.clear();
            // The sample number just past the last one received, e.g. m_base 2048, m_start 1000
            // and 3000 pending give 4048.
            const qint64 available = m_base + qint64(m_pending.size() - m_start);
            // While synthesis is still running, an event waits until its sample has arrived. Once
            // it has finished, every remaining event is handled, even one placed beyond the last
            // sample.
            while (!m_events.empty() && (finished || m_events.front().sample <= available) &&
                   !stopped()) {
                writeUpTo(m_events.front().sample);
                if (!stopped()) handle(m_events.front());
                m_events.pop_front();
            }
            if (!stopped()) writeUpTo(available);
        }
        // Whatever the converter still buffers is written only when the text ran to its end, not
        // after a purge or a failed write.
        if (!stopped() && m_sink) {
            const QByteArray rest = m_converter.flush();
            if (!rest.isEmpty()) writeOut(rest);
        }
    }

private:
    bool stopped() const { return m_failed || m_voice.purged(m_text.stream); }

    // Writes in blocks of at most kBlockSamples, cut at target. With m_base 0, target 2500 and
    // 3000 pending, the blocks are 1024, 1024 and 452 samples. Each block sends an audio level
    // event before its audio.
    void writeUpTo(qint64 target) {
        while (m_base < target && m_start < m_pending.size() && !stopped()) {
            const qint64 n =
                std::min({target - m_base, kBlockSamples, qint64(m_pending.size() - m_start)});
            const int16_t* block = m_pending.data() + m_start;
            int peak = 0;
            for (qint64 i = 0; i < n; ++i) peak = std::max(peak, std::abs(int(block[i])));
            SpeechEvent level = event(SpeechEvent::AudioLevel);
            // Peak scaled to 0..100: a peak of 16384 gives 50. A peak of 32768 (from -32768) gives
            // 100, and min keeps it there.
            level.level = std::min(100, peak * 100 / 32767);
            m_voice.deliver(level);
            if (m_sink) {
                // Two bytes per 16-bit sample.
                writeOut(m_converter.convert(reinterpret_cast<const char*>(block), n * 2));
            }
            m_start += size_t(n);
            m_base += n;
            // The played count, reported through outputMoved, is also what heldAheadMs subtracts
            // from the produced count.
            m_job->played = m_base;
            outputMoved(*m_job);
        }
        // Keep the buffer from growing with what has been played.
        if (m_start > 1 << 16) {
            // Compacts once more than 65536 played samples sit at the front; m_base keeps the
            // numbering unchanged.
            m_pending.erase(m_pending.begin(), m_pending.begin() + qsizetype(m_start));
            m_start = 0;
        }
    }

    // m_written counts bytes in the sink's format, which is the audioOffset of every later event.
    // A failed write sets m_failed, which stops play() and every later write, and cancels the
    // synthesis.
    void writeOut(const QByteArray& data) {
        if (data.isEmpty() || m_failed) return;
        OutputError error;
        if (!m_sink->write(data.constData(), data.size(), m_text.target, &error)) {
            m_failed = true;
            m_recordingError = error.recording;
            cancelSynthesis(*m_job);
            std::lock_guard lock(m_voice.m_mutex);
            m_voice.m_status.outputError =
                error.text.isEmpty() ? QStringLiteral("output failed") : error.text;
            return;
        }
        m_written += data.size();
    }

    // Fills in the event for its kind, records the word or bookmark in the voice's status, and
    // delivers the event.
    void handle(const SynthesisEvent& r) {
        SpeechEvent e = event(r.kind);
        // Whether to hold at this word is settled before it is reported: a
        // pause that its listener asks for, now or later, holds at the next
        // word, so that the word it was asked on is heard.
        bool hold = false;
        switch (r.kind) {
            case SpeechEvent::WordBoundary: {
                // espeak-ng's 1-based character span, mapped back to the caller's text including
                // its tags.
                const TextSpan span = m_spans.span(r.textPosition, r.length);
                e.position = span.position;
                e.length = span.length;
                std::lock_guard lock(m_voice.m_mutex);
                m_voice.m_status.wordPosition = span.position;
                m_voice.m_status.wordLength = span.length;
                hold = m_voice.m_status.paused;
                break;
            }
            case SpeechEvent::Bookmark: {
                // QStringList::value gives an empty name for a mark index outside the list.
                e.bookmark = m_text.speech.bookmarks.value(r.mark);
                std::lock_guard lock(m_voice.m_mutex);
                m_voice.m_status.bookmark = e.bookmark;
                break;
            }
            case SpeechEvent::Viseme:
                e.viseme = r.viseme;
                e.nextViseme = r.nextViseme;
                e.durationMs = r.durationMs;
                e.phoneme = r.phoneme;
                break;
            default:
                break;
        }
        m_voice.deliver(e);
        if (hold) {
            // A pause holds here: the word is reported (a listener may act on
            // it, even resume), its audio waits.
            std::unique_lock lock(m_voice.m_mutex);
            // The wait ends on resume or on a purge. If purged, stopped() is true and play() goes
            // no further.
            m_voice.waitWhilePaused(m_text.stream, lock);
        }
    }

    SpeechEvent event(SpeechEvent::Kind kind) const {
        SpeechEvent e;
        e.kind = kind;
        e.stream = m_text.stream;
        // The bytes written before this event, in the sink's format.
        e.audioOffset = m_written;
        return e;
    }

    SpeechVoice& m_voice;
    const Text& m_text;
    std::shared_ptr<AudioSink> m_sink;
    std::shared_ptr<SynthesisJob> m_job;
    CallerSpans m_spans;
    PcmConverter m_converter;
    std::vector<int16_t> m_incoming;  // taken from the job, for m_pending
    std::deque<SynthesisEvent> m_incomingEvents;
    std::vector<int16_t> m_pending;  // synthesized, not yet played
    size_t m_start = 0;              // first unplayed sample in m_pending
    qint64 m_base = 0;               // sample number of m_pending[m_start]
    std::deque<SynthesisEvent> m_events;
    qint64 m_written = 0;
    bool m_failed = false;
    qel::FileError m_recordingError = qel::FileError::None;
};

// m_thread is the last member declared, so every other member is constructed before run() starts
// on it.
SpeechVoice::SpeechVoice() : m_thread([this] { run(); }) {}

// Marks every stream queued so far as purged and cancels the current synthesis, so the running
// text ends and run() returns at its next wait.
SpeechVoice::~SpeechVoice() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_queue.clear();
        cancelCurrent();
    }
    m_thread.join();
}

void SpeechVoice::setEventHandler(EventHandler handler) {
    // deliver() holds this recursive mutex while calling the handler, so a handler can replace
    // itself from within a call.
    std::lock_guard lock(m_handlerMutex);
    m_handler = std::move(handler);
}

void SpeechVoice::setOutput(std::shared_ptr<AudioSink> sink) {
    std::lock_guard lock(m_mutex);
    m_sink = std::move(sink);
}

std::shared_ptr<AudioSink> SpeechVoice::output() const {
    std::lock_guard lock(m_mutex);
    return m_sink;
}

// The rate is read under the lock, but the markup is converted outside it. Absolute rates in the
// markup are taken against the rate at queue time.
uint32_t SpeechVoice::speak(const QString& text, unsigned flags) {
    int rate;
    {
        std::lock_guard lock(m_mutex);
        rate = m_rate;
    }
    return speak(text, (flags & SpeakIsMarkup) ? markupToSsml(text, rate) : plainSpeechText(text),
                 flags);
}

uint32_t SpeechVoice::speak(const QString& text, SpeechText speech, unsigned flags) {
    std::unique_lock lock(m_mutex);
    if (flags & SpeakPurgeBeforeSpeak) {
        m_queue.clear();
        cancelCurrent();
        // A purge with empty text queues nothing and allocates no stream number, so real streams
        // count from 1.
        if (text.isEmpty()) return 0;
    }
    const uint32_t stream = ++m_status.lastStream;
    // Without a sink, the target is the synthesizer's own format, so audio offsets still count
    // bytes.
    const SinkTarget target = m_sink ? m_sink->target() : SinkTarget{pcmFormat(kSynthRate, 16, 1)};
    m_queue.push_back({stream, text, std::move(speech), m_sink, target});
    m_changed.notify_all();
    // Until it has ended, or was dropped by a purge before it started.
    if (!(flags & SpeakAsync))
        m_changed.wait(lock, [&] {
            // Synchronous callers wake on m_changed when the stream has ended, or when it was
            // purged and never became current.
            return m_doneUpTo >= stream ||
                   (stream <= m_purgedUpTo && m_status.currentStream != stream);
        });
    return stream;
}

void SpeechVoice::purge() {
    speak(QString(), SpeakPurgeBeforeSpeak);
}

// Only sets the flag. The Stream reads it at the next word boundary, and run() reads it before
// starting a text.
void SpeechVoice::pause() {
    std::lock_guard lock(m_mutex);
    m_status.paused = true;
}

void SpeechVoice::resume() {
    std::lock_guard lock(m_mutex);
    m_status.paused = false;
    m_status.held = false;
    m_changed.notify_all();
}

bool SpeechVoice::waitUntilDone(int timeoutMs) {
    std::unique_lock lock(m_mutex);
    // Done means nothing is queued and nothing is current; currentStream returns to 0 only after
    // the end event has been delivered.
    auto done = [&] { return m_queue.empty() && m_status.currentStream == 0; };
    if (timeoutMs < 0) {
        m_changed.wait(lock, done);
        return true;
    }
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
}

SpeechStatus SpeechVoice::status() const {
    std::lock_guard lock(m_mutex);
    return m_status;
}

int SpeechVoice::heldAheadMs() const {
    std::lock_guard lock(m_mutex);
    // Samples converted to milliseconds at the synthesis rate.
    return m_heldAhead ? int(m_heldAhead() * 1000 / kSynthRate) : 0;
}

void SpeechVoice::setRate(int rate) {
    std::lock_guard lock(m_mutex);
    m_rate = std::clamp(rate, -10, 10);
}

int SpeechVoice::rate() const {
    std::lock_guard lock(m_mutex);
    return m_rate;
}

void SpeechVoice::setWordsPerMinute(int wpm) {
    std::lock_guard lock(m_mutex);
    // Zero or negative gives 0, which means follow the rate. Otherwise 50 becomes 80 and 500
    // becomes 449.
    m_wordsPerMinute =
        wpm > 0 ? std::clamp(wpm, kSlowestWordsPerMinute, kFastestWordsPerMinute) : 0;
}

int SpeechVoice::effectiveWordsPerMinute() const {
    std::lock_guard lock(m_mutex);
    return m_wordsPerMinute ? m_wordsPerMinute : wordsPerMinute(m_rate);
}

void SpeechVoice::setVolume(int volume) {
    std::lock_guard lock(m_mutex);
    m_volume = std::clamp(volume, 0, 100);
}

int SpeechVoice::volume() const {
    std::lock_guard lock(m_mutex);
    return m_volume;
}

void SpeechVoice::setVoiceName(const QString& name) {
    std::lock_guard lock(m_mutex);
    m_voiceName = name;
}

QString SpeechVoice::voiceName() const {
    std::lock_guard lock(m_mutex);
    return m_voiceName;
}

bool SpeechVoice::purged(uint32_t stream) const {
    std::lock_guard lock(m_mutex);
    return stream <= m_purgedUpTo;
}

// The caller holds m_mutex through lock. held is raised only if the voice is still paused. Returns
// true while the stream has not been purged.
bool SpeechVoice::waitWhilePaused(uint32_t stream, std::unique_lock<std::mutex>& lock) {
    m_status.held = m_status.paused;
    m_changed.wait(lock, [&] { return !m_status.paused || stream <= m_purgedUpTo; });
    m_status.held = false;
    return stream > m_purgedUpTo;
}

void SpeechVoice::deliver(const SpeechEvent& event) {
    std::lock_guard lock(m_handlerMutex);
    if (m_handler) m_handler(event);
}

void SpeechVoice::run() {
    for (;;) {
        Text text;
        {
            std::unique_lock lock(m_mutex);
            // A paused voice starts no new text.
            m_changed.wait(lock,
                           [&] { return m_stopping || (!m_queue.empty() && !m_status.paused); });
            if (m_stopping) return;
            text = std::move(m_queue.front());
            m_queue.pop_front();
            m_status.currentStream = text.stream;
            m_status.speaking = true;
            m_status.outputError.clear();
        }
        qel::FileError recordingError = qel::FileError::None;
        const qint64 written = speakText(text, &recordingError);
        bool idle;
        {
            std::lock_guard lock(m_mutex);
            // Read under the lock because speak() may queue from another thread meanwhile.
            idle = m_queue.empty();
        }
        // The device is let go when nothing more is to be said, before the
        // end is reported, so that a listener finds the output complete.
        if (idle && text.sink) text.sink->idle();
        SpeechEvent end;
        end.kind = SpeechEvent::StreamEnd;
        end.stream = text.stream;
        end.audioOffset = written;
        end.recordingError = recordingError;
        deliver(end);
        {
            std::lock_guard lock(m_mutex);
            m_status.currentStream = 0;
            m_status.speaking = false;
            m_doneUpTo = text.stream;
            m_changed.notify_all();
        }
    }
}

qint64 SpeechVoice::speakText(const Text& text, qel::FileError* recordingError) {
    SpeechEvent start;
    start.kind = SpeechEvent::StreamStart;
    start.stream = text.stream;
    deliver(start);
    // A purged text still gets its start event here, and run() still sends its end event.
    if (purged(text.stream)) return 0;

    auto job = std::make_shared<SynthesisJob>();
    job->pieces = speechPieces(text.speech);
    job->ssml = text.speech.ssml;
    {
        std::lock_guard lock(m_mutex);
        job->voiceName = m_voiceName.toUtf8();
        job->wordsPerMinute = m_wordsPerMinute ? m_wordsPerMinute : wordsPerMinute(m_rate);
        job->volume = m_volume;
        // Both hooks keep the job alive and are set under m_mutex, so cancelCurrent() and
        // heldAheadMs() on other threads reach the current job.
        m_cancel = [job] { cancelSynthesis(*job); };
        m_heldAhead = [job] { return job->produced - job->played; };
    }
    submitSynthesis(job);
    Stream stream(*this, text, job);
    stream.play();
    *recordingError = stream.recordingError();
    // Cancels in every case, including when output failed or was purged, before the hooks are
    // cleared.
    cancelSynthesis(*job);
    std::lock_guard lock(m_mutex);
    m_cancel = nullptr;
    m_heldAhead = nullptr;
    return stream.written();
}

void SpeechVoice::cancelCurrent() {
    // The caller holds m_mutex. Every stream numbered up to the last one queued counts as purged,
    // including the current text and the whole queue.
    m_purgedUpTo = m_status.lastStream;
    if (m_cancel) m_cancel();
    m_changed.notify_all();
}

}  // namespace qel::speech
