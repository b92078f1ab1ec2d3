// VocalithSpeech.so as a host sees it: its registration keys in a temporary
// registry, unregistration, a read-only registry, its entry points and
// factories, the engines of this machine listed from a comhost script, and
// a 4.0 mode chosen by name from a script.
// ctest: LINK qelcom
// ctest: LINK VocalithSpeech
// ctest: LINK qelsapi51
// ctest: LINK qelsapi40
// ctest: LINK comhost
#include "childprocess.h"
#include "creation.h"
#include "registry.h"
#include "typelib.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace qelcom;

namespace {

// The library under test: module() loads it by default, and registersTheKeys puts its loaded path
// in place of every "$" in the expected values.
const QString kModule = QStringLiteral(QEL_TARGET_FILE_VocalithSpeech);
const QString kLibId = QStringLiteral("{F3B45F0C-B295-48A3-89B7-98BBD5FFC4A4}");
const QString kSpeak = QStringLiteral("{131FE04C-1D39-4205-AB75-5F9834E754AB}");
// The class whose factory factories() uses to make a live instance and watch canUnloadNow change
// with it.
const QString kEnumTTS = QStringLiteral("{A2F91A90-18DA-4B7C-927C-462295C2F57E}");

// Goes through loadModule on each call and gives nullptr when that fails, so a caller can QVERIFY
// the result before using it.
const LoadedModule* module(const QString& path = kModule) {
    const LoadedModule* m = nullptr;
    return SUCCEEDED(loadModule(path, &m)) ? m : nullptr;
}

// Class keys by name, so that the table reads as the registration does.
QString expand(QString key) {
    // Placeholder names paired with class ids, so a row in registersTheKeys_data can write
    // "{Speak}\\ProgID" instead of the full id.
    static const std::pair<const char*, const char*> kClasses[] = {
        {"{Speak}", "{131FE04C-1D39-4205-AB75-5F9834E754AB}"},
        {"{Listen}", "{131FE04C-1D39-4205-AB75-5F9834E754AA}"},
        {"{EnumTTS}", "{A2F91A90-18DA-4B7C-927C-462295C2F57E}"},
        {"{TTSInfo}", "{24167200-ABA7-4763-A0C3-11F92D0C2D41}"},
        {"{EnumSR}", "{CBDB0FD2-6714-415A-A39E-15373FC9E47B}"},
        {"{SRInfo}", "{056609BA-7C18-48C9-A6EA-51FFABAA2C86}"},
        {"{TTSPage}", "{61E0C56E-BFC9-48B0-A35B-F1C3E0779A17}"},
        {"{SRPage}", "{923E743E-6F3F-4313-84B7-E4A48D28CC78}"},
    };
    // Every placeholder found in key is replaced, wherever it occurs in the string.
    for (const auto& [name, clsid] : kClasses)
        key.replace(QLatin1String(name), QLatin1String(clsid));
    // Keys already rooted at HKCR pass through unchanged; the rest are taken as under HKCR\CLSID,
    // so "{Speak}\\ProgID" becomes "HKCR\\CLSID\\{131FE04C-1D39-4205-AB75-5F9834E754AB}\\ProgID"
    // while "HKCR\\VocalithSpeech.Speak" stays as written.
    return key.startsWith("HKCR") ? key : "HKCR\\CLSID\\" + key;
}

}  // namespace

// Each test starts from a new temporary registry in which init has already registered the library;
// the tests then change or read that state through the registry, the module's entry points, or
// comhost scripts.
class TestVocalithSpeech : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void registersTheKeys_data();
    void registersTheKeys();
    void staleSubkeyIsGone();
    void unregisterLeavesNothingOfOurs();
    void readOnlyRegistry();
    void exportsOnlyTheEntryPoints_data();
    void exportsOnlyTheEntryPoints();
    void factories();
    void enginesOfThisMachineFromAScript();
    void fourZeroModeByNameFromAScript();

private:
    // Held by pointer so that init can replace it before each test, giving each test a registry
    // file of its own; resetting it removes the previous directory.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestVocalithSpeech::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    // Set before registerServer, so the registration writes into this test's registry file and
    // into no other.
    qputenv("QELCOM_REGISTRY", m_dir->filePath("registry.reg").toLocal8Bit());
    // Registration under this flag fails with E_ACCESSDENIED, so it must be cleared before the
    // registration below.
    qunsetenv("QELCOM_REGISTRY_READONLY");
    QVERIFY(module());
    // Every test relies on this: the keys are present when it begins.
    QCOMPARE(module()->registerServer(), S_OK);
}

