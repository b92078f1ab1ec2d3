// The stand-in's recognizers as the speech back-end drives them: made from
// the registered module, fed by wave-in devices of a device file that play
// phrases the stand-in's own voice spoke at 16 kHz, with events through the
// callback on the creating thread; grammar files, dictation, release, and
// the engine dialog.
// ctest: LINK qelcom
// ctest: LINK qelsapi51
// ctest: LINK qel_speechplatform
// ctest: LINK qel_speechaudio
// ctest: TIMEOUT 240
#include "childprocess.h"
#include "creation.h"
#include "standinobjects.h"
#include "sapi51classes.h"
#include "sapi51reco.h"
#include "specialfiles.h"
#include "speechsystem.h"
#include "watchdog.h"
#include "wavfile.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

using namespace qelcom;
using namespace qelspeech;
using qelspeech::test::make;
using qelspeech::test::wide;

namespace {

// What the back-end asks for: the same set for notification and queue.
constexpr ULONGLONG kInterest =
    speechEventBit(SPEI_END_SR_STREAM) | speechEventBit(SPEI_SOUND_START) |
    speechEventBit(SPEI_SOUND_END) | speechEventBit(SPEI_PHRASE_START) |
    speechEventBit(SPEI_RECOGNITION) | speechEventBit(SPEI_HYPOTHESIS) |
    speechEventBit(SPEI_FALSE_RECOGNITION) | speechEventBit(SPEI_INTERFERENCE) |
    speechEventBit(SPEI_REQUEST_UI) | speechEventBit(SPEI_RECO_STATE_CHANGE) |
    speechEventBit(SPEI_START_SR_STREAM) | speechEventBit(SPEI_RECO_OTHER_CONTEXT) |
    kInterestCheckBits;

// Takes the context's events one at a time as the back-end does: the text of
// each result, then the event's parameter freed.
struct EventLog {
    ISpRecoContext* context = nullptr;
    QStringList entries;  // "48", "38 open the door", ...
    QStringList parts;    // words 1 and 2 of each recognition
    qelspeech::test::Notifications notified;

    static void callback(WPARAM, LPARAM self) {
        auto* log = reinterpret_cast<EventLog*>(self);
        log->notified.arrived(log->context, [log](const SPEVENT& e) {
            QString entry = QString::number(e.eEventId);
            if (e.elParamType == SPET_LPARAM_IS_OBJECT) {
                OLECHAR* text = nullptr;
                auto* result = reinterpret_cast<ISpRecoResult*>(e.lParam);
                if (SUCCEEDED(
                        result->GetText(SP_GETWHOLEPHRASE, SP_GETWHOLEPHRASE, 1, &text, nullptr)))
                    entry += u' ' + fromWide(text);
                CoTaskMemFree(text);
                // Words 1 and 2 alone, as a caller taking part of a phrase.
                text = nullptr;
                if (e.eEventId == SPEI_RECOGNITION &&
                    SUCCEEDED(result->GetText(1, 2, 1, &text, nullptr)))
                    log->parts << fromWide(text);
                CoTaskMemFree(text);
            }
            log->entries << entry.trimmed();
        });
    }
    // Events without hypotheses, whose number depends on the decoder's steps.
    QStringList withoutHypotheses() const {
        QStringList out;
        for (const QString& e : entries)
            if (!e.startsWith(QStringLiteral("39"))) out << e;
        return out;
    }
    bool ended() const { return entries.contains(QStringLiteral("34")); }
};

// A recognizer set up as the back-end's Init does, on wave-in device `device`.
struct Session {
    ComPtr<ISpRecognizer> recognizer;
    ComPtr<ISpMMSysAudio> audio;
    ComPtr<ISpRecoContext> context;
    ComPtr<ISpRecoGrammar> dictation;
    ComPtr<ISpRecoGrammar> commands;
    EventLog log;

