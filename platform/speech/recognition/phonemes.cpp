/*
 * Gives a word a pronunciation in the acoustic model's phone set. EspeakPronouncer asks espeak-ng
 * for the word's phoneme names on the synthesis thread, and modelPhonesFromEspeak maps each name
 * through a fixed table. A single unmapped name empties the whole result.
 */
#include "phonemes.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include "synthesisservice.h"

#include <espeak-ng/speak_lib.h>

namespace qel::speech {

namespace {

// eSpeak's English phonemes (en-us voice) and the nearest phones of the
// CMU model. r-coloured vowels and syllabic consonants become two phones.
const QHash<QString, QString>& phoneTable() {
    // A function-local static, built once on first use; C++ makes that first initialisation
    // thread-safe.
    static const QHash<QString, QString> table = {
        {"p", "P"},      {"b", "B"},       {"t", "T"},     {"t#", "T"},      {"t2", "T"},
        {"d", "D"},      {"d#", "D"},      {"k", "K"},     {"g", "G"},       {"?", "T"},
        {"x", "K"},      {"f", "F"},       {"v", "V"},     {"T", "TH"},      {"D", "DH"},
        {"s", "S"},      {"z", "Z"},       {"S", "SH"},    {"Z", "ZH"},      {"h", "HH"},
        {"tS", "CH"},    {"dZ", "JH"},     {"m", "M"},     {"n", "N"},       {"N", "NG"},
        {"l", "L"},      {"l#", "L"},      {"r", "R"},     {"w", "W"},       {"j", "Y"},
        {"n-", "AH N"},  {"m-", "AH M"},   {"l-", "AH L"}, {"r-", "ER"},     {"@L", "AH L"},
        {"@", "AH"},     {"@2", "AH"},     {"@5", "AH"},   {"@-", "AH"},     {"a#", "AH"},
        {"V", "AH"},     {"3", "ER"},      {"3:", "ER"},   {"a", "AE"},      {"aa", "AE"},
        {"E", "EH"},     {"e", "EH"},      {"e@", "EH R"}, {"eI", "EY"},     {"I", "IH"},
        {"I2", "IH"},    {"I#", "IH"},     {"i", "IY"},    {"i:", "IY"},     {"i@", "IH R"},
        {"i@3", "IH R"}, {"0", "AA"},      {"A", "AA"},    {"A:", "AA"},     {"A@", "AA R"},
        {"O", "AO"},     {"O:", "AO"},     {"O2", "AO"},   {"O@", "AO R"},   {"o@", "AO R"},
        {"OI", "OY"},    {"o", "OW"},      {"oU", "OW"},   {"U", "UH"},      {"U@", "UH R"},
        {"u", "UW"},     {"u:", "UW"},     {"aI", "AY"},   {"aI@", "AY ER"}, {"aI3", "AY ER"},
        {"aU", "AW"},    {"aU@", "AW ER"},
    };
    return table;
}

}  // namespace

QString modelPhonesFromEspeak(const QString& espeakPhonemes) {
    QStringList out;
    for (QString token : espeakPhonemes.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // Stress, syllable and nasal marks carry nothing the model uses.
        token.remove(QRegularExpression(QStringLiteral("[',%=;~]")));
        // Names starting with '_' are skipped as pauses, and so is a token left empty after the
        // marks are removed.
        if (token.isEmpty() || token.startsWith(QLatin1Char('_'))) continue;
        auto it = phoneTable().constFind(token);
        // Extra length marks ("i::") mean the same phone.
        while (it == phoneTable().constEnd() && token.endsWith(QLatin1String("::"))) {
            token.chop(1);
            it = phoneTable().constFind(token);
        }
        // Returning empty at the first unknown name refuses the word rather than leaving a phone
        // out of its pronunciation.
        if (it == phoneTable().constEnd()) return {};
        out << *it;
    }
    // With the table above, "h @ l 'oU" becomes "HH AH L OW". A two-phone entry such as "AH N" is
    // added as it stands.
    return out.join(QLatin1Char(' '));
}

QString EspeakPronouncer::modelPhones(const QString& word) {
    const QByteArray text = word.toUtf8();
    QString phonemes;
    qel::speech::runOnSynthesisThread([&] {
        // If the voice cannot be set, phonemes stays empty and the result is empty, so the word is
        // refused.
        if (espeak_SetVoiceByName("en-us") != EE_OK) return;
        const void* p = text.constData();
        // Phoneme names separated by spaces; the call stops at punctuation.
        while (p) {
            // espeak_TextToPhonemes returns one clause at a time and advances p, setting it to
            // null at the end of the text. Bits 8 and up of the mode pick the separator character.
            const char* part = espeak_TextToPhonemes(&p, espeakCHARS_UTF8, ' ' << 8);
            // The space keeps the last name of one clause from running into the first of the next.
            if (part) phonemes += QString::fromUtf8(part) + QLatin1Char(' ');
        }
    });
    return modelPhonesFromEspeak(phonemes);
}

}  // namespace qel::speech
