// The speech stand-in: the system's languages from the POSIX locale, the
// 5.1 token category and tokens over the registry, the tokens and modes
// that registering each generation writes (and unregistering removes), and
// the 4.0 enumerators.
// ctest: LINK qel_speechplatform
// ctest: LINK qelsapi51
// ctest: LINK qelsapi40
#include "creation.h"
#include "engineinventory.h"
#include "registry.h"
#include "sapi40modes.h"
#include "sapi51classes.h"
#include "sapi51tokens.h"
#include "speechsystem.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace qelcom;
using namespace qelspeech;

namespace {

// Registry path of the voice tokens; each subkey is one token, and its key name equals the last
// segment of that token's id, so these tests can compare `regSubkeys` with `tokenIds`.
const QString kVoiceTokens = QString::fromLatin1(kVoicesCategory) + "\\Tokens";
const QString kRecognizerTokens = QString::fromLatin1(kRecognizersCategory) + "\\Tokens";

// Registers or unregisters a module into the registry file that init named. A failed load is
// reported as `E_FAIL`, so the caller's `QCOMPARE` with `S_OK` fails instead of using a null `m`.
HRESULT callModule(const char* path, bool add) {
    const LoadedModule* m = nullptr;
    if (FAILED(loadModule(QString::fromUtf8(path), &m))) return E_FAIL;
    return add ? m->registerServer() : m->unregisterServer();
}

// Points into the UTF-16 buffer of `text`, so the result is valid only while `text` lives. A
// temporary passed in lasts to the end of the full expression, which covers the call it is passed
// to.
const OLECHAR* w(const QString& text) {
    return reinterpret_cast<const OLECHAR*>(text.utf16());
}

// Takes a CoTaskMem text.
QString take(OLECHAR* text) {
    // The converted copy is made before the free, so the caller keeps nothing that points into the
    // freed text. Each CoTaskMem text must pass through here only once.
    const QString out = fromWide(text);
    CoTaskMemFree(text);
    return out;
}

// Any failure, creating the object or binding it to `id`, gives a null pointer, so callers can
// `QVERIFY` it. `SetId` on a key that does not exist fails with `SPERR_NOT_FOUND`, as
// `categoryAndTokens` shows.
ComPtr<ISpObjectTokenCategory> category(const QString& id) {
    ComPtr<ISpObjectTokenCategory> c;
    if (FAILED(
            createInstance(CLSID_SpObjectTokenCategory, ISpObjectTokenCategory::kIid, c.outVoid())))
        return {};
    if (FAILED(c->SetId(w(id), 0))) return {};
    return c;
}

// An empty filter is passed as null, meaning no filter. Each id is cut to its last backslash
// segment, e.g. `...\Tokens\en-us` gives `en-us`, in the enumerator's order. A failed `EnumTokens`
// yields `{"failed"}`, so a comparison with any expected list shows the failure.
QStringList tokenIds(ISpObjectTokenCategory* c, const QString& required = {},
                     const QString& optional = {}) {
    ComPtr<IEnumSpObjectTokens> e;
    if (FAILED(c->EnumTokens(required.isEmpty() ? nullptr : w(required),
                             optional.isEmpty() ? nullptr : w(optional), e.out())))
        return {"failed"};
    QStringList out;
    ComPtr<ISpObjectToken> t;
    ULONG fetched = 0;
    // One token per call; the loop stops at the first result other than `S_OK`, or a call that
    // fetched nothing.
    while (e->Next(1, t.out(), &fetched) == S_OK && fetched == 1) {
        OLECHAR* id = nullptr;
        t->GetId(&id);
        out << take(id).section(u'\\', -1);
    }
    return out;
}

QString tokenValue(ISpObjectToken* token, const char* name) {
    OLECHAR* v = nullptr;
    return SUCCEEDED(token->GetStringValue(name ? w(QString(name)) : nullptr, &v)) ? take(v)
                                                                                   : "<none>";
}

// Creates a 4.0 enumerator by class id and drains it one record at a time, copying each into the
// vector. If the class is not registered, the vector is empty, which callers catch with `empty()`
// or a size check.
template <class Enum, class Record>
std::vector<Record> allModes(const CLSID& clsid) {
    ComPtr<Enum> e;
    std::vector<Record> out;
    if (FAILED(createInstance(clsid, Enum::kIid, e.outVoid()))) return out;
    Record r;
    ULONG fetched = 0;
    while (e->Next(1, &r, &fetched) == S_OK && fetched == 1) out.push_back(r);
    return out;
}

}  // namespace

