// The 5.1 recognition back-end over the stand-in (command lists, sources
// started and stopped, failures reported as text) and SRStream with a
// reader and a supplier on two threads.
// ctest: LINK qel_speech
// ctest: LINK qelsapi51
#include "speakfixture.h"

#include "speechsystem.h"
#include "srsapi5engine.h"
#include "srstream.h"
#include "watchdog.h"
#include "wavfile.h"

#include <QtTest>
#include <chrono>
#include <thread>

using namespace speaktest;
using namespace qelspeech;

namespace {

// Records each event of an engine as "code text".
struct Events {
    QStringList lines;
    static int32_t callback(void*, void* self, intptr_t, int32_t code, intptr_t data) {
        static_cast<Events*>(self)->lines
            << QStringLiteral("%1 %2")
                   .arg(code)
                   .arg(fromWide(reinterpret_cast<const OLECHAR*>(data)))
                   .trimmed();
        return 0;
    }
};

EngineEntry firstRecognizer() {
    Sapi5Recognizers().fill();
    const auto all = Sapi5Recognizers().entries();
    return all.empty() ? EngineEntry{} : all.front();
}

SPRECOSTATE recoState(SRSapi5Engine& engine) {
    ComPtr<IUnknown> context;
    engine.GetInternalInterface(context.out());
    ComPtr<ISpRecognizer> recognizer;
    context.query<ISpRecoContext>()->GetRecognizer(recognizer.out());
    SPRECOSTATE state = SPRST_INACTIVE;
    recognizer->GetRecoState(&state);
    return state;
}

const OLECHAR* wide(const QString& s) {
    return reinterpret_cast<const OLECHAR*>(s.utf16());
}

}  // namespace

class TestSREngine : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void sourcesAndRecognizerState();
    void failuresAreReported();
    void ownStreamIsNotBoundHere();
    void streamStates();
    void streamReaderAndSupplier();
    void streamClosedWakesReader();
    void letGoInsideAFailureReport();

private:
    Installation* m_install = nullptr;
};

void TestSREngine::initTestCase() {
    m_install = new Installation;
    m_install->devices({}, "fast", "Mic");
    // The input plays a tenth of a second of silence.
    QFile mic(m_install->file("Mic"));
    QVERIFY(mic.open(QIODevice::WriteOnly));
    mic.write(qel::speech::wavHeader(qel::speech::pcmFormat(16000, 16, 1), 3200) +
              QByteArray(3200, '\0'));
    mic.close();
    QCOMPARE(speaktest::registerModule(QEL_TARGET_FILE_qelsapi51), S_OK);
}

void TestSREngine::cleanupTestCase() {
    delete m_install;
}

// One recognizer: lists, the file source without a file, dictation, and
// when the recognizer listens.
void TestSREngine::sourcesAndRecognizerState() {
    Events events;
    SRSapi5Engine engine;
    QCOMPARE(engine.Init(firstRecognizer(), -1, nullptr, &Events::callback, &events, 0), S_OK);
    // Before any list: no rule changes, the recognizer is made active.
    QCOMPARE(engine.StopListening(), S_OK);
    QCOMPARE(recoState(engine), SPRST_INACTIVE);
    QCOMPARE(engine.ActivateCommands(true, kCommandsList), S_OK);
    QCOMPARE(recoState(engine), SPRST_ACTIVE);
    QCOMPARE(engine.ActivateCommands(false, kCommandsList), S_OK);
    QCOMPARE(recoState(engine), SPRST_INACTIVE);

    QCOMPARE(engine.SetCommandList(wide("open the door|close it\r\n")), S_OK);
    QVERIFY(engine.listSet());
    QCOMPARE(engine.ActivateCommands(true, kCommandsList), S_OK);
    QCOMPARE(engine.ActivateDictation(true), S_OK);
    // Dictation stops, the list still listens.
    QCOMPARE(engine.ActivateDictation(false), S_OK);
    QCOMPARE(recoState(engine), SPRST_ACTIVE);
    // An empty list only clears the rule.
    QCOMPARE(engine.SetCommandList(wide("")), S_OK);
    QVERIFY(!engine.listSet());
    QCOMPARE(engine.SetCommandList(nullptr), S_OK);
    QCOMPARE(engine.SetCommandList(wide("||\r\n")), S_OK);
    QVERIFY(!engine.listSet());
    // An item that cannot be added ends the list with its code; what came
    // before it stays.
    QCOMPARE(engine.SetCommandList(wide("open the door|...|close")), SPERR_WORD_NOT_PRONOUNCEABLE);
    QVERIFY(engine.listSet());
    QCOMPARE(engine.ActivateCommands(true, kCommandsList), S_OK);
    QCOMPARE(engine.StopListening(), S_OK);
    QCOMPARE(recoState(engine), SPRST_INACTIVE);
    QCOMPARE(events.lines, QStringList{});
}

