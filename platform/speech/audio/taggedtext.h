#pragma once
// Tagged text (the 4.0 speech interfaces' markup) as espeak-ng reads it,
// and the one character a phone is reported by.

#include "speechmarkup.h"

#include <QString>

namespace qel::speech {

// Tagged text: \Mrk=n\ becomes a bookmark whose name is n in decimal (a
// number outside 0..4294967295 is passed over), \Pau=ms\ a pause of up to
// 65535 ms; every other tag is passed over, "\\" is one backslash and a
// backslash without a closing one is text. The positions of the result are
// those of text, so that a Windows-1252 text gives byte offsets.
SpeechText taggedSpeechText(const QString& text);

// The character a phone's IPA name is reported by: its first, past stress
// and length marks; the affricates written with two characters as their
// ligatures; U+0261 (the IPA letter g) as "g". 0 for a pause.
char16_t ipaCharacter(const QString& phoneme);

}  // namespace qel::speech
