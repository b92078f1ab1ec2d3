#pragma once
// What a voice reports as its output reaches it; the synthesis finds the
// words, bookmarks and phones, the voice adds the rest.

#include "regularfile.h"

#include <QString>
#include <cstdint>

namespace qel::speech {

struct SpeechEvent {
    enum Kind { StreamStart, StreamEnd, Bookmark, WordBoundary, Viseme, AudioLevel };
    Kind kind = StreamStart;
    uint32_t stream = 0;     // number of the text, counted from 1 per voice
    qint64 audioOffset = 0;  // bytes of this text's output before the event
    int position = 0;        // word: 0-based position in the caller's text, tags included
    int length = 0;          // word: its length in the caller's text
    int viseme = 0;          // viseme: 0 (silence) to 21
    int nextViseme = 0;      // viseme: the one that follows
    int durationMs = 0;      // viseme: how long it lasts
    int level = 0;           // audio level: 0 to 100 of the block that follows
    QString bookmark;        // bookmark: the caller's name
    QString phoneme;         // viseme: espeak-ng's IPA name of the phone, empty for a pause
    // End: why the device's recording could not take all of the text's
    // audio; None when it did, or when the output is no recording.
    qel::FileError recordingError = qel::FileError::None;
};

}  // namespace qel::speech
