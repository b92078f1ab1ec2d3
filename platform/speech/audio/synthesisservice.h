#pragma once
// The one espeak-ng synthesizer of the process.
//
// espeak-ng keeps one state per process, so one thread synthesizes for every
// voice, a text (a job) at a time in pieces, as fast as it can: the job's
// output takes the audio and events from the job as they come. Every other
// call into espeak-ng in this library, or the libraries over it, runs on that
// thread too (runOnSynthesisThread).

#include "speechevent.h"
#include "speechmarkup.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace qel::speech {

// espeak-ng's voices by name ("English (America)", ...); SpeechVoice also
// takes a voice's identifier ("gmw/en-US") or language ("en-us").
QStringList espeakVoiceNames();
// Runs f on the synthesis thread and returns when it has run: every other
// call into espeak-ng in this module belongs there, since espeak-ng keeps
// one state for the whole process.
void runOnSynthesisThread(const std::function<void()>& f);

// espeak-ng's output: 16-bit mono.
constexpr int kSynthRate = 22050;
// Audio the synthesis of a text may hold ahead of its output, whatever the
// output: the rest waits until the output has taken it, down to half.
constexpr qint64 kAheadSamples = 2 * kSynthRate;
// The output is handed the audio about a second at a time, or what there is
// when the synthesis stops for it: few wake-ups on either side.
constexpr qint64 kHandOffSamples = kSynthRate;

// An event of the synthesized audio, before the voice maps it to its caller.
struct SynthesisEvent {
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

// One text on its way through espeak-ng: the synthesis thread appends, the
// voice's output thread takes.
struct SynthesisJob {
    std::vector<SpeechPiece> pieces;
    bool ssml = false;
    QByteArray voiceName;
    int wordsPerMinute = 175;
    int volume = 100;

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int16_t> samples;
    std::deque<SynthesisEvent> events;
    bool handOver = false;       // the synthesis has stopped for now: take what there is
    bool outputWaiting = false;  // the output waits for outputReady(): wake it once
    bool finished = false;
    std::atomic<bool> abort{false};
    std::atomic<qint64> produced{0};  // samples synthesized
    std::atomic<qint64> played{0};    // samples the output has been given
    // The synthesis waits for the output (or is parked between pieces):
    // the output says when it has caught up.
    std::atomic<bool> waiting{false};

    // Synthesis-thread state: the next piece, where its audio starts, and
    // the phoneme waiting for its successor, which gives its duration and
    // next viseme.
    size_t nextPiece = 0;
    qint64 pieceSample = 0;
    int pieceCharacter = 0;
    std::optional<SynthesisEvent> lastPhoneme;

    bool aheadOfOutput() const { return produced - played > kAheadSamples; }
    bool caughtUp() const { return produced - played <= kAheadSamples / 2; }
    bool runnable() const { return abort || !aheadOfOutput(); }
    // For the output, under mutex: something to take.
    bool outputReady() const {
        return samples.size() >= size_t(kHandOffSamples) || handOver || finished || abort;
    }
};

// Queues a job on the synthesis thread.
void submitSynthesis(std::shared_ptr<SynthesisJob> job);
// The job's output has moved on: a synthesis held for it goes on once the
// output has caught up.
void outputMoved(SynthesisJob& job);
// Ends the job's synthesis: the output finds it aborted.
void cancelSynthesis(SynthesisJob& job);

}  // namespace qel::speech
