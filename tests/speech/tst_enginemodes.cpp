// The engine lists and mode collections over the speech stand-in in a
// temporary registry: fill rule A on planted tokens, 4.0 records, Item by
// every index kind, nested enumeration, Init twice, either generation or
// neither installed, and two threads filling the lists at once.
// ctest: LINK qel_speech
// ctest: LINK qelsapi51
// ctest: LINK qelsapi40
#include "creation.h"
#include "engines.h"
#include "classtable.h"
#include "engineinventory.h"
#include "sapi40modes.h"
#include "registry.h"
#include "sapi51classes.h"
#include "vocalithspeech.h"

#include <QTemporaryDir>
#include <QtTest>
#include <thread>

using namespace qelcom;
using namespace vocalith;

namespace {

// Parent keys of the planted 5.1 voice and recognizer tokens. When a test plants its own tokens,
// install deletes and recreates both keys, and each planted token's identifier is this path, a
// backslash and its key name.
const QString kVoiceTokens = QString::fromLatin1(qelspeech::kVoicesCategory) + "\\Tokens";
const QString kRecognizerTokens = QString::fromLatin1(qelspeech::kRecognizersCategory) + "\\Tokens";
// The mode of espeak-ng's gmw/en-US voice, as controls saved it.
const QString kEnUsModeGuid = QStringLiteral("{DA2DE6FA-A7C9-53E9-9214-087A99211BC2}");

// Loads the module file and runs its register or unregister entry. A module that cannot be loaded
// gives E_FAIL in place of the entry's own result. Only registration is used in this file.
HRESULT callModule(const char* path, bool add) {
    const LoadedModule* m = nullptr;
    if (FAILED(loadModule(QString::fromUtf8(path), &m))) return E_FAIL;
    return add ? m->registerServer() : m->unregisterServer();
}

// The four lists are reached through functions that return references, so they outlive a single
// test. fillOnceThenKeep shows that a filled list ignores later fills, so clearing them before and
// after each test makes every fill read the current test's registry.
void clearLists() {
    for (EngineList* list :
         {&Sapi5Recognizers(), &Sapi5Voices(), &Sapi4RecognizerModes(), &Sapi4TTSModes()})
        list->clear();
}

// Plants a token: "name" then "value=text" items separated by "|"; an item
// "A:value=text" goes to the Attributes key, "A:" alone makes it empty.
void plant(const QString& tokens, const QString& spec) {
    // The first item is the key name. For example, "Anna|@=Anna|A:Age=adult" creates Tokens\Anna
    // with the default value Anna and Attributes\Age set to adult.
    const QStringList items = spec.split(u'|');
    const QString key = tokens + u'\\' + items[0];
    regCreateKey(key);
    for (const QString& item : items.mid(1)) {
        const bool attribute = item.startsWith("A:");
        const QString where = attribute ? key + "\\Attributes" : key;
        const QString nameValue = attribute ? item.mid(2) : item;
        // Only "A:" or an empty item reaches here, and either leaves a key with no values.
        // "A:Dictation=" is not empty: it sets a value with empty text.
        if (nameValue.isEmpty()) {
            regCreateKey(where);
            continue;
        }
        // The name is the text before the first '=', and the value keeps everything after it, any
        // further '=' included. "@" stands for the key's unnamed default value.
        const QString name = nameValue.section(u'=', 0, 0);
        regSetValue(where, name == "@" ? QString() : name,
                    RegValue::fromText(nameValue.section(u'=', 1)));
    }
}

template <class I>
ComPtr<I> newCollection() {
    const CLSID& clsid =
        std::is_same_v<I, IEnumTTSEngineModes> ? CLSID_EnumTTSEngineModes : CLSID_EnumSREngineModes;
    ComPtr<I> c;
    theModule().createInstance(clsid, I::kIid, c.outVoid());
    return c;
}

// "Name=value" for the properties named, as dispatch gives them.
QString props(IDispatch* object, const QString& names) {
    // Each property is read by name through IDispatch, and a failed read shows as name=error, so
    // one string compare reports which property went wrong. For example: "Name=Anna
    // LanguageID=1033".
    QStringList out;
    for (const QString& n : names.split(u' ')) {
        const CallResult r = getProperty(object, n);
        out << n + u'=' + (r.ok() ? r.value.toString() : QStringLiteral("error"));
    }
    return out.join(u' ');
}

template <class I>
QStringList names(I* collection) {
    QStringList out;
    // Items are fetched by position, 0 to Count-1, through dispatch Item; a result that is not a
    // dispatch object appears as "error" in place of its name.
    int32_t count = 0;
    collection->get_Count(&count);
    for (int32_t i = 0; i < count; ++i) {
        // Through dispatch, as a script reads it.
        const CallResult item = call(collection, "Item", {Variant::fromI4(i)});
        out << (item.value.vt == VT_DISPATCH
                    ? getProperty(item.value.pdispVal, "Name").value.toString()
                    : QStringLiteral("error"));
    }
    return out;
}

}  // namespace