// Reported failures: the text, the code and event 0 with the text.
void TestSREngine::failuresAreReported() {
    Events events;
    SRSapi5Engine engine;
    // Nothing works before Init.
    QCOMPARE(engine.SetCommandList(wide("one")), E_FAIL);
    QCOMPARE(engine.LoadCommandFile(wide("x.xml")), E_FAIL);
    QCOMPARE(engine.StopListening(), E_FAIL);
    QCOMPARE(engine.ActivateDictation(true), E_FAIL);
    int supported = 0;
    QCOMPARE(engine.IsUISupported(u"EngineProperties", &supported), E_FAIL);
    QCOMPARE(engine.DisplayUI(0, u"", u"EngineProperties", nullptr, 0), S_OK);
    ComPtr<IUnknown> context;
    QCOMPARE(engine.GetInternalInterface(context.out()), E_INVALIDARG);

    QCOMPARE(engine.Init(firstRecognizer(), -1, nullptr, &Events::callback, &events, 0), S_OK);
    // A missing file, a device (never read as a grammar), and one whose rule
    // references never end.
    for (const auto& [file, code] :
         {std::pair{QStringLiteral("/nonexistent/grammar.xml"), HRESULT(0)},
          {QStringLiteral("/dev/zero"), hresultFromWin32(ERROR_BAD_FILE_TYPE)},
          {QStringLiteral(QEL_SOURCE_DIR "/fuzz/corpus/fuzz_grammarxml/rulerefs.xml"),
           SPERR_GRAMMAR_TOO_LARGE}}) {
        events.lines.clear();
        HRESULT h;
        {
            const qel::test::Watchdog limit("LoadCommandFile", 30);
            h = engine.LoadCommandFile(wide(file));
        }
        QVERIFY(FAILED(h));
        if (code) QCOMPARE(h, code);
        const QString text =
            QStringLiteral("Error, VoiceCmdLoadFile failed.(0x%1)").arg(uint32_t(h), 0, 16);
        QCOMPARE(QString::fromLatin1(engine.LastErrorText), text);
        QCOMPARE(engine.LastResult, h);
        QCOMPARE(events.lines, QStringList{"0 " + text});
    }

    // A device the machine lacks.
    SRSapi5Engine other;
    events.lines.clear();
    const HRESULT h = other.Init(firstRecognizer(), 5, nullptr, &Events::callback, &events, 0);
    QCOMPARE(h, E_INVALIDARG);
    QCOMPARE(events.lines, (QStringList{"0 Error, Unable to set the wave ID.(0x80070057)",
                                        "0 Error, SetInput() on MMSysAudioIn failed(0x80070057)"}));
}

// The own stream is made when the entry asks for it; the stand-in takes
// only its own inputs, so binding it fails, and its end of stream is never
// raised.
void TestSREngine::ownStreamIsNotBoundHere() {
    Events events;
    SRSapi5Engine engine;
    EngineEntry entry = firstRecognizer();
    entry.Flags = kEngineOwnStream;
    QVERIFY(FAILED(engine.Init(entry, -1, nullptr, &Events::callback, &events, 0)));
    QVERIFY(engine.stream());
    events.lines.clear();
    SPEVENT e;
    e.eEventId = SPEI_END_SR_STREAM;
    engine.HandleEvent(e);
    e.eEventId = SPEI_START_SR_STREAM;
    engine.HandleEvent(e);
    QCOMPARE(events.lines, QStringList{"48"});
}

