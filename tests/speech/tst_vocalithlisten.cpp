// The listen control in the test's process: engine selection over what is
// installed, the dialogs, stopping and reusing the engine, the device list,
// persistence, the relay of every event code, the interference texts of
// the 5.1 back-end, engines dropped inside their own events, a sound end
// for every sound start and a stream end for every stream start in
// sequences of starts, stops and engine changes, and the splitting of
// command lists.
// ctest: LINK qel_speech
// ctest: LINK qelsapi51
// ctest: LINK qelsapi40
// ctest: LINK qel_speechreco
// ctest: COST 60
#include "../platform/speech/sapi40/sr40fixture.h"
#include "listenfixture.h"

#include "persist.h"
#include "speechsystem.h"
#include "srsapi4engine.h"
#include "srsapi5engine.h"

#include <QApplication>
#include <QTimer>
#include <QtTest>

using namespace speaktest;

class TestVocalithListen : public QObject {
    Q_OBJECT
private slots:
    void selection_data();
    void selection();
    void putsWithoutResultValueFailVisibly();
    void dialogs();
    void stopKeepsOrFreesTheEngine();
    void deviceList();
    void persistence();
    void savedWithA40ModeLoadsAndListens();
    void grammarFailuresHaveTheirText_data();
    void grammarFailuresHaveTheirText();
    void blankCommandListIsEmpty_data();
    void blankCommandListIsEmpty();
    void relay_data();
    void relay();
    void interferenceTexts_data();
    void interferenceTexts();
    void engineDroppedInsideItsEvent();
    void everyStreamEnds_data();
    void everyStreamEnds();
    void hostKeepsTheContext();
    void splitting_data();
    void splitting();
    void releasedInsideItsEvents_data();
    void releasedInsideItsEvents();
    void letGoWhileAStartIsNarrated_data();
    void letGoWhileAStartIsNarrated();
    void hostActsInsideTheSelection_data();
    void hostActsInsideTheSelection();
    void letGoInsideAFailureReport_data();
    void letGoInsideAFailureReport();
    void letGoWhileItsDialogShows_data();
    void letGoWhileItsDialogShows();
};

namespace {

// Both generations installed and one input, "Door", that plays a phrase at
// the speed of speech. The modes of the first 5.1 recognizer and of the
// English 4.0 mode; none without that mode.
QStringList installDoor(Installation& install) {
    const QString phrase = install.file("Door");
    if (!qelspeech::test::writePhraseWav(phrase, "open the door and close the window")) return {};
    QFile devices(install.path("devices.ini"));
    if (!devices.open(QIODevice::WriteOnly)) return {};
    devices.write(QStringLiteral("[Device1]\nKind=in\nName=Door\nFile=%1\nPace=realtime\n")
                      .arg(phrase)
                      .toUtf8());
    devices.close();
    qputenv("VOCALITH_WAVE_DEVICES", devices.fileName().toLocal8Bit());
    if (FAILED(registerModule(QEL_TARGET_FILE_qelsapi51)) ||
        FAILED(registerModule(QEL_TARGET_FILE_qelsapi40)))
        return {};
    const auto mode40 = qelspeech::test::englishSRMode();
    Sapi5Recognizers().fill();
    if (!mode40 || Sapi5Recognizers().entries().empty()) return {};
    return {QString::fromLatin1(Sapi5Recognizers().entries().front().TokenId),
            guidToString(*mode40)};
}

// Every start has one end after it, and no stream ends while a sound in it
// goes on; the log's lines as the message otherwise.
QString unbalanced(const QStringList& lines) {
    int open = 0;
    int sounding = 0;
    for (const QString& line : lines) {
        if (line == "OnStreamStart") ++open;
        if (line == "OnStreamEnd" && (--open < 0 || sounding != 0)) return lines.join(u'\n');
        if (line == "OnSoundStart") ++sounding;
        if (line == "OnSoundEnd" && --sounding < 0) return lines.join(u'\n');
    }
    return open == 0 && sounding == 0 ? QString() : lines.join(u'\n');
}

// A back-end that tells when it goes.
template <class Engine>
class Watched : public Engine {
public:
    explicit Watched(bool* gone) : m_gone(gone) {}
    ~Watched() override { *m_gone = true; }

private:
    bool* m_gone;
};

// A 4.0 recognizer whose dialog hands out an event while it shows and reads
// its own state when it closes; it tells when it goes.
class DialogCentral final : public Object<qelspeech::ISRCentralW, qelspeech::ISRDialogsW> {
public:
    DialogCentral(Module* m, bool* gone) : Object(m), m_gone(gone) {}
    ~DialogCentral() override { *m_gone = true; }
    std::function<void()> whileShown;

    HRESULT GrammarLoad(qelspeech::DWORD, const void*, qelspeech::DWORD, IUnknown*, REFIID,
                        IUnknown**) override {
        return E_NOTIMPL;
    }
    HRESULT Register(IUnknown*, REFIID, qelspeech::DWORD* key) override {
        *key = 1;
        return S_OK;
    }
    HRESULT UnRegister(qelspeech::DWORD) override { return S_OK; }
    HRESULT GeneralDlg(qelspeech::WindowId, const OLECHAR* title) override {
        whileShown();
        m_title = qelspeech::fromWide(title);
        return S_OK;
    }
    HRESULT LexiconDlg(qelspeech::WindowId, const OLECHAR*) override { return E_NOTIMPL; }
    HRESULT TrainGeneralDlg(qelspeech::WindowId, const OLECHAR*) override { return E_NOTIMPL; }
    HRESULT TrainMicDlg(qelspeech::WindowId, const OLECHAR*) override { return E_NOTIMPL; }

private:
    bool* m_gone;
    QString m_title;
};

// A 4.0 back-end on a DialogCentral, which its mode alone holds.
class OwnDialogEngine final : public SRSapi4Engine {
public:
    OwnDialogEngine(bool* gone, ComPtr<DialogCentral> central)
        : m_gone(gone), m_central(std::move(central)) {}
    ~OwnDialogEngine() override { *m_gone = true; }

protected:
    HRESULT SelectMode(SRModeAccess& mode, const GUID&) override {
        mode.Central = std::exchange(m_central, {});
        mode.Dialogs = mode.Central.query<qelspeech::ISRDialogsW>();
        return S_OK;
    }

private:
    bool* m_gone;
    ComPtr<DialogCentral> m_central;
};

}  // namespace

