/*
 * Turns texts into speech through espeak-ng. Each SpeechVoice runs its own thread that takes
 * queued texts one at a time and builds a Job for each, and a single process-wide SynthesisService
 * thread fills that Job with samples and events piece by piece. Meanwhile a Stream on the voice's
 * thread drains the Job into the sink and the event handler. The Job is the state the two threads
 * share: its mutex and condition variable guard samples, events and finished, and the atomic
 * produced and played counters let synthesis hold back while it is too far ahead of a real-time
 * output. Purging raises m_purgedUpTo and cancels the running Job. StreamStart and StreamEnd frame
 * each text, and synchronous speak callers are woken once their stream is done.
 */
#include "synthesizer.h"

#include "pcmconvert.h"

#include <espeak-ng/speak_lib.h>

#include <QMetaObject>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <future>

namespace qel::speech {

namespace {

// Sample rate of espeak-ng's output, used for every conversion between milliseconds and samples;
// for example, 1024 samples come to about 46 ms.
constexpr int kSynthRate = 22050;
// Output goes in blocks of about 46 ms: the grain of pausing, purging and
// audio-level events.
constexpr qint64 kBlockSamples = 1024;

// espeak-ng's IPA names of phones to the 22 mouth shapes (0 is silence).
int visemeOf(const QString& ipa) {
    // Works on a copy; once the stress marks are removed, a name with nothing left counts as
    // silence.
    QString p = ipa;
    p.remove(QChar(0x02C8)).remove(QChar(0x02CC));  // stress marks
    if (p.isEmpty()) return 0;
    // The multi-character names listed here are checked first and get their own shape, before the
    // name falls back to the group of its first character.
    static const std::pair<const char16_t*, int> exact[] = {
        {u"a\u026A", 11},     {u"a\u028A", 9},  {u"\u0254\u026A", 10}, {u"o\u028A", 8},
        {u"\u0259\u028A", 8}, {u"e\u0259", 4},  {u"e\u026A", 4},       {u"\u026A\u0259", 6},
        {u"\u028A\u0259", 7}, {u"t\u0283", 16}, {u"d\u0292", 16},      {u"u\u02D0", 7}};
    // The comparison is against the whole name, so a listed name with extra characters after it
    // does not match.
    for (const auto& [name, viseme] : exact)
        if (p == QStringView(name)) return viseme;
    // Otherwise only the first character decides: a name such as "ab" that is not in the table
    // goes to case 'a' and gives 1, and any first character not listed here gives 4.
    switch (p[0].unicode()) {
        case u'a':
        case 0x00E6:
        case 0x0259:
        case 0x028C:
        case 0x0250:
        case 0x0276:
            return 1;
        case 0x0251:
            return 2;
        case 0x0254:
        case 0x0252:
        case u'o':
        case 0x00F8:
        case 0x0153:
            return 3;
        case 0x025C:
        case 0x025A:
        case 0x025D:
            return 5;
        case u'e':
        case 0x025B:
        case 0x028A:
        case 0x0264:
        case 0x0258:
            return 4;
        case u'i':
        case 0x026A:
        case u'j':
        case u'y':
        case 0x028F:
        case 0x0268:
            return 6;
        case u'u':
        case u'w':
        case 0x026F:
        case 0x0289:
        case 0x028D:
            return 7;
        case u'h':
        case u'x':
        case 0x0266:
        case 0x03C7:
        case 0x0127:
            return 12;
        case u'r':
        case 0x0279:
        case 0x027E:
        case 0x0281:
        case 0x0280:
        case 0x027D:
        case 0x027B:
            return 13;
        case u'l':
        case 0x028E:
        case 0x026B:
        case 0x026D:
        case 0x029F:
            return 14;
        case u's':
        case u'z':
        case 0x0282:
        case 0x0290:
            return 15;
        case 0x0283:
        case 0x0292:
        case u'\u00E7':
        case 0x025F:
        case 0x02A7:
        case 0x02A4:
        case 0x0255:
        case 0x0291:
            return 16;
        case 0x03B8:
        case 0x00F0:
            return 17;
        case u'f':
        case u'v':
        case 0x0278:
        case 0x03B2:
        case 0x028B:
            return 18;
        case u't':
        case u'd':
        case u'n':
        case 0x0272:
        case 0x0273:
        case 0x0288:
        case 0x0256:
            return 19;
        case u'k':
        case u'g':
        case 0x0261:
        case 0x014B:
        case u'q':
        case 0x0263:
        case 0x0262:
        case 0x0294:
            return 20;
        case u'p':
        case u'b':
        case u'm':
        case 0x0271:
            return 21;
        default:
            return 4;
    }
}

// One event as espeak-ng reports it, placed by sample number in the job's audio; only the fields
// of its kind are filled. Stream::handle later maps textPosition and mark to the caller's text and
// bookmarks.
struct RawEvent {
    SpeechEvent::Kind kind;
    qint64 sample = 0;  // where in the synthesized audio
    int textPosition = 0;
    int length = 0;
    int viseme = 0;
    int nextViseme = 0;
    int durationMs = 0;
    int mark = -1;
    QString phoneme;  // IPA
};

// Audio the synthesis of a text may hold ahead of a real-time output: the
// rest waits until the output has played up to it.
constexpr qint64 kAheadSamples = 2 * kSynthRate;

// One text on its way through espeak-ng: the synthesis thread appends, the
// voice's output thread takes.
struct Job {
    std::vector<SpeechPiece> pieces;
    bool ssml = false;
    QByteArray voiceName;
    int wordsPerMinute = 175;
    int volume = 100;

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int16_t> samples;
    std::deque<RawEvent> events;
    bool finished = false;
    std::atomic<bool> abort{false};
    // While this is false, aheadOfOutput is always false, so a sink that is not real-time lets
    // synthesis run without ever holding.
    std::atomic<bool> paced{false};   // the output plays in real time
    std::atomic<qint64> produced{0};  // samples synthesized
    // Written by Stream::writeUpTo after each block; together with produced it decides whether
    // synthesis must wait.
    std::atomic<qint64> played{0};    // samples the output has been given
    // The synthesis waits for the output (or is parked between pieces):
    // the output says when it has taken some.
    std::atomic<bool> waiting{false};

