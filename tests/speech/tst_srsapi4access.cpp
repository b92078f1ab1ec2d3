// The 4.0 recognition objects of the speech library over the stand-in: the
// command list's grammar text, the mode access object, and command grammars
// loaded from memory and from a file, heard through a device file.
// ctest: LINK qel_speech
// ctest: LINK qelsapi40
// ctest: LINK qel_speechaudio
// ctest: LINK qel_speechreco
// ctest: TIMEOUT 120
#include "../platform/speech/sapi40/sr40fixture.h"
#include "creation.h"
#include "speechsystem.h"
#include "srsapi4access.h"
#include "wavfile.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace qelcom;
using namespace qelspeech;
using namespace vocalith;

namespace {

// Checks the speech library's 4.0 recognition helpers against the registered recognizer module.
// initTestCase sends the module's registration to a registry file in a temporary directory. It
// writes a spoken phrase to a WAV file and names that file as the only input in a device file, and
// later tests reach all of this through environment variables. CommandListGrammarText is checked
// as plain text, and SRModeAccess for the order in which its audio and mode must be made.
// GrammarAccess is checked for load failures, and for grammars from memory and from a file that
// hear the phrase once activated.
const OLECHAR* wide(const QString& s) {
    return reinterpret_cast<const OLECHAR*>(s.utf16());
}

// Grammar sink that joins each finished phrase's words with single spaces and no trailing space,
// then appends the result to phrases; a null phrase or one without words adds an empty string. It
// implements only the grammar notification interface, which is why mode access refuses it as an
// engine sink.
class GrammarSink final : public Object<ISRGramNotifySinkW> {
public:
    using Object::Object;
    QStringList phrases;
    HRESULT PhraseStart(QWORD) override { return S_OK; }
    HRESULT PhraseFinish(DWORD, QWORD, QWORD, const SRPhraseW* phrase, IUnknown*) override {
        QStringList words;
        for (DWORD i = 0; phrase && i < phrase->wordCount; ++i)
            words << fromWide(phrase->words[i].text);
        phrases << words.join(u' ');
        return S_OK;
    }
};

// Every non-empty command list grammar starts with this 32-character header, so kHeader plus
// "1=open\n" is 39 characters, passed as 79 bytes (two per character plus one).
const QString kHeader = QStringLiteral("[Grammar]\ntype=cfg\n[(Commands)]\n");

}  // namespace

class TestSRSapi4Access : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void commandListText_data();
    void commandListText();
    void modeAccess();
    void grammarAccessFailures();
    void grammarFromListAndFileIsHeard();

private:
    // Holds the registry file, the phrase WAV, the device file and the grammar files; it must
    // outlive every test because the environment variables point into it.
    QTemporaryDir m_dir;
    // English recognizer mode, found once in initTestCase; each test selects it anew.
    GUID m_mode;
    QString m_devices;
};