    bool init(int device) {
        recognizer = make<ISpRecognizer>(CLSID_SpInprocRecognizer);
        audio = make<ISpMMSysAudio>(CLSID_SpMMAudioIn);
        if (!recognizer || !audio) return false;
        if (FAILED(audio->SetDeviceId(uint32_t(device)))) return false;
        if (FAILED(recognizer->SetInput(audio.get(), 0))) return false;
        if (FAILED(recognizer->CreateRecoContext(context.out()))) return false;
        log.context = context.get();
        if (FAILED(context->SetNotifyCallbackFunction(&EventLog::callback, 0, LPARAM(&log))))
            return false;
        if (FAILED(context->SetInterest(kInterest, kInterest))) return false;
        if (FAILED(context->SetAudioOptions(SPAO_RETAIN_AUDIO, nullptr, nullptr))) return false;
        context->SetMaxAlternates(3);
        if (FAILED(context->CreateGrammar(101, dictation.out()))) return false;
        dictation->LoadDictation(nullptr, SPLO_STATIC);
        return SUCCEEDED(context->CreateGrammar(101, commands.out()));
    }
    HRESULT setList(const QStringList& items) {
        SPSTATEHANDLE rule = nullptr;
        HRESULT h = commands->GetRule(u"DynRule", 0, SPRAF_TopLevel | SPRAF_Dynamic, 1, &rule);
        for (const QString& item : items) {
            if (SUCCEEDED(h))
                h = commands->AddWordTransition(rule, nullptr, wide(item), u" ", SPWT_LEXICAL, 1.0f,
                                                nullptr);
        }
        return SUCCEEDED(h) ? commands->Commit(0) : h;
    }
};

}  // namespace

class TestSpRecognizer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void commandList();
    void grammarFile();
    void grammarFileRefused_data();
    void grammarFileRefused();
    void dictation();
    void inputInAnotherFormat();
    void nothingAfterClearingOrRelease();
    void sharedRecognizerTakesTheFirstToken();
    void engineDialogs();
    void resultsAsTheirItemsSpellThem_data();
    void resultsAsTheirItemsSpellThem();
    void failedStartLeavesNothing_data();
    void failedStartLeavesNothing();
    void cleanupTestCase();

private:
    QString speakToFile(const QString& text, const QString& name);

    QString m_door;  // what the device that opens late plays

    QTemporaryDir m_dir;
    const LoadedModule* m_module = nullptr;
};

QString TestSpRecognizer::speakToFile(const QString& text, const QString& name) {
    const QString path = m_dir.filePath(name);
    auto voice = make<ISpVoice>(CLSID_SpVoice);
    auto stream = make<ISpStream>(CLSID_SpStream);
    const WAVEFORMATEX f16 = *qel::speech::formatFromIndex(18);  // 16 kHz 16-bit mono
    if (!voice || !stream ||
        FAILED(stream->BindToFile(wide(path), SPFM_CREATE_ALWAYS, &SPDFID_WaveFormatEx, &f16, 0)) ||
        FAILED(voice->SetOutput(stream.get(), 1)) || FAILED(voice->Speak(wide(text), 0, nullptr)))
        return {};
    voice->WaitUntilDone(kInfinite);
    stream->Close();
    return path;
}

void TestSpRecognizer::initTestCase() {
    qputenv("QELCOM_REGISTRY", m_dir.filePath(QStringLiteral("registry.reg")).toLocal8Bit());
    QCOMPARE(loadModule(QStringLiteral(QEL_TARGET_FILE_qelsapi51), &m_module), S_OK);
    QCOMPARE(m_module->registerServer(), S_OK);

    // Input devices 0-3 and 5 play these once per open, as fast as they are
    // read; device 4 plays the first phrase in real time; device 6 has no
    // file until a test gives it one.
    const QString door = speakToFile(QStringLiteral("open the door"), QStringLiteral("door.wav"));
    const QString radio =
        speakToFile(QStringLiteral("please switch off the radio"), QStringLiteral("radio.wav"));
    const QString file = speakToFile(QStringLiteral("open the file"), QStringLiteral("file.wav"));
    QVERIFY(!door.isEmpty() && !radio.isEmpty() && !file.isEmpty());
    m_door = door;
    QFile raw(QStringLiteral("/usr/share/pocketsphinx/test/data/goforward.raw"));
    QVERIFY(raw.open(QIODevice::ReadOnly));
    const QByteArray samples = raw.readAll();
    const QString forward = m_dir.filePath(QStringLiteral("goforward.wav"));
    QFile wav(forward);
    QVERIFY(wav.open(QIODevice::WriteOnly));
    wav.write(qel::speech::wavHeader(*qel::speech::formatFromIndex(18), uint32_t(samples.size())) +
              samples);
    wav.close();

    QFile devices(m_dir.filePath(QStringLiteral("devices.ini")));
    QVERIFY(devices.open(QIODevice::WriteOnly));
    int n = 0;
    for (const auto& [file, pace] : {std::pair{door, "fast"},
                                     {radio, "fast"},
                                     {forward, "fast"},
                                     {door, "fast"},
                                     {door, "realtime"},
                                     {file, "fast"},
                                     {m_dir.filePath(QStringLiteral("late.wav")), "fast"}}) {
        devices.write(QStringLiteral("[Device%1]\nKind=in\nName=In %1\nFile=%2\nPace=%3\n")
                          .arg(++n)
                          .arg(file, QString::fromLatin1(pace))
                          .toUtf8());
    }
    devices.close();
    qputenv("VOCALITH_WAVE_DEVICES", devices.fileName().toLocal8Bit());
}

