// The 4.0 recognition back-end over the stand-in: a command list heard
// through a device file (with the phrase's trailing space), an empty list
// that keeps the old one, a grammar file that fails to load, dictation
// stopped before it started, the engine and grammar sinks' notifications,
// failures of Init and every call after them, the dialogs, and
// notifications after the back-end is gone.
// ctest: LINK qel_speech
// ctest: LINK qelsapi40
// ctest: LINK qel_speechreco
// ctest: TIMEOUT 120
#include "../platform/speech/sapi40/sr40fixture.h"
#include "speakfixture.h"
#include "srsapi4engine.h"

#include <QApplication>
#include <QTimer>
#include <QtTest>

using namespace speaktest;
using namespace qelspeech;

namespace {

// Records each event of an engine as "code|text".
struct Events {
    // Drives SRSapi4Engine through Init, command lists and files, dictation, its sinks and
    // dialogs, recording each event it raises as a "code|text" line through Events::callback. Most
    // tests start an engine on the Mic input, whose WAV says "close the window", so activating a
    // grammar that holds the phrase raises kHeard. FakeModeEngine overrides SelectMode to put
    // FakeCentral in the mode; its grammars answer Activate and Deactivate with results the test
    // chooses, and its calls are logged, so failure paths can be forced. Engines are held in a
    // unique_ptr, or released and ended with SREngine::Destroy.
    QStringList lines;
    std::function<void(int32_t code)> onEvent;
    // The engine passes the Events given to Init as self, and data is read as a wide string; the
    // line is stored before onEvent runs, so a receiver that destroys the engine still has its own
    // event recorded.
    static int32_t callback(void*, void* self, intptr_t, int32_t code, intptr_t data) {
        auto* e = static_cast<Events*>(self);
        e->lines << QStringLiteral("%1|%2").arg(code).arg(
            fromWide(reinterpret_cast<const OLECHAR*>(data)));
        if (e->onEvent) e->onEvent(code);
        return 0;
    }
};

const OLECHAR* wide(const QString& s) {
    return reinterpret_cast<const OLECHAR*>(s.utf16());
}

// A heard phrase arrives as code 38, with each word followed by a space.
const QString kHeard = QStringLiteral("38|close the window ");

// A recognizer of the test's own in place of the selected mode: command
// grammars whose activation gives a chosen result, and a dictation grammar
// without the common grammar interface.
class FakeGrammar final : public Object<ISRGramCommonW> {
public:
    // Activate and Deactivate both return the result fixed at construction.
    FakeGrammar(Module* m, HRESULT result) : Object(m), m_result(result) {}
    HRESULT Activate(WindowId, BOOL, const OLECHAR*) override { return m_result; }
    HRESULT Deactivate(const OLECHAR*) override { return m_result; }

private:
    HRESULT m_result;
};

// Answers only IUnknown, so a dictation grammar made from it has no common grammar interface.
class BareObject final : public Object<IUnknown> {
public:
    using Object::Object;
};

class FakeCentral final : public Object<ISRCentralW> {
public:
    using Object::Object;
    // Consumed with takeFirst, one per command grammar load, so each test gives at least as many
    // results as it loads command grammars.
    QList<HRESULT> results;  // of the command grammars, in load order
    // Log of GrammarLoad with its format number, Register and UnRegister, in call order.
    QStringList calls;
    HRESULT GrammarLoad(DWORD format, const void*, DWORD, IUnknown*, REFIID,
                        IUnknown** grammar) override {
        calls << QStringLiteral("load %1").arg(format);
        // Dictation loads get a BareObject; every other format gets a FakeGrammar holding the next
        // result.
        if (format == kGrammarFormatDictation)
            *grammar = makeObject<BareObject>(nullptr).detach();
        else
            *grammar = makeObject<FakeGrammar>(nullptr, results.takeFirst()).detach();
        return S_OK;
    }
    HRESULT Register(IUnknown*, REFIID, DWORD* key) override {
        calls << QStringLiteral("register");
        *key = 7;
        return S_OK;
    }
    HRESULT UnRegister(DWORD key) override {
        calls << QStringLiteral("unregister %1").arg(key);
        return S_OK;
    }
};

class FakeModeEngine final : public SRSapi4Engine {
public:
    ComPtr<FakeCentral> central = makeObject<FakeCentral>(nullptr);

protected:
    // Puts the logged central into the mode instead of selecting one; Init with device -1 then
    // succeeds.
    HRESULT SelectMode(SRModeAccess& mode, const GUID&) override {
        mode.Central = central;
        return S_OK;
    }
};

}  // namespace

