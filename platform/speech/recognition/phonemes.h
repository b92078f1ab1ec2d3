#pragma once
#include <QString>

#include <mutex>

namespace qel::speech {

// Maps eSpeak's ASCII phoneme names of an English word (separated by spaces,
// stress and pause marks allowed) to the acoustic model's phone set, as
// space-separated phones. Empty when a phoneme has no counterpart, so that a
// word is refused rather than given a wrong pronunciation.
QString modelPhonesFromEspeak(const QString& espeakPhonemes);

// espeak-ng is one instance per process: every use of it, synthesis included,
// holds this lock.
std::mutex& espeakMutex();

// Initialises espeak-ng once for synchronous use. Call with espeakMutex() held.
// False when espeak-ng has no data.
bool ensureEspeak();

// Gives a pronunciation for a word not in the dictionary.
class Pronouncer {
public:
    virtual ~Pronouncer() = default;
    // The word's phones in the model's set, or empty when none can be made.
    virtual QString modelPhones(const QString& word) = 0;
};

// The English voice of espeak-ng, mapped to the model's phones.
class EspeakPronouncer : public Pronouncer {
public:
    QString modelPhones(const QString& word) override;
};

}  // namespace qel::speech