    // Synthesis-thread state: the next piece, where its audio starts, and
    // the phoneme waiting for its successor, which gives its duration and
    // next viseme.
    size_t nextPiece = 0;
    // The value of produced when the current piece started; callback adds each event's
    // audio_position, converted to samples, to it.
    qint64 pieceSample = 0;
    // Added to espeak-ng's text_position so that word positions count from the start of the whole
    // speech text, not from the piece.
    int pieceCharacter = 0;
    std::optional<RawEvent> lastPhoneme;

    // For example, produced 50000 and played 5000 leave 45000 > 44100 samples ahead, so a paced
    // job is held.
    bool aheadOfOutput() const { return paced && produced - played > kAheadSamples; }
    // An aborted job always counts as runnable, so the scheduler picks it up at once and finish
    // runs for it.
    bool runnable() const { return abort || !aheadOfOutput(); }
};

// Owns the one thread that may call espeak-ng. Jobs wait in m_jobs and one-off calls in m_calls;
// calls are served before jobs, and jobs are served one piece at a time.
class SynthesisService {
public:
    static SynthesisService& instance() {
        static SynthesisService service;
        return service;
    }

    // Notifies under m_mutex for run's wait, then calls wakeCurrent so that a current job held in
    // callback rechecks othersWaiting and gives way.
    void submit(std::shared_ptr<Job> job) {
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
            m_changed.notify_all();
        }
        wakeCurrent();
    }

    // Runs f on the synthesis thread (espeak-ng is not safe elsewhere).
    void call(std::function<void()> f) {
        // The queued lambda captures f and done by reference, so this method must block until
        // set_value has run; calling it from the synthesis thread itself would wait forever.
        std::promise<void> done;
        {
            std::lock_guard lock(m_mutex);
            m_calls.push_back([&] {
                f();
                done.set_value();
            });
            m_changed.notify_all();
        }
        wakeCurrent();
        done.get_future().wait();
    }

