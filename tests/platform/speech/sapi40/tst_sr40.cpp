// The stand-in's 4.0 recognizer as the recognizer back-end drives it: a mode
// selected through the SR enumerator on a wave-in source of a device file,
// command grammars compiled from their text form, dictation, the engine and
// grammar sinks (on the registering thread, never after release) and the
// properties dialog.
// ctest: LINK qelcom
// ctest: LINK qelsapi40
// ctest: LINK qel_speechplatform
// ctest: LINK qel_speechaudio
// ctest: LINK qel_speechreco
// ctest: TIMEOUT 240
#include "creation.h"
#include "sapi40sr.h"
#include "specialfiles.h"
#include "sr40fixture.h"
#include "speechsystem.h"
#include "watchdog.h"
#include "../recognition/spoken.h"
#include "wavfile.h"

#include <QApplication>
#include <QDataStream>
#include <QDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

using namespace qelcom;
using namespace qelspeech;
using qel::speech::pcmFormat;
using qel::speech::WavWriter;

namespace {

// Borrows the UTF-16 storage of s, so the pointer is usable only while s lives unchanged; each
// caller here passes it straight into the call that reads it.
const OLECHAR* wide(const QString& s) {
    return reinterpret_cast<const OLECHAR*>(s.utf16());
}

// Any failed creation comes back as an empty pointer, so callers test the result with QVERIFY or !
// instead of keeping the HRESULT.
template <class T>
ComPtr<T> make(const CLSID& clsid) {
    ComPtr<T> p;
    return SUCCEEDED(createInstance(clsid, T::kIid, p.outVoid())) ? p : ComPtr<T>();
}

// Compares against the application object's thread; the sinks use this to record whether any
// notification arrived somewhere else.
bool onMainThread() {
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Keeps interference types in arrival order and utterance begin and end as the words "begin" and
// "end", so a test can compare whole sequences; the other notifications are acknowledged and
// dropped.
class EngineSink final : public Object<ISRNotifySink2W> {
public:
    using Object::Object;
    QList<DWORD> interference;
    QStringList utterances;
    bool offThread = false;

    HRESULT AttribChanged(DWORD) override { return S_OK; }
    HRESULT Interference(QWORD, QWORD, DWORD type) override {
        // Latches: once a single Interference call arrives off the main thread, offThread stays
        // true for the rest of the sink's life.
        offThread = offThread || !onMainThread();
        interference << type;
        return S_OK;
    }
    HRESULT Sound(QWORD, QWORD) override { return S_OK; }
    HRESULT UtteranceBegin(QWORD) override {
        utterances << QStringLiteral("begin");
        return S_OK;
    }
    HRESULT UtteranceEnd(QWORD, QWORD) override {
        utterances << QStringLiteral("end");
        return S_OK;
    }
    HRESULT VUMeter(QWORD, WORD) override { return S_OK; }
    HRESULT Training(DWORD) override { return S_OK; }
};

// Turns each phrase notification into one string in phrases, counts phrase starts, and latches
// offThread if either callback runs off the main thread.
class GrammarSink final : public Object<ISRGramNotifySinkW> {
public:
    using Object::Object;
    QStringList phrases;  // "flags:word|word"; "flags:-" without a phrase
    int starts = 0;
    bool offThread = false;
    // Runs inside PhraseStart after starts is incremented, so a test can act from within a
    // notification; nothingAfterUnregisterOrRelease releases its grammar here.
    std::function<void()> onStart;

    HRESULT PhraseStart(QWORD) override {
        offThread = offThread || !onMainThread();
        ++starts;
        if (onStart) onStart();
        return S_OK;
    }
    // Words are written in order and joined with "|"; a word whose number is not its 1-based
    // position gets a "#" entry before it, so words numbered 1, 3 and 3 with texts close, the and
    // window would give "close|#|the|window", counting from i = 1.
    HRESULT PhraseFinish(DWORD flags, QWORD, QWORD, const SRPhraseW* phrase, IUnknown*) override {
        offThread = offThread || !onMainThread();
        QStringList words;
        if (phrase)
            for (DWORD i = 0; i < phrase->wordCount; ++i) {
                if (phrase->words[i].number != i + 1) words << QStringLiteral("#");
                words << fromWide(phrase->words[i].text);
            }
        // Flags are written in decimal, so the recognitions below expect a leading "3:"; a null
        // phrase gives "flags:-".
        phrases << QStringLiteral("%1:%2").arg(flags).arg(phrase ? words.join(u'|') : "-");
        return S_OK;
    }
};

// A device file with one input device playing a WAV file as fast as it can.
class InputDevice {
public:
    // Writes a device file naming one input device, which is why device number 0 is accepted and 1
    // refused in audioSourceAndSelect.
    explicit InputDevice(const QString& wav) {
        QFile f(m_dir.filePath(QStringLiteral("devices.ini")));
        f.open(QIODevice::WriteOnly);
        f.write(QStringLiteral("[Device1]\nKind=in\nName=Test Mic\nFile=%1\nPace=fast\n")
                    .arg(wav)
                    .toUtf8());
        f.close();
        // The variable is process-wide and the destructor removes it, so each test keeps its one
        // InputDevice alive for its whole body.
        qputenv("VOCALITH_WAVE_DEVICES", f.fileName().toLocal8Bit());
    }
    ~InputDevice() { qunsetenv("VOCALITH_WAVE_DEVICES"); }

private:
    // Constructed before the body runs, and deleted with the object, so the device file exists
    // exactly as long as this InputDevice.
    QTemporaryDir m_dir;
};

// A selected mode with an engine sink and a loaded command grammar.
struct Session {
    // Member order matters: the structured bindings in commandRecognition and sourceThatCannotOpen
    // unpack central, engineSink, key, sink and grammar in this order.
    ComPtr<ISRCentralW> central;
    ComPtr<EngineSink> engineSink = makeObject<EngineSink>(nullptr);
    // Stays 0 unless Register succeeds; audioSourceAndSelect shows that a granted key is never 0.
    DWORD key = 0;
    ComPtr<GrammarSink> sink = makeObject<GrammarSink>(nullptr);
    ComPtr<ISRGramCommonW> grammar;
};

// One rule with two phrases; the recorded phrase matches phrase 2.
const QString kCommands =
    QStringLiteral("[Grammar]\ntype=cfg\n[(Commands)]\n1=open the door\n2=close the window\n");

}  // namespace

class TestSR40 : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void compileText_data();
    void compileText();
    void memoryTextLength_data();
    void memoryTextLength();
    void audioSourceAndSelect();
    void commandRecognition();
    void commandAsItsPhraseSpellsIt();
    void failingLoadKeepsTheLoadedGrammar();
    void manyRules();
    void grammarFileRefused_data();
    void grammarFileRefused();
    void dictation();
    void nothingAfterUnregisterOrRelease();
    void sourceThatCannotOpen();
    void propertiesDialog();

private:
    ComPtr<ISRCentralW> select(DWORD device = 0);
    Session listen(DWORD device);
    ComPtr<ISRGramCommonW> loadCommands(ISRCentralW* central, GrammarSink* sink,
                                        const QString& text = kCommands);