class TestEngineModes : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void ttsFillRuleA_data();
    void ttsFillRuleA();
    void srFillRuleA_data();
    void srFillRuleA();
    void tokenWithoutAttributesIsSkipped();
    void tokenNamesInWindows1252_data();
    void tokenNamesInWindows1252();
    void textsAreNeverNull();
    void listNames_data();
    void listNames();
    void fillOnceThenKeep();
    void fourZeroRecords();
    void itemByIndexKind_data();
    void itemByIndexKind();
    void nestedEnumeration();
    void initTwiceListsTwice();
    void installedGenerations_data();
    void installedGenerations();
    void twoThreadsFillAtOnce();
    void namesPickOneGeneration_data();
    void namesPickOneGeneration();
    void namesFindTheirGeneration();

private:
    // Registers the stand-in's generations; with planted, its own tokens
    // make way for the test's.
    void install(bool v51, bool v40, bool planted);
    // A fresh directory for each test. init points QELCOM_REGISTRY at a file inside it, so each
    // test registers and plants into its own registry file.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestEngineModes::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    qputenv("QELCOM_REGISTRY", m_dir->filePath("registry.reg").toLocal8Bit());
    // Sets the locale that picks token descriptions. listNames overrides it per row, and cleanup
    // unsets it.
    qputenv("LC_ALL", "en_US.UTF-8");
    clearLists();
}

void TestEngineModes::cleanup() {
    clearLists();
    qunsetenv("LC_ALL");
}

void TestEngineModes::install(bool v51, bool v40, bool planted) {
    if (v51) QCOMPARE(callModule(QEL_TARGET_FILE_qelsapi51, true), S_OK);
    if (v40) QCOMPARE(callModule(QEL_TARGET_FILE_qelsapi40, true), S_OK);
    // Deleting and recreating both token keys drops the tokens that registration put there,
    // leaving only what the test plants. Without planted, the installed voices and recognizer
    // stay.
    if (planted) {
        regDeleteKey(kVoiceTokens);
        regDeleteKey(kRecognizerTokens);
        regCreateKey(kVoiceTokens);
        regCreateKey(kRecognizerTokens);
    }
}

void TestEngineModes::ttsFillRuleA_data() {
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("expected");
    const QString props = "LanguageID Language Age Gender ManufacturerName";
    // Language takes the first entry of a list: "409;9" gives 0x409 = 1033, English (USA). Age and
    // Gender words match in any letter case: adult gives 30 and FEMALE gives 1. Vendor becomes
    // ManufacturerName.
    QTest::newRow("language list, lower-case age")
        << "Anna|@=Anna|A:Language=409;9|A:Age=adult|A:Gender=FEMALE|A:Vendor=Acme"
        << "Name=Anna LanguageID=1033 Language=English (USA) Age=30 Gender=1 "
           "ManufacturerName=Acme";
    // C0A is 3082. Elderly gives 70 and male gives 2. With no Vendor the manufacturer reads as
    // empty text.
    QTest::newRow("modern Spanish, elderly male")
        << "Pablo|@=Pablo|A:Language=C0A|A:Age=Elderly|A:Gender=male"
        << "Name=Pablo LanguageID=3082 Language=Spanish (Modern) Age=70 Gender=2 "
           "ManufacturerName=";
    // 437 is 1079, a number with no language name, so it reads as Language Neutral. Absent Age and
    // Gender give 0.
    QTest::newRow("unknown language, no age or gender")
        << "Kim|@=Kim|A:Language=437|A:Vendor=V"
        << "Name=Kim LanguageID=1079 Language=Language Neutral Age=0 Gender=0 "
           "ManufacturerName=V";
    QTest::newRow("toddler, other values")
        << "Tot|@=Tot|A:Age=TODDLER|A:Gender=Neutral|A:Language=809"
        << "Name=Tot LanguageID=2057 Language=English (UK) Age=3 Gender=0 ManufacturerName=";
    // An Attributes key with no values still lists the voice, with every attribute at zero or
    // empty.
    QTest::newRow("empty attributes")
        << "Bare|@=Bare|A:"
        << "Name=Bare LanguageID=0 Language= Age=0 Gender=0 ManufacturerName=";
}