void TestSpRecognizer::cleanupTestCase() {
    qunsetenv("VOCALITH_WAVE_DEVICES");
    // Every object, and every result handed out with an event, is gone.
    QTRY_COMPARE(m_module->canUnloadNow(), S_OK);
}

// The list as one dynamic rule; the input opens when the rule starts and its
// phrase comes back exactly, with the events in order on this thread.
void TestSpRecognizer::commandList() {
    Session s;
    QVERIFY(s.init(0));
    SPRECOSTATE state = SPRST_INACTIVE;
    QCOMPARE(s.recognizer->GetRecoState(&state), S_OK);
    QCOMPARE(state, SPRST_ACTIVE);
    QCOMPARE(s.setList({"open the door", "close the window", "turn on the light"}), S_OK);
    QTest::qWait(100);
    QVERIFY(s.log.entries.isEmpty());  // nothing listens yet: the input stays closed

    QCOMPARE(s.commands->SetRuleState(u"DynRule", nullptr, SPRS_ACTIVE), S_OK);
    QTRY_VERIFY_WITH_TIMEOUT(s.log.ended(), 20000);
    QCOMPARE(s.log.withoutHypotheses(), (QStringList{"48", "35", "36", "38 open the door", "34"}));
    QVERIFY(!s.log.notified.offThread);
    QVERIFY(s.log.entries.contains(QStringLiteral("39 open the door")));

    // An input that has ended stays so until the recognizer lets it go;
    // then the device plays again.
    QCOMPARE(s.recognizer->SetRecoState(SPRST_INACTIVE), S_OK);
    s.log.entries.clear();
    QCOMPARE(s.recognizer->SetRecoState(SPRST_ACTIVE), S_OK);
    QTRY_VERIFY_WITH_TIMEOUT(s.log.ended(), 20000);
    QCOMPARE(s.log.withoutHypotheses(), (QStringList{"48", "35", "36", "38 open the door", "34"}));
}

