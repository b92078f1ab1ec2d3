#pragma once
// The caller's speech markup turned into the SSML that espeak-ng reads.
//
// Understood elements: bookmark (mark), silence (msec), rate (absspeed,
// speed), volume (level) and pitch (absmiddle, middle). Every other element
// is dropped with its tags, its text is kept. A rate, volume or pitch tag
// that closes itself holds to the end of the enclosing element.
//
// The SSML carries a map back to the caller's text, so that events report
// positions in what the caller passed, tags included.

#include <QString>
#include <QStringList>
#include <vector>

namespace qel::speech {

struct SpeechText {
    QString text;                // what espeak-ng reads
    bool ssml = false;           // text is SSML
    std::vector<int> origin;     // per UTF-16 unit of text: its position in the caller's text
    std::vector<int> originEnd;  // and the last caller position it stands for (an entity's end)
    QStringList bookmarks;       // the caller's bookmark names; SSML mark "N" is bookmarks[N]
};

// Plain text: spoken as it stands, positions unchanged.
SpeechText plainSpeechText(const QString& text);
// Markup. baseRate is the voice's rate (-10..10), which absolute rates in
// the markup are taken against.
SpeechText markupToSsml(const QString& markup, int baseRate);

// A long text goes to espeak-ng in pieces, so that the one synthesis thread
// can turn to another voice between them. A piece ends after a sentence (a
// very long one at a space, or after a long pause), and opens again what
// prosody espeak-ng had in force there.
struct SpeechPiece {
    QByteArray utf8;        // what espeak-ng reads
    int characterBase = 0;  // espeak-ng's character positions in it, plus this, are the text's
};
std::vector<SpeechPiece> speechPieces(const SpeechText& text);

struct TextSpan {
    int position = 0;
    int length = 0;
};
// The caller's span of the espeak-ng span that starts at the 1-based
// character (code point) `start` of text and is `length` characters long.
// Always within the caller's text (empty text: 0, 0).
TextSpan callerSpan(const SpeechText& text, int callerLength, int start, int length);

// The same for every word of one text: the table is made once, each span
// then costs the same however long the text is. Keeps a reference to text.
class CallerSpans {
public:
    CallerSpans(const SpeechText& text, int callerLength);
    TextSpan span(int start, int length) const;

private:
    int unitOf(int character) const;

    const SpeechText& m_text;
    int m_callerLength;
    std::vector<int> m_units;  // first unit of each character; empty when they are one each
    int m_end = 0;             // the unit after the last character
};

}  // namespace qel::speech