void TestVocalithSpeech::cleanup() {
    // readOnlyRegistry ends with the flag set, and a failed check returns from a test early, so
    // clearing it here keeps it from reaching the next test.
    qunsetenv("QELCOM_REGISTRY_READONLY");
}

void TestVocalithSpeech::registersTheKeys_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("name");      // "@" the default value, "" the key alone
    QTest::addColumn<QString>("expected");  // "<absent>", "<key>", or the text ($ = module path)
    // The row name joins key and value name, so rows on the same key, such as its default value
    // and its ThreadingModel, stay distinct.
    auto row = [](const char* key, const char* name, const char* expected) {
        QTest::addRow("%s %s", key, name) << QString(key) << QString(name) << QString(expected);
    };
    row("{Speak}", "@", "VocalithSpeak Class");
    row("{Speak}\\ProgID", "@", "VocalithSpeech.Speak.1");
    row("{Speak}\\VersionIndependentProgID", "@", "VocalithSpeech.Speak");
    row("{Speak}\\InprocServer32", "@", "$");
    row("{Speak}\\InprocServer32", "ThreadingModel", "Apartment");
    row("{Speak}\\Programmable", "", "<key>");
    row("{Speak}\\Control", "", "<key>");
    row("{Speak}\\Insertable", "", "<key>");
    // After substitution this reads as the module path followed by ", 101".
    row("{Speak}\\ToolboxBitmap32", "@", "$, 101");
    row("{Speak}\\MiscStatus", "@", "0");
    row("{Speak}\\MiscStatus\\1", "@", "131473");
    row("{Speak}\\TypeLib", "@", "{F3B45F0C-B295-48A3-89B7-98BBD5FFC4A4}");
    row("{Speak}\\Version", "@", "1.0");
    row("HKCR\\VocalithSpeech.Speak.1", "@", "VocalithSpeak Class");
    row("HKCR\\VocalithSpeech.Speak.1\\CLSID", "@", "{131FE04C-1D39-4205-AB75-5F9834E754AB}");
    row("HKCR\\VocalithSpeech.Speak", "@", "VocalithSpeak Class");
    row("HKCR\\VocalithSpeech.Speak\\CurVer", "@", "VocalithSpeech.Speak.1");
    row("{Listen}", "@", "VocalithListen Class");
    row("{Listen}\\ToolboxBitmap32", "@", "$, 103");
    row("{Listen}\\Insertable", "", "<key>");
    row("{Listen}\\InprocServer32", "ThreadingModel", "Apartment");
    row("HKCR\\VocalithSpeech.Listen\\CurVer", "@", "VocalithSpeech.Listen.1");
    row("{EnumTTS}", "@", "EnumTTSEngineModes Class");
    // With a value name, "<absent>" checks only that the value is unset; the key itself may exist.
    row("{EnumTTS}\\InprocServer32", "ThreadingModel", "<absent>");
    row("{EnumTTS}\\Programmable", "", "<key>");
    row("{EnumTTS}\\TypeLib", "@", "{F3B45F0C-B295-48A3-89B7-98BBD5FFC4A4}");
    row("{EnumTTS}\\Control", "", "<absent>");
    row("{EnumTTS}\\ProgID", "@", "VocalithSpeech.EnumTTSEngineModes.1");
    row("{TTSInfo}", "@", "TTSEngineModeInfo Class");
    row("{TTSInfo}\\InprocServer32", "ThreadingModel", "both");
    row("{TTSInfo}\\ProgID", "@", "Dialux.TTSEngineModeInfo.1");
    row("{TTSInfo}\\VersionIndependentProgID", "@", "Dialux.TTSEngineModeInfo");
    row("{TTSInfo}\\Programmable", "", "<absent>");
    row("{TTSInfo}\\TypeLib", "", "<absent>");
    row("HKCR\\Dialux.TTSEngineModeInfo\\CLSID", "@", "{24167200-ABA7-4763-A0C3-11F92D0C2D41}");
    // With no value name, "<absent>" asserts that the key itself does not exist.
    row("HKCR\\Dialux.TTSEngineModeInfo\\CurVer", "", "<absent>");
    row("{EnumSR}\\InprocServer32", "ThreadingModel", "<absent>");
    row("{EnumSR}\\TypeLib", "@", "{F3B45F0C-B295-48A3-89B7-98BBD5FFC4A4}");
    row("{SRInfo}", "@", "SREngineModeInfo Class");
    row("{SRInfo}\\InprocServer32", "ThreadingModel", "<absent>");
    row("{SRInfo}\\Programmable", "", "<key>");
    row("{SRInfo}\\TypeLib", "@", "{F3B45F0C-B295-48A3-89B7-98BBD5FFC4A4}");
    row("HKCR\\VocalithSpeech.SREngineModeInfo\\CurVer", "@", "VocalithSpeech.SREngineModeInfo.1");
    row("{TTSPage}", "@", "TTSConfigure Class");
    row("{TTSPage}\\InprocServer32", "@", "$");
    row("{TTSPage}\\InprocServer32", "ThreadingModel", "Apartment");
    row("{TTSPage}\\Programmable", "", "<key>");
    row("{TTSPage}\\ProgID", "", "<absent>");
    row("{TTSPage}\\VersionIndependentProgID", "", "<absent>");
    row("{TTSPage}\\TypeLib", "", "<absent>");
    row("HKCR\\VocalithSpeech.TTSConfigure.1\\CLSID", "@",
        "{61E0C56E-BFC9-48B0-A35B-F1C3E0779A17}");
    row("HKCR\\VocalithSpeech.TTSConfigure\\CurVer", "@", "VocalithSpeech.TTSConfigure.1");
    row("{SRPage}", "@", "SRConfigure Class");
    row("{SRPage}\\ProgID", "", "<absent>");
    row("HKCR\\VocalithSpeech.SRConfigure.1", "@", "SRConfigure Class");
    row("HKCR\\TypeLib\\{F3B45F0C-B295-48A3-89B7-98BBD5FFC4A4}\\1.0", "@",
        "VocalithSpeech 2.0 Type Library");
    row("HKCR\\TypeLib\\{F3B45F0C-B295-48A3-89B7-98BBD5FFC4A4}\\1.0\\0\\linux", "@", "$");
}