    QTemporaryDir m_dir;
    // Filled by initTestCase; each later test selects this mode.
    GUID m_mode;
    QString m_phraseWav;  // "close the window"
};

// The registry is redirected into the temporary folder before the module registers, so
// registerServer writes there and not into a shared registry.
void TestSR40::initTestCase() {
    qputenv("QELCOM_REGISTRY", m_dir.filePath(QStringLiteral("registry.reg")).toLocal8Bit());
    const LoadedModule* m = nullptr;
    QCOMPARE(loadModule(QStringLiteral(QEL_TARGET_FILE_qelsapi40), &m), S_OK);
    QCOMPARE(m->registerServer(), S_OK);
    const auto mode = test::englishSRMode();
    // Skipping in initTestCase skips every test of this class, since each needs the model.
    if (!mode) QSKIP("No en-us pocketsphinx model installed");
    m_mode = *mode;
    m_phraseWav = m_dir.filePath(QStringLiteral("phrase.wav"));
    // A synthesized recording of the phrase that the command grammars expect to hear.
    QVERIFY(test::writePhraseWav(m_phraseWav, QStringLiteral("close the window")));
}

// Each call makes a fresh audio source, so two selections never share one; any failure returns an
// empty pointer.
ComPtr<ISRCentralW> TestSR40::select(DWORD device) {
    auto audio = make<IAudioMultiMediaDevice>(CLSID_MMAudioSource);
    auto find = make<ISRFindW>(CLSID_SREnumerator);
    if (!audio || !find || FAILED(audio->DeviceNumSet(device))) return {};
    ComPtr<ISRCentralW> central;
    if (FAILED(find->Select(m_mode, central.out(), audio.get()))) return {};
    return central;
}

// The grammar is loaded only after the engine sink registers, so a failed Register leaves grammar
// empty and the callers' QVERIFY(grammar) stops the test.
Session TestSR40::listen(DWORD device) {
    Session s;
    s.central = select(device);
    if (s.central &&
        SUCCEEDED(s.central->Register(s.engineSink.get(), ISRNotifySinkW::kIid, &s.key)))
        s.grammar = loadCommands(s.central.get(), s.sink.get());
    return s;
}