class TestSRSapi4Engine : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void commandListHeard();
    void commandFileKeptWhenTheNewOneFails();
    void dictationStoppedBeforeItStarted();
    void engineSink_data();
    void engineSink();
    void grammarSink_data();
    void grammarSink();
    void initFailures_data();
    void initFailures();
    void dialogs();
    void notificationsAfterTheBackEndIsGone();
    void droppedInsideItsEvent();
    void commandsGiveTheFirstFailure_data();
    void commandsGiveTheFirstFailure();
    void dictationWithoutItsGrammarInterface();
    void blankListIsEmpty();

private:
    // An engine initialised on the input device, its events into events.
    std::unique_ptr<SRSapi4Engine> engine(Events& events);

    // Owned here and deleted in cleanupTestCase; it provides the Mic device file and the paths for
    // grammar files.
    Installation* m_install = nullptr;
    // The recognizer list entry whose ModeId matches the English mode; it stays
    // default-constructed if none matches.
    EngineEntry m_mode;
};

void TestSRSapi4Engine::initTestCase() {
    m_install = new Installation;
    m_install->devices({}, "fast", "Mic");
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi40), S_OK);
    const auto mode = test::englishSRMode();
    if (!mode) QSKIP("No en-us pocketsphinx model installed");
    QVERIFY(test::writePhraseWav(m_install->file("Mic"), QStringLiteral("close the window")));
    // The list must be filled before its entries are read.
    QCOMPARE(Sapi4RecognizerModes().fill(), S_OK);
    for (const EngineEntry& e : Sapi4RecognizerModes().entries())
        if (e.ModeId == *mode) m_mode = e;
}

void TestSRSapi4Engine::cleanupTestCase() {
    delete m_install;
}

std::unique_ptr<SRSapi4Engine> TestSRSapi4Engine::engine(Events& events) {
    auto e = std::make_unique<SRSapi4Engine>();
    // A failed Init gives an empty pointer, so the caller's QVERIFY(e) stops the test.
    if (FAILED(e->Init(m_mode, 0, nullptr, &Events::callback, &events, 0))) return {};
    return e;
}

// The list is heard while active; an empty list is refused and the old one
// is heard again.
void TestSRSapi4Engine::commandListHeard() {
    Events events;
    auto e = engine(events);
    QVERIFY(e);
    QCOMPARE(e->SetCommandList(wide("open the door|close the window")), S_OK);
    QCOMPARE(e->ActivateCommands(true, kCommandsList), S_OK);
    // engineSink_data pairs code 34 with source stopped, so the whole input has played before the
    // events are read; the first event must be 48, source started.
    QTRY_VERIFY_WITH_TIMEOUT(events.lines.contains("34|"), 30000);
    QCOMPARE(events.lines.first(), QString("48|"));
    // Exactly one heard line, although the list has two phrases.
    QCOMPARE(events.lines.filter("38|"), QStringList{kHeard});
    QVERIFY(events.lines.contains("35|") && events.lines.contains("36|"));

    // An empty or null list is refused with E_FAIL and the loaded list grammar stays;
    // blankListIsEmpty shows that a list of only separators and blanks is accepted instead.
    QCOMPARE(e->SetCommandList(wide("")), E_FAIL);
    QCOMPARE(e->SetCommandList(nullptr), E_FAIL);
    QVERIFY(e->hasListGrammar());
    events.lines.clear();
    // Listening again plays the input again.
    QCOMPARE(e->ActivateCommands(false, kCommandsList | kCommandsFile), S_OK);
    QCOMPARE(e->ActivateCommands(true, kCommandsList), S_OK);
    QTRY_COMPARE_WITH_TIMEOUT(events.lines.filter("38|"), QStringList{kHeard}, 30000);
    QCOMPARE(e->StopListening(), S_OK);
}