    // A job's output has moved on or the job was cancelled: a synthesis held
    // for it may go on.
    void poke(Job& job) {
        // Only a job whose synthesis is waiting, either in callback or parked in m_jobs, needs
        // waking, so the per-block calls from writeUpTo cost one atomic load otherwise.
        if (!job.waiting) return;
        {
            std::lock_guard lock(m_mutex);
            m_changed.notify_all();
        }
        // The job itself, or the one that holds the thread for its own
        // output, which now gives way.
        wakeCurrent();
    }

    // abort is set under job.mutex and notified, so both Stream::play's wait and the wait in
    // callback see it. poke then lets a parked job be picked up, since runnable is true once
    // aborted, and finish marks it finished.
    static void cancel(Job& job) {
        {
            std::lock_guard lock(job.mutex);
            job.abort = true;
            job.changed.notify_all();
        }
        instance().poke(job);
    }

private:
    // m_thread is the last member declared, so every other member is constructed before run starts
    // on the new thread.
    SynthesisService() : m_thread([this] { run(); }) {}
    // Once m_stopping is set, callback returns 1 so a running espeak_Synth ends early; calls still
    // queued are run before run's loop breaks.
    ~SynthesisService() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            m_changed.notify_all();
        }
        wakeCurrent();
        m_thread.join();
    }

    // The job being synthesized hears of other work, so that it stops
    // waiting for its own output.
    void wakeCurrent() {
        // m_current is copied under m_mutex and notified under the job's mutex, with the two locks
        // never held together here. Notifying under job.mutex means the callback's predicate,
        // which it checks under that mutex, cannot miss the wake-up.
        std::shared_ptr<Job> current;
        {
            std::lock_guard lock(m_mutex);
            current = m_current;
        }
        if (!current) return;
        std::lock_guard lock(current->mutex);
        current->changed.notify_all();
    }

    // Something besides the current job can use the thread.
    bool othersWaiting() {
        std::lock_guard lock(m_mutex);
        return m_stopping || !m_calls.empty() ||
               std::any_of(m_jobs.begin(), m_jobs.end(),
                           [](const auto& j) { return j->runnable(); });
    }

    void run() {
        // espeak_Initialize returns the sample rate on success. If it fails, m_ready stays false
        // and every job finishes at once with no audio, while calls still run.
        m_ready = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 50, nullptr,
                                    espeakINITIALIZE_PHONEME_EVENTS | espeakINITIALIZE_PHONEME_IPA |
                                        espeakINITIALIZE_DONT_EXIT) > 0;
        if (m_ready) espeak_SetSynthCallback(&SynthesisService::callback);
        for (;;) {
            std::shared_ptr<Job> job;
            std::function<void()> call;
            {
                std::unique_lock lock(m_mutex);
                // A job ahead of its real-time output is parked until the
                // output catches up; the others go round a piece at a time.
                auto next = m_jobs.end();
                // The predicate also records next, the first runnable job in queue order; held
                // jobs keep their place while those behind them go first.
                m_changed.wait(lock, [&] {
                    next = std::find_if(m_jobs.begin(), m_jobs.end(),
                                        [](const auto& j) { return j->runnable(); });
                    return m_stopping || !m_calls.empty() || next != m_jobs.end();
                });
                // Queued calls come first; when stopping, leftover calls still run one per
                // iteration before the loop breaks.
                if (!m_calls.empty()) {
                    call = std::move(m_calls.front());
                    m_calls.pop_front();
                } else if (!m_stopping) {
                    job = std::move(*next);
                    m_jobs.erase(next);
                    // Publishing m_current lets submit, call and poke wake this job's callback if
                    // it holds.
                    m_current = job;
                } else {
                    break;
                }
            }
            if (call) {
                call();
                m_applied = nullptr;  // a call may have changed espeak-ng's voice
                continue;
            }
            // Cleared while this job runs; it is set again only when the job is queued once more,
            // so poke treats it as parked.
            job->waiting = false;
            // False when the job is aborted, has no pieces left, or espeak-ng failed to
            // initialize.
            const bool more = synthesizePiece(*job);
            {
                // Resetting m_current and re-queuing happen under one lock, so the job is never
                // seen as both current and queued. Re-queued jobs go to the back, so two jobs A
                // and B alternate: a piece of A, a piece of B, then A again.
                std::lock_guard lock(m_mutex);
                m_current.reset();
                if (more) {
                    job->waiting = true;
                    m_jobs.push_back(job);
                }
            }
            if (!more) finish(*job);
        }
        if (m_ready) espeak_Terminate();
    }

    // Synthesizes the job's next piece; false when the job has no more.
    bool synthesizePiece(Job& job) {
        // An empty pieces list, or an aborted job, ends at once without any espeak-ng call.
        if (!m_ready || job.abort || job.nextPiece >= job.pieces.size()) return false;
        // espeak-ng's voice and parameters are global, so they are set again only when the last
        // job set up was a different one; a call resets m_applied.
        if (m_applied != &job) {
            // Fallback order: the name as a voice name, then the name as a language (for example
            // "en-us"), then "en".
            if (job.voiceName.isEmpty() ||
                espeak_SetVoiceByName(job.voiceName.constData()) != EE_OK) {
                espeak_VOICE spec{};
                spec.languages = job.voiceName.isEmpty() ? "en" : job.voiceName.constData();
                if (espeak_SetVoiceByProperties(&spec) != EE_OK) espeak_SetVoiceByName("en");
            }
            espeak_SetParameter(espeakRATE, job.wordsPerMinute, 0);
            espeak_SetParameter(espeakVOLUME, job.volume, 0);
            m_applied = &job;
        }
        // nextPiece is advanced before synthesis, so the return value tells whether any piece
        // remains.
        const SpeechPiece& piece = job.pieces[job.nextPiece++];
        job.pieceSample = job.produced;
        job.pieceCharacter = piece.characterBase;
        // The thread-local s_job is how the static callback finds the job during espeak_Synth; it
        // is cleared afterwards, so a stray callback returns 1.
        s_job = &job;
        unsigned id = 0;
        // The size includes the terminating zero, and the position 0 with POS_CHARACTER starts at
        // the beginning of the piece. callback runs inside this call and may block there while the
        // output catches up.
        espeak_Synth(piece.utf8.constData(), size_t(piece.utf8.size()) + 1, 0, POS_CHARACTER, 0,
                     espeakCHARS_UTF8 | (job.ssml ? espeakSSML : 0), &id, nullptr);
        s_job = nullptr;
        return !job.abort && job.nextPiece < job.pieces.size();
    }

    void finish(Job& job) {
        // The Job may be freed after this point and a new one could reuse its address; clearing
        // m_applied keeps that new job from skipping voice setup.
        if (m_applied == &job) m_applied = nullptr;
        std::lock_guard lock(job.mutex);
        // The last phoneme has no successor, so its duration runs to the end of the produced audio
        // and its nextViseme stays 0.
        if (job.lastPhoneme) {
            job.lastPhoneme->durationMs =
                int((job.produced - job.lastPhoneme->sample) * 1000 / kSynthRate);
            job.events.push_back(*job.lastPhoneme);
            job.lastPhoneme.reset();
        }
        job.finished = true;
        job.changed.notify_all();
    }

    // Returning non-zero makes espeak-ng stop the current synthesis; it does so when there is no
    // job, when the job is aborted, or when the service is stopping.
    static int callback(short* wav, int count, espeak_EVENT* events) {
        Job* job = s_job;
        if (!job) return 1;
        std::unique_lock lock(job->mutex);
        for (espeak_EVENT* e = events; e && e->type != espeakEVENT_LIST_TERMINATED; ++e) {
            RawEvent r;
            // For example, pieceSample 44100 and audio_position 500 ms give 44100 + 11025 = 55125;
            // a negative position counts as 0.
            r.sample = job->pieceSample +
                       std::max<qint64>(qint64(e->audio_position) * kSynthRate / 1000, 0);
            if (e->type == espeakEVENT_WORD) {
                // espeak-ng reports an empty word at some pauses (after a text
                // with characters beyond ASCII): no word is heard there.
                if (e->length <= 0) continue;
                r.kind = SpeechEvent::WordBoundary;
                r.textPosition = e->text_position + job->pieceCharacter;
                r.length = e->length;
            } else if (e->type == espeakEVENT_MARK && e->id.name) {
                r.kind = SpeechEvent::Bookmark;
                bool ok = false;
                // Mark names are taken as numbers that index the text's bookmarks; a name that is
                // not a number is dropped.
                r.mark = QByteArray(e->id.name).toInt(&ok);
                if (!ok) continue;
            } else if (e->type == espeakEVENT_PHONEME) {
                r.kind = SpeechEvent::Viseme;
                // The name fills up to 8 bytes, without a terminator when full.
                r.phoneme = QString::fromUtf8(e->id.string, qsizetype(strnlen(e->id.string, 8)));
                r.viseme = visemeOf(r.phoneme);
                // Each phoneme is held back until the next one arrives, which gives its duration
                // and nextViseme; for example, samples 1000 and 3205 give 2205 × 1000 / 22050 =
                // 100 ms.
                if (job->lastPhoneme) {
                    RawEvent& last = *job->lastPhoneme;
                    last.nextViseme = r.viseme;
                    last.durationMs =
                        int(std::max<qint64>(r.sample - last.sample, 0) * 1000 / kSynthRate);
                    job->events.push_back(last);
                }
                job->lastPhoneme = r;
                continue;
            } else {
                continue;
            }
            job->events.push_back(r);
        }
        if (wav && count > 0) {
            job->samples.insert(job->samples.end(), wav, wav + count);
            job->produced += count;
        }
        // The output takes the audio a few callbacks at a time: fewer
        // wake-ups, as little held.
        if (job->samples.size() >= size_t(4 * kBlockSamples) || job->aheadOfOutput())
            job->changed.notify_all();
        // Ahead of a real-time output: wait for it, unless the thread is
        // wanted elsewhere; then the piece runs to its end and the job is
        // parked after it.
        if (job->aheadOfOutput() && !job->abort) {
            job->waiting = true;
            job->changed.wait(lock, [&] {
                return job->abort || !job->aheadOfOutput() || instance().othersWaiting();
            });
            job->waiting = false;
        }
        return job->abort || instance().stopping() ? 1 : 0;
    }

    bool stopping() {
        std::lock_guard lock(m_mutex);
        return m_stopping;
    }

    // Thread-local and set only around espeak_Synth on the synthesis thread.
    static inline thread_local Job* s_job = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::shared_ptr<Job>> m_jobs;
    std::deque<std::function<void()>> m_calls;
    std::shared_ptr<Job> m_current;
    // Compared only by address, never dereferenced.
    const Job* m_applied = nullptr;  // the job espeak-ng is set up for
    bool m_stopping = false;
    bool m_ready = false;
    std::thread m_thread;
};

}  // namespace