// Compiles the text form and loads the result; an empty pointer marks failure at any step, whether
// making the compiler, reading, compiling, loading or querying.
ComPtr<ISRGramCommonW> TestSR40::loadCommands(ISRCentralW* central, GrammarSink* sink,
                                              const QString& text) {
    auto compiler = make<ISTGramComp>(CLSID_STGramComp);
    // Passes exactly twice the character count with no terminator; memoryTextLength shows this
    // reads the whole text and nothing after it.
    if (!compiler || FAILED(compiler->FromMemory(text.utf16(), DWORD(text.size() * 2))) ||
        FAILED(compiler->Compile(nullptr)))
        return {};
    ComPtr<IUnknown> grammar;
    if (FAILED(compiler->GrammarLoad(central, sink, ISRGramNotifySinkW::kIid, grammar.out())))
        return {};
    // GrammarLoad hands back IUnknown; the caller needs the common grammar interface for Activate
    // and Deactivate.
    return grammar.query<ISRGramCommonW>();
}

// The text form: what compiles, and where it fails.
void TestSR40::compileText_data() {
    QTest::addColumn<QString>("text");
    // Matched with startsWith, so each row names only the start of the first error line.
    QTest::addColumn<QString>("error");  // empty: compiles
    QTest::newRow("command list") << "[Grammar]\ntype=cfg\n[(Commands)]\n1=open\n2=close\n3=save\n"
                                  << "";
    QTest::newRow("carriage returns, spacing, case")
        << "[grammar]\r\nTYPE = CFG\r\n\r\n[( Commands )]\r\n1=  close   the window \r\n"
        << "";
    QTest::newRow("comments and other settings")
        << "; mine\n[Grammar]\nlangid=1033\ntype=cfg\n[(A)]\n1=one\n[(B)]\n1=two\n"
        << "";
    // The empty phrase 1 is skipped; phrase 2 alone is enough to compile.
    QTest::newRow("empty phrase passed over") << "[Grammar]\ntype=cfg\n[(Commands)]\n1=\n2=open\n"
                                              << "";
    QTest::newRow("no type") << "[Grammar]\n[(Commands)]\n1=open\n"
                             << "Line 4: no type=cfg";
    QTest::newRow("dictation type") << "[Grammar]\ntype=dictation\n[(Commands)]\n1=open\n"
                                    << "Line 2: unsupported";
    QTest::newRow("unknown section") << "[Grammar]\ntype=cfg\n[Commands]\n1=open\n"
                                     << "Line 3: unknown section";
    QTest::newRow("value outside a section") << "type=cfg\n"
                                             << "Line 1: value outside";
    QTest::newRow("line without a value") << "[Grammar]\ntype=cfg\n[(Commands)]\nopen\n"
                                          << "Line 4: expected key=value";
    QTest::newRow("rule twice") << "[Grammar]\ntype=cfg\n[(A)]\n1=x\n[(A)]\n1=y\n"
                                << "Line 5: rule defined twice";
    QTest::newRow("no phrases") << "[Grammar]\ntype=cfg\n[(Commands)]\n1=\n"
                                << "Line 5: no phrases";
    QTest::newRow("empty") << ""
                           << "Line 1: no type=cfg";
}

void TestSR40::compileText() {
    QFETCH(QString, text);
    QFETCH(QString, error);
    auto compiler = make<ISTGramComp>(CLSID_STGramComp);
    QVERIFY(compiler);
    // An odd size, twice the length plus one, is accepted; the odd byte is never read.
    QCOMPARE(compiler->FromMemory(text.utf16(), DWORD(text.size() * 2 + 1)), S_OK);
    BOOL compiled = 1;
    QCOMPARE(compiler->IsCompiled(&compiled), S_OK);
    // Reading text does not compile it; IsCompiled stays 0 until Compile succeeds.
    QCOMPARE(compiled, 0);
    ComPtr<IUnknown> g;
    // Loading before compiling, with a null central, gives E_POINTER; after a failed compile with
    // a real central the answer is E_UNEXPECTED (failingLoadKeepsTheLoadedGrammar).
    QCOMPARE(compiler->GrammarLoad(nullptr, nullptr, ISRGramNotifySinkW::kIid, g.out()), E_POINTER);
    OLECHAR* errors = nullptr;
    const HRESULT h = compiler->Compile(&errors);
    const QString got = fromWide(errors);
    // The error text is task-memory allocated by the compiler, so the caller frees it here.
    CoTaskMemFree(errors);
    // Read again after Compile so that both outcomes check the state the compile left.
    compiler->IsCompiled(&compiled);
    if (error.isEmpty()) {
        QCOMPARE(h, S_OK);
        QCOMPARE(compiled, 1);
        QVERIFY(got.isEmpty());
    } else {
        QVERIFY(FAILED(h));
        QCOMPARE(compiled, 0);
        // On a mismatch the message shows the whole error text the compiler produced.
        QVERIFY2(got.startsWith(error), qPrintable(got));
    }
}