// What is installed × CurrEngineMode × interface version → the narration
// and the result of a selecting method.
void TestVocalithListen::selection_data() {
    QTest::addColumn<bool>("v51");
    QTest::addColumn<bool>("v40");
    QTest::addColumn<bool>("noRecognizers");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("api");
    QTest::addColumn<QStringList>("debug");
    QTest::addColumn<int>("result");

    const QString guid = QStringLiteral("{5A6B2C11-0000-4000-8000-00000000C0DE}");
    const QString unknown = kRecognizerTokens + "\\no-such-model";
    QTest::newRow("neither") << false << false << false << "" << 1
                             << QStringList{"Neither Microsoft  SAPI 5.1 nor SAPI 4.0 installed."}
                             << 256;
    QTest::newRow("4.0 only, default")
        << false << true << false << "" << 1
        << QStringList{"MS SAPI 5.1 not installed, use SAPI 4.0 instead.",
                       "Select the default SAPI 4.0 SR engine(%40).",
                       "Select the SAPI 4.0 SR engine(%40).", "Start voice command."}
        << 0;
    QTest::newRow("4.0 only, its GUID")
        << false << true << false << "%40id" << 1
        << QStringList{"Select the SAPI 4.0 SR engine(%40).", "Start voice command."} << 0;
    QTest::newRow("4.0 only, default, API 0")
        << false << true << false << "" << 0
        << QStringList{"Select the default SAPI 4.0 SR engine(%40).",
                       "Select the SAPI 4.0 SR engine(%40).", "Start voice command."}
        << 0;
    QTest::newRow("both, default, API 1")
        << true << true << false << "" << 1
        << QStringList{"Select the default v5.1 SR engine(%51).", "Start voice command."} << 0;
    QTest::newRow("both, default, API 0")
        << true << true << false << "" << 0
        << QStringList{"Select the default SAPI 4.0 SR engine(%40).",
                       "Select the SAPI 4.0 SR engine(%40).", "Start voice command."}
        << 0;
    QTest::newRow("5.1 only, default, API 0")
        << true << false << false << "" << 0
        << QStringList{"MS SAPI 4.0 not installed, use SAPI 5.1 instead.",
                       "Select the default v5.1 SR engine(%51).", "Start voice command."}
        << 0;
    QTest::newRow("both, first token")
        << true << true << false << "%51id" << 0
        << QStringList{"Select the SAPI 5.1 SR engine(%51).", "Start voice command."} << 0;
    QTest::newRow("unknown token")
        << true << true << false << unknown << 1
        << QStringList{"Error, Speech Recognition Engine '" + unknown + "' is not available."}
        << 252;
    QTest::newRow("not a GUID, API 0")
        << true << true << false << "not-a-mode" << 0
        << QStringList{"Invaild property CurrEngineMode (not GUID String)."} << 251;
    QTest::newRow("GUID, 4.0 missing")
        << true << false << false << guid << 1
        << QStringList{"Error, Microsoft SAPI 4.0 is not installed."} << 254;
    QTest::newRow("token, 5.1 missing")
        << false << true << false << unknown << 0
        << QStringList{"Error, Microsoft SAPI 5.1 is not installed."} << 254;
    QTest::newRow("5.1 without recognizers")
        << true << false << true << "" << 1 << QStringList{"Error, No engine available."} << 255;
    QTest::newRow("unknown GUID")
        << true << true << false << guid << 1
        << QStringList{"Error, Failed in initialize the SR engine.(0x80070057)",
                       "Failed in initialize the Speech Recognition."}
        << 253;
}

void TestVocalithListen::selection() {
    QFETCH(bool, v51);
    QFETCH(bool, v40);
    QFETCH(bool, noRecognizers);
    QFETCH(QString, mode);
    QFETCH(int, api);
    QFETCH(QStringList, debug);
    QFETCH(int, result);

    Installation install;
    install.devices({"Out"}, "fast", "Mic");
    if (v51) QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi51), S_OK);
    if (v40) QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi40), S_OK);
    if (noRecognizers) regDeleteKey(kRecognizerTokens);
    Sapi5Recognizers().fill();
    Sapi4RecognizerModes().fill();
    const auto recognizers = Sapi5Recognizers().entries();
    const auto modes = Sapi4RecognizerModes().entries();
    auto expand = [&](QString s) {
        if (!modes.empty()) {
            s.replace("%40id", guidToString(modes.front().ModeId));
            s.replace("%40", QString::fromLatin1(modes.front().Name));
        }
        if (!recognizers.empty()) {
            s.replace("%51id", QString::fromLatin1(recognizers.front().TokenId));
            s.replace("%51", QString::fromLatin1(recognizers.front().Name));
        }
        return s;
    };

    Listener l;
    QVERIFY(l.control);
    l.object()->SetApi(SPEECH_API(api));
    l.control->put_CurrEngineMode(Bstr(expand(mode)).get());
    SetErrorInfo(0, nullptr);
    BOOL done = 5;
    QCOMPARE(l.select(&done), HRESULT(result));
    QCOMPARE(done, result == 0 ? 1 : 0);
    QStringList expected;
    for (const QString& d : debug) expected << "OnDebug " + expand(d);
    QCOMPARE(l.log->with("OnDebug"), expected);
    // A selection failure is a text and a number, not an error.
    QCOMPARE(errorDescription(), QString());
    QCOMPARE(l.object()->engine() != nullptr, result == 0);
}

// The two puts have no result value: a failed selection is an error with
// its text.
void TestVocalithListen::putsWithoutResultValueFailVisibly() {
    Installation install;
    Listener l;
    BOOL done = 5;
    QCOMPARE(l.control->DictationStart(&done), HRESULT(256));
    QCOMPARE(done, 0);
    for (const char* name : {"VoiceCmdList", "VoiceCmdFile"}) {
        const CallResult r = putProperty(l.control.get(), name, Variant::fromString("one|two"));
        QCOMPARE(r.scode, E_FAIL);
        QCOMPARE(r.description, QString("Neither Microsoft  SAPI 5.1 nor SAPI 4.0 installed."));
    }
}

void TestVocalithListen::dialogs() {
    Installation install;
    install.devices({}, "fast", "Mic");
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi51), S_OK);
    Listener l;
    BOOL r = 5;
    // Without an engine nothing is asked.
    QCOMPARE(l.control->IsUISupported(SR_UI_EngineProperties, &r), S_FALSE);
    QCOMPARE(r, 0);
    QCOMPARE(l.control->DisplayUI(0, Bstr("x").get(), SR_UI_EngineProperties, &r), S_FALSE);
    QCOMPARE(l.select(), S_OK);
    QCOMPARE(l.control->DisplayUI(0, Bstr("x").get(), SR_UI_DIALOG(7), &r), S_FALSE);
    QCOMPARE(l.control->DisplayUI(0, Bstr("x").get(), SR_UI_DIALOG(-1), &r), S_FALSE);
    QCOMPARE(l.control->IsUISupported(SR_UI_DIALOG(7), &r), S_FALSE);
    QCOMPARE(r, 0);
    QCOMPARE(l.control->IsUISupported(SR_UI_EngineProperties, &r), S_OK);
    QCOMPARE(r, 1);
    QCOMPARE(l.control->IsUISupported(SR_UI_MicTraining, &r), S_OK);
    QCOMPARE(r, 0);

    QString title;
    QTimer::singleShot(0, [&] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            title = dialog->windowTitle();
            dialog->close();
        }
    });
    QCOMPARE(l.control->DisplayUI(0, Bstr("Recognizer").get(), SR_UI_EngineProperties, &r), S_OK);
    QCOMPARE(r, 1);
    QCOMPARE(title, QString("Recognizer"));
    QCOMPARE(l.control->DisplayUI(0, Bstr("x").get(), SR_UI_UserTraining, &r), E_NOTIMPL);
    QCOMPARE(r, 0);
}