void TestVocalithSpeech::registersTheKeys() {
    QFETCH(QString, key);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    const QString path = expand(key);
    // Example: "$, 103" becomes "<module path>, 103".
    expected.replace(u'$', module()->path);
    // An empty name checks only existence: the key must exist exactly when "<key>" is expected, so
    // "<absent>" rows assert that it is missing.
    if (name.isEmpty()) {
        QCOMPARE(regKeyExists(path), expected == "<key>");
        return;
    }
    // "@" becomes a null name, which asks for the key's default value.
    const auto value = regQueryValue(path, name == "@" ? QString() : name);
    if (expected == "<absent>") {
        QVERIFY(!value);
        return;
    }
    // The full expanded path names the failing row's key.
    QVERIFY2(value, qPrintable(path));
    QCOMPARE(value->toString(), expected);
}

// Registering over a class key that holds extras replaces the key's contents: the nested subkey
// and the stray value go, and the default value is written again.
void TestVocalithSpeech::staleSubkeyIsGone() {
    const QString key = expand("{Speak}");
    // Two levels deep, so only a removal that descends into subkeys passes.
    QCOMPARE(regCreateKey(key + "\\Stale\\Deeper"), S_OK);
    QCOMPARE(regSetValue(key, "Leftover", RegValue::fromText("x")), S_OK);
    QCOMPARE(module()->registerServer(), S_OK);
    QVERIFY(!regKeyExists(key + "\\Stale"));
    QVERIFY(!regQueryValue(key, "Leftover"));
    QCOMPARE(regQueryText(key), QString("VocalithSpeak Class"));
}

void TestVocalithSpeech::unregisterLeavesNothingOfOurs() {
    QCOMPARE(module()->unregisterServer(), S_OK);
    // The CLSID root itself survives, but with no subkeys left under it.
    QVERIFY(regKeyExists("HKCR\\CLSID"));
    QCOMPARE(regSubkeys("HKCR\\CLSID"), QStringList());
    QCOMPARE(regSubkeys("HKCR\\TypeLib"), QStringList());
    // No other key of any name remains directly under HKCR.
    for (const QString& key : regSubkeys("HKCR"))
        QVERIFY2(key == "CLSID" || key == "TypeLib", qPrintable(key));
    ComPtr<IDispatch> gone;
    // With the ProgID keys gone, creating the class by name fails with CO_E_CLASSSTRING.
    QCOMPARE(createInstance("VocalithSpeech.EnumTTSEngineModes", &gone), CO_E_CLASSSTRING);
    // A second unregistration finds no type library to remove.
    QCOMPARE(module()->unregisterServer(), TYPE_E_LIBNOTREGISTERED);
}