// Text in memory is read up to size / 2 characters or a terminator,
// whichever comes first; what follows is never read.
void TestSR40::memoryTextLength_data() {
    QTest::addColumn<QString>("buffer");
    QTest::addColumn<int>("sizeBytes");  // -1: twice the grammar's length plus one
    QTest::addColumn<bool>("compiles");
    const QString ok = QStringLiteral("[Grammar]\ntype=cfg\n[(Commands)]\n1=open\n");
    // The grammar here has 39 characters, so -1 becomes 2 * 39 + 1 = 79 bytes, read as 39
    // characters; the padding after it is never read.
    QTest::newRow("size plus one, terminated") << ok << -1 << true;
    // 78 bytes give exactly the 39 characters, and the "[junk" right after them would fail the
    // compile if it were read.
    QTest::newRow("exact size, junk after") << ok + "[junk" << int(ok.size() * 2) << true;
    // 79 bytes: 79 / 2 rounds down to 39 characters, so the odd byte and the junk stay unread.
    QTest::newRow("odd size, junk after") << ok + "[junk" << int(ok.size() * 2 + 1) << true;
    // 4000 bytes allow 2000 characters, still within the padded buffer of 39 + 1 + 5 + 2100
    // characters; reading stops at the terminator at position 39 instead.
    QTest::newRow("terminator before junk") << ok + QChar(0) + "[junk" << 4000 << true;
    // (39 - 6) * 2 = 66 bytes, 33 characters: the text ends at the "1" of the last line, which has
    // no "=" and no phrase.
    QTest::newRow("cut before the phrase") << ok << int((ok.size() - 6) * 2) << false;
    // Nothing is read, so there is no type and no rule.
    QTest::newRow("size 0") << ok << 0 << false;
}

void TestSR40::memoryTextLength() {
    QFETCH(QString, buffer);
    QFETCH(int, sizeBytes);
    QFETCH(bool, compiles);
    // Room for any size the row names; what lies past the text is junk.
    QString padded = buffer;
    padded += QString(2100, u'[');
    // Row "size 0" passes 0 bytes; only -1 is derived from the grammar's length.
    const DWORD size = sizeBytes < 0 ? DWORD(buffer.size() * 2 + 1) : DWORD(sizeBytes);
    auto compiler = make<ISTGramComp>(CLSID_STGramComp);
    QCOMPARE(compiler->FromMemory(padded.utf16(), size), S_OK);
    QCOMPARE(SUCCEEDED(compiler->Compile(nullptr)), compiles);
}