void TestEngineModes::ttsFillRuleA() {
    QFETCH(QString, token);
    QFETCH(QString, expected);
    install(true, false, true);
    // The planted CLSID is what EngineGUID reports, while ModeGUID is the token's registry path
    // rather than a GUID.
    plant(kVoiceTokens, token + "|CLSID={11111111-2222-3333-4444-555555555555}");
    auto c = newCollection<IEnumTTSEngineModes>();
    QCOMPARE(c->Init(), S_OK);
    ComPtr<ITTSEngineModeInfo> mode;
    QCOMPARE(c->Item(Variant::fromI4(0), mode.out()), S_OK);
    QCOMPARE(props(mode.get(), "Name LanguageID Language Age Gender ManufacturerName"), expected);
    const QString id = kVoiceTokens + u'\\' + token.section(u'|', 0, 0);
    // API_Type 1 marks a 5.1 voice, while the 4.0 record in fourZeroRecords gives 0. The fields a
    // 5.1 token has no source for come back empty or zero.
    QCOMPARE(props(mode.get(), "ModeGUID EngineGUID API_Type ProductName Speaker Style Features"),
             "ModeGUID=" + id +
                 " EngineGUID={11111111-2222-3333-4444-555555555555} API_Type=1 ProductName= "
                 "Speaker= Style= Features=0");
}

void TestEngineModes::srFillRuleA_data() {
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<QString>("expected");
    // Sequencing is 1 when SpeakingStyle names Continuous anywhere in its list. Grammars adds 1
    // for a Dictation value and 2 for DictationInCFG, so both give 3; each is planted empty, so
    // only their presence counts. 407 is 1031, and no Language gives 0.
    QTest::newRow("continuous dictation")
        << "A:SpeakingStyle=Continuous|A:Dictation=|A:Language=409"
        << "Sequencing=1 Grammars=1 LanguageID=1033";
    QTest::newRow("both dictations")
        << "A:SpeakingStyle=Discrete;Continuous|A:Dictation=|A:DictationInCFG=|A:Language=407"
        << "Sequencing=1 Grammars=3 LanguageID=1031";
    QTest::newRow("grammar dictation only") << "A:SpeakingStyle=Discrete|A:DictationInCFG="
                                            << "Sequencing=0 Grammars=2 LanguageID=0";
    QTest::newRow("nothing") << "A:"
                             << "Sequencing=0 Grammars=0 LanguageID=0";
}

void TestEngineModes::srFillRuleA() {
    QFETCH(QString, attributes);
    QFETCH(QString, expected);
    install(true, false, true);
    plant(kRecognizerTokens, "Rec|@=Rec|" + attributes);
    auto c = newCollection<IEnumSREngineModes>();
    c->Init();
    ComPtr<ISREngineModeInfo> mode;
    QCOMPARE(c->Item(Variant::fromI4(0), mode.out()), S_OK);
    QCOMPARE(props(mode.get(), "Sequencing Grammars LanguageID"), expected);
    // A 5.1 recognizer token gives MaxWordsVocab 0 and API_Type 1.
    QCOMPARE(props(mode.get(), "Name API_Type MaxWordsVocab"),
             "Name=Rec API_Type=1 MaxWordsVocab=0");
}

void TestEngineModes::tokenWithoutAttributesIsSkipped() {
    install(true, false, true);
    plant(kVoiceTokens, "A|@=A|A:Language=409");
    plant(kVoiceTokens, "NoAttributes|@=NoAttributes");
    plant(kVoiceTokens, "C|@=C|A:Language=409");
    auto c = newCollection<IEnumTTSEngineModes>();
    c->Init();
    QCOMPARE(names(c.get()), QStringList({"A", "C"}));
    // The list itself still holds the token: it has a description.
    QCOMPARE(Sapi5Voices().entries().size(), size_t(3));
}