void TestSRSapi4Engine::commandFileKeptWhenTheNewOneFails() {
    const QString good = m_install->path("good.txt");
    const QString bad = m_install->path("bad.txt");
    QFile f(good);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[Grammar]\ntype=cfg\n[(Commands)]\n1=close the window\n");
    f.close();
    QFile b(bad);
    QVERIFY(b.open(QIODevice::WriteOnly));
    // Header only, with no command section, so loading this file fails.
    b.write("[Grammar]\ntype=cfg\n");
    b.close();

    Events events;
    auto e = engine(events);
    QVERIFY(e);
    QCOMPARE(e->LoadCommandFile(wide(good)), S_OK);
    // Neither the bad file nor a missing one replaces the good file's grammar.
    QCOMPARE(e->LoadCommandFile(wide(bad)), E_FAIL);
    QCOMPARE(e->LoadCommandFile(wide(m_install->path("missing.txt"))), E_FAIL);
    QVERIFY(e->hasFileGrammar());
    QCOMPARE(e->SetCommandList(wide("open the door")), S_OK);
    // The list holds only "open the door", so the heard line must come from the file's grammar.
    QCOMPARE(e->ActivateCommands(true, kCommandsList | kCommandsFile), S_OK);
    QTRY_COMPARE_WITH_TIMEOUT(events.lines.filter("38|"), QStringList{kHeard}, 30000);
    // Grammar building reports nothing.
    QVERIFY(events.lines.filter(QRegularExpression("^0\\|")).isEmpty());
    QCOMPARE(e->ActivateCommands(false, kCommandsList | kCommandsFile), S_OK);
}

void TestSRSapi4Engine::dictationStoppedBeforeItStarted() {
    Events events;
    auto e = engine(events);
    QVERIFY(e);
    // Deactivating dictation that never started is not an error.
    QCOMPARE(e->ActivateDictation(false), S_OK);
    QCOMPARE(e->StopListening(), S_OK);
    // Gives any queued notifications time to arrive before checking that none came.
    QTest::qWait(50);
    QVERIFY(events.lines.isEmpty());
}

// Each interference type of the engine sink → the event raised, and what
// LastInterference holds afterwards (it starts at 6).
void TestSRSapi4Engine::engineSink_data() {
    QTest::addColumn<uint32_t>("type");
    QTest::addColumn<QString>("line");  // empty: no event
    QTest::addColumn<int>("interference");
    QTest::newRow("noise") << 1u << "44|Interference - Noise" << 1;
    QTest::newRow("no signal") << 2u << "44|Interference - No signal" << 2;
    QTest::newRow("too loud") << 3u << "44|Interference - Too loud" << 3;
    QTest::newRow("too quiet") << 4u << "44|Interference - Too quiet" << 4;
    QTest::newRow("sound ended") << 5u << "36|" << 6;
    QTest::newRow("sound started") << 6u << "35|" << 6;
    QTest::newRow("source started") << 7u << "48|" << 6;
    QTest::newRow("source stopped") << 8u << "34|" << 6;
    QTest::newRow("other") << 9u << "" << 6;
}

void TestSRSapi4Engine::engineSink() {
    QFETCH(uint32_t, type);
    QFETCH(QString, line);
    QFETCH(int, interference);
    Events events;
    auto e = engine(events);
    QVERIFY(e);
    // Preset to 6 so that rows whose type does not set it show it unchanged; types 1 to 4 store
    // the type itself.
    e->LastInterference = 6;
    QCOMPARE(e->engineSink()->Interference(0, 0, type), S_OK);
    QCOMPARE(events.lines, line.isEmpty() ? QStringList() : QStringList{line});
    QCOMPARE(e->LastInterference, interference);
    // The same sink also answers ISRNotifySink2W; its Training and UtteranceBegin raise no event,
    // as the final count shows.
    auto sink2 = e->engineSink().query<ISRNotifySink2W>();
    QVERIFY(sink2);
    QCOMPARE(sink2->Training(0), S_OK);
    QCOMPARE(sink2->UtteranceBegin(0), S_OK);
    QCOMPARE(events.lines.size(), line.isEmpty() ? 0 : 1);
}

void TestSRSapi4Engine::grammarSink_data() {
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<bool>("phrase");
    QTest::addColumn<QString>("line");
    QTest::newRow("two words") << QStringList{"call", "home"} << true << "38|call home ";
    QTest::newRow("no words") << QStringList{} << true << "43|";
    QTest::newRow("no phrase") << QStringList{} << false << "43|";
    // Phrase text is cut at 511 characters: 600 w's plus the trailing space make 601, so the line
    // keeps 511 w's and no space.
    const QString longWord(600, u'w');
    QTest::newRow("cut at 511") << QStringList{longWord} << true << "38|" + longWord.left(511);
}

