#pragma once
// A voice: texts spoken through the process's one synthesizer
// (synthesisservice.h) into an output.
//
// Each SpeechVoice has its own output thread that takes its texts in order,
// plays the synthesized audio into the voice's sink (converted to the
// sink's format) and reports events as the output reaches them: after the
// audio before them has been heard on a real-time device, after it has been
// written on a file. A paused voice waits on its own thread only, so it
// never holds up the synthesis of another voice.

#include "audiosink.h"
#include "speechevent.h"
#include "speechmarkup.h"

#include <QString>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace qel::speech {

enum SpeakFlag : unsigned {
    SpeakAsync = 1,             // return at once; else when the text has been spoken
    SpeakPurgeBeforeSpeak = 2,  // end the current text and drop the queued ones first
    SpeakIsMarkup = 8,          // the text carries markup (speechmarkup.h)
};

struct SpeechStatus {
    bool speaking = false;  // a text is being spoken (paused included)
    bool paused = false;
    bool held = false;           // the output has stopped at a word boundary for the pause
    uint32_t currentStream = 0;  // the text being spoken, 0 when none
    uint32_t lastStream = 0;     // the last text queued
    int wordPosition = 0;        // the last word reached, in the caller's text
    int wordLength = 0;
    QString bookmark;     // the last bookmark reached
    QString outputError;  // why the output failed, empty when it did not
};

// espeak-ng's speeds. From 450 words a minute another way of speeding up
// takes over that speaks slower again, so the fastest is just below it.
constexpr int kSlowestWordsPerMinute = 80;
constexpr int kFastestWordsPerMinute = 449;

// Words a minute for a rate of -10..10: 175·3^(rate/10), within the speeds
// above.
int wordsPerMinute(int rate);

class SpeechVoice {
public:
    using EventHandler = std::function<void(const SpeechEvent&)>;

    SpeechVoice();
    ~SpeechVoice();  // ends the current text, drops the queue, waits for the output thread
    SpeechVoice(const SpeechVoice&) = delete;
    SpeechVoice& operator=(const SpeechVoice&) = delete;

    // Called on the voice's output thread, never after the voice is gone.
    void setEventHandler(EventHandler handler);
    // Takes effect from the next text queued; null: no output at all (the
    // text is synthesized and its events reported as written). A text is
    // spoken into the output, in the output's format and on its device, as
    // they were when it was queued.
    void setOutput(std::shared_ptr<AudioSink> sink);
    std::shared_ptr<AudioSink> output() const;

    // Queues text with SpeakFlag bits and returns its stream number; with
    // SpeakPurgeBeforeSpeak and empty text, only purges and returns 0. A
    // synchronous speak returns when its text has ended or was purged.
    uint32_t speak(const QString& text, unsigned flags);
    // The same for a text already turned into what espeak-ng reads (the
    // SpeakIsMarkup flag is not looked at); events report positions in text.
    uint32_t speak(const QString& text, SpeechText speech, unsigned flags);
    // Ends the current text (with its end event) and drops the queue silently.
    void purge();
    // The current text stops at its next word boundary, after reporting the
    // word and before its audio; a text yet to start waits. A pause asked
    // while a word is being reported (by its listener) stops at the word
    // after it. Nothing reaches the output until resume().
    void pause();
    void resume();
    // True when nothing is queued or being spoken within timeoutMs (<0: no limit).
    bool waitUntilDone(int timeoutMs);
    SpeechStatus status() const;
    // The current text's audio synthesized and not yet given to the output,
    // in ms: what is held ahead of it (a few seconds at most, whatever the
    // output).
    int heldAheadMs() const;

    void setRate(int rate);  // -10..10
    int rate() const;
    // Words a minute, within espeak-ng's speeds, in place of the rate from
    // the next text on; 0 goes back to the rate.
    void setWordsPerMinute(int wpm);
    int effectiveWordsPerMinute() const;  // what the next text is spoken at
    void setVolume(int volume);           // 0..100
    int volume() const;
    // An espeak-ng voice name; an unknown one speaks with espeak-ng's default.
    void setVoiceName(const QString& name);
    QString voiceName() const;

private:
    struct Text {
        uint32_t stream;
        QString text;
        SpeechText speech;
        std::shared_ptr<AudioSink> sink;
        SinkTarget target;
    };
    class Stream;

    void run();
    // The bytes written, and why a recording could not take them all.
    qint64 speakText(const Text& text, qel::FileError* recordingError);
    void cancelCurrent();
    bool waitWhilePaused(uint32_t stream, std::unique_lock<std::mutex>& lock);
    bool purged(uint32_t stream) const;
    void deliver(const SpeechEvent& event);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Text> m_queue;
    std::shared_ptr<AudioSink> m_sink;
    EventHandler m_handler;
    std::recursive_mutex m_handlerMutex;
    std::function<void()> m_cancel;       // stops the current text's synthesis
    std::function<qint64()> m_heldAhead;  // samples the current text holds ahead
    SpeechStatus m_status;
    uint32_t m_purgedUpTo = 0;  // streams up to this one end at once
    uint32_t m_doneUpTo = 0;    // streams up to this one have ended
    int m_rate = 0;
    int m_wordsPerMinute = 0;
    int m_volume = 100;
    QString m_voiceName;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace qel::speech