// The euro, trade mark and en dash lie in Windows-1252's upper half but outside Latin-1, and the ç
// row checks a Latin-1 character the same way. Both Name and the ModeGUID path must give the key
// back unchanged.
void TestEngineModes::tokenNamesInWindows1252_data() {
    QTest::addColumn<QString>("key");
    QTest::newRow("euro") << QString::fromUtf8("Voice \u20ac");
    QTest::newRow("trade mark") << QString::fromUtf8("Voice\u2122");
    QTest::newRow("en dash") << QString::fromUtf8("Voice \u2013 two");
    QTest::newRow("Latin-1") << QString::fromUtf8("Voix fran\u00e7aise");
}

// A token key named with a character of Windows-1252's upper half is listed
// under its own identifier.
void TestEngineModes::tokenNamesInWindows1252() {
    QFETCH(QString, key);
    install(true, false, true);
    plant(kVoiceTokens, key + "|@=" + key + "|A:Language=409");
    auto c = newCollection<IEnumTTSEngineModes>();
    c->Init();
    QCOMPARE(names(c.get()), QStringList{key});
    ComPtr<ITTSEngineModeInfo> mode;
    QCOMPARE(c->Item(Variant::fromI4(0), mode.out()), S_OK);
    QCOMPARE(props(mode.get(), "ModeGUID LanguageID"),
             "ModeGUID=" + kVoiceTokens + u'\\' + key + " LanguageID=1033");
}

void TestEngineModes::textsAreNeverNull() {
    install(true, false, true);
    // Listed by its US description; the record has no name of its own.
    plant(kVoiceTokens, "Quiet|409=Quiet|A:");
    auto c = newCollection<IEnumTTSEngineModes>();
    c->Init();
    ComPtr<ITTSEngineModeInfo> mode;
    QCOMPARE(c->Item(Variant::fromI4(0), mode.out()), S_OK);
    // A mode with no values must answer each string getter with S_OK and a real, zero-length BSTR
    // rather than a null one. A null out-pointer is refused with E_POINTER.
    for (auto get : {&ITTSEngineModeInfo::get_Name, &ITTSEngineModeInfo::get_ProductName,
                     &ITTSEngineModeInfo::get_EngineGUID, &ITTSEngineModeInfo::get_Language,
                     &ITTSEngineModeInfo::get_Speaker}) {
        Bstr text;
        QCOMPARE((mode.get()->*get)(text.out()), S_OK);
        QVERIFY(text.get() != nullptr);
        QCOMPARE(text.length(), 0u);
    }
    QCOMPARE(mode->get_Name(nullptr), E_POINTER);
}

// Descriptions are values named by hexadecimal language number: 409 is US and 407 is German. The
// locale picks one, and C counts as US. French has none, so it falls back to the default (@)
// value. Token Three has no description at all.
void TestEngineModes::listNames_data() {
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QStringList>("names");
    // Tokens: one with a US and a German description, one with a default
    // description only, one with none.
    QTest::newRow("US") << QByteArray("en_US.UTF-8") << QStringList{"US text", "Default only"};
    QTest::newRow("German") << QByteArray("de_DE.UTF-8")
                            << QStringList{"Deutscher Text", "Default only"};
    QTest::newRow("C gives US") << QByteArray("C") << QStringList{"US text", "Default only"};
    QTest::newRow("French falls back")
        << QByteArray("fr_FR@euro") << QStringList{"Default", "Default only"};
}

void TestEngineModes::listNames() {
    QFETCH(QByteArray, locale);
    QFETCH(QStringList, names);
    install(true, false, true);
    // Set after init so that the fill below reads this row's locale.
    qputenv("LC_ALL", locale);
    plant(kVoiceTokens, "One|@=Default|409=US text|407=Deutscher Text|A:");
    plant(kVoiceTokens, "Two|@=Default only|A:");
    plant(kVoiceTokens, "Three|A:Language=409");
    // Filling the list directly, without a collection, exposes its raw entries.
    QCOMPARE(Sapi5Voices().fill(), S_OK);
    QStringList got, ids;
    for (const EngineEntry& e : Sapi5Voices().entries()) {
        got << QString::fromLatin1(e.Name);
        ids << QString::fromLatin1(e.TokenId);
        QVERIFY(e.Token);
        // Every 5.1 entry here has a live token and no flags.
        QCOMPARE(e.Flags, 0u);
    }
    QCOMPARE(got, names);
    // Three is absent: a token with no description is left out of the list, unlike a token that
    // only lacks Attributes.
    QCOMPARE(ids, QStringList({kVoiceTokens + "\\One", kVoiceTokens + "\\Two"}));
}