void TestSRSapi4Engine::grammarSink() {
    QFETCH(QStringList, words);
    QFETCH(bool, phrase);
    QFETCH(QString, line);
    Events events;
    auto e = engine(events);
    QVERIFY(e);
    std::vector<SRWordW> list;
    // Word numbers start at 1; the text pointers stay valid because words outlives the call.
    for (qsizetype i = 0; i < words.size(); ++i) list.push_back({DWORD(i + 1), wide(words[i])});
    const SRPhraseW p{DWORD(list.size()), list.data()};
    // A null phrase and a phrase without words both raise code 43 with empty text.
    QCOMPARE(e->grammarSink()->PhraseFinish(0, 0, 0, phrase ? &p : nullptr, nullptr), S_OK);
    QCOMPARE(events.lines, QStringList{line});
}

// Init that fails reports and leaves a back-end on which every call is
// safe and fails as one without a mode.
void TestSRSapi4Engine::initFailures_data() {
    QTest::addColumn<int>("device");
    QTest::addColumn<bool>("knownMode");
    QTest::addColumn<QString>("report");
    // The device file has no device 7, so creating the audio fails.
    QTest::newRow("no such device")
        << 7 << true << "0|Error, Unable to create AudioSource object. (0x80070057)";
    // With device -1 and an unknown mode GUID, the report comes from engine initialization
    // instead.
    QTest::newRow("unknown mode") << -1 << false
                                  << "0|Error, Failed in initialize the SR engine.(0x80070057)";
}

void TestSRSapi4Engine::initFailures() {
    QFETCH(int, device);
    QFETCH(bool, knownMode);
    QFETCH(QString, report);
    Events events;
    SRSapi4Engine e;
    EngineEntry entry = m_mode;
    if (!knownMode) entry.ModeId = makeGuid("{00000000-0000-0000-0000-0000000000AB}");
    // Init returns E_INVALIDARG in both cases, reports it once as code 0 and keeps it in
    // LastResult; neither sink exists afterwards.
    QCOMPARE(e.Init(entry, device, nullptr, &Events::callback, &events, 0), E_INVALIDARG);
    QCOMPARE(events.lines, QStringList{report});
    QCOMPARE(e.LastResult, E_INVALIDARG);
    QVERIFY(!e.engineSink() && !e.grammarSink());

    events.lines.clear();
    // Without a mode, StopListening and ActivateCommands have nothing to act on and give S_OK;
    // calls that need the mode give E_FAIL without a report, and IsUISupported still writes 0.
    QCOMPARE(e.StopListening(), S_OK);
    QCOMPARE(e.LoadCommandFile(wide("x.txt")), E_FAIL);
    QCOMPARE(e.SetCommandList(wide("open")), E_FAIL);
    QCOMPARE(e.ActivateCommands(true, 3), S_OK);
    int supported = 1;
    QCOMPARE(e.IsUISupported(wide("EngineProperties"), &supported), E_FAIL);
    QCOMPARE(supported, 0);
    QCOMPARE(e.DisplayUI(0, nullptr, wide("EngineProperties"), nullptr, 0), E_FAIL);
    ComPtr<IUnknown> central;
    QCOMPARE(e.GetInternalInterface(central.out()), E_FAIL);
    QVERIFY(events.lines.isEmpty());
    // Only ActivateDictation reports its failure, which carries E_FAIL's code, 0x80004005.
    QCOMPARE(e.ActivateDictation(true), E_FAIL);
    QCOMPARE(events.lines,
             QStringList{"0|Error, Couldn't load the SRGRMFMT_DICTATION grammar.(0x80004005)"});
}