// Each test starts from init: a new registry file with the 5.1 module registered. Cleanup clears
// the locale variables so that a row's locale does not reach later tests.
class TestSpeechStandIn : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void languageFromLocale_data();
    void languageFromLocale();
    void languageTags_data();
    void languageTags();
    void versionIsFiveOne();
    void voiceAndRecognizerTokens();
    void categoryAndTokens();
    void attributeQueries();
    void defaultToken_data();
    void defaultToken();
    void reregisterKeepsForeignTokens();
    void generationsRegisterAlone();
    void fourZeroEnumerators();
    void modeGuidsSurviveReinstall();

private:
    // Holds the registry file. Each init replaces it, which deletes the previous folder and its
    // registry, so no test sees another's registrations.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestSpeechStandIn::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    // Set before registering, so the registration below and every registry call in the test use
    // this test's file.
    qputenv("QELCOM_REGISTRY", m_dir->filePath("registry.reg").toLocal8Bit());
    // Every test begins with only the 5.1 classes registered; `generationsRegisterAlone` relies on
    // the 4.0 enumerator being absent here.
    QCOMPARE(callModule(QEL_TARGET_FILE_qelsapi51, true), S_OK);
}

void TestSpeechStandIn::cleanup() {
    // `defaultToken` sets `LC_ALL` only for non-empty rows, so an empty row gets "nothing set"
    // only because this runs after every test.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) qunsetenv(name);
}

void TestSpeechStandIn::languageFromLocale_data() {
    QTest::addColumn<QByteArray>("lcAll");
    QTest::addColumn<QByteArray>("lcMessages");
    QTest::addColumn<QByteArray>("lang");
    QTest::addColumn<int>("expected");
    QTest::newRow("LANG") << QByteArray() << QByteArray() << QByteArray("de_DE.UTF-8") << 0x407;
    QTest::newRow("LC_ALL wins") << QByteArray("fr_CA") << QByteArray("de_DE")
                                 << QByteArray("en_GB") << 0xC0C;
    QTest::newRow("LC_MESSAGES over LANG")
        << QByteArray() << QByteArray("pt_BR.UTF-8") << QByteArray("en_GB") << 0x416;
    QTest::newRow("Swiss German") << QByteArray("de_CH.UTF-8") << QByteArray() << QByteArray()
                                  << 0x807;
    QTest::newRow("region unknown") << QByteArray("de_BE") << QByteArray() << QByteArray() << 0x407;
    QTest::newRow("modifier") << QByteArray("es_ES@euro") << QByteArray() << QByteArray() << 0xC0A;
    // `LC_ALL=C` still wins over `LANG=de_DE`; a set but neutral locale is not skipped in favour
    // of the next variable.
    QTest::newRow("C") << QByteArray("C") << QByteArray() << QByteArray("de_DE") << 0x409;
    QTest::newRow("POSIX") << QByteArray() << QByteArray("POSIX") << QByteArray() << 0x409;
    QTest::newRow("C.UTF-8") << QByteArray("C.UTF-8") << QByteArray() << QByteArray() << 0x409;
    QTest::newRow("unknown") << QByteArray("tlh_XX") << QByteArray() << QByteArray() << 0x409;
    QTest::newRow("nothing set") << QByteArray() << QByteArray() << QByteArray() << 0x409;
}