// The second fill, after Two is planted, still returns S_OK but keeps the single entry, so a list
// fills once until it is cleared. The 4.0 entries carry a mode id and neither a token id nor a
// token.
void TestEngineModes::fillOnceThenKeep() {
    install(true, true, true);
    plant(kVoiceTokens, "One|@=One|A:");
    QCOMPARE(Sapi5Voices().fill(), S_OK);
    plant(kVoiceTokens, "Two|@=Two|A:");
    QCOMPARE(Sapi5Voices().fill(), S_OK);
    QCOMPARE(Sapi5Voices().entries().size(), size_t(1));
    QCOMPARE(Sapi4TTSModes().fill(), S_OK);
    const auto modes = Sapi4TTSModes().entries();
    QVERIFY(!modes.empty());
    QVERIFY(modes[0].TokenId.isEmpty());
    QVERIFY(!modes[0].Token);
    QVERIFY(!modes[0].ModeId.isNull());
}

void TestEngineModes::fourZeroRecords() {
    // 4.0 only and no planting: the modes come from the modes key that is rewritten below.
    install(false, true, false);
    const QString key =
        QString::fromLatin1(qelspeech::kTTSModesKey) + "\\{0A1B2C3D-0000-4000-8000-000000000001}";
    // The whole modes key is replaced, so the collection sees exactly this one record.
    regEdit([&](RegTree& tree) {
        tree.remove(QString::fromLatin1(qelspeech::kTTSModesKey));
        RegKey* k = tree.create(key);
        for (auto [name, value] :
             {std::pair{"EngineGUID", "{0A1B2C3D-0000-4000-8000-0000000000EE}"},
              {"Manufacturer", "Maker"},
              {"Product", "Product"},
              {"ModeName", "Mode One"},
              {"Language", "809"},
              {"Dialect", "en-gb"},
              {"Speaker", "Sam"},
              {"Style", "Calm"}})
            k->setValue(name, RegValue::fromText(value));
        k->setValue("Gender", RegValue::fromDword(1));
        // 0x1234 reads back as Age 4660, and Features 0x80000001 comes out as the signed 32-bit
        // value -2147483647.
        k->setValue("Age", RegValue::fromDword(0x1234));
        k->setValue("Features", RegValue::fromDword(0x80000001u));
        return S_OK;
    });
    auto c = newCollection<IEnumTTSEngineModes>();
    c->Init();
    ComPtr<ITTSEngineModeInfo> mode;
    QCOMPARE(c->Item(Variant::fromI4(0), mode.out()), S_OK);
    // Name repeats ModeName. Language is the Dialect text, while LanguageID is the Language
    // number, 0x809 = 2057.
    QCOMPARE(props(mode.get(), "EngineGUID ModeGUID ModeName Name Language LanguageID"),
             "EngineGUID={0A1B2C3D-0000-4000-8000-0000000000EE} "
             "ModeGUID={0A1B2C3D-0000-4000-8000-000000000001} ModeName=Mode One Name=Mode One "
             "Language=en-gb LanguageID=2057");
    QCOMPARE(props(mode.get(),
                   "ProductName ManufacturerName Speaker Style Gender Age Features API_Type"),
             "ProductName=Product ManufacturerName=Maker Speaker=Sam Style=Calm Gender=1 "
             "Age=4660 Features=-2147483647 API_Type=0");
}