// ListenStop(false) keeps the engine for the next start; (true) ends it.
void TestVocalithListen::stopKeepsOrFreesTheEngine() {
    Installation install;
    install.devices({}, "fast", "Mic");
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi51), S_OK);
    Listener l;
    BOOL r = 5;
    QCOMPARE(l.control->ListenStop(1, &r), S_OK);  // no engine: nothing
    QCOMPARE(r, 0);
    QCOMPARE(l.control->DictationStop(&r), S_OK);
    QCOMPARE(r, 0);
    ComPtr<IUnknown> context;
    QCOMPARE(l.control->get_InternalSRInterface(context.out()), S_OK);
    QVERIFY(!context);
    QVERIFY(!l.object()->engine());

    // Commands before any list: no rule changes, the start succeeds.
    QCOMPARE(l.select(&r), S_OK);
    QCOMPARE(r, 1);
    SREngine* engine = l.object()->engine();
    QVERIFY(engine);
    QCOMPARE(l.control->ListenStop(0, &r), S_OK);
    QCOMPARE(r, 1);
    QCOMPARE(l.object()->engine(), engine);
    l.log->lines.clear();
    QCOMPARE(l.select(&r), S_OK);
    QCOMPARE(l.object()->engine(), engine);
    QCOMPARE(l.log->with("OnDebug"), QStringList{"OnDebug Start voice command."});
    QCOMPARE(l.control->VoiceCmdStop(VCMD_SOURCE_LISTANDCFGXML, &r), S_OK);
    QCOMPARE(r, 1);
    QCOMPARE(l.control->ListenStop(1, &r), S_OK);
    QCOMPARE(r, 1);
    QVERIFY(!l.object()->engine());
    QVERIFY(l.log->has("OnDebug Stop listen."));
}

// The list names the input devices: a file with two outputs and one input.
void TestVocalithListen::deviceList() {
    Installation install;
    install.devices({"First", "Second"}, "fast", "Mic");
    Listener l;
    QCOMPARE(l.object()->deviceList(), (QList<QByteArray>{"[WAVE_MAPPER]", "Mic"}));
    IDispatch* c = l.control.get();
    QCOMPARE(putProperty(c, "Device", Variant::fromString("Mic")).scode, S_OK);
    QCOMPARE(l.object()->deviceId(), 0);
    // An output's name, or any other, changes nothing.
    QCOMPARE(putProperty(c, "Device", Variant::fromString("Second")).scode, S_OK);
    QCOMPARE(getProperty(c, "Device").value.toString(), QString("Mic"));
    QCOMPARE(l.object()->deviceId(), 0);
    QCOMPARE(putProperty(c, "Device", Variant::fromString("")).scode, E_INVALIDARG);
    QCOMPARE(putProperty(c, "Device", Variant::fromString("[WAVE_MAPPER]")).scode, S_OK);
    QCOMPARE(l.object()->deviceId(), -1);
    QCOMPARE(putProperty(c, "Source", Variant::fromDispatch(nullptr)).scode, E_NOTIMPL);
    // The mode collection is made once and kept.
    ComPtr<IEnumSREngineModes> first, second;
    QCOMPARE(l.control->get_EngineModes(first.out()), S_OK);
    QCOMPARE(l.control->get_EngineModes(second.out()), S_OK);
    QVERIFY(first && first.get() == second.get());
}

void TestVocalithListen::persistence() {
    Installation install;
    install.devices({}, "fast", "Mic");
    Listener l;
    IDispatch* c = l.control.get();
    putProperty(c, "Device", Variant::fromString("Mic"));
    putProperty(c, "CurrEngineMode", Variant::fromString(kRecognizerTokens + "\\en-us"));
    putProperty(c, "ReserveProp2", Variant::fromString("kept nowhere"));
    auto bag = makeObject<PropertyBag>(nullptr, true);
    QCOMPARE(l.control.query<IPersistPropertyBag>()->Save(bag.get(), 1, 1), S_OK);
    QStringList names;
    for (const auto& [name, value] : bag->entries()) names << name;
    QCOMPARE(names, (QStringList{"_cx", "_cy", "Device", "CurrEngineMode", "ReserveProp1",
                                 "ReserveProp2", "ReserveProp3"}));
    Listener t;
    QCOMPARE(t.control.query<IPersistPropertyBag>()->Load(bag.get(), nullptr), S_OK);
    QCOMPARE(getProperty(t.control.get(), "Device").value.toString(), QString("Mic"));
    QCOMPARE(t.object()->deviceId(), 0);
    QCOMPARE(getProperty(t.control.get(), "CurrEngineMode").value.toString(),
             kRecognizerTokens + "\\en-us");
    QCOMPARE(getProperty(t.control.get(), "ReserveProp2").value.toString(), QString());
}

// A control saved with a 4.0 mode loads with that mode and the 4.0
// interfaces, and its command list is heard through the 4.0 back-end.
void TestVocalithListen::savedWithA40ModeLoadsAndListens() {
    Installation install;
    install.devices({}, "fast", "Mic");
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi40), S_OK);
    const auto mode = qelspeech::test::englishSRMode();
    if (!mode) QSKIP("No en-us pocketsphinx model installed");
    QVERIFY(qelspeech::test::writePhraseWav(install.file("Mic"), "close the window"));
    const QString guid = guidToString(*mode);
    auto bag = makeObject<PropertyBag>(nullptr, true);
    {
        Listener l;
        putProperty(l.control.get(), "CurrEngineMode", Variant::fromString(guid));
        QCOMPARE(l.control.query<IPersistPropertyBag>()->Save(bag.get(), 1, 1), S_OK);
    }
    Listener t;
    QCOMPARE(t.control.query<IPersistPropertyBag>()->Load(bag.get(), nullptr), S_OK);
    QCOMPARE(getProperty(t.control.get(), "CurrEngineMode").value.toString(), guid);
    SPEECH_API api = MS_SAPI5;
    t.object()->GetApi(&api);
    QCOMPARE(api, MS_SAPI4);
    QCOMPARE(t.control->put_VoiceCmdList(Bstr(QString("open the door|close the window")).get()),
             S_OK);
    BOOL started = 0;
    QCOMPARE(t.control->VoiceCmdStart(VCMD_SOURCE_LIST, &started), S_OK);
    QCOMPARE(started, 1);
    QTRY_VERIFY_WITH_TIMEOUT(t.log->has("OnStreamEnd"), 30000);
    QCOMPARE(t.log->with("OnRecognitionFinalResult"),
             QStringList{"OnRecognitionFinalResult close the window "});
    QVERIFY(t.log->has("OnDebug Speech Recognition, result='close the window '"));
    QVERIFY(t.log->has("OnStreamStart") && t.log->has("OnSoundStart"));
}