void runOnSynthesisThread(const std::function<void()>& f) {
    SynthesisService::instance().call(f);
}

// call returns only after the lambda has run, so names is complete when it is returned; the
// strings are copied out while still on the synthesis thread.
QStringList espeakVoiceNames() {
    QStringList names;
    runOnSynthesisThread([&] {
        const espeak_VOICE** voices = espeak_ListVoices(nullptr);
        for (const espeak_VOICE** v = voices; v && *v; ++v)
            if ((*v)->name) names << QString::fromUtf8((*v)->name);
    });
    return names;
}

// 175 × 3^(rate / 10): rate 0 gives 175 and rate 5 gives about 303. Rate 10 gives 525, clamped to
// 450, and rate −10 gives about 58, raised to 80.
int wordsPerMinute(int rate) {
    const double wpm = 175.0 * std::pow(3.0, std::clamp(rate, -10, 10) / 10.0);
    return std::clamp(int(std::lround(wpm)), 80, 450);
}

// The output side of one text.
class SpeechVoice::Stream {
public:
    // The converter goes from espeak-ng's 16-bit mono to the sink's format; without a sink the
    // format is left unchanged and only events are delivered.
    Stream(SpeechVoice& voice, const Text& text, std::shared_ptr<AudioSink> sink,
           std::shared_ptr<Job> job)
        : m_voice(voice),
          m_text(text),
          m_sink(std::move(sink)),
          m_job(std::move(job)),
          m_spans(text.speech, int(text.text.size())),
          m_converter(pcmFormat(kSynthRate, 16, 1),
                      m_sink ? m_sink->format() : pcmFormat(kSynthRate, 16, 1)) {}