void TestSRSapi4Engine::dialogs() {
    Events events;
    auto e = engine(events);
    QVERIFY(e);
    const QStringList offered = {"MicTraining", "EngineProperties", "AddRemoveWord",
                                 "UserTraining"};
    // Four kinds are offered; AudioVolume and RecoProfileProperties give E_FAIL and 0, and
    // supported starts at 5 to prove it is written.
    for (const QString& kind : offered + QStringList{"AudioVolume", "RecoProfileProperties"}) {
        int supported = 5;
        QCOMPARE(e->IsUISupported(wide(kind), &supported), offered.contains(kind) ? S_OK : E_FAIL);
        QCOMPARE(supported, offered.contains(kind) ? 1 : 0);
    }
    QString title;
    // The zero timer fires inside the modal dialog's event loop, because DisplayUI does not return
    // until the dialog closes; the timer records the title and closes the dialog.
    QTimer::singleShot(0, [&] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            title = dialog->windowTitle();
            dialog->close();
        }
    });
    // The dialog's title comes from the second argument.
    QCOMPARE(e->DisplayUI(0x7fff0001, wide("Props"), wide("EngineProperties"), nullptr, 0), S_OK);
    QCOMPARE(title, QString("Props"));
    // MicTraining is reported as supported, yet DisplayUI has no dialog for it.
    QCOMPARE(e->DisplayUI(0, nullptr, wide("MicTraining"), nullptr, 0), E_NOTIMPL);
    QCOMPARE(e->DisplayUI(0, nullptr, wide("AudioVolume"), nullptr, 0), E_FAIL);
    ComPtr<IUnknown> central;
    QCOMPARE(e->GetInternalInterface(central.out()), S_OK);
    QVERIFY(central.query<ISRCentralW>());
}

// Notifications on their way when the back-end goes are dropped, and sinks
// kept past it do nothing (the sanitizer build checks no freed memory is
// touched).
void TestSRSapi4Engine::notificationsAfterTheBackEndIsGone() {
    Events events;
    auto e = engine(events);
    QVERIFY(e);
    // These copies keep both sinks alive after the engine is gone.
    const auto engineSink = e->engineSink();
    const auto grammarSink = e->grammarSink();
    QCOMPARE(e->SetCommandList(wide("close the window")), S_OK);
    QCOMPARE(e->ActivateCommands(true, kCommandsList), S_OK);
    QThread::msleep(300);  // the input is decoded; its notifications wait
    // The engine is taken from the unique_ptr and ended through SREngine::Destroy; the 300 ms wait
    // then lets the queued notifications arrive, and none may reach events.
    SREngine::Destroy(e.release());
    QTest::qWait(300);
    QVERIFY(events.lines.isEmpty());
    // Calling the kept sinks directly must also raise nothing.
    QCOMPARE(engineSink->Interference(0, 0, kInterferenceNoise), S_OK);
    QCOMPARE(grammarSink->PhraseFinish(0, 0, 0, nullptr, nullptr), S_OK);
    QVERIFY(events.lines.isEmpty());
}

// The receiver drops the back-end when the sound starts: nothing follows.
void TestSRSapi4Engine::droppedInsideItsEvent() {
    Events events;
    auto e = engine(events);
    QVERIFY(e);
    // Released so that the callback, not the unique_ptr, ends the engine.
    SRSapi4Engine* raw = e.release();
    events.onEvent = [&](int32_t code) {
        // std::exchange clears raw before Destroy, so the wait below sees null and a later code 35
        // cannot destroy the engine twice.
        if (code == 35 && raw) SREngine::Destroy(std::exchange(raw, nullptr));
    };
    QCOMPARE(raw->SetCommandList(wide("close the window")), S_OK);
    QCOMPARE(raw->ActivateCommands(true, kCommandsList), S_OK);
    QTRY_VERIFY_WITH_TIMEOUT(!raw, 30000);
    QTest::qWait(300);
    // Only source started and sound started arrive; nothing follows once the engine is gone, not
    // even the heard line.
    QCOMPARE(events.lines, (QStringList{"48|", "35|"}));
}

// Starting or stopping both sources gives the first failure, the file's
// before the list's.
void TestSRSapi4Engine::commandsGiveTheFirstFailure_data() {
    QTest::addColumn<HRESULT>("file");
    QTest::addColumn<HRESULT>("list");
    QTest::addColumn<HRESULT>("result");
    QTest::newRow("both succeed") << S_OK << S_OK << S_OK;
    QTest::newRow("list fails") << S_OK << E_ACCESSDENIED << E_ACCESSDENIED;
    QTest::newRow("file fails") << E_OUTOFMEMORY << S_OK << E_OUTOFMEMORY;
    QTest::newRow("both fail") << E_OUTOFMEMORY << E_ACCESSDENIED << E_OUTOFMEMORY;
}