void TestSRSapi4Access::initTestCase() {
    // Set before the module is loaded and registered, so its registration is written to the
    // temporary directory's registry file.
    qputenv("QELCOM_REGISTRY", m_dir.filePath(QStringLiteral("registry.reg")).toLocal8Bit());
    const LoadedModule* m = nullptr;
    QCOMPARE(loadModule(QStringLiteral(QEL_TARGET_FILE_qelsapi40), &m), S_OK);
    QCOMPARE(m->registerServer(), S_OK);
    const auto mode = test::englishSRMode();
    // Without the model, every test in the class is skipped.
    if (!mode) QSKIP("No en-us pocketsphinx model installed");
    m_mode = *mode;
    const QString wav = m_dir.filePath(QStringLiteral("phrase.wav"));
    QVERIFY(test::writePhraseWav(wav, QStringLiteral("close the window")));
    QFile f(m_dir.filePath(QStringLiteral("devices.ini")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    // One input device, index 0, that plays the WAV; CreateAudio(3) in modeAccess fails because
    // there is no such input.
    f.write(QStringLiteral("[Device1]\nKind=in\nName=Mic\nFile=%1\nPace=fast\n").arg(wav).toUtf8());
    f.close();
    qputenv("VOCALITH_WAVE_DEVICES", f.fileName().toLocal8Bit());
}

void TestSRSapi4Access::commandListText_data() {
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("lines");  // after the header; empty: no grammar
    // Kept whole at 600 characters, unlike the engine's phrase text, which grammarSink shows cut
    // at 511.
    const QString long600 = QString(600, u'x');
    QTest::newRow("bar and carriage return with line feed") << "open|close\r\nsave"
                                                            << "1=open\n2=close\n3=save\n";
    QTest::newRow("no separator") << "open the door"
                                  << "1=open the door\n";
    QTest::newRow("line feed inside an item") << "one\ntwo|three"
                                              << "1=one two\n2=three\n";
    QTest::newRow("carriage returns alone") << "a\rb\r"
                                            << "1=a\n2=b\n";
    // Empty items between bars and line breaks, and a trailing bar, get no numbered line, so only
    // a and b are numbered here.
    QTest::newRow("empty items left out") << "a||\r\r\nb|"
                                          << "1=a\n2=b\n";
    QTest::newRow("only separators") << "|\r\n|"
                                     << "";
    QTest::newRow("only a line feed") << "\n"
                                      << "";
    QTest::newRow("600 characters, not cut") << long600 + "|b"
                                             << "1=" + long600 + "\n2=b\n";
    QTest::newRow("empty") << ""
                           << "";
}

void TestSRSapi4Access::commandListText() {
    QFETCH(QString, list);
    QFETCH(QString, lines);
    // An expected empty string means no grammar at all, never the bare header on its own.
    QCOMPARE(CommandListGrammarText(wide(list)), lines.isEmpty() ? QString() : kHeader + lines);
    // A null list gives no grammar, the same as an empty one.
    QCOMPARE(CommandListGrammarText(nullptr), QString());
}

void TestSRSapi4Access::modeAccess() {
    // Neither audio nor a mode: every call that needs the central or dialog interfaces answers
    // E_NOINTERFACE.
    SRModeAccess none;
    auto sink = makeObject<GrammarSink>(nullptr);
    ComPtr<IUnknown> g;
    DWORD key = 0;
    QCOMPARE(none.GrammarLoad(kGrammarFormatDictation, nullptr, 0, sink.get(), g.out()),
             E_NOINTERFACE);
    QCOMPARE(none.Register(sink.get(), &key), E_NOINTERFACE);
    QCOMPARE(none.UnRegister(1), E_NOINTERFACE);
    QCOMPARE(none.GeneralDlg(0, nullptr), E_NOINTERFACE);
    QCOMPARE(none.TrainMicDlg(0, nullptr), E_NOINTERFACE);

    SRModeAccess bad;
    QCOMPARE(bad.CreateAudio(3), E_INVALIDARG);  // the device file has one input
    QVERIFY(!bad.Audio);
    // Select makes the audio itself when CreateAudio has not, so Audio is set even though the null
    // mode is refused and Central stays empty.
    QCOMPARE(bad.Select(GUID()), E_INVALIDARG);
    QVERIFY(bad.Audio && !bad.Central);

    SRModeAccess mode;
    QCOMPARE(mode.CreateAudio(0), S_OK);
    // Audio and mode are each made only once; a second CreateAudio or Select gives E_FAIL.
    QCOMPARE(mode.CreateAudio(0), E_FAIL);
    QCOMPARE(mode.Select(m_mode), S_OK);
    QVERIFY(mode.Central && mode.Dialogs);
    QCOMPARE(mode.Select(m_mode), E_FAIL);
    DWORD device = 9;
    // Starts at 9 so that the comparison proves DeviceNumGet wrote device 0.
    QCOMPARE(mode.Audio->DeviceNumGet(&device), S_OK);
    QCOMPARE(device, 0u);
    QCOMPARE(mode.LexiconDlg(0, nullptr), E_NOTIMPL);
    QCOMPARE(mode.TrainGeneralDlg(0, nullptr), E_NOTIMPL);
    QCOMPARE(mode.TrainMicDlg(0, nullptr), E_NOTIMPL);
    QCOMPARE(mode.Register(sink.get(), &key), E_NOINTERFACE);  // not an engine sink
}

void TestSRSapi4Access::grammarAccessFailures() {
    SRModeAccess mode;
    QCOMPARE(mode.Select(m_mode), S_OK);
    auto sink = makeObject<GrammarSink>(nullptr);
    const QString text = kHeader + "1=open\n";
    HRESULT h = S_OK;
    // A missing grammar sink fails with E_FAIL, while a missing central fails with E_NOINTERFACE.
    QVERIFY(!GrammarAccess::FromMemory(mode.Central.get(), nullptr, text.utf16(),
                                       DWORD(text.size() * 2 + 1), &h));
    QCOMPARE(h, E_FAIL);
    QVERIFY(!GrammarAccess::FromMemory(nullptr, sink.get(), text.utf16(),
                                       DWORD(text.size() * 2 + 1), &h));
    QCOMPARE(h, E_NOINTERFACE);
    // Ten bytes are five UTF-16 units, "[Gram", so the header is cut short and the load fails.
    QVERIFY(!GrammarAccess::FromMemory(mode.Central.get(), sink.get(), text.utf16(), 10, &h));
    QVERIFY(FAILED(h));
    QVERIFY(!GrammarAccess::FromFile(mode.Central.get(), sink.get(),
                                     wide(m_dir.filePath(QStringLiteral("none.txt"))), &h));
    QVERIFY(FAILED(h));
    // With a central, a sink and the full 79 bytes, the grammar holds all four interfaces.
    auto g = GrammarAccess::FromMemory(mode.Central.get(), sink.get(), text.utf16(),
                                       DWORD(text.size() * 2 + 1), &h);
    QVERIFY(g);
    QCOMPARE(h, S_OK);
    QVERIFY(g->Compiler && g->Central && g->Sink && g->Common);
}

// A list's grammar text from memory (2 * length + 1 bytes, as the back-end
// passes it) and the same text from a file: each is heard when active.
void TestSRSapi4Access::grammarFromListAndFileIsHeard() {
    // wide points into a temporary QString, which lives until CommandListGrammarText returns.
    const QString text = CommandListGrammarText(wide("open the door|close the window"));
    QFile file(m_dir.filePath(QStringLiteral("commands.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
    file.close();
    // Each pass makes a new SRModeAccess, and Select makes its audio anew, so the device file's
    // phrase is heard in both passes.
    for (const bool fromFile : {false, true}) {
        SRModeAccess mode;
        QCOMPARE(mode.Select(m_mode), S_OK);
        auto sink = makeObject<GrammarSink>(nullptr);
        auto g = fromFile ? GrammarAccess::FromFile(mode.Central.get(), sink.get(),
                                                    wide(file.fileName()))
                          : GrammarAccess::FromMemory(mode.Central.get(), sink.get(), text.utf16(),
                                                      DWORD(text.size() * 2 + 1));
        QVERIFY(g);
        QCOMPARE(g->Activate(), S_OK);
        // The expected text has no trailing space because GrammarSink joins words itself; "open
        // the door" is also active and must not be heard.
        QTRY_COMPARE_WITH_TIMEOUT(sink->phrases, QStringList{"close the window"}, 30000);
        QCOMPARE(g->Deactivate(), S_OK);
    }
}

QTEST_MAIN(TestSRSapi4Access)
#include "tst_srsapi4access.moc"