    // Bytes handed to the sink after conversion, which is also the audioOffset of each event.
    qint64 written() const { return m_written; }

    // Each round takes everything buffered under the job's mutex, then works outside it. It writes
    // the audio up to each event's sample before delivering that event, so events follow their
    // audio; once the job has finished, the remaining events go out regardless of their sample.
    void play() {
        bool finished = false;
        while (!finished && !stopped()) {
            {
                std::unique_lock lock(m_job->mutex);
                m_job->changed.wait(lock, [&] {
                    return !m_job->samples.empty() || !m_job->events.empty() || m_job->finished ||
                           m_job->abort;
                });
                m_pending.insert(m_pending.end(), m_job->samples.begin(), m_job->samples.end());
                m_job->samples.clear();
                m_events.insert(m_events.end(), m_job->events.begin(), m_job->events.end());
                m_job->events.clear();
                finished = m_job->finished;
            }
            // The sample number just past the last sample held in m_pending.
            const qint64 available = m_base + qint64(m_pending.size() - m_start);
            while (!m_events.empty() && (finished || m_events.front().sample <= available) &&
                   !stopped()) {
                writeUpTo(m_events.front().sample);
                if (!stopped()) handle(m_events.front());
                m_events.pop_front();
            }
            if (!stopped()) writeUpTo(available);
        }
        // The converter may keep a remainder between calls; it is written only when the text was
        // neither purged nor failed.
        if (!stopped() && m_sink) {
            const QByteArray rest = m_converter.flush();
            if (!rest.isEmpty()) writeOut(rest);
        }
    }

private:
    // Takes the voice's m_mutex, so it must not be called while that mutex is held.
    bool stopped() const { return m_failed || m_voice.purged(m_text.stream); }