// The source starts on kAudioMapper; the only device numbers it takes are 0, the one device in the
// file, and kAudioMapper.
void TestSR40::audioSourceAndSelect() {
    InputDevice in(m_phraseWav);
    auto audio = make<IAudioMultiMediaDevice>(CLSID_MMAudioSource);
    QVERIFY(audio);
    DWORD device = 0;
    QCOMPARE(audio->DeviceNumGet(&device), S_OK);
    QCOMPARE(device, kAudioMapper);
    QCOMPARE(audio->DeviceNumSet(1), E_INVALIDARG);
    QCOMPARE(audio->DeviceNumSet(0), S_OK);
    QCOMPARE(audio->DeviceNumSet(kAudioMapper), S_OK);

    auto find = make<ISRFindW>(CLSID_SREnumerator);
    QVERIFY(find);
    ComPtr<ISRCentralW> central;
    // An unknown mode, a null source and an object that is not an audio source, here the
    // enumerator itself, are each refused with E_INVALIDARG, and central stays empty through all
    // three.
    QCOMPARE(find->Select(makeGuid("{00000000-0000-0000-0000-000000000001}"), central.out(),
                          audio.get()),
             E_INVALIDARG);
    QCOMPARE(find->Select(m_mode, central.out(), nullptr), E_INVALIDARG);
    QCOMPARE(find->Select(m_mode, central.out(), find.get()), E_INVALIDARG);
    QVERIFY(!central);
    QCOMPARE(find->Select(m_mode, central.out(), audio.get()), S_OK);
    QVERIFY(central);

    auto dialogs = central.query<ISRDialogsW>();
    QVERIFY(dialogs);
    // Only GeneralDlg is provided; propertiesDialog exercises it.
    QCOMPARE(dialogs->LexiconDlg(0, nullptr), E_NOTIMPL);
    QCOMPARE(dialogs->TrainGeneralDlg(0, nullptr), E_NOTIMPL);
    QCOMPARE(dialogs->TrainMicDlg(0, nullptr), E_NOTIMPL);

    auto engineSink = makeObject<EngineSink>(nullptr);
    auto grammarSink = makeObject<GrammarSink>(nullptr);
    DWORD key = 0;
    // Register checks that the sink really offers the interface named: the engine sink is refused
    // as a grammar sink and the grammar sink as an engine sink.
    QCOMPARE(central->Register(engineSink.get(), ISRGramNotifySinkW::kIid, &key), E_NOINTERFACE);
    QCOMPARE(central->Register(grammarSink.get(), ISRNotifySinkW::kIid, &key), E_NOINTERFACE);
    QCOMPARE(central->Register(engineSink.get(), ISRNotifySink2W::kIid, &key), S_OK);
    QVERIFY(key != 0);
    // Keys are exact: a neighbouring key and a key already unregistered are both refused.
    QCOMPARE(central->UnRegister(key + 1), E_INVALIDARG);
    QCOMPARE(central->UnRegister(key), S_OK);
    QCOMPARE(central->UnRegister(key), E_INVALIDARG);
    ComPtr<IUnknown> g;
    // The grammar sink is checked even for dictation, so the engine sink is refused with
    // E_NOINTERFACE.
    QCOMPARE(central->GrammarLoad(kGrammarFormatDictation, nullptr, 0, engineSink.get(),
                                  ISRGramNotifySinkW::kIid, g.out()),
             E_NOINTERFACE);
    // 7 is not a grammar format this central takes.
    QCOMPARE(
        central->GrammarLoad(7, nullptr, 0, grammarSink.get(), ISRGramNotifySinkW::kIid, g.out()),
        E_INVALIDARG);
}