// A grammar, a list or a model the 5.1 recognizer refuses reaches a script
// as the member's code, which has its text as the platform's own codes have.
void TestVocalithListen::grammarFailuresHaveTheirText_data() {
    QTest::addColumn<QByteArray>("file");  // the grammar file; none when empty
    QTest::addColumn<QString>("list");     // a command list put after the file, then started
    QTest::addColumn<QByteArray>("then");  // a grammar file put after the list, before the start
    QTest::addColumn<bool>("dictation");   // DictationStart with the language model gone instead
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QByteArray deep = "<GRAMMAR LANGID=\"409\"><RULE NAME=\"r0\" TOPLEVEL=\"ACTIVE\">";
    for (int i = 1; i < 40; ++i)
        deep += QStringLiteral("<RULEREF NAME=\"r%1\"/></RULE><RULE NAME=\"r%1\">").arg(i).toUtf8();
    deep += "<P>open</P></RULE></GRAMMAR>";
    const auto grammar = [](const char* rules) {
        return "<GRAMMAR LANGID=\"409\">" + QByteArray(rules) + "</GRAMMAR>";
    };
    const QByteArray open = grammar("<RULE NAME=\"top\" TOPLEVEL=\"ACTIVE\"><P>open</P></RULE>");
    QTest::newRow("rule references nested too deep")
        << deep << QString() << QByteArray() << false << int(0x80045225)
        << "The grammar is too large";
    QTest::newRow("the list's rule taken by the file, not top-level")
        << grammar(
               "<RULE NAME=\"DynRule\"><P>open</P></RULE>"
               "<RULE NAME=\"top\" TOPLEVEL=\"ACTIVE\"><RULEREF NAME=\"DynRule\"/></RULE>")
        << "close the door" << QByteArray() << false << int(0x80045224)
        << "The rule is not a top-level rule";
    QTest::newRow("the list's rule taken by a file, then gone with it")
        << grammar("<RULE NAME=\"DynRule\" TOPLEVEL=\"ACTIVE\"><P>open</P></RULE>")
        << "close the door" << open << false << int(0x80045223) << "The rule was not found";
    QTest::newRow("not a grammar") << QByteArray("<html/>") << QString() << QByteArray() << false
                                   << int(0x80045221) << "The grammar is not valid";
    QTest::newRow("a listed word that cannot be said")
        << open << "open the door|...|close" << QByteArray() << false << int(0x80045222)
        << "The word cannot be pronounced";
    QTest::newRow("dictation without its language model")
        << QByteArray() << QString() << QByteArray() << true << int(0x80045226)
        << "The recognizer's model cannot be loaded";
    QTest::newRow("an input that cannot open")
        << open << "close the door" << QByteArray() << false << int(0x80045210)
        << "The audio device cannot be opened";
    QTest::newRow("missing file") << QByteArray() << QString() << QByteArray() << false
                                  << int(0x80070002)
                                  << "The system cannot find the file specified.";
}

void TestVocalithListen::grammarFailuresHaveTheirText() {
    QFETCH(QByteArray, file);
    QFETCH(QString, list);
    QFETCH(QByteArray, then);
    QFETCH(bool, dictation);
    QFETCH(int, code);
    QFETCH(QString, text);
    Installation install;
    install.devices({}, "fast", "Mic");
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi51), S_OK);
    const QString path = install.path("grammar.xml");
    const auto write = [&](const QByteArray& content) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
    };
    if (!file.isEmpty()) QVERIFY(write(file));
    if (dictation) {
        Sapi5Recognizers().fill();
        QVERIFY(!Sapi5Recognizers().entries().empty());
        const QString token = QString::fromLatin1(Sapi5Recognizers().entries().front().TokenId);
        QCOMPARE(
            regSetValue(token, "LanguageModel", RegValue::fromText(install.path("gone.lm.bin"))),
            S_OK);
    }
    Listener l;
    IDispatch* c = l.control.get();
    CallResult r;
    if (dictation) {
        r = call(c, "DictationStart");
    } else {
        r = putProperty(c, "VoiceCmdFile", Variant::fromString(path));
        if (!list.isEmpty()) {
            QCOMPARE(r.scode, S_OK);
            r = putProperty(c, "VoiceCmdList", Variant::fromString(list));
            if (r.scode == S_OK && !then.isEmpty()) {
                QVERIFY(write(then));
                QCOMPARE(putProperty(c, "VoiceCmdFile", Variant::fromString(path)).scode, S_OK);
            }
            if (r.scode == S_OK) r = call(c, "VoiceCmdStart", {Variant::fromI4(VCMD_SOURCE_LIST)});
        }
    }
    QCOMPARE(r.scode, HRESULT(code));
    QCOMPARE(r.description, QString());  // the control adds none
    QCOMPARE(errorMessage(r.scode), text);
}

void TestVocalithListen::blankCommandListIsEmpty_data() {
    QTest::addColumn<QString>("module");
    QTest::newRow("5.1") << QString(QEL_TARGET_FILE_qelsapi51);
    QTest::newRow("4.0") << QString(QEL_TARGET_FILE_qelsapi40);
}

// Both generations take a list of separators and blanks as an empty list.
void TestVocalithListen::blankCommandListIsEmpty() {
    QFETCH(QString, module);
    Installation install;
    install.devices({}, "fast", "Mic");
    QCOMPARE(registerModule(qPrintable(module)), S_OK);
    Listener t;
    QCOMPARE(t.control->put_VoiceCmdList(Bstr(QString("   |  ")).get()), S_OK);
    BOOL started = 0;
    QCOMPARE(t.control->VoiceCmdStart(VCMD_SOURCE_LIST, &started), S_OK);
    QCOMPARE(started, 1);
    QVERIFY(t.log->with("OnDebug Error").isEmpty());
}

// Each event code of the back-end → what the control sends.
void TestVocalithListen::relay_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");  // "-" for none at all
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("0") << 0 << "Error, failed(0x80004005)"
                       << QStringList{"OnDebug Error, failed(0x80004005)"};
    QTest::newRow("34") << 34 << "" << QStringList{"OnDebug End of audio stream.", "OnStreamEnd"};
    QTest::newRow("35") << 35 << ""
                        << QStringList{"OnDebug Audible sound started.", "OnSoundStart"};
    QTest::newRow("36") << 36 << "" << QStringList{"OnDebug End of audible sound.", "OnSoundEnd"};
    QTest::newRow("38") << 38 << "open the door"
                        << QStringList{"OnDebug Speech Recognition, result='open the door'",
                                       "OnRecognitionFinalResult open the door"};
    QTest::newRow("38 without text")
        << 38 << "-"
        << QStringList{"OnDebug Speech Recognition, result=''", "OnRecognitionFinalResult "};
    QTest::newRow("39") << 39 << "open the"
                        << QStringList{"OnDebug Partial phrase recognition, 'open the'",
                                       "OnHypothesis open the"};
    QTest::newRow("43") << 43 << "-"
                        << QStringList{"OnDebug False recognition.", "OnFalseRecognition "};
    QTest::newRow("44") << 44 << "Interference - Too loud"
                        << QStringList{"OnDebug Speech Recognition, 'Interference - Too loud'",
                                       "OnInterference 3"};
    QTest::newRow("48") << 48 << ""
                        << QStringList{"OnDebug New audio stream started.", "OnStreamStart"};
    QTest::newRow("37") << 37 << "" << QStringList{"OnDebug Speech Recognition event, EventID=37."};
    QTest::newRow("99") << 99 << "x"
                        << QStringList{"OnDebug Speech Recognition event, EventID=99."};
}

void TestVocalithListen::relay() {
    QFETCH(int, code);
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    static Installation* install = nullptr;
    static Listener* l = nullptr;
    if (!l) {  // one recognizer for the table
        install = new Installation;
        install->devices({}, "fast", "Mic");
        QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi51), S_OK);
        l = new Listener;
        QCOMPARE(l->select(), S_OK);
    }
    l->log->lines.clear();
    SREngine* engine = l->object()->engine();
    engine->LastInterference = 3;
    engine->FireEvent(code, text == "-" ? 0 : reinterpret_cast<intptr_t>(text.utf16()));
    QCOMPARE(l->log->lines, lines);
    if (QTest::currentDataTag() == QLatin1String("99")) {
        delete l;
        delete install;
    }
}