void TestSRSapi4Engine::commandsGiveTheFirstFailure() {
    QFETCH(HRESULT, file);
    QFETCH(HRESULT, list);
    QFETCH(HRESULT, result);
    const QString path = m_install->path("fake.txt");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[Grammar]\ntype=cfg\n[(Commands)]\n1=open\n");
    f.close();
    Events events;
    FakeModeEngine e;
    // Results are taken in load order: LoadCommandFile runs first, so the file's grammar gets file
    // and the list's grammar gets list.
    e.central->results = {file, list};
    QCOMPARE(e.Init(m_mode, -1, nullptr, &Events::callback, &events, 0), S_OK);
    QCOMPARE(e.LoadCommandFile(wide(path)), S_OK);
    QCOMPARE(e.SetCommandList(wide("open")), S_OK);
    // Both directions return the first failure, the file's before the list's: with E_OUTOFMEMORY
    // and E_ACCESSDENIED the result is E_OUTOFMEMORY.
    QCOMPARE(e.ActivateCommands(true, kCommandsList | kCommandsFile), result);
    QCOMPARE(e.ActivateCommands(false, kCommandsList | kCommandsFile), result);
    // Activating the list alone gives the list's own result.
    QCOMPARE(e.ActivateCommands(true, kCommandsList), list);
    // StopListening deactivates both sources and returns the same first failure.
    QCOMPARE(e.StopListening(), result);
}

// A dictation grammar without its common interface: the back-end lets go of
// everything, its engine sink unregistered, and every later call is safe.
void TestSRSapi4Engine::dictationWithoutItsGrammarInterface() {
    Events events;
    auto e = std::make_unique<FakeModeEngine>();
    // Kept apart so that the call log can still be read after the engine is destroyed.
    const ComPtr<FakeCentral> central = e->central;
    QCOMPARE(e->Init(m_mode, -1, nullptr, &Events::callback, &events, 0), S_OK);
    // The result is HRESULT(-1), reported as 0xffffffff; Init had registered the engine sink under
    // key 7, and the failure unregisters it.
    QCOMPARE(e->ActivateDictation(true), HRESULT(-1));
    QCOMPARE(events.lines, QStringList{"0|Error, Couldn't load digits grammar.(0xffffffff)"});
    QCOMPARE(e->LastResult, HRESULT(-1));
    QCOMPARE(central->calls, (QStringList{"register", "load 2", "unregister 7"}));
    QVERIFY(!e->engineSink() && !e->grammarSink());

    events.lines.clear();
    // After everything is let go, calls with nothing to act on give S_OK and the rest give E_FAIL,
    // with no reports until ActivateDictation(true).
    QCOMPARE(e->ActivateDictation(false), S_OK);
    QCOMPARE(e->StopListening(), S_OK);
    QCOMPARE(e->SetCommandList(wide("open")), E_FAIL);
    QCOMPARE(e->DisplayUI(0, nullptr, wide("EngineProperties"), nullptr, 0), E_FAIL);
    ComPtr<IUnknown> out;
    QCOMPARE(e->GetInternalInterface(out.out()), E_FAIL);
    QVERIFY(events.lines.isEmpty());
    QCOMPARE(e->ActivateDictation(true), E_FAIL);
    QCOMPARE(events.lines,
             QStringList{"0|Error, Couldn't load the SRGRMFMT_DICTATION grammar.(0x80004005)"});
    e.reset();
    QCOMPARE(central->calls.size(), 3);  // nothing more at destruction
}

// A list of separators and blanks is an empty list: the old list goes,
// nothing is reported, and starting the list source has nothing to start.
void TestSRSapi4Engine::blankListIsEmpty() {
    Events events;
    FakeModeEngine e;
    // Only one result is given, so the blank list must load no grammar or takeFirst would run on
    // an empty list.
    e.central->results = {S_OK};
    QCOMPARE(e.Init(m_mode, -1, nullptr, &Events::callback, &events, 0), S_OK);
    QCOMPARE(e.SetCommandList(wide("open")), S_OK);
    QVERIFY(e.hasListGrammar());
    // Spaces and bars give no items, so the call succeeds and drops the old list grammar, unlike
    // an empty string, which SetCommandList refuses.
    QCOMPARE(e.SetCommandList(wide("   |  ")), S_OK);
    QVERIFY(!e.hasListGrammar());
    // With no list grammar there is nothing to start, and the result is S_OK.
    QCOMPARE(e.ActivateCommands(true, kCommandsList), S_OK);
    QCOMPARE(e.StopListening(), S_OK);
    QVERIFY(events.lines.isEmpty());
}

QTEST_MAIN(TestSRSapi4Engine)
#include "tst_srsapi4engine.moc"