// A phrase spoken into the input device is recognised by the active grammar:
// its words reach the grammar sink, the source's and the sound's start and
// end the engine sink, all on the thread that registered them.
void TestSR40::commandRecognition() {
    InputDevice in(m_phraseWav);
    // listen(0) selects the single device in the file and loads kCommands with its sinks
    // registered.
    auto [central, engineSink, key, sink, grammar] = listen(0);
    QVERIFY(grammar);
    QCOMPARE(grammar->Activate(0, 0, nullptr), S_OK);
    // Audio stopped means the whole file was played; the phrase result may still be on its way,
    // hence the shorter second wait.
    QTRY_VERIFY_WITH_TIMEOUT(engineSink->interference.contains(kInterferenceAudioStopped), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(sink->phrases.size(), 1, 10000);
    // Flags 3 and words numbered 1 to 3, so no "#" appears.
    QCOMPARE(sink->phrases, QStringList{"3:close|the|window"});
    QCOMPARE(sink->starts, 1);
    // The source opens, data flows, data ends, the source closes: one full pass with no other
    // interference.
    QCOMPARE(engineSink->interference,
             (QList<DWORD>{kInterferenceAudioStarted, kInterferenceAudioDataStarted,
                           kInterferenceAudioDataStopped, kInterferenceAudioStopped}));
    QCOMPARE(engineSink->utterances, (QStringList{"begin", "end"}));
    QVERIFY(!sink->offThread && !engineSink->offThread);
    QCOMPARE(grammar->Deactivate(nullptr), S_OK);
    QCOMPARE(central->UnRegister(key), S_OK);
}

// The decoder hears lower case; the phrase comes back as the grammar spells
// it, whatever the other phrases spell.
void TestSR40::commandAsItsPhraseSpellsIt() {
    InputDevice in(m_phraseWav);
    // Built by hand so that a grammar with its own spelling can be loaded; no engine sink is
    // registered.
    Session s;
    s.central = select(0);
    QVERIFY(s.central);
    s.grammar = loadCommands(
        s.central.get(), s.sink.get(),
        QStringLiteral(
            "[Grammar]\ntype=cfg\n[(Commands)]\n1=Close The Window\n2=CLOSE the door\n"));
    QVERIFY(s.grammar);
    QCOMPARE(s.grammar->Activate(0, 0, nullptr), S_OK);
    QTRY_COMPARE_WITH_TIMEOUT(s.sink->phrases.size(), 1, 30000);
    QCOMPARE(s.sink->phrases, QStringList{"3:Close|The|Window"});
    QCOMPARE(s.grammar->Deactivate(nullptr), S_OK);
}

// A grammar that does not load leaves the loaded one working; an inactive
// grammar hears nothing.
void TestSR40::failingLoadKeepsTheLoadedGrammar() {
    InputDevice in(m_phraseWav);
    auto central = select(0);
    QVERIFY(central);
    auto sink = makeObject<GrammarSink>(nullptr);
    auto grammar = loadCommands(central.get(), sink.get());
    QVERIFY(grammar);
    auto otherSink = makeObject<GrammarSink>(nullptr);
    // Loaded but never activated, so its sink must hear nothing although it holds the spoken
    // phrase.
    auto other = loadCommands(central.get(), otherSink.get(),
                              "[Grammar]\ntype=cfg\n[(Commands)]\n1=close the window\n");
    QVERIFY(other);

    ComPtr<IUnknown> g;
    const QByteArray junk("[Grammar]\ntype=cfg\n");
    // The CFG format takes compiled data, so the text form, even a valid header, is refused and g
    // stays empty.
    QCOMPARE(central->GrammarLoad(kGrammarFormatCFG, junk.constData(), DWORD(junk.size()),
                                  sink.get(), ISRGramNotifySinkW::kIid, g.out()),
             E_INVALIDARG);
    QVERIFY(!g);
    // Compiled data whose counts claim more than it holds.
    QByteArray claims;
    {
        QDataStream out(&claims, QIODevice::WriteOnly);
        // QDataStream writes each integer big-endian and each QString as a length followed by
        // UTF-16.
        out << quint32(0x51434647) << quint32(1) << quint32(1) << QString("Commands")
            << quint32(0xFFFFFFFF) << QString("open");
    }
    QCOMPARE(central->GrammarLoad(kGrammarFormatCFG, claims.constData(), DWORD(claims.size()),
                                  sink.get(), ISRGramNotifySinkW::kIid, g.out()),
             E_INVALIDARG);
    auto compiler = make<ISTGramComp>(CLSID_STGramComp);
    const QString bad = QStringLiteral("[Grammar]\ntype=cfg\n[(Commands)]\n");
    QCOMPARE(compiler->FromMemory(bad.utf16(), DWORD(bad.size() * 2)), S_OK);
    QVERIFY(FAILED(compiler->Compile(nullptr)));
    // The compiler has text but no compiled grammar, and it refuses the load with E_UNEXPECTED.
    QCOMPARE(compiler->GrammarLoad(central.get(), sink.get(), ISRGramNotifySinkW::kIid, g.out()),
             E_UNEXPECTED);
    QCOMPARE(compiler->FromFile(wide(m_dir.filePath(QStringLiteral("missing.txt")))),
             hresultFromWin32(ERROR_FILE_NOT_FOUND));

    // After the refused loads the first grammar still loads phrases into its sink.
    QCOMPARE(grammar->Activate(0, 0, nullptr), S_OK);
    QTRY_COMPARE_WITH_TIMEOUT(sink->phrases.size(), 1, 30000);
    QCOMPARE(sink->phrases, QStringList{"3:close|the|window"});
    // Gives any late notification for the inactive grammar time to arrive before its sink is
    // checked.
    QTest::qWait(100);
    QVERIFY(otherSink->phrases.isEmpty());
    QCOMPARE(otherSink->starts, 0);
}

// 10,000 rules of one phrase each: compiled, loaded and activated in time
// proportional to their number (each rule once, the decoder's grammar
// once), and the phrase of one of them heard.
void TestSR40::manyRules() {
    InputDevice in(m_phraseWav);
    // 2 * 9999 = 19998 words paired into 9999 rules; with the window rule that makes 10,000.
    const QStringList words =
        qel::speech::test::dictionaryWords(2 * 9999, {"close", "the", "window"});
    QCOMPARE(words.size(), 2 * 9999);
    QString text = QStringLiteral("[Grammar]\ntype=cfg\n[(window)]\n1=close the window\n");
    for (qsizetype i = 0; i < words.size(); i += 2)
        text += QStringLiteral("[(r%1)]\n1=%2 %3\n").arg(i).arg(words[i], words[i + 1]);
    auto central = select(0);
    QVERIFY(central);
    auto sink = makeObject<GrammarSink>(nullptr);
    ComPtr<ISRGramCommonW> grammar;
    {
        // Only loading and activation are timed; waiting for the phrase lies outside this scope.
        const qel::test::Watchdog limit("loading and activating 10,000 rules", 60);
        grammar = loadCommands(central.get(), sink.get(), text);
        QVERIFY(grammar);
        QCOMPARE(grammar->Activate(0, 0, nullptr), S_OK);
    }
    QTRY_COMPARE_WITH_TIMEOUT(sink->phrases.size(), 1, 30000);
    QCOMPARE(sink->phrases, QStringList{"3:close|the|window"});
    QCOMPARE(grammar->Deactivate(nullptr), S_OK);
}

// Only a regular file under the limit is read, and at once.
void TestSR40::grammarFileRefused_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<HRESULT>("result");
    QTest::newRow("missing") << "missing.txt" << hresultFromWin32(ERROR_FILE_NOT_FOUND);
    QTest::newRow("missing folder") << "no/such.txt" << hresultFromWin32(ERROR_PATH_NOT_FOUND);
    QTest::newRow("folder") << "folder" << hresultFromWin32(ERROR_ACCESS_DENIED);
    QTest::newRow("FIFO") << "fifo" << hresultFromWin32(ERROR_BAD_FILE_TYPE);
    QTest::newRow("device") << "/dev/zero" << hresultFromWin32(ERROR_BAD_FILE_TYPE);
    // A sparse file of 9 << 20 = 9,437,184 bytes starting with a valid grammar, so only its size
    // can make it fail.
    QTest::newRow("too large") << "large" << hresultFromWin32(ERROR_FILE_TOO_LARGE);
}