// Three tokens give positions 0 Alpha, 1 Beta and 2 Gamma. Every integer kind, by value or by
// reference, indexes by position, and strings match a name in any letter case. 3 equals Count and
// is past the end; negatives, 4294967295, floats, bool and empty are refused.
void TestEngineModes::itemByIndexKind_data() {
    QTest::addColumn<int>("vt");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("found");  // name, or "" for E_INVALIDARG
    const int byRef = VT_BYREF;
    QTest::newRow("i1") << int(VT_I1) << "1"
                        << "Beta";
    QTest::newRow("ui1") << int(VT_UI1) << "2"
                         << "Gamma";
    QTest::newRow("i2") << int(VT_I2) << "0"
                        << "Alpha";
    QTest::newRow("ui2") << int(VT_UI2) << "1"
                         << "Beta";
    QTest::newRow("i4") << int(VT_I4) << "2"
                        << "Gamma";
    QTest::newRow("ui4") << int(VT_UI4) << "0"
                         << "Alpha";
    QTest::newRow("int") << int(VT_INT) << "1"
                         << "Beta";
    QTest::newRow("uint") << int(VT_UINT) << "2"
                          << "Gamma";
    QTest::newRow("i4 by reference") << (VT_I4 | byRef) << "1"
                                     << "Beta";
    QTest::newRow("ui1 by reference") << (VT_UI1 | byRef) << "2"
                                      << "Gamma";
    QTest::newRow("name, other case") << int(VT_BSTR) << "bEtA"
                                      << "Beta";
    QTest::newRow("name by reference") << (VT_BSTR | byRef) << "GAMMA"
                                       << "Gamma";
    QTest::newRow("unknown name") << int(VT_BSTR) << "Delta"
                                  << "";
    QTest::newRow("Count") << int(VT_I4) << "3"
                           << "";
    QTest::newRow("negative") << int(VT_I4) << "-1"
                              << "";
    QTest::newRow("huge ui4") << int(VT_UI4) << "4294967295"
                              << "";
    QTest::newRow("float") << int(VT_R4) << "1"
                           << "";
    QTest::newRow("double") << int(VT_R8) << "0"
                            << "";
    QTest::newRow("bool") << int(VT_BOOL) << "0"
                          << "";
    QTest::newRow("empty") << int(VT_EMPTY) << ""
                           << "";
}

void TestEngineModes::itemByIndexKind() {
    QFETCH(int, vt);
    QFETCH(QString, value);
    QFETCH(QString, found);
    install(true, false, true);
    plant(kVoiceTokens, "a|@=Alpha|A:");
    plant(kVoiceTokens, "b|@=Beta|A:");
    plant(kVoiceTokens, "c|@=Gamma|A:");
    auto c = newCollection<IEnumTTSEngineModes>();
    c->Init();
    Variant target;
    // For by-reference rows the converted value lives in target, and index only points at its raw
    // variant, so target must outlive the Item call below.
    if (vt & VT_BYREF) {
        target = Variant::fromString(value).converted(VARTYPE(vt & VT_TYPEMASK)).value();
    }
    Variant index;
    if (vt & VT_BYREF) {
        index.vt = VARTYPE(vt);
        index.byref = &target.raw;
    } else if (vt != VT_EMPTY) {
        // VT_EMPTY rows leave index as it was constructed.
        index = Variant::fromString(value).converted(VARTYPE(vt)).value();
    }
    ComPtr<ITTSEngineModeInfo> mode;
    const HRESULT h = c->Item(index, mode.out());
    // An empty expected name means the call must fail with E_INVALIDARG and return no object.
    if (found.isEmpty()) {
        QCOMPARE(h, E_INVALIDARG);
        QVERIFY(!mode);
        return;
    }
    QCOMPARE(h, S_OK);
    QCOMPARE(getProperty(mode.get(), "Name").value.toString(), found);
}