// A file's rules start with a null name (those marked ACTIVE); the list is
// not among them.
void TestSpRecognizer::grammarFile() {
    const QString path = m_dir.filePath(QStringLiteral("lights.xml"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(
        "<GRAMMAR LANGID=\"409\"><RULE NAME=\"lights\" TOPLEVEL=\"ACTIVE\"><O>please</O>"
        "<L><P>switch on</P><P>switch off</P></L> the <RULEREF NAME=\"thing\"/></RULE>"
        "<RULE NAME=\"thing\"><L>radio heater</L></RULE></GRAMMAR>");
    f.close();
    Session s;
    QVERIFY(s.init(1));
    QCOMPARE(s.setList({"open the door"}), S_OK);
    QCOMPARE(s.commands->LoadCmdFromFile(wide(path), SPLO_DYNAMIC), S_OK);
    QCOMPARE(s.commands->SetRuleState(nullptr, nullptr, SPRS_ACTIVE), S_OK);
    QTRY_VERIFY_WITH_TIMEOUT(s.log.ended(), 20000);
    QCOMPARE(s.log.withoutHypotheses(),
             (QStringList{"48", "35", "36", "38 please switch off the radio", "34"}));
    QCOMPARE(s.commands->SetRuleState(u"thing", nullptr, SPRS_ACTIVE), SPERR_NOT_TOPLEVEL_RULE);
    QCOMPARE(s.commands->SetRuleState(u"nothing", nullptr, SPRS_ACTIVE), SPERR_RULE_NOT_FOUND);
}

void TestSpRecognizer::grammarFileRefused_data() {
    QTest::addColumn<QByteArray>("file");  // empty: no file
    QTest::addColumn<QString>("special");  // a FIFO, a device or a large file instead
    QTest::addColumn<HRESULT>("result");
    QTest::newRow("missing") << QByteArray() << QString() << hresultFromWin32(ERROR_FILE_NOT_FOUND);
    QTest::newRow("missing folder")
        << QByteArray() << "none/x.xml" << hresultFromWin32(ERROR_PATH_NOT_FOUND);
    QTest::newRow("folder") << QByteArray() << "folder" << hresultFromWin32(ERROR_ACCESS_DENIED);
    QTest::newRow("no permission")
        << QByteArray("<GRAMMAR/>") << "no permission" << hresultFromWin32(ERROR_ACCESS_DENIED);
    QTest::newRow("compiled") << QByteArray("\xc6\x1b\x00\x00\x7f\x00\x00\x00", 8) << QString()
                              << SPERR_UNSUPPORTED_GRAMMAR;
    QTest::newRow("not a grammar") << QByteArray("<html/>") << QString() << SPERR_INVALID_GRAMMAR;
    QTest::newRow("FIFO") << QByteArray() << "fifo" << hresultFromWin32(ERROR_BAD_FILE_TYPE);
    QTest::newRow("device") << QByteArray() << "/dev/zero" << hresultFromWin32(ERROR_BAD_FILE_TYPE);
    QTest::newRow("too large") << QByteArray() << "large" << hresultFromWin32(ERROR_FILE_TOO_LARGE);
    QFile bomb(QStringLiteral(QEL_SOURCE_DIR "/fuzz/corpus/fuzz_grammarxml/rulerefs.xml"));
    QVERIFY(bomb.open(QIODevice::ReadOnly));
    QTest::newRow("references without end") << bomb.readAll() << QString() << SPERR_GRAMMAR_TOO_LARGE;
}

// A refused file leaves the rules that were there.
void TestSpRecognizer::grammarFileRefused() {
    QFETCH(QByteArray, file);
    QFETCH(QString, special);
    QFETCH(HRESULT, result);
    qel::test::SpecialFiles files;
    QString path = m_dir.filePath(QStringLiteral("refused.xml"));
    QFile::remove(path);
    if (!file.isEmpty()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(file);
    }
    if (special == QLatin1String("fifo")) path = files.fifo();
    if (special.startsWith(u'/')) path = special;
    if (special == QLatin1String("none/x.xml")) path = m_dir.filePath(special);
    if (special == QLatin1String("folder")) {
        path = files.path(special);
        QVERIFY(QDir().mkpath(path));
    }
    if (special == QLatin1String("no permission")) {
        if (qel::test::rowRanAsOrdinaryUser()) return;
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    }
    // A grammar that starts well, in a file over the limit.
    if (special == QLatin1String("large"))
        path = files.sparse("<GRAMMAR><RULE NAME=\"a\" TOPLEVEL=\"ACTIVE\">open", 9 << 20);
    Session s;
    QVERIFY(s.init(3));
    QCOMPARE(s.setList({"open the door"}), S_OK);
    auto loaded = std::make_shared<HRESULT>(S_OK);
    ComPtr<ISpRecoGrammar> commands = s.commands;
    QVERIFY2(qel::test::returnsWithin(10000,
                                      [commands, path, loaded] {
                                          *loaded =
                                              commands->LoadCmdFromFile(wide(path), SPLO_DYNAMIC);
                                      }),
             "the load blocked");
    QCOMPARE(*loaded, result);
    QCOMPARE(s.commands->SetRuleState(u"DynRule", nullptr, SPRS_ACTIVE), S_OK);
    QTRY_VERIFY_WITH_TIMEOUT(s.log.ended(), 20000);
    QVERIFY(s.log.entries.contains(QStringLiteral("38 open the door")));
}

void TestSpRecognizer::dictation() {
    Session s;
    QVERIFY(s.init(2));
    QCOMPARE(s.dictation->SetDictationState(SPRS_ACTIVE), S_OK);
    QTRY_VERIFY_WITH_TIMEOUT(s.log.ended(), 30000);
    QVERIFY2(s.log.entries.contains(QStringLiteral("38 go forward ten meters")),
             qPrintable(s.log.entries.join(u'|')));
    QCOMPARE(s.dictation->SetDictationState(SPRS_INACTIVE), S_OK);
}

// A wave-in object asked for 48 kHz stereo: the device plays its file so, and
// the recognizer takes it back to the model's format.
void TestSpRecognizer::inputInAnotherFormat() {
    Session s;
    QVERIFY(s.init(3));
    const WAVEFORMATEX f48 = *qel::speech::formatFromIndex(39);
    QCOMPARE(s.audio->SetFormat(SPDFID_WaveFormatEx, &f48), S_OK);
    QCOMPARE(s.setList({"open the door", "close the window"}), S_OK);
    QCOMPARE(s.commands->SetRuleState(u"DynRule", nullptr, SPRS_ACTIVE), S_OK);
    QTRY_VERIFY_WITH_TIMEOUT(s.log.ended(), 20000);
    QVERIFY2(s.log.entries.contains(QStringLiteral("38 open the door")),
             qPrintable(s.log.entries.join(u'|')));
    QCOMPARE(s.log.parts, QStringList{"the door"});
}

// The real-time device plays for over a second: the callback is cleared, or
// the context released, after the first notification.
void TestSpRecognizer::nothingAfterClearingOrRelease() {
    for (const bool release : {false, true}) {
        Session s;
        QVERIFY(s.init(4));
        QCOMPARE(s.setList({"open the door"}), S_OK);
        QCOMPARE(s.commands->SetRuleState(u"DynRule", nullptr, SPRS_ACTIVE), S_OK);
        QTRY_VERIFY_WITH_TIMEOUT(s.log.notified.count > 0, 20000);
        if (release) {
            s.commands.reset();
            s.dictation.reset();
            s.context.reset();
        } else {
            QCOMPARE(s.context->SetNotifyCallbackFunction(nullptr, 0, 0), S_OK);
        }
        const int seen = s.log.notified.count;
        QTest::qWait(2500);  // past the end of the phrase
        QCOMPARE(s.log.notified.count, seen);
    }
}

void TestSpRecognizer::sharedRecognizerTakesTheFirstToken() {
    auto shared = make<ISpRecognizer>(CLSID_SpSharedRecognizer);
    QVERIFY(shared);
    ComPtr<ISpObjectToken> token;
    QCOMPARE(shared->GetRecognizer(token.out()), S_OK);
    OLECHAR* id = nullptr;
    QCOMPARE(token->GetId(&id), S_OK);
    QVERIFY(fromWide(id).startsWith(
        QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech\\Recognizers\\Tokens\\")));
    CoTaskMemFree(id);
    ComPtr<ISpRecoContext> context;
    QCOMPARE(shared->CreateRecoContext(context.out()), S_OK);
    QCOMPARE(shared->SetRecognizer(token.get()), SPERR_ALREADY_INITIALIZED);
}

void TestSpRecognizer::engineDialogs() {
    auto recognizer = make<ISpRecognizer>(CLSID_SpInprocRecognizer);
    QVERIFY(recognizer);
    int supported = -1;
    QCOMPARE(recognizer->IsUISupported(u"EngineProperties", nullptr, 0, &supported), S_OK);
    QCOMPARE(supported, 1);
    QCOMPARE(recognizer->IsUISupported(u"MicTraining", nullptr, 0, &supported), S_OK);
    QCOMPARE(supported, 0);
    QCOMPARE(recognizer->DisplayUI(0, u"", u"UserTraining", nullptr, 0), E_NOTIMPL);

    QWidget owner;
    owner.show();
    for (const HWND id : {HWND(owner.winId()), HWND(0x7fff1234)}) {
        QWidget* parent = reinterpret_cast<QWidget*>(1);
        QStringList names, values;
        QTimer::singleShot(0, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (!dialog) return;
            parent = dialog->parentWidget();
            for (QLineEdit* field : dialog->findChildren<QLineEdit*>()) {
                names << field->accessibleName();
                values << field->text();
            }
            dialog->close();
        });
        QCOMPARE(recognizer->DisplayUI(id, u"Recognizer", u"EngineProperties", nullptr, 0), S_OK);
        // An id that names no window of ours means no owner.
        QCOMPARE(parent, id == HWND(owner.winId()) ? &owner : nullptr);
        QCOMPARE(names,
                 (QStringList{"Acoustic model", "Dictionary", "Language model", "Input device"}));
        QVERIFY(values.value(0).endsWith(QStringLiteral("/en-us")));
        QCOMPARE(values.value(3), QStringLiteral("In 1"));  // the mapper: the first input
    }
}

void TestSpRecognizer::resultsAsTheirItemsSpellThem_data() {
    QTest::addColumn<int>("device");
    QTest::addColumn<QStringList>("items");  // one item starting "<": a grammar file
    QTest::addColumn<QString>("result");
    QTest::newRow("upper-case item heard")
        << 5 << QStringList{"OPEN THE FILE", "open the door"} << "OPEN THE FILE";
    QTest::newRow("lower-case item before an upper-case one")
        << 0 << QStringList{"open the door", "OPEN THE FILE"} << "open the door";
    QTest::newRow("mixed case") << 0 << QStringList{"Open The Door", "open the window"}
                                << "Open The Door";
    QTest::newRow("grammar file")
        << 1
        << QStringList{"<GRAMMAR><RULE NAME=\"r\" TOPLEVEL=\"ACTIVE\"><O>Please</O>"
                       "<L><P>switch off</P><P>SWITCH ON</P></L> the <L>Radio heater</L>"
                       "</RULE></GRAMMAR>"}
        << "Please switch off the Radio";
}

// The decoder hears lower case; the result is the phrase as its own item
// spells it, whatever the other items spell.
void TestSpRecognizer::resultsAsTheirItemsSpellThem() {
    QFETCH(int, device);
    QFETCH(QStringList, items);
    QFETCH(QString, result);
    Session s;
    QVERIFY(s.init(device));
    if (items.first().startsWith(u'<')) {
        const QString path = m_dir.filePath(QStringLiteral("spelled.xml"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(items.first().toUtf8());
        f.close();
        QCOMPARE(s.commands->LoadCmdFromFile(wide(path), SPLO_DYNAMIC), S_OK);
        QCOMPARE(s.commands->SetRuleState(nullptr, nullptr, SPRS_ACTIVE), S_OK);
    } else {
        QCOMPARE(s.setList(items), S_OK);
        QCOMPARE(s.commands->SetRuleState(u"DynRule", nullptr, SPRS_ACTIVE), S_OK);
    }
    QTRY_VERIFY_WITH_TIMEOUT(s.log.ended(), 20000);
    QCOMPARE(s.log.withoutHypotheses(), (QStringList{"48", "35", "36", "38 " + result, "34"}));
}

void TestSpRecognizer::failedStartLeavesNothing_data() {
    QTest::addColumn<bool>("dictation");
    QTest::newRow("dictation") << true;
    QTest::newRow("command list") << false;
}

// A start whose input cannot open leaves nothing listening: made active
// again, the recognizer opens no input; started once the input is there, one
// stop ends it.
void TestSpRecognizer::failedStartLeavesNothing() {
    QFETCH(bool, dictation);
    const QString late = m_dir.filePath(QStringLiteral("late.wav"));
    QFile::remove(late);
    Session s;
    QVERIFY(s.init(6));
    QCOMPARE(s.setList({"open the door"}), S_OK);
    auto start = [&](bool on) {
        const SPRULESTATE state = on ? SPRS_ACTIVE : SPRS_INACTIVE;
        return dictation ? s.dictation->SetDictationState(state)
                         : s.commands->SetRuleState(u"DynRule", nullptr, state);
    };
    auto listensAfterReactivation = [&] {
        s.log.entries.clear();
        if (FAILED(s.recognizer->SetRecoState(SPRST_INACTIVE)) ||
            FAILED(s.recognizer->SetRecoState(SPRST_ACTIVE)))
            return true;
        QTest::qWait(1000);  // a fast input would have started by now
        return !s.log.entries.isEmpty();
    };
    QVERIFY(FAILED(start(true)));
    QVERIFY(QFile::copy(m_door, late));
    QVERIFY(!listensAfterReactivation());

    QCOMPARE(start(true), S_OK);
    QTRY_VERIFY_WITH_TIMEOUT(s.log.ended(), 30000);
    QCOMPARE(start(false), S_OK);
    QVERIFY(!listensAfterReactivation());
}

QTEST_MAIN(TestSpRecognizer)
#include "tst_sprecognizer.moc"