    // For example, target 3000 with m_base 0 and 5000 samples pending writes blocks of 1024, 1024
    // and 952 and stops at sample 3000.
    void writeUpTo(qint64 target) {
        while (m_base < target && m_start < m_pending.size() && !stopped()) {
            const qint64 n =
                std::min({target - m_base, kBlockSamples, qint64(m_pending.size() - m_start)});
            const int16_t* block = m_pending.data() + m_start;
            int peak = 0;
            for (qint64 i = 0; i < n; ++i) peak = std::max(peak, std::abs(int(block[i])));
            SpeechEvent level = event(SpeechEvent::AudioLevel);
            // The peak is scaled to 0..100: a peak of 16384 gives 49 by integer division.
            level.level = std::min(100, peak * 100 / 32767);
            m_voice.deliver(level);
            if (m_sink) {
                writeOut(m_converter.convert(reinterpret_cast<const char*>(block), n * 2));
            }
            m_start += size_t(n);
            m_base += n;
            // played and paced are refreshed after every block, so a sink that changes whether it
            // is real-time takes effect at once.
            m_job->played = m_base;
            if (m_sink) m_job->paced = m_sink->isRealtime();
            SynthesisService::instance().poke(*m_job);
        }
        // Keep the buffer from growing with what has been played.
        if (m_start > 1 << 16) {
            m_pending.erase(m_pending.begin(), m_pending.begin() + qsizetype(m_start));
            m_start = 0;
        }
    }

    // A failed write cancels the job so synthesis stops, records the error in the status, and
    // makes stopped() true, so play ends and later writes are skipped.
    void writeOut(const QByteArray& data) {
        if (data.isEmpty() || m_failed) return;
        QString error;
        if (!m_sink->write(data.constData(), data.size(), &error)) {
            m_failed = true;
            SynthesisService::cancel(*m_job);
            std::lock_guard lock(m_voice.m_mutex);
            m_voice.m_status.outputError =
                error.isEmpty() ? QStringLiteral("output failed") : error;
            return;
        }
        m_written += data.size();
    }