void TestSR40::grammarFileRefused() {
    QFETCH(QString, file);
    QFETCH(HRESULT, result);
    qel::test::SpecialFiles files;
    QString path = qel::test::targetPath(files, file);
    // The other rows take their path from targetPath; this one needs the sparse file instead.
    if (file == QLatin1String("large"))
        path = files.sparse("[Grammar]\ntype=cfg\n[(Commands)]\n1=open\n", 9 << 20);
    auto compiler = make<ISTGramComp>(CLSID_STGramComp);
    QVERIFY(compiler);
    // Shared so the lambda can still write the result if it runs longer than returnsWithin waits.
    auto read = std::make_shared<HRESULT>(S_OK);
    QVERIFY2(qel::test::returnsWithin(
                 10000, [compiler, path, read] { *read = compiler->FromFile(wide(path)); }),
             "the read blocked");
    QCOMPARE(*read, result);
    BOOL compiled = 1;
    // A refused file leaves nothing to compile.
    QCOMPARE(compiler->IsCompiled(&compiled), S_OK);
    QCOMPARE(compiled, 0);
}

void TestSR40::dictation() {
    InputDevice in(m_phraseWav);
    auto central = select(0);
    QVERIFY(central);
    auto sink = makeObject<GrammarSink>(nullptr);
    // Passed as 8 raw bytes in the dictation format.
    const uint32_t data[2] = {2, 1};
    ComPtr<IUnknown> loaded;
    QCOMPARE(central->GrammarLoad(kGrammarFormatDictation, data, sizeof data, sink.get(),
                                  ISRGramNotifySinkW::kIid, loaded.out()),
             S_OK);
    auto grammar = loaded.query<ISRGramCommonW>();
    QVERIFY(grammar);
    QCOMPARE(grammar->Deactivate(nullptr), S_OK);  // not active yet: nothing to do
    QCOMPARE(grammar->Activate(0, 0, nullptr), S_OK);
    // Dictation is slower than a command grammar, so it gets the longest wait.
    QTRY_COMPARE_WITH_TIMEOUT(sink->phrases.size(), 1, 60000);
    // Dictation of synthetic speech is poor: any words will do.
    QVERIFY2(sink->phrases[0].startsWith("3:") && sink->phrases[0].size() > 2,
             qPrintable(sink->phrases[0]));
}