// The 5.1 back-end's texts for the kinds of interference.
void TestVocalithListen::interferenceTexts_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    const char* texts[] = {"Interference - None",
                           "Interference - Noise",
                           "Interference - No signal",
                           "Interference - Too loud",
                           "Interference - Too quiet",
                           "Dictation mode: Interference - Too fast",
                           "Dictation mode: Interference - Too slow",
                           "Unrecognized Interference Event"};
    for (int k = 0; k < 8; ++k)
        QTest::newRow(qPrintable(QString::number(k))) << k << QString::fromLatin1(texts[k]);
}

void TestVocalithListen::interferenceTexts() {
    QFETCH(int, kind);
    QFETCH(QString, text);
    QStringList got;
    SRSapi5Engine engine;
    engine.Context1 = &got;
    engine.Callback = [](void* sender, void* list, intptr_t, int32_t code, intptr_t data) {
        static_cast<QStringList*>(list)->append(
            QStringLiteral("%1 %2 %3")
                .arg(code)
                .arg(static_cast<SREngine*>(sender)->LastInterference)
                .arg(qelspeech::fromWide(reinterpret_cast<const OLECHAR*>(data))));
        return 0;
    };
    qelspeech::SPEVENT e;
    e.eEventId = qelspeech::SPEI_INTERFERENCE;
    e.lParam = kind;
    engine.HandleEvent(e);
    QCOMPARE(got, QStringList{QStringLiteral("44 %1 %2").arg(kind).arg(text)});
}

// A sink ends the engine inside its event; the engine goes when the event
// returns (the sanitizers see any later touch).
void TestVocalithListen::engineDroppedInsideItsEvent() {
    Installation install;
    install.devices({}, "fast", "Mic");
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi51), S_OK);
    Listener l;
    QCOMPARE(l.select(), S_OK);
    l.log->onEvent = [&](const QString& line) {
        if (line != "OnRecognitionFinalResult stop") return;
        BOOL r = 0;
        QCOMPARE(l.control->ListenStop(1, &r), S_OK);
        QCOMPARE(r, 1);
    };
    auto* engine = static_cast<SRSapi5Engine*>(l.object()->engine());
    qelspeech::SPEVENT e;
    e.eEventId = qelspeech::SPEI_SOUND_START;
    engine->HandleEvent(e);
    QVERIFY(engine->soundStarted());
    const QString text = QStringLiteral("stop");
    engine->FireEvent(kSREventRecognition, reinterpret_cast<intptr_t>(text.utf16()));
    QVERIFY(!l.object()->engine());
    QVERIFY(l.log->has("OnDebug Stop listen."));
}

// Sequences of listen steps, run on one generation ("other" turns to the
// other one): every stream and every sound that starts ends once, after its
// start, a sound before its stream, however the engine is let go (freed by
// ListenStop(1), replaced for another mode) and whether its own end was
// still on the way. A control released mid-stream tells its host nothing
// more.
//   list     put VoiceCmdList         start    VoiceCmdStart(LIST)
//   dict     DictationStart           cmdstop  VoiceCmdStop(LIST)
//   stop0    ListenStop(0)            stop1    ListenStop(1)
//   other    CurrEngineMode of the other generation (the next selecting call
//            replaces the engine)
//   started  wait for the next stream start   ended   wait until all ended
//   sound    wait for the next sound start
//   release  the host lets the control go
void TestVocalithListen::everyStreamEnds_data() {
    QTest::addColumn<bool>("v40");  // the generation the sequence begins with
    QTest::addColumn<QString>("steps");
    const char* const sequences[][2] = {
        {"freed mid-stream", "list start started stop1"},
        {"stopped mid-stream", "list start started stop0"},
        {"stopped, then freed at once", "list start started stop0 stop1"},
        {"commands stopped, then freed", "list start started cmdstop stop1"},
        {"freed before the start is told", "list start stop1"},
        {"other generation mid-stream", "list start started other list"},
        {"other generation, listening there", "list start started other list start started stop0"},
        {"there and back mid-stream", "list start started other list start started other list"},
        // The first stream started and ended, then a second one listened to.
        {"second stream freed", "list start started ended cmdstop start started stop1"},
        {"dictation freed mid-stream", "dict started stop1"},
        {"released mid-stream", "list start started release"},
        {"freed mid-sound", "list start sound stop1"},
        {"stopped mid-sound", "list start sound stop0"},
        {"stopped mid-sound, then freed at once", "list start sound stop0 stop1"},
        {"other generation mid-sound", "list start sound other list"},
        {"dictation freed mid-sound", "dict sound stop1"},
        {"released mid-sound", "list start sound release"},
    };
    for (const bool v40 : {false, true}) {
        for (const auto& [name, steps] : sequences)
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(v40 ? "4.0" : "5.1", name)))
                << v40 << QString::fromLatin1(steps);
    }
}

void TestVocalithListen::everyStreamEnds() {
    QFETCH(bool, v40);
    QFETCH(QString, steps);
    Installation install;
    // One input that plays its phrase at the speed of speech, so that a step
    // right after the stream's start comes while it runs.
    const QString phrase = install.file("Door");
    QVERIFY(qelspeech::test::writePhraseWav(phrase, "open the door and close the window"));
    QFile devices(install.path("devices.ini"));
    QVERIFY(devices.open(QIODevice::WriteOnly));
    devices.write(QStringLiteral("[Device1]\nKind=in\nName=Door\nFile=%1\nPace=realtime\n")
                      .arg(phrase)
                      .toUtf8());
    devices.close();
    qputenv("VOCALITH_WAVE_DEVICES", devices.fileName().toLocal8Bit());
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi51), S_OK);
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi40), S_OK);
    const auto mode40 = qelspeech::test::englishSRMode();
    if (!mode40) QSKIP("No en-us pocketsphinx model installed");
    Sapi5Recognizers().fill();
    QVERIFY(!Sapi5Recognizers().entries().empty());
    const QString modes[] = {QString::fromLatin1(Sapi5Recognizers().entries().front().TokenId),
                             guidToString(*mode40)};

    auto l = std::make_unique<Listener>();
    const ComPtr<EventLog> log = l->log;
    QCOMPARE(putProperty(l->control.get(), "Device", Variant::fromString("Door")).scode, S_OK);
    bool older = v40;
    l->control->put_CurrEngineMode(Bstr(modes[older]).get());
    auto count = [&](const char* event) { return int(log->lines.count(QString(event))); };
    int awaited = 0;
    int awaitedSounds = 0;
    qsizetype atRelease = -1;
    for (const QString& step : steps.split(u' ')) {
        BOOL r = 0;
        if (step == "list") {
            QCOMPARE(
                l->control->put_VoiceCmdList(Bstr(QString("open the door|close the window")).get()),
                S_OK);
        } else if (step == "start") {
            QCOMPARE(l->control->VoiceCmdStart(VCMD_SOURCE_LIST, &r), S_OK);
            QCOMPARE(r, 1);
        } else if (step == "dict") {
            QCOMPARE(l->control->DictationStart(&r), S_OK);
            QCOMPARE(r, 1);
        } else if (step == "cmdstop") {
            QCOMPARE(l->control->VoiceCmdStop(VCMD_SOURCE_LIST, &r), S_OK);
            QCOMPARE(r, 1);
        } else if (step == "stop0" || step == "stop1") {
            QCOMPARE(l->control->ListenStop(step == "stop1", &r), S_OK);
            QCOMPARE(r, 1);
        } else if (step == "other") {
            older = !older;
            QCOMPARE(l->control->put_CurrEngineMode(Bstr(modes[older]).get()), S_OK);
        } else if (step == "started") {
            ++awaited;
            QTRY_VERIFY_WITH_TIMEOUT(count("OnStreamStart") >= awaited, 10000);
        } else if (step == "sound") {
            ++awaitedSounds;
            QTRY_VERIFY_WITH_TIMEOUT(count("OnSoundStart") >= awaitedSounds, 10000);
        } else if (step == "ended") {
            QTRY_COMPARE_WITH_TIMEOUT(count("OnStreamEnd"), count("OnStreamStart"), 10000);
        } else if (step == "release") {
            atRelease = log->lines.size();
            l.reset();
        } else {
            QFAIL(qPrintable("unknown step " + step));
        }
    }
    if (atRelease >= 0) {
        QTest::qWait(500);
        QCOMPARE(log->lines.mid(atRelease), QStringList());
        return;
    }
    // The input plays for about three seconds: its end comes well before.
    const auto balanced = [&] {
        return count("OnStreamEnd") == count("OnStreamStart") &&
               count("OnSoundEnd") == count("OnSoundStart");
    };
    QTRY_VERIFY2_WITH_TIMEOUT(balanced(), qPrintable(log->lines.join(u'\n')), 10000);
    // Nothing more comes, no end comes before its start and no stream ends
    // while a sound in it goes on.
    QTest::qWait(300);
    const QByteArray lines = log->lines.join(u'\n').toUtf8();
    QVERIFY2(balanced(), lines.constData());
    int open = 0;
    int sounding = 0;
    for (const QString& line : log->lines) {
        if (line == "OnStreamStart") ++open;
        if (line == "OnStreamEnd") QVERIFY2(--open >= 0 && sounding == 0, lines.constData());
        if (line == "OnSoundStart") ++sounding;
        if (line == "OnSoundEnd") QVERIFY2(--sounding >= 0, lines.constData());
    }
    QVERIFY(count("OnStreamStart") >= awaited);
    QVERIFY(count("OnSoundStart") >= awaitedSounds);
}

