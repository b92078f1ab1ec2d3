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
// Output goes in blocks of about 46 ms: the grain of pausing, purging and
// audio-level events.
constexpr qint64 kBlockSamples = 1024;
// Audio the synthesis of a text may hold ahead of a real-time output: the
// rest waits until the output has played up to it.
constexpr qint64 kAheadSamples = 2 * kSynthRate;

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
    bool finished = false;
    std::atomic<bool> abort{false};
    std::atomic<bool> paced{false};   // the output plays in real time
    std::atomic<qint64> produced{0};  // samples synthesized
    std::atomic<qint64> played{0};    // samples the output has been given
    // The synthesis waits for the output (or is parked between pieces):
    // the output says when it has taken some.
    std::atomic<bool> waiting{false};

    // Synthesis-thread state: the next piece, where its audio starts, and
    // the phoneme waiting for its successor, which gives its duration and
    // next viseme.
    size_t nextPiece = 0;
    qint64 pieceSample = 0;
    int pieceCharacter = 0;
    std::optional<SynthesisEvent> lastPhoneme;

    bool aheadOfOutput() const { return paced && produced - played > kAheadSamples; }
    bool runnable() const { return abort || !aheadOfOutput(); }
};

// Queues a job on the synthesis thread.
void submitSynthesis(std::shared_ptr<SynthesisJob> job);
// The job's output has moved on: a synthesis held for it may go on.
void outputMoved(SynthesisJob& job);
// Ends the job's synthesis: the output finds it aborted.
void cancelSynthesis(SynthesisJob& job);

}  // namespace qel::speech