void TestVocalithSpeech::readOnlyRegistry() {
    // Starts unregistered, so any key written by the failed registration would show up below.
    QCOMPARE(module()->unregisterServer(), S_OK);
    qputenv("QELCOM_REGISTRY_READONLY", "1");
    // The registry step's own code, not a registration code of its own.
    QCOMPARE(module()->registerServer(), E_ACCESSDENIED);
    // Neither the class key nor the ProgID key is written: the failure leaves no partial
    // registration.
    QVERIFY(!regKeyExists(expand("{Speak}")));
    QVERIFY(!regKeyExists("HKCR\\VocalithSpeech.Speak.1"));
    qunsetenv("QELCOM_REGISTRY_READONLY");
    // Registers again with a writable registry, so the read-only unregistration below has keys to
    // keep.
    QCOMPARE(module()->registerServer(), S_OK);
    qputenv("QELCOM_REGISTRY_READONLY", "1");
    QCOMPARE(module()->unregisterServer(), E_ACCESSDENIED);
    // The failed unregistration removes nothing.
    QVERIFY(regKeyExists(expand("{Speak}")));
}

void TestVocalithSpeech::exportsOnlyTheEntryPoints_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("VocalithSpeech") << kModule;
    QTest::newRow("qelsapi51") << QString(QEL_TARGET_FILE_qelsapi51);
    QTest::newRow("qelsapi40") << QString(QEL_TARGET_FILE_qelsapi40);
}