void TestEngineModes::nestedEnumeration() {
    install(true, false, true);
    for (const char* name : {"x", "y", "z"}) plant(kVoiceTokens, QString("%1|@=%1|A:").arg(name));
    auto c = newCollection<IEnumTTSEngineModes>();
    c->Init();
    // Each walk asks for its own _NewEnum and steps it one item at a time until Next stops
    // returning one item.
    auto walk = [&](auto each) {
        ComPtr<IUnknown> unknown;
        QCOMPARE(c->get__NewEnum(unknown.out()), S_OK);
        auto e = unknown.query<IEnumVARIANT>();
        QVERIFY(e);
        Variant item;
        ULONG fetched = 0;
        while (e->Next(1, item.out(), &fetched) == S_OK && fetched == 1)
            each(getProperty(item.pdispVal, "Name").value.toString());
    };
    QStringList pairs;
    // An inner walk runs to the end for every outer item, so nine pairs in row order show that
    // each enumerator keeps its own position.
    walk(
        [&](const QString& outer) { walk([&](const QString& inner) { pairs << outer + inner; }); });
    QCOMPARE(pairs, QStringList({"xx", "xy", "xz", "yx", "yy", "yz", "zx", "zy", "zz"}));
    // Add and Remove, the owner's vtable-only operations.
    ComPtr<ITTSEngineModeInfo> first;
    c->Item(Variant::fromI4(0), first.out());
    // Add appends x (x y z x). Remove takes a zero-based position, so Remove(1) drops y and leaves
    // three items, which puts 3 out of range.
    QCOMPARE(c->Add(first.get()), S_OK);
    QCOMPARE(c->Remove(1), S_OK);
    QCOMPARE(c->Remove(3), E_INVALIDARG);
    QCOMPARE(names(c.get()), QStringList({"x", "z", "x"}));
}

// Init appends to what the collection already holds: a second call doubles Count, and the second
// half repeats the first in the same order.
void TestEngineModes::initTwiceListsTwice() {
    install(true, true, false);
    auto c = newCollection<IEnumTTSEngineModes>();
    c->Init();
    int32_t once = 0, twice = 0;
    c->get_Count(&once);
    QVERIFY(once > 0);
    QCOMPARE(c->Init(), S_OK);
    c->get_Count(&twice);
    QCOMPARE(twice, 2 * once);
    const QStringList all = names(c.get());
    QCOMPARE(all.mid(0, once), all.mid(once));
}

void TestEngineModes::installedGenerations_data() {
    QTest::addColumn<bool>("v51");
    QTest::addColumn<bool>("v40");
    QTest::newRow("both") << true << true;
    QTest::newRow("5.1 only") << true << false;
    QTest::newRow("4.0 only") << false << true;
    QTest::newRow("neither") << false << false;
}

// Without 5.1 registered, the voice fill fails with REGDB_E_CLASSNOTREG, yet both collections'
// Init still succeed even with neither generation installed. Each generation's names appear only
// when it is installed. The TTS count is the one planted voice plus one mode per installed voice.
void TestEngineModes::installedGenerations() {
    QFETCH(bool, v51);
    QFETCH(bool, v40);
    install(v51, v40, true);
    plant(kVoiceTokens, "Voice|@=Voice|A:");
    plant(kRecognizerTokens, "Ear|@=Ear|A:");
    const HRESULT voices = Sapi5Voices().fill();
    const HRESULT ttsModes = Sapi4TTSModes().fill();
    QCOMPARE(SUCCEEDED(voices), v51);
    QCOMPARE(SUCCEEDED(ttsModes), v40);
    if (!v51) QCOMPARE(voices, REGDB_E_CLASSNOTREG);

    auto tts = newCollection<IEnumTTSEngineModes>();
    QCOMPARE(tts->Init(), S_OK);
    auto sr = newCollection<IEnumSREngineModes>();
    QCOMPARE(sr->Init(), S_OK);
    const QStringList ttsNames = names(tts.get());
    const QStringList srNames = names(sr.get());
    QCOMPARE(ttsNames.contains("Voice"), v51);
    QCOMPARE(srNames.contains("Ear"), v51);
    QCOMPARE(ttsNames.contains("eSpeak NG 4.0 English (America)"), v40);
    QCOMPARE(srNames.contains("PocketSphinx en-us"), v40);
    QCOMPARE(ttsNames.size(), (v51 ? 1 : 0) + (v40 ? int(qelspeech::installedVoices().size()) : 0));
    if (v51 && v40) QCOMPARE(ttsNames.first(), QString("Voice"));  // 5.1 first
}

// Five rounds, each starting from empty lists, with two threads filling the same three lists. Each
// list must end with exactly one copy of every entry.
void TestEngineModes::twoThreadsFillAtOnce() {
    install(true, true, false);
    const size_t voices = qelspeech::installedVoices().size();
    for (int round = 0; round < 5; ++round) {
        clearLists();
        auto fill = [] {
            Sapi5Voices().fill();
            Sapi5Recognizers().fill();
            Sapi4TTSModes().fill();
        };
        std::thread a(fill), b(fill);
        a.join();
        b.join();
        QCOMPARE(Sapi5Voices().entries().size(), voices);
        QCOMPARE(Sapi5Recognizers().entries().size(), size_t(1));
        QCOMPARE(Sapi4TTSModes().entries().size(), voices);
    }
}