    void handle(const RawEvent& r) {
        SpeechEvent e = event(r.kind);
        switch (r.kind) {
            case SpeechEvent::WordBoundary: {
                // m_spans maps positions in the speech text to positions in the caller's text.
                const TextSpan span = m_spans.span(r.textPosition, r.length);
                e.position = span.position;
                e.length = span.length;
                std::lock_guard lock(m_voice.m_mutex);
                m_voice.m_status.wordPosition = span.position;
                m_voice.m_status.wordLength = span.length;
                break;
            }
            case SpeechEvent::Bookmark: {
                // A mark with no entry in bookmarks gives the map's default value.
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
        if (r.kind == SpeechEvent::WordBoundary) {
            // A pause holds here: the word is reported (a listener may act on
            // it, even resume), its audio waits.
            std::unique_lock lock(m_voice.m_mutex);
            m_voice.waitWhilePaused(m_text.stream, lock);
        }
    }

    // audioOffset is the byte count written so far, so an event lines up with the point in the
    // output where it happens.
    SpeechEvent event(SpeechEvent::Kind kind) const {
        SpeechEvent e;
        e.kind = kind;
        e.stream = m_text.stream;
        e.audioOffset = m_written;
        return e;
    }

    SpeechVoice& m_voice;
    // A reference: the Text belongs to speakText's caller and outlives the Stream.
    const Text& m_text;
    std::shared_ptr<AudioSink> m_sink;
    std::shared_ptr<Job> m_job;
    CallerSpans m_spans;
    PcmConverter m_converter;
    std::vector<int16_t> m_pending;  // synthesized, not yet played
    size_t m_start = 0;              // first unplayed sample in m_pending
    qint64 m_base = 0;               // sample number of m_pending[m_start]
    std::deque<RawEvent> m_events;
    qint64 m_written = 0;
    bool m_failed = false;
};

SpeechVoice::SpeechVoice() : m_thread([this] { run(); }) {}

// Clearing the queue and cancelling under m_mutex ends the current Stream through purged() and
// wakes run's wait, which sees m_stopping before the join.
SpeechVoice::~SpeechVoice() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_queue.clear();
        cancelCurrent();
    }
    m_thread.join();
}

// The handler has its own mutex, so delivering an event never holds m_mutex and the handler may
// call back into the voice, for example resume.
void SpeechVoice::setEventHandler(EventHandler handler) {
    std::lock_guard lock(m_handlerMutex);
    m_handler = std::move(handler);
}

// The sink is taken by run when a text starts, so a change applies from the next text.
void SpeechVoice::setOutput(std::shared_ptr<AudioSink> sink) {
    std::lock_guard lock(m_mutex);
    m_sink = std::move(sink);
}

std::shared_ptr<AudioSink> SpeechVoice::output() const {
    std::lock_guard lock(m_mutex);
    return m_sink;
}

uint32_t SpeechVoice::speak(const QString& text, unsigned flags) {
    int rate;
    {
        std::lock_guard lock(m_mutex);
        rate = m_rate;
    }
    // The rate is read under the lock, but the conversion runs without holding it.
    return speak(text, (flags & SpeakIsMarkup) ? markupToSsml(text, rate) : plainSpeechText(text),
                 flags);
}

uint32_t SpeechVoice::speak(const QString& text, SpeechText speech, unsigned flags) {
    std::unique_lock lock(m_mutex);
    // With an empty text, purge only cancels and returns 0 without queuing anything; this is how
    // purge() works.
    if (flags & SpeakPurgeBeforeSpeak) {
        m_queue.clear();
        cancelCurrent();
        if (text.isEmpty()) return 0;
    }
    // Stream numbers rise by one from 1, which the comparisons against m_doneUpTo and m_purgedUpTo
    // rely on.
    const uint32_t stream = ++m_status.lastStream;
    m_queue.push_back({stream, text, std::move(speech)});
    m_changed.notify_all();
    // Until it has ended, or was dropped by a purge before it started.
    if (!(flags & SpeakAsync))
        m_changed.wait(lock, [&] {
            // A purged stream that is current still finishes through run, which advances
            // m_doneUpTo; only a stream dropped before it started needs the second test.
            return m_doneUpTo >= stream ||
                   (stream <= m_purgedUpTo && m_status.currentStream != stream);
        });
    return stream;
}

void SpeechVoice::purge() {
    speak(QString(), SpeakPurgeBeforeSpeak);
}

void SpeechVoice::pause() {
    std::lock_guard lock(m_mutex);
    // Only a flag: a running text holds at its next word boundary, and run starts no new text.
    m_status.paused = true;
}