void TestVocalithSpeech::exportsOnlyTheEntryPoints() {
    QFETCH(QString, file);
    const auto symbols = qel::test::exportedSymbols(file);
    // An empty result means the symbols could not be listed, and the test is skipped rather than
    // failed.
    if (!symbols) QSKIP("nm is not available");
    // The exact list in this order, so any further exported symbol fails the comparison.
    QCOMPARE(*symbols, QStringList({"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                    "DllUnregisterServer"}));
}

void TestVocalithSpeech::factories() {
    const LoadedModule* m = module();
    auto factoryOf = [&](const QString& clsid, ComPtr<IClassFactory>* out) {
        // Dereferences the parse without a check; every id passed here is a well-formed string.
        const GUID g = *guidFromString(clsid);
        return m->getClassObject(&g, &IClassFactory::kIid, out->outVoid());
    };
    ComPtr<IClassFactory> factory;
    // The listen control and its page have their factories too.
    for (const char* listen : {"{Listen}", "{SRPage}"})
        QCOMPARE(factoryOf(expand(listen).section(u'\\', -1), &factory), S_OK);
    // Releases the factory before the unknown class is asked for, so that failed call leaves
    // factory empty.
    factory.reset();
    QCOMPARE(factoryOf("{00000000-0000-0000-0000-000000000001}", &factory),
             CLASS_E_CLASSNOTAVAILABLE);
    // No object of the module is held at this point.
    QCOMPARE(m->canUnloadNow(), S_OK);
    QCOMPARE(factoryOf(kEnumTTS, &factory), S_OK);
    ComPtr<IDispatch> modes;
    QCOMPARE(factory->CreateInstance(nullptr, IDispatch::kIid, modes.outVoid()), S_OK);
    // The live instance keeps the module loaded.
    QCOMPARE(m->canUnloadNow(), S_FALSE);
    modes.reset();
    // The factory is still held here, yet unloading is allowed again: only the instance counted
    // against it.
    QCOMPARE(m->canUnloadNow(), S_OK);
}

// What comhost prints for `args` and a script on its standard input; it
// must end cleanly with 0.
static QString comhostRun(const QProcessEnvironment& env, const QStringList& args,
                          const QByteArray& input, std::source_location where) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(QEL_TARGET_FILE_comhost), args);
    p.write(input);
    p.closeWriteChannel();
    // Passing where makes a failure point at the calling test line instead of this helper.
    return QString::fromUtf8(qel::test::finishChild(p, 0, 60000, where).out);
}

void TestVocalithSpeech::enginesOfThisMachineFromAScript() {
    const auto comhost = [](const QStringList& args, const QByteArray& input = {},
                            std::source_location where = std::source_location::current()) {
        // The system environment carries the QELCOM_REGISTRY that init set, so the host uses this
        // test's registry.
        return comhostRun(QProcessEnvironment::systemEnvironment(), args, input, where);
    };
    QCOMPARE(comhost({"register", QEL_TARGET_FILE_qelsapi51}),
             QString("0x00000000 The operation completed successfully.\n"));
    // Only the bare expressions print a line, each with its type and value; the assignments and
    // Init calls print nothing, which gives the seven lines expected below.
    const QByteArray script =
        "tts = new VocalithSpeech.EnumTTSEngineModes\n"
        "tts.Init\n"
        "v = tts.Item(\"english (america)\")\n"
        "v.Name\n"
        "v.LanguageID\n"
        "v.Language\n"
        "v.API_Type\n"
        "v.ModeGUID\n"
        "sr = new VocalithSpeech.EnumSREngineModes\n"
        "sr.Init\n"
        "r = sr.Item(\"en-us\")\n"
        "r.LanguageID\n"
        "r.Grammars\n";
    // The lowercase name given to Item still finds the mode, whose Name reads back as "English
    // (America)".
    QCOMPARE(
        comhost({"run"}, script).split(u'\n', Qt::SkipEmptyParts),
        QStringList({"str \"English (America)\"", "i4 1033", "str \"English (USA)\"", "i4 1",
                     "str \"HKEY_LOCAL_MACHINE\\\\SOFTWARE\\\\Microsoft\\\\Speech\\\\Voices\\\\"
                     "Tokens\\\\en-us\"",
                     "i4 1033", "i4 1"}));
}

// The README's 4.0 walkthrough: the mode's own name picks the 4.0 engine,
// which takes the tagged text's bookmark.
void TestVocalithSpeech::fourZeroModeByNameFromAScript() {
    const QString devices = m_dir->filePath("devices.ini");
    QFile f(devices);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // A single output device whose recordings go into this test's directory at the fast pace.
    f.write(QStringLiteral("[Device1]\nKind=out\nName=Speakers\nFile=%1\nPace=fast\n")
                .arg(m_dir->filePath("out.wav"))
                .toUtf8());
    f.close();
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("VOCALITH_WAVE_DEVICES", devices);
    env.insert("LC_ALL", "en_US.UTF-8");
    // This compiler's sanitizer runtime can misread a loaded module's dynamic
    // TLS and crash its own leak check at exit: not a crash of the host.
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":intercept_tls_get_addr=0");
    const auto comhost = [&env](const QStringList& args, const QByteArray& input = {},
                                std::source_location where = std::source_location::current()) {
        return comhostRun(env, args, input, where);
    };
    // Both generations are registered, so the mode list offers both the 5.1 engine and the 4.0
    // engine.
    QCOMPARE(comhost({"register", QEL_TARGET_FILE_qelsapi51}),
             QString("0x00000000 The operation completed successfully.\n"));
    QCOMPARE(comhost({"register", QEL_TARGET_FILE_qelsapi40}),
             QString("0x00000000 The operation completed successfully.\n"));
    // The script waits 3000 before it ends so that the events of the asynchronous Speak can
    // arrive.
    const QByteArray script =
        "c = new VocalithSpeech.Speak\n"
        "advise c\n"
        "e = new VocalithSpeech.EnumTTSEngineModes\n"
        "e.Init\n"
        "c.CurrEngineMode = e.Item(\"espeak ng 4.0 english (america)\").ModeGUID\n"
        "c.IsTaggedText = 1\n"
        "c.Speak(\"One \\\\Mrk=42\\\\two\")\n"
        "wait 3000\n";
    const QStringList out = comhost({"run"}, script).split(u'\n', Qt::SkipEmptyParts);
    // The debug line names the 4.0 engine, which shows that the mode's own name selected it.
    QVERIFY2(out.contains("event OnDebug \"Select the SAPI 4.0 TTS engine(eSpeak NG 4.0 English "
                          "(America)).\""),
             qPrintable(out.join(u'\n')));
    // Exactly one bookmark, carrying the tag's value.
    QCOMPARE(out.filter("event OnBookMark"), QStringList{"event OnBookMark \"42\""});
    // Two word boundaries, one each for "One" and "two": the tag in between is not counted as a
    // word.
    QCOMPARE(out.filter("event OnWordBound").size(), 2);
    QVERIFY(out.contains("event OnStreamEnd"));
}

QTEST_GUILESS_MAIN(TestVocalithSpeech)
#include "tst_vocalithspeech.moc"
