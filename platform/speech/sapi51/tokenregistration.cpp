/*
 * Writes and removes the registry tokens for installed espeak-ng voices and PocketSphinx models in
 * a RegTree. Writing first drops every token whose CLSID is one of the two engine classes, then
 * adds one token per voice and per model, each with its Attributes key. Removal drops the same
 * tokens and then prunes category and parent keys left empty. A token's key name starts from the
 * language code or model name and gets a numeric suffix when it collides.
 */
#include "tokenregistration.h"

#include "sapi51classes.h"

#include <QSet>

namespace qelspeech {

using namespace qelcom;

namespace {

// The category path plus \Tokens, under which each token is a child key.
QString tokensKey(const char* category) {
    return QString::fromLatin1(category) + QStringLiteral("\\Tokens");
}

// Upper-case hex without leading zeros; for example, 0x409 gives "409", the form tokenLanguages in
// tokens.cpp parses back.
QString hexLanguage(LANGID id) {
    return QString::number(id, 16).toUpper();
}

void setText(RegKey* key, const QString& name, const QString& text) {
    key->setValue(name, RegValue::fromText(text));
}

// Drops every token of the category whose CLSID is ours.
void removeOurs(RegTree& tree, const char* category, const CLSID& clsid) {
    RegKey* tokens = tree.find(tokensKey(category));
    if (!tokens) return;
    const QString ours = guidToString(clsid);
    for (const QString& name : tokens->childNames()) {
        // A token without a CLSID value is kept; the GUID text is compared without regard to case.
        const RegValue* v = tokens->child(name)->value(QStringLiteral("CLSID"));
        if (v && v->text.compare(ours, Qt::CaseInsensitive) == 0) tokens->removeChild(name);
    }
}

// The first free key name from base ("en-us", "en-us-2", ...).
QString freeName(RegKey* tokens, const QString& base) {
    QString name = base;
    // For example, with en-us and en-us-2 present, the loop tries en-us, then en-us-2, and returns
    // en-us-3.
    for (int n = 2; tokens->child(name); ++n) name = base + u'-' + QString::number(n);
    return name;
}

// A new token key named from `name`, with its descriptions: the default one
// and the one named by its language.
RegKey* newToken(RegKey* tokens, const QString& name, const QString& description, LANGID language,
                 const CLSID& clsid) {
    RegKey* token = tokens->ensureChild(freeName(tokens, name));
    if (!token) return nullptr;
    // The unnamed default value holds the description; a zero language adds no copy under a
    // language name.
    setText(token, QString(), description);
    if (language) setText(token, hexLanguage(language), description);
    setText(token, QStringLiteral("CLSID"), guidToString(clsid));
    return token;
}

void removeIfEmpty(RegTree& tree, const QString& path) {
    const RegKey* k = tree.find(path);
    // A key is removed only when it has neither children nor values, so any other content keeps
    // it.
    if (k && k->children().empty() && k->values().isEmpty()) tree.remove(path);
}

}  // namespace

// Age in years to its attribute word: under 2 Baby, 2 to 4 Toddler, 5 to 17 Adolescent, 18 to 64
// Adult, 65 and over Elderly.
QString ageAttribute(int years) {
    if (years == 0) return QStringLiteral("Adult");  // espeak-ng leaves most voices' age open
    if (years < 2) return QStringLiteral("Baby");
    if (years < 5) return QStringLiteral("Toddler");
    if (years < 18) return QStringLiteral("Adolescent");
    if (years < 65) return QStringLiteral("Adult");
    return QStringLiteral("Elderly");
}

// 2 is Female, 1 is Male, and any other value is Neutral.
QString genderAttribute(int gender) {
    return gender == 2   ? QStringLiteral("Female")
           : gender == 1 ? QStringLiteral("Male")
                         : QStringLiteral("Neutral");
}

bool writeEngineTokens(RegTree& tree, const std::vector<InstalledVoice>& voices,
                       const std::vector<InstalledModel>& models) {
    // Old tokens go first, so freeName does not add suffixes against stale keys from an earlier
    // write.
    removeOurs(tree, kVoicesCategory, CLSID_EspeakVoice);
    removeOurs(tree, kRecognizersCategory, CLSID_SphinxRecognizer);
    RegKey* voiceTokens = tree.create(tokensKey(kVoicesCategory));
    RegKey* recognizerTokens = tree.create(tokensKey(kRecognizersCategory));
    // Both Tokens keys are created even when there are no voices or models.
    if (!voiceTokens || !recognizerTokens) return false;

    for (const InstalledVoice& v : voices) {
        // Users pick a voice by espeak-ng's readable name; the key keeps the
        // language code, which saved engine choices name.
        const QString readable = v.name.simplified();
        // The key name comes from the language code, such as en-us; the description is the
        // readable name, or the language code when the simplified name is blank.
        RegKey* token =
            newToken(voiceTokens, v.language, readable.isEmpty() ? v.language : readable,
                     v.languageId, CLSID_EspeakVoice);
        // A failure part-way leaves the tokens already written in the tree.
        if (!token) return false;
        // What the voice class selects the espeak-ng voice by.
        setText(token, QStringLiteral("VoiceIdentifier"), v.identifier);
        RegKey* a = token->ensureChild(QStringLiteral("Attributes"));
        setText(a, QStringLiteral("Age"), ageAttribute(v.age));
        setText(a, QStringLiteral("Gender"), genderAttribute(v.gender));
        setText(a, QStringLiteral("Language"), hexLanguage(v.languageId));
        setText(a, QStringLiteral("Vendor"), QStringLiteral("eSpeak NG"));
        setText(a, QStringLiteral("Name"), v.name);
    }
    for (const InstalledModel& m : models) {
        RegKey* token =
            newToken(recognizerTokens, m.name, m.name, m.languageId, CLSID_SphinxRecognizer);
        if (!token) return false;
        // The three paths the recognizer reads its model from.
        setText(token, QStringLiteral("ModelFolder"), m.acousticModel);
        setText(token, QStringLiteral("Dictionary"), m.dictionary);
        setText(token, QStringLiteral("LanguageModel"), m.languageModel);
        RegKey* a = token->ensureChild(QStringLiteral("Attributes"));
        setText(a, QStringLiteral("Language"), hexLanguage(m.languageId));
        setText(a, QStringLiteral("SpeakingStyle"), QStringLiteral("Continuous"));
        // Dictation is present with empty text; attributesMatch treats a bare attribute name as
        // met by the attribute's presence alone.
        setText(a, QStringLiteral("Dictation"), QString());
        setText(a, QStringLiteral("Vendor"), QStringLiteral("CMU Sphinx"));
        setText(a, QStringLiteral("Name"), QStringLiteral("PocketSphinx ") + m.name);
    }
    return true;
}

void removeEngineTokens(RegTree& tree) {
    removeOurs(tree, kVoicesCategory, CLSID_EspeakVoice);
    removeOurs(tree, kRecognizersCategory, CLSID_SphinxRecognizer);
    // Each Tokens key is pruned before its category, so an emptied Tokens key no longer keeps its
    // parent; the two parent keys are pruned after that, in the same upward order.
    for (const char* category : {kVoicesCategory, kRecognizersCategory}) {
        removeIfEmpty(tree, tokensKey(category));
        removeIfEmpty(tree, QString::fromLatin1(category));
    }
    removeIfEmpty(tree, QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech"));
    removeIfEmpty(tree, QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft"));
}

}  // namespace qelspeech