void TestSpeechStandIn::languageFromLocale() {
    QFETCH(QByteArray, lcAll);
    QFETCH(QByteArray, lcMessages);
    QFETCH(QByteArray, lang);
    QFETCH(int, expected);
    // An empty value unsets the variable, so a value set by an earlier row or test cannot decide
    // this row.
    for (auto [name, value] :
         {std::pair{"LC_ALL", lcAll}, {"LC_MESSAGES", lcMessages}, {"LANG", lang}}) {
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    // Both calls must agree on the one locale-derived value.
    QCOMPARE(int(GetUserDefaultUILanguage()), expected);
    QCOMPARE(int(GetUserDefaultLangID()), expected);
}

void TestSpeechStandIn::languageTags_data() {
    QTest::addColumn<QString>("tag");
    // 0 means `lcidFromLanguageTag` returned no value. Case is ignored; a script subtag before the
    // region is passed over (`zh-Hant-TW`); variants and private-use parts after the region do not
    // change the result; a numeric region is accepted.
    QTest::addColumn<int>("expected");  // 0: none
    QTest::newRow("in the table") << "en-gb" << 0x809;
    QTest::newRow("variant") << "en-gb-scotland" << 0x809;
    QTest::newRow("private use") << "en-gb-x-rp" << 0x809;
    QTest::newRow("private use, capitals") << "en-GB-x-gbcwmd" << 0x809;
    QTest::newRow("script before the region") << "zh-Hant-TW" << 0x404;
    QTest::newRow("region not in the table") << "de-be-1996" << 0x407;
    QTest::newRow("private use only") << "de-x-foo" << 0x407;
    QTest::newRow("numeric region") << "es-419" << 0x80A;
    QTest::newRow("unknown language") << "chr-US-Qaaa-x-west" << 0;
}

// A code not in the table takes its language and region, then its language.
void TestSpeechStandIn::languageTags() {
    QFETCH(QString, tag);
    QFETCH(int, expected);
    QCOMPARE(int(lcidFromLanguageTag(tag).value_or(0)), expected);
}

void TestSpeechStandIn::versionIsFiveOne() {
    SystemVersion v;
    QVERIFY(getSystemVersion(&v));
    QCOMPARE(v.platform, kPlatformNT);
    QCOMPARE(v.major, 5u);
    QCOMPARE(v.minor, 1u);
}

void TestSpeechStandIn::voiceAndRecognizerTokens() {
    // The tokens written by init's registration: exactly one per installed voice, more than ten of
    // them.
    const auto voices = installedVoices();
    QVERIFY(voices.size() > 10);
    QCOMPARE(regSubkeys(kVoiceTokens).size(), qsizetype(voices.size()));
    // Described by espeak-ng's readable names, keyed by the language code.
    const QString us = kVoiceTokens + "\\en-us";
    QCOMPARE(regQueryText(us), QString("English (America)"));
    QCOMPARE(regQueryText(us, "409"), QString("English (America)"));
    QCOMPARE(regQueryText(kVoiceTokens + "\\de", "407"), QString("German"));
    // No token's default value equals its key name, so every voice got a readable name and not its
    // code.
    for (const QString& name : regSubkeys(kVoiceTokens))
        QVERIFY2(regQueryText(kVoiceTokens + u'\\' + name) != name, qPrintable(name));
    // Each British variant, including private-use ones, gets its language attribute from the
    // `en-gb` part of its code.
    for (const char* british : {"en-gb-scotland", "en-gb-x-rp", "en-gb-x-gbclan", "en-gb-x-gbcwmd"})
        QCOMPARE(regQueryText(kVoiceTokens + u'\\' + british + "\\Attributes", "Language"),
                 QString("809"));
    QCOMPARE(regQueryText(us, "CLSID"), guidToString(CLSID_EspeakVoice));
    QCOMPARE(regQueryText(us, "VoiceIdentifier"), QString("gmw/en-US"));
    QCOMPARE(regQueryText(us + "\\Attributes", "Language"), QString("409"));
    QCOMPARE(regQueryText(us + "\\Attributes", "Vendor"), QString("eSpeak NG"));
    QCOMPARE(regQueryText(us + "\\Attributes", "Name"), QString("English (America)"));
    QCOMPARE(regQueryText(us + "\\Attributes", "Age"), QString("Adult"));
    QCOMPARE(regQueryText(us + "\\Attributes", "Gender"), QString("Male"));

    // Registration writes exactly one recognizer token, and its model paths must point at files
    // that exist.
    const QString rec = kRecognizerTokens + "\\en-us";
    QCOMPARE(regSubkeys(kRecognizerTokens), QStringList{"en-us"});
    QCOMPARE(regQueryText(rec), QString("en-us"));
    QCOMPARE(regQueryText(rec + "\\Attributes", "Language"), QString("409"));
    QCOMPARE(regQueryText(rec + "\\Attributes", "SpeakingStyle"), QString("Continuous"));
    QVERIFY(regQueryValue(rec + "\\Attributes", "Dictation"));
    QVERIFY(QFileInfo::exists(regQueryText(rec, "ModelFolder") + "/mdef"));
    QVERIFY(regQueryText(rec, "Dictionary").endsWith(".dict"));
    QVERIFY(QFileInfo::exists(regQueryText(rec, "Dictionary")));
    QVERIFY(QFileInfo::exists(regQueryText(rec, "LanguageModel")));
}

void TestSpeechStandIn::categoryAndTokens() {
    ComPtr<ISpObjectTokenCategory> missing;
    QCOMPARE(createInstance(CLSID_SpObjectTokenCategory, ISpObjectTokenCategory::kIid,
                            missing.outVoid()),
             S_OK);
    // A failed `SetId` leaves the object unbound, so `GetId` then reports `SPERR_UNINITIALIZED`
    // rather than a stale id.
    QCOMPARE(missing->SetId(w("HKEY_LOCAL_MACHINE\\SOFTWARE\\Nothing"), 0), SPERR_NOT_FOUND);
    OLECHAR* none = nullptr;
    QCOMPARE(missing->GetId(&none), SPERR_UNINITIALIZED);

    auto voices = category(kVoicesCategory);
    QVERIFY(voices);
    // Once bound, a category refuses a second `SetId`, even with the same id.
    QCOMPARE(voices->SetId(w(kVoicesCategory), 0), SPERR_ALREADY_INITIALIZED);
    OLECHAR* id = nullptr;
    QCOMPARE(voices->GetId(&id), S_OK);
    QCOMPARE(take(id), QString(kVoicesCategory));
    QStringList keys = regSubkeys(kVoiceTokens);
    // No locale is set here, so the default is `en-us` (see the "nothing set" row of
    // `defaultToken`). The expected order is the registry's key order, with the default moved to
    // the front.
    keys.move(keys.indexOf("en-us"), 0);  // the default leads
    QCOMPARE(tokenIds(voices.get()), keys);

    ComPtr<IEnumSpObjectTokens> e;
    QCOMPARE(voices->EnumTokens(nullptr, nullptr, e.out()), S_OK);
    ULONG count = 0;
    e->GetCount(&count);
    QCOMPARE(count, ULONG(installedVoices().size()));
    ComPtr<ISpObjectToken> token;
    // `Item` is zero-based, so index `count` is one past the last token.
    QCOMPARE(e->Item(count, token.out()), SPERR_NOT_FOUND);
    // After skipping `count - 1` tokens, one remains. The clone starts at the same place, so
    // asking it for two fetches one and returns `S_FALSE`. The raw array is not owned, hence the
    // manual `Release`.
    QCOMPARE(e->Skip(count - 1), S_OK);
    ComPtr<IEnumSpObjectTokens> clone;
    e->Clone(clone.out());
    ULONG fetched = 0;
    ISpObjectToken* raw[2] = {};
    QCOMPARE(clone->Next(2, raw, &fetched), S_FALSE);
    QCOMPARE(fetched, 1u);
    raw[0]->Release();

    // A token read through its data-key members.
    auto t = category(kVoicesCategory);
    ComPtr<IEnumSpObjectTokens> all;
    t->EnumTokens(w("Language=409"), nullptr, all.out());
    QCOMPARE(all->Item(0, token.out()), S_OK);
    QCOMPARE(tokenValue(token.get(), nullptr).isEmpty(), false);
    QCOMPARE(tokenValue(token.get(), "NoSuchValue"), QString("<none>"));
    OLECHAR* v = nullptr;
    QCOMPARE(token->GetStringValue(w("NoSuchValue"), &v), SPERR_NOT_FOUND);
    ComPtr<ISpDataKey> attributes;
    QCOMPARE(token->OpenKey(w("Attributes"), attributes.out()), S_OK);
    OLECHAR* language = nullptr;
    // Value names are matched regardless of case; the stored name is `Language`.
    QCOMPARE(attributes->GetStringValue(w("language"), &language), S_OK);  // any case
    QCOMPARE(take(language), QString("409"));
    ComPtr<ISpDataKey> nothing;
    QCOMPARE(token->OpenKey(w("Missing"), nothing.out()), SPERR_NOT_FOUND);
    OLECHAR* sub = nullptr;
    // The `en-us` token has exactly one subkey, so index 1 is past the end.
    QCOMPARE(token->EnumKeys(0, &sub), S_OK);
    QCOMPARE(take(sub), QString("Attributes"));
    QCOMPARE(token->EnumKeys(1, &sub), SPERR_NOT_FOUND);
    // An initialized token refuses a second `SetId`, as the category does.
    QCOMPARE(token->SetId(nullptr, w(kVoiceTokens + "\\en-us"), 0), SPERR_ALREADY_INITIALIZED);
}

void TestSpeechStandIn::attributeQueries() {
    auto voices = category(kVoicesCategory);
    const QStringList us = tokenIds(voices.get(), "Language=409");
    QVERIFY(us.contains("en-us"));
    for (const QString& name : us)
        QCOMPARE(regQueryText(kVoiceTokens + u'\\' + name + "\\Attributes", "Language"),
                 QString("409"));
    // `;` joins required attributes, and every one must match. Values match regardless of case,
    // since "male" finds tokens whose stored `Gender` is `Male`.
    const QStringList usMale = tokenIds(voices.get(), "Language=409;Gender=male");
    QCOMPARE(usMale, us);  // espeak-ng's voices are male by default
    QCOMPARE(tokenIds(voices.get(), "Gender=Female"), QStringList());
    // An attribute named without a value matches every token that has it; each voice has `Vendor`.
    QCOMPARE(tokenIds(voices.get(), "Vendor"), tokenIds(voices.get()));
    QCOMPARE(tokenIds(voices.get(), "NoSuchAttribute"), QStringList());
    // Optional attributes order, they do not filter.
    const QStringList ordered = tokenIds(voices.get(), {}, "Language=809");
    QCOMPARE(ordered.size(), tokenIds(voices.get()).size());
    QCOMPARE(regQueryText(kVoiceTokens + u'\\' + ordered[0] + "\\Attributes", "Language"),
             QString("809"));
    // A value listing several languages matches each.
    regSetValue(kVoiceTokens + "\\en-us\\Attributes", "Language", RegValue::fromText("409;9"));
    QVERIFY(tokenIds(voices.get(), "Language=9").contains("en-us"));
}

void TestSpeechStandIn::defaultToken_data() {
    // Value for `LC_ALL`; the default voice is expected to follow it, falling back to `en-us` when
    // the locale gives no voice.
    QTest::addColumn<QByteArray>("locale");  // LC_ALL; empty: none set
    QTest::addColumn<QString>("voice");
    QTest::newRow("nothing set") << QByteArray() << "en-us";
    QTest::newRow("C") << QByteArray("C") << "en-us";
    QTest::newRow("German") << QByteArray("de_DE.UTF-8") << "de";
    QTest::newRow("Austrian: the base language") << QByteArray("de_AT") << "de";
    QTest::newRow("British") << QByteArray("en_GB.UTF-8") << "en-gb";
    QTest::newRow("no voice of the language") << QByteArray("fo_FO") << "en-us";
    QTest::newRow("unknown") << QByteArray("tlh_XX") << "en-us";
    // espeak-ng's own choice for the language, not the first variant by code.
    for (const char* english : {"en_AU", "en_NZ", "en_CA", "en_IE", "en_ZA.UTF-8"})
        QTest::newRow(english) << QByteArray(english) << "en-gb";
    QTest::newRow("Canadian French") << QByteArray("fr_CA.UTF-8") << "fr-fr";
    QTest::newRow("Luxembourg French") << QByteArray("fr_LU") << "fr-fr";
    QTest::newRow("Serbian") << QByteArray("sr_RS@latin") << "sr";
    QTest::newRow("Hindi") << QByteArray("hi_IN") << "hi";
    QTest::newRow("Vietnamese") << QByteArray("vi_VN") << "vi";
    QTest::newRow("Welsh") << QByteArray("cy_GB.UTF-8") << "cy";
}

// The voice of the user's language is the default and is listed first (the
// 4.0 modes too); a DefaultTokenId names another.
void TestSpeechStandIn::defaultToken() {
    QFETCH(QByteArray, locale);
    QFETCH(QString, voice);
    // The category computes its default when asked, so the locale must be set before
    // `GetDefaultTokenId`.
    if (!locale.isEmpty()) qputenv("LC_ALL", locale);
    auto voices = category(kVoicesCategory);
    OLECHAR* id = nullptr;
    QCOMPARE(voices->GetDefaultTokenId(&id), S_OK);
    QCOMPARE(take(id), kVoiceTokens + u'\\' + voice);
    QCOMPARE(tokenIds(voices.get()).value(0), voice);
    QCOMPARE(tokenIds(voices.get()).size(), regSubkeys(kVoiceTokens).size());
    // The 4.0 modes list the same voice first.
    QCOMPARE(callModule(QEL_TARGET_FILE_qelsapi40, true), S_OK);
    const auto modes = allModes<ITTSEnumW, TTSModeRecord>(CLSID_TTSEnumerator);
    QVERIFY(!modes.empty());
    QCOMPARE(QString::fromUtf16(modes.front().language.dialect), voice);
    // A `DefaultTokenId` value in the category key overrides the locale's choice and moves `af` to
    // the front, even with `LC_ALL` still set.
    regSetValue(kVoicesCategory, "DefaultTokenId", RegValue::fromText(kVoiceTokens + "\\af"));
    QCOMPARE(voices->GetDefaultTokenId(&id), S_OK);
    QCOMPARE(take(id), kVoiceTokens + "\\af");
    QCOMPARE(tokenIds(voices.get()).value(0), QString("af"));
}

void TestSpeechStandIn::reregisterKeepsForeignTokens() {
    // `Other` stands for a token this module did not write; `Stale` is an extra subkey inside one
    // of its own tokens.
    regSetValue(kVoiceTokens + "\\Other", "", RegValue::fromText("Other voice"));
    regCreateKey(kVoiceTokens + "\\en-us\\Stale");
    QCOMPARE(callModule(QEL_TARGET_FILE_qelsapi51, true), S_OK);
    QCOMPARE(regQueryText(kVoiceTokens + "\\Other"), QString("Other voice"));
    // Re-registering rewrites the module's own tokens, dropping subkeys it did not write, and
    // keeps a foreign token: one more key than there are voices.
    QVERIFY(!regKeyExists(kVoiceTokens + "\\en-us\\Stale"));
    QCOMPARE(regSubkeys(kVoiceTokens).size(), qsizetype(installedVoices().size() + 1));

    // Unregistering removes only what the module wrote: its tokens, the recognizer category and
    // its class key. `Other` stays.
    QCOMPARE(callModule(QEL_TARGET_FILE_qelsapi51, false), S_OK);
    QCOMPARE(regSubkeys(kVoiceTokens), QStringList{"Other"});
    QVERIFY(!regKeyExists(kRecognizersCategory));
    QVERIFY(!regKeyExists("HKCR\\CLSID\\" + guidToString(CLSID_SpObjectTokenCategory)));
    regDeleteKey(kVoiceTokens + "\\Other");
    // With no foreign token left, a register and unregister cycle leaves nothing under the
    // `Microsoft` key, so no emptied parent keys remain.
    QCOMPARE(callModule(QEL_TARGET_FILE_qelsapi51, true), S_OK);
    QCOMPARE(callModule(QEL_TARGET_FILE_qelsapi51, false), S_OK);
    QVERIFY(!regKeyExists("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft"));
}

void TestSpeechStandIn::generationsRegisterAlone() {
    ComPtr<ITTSEnumW> modes;
    // Only the 5.1 module is registered at this point (from init), so the 4.0 enumerator class is
    // absent.
    QCOMPARE(createInstance(CLSID_TTSEnumerator, ITTSEnumW::kIid, modes.outVoid()),
             REGDB_E_CLASSNOTREG);
    QCOMPARE(callModule(QEL_TARGET_FILE_qelsapi40, true), S_OK);
    QCOMPARE(callModule(QEL_TARGET_FILE_qelsapi51, false), S_OK);
    // The 4.0 classes work with the 5.1 module unregistered, and the 5.1 category is gone: each
    // generation registers and unregisters only its own classes.
    QCOMPARE(createInstance(CLSID_TTSEnumerator, ITTSEnumW::kIid, modes.outVoid()), S_OK);
    ComPtr<ISpObjectTokenCategory> c;
    QCOMPARE(createInstance(CLSID_SpObjectTokenCategory, ISpObjectTokenCategory::kIid, c.outVoid()),
             REGDB_E_CLASSNOTREG);
    // Unregistering 4.0 removes its modes key, the `QEL` key and its recognizer enumerator too.
    QCOMPARE(callModule(QEL_TARGET_FILE_qelsapi40, false), S_OK);
    QVERIFY(!regKeyExists(kTTSModesKey));
    QVERIFY(!regKeyExists("HKEY_LOCAL_MACHINE\\SOFTWARE\\QEL"));
    QCOMPARE(createInstance(CLSID_SREnumerator, ISREnumW::kIid, modes.outVoid()),
             REGDB_E_CLASSNOTREG);
}

void TestSpeechStandIn::fourZeroEnumerators() {
    QCOMPARE(callModule(QEL_TARGET_FILE_qelsapi40, true), S_OK);
    const auto voices = installedVoices();
    const auto tts = allModes<ITTSEnumW, TTSModeRecord>(CLSID_TTSEnumerator);
    // One TTS mode per installed voice; each mode name is "eSpeak NG 4.0 " followed by the voice's
    // readable name.
    QCOMPARE(tts.size(), voices.size());
    const auto us = std::find_if(tts.begin(), tts.end(), [](const TTSModeRecord& r) {
        return QString::fromUtf16(r.language.dialect) == "en-us";
    });
    QVERIFY(us != tts.end());
    QCOMPARE(QString::fromUtf16(us->modeName), QString("eSpeak NG 4.0 English (America)"));
    QCOMPARE(us->language.languageId, uint16_t(0x409));
    QCOMPARE(us->gender, kGenderMale);
    QCOMPARE(QString::fromUtf16(us->manufacturerName), QString("eSpeak NG"));
    QVERIFY(!us->modeId.isNull());
    // The `en-us` mode shares its engine id with the first mode.
    QVERIFY(us->engineId == tts.front().engineId);

    const auto sr = allModes<ISREnumW, SRModeRecord>(CLSID_SREnumerator);
    // Exactly one recognizer mode, matching the single 5.1 recognizer token.
    QCOMPARE(sr.size(), size_t(1));
    QCOMPARE(QString::fromUtf16(sr[0].modeName), QString("PocketSphinx en-us"));
    QCOMPARE(sr[0].sequencing, kSequencingContinuous);
    QCOMPARE(sr[0].grammars, kGrammarCommands | kGrammarDictation);
    QCOMPARE(sr[0].language.languageId, uint16_t(0x409));

    // Several at a time, skipping and cloning keep one place each.
    ComPtr<ITTSEnumW> e;
    createInstance(CLSID_TTSEnumerator, ITTSEnumW::kIid, e.outVoid());
    TTSModeRecord three[3];
    ULONG fetched = 0;
    // Taking three records leaves `e` at index 3. The clone copies that place, so its next record
    // is `tts[3]`, while `e` is skipped past the end and then fetches nothing. This relies on
    // there being more than three modes (more than ten voices).
    QCOMPARE(e->Next(3, three, &fetched), S_OK);
    QCOMPARE(fetched, 3u);
    QVERIFY(three[2].modeId == tts[2].modeId);
    ComPtr<ITTSEnumW> clone;
    QCOMPARE(e->Clone(clone.out()), S_OK);
    QCOMPARE(e->Skip(ULONG(tts.size())), S_FALSE);
    QCOMPARE(e->Next(1, three, &fetched), S_FALSE);
    QCOMPARE(fetched, 0u);
    QCOMPARE(clone->Next(1, three, &fetched), S_OK);
    QVERIFY(three[0].modeId == tts[3].modeId);
    // `Reset` returns only `e` to the first mode.
    QCOMPARE(e->Reset(), S_OK);
    QCOMPARE(e->Next(1, three, &fetched), S_OK);
    QVERIFY(three[0].modeId == tts[0].modeId);
}

// Unregistering and registering again must give the same mode ids at the same indexes, so both the
// ids and the mode order stay the same.
void TestSpeechStandIn::modeGuidsSurviveReinstall() {
    QCOMPARE(callModule(QEL_TARGET_FILE_qelsapi40, true), S_OK);
    const auto before = allModes<ISREnumW, SRModeRecord>(CLSID_SREnumerator);
    const auto ttsBefore = allModes<ITTSEnumW, TTSModeRecord>(CLSID_TTSEnumerator);
    QCOMPARE(callModule(QEL_TARGET_FILE_qelsapi40, false), S_OK);
    QCOMPARE(callModule(QEL_TARGET_FILE_qelsapi40, true), S_OK);
    const auto after = allModes<ISREnumW, SRModeRecord>(CLSID_SREnumerator);
    const auto ttsAfter = allModes<ITTSEnumW, TTSModeRecord>(CLSID_TTSEnumerator);
    QCOMPARE(after.size(), before.size());
    QVERIFY(after[0].modeId == before[0].modeId);
    QCOMPARE(ttsAfter.size(), ttsBefore.size());
    for (size_t i = 0; i < ttsAfter.size(); ++i) QVERIFY(ttsAfter[i].modeId == ttsBefore[i].modeId);
    // A name-based (version 5) GUID of the model name: another machine gets the same one.
    QCOMPARE(guidToString(before[0].modeId), QString("{42797617-5E7F-5E26-9886-44E9DD22652F}"));
}

QTEST_GUILESS_MAIN(TestSpeechStandIn)
#include "tst_speechstandin.moc"
