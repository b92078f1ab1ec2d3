#pragma once
#include <QString>

namespace qel::speech {

// Maps eSpeak's ASCII phoneme names of an English word (separated by spaces,
// stress and pause marks allowed) to the acoustic model's phone set, as
// space-separated phones. Empty when a phoneme has no counterpart, so that a
// word is refused rather than given a wrong pronunciation.
QString modelPhonesFromEspeak(const QString& espeakPhonemes);

// Gives a pronunciation for a word not in the dictionary.
class Pronouncer {
public:
    virtual ~Pronouncer() = default;
    // The word's phones in the model's set, or empty when none can be made.
    virtual QString modelPhones(const QString& word) = 0;
};

// The English voice of espeak-ng, mapped to the model's phones. espeak-ng
// keeps one state per process, so it is asked on the speech audio library's
// synthesis thread.
class EspeakPronouncer : public Pronouncer {
public:
    QString modelPhones(const QString& word) override;
};

}  // namespace qel::speech