// The context a host keeps outlives the engine; the control hears no more.
void TestVocalithListen::hostKeepsTheContext() {
    Installation install;
    install.devices({}, "fast", "Mic");
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi51), S_OK);
    ComPtr<IUnknown> context;
    {
        Listener l;
        QCOMPARE(l.select(), S_OK);
        QCOMPARE(l.control->get_InternalSRInterface(context.out()), S_OK);
        QVERIFY(context.query<qelspeech::ISpRecoContext>());
    }
    ComPtr<qelspeech::ISpRecognizer> recognizer;
    QCOMPARE(context.query<qelspeech::ISpRecoContext>()->GetRecognizer(recognizer.out()), S_OK);
    QVERIFY(recognizer);
}

void TestVocalithListen::splitting_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("bar and CR LF") << "one|two\r\nthree" << QStringList{"one", "two", "three"};
    QTest::newRow("CR alone") << "one\rtwo" << QStringList{"one", "two"};
    QTest::newRow("LF inside an item") << "one\ntwo" << QStringList{"one two"};
    QTest::newRow("CR LF LF") << "one\r\n\ntwo" << QStringList{"one", "two"};
    QTest::newRow("ends with a separator") << "one|two|" << QStringList{"one", "two"};
    QTest::newRow("empty items") << "||one\r\r|two" << QStringList{"one", "two"};
    QTest::newRow("blanks only") << " | \t|\r\n" << QStringList{};
    QTest::newRow("white space") << "  open\tthe   door " << QStringList{"open the door"};
    QTest::newRow("empty") << "" << QStringList{};
    QTest::newRow("unknown words") << "zxqv blorp|open" << QStringList{"zxqv blorp", "open"};
}

void TestVocalithListen::splitting() {
    QFETCH(QString, text);
    QFETCH(QStringList, items);
    QCOMPARE(SplitCommandList(text), items);
}

// A host lets go of its only reference to the control inside an event: of
// a let-go the host asks for (ListenStop(1), or a start after a put of the
// other generation's mode), or one the engine delivers from the event loop.
// The call goes on to its end, the control goes when it returns, and no
// event comes after (the sanitizers see any touch of a freed control).
void TestVocalithListen::releasedInsideItsEvents_data() {
    QTest::addColumn<bool>("v40");
    QTest::addColumn<QString>("letGo");  // "stop1", "other" or "" (none: a heard event)
    QTest::addColumn<QString>("at");     // the line (its beginning) the host releases in
    const char* const rows[][3] = {
        {"stop1", "OnDebug Stop listen.", "ListenStop(1), its narration"},
        {"stop1", "OnSoundEnd", "ListenStop(1), the sound's end"},
        {"stop1", "OnStreamEnd", "ListenStop(1), the stream's end"},
        {"other", "OnSoundEnd", "other generation, the sound's end"},
        {"other", "OnStreamEnd", "other generation, the stream's end"},
        {"other", "OnDebug Select the", "other generation, the selection's narration"},
        {"", "OnDebug Audible sound started.", "heard, a sound start's narration"},
        {"", "OnSoundStart", "heard, a sound start"},
        {"", "OnDebug Speech Recognition, result=", "heard, a result's narration"},
    };
    for (const bool v40 : {false, true})
        for (const auto& [letGo, at, name] : rows)
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(v40 ? "4.0" : "5.1", name)))
                << v40 << QString::fromLatin1(letGo) << QString::fromLatin1(at);
}

void TestVocalithListen::releasedInsideItsEvents() {
    QFETCH(bool, v40);
    QFETCH(QString, letGo);
    QFETCH(QString, at);
    Installation install;
    const QStringList modes = installDoor(install);
    if (modes.isEmpty()) QSKIP("No en-us pocketsphinx model installed");
    const long before = theModule().liveObjects();
    auto l = std::make_unique<Listener>();
    const ComPtr<EventLog> log = l->log;
    IVocalithListen* const c = l->control.get();
    QCOMPARE(putProperty(c, "Device", Variant::fromString("Door")).scode, S_OK);
    QCOMPARE(c->put_CurrEngineMode(Bstr(modes[v40]).get()), S_OK);
    QCOMPARE(c->put_VoiceCmdList(Bstr(QString("open the door|close the window")).get()), S_OK);
    BOOL r = 0;
    QCOMPARE(c->VoiceCmdStart(VCMD_SOURCE_LIST, &r), S_OK);
    QCOMPARE(r, 1);
    if (!letGo.isEmpty()) QTRY_VERIFY_WITH_TIMEOUT(log->has("OnSoundStart"), 10000);
    qsizetype atRelease = -1;
    log->onEvent = [&](const QString& line) {
        if (atRelease >= 0 || !line.startsWith(at)) return;
        atRelease = log->lines.size();
        l->control.reset();  // the host's only reference
    };
    if (letGo == "stop1") {
        r = 0;
        QCOMPARE(c->ListenStop(1, &r), S_OK);
        QCOMPARE(r, 1);
    } else if (letGo == "other") {
        QCOMPARE(c->put_CurrEngineMode(Bstr(modes[!v40]).get()), S_OK);
        r = 0;
        QCOMPARE(c->VoiceCmdStart(VCMD_SOURCE_LIST, &r), S_OK);
        QCOMPARE(r, 1);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(atRelease >= 0, 10000);
    }
    QVERIFY2(atRelease >= 0, qPrintable(log->lines.join(u'\n')));
    // Gone once the call returned; nothing more is told.
    QCOMPARE(theModule().liveObjects(), before);
    const QStringList told = log->lines;
    QTest::qWait(300);
    QCOMPARE(log->lines, told);
    // A let-go the host asked for still told its ends.
    if (!letGo.isEmpty()) QVERIFY2(unbalanced(told).isEmpty(), qPrintable(unbalanced(told)));
}

