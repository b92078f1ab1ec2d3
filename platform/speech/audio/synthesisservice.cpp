#include "synthesisservice.h"

#include "visemes.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cstring>
#include <future>

namespace qel::speech {

namespace {

class SynthesisService {
public:
    static SynthesisService& instance() {
        static SynthesisService service;
        return service;
    }

    void submit(std::shared_ptr<SynthesisJob> job) {
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
            m_changed.notify_all();
        }
        wakeCurrent();
    }

    // Runs f on the synthesis thread (espeak-ng is not safe elsewhere).
    void call(std::function<void()> f) {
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

    // A job's output has caught up or the job was cancelled: a synthesis
    // held for it may go on.
    void wake() {
        {
            std::lock_guard lock(m_mutex);
            m_changed.notify_all();
        }
        // The job itself, or the one that holds the thread for its own
        // output, which now gives way.
        wakeCurrent();
    }

    static void cancel(SynthesisJob& job) {
        {
            std::lock_guard lock(job.mutex);
            job.abort = true;
            job.changed.notify_all();
        }
        if (job.waiting) instance().wake();
    }

private:
    SynthesisService() : m_thread([this] { run(); }) {}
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
        std::shared_ptr<SynthesisJob> current;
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
        m_ready = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 50, nullptr,
                                    espeakINITIALIZE_PHONEME_EVENTS | espeakINITIALIZE_PHONEME_IPA |
                                        espeakINITIALIZE_DONT_EXIT) > 0;
        if (m_ready) espeak_SetSynthCallback(&SynthesisService::callback);
        for (;;) {
            std::shared_ptr<SynthesisJob> job;
            std::function<void()> call;
            {
                std::unique_lock lock(m_mutex);
                // A job ahead of its output is parked until the
                // output catches up; the others go round a piece at a time.
                auto next = m_jobs.end();
                m_changed.wait(lock, [&] {
                    next = std::find_if(m_jobs.begin(), m_jobs.end(),
                                        [](const auto& j) { return j->runnable(); });
                    return m_stopping || !m_calls.empty() || next != m_jobs.end();
                });
                if (!m_calls.empty()) {
                    call = std::move(m_calls.front());
                    m_calls.pop_front();
                } else if (!m_stopping) {
                    job = std::move(*next);
                    m_jobs.erase(next);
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
            job->waiting = false;
            const bool more = synthesizePiece(*job);
            if (more) handOver(*job);
            {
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
    bool synthesizePiece(SynthesisJob& job) {
        if (!m_ready || job.abort || job.nextPiece >= job.pieces.size()) return false;
        if (m_applied != &job) {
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
        const SpeechPiece& piece = job.pieces[job.nextPiece++];
        job.pieceSample = job.produced;
        job.pieceCharacter = piece.characterBase;
        s_job = &job;
        unsigned id = 0;
        espeak_Synth(piece.utf8.constData(), size_t(piece.utf8.size()) + 1, 0, POS_CHARACTER, 0,
                     espeakCHARS_UTF8 | (job.ssml ? espeakSSML : 0), &id, nullptr);
        s_job = nullptr;
        return !job.abort && job.nextPiece < job.pieces.size();
    }

    // The job's output takes what there is: its synthesis stops for now.
    static void handOver(SynthesisJob& job) {
        {
            std::lock_guard lock(job.mutex);
            job.handOver = true;
        }
        job.changed.notify_all();
    }

    void finish(SynthesisJob& job) {
        if (m_applied == &job) m_applied = nullptr;
        std::lock_guard lock(job.mutex);
        if (job.lastPhoneme) {
            job.lastPhoneme->durationMs =
                int((job.produced - job.lastPhoneme->sample) * 1000 / kSynthRate);
            job.events.push_back(*job.lastPhoneme);
            job.lastPhoneme.reset();
        }
        job.finished = true;
        job.changed.notify_all();
    }

    static int callback(short* wav, int count, espeak_EVENT* events) {
        SynthesisJob* job = s_job;
        if (!job) return 1;
        std::unique_lock lock(job->mutex);
        for (espeak_EVENT* e = events; e && e->type != espeakEVENT_LIST_TERMINATED; ++e) {
            SynthesisEvent r;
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
                r.mark = QByteArray(e->id.name).toInt(&ok);
                if (!ok) continue;
            } else if (e->type == espeakEVENT_PHONEME) {
                r.kind = SpeechEvent::Viseme;
                // The name fills up to 8 bytes, without a terminator when full.
                r.phoneme = QString::fromUtf8(e->id.string, qsizetype(strnlen(e->id.string, 8)));
                r.viseme = visemeOf(r.phoneme);
                if (job->lastPhoneme) {
                    SynthesisEvent& last = *job->lastPhoneme;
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
        // Ahead of the output: wait until it has caught up, unless the
        // thread is wanted elsewhere; then the piece runs to its end and the
        // job is parked after it.
        const bool hold = job->aheadOfOutput() && !job->abort;
        if (hold) job->handOver = true;
        // Waking the output costs more than a callback's work: it is woken
        // (when it waits at all) once for a block of audio or when the
        // synthesis stops for it, after the lock is let go, so that it does
        // not wake only to wait for the lock.
        if (job->outputWaiting && job->outputReady()) {
            job->outputWaiting = false;
            lock.unlock();
            job->changed.notify_all();
            lock.lock();
        }
        if (hold) {
            job->waiting = true;
            job->changed.wait(
                lock, [&] { return job->abort || job->caughtUp() || instance().othersWaiting(); });
            job->waiting = false;
        }
        return job->abort || instance().stopping() ? 1 : 0;
    }

    bool stopping() {
        std::lock_guard lock(m_mutex);
        return m_stopping;
    }

    static inline thread_local SynthesisJob* s_job = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::shared_ptr<SynthesisJob>> m_jobs;
    std::deque<std::function<void()>> m_calls;
    std::shared_ptr<SynthesisJob> m_current;
    const SynthesisJob* m_applied = nullptr;  // the job espeak-ng is set up for
    bool m_stopping = false;
    bool m_ready = false;
    std::thread m_thread;
};

}  // namespace

void runOnSynthesisThread(const std::function<void()>& f) {
    SynthesisService::instance().call(f);
}

QStringList espeakVoiceNames() {
    QStringList names;
    runOnSynthesisThread([&] {
        const espeak_VOICE** voices = espeak_ListVoices(nullptr);
        for (const espeak_VOICE** v = voices; v && *v; ++v)
            if ((*v)->name) names << QString::fromUtf8((*v)->name);
    });
    return names;
}

void submitSynthesis(std::shared_ptr<SynthesisJob> job) {
    SynthesisService::instance().submit(std::move(job));
}

void outputMoved(SynthesisJob& job) {
    // Once for each wait: the synthesis sets waiting again when it waits again.
    if (job.waiting && job.caughtUp() && job.waiting.exchange(false))
        SynthesisService::instance().wake();
}

void cancelSynthesis(SynthesisJob& job) {
    SynthesisService::cancel(job);
}

}  // namespace qel::speech