void TestSREngine::streamStates() {
    auto s = makeObject<SRStream>(nullptr);
    char buffer[8];
    ULONG read = 7;
    // Not running: at once, nothing.
    QCOMPARE(s->Read(buffer, sizeof buffer, &read), S_OK);
    QCOMPARE(read, 0u);
    QCOMPARE(s->Write(buffer, 1, nullptr), STG_E_ACCESSDENIED);
    QCOMPARE(s->SetSize(1), STG_E_ACCESSDENIED);
    uint64_t position = 9;
    QCOMPARE(s->Seek(1, STREAM_SEEK_CUR, &position), E_INVALIDARG);
    QCOMPARE(s->Seek(0, STREAM_SEEK_SET, &position), E_INVALIDARG);
    QCOMPARE(s->Seek(0, STREAM_SEEK_CUR, nullptr), E_POINTER);
    QCOMPARE(s->Seek(0, STREAM_SEEK_CUR, &position), S_OK);
    QCOMPARE(position, 0u);
    GUID id{};
    WAVEFORMATEX* format = nullptr;
    QCOMPARE(s->GetFormat(&id, &format), E_NOTIMPL);  // none given
    const WAVEFORMATEX f16 = qel::speech::pcmFormat(16000, 16, 1);
    s->UseFormat(&f16);
    QCOMPARE(s->GetFormat(&id, nullptr), E_NOTIMPL);
    QCOMPARE(s->GetFormat(&id, &format), S_OK);
    QCOMPARE(format->samplesPerSec, 16000u);
    QCOMPARE(id, SPDFID_WaveFormatEx);
    CoTaskMemFree(format);
    QCOMPARE(s->SetFormat(SPDFID_WaveFormatEx, &f16), E_NOTIMPL);
    QCOMPARE(s->GetStatus(nullptr), E_POINTER);

    // Running empties the queue; stop and pause close without emptying.
    s->SupplyAudio("abcd", 4);
    SRStream::Status st;
    QCOMPARE(s->GetStatus(&st), S_OK);
    QCOMPARE(st.nonBlockingIO, 4u);
    QCOMPARE(s->SetState(SPAS_RUN, 0), S_OK);
    QCOMPARE(s->GetStatus(&st), S_OK);
    QCOMPARE(st.nonBlockingIO, 0u);
    QCOMPARE(st.state, SPAS_RUN);
    s->SupplyAudio("abcd", 4);
    QCOMPARE(s->SetState(SPAS_PAUSE, 0), S_OK);
    QCOMPARE(s->GetStatus(&st), S_OK);
    QCOMPARE(st.state, SPAS_CLOSED);
    QCOMPARE(st.nonBlockingIO, 4u);
    QCOMPARE(s->SetState(SPAUDIOSTATE(7), 0), S_OK);  // ignored
    QCOMPARE(s->SetState(SPAS_CLOSED, 0), S_OK);
    QCOMPARE(s->GetStatus(&st), S_OK);
    QCOMPARE(st.nonBlockingIO, 0u);
    QCOMPARE(s->Read(buffer, 0, &read), S_OK);
    QCOMPARE(read, 0u);
}

// The supplier on its own thread in pieces; the reader waits for them and
// gets them whole and in order, over buffer bounds.
void TestSREngine::streamReaderAndSupplier() {
    auto s = makeObject<SRStream>(nullptr);
    QCOMPARE(s->SetState(SPAS_RUN, 0), S_OK);
    QByteArray sent;
    for (int i = 0; i < 3000; ++i) sent.append(char(i * 7));
    std::thread supplier([&] {
        for (qsizetype at = 0; at < sent.size(); at += 700) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            s->SupplyAudio(sent.constData() + at, std::min<qsizetype>(700, sent.size() - at));
        }
    });
    QByteArray got;
    while (got.size() < sent.size()) {
        char buffer[512];
        ULONG read = 0;
        const ULONG want = ULONG(std::min<qsizetype>(sizeof buffer, sent.size() - got.size()));
        QCOMPARE(s->Read(buffer, want, &read), S_OK);
        QCOMPARE(read, want);
        got.append(buffer, read);
    }
    supplier.join();
    QCOMPARE(got, sent);
    SRStream::Status st;
    s->GetStatus(&st);
    QCOMPARE(st.currentSeekPosition, uint64_t(sent.size()));
    QCOMPARE(st.nonBlockingIO, 0u);
}

// A reader waiting in the run state returns what it has when the stream
// is closed from another thread.
void TestSREngine::streamClosedWakesReader() {
    auto s = makeObject<SRStream>(nullptr);
    QCOMPARE(s->SetState(SPAS_RUN, 0), S_OK);
    s->SupplyAudio("xy", 2);
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        s->SetState(SPAS_STOP, 0);
    });
    char buffer[16];
    ULONG read = 0;
    QCOMPARE(s->Read(buffer, sizeof buffer, &read), S_OK);
    closer.join();
    QCOMPARE(read, 2u);
    QCOMPARE(QByteArray(buffer, 2), QByteArray("xy"));
}

// A receiver lets the engine go in the first of the two reports of an Init
// that fails: the engine goes when Init returns, and reports nothing more
// (the sanitizers see any touch of a freed engine).
void TestSREngine::letGoInsideAFailureReport() {
    struct Receiver {
        SREngine* engine = nullptr;
        QStringList lines;
        static int32_t callback(void*, void* self, intptr_t, int32_t code, intptr_t data) {
            auto* r = static_cast<Receiver*>(self);
            r->lines << QStringLiteral("%1 %2").arg(code).arg(
                fromWide(reinterpret_cast<const OLECHAR*>(data)));
            SREngine::Destroy(std::exchange(r->engine, nullptr));
            return 0;
        }
    } receiver;
    auto* engine = new SRSapi5Engine;
    receiver.engine = engine;
    QCOMPARE(engine->Init(firstRecognizer(), 5, nullptr, &Receiver::callback, &receiver, 0),
             E_INVALIDARG);
    QCOMPARE(receiver.lines, QStringList{"0 Error, Unable to set the wave ID.(0x80070057)"});
}

QTEST_MAIN(TestSREngine)
#include "tst_srengine.moc"