void SpeechVoice::resume() {
    std::lock_guard lock(m_mutex);
    // Clearing held and notifying wakes both waitWhilePaused and run's wait.
    m_status.paused = false;
    m_status.held = false;
    m_changed.notify_all();
}

bool SpeechVoice::waitUntilDone(int timeoutMs) {
    std::unique_lock lock(m_mutex);
    auto done = [&] { return m_queue.empty() && m_status.currentStream == 0; };
    if (timeoutMs < 0) {
        // A negative timeout waits without limit; otherwise the result is false when the time runs
        // out first.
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
    // Samples produced but not yet given to the output, in ms: 22050 samples give 1000; the value
    // is 0 when no text is being synthesized.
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
    // Zero or a negative value clears the setting, so the words per minute follow the rate again.
    m_wordsPerMinute = wpm > 0 ? std::clamp(wpm, 80, 450) : 0;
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

// The caller holds m_mutex in lock. held reports whether the pause took effect here; the result is
// false if the stream was purged during the wait.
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
        std::shared_ptr<AudioSink> sink;
        {
            std::unique_lock lock(m_mutex);
            // A paused voice starts no new text.
            m_changed.wait(lock,
                           [&] { return m_stopping || (!m_queue.empty() && !m_status.paused); });
            if (m_stopping) return;
            text = std::move(m_queue.front());
            m_queue.pop_front();
            sink = m_sink;
            m_status.currentStream = text.stream;
            m_status.speaking = true;
            m_status.outputError.clear();
        }
        // Runs without m_mutex, since play blocks on the job and delivers events.
        const qint64 written = speakText(text, sink);
        bool idle;
        {
            std::lock_guard lock(m_mutex);
            idle = m_queue.empty();
        }
        // The device is let go when nothing more is to be said, before the
        // end is reported, so that a listener finds the output complete.
        if (idle && sink) sink->idle();
        SpeechEvent end;
        end.kind = SpeechEvent::StreamEnd;
        end.stream = text.stream;
        end.audioOffset = written;
        deliver(end);
        {
            std::lock_guard lock(m_mutex);
            m_status.currentStream = 0;
            m_status.speaking = false;
            // Set only after StreamEnd has been delivered, so a synchronous speak returns after
            // its end event.
            m_doneUpTo = text.stream;
            m_changed.notify_all();
        }
    }
}

qint64 SpeechVoice::speakText(const Text& text, const std::shared_ptr<AudioSink>& sink) {
    SpeechEvent start;
    start.kind = SpeechEvent::StreamStart;
    start.stream = text.stream;
    // StreamStart is delivered before the purge check, so a text purged before it started still
    // gets both StreamStart and StreamEnd.
    deliver(start);
    if (purged(text.stream)) return 0;

    auto job = std::make_shared<Job>();
    job->pieces = speechPieces(text.speech);
    job->ssml = text.speech.ssml;
    job->paced = sink && sink->isRealtime();
    {
        std::lock_guard lock(m_mutex);
        job->voiceName = m_voiceName.toUtf8();
        job->wordsPerMinute = m_wordsPerMinute ? m_wordsPerMinute : wordsPerMinute(m_rate);
        job->volume = m_volume;
        // These let other threads reach the running job, under m_mutex, for cancelling and for
        // heldAheadMs.
        m_cancel = [job] { SynthesisService::cancel(*job); };
        m_heldAhead = [job] { return job->produced - job->played; };
    }
    SynthesisService::instance().submit(job);
    Stream stream(*this, text, sink, job);
    stream.play();
    // Stops synthesis when play ended early through a purge or a failed write; for a finished job
    // it only sets abort.
    SynthesisService::cancel(*job);
    std::lock_guard lock(m_mutex);
    m_cancel = nullptr;
    m_heldAhead = nullptr;
    return stream.written();
}

void SpeechVoice::cancelCurrent() {
    // The caller holds m_mutex. Every stream numbered so far counts as purged, both the current
    // one and any that were queued.
    m_purgedUpTo = m_status.lastStream;
    if (m_cancel) m_cancel();
    m_changed.notify_all();
}

}  // namespace qel::speech