// A host lets the engine go from the narration of a stream's or a sound's
// start: the start is still told, and before its end.
void TestVocalithListen::letGoWhileAStartIsNarrated_data() {
    QTest::addColumn<bool>("v40");
    QTest::addColumn<QString>("at");
    QTest::addColumn<bool>("other");  // a list for the other generation, not ListenStop(1)
    for (const bool v40 : {false, true})
        for (const char* at : {"New audio stream started.", "Audible sound started."})
            for (const bool other : {false, true})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2 %3")
                                             .arg(v40 ? "4.0" : "5.1", at,
                                                  other ? "other generation" : "ListenStop(1)")))
                    << v40 << QString::fromLatin1(at) << other;
}

void TestVocalithListen::letGoWhileAStartIsNarrated() {
    QFETCH(bool, v40);
    QFETCH(QString, at);
    QFETCH(bool, other);
    Installation install;
    const QStringList modes = installDoor(install);
    if (modes.isEmpty()) QSKIP("No en-us pocketsphinx model installed");
    Listener l;
    IVocalithListen* const c = l.control.get();
    QCOMPARE(putProperty(c, "Device", Variant::fromString("Door")).scode, S_OK);
    QCOMPARE(c->put_CurrEngineMode(Bstr(modes[v40]).get()), S_OK);
    QCOMPARE(c->put_VoiceCmdList(Bstr(QString("open the door|close the window")).get()), S_OK);
    bool letGo = false;
    l.log->onEvent = [&](const QString& line) {
        if (letGo || line != "OnDebug " + at) return;
        letGo = true;
        BOOL r = 0;
        if (other) {
            // A list selects without listening: the new engine starts nothing.
            QCOMPARE(c->put_CurrEngineMode(Bstr(modes[!v40]).get()), S_OK);
            QCOMPARE(c->put_VoiceCmdList(Bstr(QString("open the door")).get()), S_OK);
        } else {
            QCOMPARE(c->ListenStop(1, &r), S_OK);
            QCOMPARE(r, 1);
        }
    };
    BOOL r = 0;
    QCOMPARE(c->VoiceCmdStart(VCMD_SOURCE_LIST, &r), S_OK);
    QCOMPARE(r, 1);
    QTRY_VERIFY_WITH_TIMEOUT(letGo, 10000);
    // The start after its narration, then the ends the let-go owes.
    const QString start = at.startsWith("New") ? "OnStreamStart" : "OnSoundStart";
    QTRY_VERIFY_WITH_TIMEOUT(l.log->has(start), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(l.log->has("OnStreamEnd"), 10000);
    QVERIFY2(unbalanced(l.log->lines).isEmpty(), qPrintable(unbalanced(l.log->lines)));
    QCOMPARE(l.log->lines.count(start), 1);
}

// A host acts from the selection's narration: it puts the other
// generation's mode, starts (which selects again inside), or both. The
// outer selection keeps to its one choice, a put takes effect at the next
// selection, and an engine the host made for the mode now in use serves
// without a second one made behind it.
void TestVocalithListen::hostActsInsideTheSelection_data() {
    QTest::addColumn<bool>("v40");
    QTest::addColumn<bool>("put");    // CurrEngineMode of the other generation
    QTest::addColumn<bool>("start");  // VoiceCmdStart(LIST)
    for (const bool v40 : {false, true}) {
        const char* g = v40 ? "4.0" : "5.1";
        QTest::newRow(qPrintable(QStringLiteral("%1, other generation").arg(g)))
            << v40 << true << false;
        QTest::newRow(qPrintable(QStringLiteral("%1, a start").arg(g))) << v40 << false << true;
        QTest::newRow(qPrintable(QStringLiteral("%1, other generation and a start").arg(g)))
            << v40 << true << true;
    }
}

void TestVocalithListen::hostActsInsideTheSelection() {
    QFETCH(bool, v40);
    QFETCH(bool, put);
    QFETCH(bool, start);
    Installation install;
    const QStringList modes = installDoor(install);
    if (modes.isEmpty()) QSKIP("No en-us pocketsphinx model installed");
    Listener l;
    IVocalithListen* const c = l.control.get();
    QCOMPARE(c->put_CurrEngineMode(Bstr(modes[v40]).get()), S_OK);
    const auto is40 = [&] { return dynamic_cast<SRSapi4Engine*>(l.object()->engine()) != nullptr; };
    bool acted = false;
    SREngine* made = nullptr;  // the engine the host's start made
    l.log->onEvent = [&](const QString& line) {
        if (acted || !line.startsWith("OnDebug Select the")) return;
        acted = true;
        if (put) QCOMPARE(c->put_CurrEngineMode(Bstr(modes[!v40]).get()), S_OK);
        if (start) {
            BOOL r = 0;
            QCOMPARE(c->VoiceCmdStart(VCMD_SOURCE_LIST, &r), S_OK);
            QCOMPARE(r, 1);
            made = l.object()->engine();
            QVERIFY(made);
            QCOMPARE(is40(), put ? !v40 : v40);
        }
    };
    BOOL r = 0;
    QCOMPARE(c->VoiceCmdStart(VCMD_SOURCE_LIST, &r), S_OK);
    QCOMPARE(r, 1);
    QVERIFY(acted);
    QVERIFY(l.object()->engine());
    if (start) {
        QCOMPARE(l.object()->engine(), made);
        QCOMPARE(l.log->lines.count("OnDebug Start voice command."), 2);
    } else {
        QCOMPARE(is40(), v40);  // the choice made before the put
    }
    // The mode put is the one in use from the next selection on.
    QCOMPARE(getProperty(c, "CurrEngineMode").value.toString(), modes[put ? !v40 : v40]);
    SPEECH_API api = MS_SAPI5;
    l.object()->GetApi(&api);
    QCOMPARE(api, (put ? !v40 : v40) ? MS_SAPI4 : MS_SAPI5);
    l.log->onEvent = nullptr;
    QCOMPARE(l.select(&r), S_OK);
    QCOMPARE(r, 1);
    QCOMPARE(is40(), put ? !v40 : v40);
}

// A host lets the engine go from the error event of a start or a stop that
// fails part-way (the list's rule went with a grammar file, and the input
// cannot open): by ListenStop(1), or by a list put for the other
// generation's mode, which makes an engine there. The failing call touches
// nothing of the engine let go (the sanitizers see any touch) and tells
// nothing more of it; its result is the one it has without the let-go, and
// ListenStop(1) lets go only the engine it stopped.
void TestVocalithListen::letGoInsideAFailureReport_data() {
    QTest::addColumn<QString>("call");
    QTest::addColumn<bool>("other");
    for (const char* call : {"VoiceCmdStop", "ListenStop(0)", "ListenStop(1)", "VoiceCmdStart"})
        for (const bool other : {false, true})
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(
                QString::fromLatin1(call), other ? "other generation" : "ListenStop(1)")))
                << QString::fromLatin1(call) << other;
}