namespace {

// The names, in lower case, that both a 5.1 voice and a 4.0 mode carry:
// each item is read by its position, so that a shared name shows in both
// lists (by name, Item finds only the first of the two).
QStringList namesOfBothGenerations(IEnumTTSEngineModes* collection) {
    // Indexed by API_Type: 0 for 4.0 modes, 1 for 5.1 voices. Any other type, a failed Item or an
    // empty side gives {"error"}, so an empty result only comes from two non-empty lists with no
    // name in common.
    QSet<QString> byApi[2];
    int32_t count = 0;
    collection->get_Count(&count);
    for (int32_t i = 0; i < count; ++i) {
        ComPtr<ITTSEngineModeInfo> mode;
        if (FAILED(collection->Item(Variant::fromI4(i), mode.out()))) return {"error"};
        const int api = getProperty(mode.get(), "API_Type").value.toInt();
        if (api != 0 && api != 1) return {"error"};
        byApi[api] << getProperty(mode.get(), "Name").value.toString().toLower();
    }
    if (byApi[0].isEmpty() || byApi[1].isEmpty()) return {"error"};
    // Intersecting a copy leaves byApi[0] unchanged, and sorting makes the result independent of
    // set order.
    QStringList both = QSet<QString>(byApi[0]).intersect(byApi[1]).values();
    both.sort();
    return both;
}

}  // namespace

// A name picks one generation: no 4.0 mode is named as a 5.1 voice. A
// voice planted under a 4.0 mode's name shows that the check sees it.
void TestEngineModes::namesPickOneGeneration_data() {
    QTest::addColumn<QString>("voice");  // a 5.1 voice planted beside the 4.0 modes
    QTest::addColumn<QStringList>("shared");
    // The empty row plants nothing, so install keeps the installed voices and the check runs on
    // them alone.
    QTest::newRow("as installed") << QString() << QStringList();
    QTest::newRow("a voice named as a 4.0 mode")
        << "eSpeak NG 4.0 English (America)" << QStringList{"espeak ng 4.0 english (america)"};
    // Lower-casing makes a name that differs only in letter case count as shared.
    QTest::newRow("the same name in other letters")
        << "ESPEAK NG 4.0 english (america)" << QStringList{"espeak ng 4.0 english (america)"};
}

void TestEngineModes::namesPickOneGeneration() {
    QFETCH(QString, voice);
    QFETCH(QStringList, shared);
    install(true, true, !voice.isEmpty());
    if (!voice.isEmpty()) plant(kVoiceTokens, QString("Planted|@=%1|A:").arg(voice));
    auto c = newCollection<IEnumTTSEngineModes>();
    QCOMPARE(c->Init(), S_OK);
    QCOMPARE(namesOfBothGenerations(c.get()), shared);
}

// The English (America) mode keeps the GUID that saved controls name; each
// generation's name finds its own.
void TestEngineModes::namesFindTheirGeneration() {
    install(true, true, false);
    auto c = newCollection<IEnumTTSEngineModes>();
    QCOMPARE(c->Init(), S_OK);
    ComPtr<ITTSEngineModeInfo> mode;
    // The 4.0 mode is found by its full name written in lower case, and it reports the GUID that
    // saved controls hold.
    QCOMPARE(c->Item(Variant::fromString("espeak ng 4.0 english (america)"), mode.out()), S_OK);
    QCOMPARE(props(mode.get(), "API_Type ModeGUID"),
             QString("API_Type=0 ModeGUID=%1").arg(kEnUsModeGuid));
    // The shorter name finds the 5.1 voice, whose ModeGUID is its token path ending in en-us.
    QCOMPARE(c->Item(Variant::fromString("english (america)"), mode.out()), S_OK);
    QCOMPARE(props(mode.get(), "API_Type ModeGUID"),
             "API_Type=1 ModeGUID=" + kVoiceTokens + "\\en-us");
}

QTEST_GUILESS_MAIN(TestEngineModes)
#include "tst_enginemodes.moc"