// Unregistered sinks and released grammars hear nothing more, even when
// the release happens inside a notification.
void TestSR40::nothingAfterUnregisterOrRelease() {
    InputDevice in(m_phraseWav);
    auto central = select(0);
    QVERIFY(central);
    auto kept = makeObject<EngineSink>(nullptr);
    auto dropped = makeObject<EngineSink>(nullptr);
    DWORD keptKey = 0, droppedKey = 0;
    // Both engine sinks are registered; dropped is removed after activation, before any audio has
    // started.
    QCOMPARE(central->Register(kept.get(), ISRNotifySinkW::kIid, &keptKey), S_OK);
    QCOMPARE(central->Register(dropped.get(), ISRNotifySinkW::kIid, &droppedKey), S_OK);
    auto sink = makeObject<GrammarSink>(nullptr);
    auto grammar = loadCommands(central.get(), sink.get());
    QVERIFY(grammar);
    // A second listener on the same words stays, so recognition goes on.
    auto otherSink = makeObject<GrammarSink>(nullptr);
    auto other = loadCommands(central.get(), otherSink.get());
    QVERIFY(other);
    // Releases the test's reference to the grammar from inside its own PhraseStart; the lambda
    // captures grammar by reference.
    sink->onStart = [&] { grammar.reset(); };
    QCOMPARE(grammar->Activate(0, 0, nullptr), S_OK);
    // other holds the same commands, so the phrase is still recognized after grammar is gone.
    QCOMPARE(other->Activate(0, 0, nullptr), S_OK);
    QCOMPARE(central->UnRegister(droppedKey), S_OK);
    QTRY_VERIFY_WITH_TIMEOUT(kept->interference.contains(kInterferenceAudioStopped), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(otherSink->phrases.size(), 1, 10000);
    QVERIFY(!grammar);
    // The released grammar saw its start but no finish.
    QCOMPARE(sink->starts, 1);
    QVERIFY(sink->phrases.isEmpty());
    QVERIFY(dropped->interference.isEmpty());
    QVERIFY(dropped->utterances.isEmpty());

    // Listening again opens the source again. Released with the sink still
    // registered: notifications already on their way are dropped.
    QCOMPARE(other->Deactivate(nullptr), S_OK);
    // A second activation opens the source again, and the file plays from the start, so a second
    // phrase arrives.
    QCOMPARE(other->Activate(0, 0, nullptr), S_OK);
    QTRY_COMPARE_WITH_TIMEOUT(otherSink->phrases.size(), 2, 30000);
    QCOMPARE(other->Deactivate(nullptr), S_OK);
    QCOMPARE(other->Activate(0, 0, nullptr), S_OK);
    QThread::msleep(300);  // the input is decoded, its notifications wait
    // What kept heard up to now; a sink that is still registered must hear nothing more once
    // central goes.
    const QList<DWORD> before = kept->interference;
    other.reset();
    central.reset();
    // Runs the event loop so that any notification still queued would be delivered now.
    QTest::qWait(300);
    QCOMPARE(kept->interference, before);
    QCOMPARE(otherSink->phrases.size(), 2);
}

void TestSR40::sourceThatCannotOpen() {
    // The device file names a WAV that does not exist, so the source cannot open.
    InputDevice in(m_dir.filePath(QStringLiteral("missing.wav")));
    auto [central, engineSink, key, sink, grammar] = listen(kAudioMapper);
    QVERIFY(grammar);
    QCOMPARE(grammar->Activate(0, 0, nullptr), S_OK);
    // No signal is the only interference, with no start or stop of audio.
    QTRY_COMPARE(engineSink->interference, QList<DWORD>{kInterferenceNoSignal});
}

void TestSR40::propertiesDialog() {
    InputDevice in(m_phraseWav);
    auto central = select(0);
    QVERIFY(central);
    auto dialogs = central.query<ISRDialogsW>();
    // Shown so that it has a native window id to pass as the owner.
    QWidget owner;
    owner.show();
    struct Seen {
        QString title;
        QStringList fields;
        bool ownedBy = false;
        QSize size;
    } seen;
    // The owner's id, then an id of no widget here, for which the dialog must have no parent.
    for (const WindowId id : {WindowId(owner.winId()), WindowId(0x7fff1234)}) {
        // Cleared so that a pass that finds no dialog fails instead of reusing the last pass's
        // values.
        seen = {};
        // GeneralDlg returns only once its dialog closes, so this zero timer fires inside the
        // dialog's modal loop, reads it and rejects it.
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!d) return;
            seen.title = d->windowTitle();
            seen.ownedBy = d->parentWidget() == &owner;
            seen.size = d->frameGeometry().size();
            for (auto* e : d->findChildren<QLineEdit*>())
                if (e->isReadOnly()) seen.fields << e->text();
            d->reject();
        });
        QCOMPARE(dialogs->GeneralDlg(id, wide(QStringLiteral("Engine"))), S_OK);
        QCOMPARE(seen.title, QStringLiteral("Engine"));
        QCOMPARE(seen.ownedBy, id == WindowId(owner.winId()));
        QVERIFY(seen.fields.contains(QStringLiteral("Test Mic")));
        QVERIFY(seen.size.width() <= 1280 && seen.size.height() <= 1024);
    }
}

// QTEST_MAIN gives a widget application here, which propertiesDialog needs for its modal dialog.
QTEST_MAIN(TestSR40)
#include "tst_sr40.moc"
