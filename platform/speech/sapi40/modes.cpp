/*
 * Writes and reads the 4.0 engine mode lists in the registry tree. writeModes rebuilds the
 * text-to-speech and recognizer mode keys from the installed voices and models. registeredTTSModes
 * and registeredSRModes read a registry snapshot back into mode records. Mode and engine GUIDs are
 * version-5 UUIDs of fixed prefixes plus a name in one namespace, so the same name always yields
 * the same key. readCommon and writeCommon handle the shared fields, with Language stored as
 * uppercase hexadecimal text and parsed back in base 16.
 */
#include "modes.h"

#include "registry.h"

#include <QUuid>
#include <algorithm>
#include <numeric>

namespace qelspeech {

using namespace qelcom;

namespace {

// The namespace of our name-based mode and engine GUIDs.
const QUuid kModeNamespace(QStringLiteral("{8435048F-5858-457F-8973-5FFF6E30A2BA}"));

GUID nameBased(const QString& name) {
    const QUuid u = QUuid::createUuidV5(kModeNamespace, name);
    GUID g;
    g.data1 = u.data1;
    g.data2 = u.data2;
    g.data3 = u.data3;
    std::copy(std::begin(u.data4), std::end(u.data4), g.data4);
    return g;
}

template <size_t N>
void copyText(char16_t (&field)[N], const QString& text) {
    // One slot is kept for the terminator and longer text is cut: with N = 4, "abcdef" becomes
    // "abc" followed by 0.
    const qsizetype n = std::min<qsizetype>(text.size(), qsizetype(N) - 1);
    std::copy_n(text.utf16(), n, field);
    field[n] = 0;
}

void setText(RegKey* key, const char* name, const QString& text) {
    key->setValue(QString::fromLatin1(name), RegValue::fromText(text));
}
void setNumber(RegKey* key, const char* name, uint32_t value) {
    key->setValue(QString::fromLatin1(name), RegValue::fromDword(value));
}

QString text(const RegKey* key, const char* name) {
    const RegValue* v = key->value(QString::fromLatin1(name));
    return v ? v->toString() : QString();
}
uint32_t number(const RegKey* key, const char* name) {
    const RegValue* v = key->value(QString::fromLatin1(name));
    if (!v) return 0;
    // A missing value reads as 0, text is parsed as decimal, and text that is not a number also
    // gives 0.
    return v->type == RegValue::Dword ? v->dword : v->text.toUInt();
}

// The fields both record kinds share.
template <class Record>
void readCommon(const RegKey* key, const GUID& modeId, Record& r) {
    // An EngineGUID that does not parse becomes a default-constructed GUID instead of skipping the
    // mode.
    r.engineId = guidFromString(text(key, "EngineGUID")).value_or(GUID());
    copyText(r.manufacturerName, text(key, "Manufacturer"));
    copyText(r.productName, text(key, "Product"));
    r.modeId = modeId;
    copyText(r.modeName, text(key, "ModeName"));
    // writeCommon stores the language as uppercase hex, so 0x1A is written as "1A" and read back
    // in base 16; the cast keeps the low 16 bits.
    r.language.languageId = uint16_t(text(key, "Language").toUInt(nullptr, 16));
    copyText(r.language.dialect, text(key, "Dialect"));
}

void writeCommon(RegKey* key, const GUID& engine, const QString& maker, const QString& product,
                 const QString& modeName, LANGID language, const QString& dialect) {
    setText(key, "EngineGUID", guidToString(engine));
    setText(key, "Manufacturer", maker);
    setText(key, "Product", product);
    setText(key, "ModeName", modeName);
    setText(key, "Language", QString::number(language, 16).toUpper());
    setText(key, "Dialect", dialect);
}

template <class Record, class Read>
std::vector<Record> readModes(const char* where, Read read) {
    std::vector<Record> out;
    auto tree = registrySnapshot();
    const RegKey* modes = tree->find(QString::fromLatin1(where));
    if (!modes) return out;
    for (const auto& key : modes->children()) {
        // The key name, not any stored value, gives the mode's GUID.
        const auto id = guidFromString(key->name());
        if (!id) continue;
        Record r;
        readCommon(key.get(), *id, r);
        read(key.get(), r);
        out.push_back(r);
    }
    return out;
}

}  // namespace

GUID ttsModeId(const InstalledVoice& voice) {
    return nameBased(QStringLiteral("espeak-ng voice ") + voice.identifier);
}
QString ttsModeName(const InstalledVoice& voice) {
    return QStringLiteral("eSpeak NG 4.0 ") + voice.name.simplified();
}
GUID srModeId(const InstalledModel& model) {
    return nameBased(QStringLiteral("pocketsphinx model ") + model.name);
}
GUID ttsEngineId() {
    return nameBased(QStringLiteral("espeak-ng"));
}
GUID srEngineId() {
    return nameBased(QStringLiteral("pocketsphinx"));
}

bool writeModes(RegTree& tree, const std::vector<InstalledVoice>& voices,
                const std::vector<InstalledModel>& models) {
    // Both lists are removed first, so voices or models no longer installed leave no keys behind.
    tree.remove(QString::fromLatin1(kTTSModesKey));
    tree.remove(QString::fromLatin1(kSRModesKey));
    RegKey* tts = tree.create(QString::fromLatin1(kTTSModesKey));
    RegKey* sr = tree.create(QString::fromLatin1(kSRModesKey));
    // On false the old lists have already been removed.
    if (!tts || !sr) return false;
    for (const InstalledVoice& v : voices) {
        RegKey* k = tts->ensureChild(guidToString(ttsModeId(v)));
        writeCommon(k, ttsEngineId(), QStringLiteral("eSpeak NG"), QStringLiteral("eSpeak NG"),
                    ttsModeName(v), v.languageId, v.language);
        setText(k, "Speaker", v.name);
        setText(k, "Style", QStringLiteral("Normal"));
        // Gender 2 maps to female, 1 to male, and any other value to neutral.
        setNumber(k, "Gender",
                  v.gender == 2   ? kGenderFemale
                  : v.gender == 1 ? kGenderMale
                                  : kGenderNeutral);
        // An age of 0 is written as 30.
        setNumber(k, "Age", v.age ? uint32_t(v.age) : 30u);
        setText(k, "VoiceIdentifier", v.identifier);
    }
    for (const InstalledModel& m : models) {
        RegKey* k = sr->ensureChild(guidToString(srModeId(m)));
        writeCommon(k, srEngineId(), QStringLiteral("CMU Sphinx"), QStringLiteral("PocketSphinx"),
                    QStringLiteral("PocketSphinx ") + m.name, m.languageId, m.name);
        setNumber(k, "Sequencing", kSequencingContinuous);
        setNumber(k, "Grammars", kGrammarCommands | kGrammarDictation);
        setText(k, "ModelFolder", m.acousticModel);
        setText(k, "Dictionary", m.dictionary);
        setText(k, "LanguageModel", m.languageModel);
    }
    return true;
}

void removeModes(RegTree& tree) {
    // Only the Speech40 subtree is removed. The QEL key itself goes only when it has no children
    // and no values left, so other entries under it are kept.
    tree.remove(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\QEL\\Speech40"));
    const QString qel = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\QEL");
    const RegKey* k = tree.find(qel);
    if (k && k->children().empty() && k->values().isEmpty()) tree.remove(qel);
}

std::vector<TTSModeRecord> registeredTTSModes() {
    std::vector<QString> voices;  // each mode's espeak-ng voice
    auto modes = readModes<TTSModeRecord>(kTTSModesKey, [&](const RegKey* k, TTSModeRecord& r) {
        copyText(r.speaker, text(k, "Speaker"));
        copyText(r.style, text(k, "Style"));
        // Features, Interfaces and EngineFeatures are never written by writeModes and read as 0
        // when absent.
        r.gender = uint16_t(number(k, "Gender"));
        r.age = uint16_t(number(k, "Age"));
        r.features = number(k, "Features");
        r.interfaces = number(k, "Interfaces");
        r.engineFeatures = number(k, "EngineFeatures");
        voices.push_back(text(k, "VoiceIdentifier"));
    });
    // The mode of the user's voice first, the default of a new user; then by
    // language code, as the 5.1 voices are listed.
    const QString users = usersVoice();
    // voices was filled once per record in the same order as modes, so index i pairs a record with
    // its voice.
    std::vector<std::pair<bool, QString>> keys;
    // Each key is (not the user's voice, dialect), and false sorts first: keys (true,"en-us"),
    // (false,"fr") and (true,"de") give the order fr, de, en-us.
    for (size_t i = 0; i < modes.size(); ++i)
        keys.emplace_back(voices[i] != users, QString::fromUtf16(modes[i].language.dialect));
    std::vector<size_t> order(modes.size());
    std::iota(order.begin(), order.end(), size_t(0));
    // Sorting indexes with stable_sort keeps records with equal keys in their registry order.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return keys[a] < keys[b]; });
    std::vector<TTSModeRecord> out;
    out.reserve(modes.size());
    for (size_t i : order) out.push_back(modes[i]);
    return out;
}

std::vector<SRModeRecord> registeredSRModes() {
    // MaxWordsVocab and MaxWordsState are also not written by writeModes, so they read as 0 when
    // absent.
    return readModes<SRModeRecord>(kSRModesKey, [](const RegKey* k, SRModeRecord& r) {
        r.sequencing = number(k, "Sequencing");
        r.maxWordsVocab = number(k, "MaxWordsVocab");
        r.maxWordsState = number(k, "MaxWordsState");
        r.grammars = number(k, "Grammars");
        r.features = number(k, "Features");
        r.interfaces = number(k, "Interfaces");
        r.engineFeatures = number(k, "EngineFeatures");
    });
}

}  // namespace qelspeech