void TestVocalithListen::letGoInsideAFailureReport() {
    QFETCH(QString, call);
    QFETCH(bool, other);
    Installation install;
    install.devices({}, "fast", "Mic");  // no sound file: the input cannot open
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi51), S_OK);
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi40), S_OK);
    const auto mode40 = qelspeech::test::englishSRMode();
    if (other && !mode40) QSKIP("No en-us pocketsphinx model installed");
    Sapi5Recognizers().fill();
    QVERIFY(!Sapi5Recognizers().entries().empty());
    const QString taken = install.path("taken.xml");
    const QString top = install.path("top.xml");
    for (const auto& [path, rule] : {std::pair{taken, "DynRule"}, {top, "top"}}) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("<GRAMMAR LANGID=\"409\"><RULE NAME=\"") + rule +
                "\" TOPLEVEL=\"ACTIVE\"><P>open</P></RULE></GRAMMAR>");
    }
    Listener l;
    IVocalithListen* const c = l.control.get();
    QCOMPARE(c->put_CurrEngineMode(
                 Bstr(QString::fromLatin1(Sapi5Recognizers().entries().front().TokenId)).get()),
             S_OK);
    QCOMPARE(c->put_VoiceCmdFile(Bstr(taken).get()), S_OK);
    QCOMPARE(c->put_VoiceCmdList(Bstr(QString("close the door")).get()), S_OK);
    QCOMPARE(c->put_VoiceCmdFile(Bstr(top).get()), S_OK);
    QVERIFY(dynamic_cast<SRSapi5Engine*>(l.object()->engine()));
    bool acted = false;
    SREngine* made = nullptr;  // the engine the host made
    qsizetype afterAct = -1;
    l.log->onEvent = [&](const QString& line) {
        if (acted || !line.startsWith("OnDebug Error, ")) return;
        acted = true;
        if (other) {
            QCOMPARE(c->put_CurrEngineMode(Bstr(guidToString(*mode40)).get()), S_OK);
            QCOMPARE(c->put_VoiceCmdList(Bstr(QString("open the door")).get()), S_OK);
            made = l.object()->engine();
            QVERIFY(dynamic_cast<SRSapi4Engine*>(made));
        } else {
            BOOL r = 0;
            QCOMPARE(c->ListenStop(1, &r), S_OK);
            QCOMPARE(r, 1);
            QVERIFY(!l.object()->engine());
        }
        afterAct = l.log->lines.size();
    };
    BOOL r = 5;
    HRESULT h = E_UNEXPECTED;
    if (call == "VoiceCmdStop")
        h = c->VoiceCmdStop(VCMD_SOURCE_LIST, &r);
    else if (call == "VoiceCmdStart")
        h = c->VoiceCmdStart(VCMD_SOURCE_LISTANDCFGXML, &r);
    else
        h = c->ListenStop(call == "ListenStop(1)", &r);
    l.log->onEvent = nullptr;
    QVERIFY2(acted && afterAct >= 0, qPrintable(l.log->lines.join(u'\n')));
    if (call == "VoiceCmdStart") {
        QCOMPARE(h, HRESULT(0x80045210));  // the file's source, the first to fail
        QCOMPARE(r, 0);
    } else {
        QCOMPARE(h, S_OK);
        QCOMPARE(r, call == "VoiceCmdStop" ? 0 : 1);
    }
    QCOMPARE(l.log->lines.mid(afterAct).filter("OnDebug Error, "), QStringList());
    QCOMPARE(l.object()->engine(), made);
    if (made) {  // and it serves
        l.log->lines.clear();
        QCOMPARE(l.select(&r), S_OK);
        QCOMPARE(r, 1);
        QCOMPARE(l.object()->engine(), made);
        QCOMPARE(l.log->with("OnDebug"), QStringList{"OnDebug Start voice command."});
    }
}

// A receiver lets the engine go from an event the engine hands out while
// its dialog shows: the engine, and the recognizer objects the dialog uses,
// stay until the dialog returns, and go then. The stand-in's dialogs, and a
// 4.0 recognizer of the test's own whose dialog reads its own state when
// it closes (the sanitizers see a freed one).
void TestVocalithListen::letGoWhileItsDialogShows_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("5.1") << "5.1";
    QTest::newRow("4.0") << "4.0";
    QTest::newRow("4.0, a recognizer of the test's own") << "own";
}

void TestVocalithListen::letGoWhileItsDialogShows() {
    QFETCH(QString, kind);
    Installation install;
    if (installDoor(install).isEmpty()) QSKIP("No en-us pocketsphinx model installed");
    const GUID mode40 = *qelspeech::test::englishSRMode();
    EngineEntry entry = Sapi5Recognizers().entries().front();
    QCOMPARE(Sapi4RecognizerModes().fill(), S_OK);
    if (kind != "5.1")
        for (const EngineEntry& e : Sapi4RecognizerModes().entries())
            if (e.ModeId == mode40) entry = e;
    bool engineGone = false;
    bool centralGone = false;
    SREngine* engine = nullptr;
    if (kind == "5.1")
        engine = new Watched<SRSapi5Engine>(&engineGone);
    else if (kind == "4.0")
        engine = new Watched<SRSapi4Engine>(&engineGone);
    else
        engine = new OwnDialogEngine(&engineGone, makeObject<DialogCentral>(nullptr, &centralGone));
    // The receiver lets the engine go in the first event it hears.
    struct Receiver {
        SREngine* engine;
        int heard = 0;
        static int32_t callback(void*, void* self, intptr_t, int32_t, intptr_t) {
            auto* r = static_cast<Receiver*>(self);
            if (++r->heard == 1) SREngine::Destroy(r->engine);
            return 0;
        }
    } receiver{engine};
    QCOMPARE(engine->Init(entry, -1, nullptr, &Receiver::callback, &receiver, 0), S_OK);
    bool shown = false;
    bool engineGoneInDialog = true;
    bool centralGoneInDialog = true;
    const auto whileShown = [&] {
        shown = true;
        if (kind == "5.1") {
            qelspeech::SPEVENT e;
            e.eEventId = qelspeech::SPEI_START_SR_STREAM;
            static_cast<SRSapi5Engine*>(engine)->HandleEvent(e);
        } else {
            static_cast<SRSapi4Engine*>(engine)->engineSink()->Interference(
                0, 0, qelspeech::kInterferenceAudioStarted);
        }
        engineGoneInDialog = engineGone;
        centralGoneInDialog = centralGone;
    };
    if (kind == "own") {
        // The engine's mode holds the only reference.
        auto* own = static_cast<OwnDialogEngine*>(engine);
        ComPtr<IUnknown> central;
        QCOMPARE(own->GetInternalInterface(central.out()), S_OK);
        static_cast<DialogCentral*>(central.query<qelspeech::ISRCentralW>().get())->whileShown =
            whileShown;
    } else {
        QTimer::singleShot(0, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (!dialog) return;
            whileShown();
            dialog->close();
        });
    }
    QCOMPARE(engine->DisplayUI(0, u"Recognizer", u"EngineProperties", nullptr, 0), S_OK);
    QVERIFY(shown);
    QCOMPARE(receiver.heard, 1);
    QVERIFY(!engineGoneInDialog);
    QVERIFY(!centralGoneInDialog);
    QVERIFY(engineGone);
    if (kind == "own") QVERIFY(centralGone);
}

QTEST_MAIN(TestVocalithListen)
#include "tst_vocalithlisten.moc"
