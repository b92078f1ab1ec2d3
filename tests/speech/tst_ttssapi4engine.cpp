// The 4.0 speech-output back-end over the stand-in, without the control:
// volume and rate arithmetic as the mode sees it (through the stand-in's
// probe), the viseme table, bookmarks, stops, Init's failures, files that
// are complete when the end is told, and notifications that come after the
// back-end is gone.
// ctest: LINK qel_speech
// ctest: LINK qelsapi40
#include "speakfixture.h"

#include "ttssapi4engine.h"
#include "wavfile.h"

#include <QtTest>

using namespace speaktest;
using namespace qelspeech;

namespace {

struct Recorder {
    QStringList events;
    TTSEngine* engine = nullptr;
    std::function<void(int32_t code)> onEvent;
    static int32_t callback(void* sender, void* context, intptr_t, int32_t code, intptr_t data) {
        auto* r = static_cast<Recorder*>(context);
        QString line = QString::number(code);
        if (code == kTTSEventBookmark)
            line += u' ' + QString::fromUtf16(reinterpret_cast<const char16_t*>(data));
        else if (code == kTTSEventError)
            line += u' ' + QString::fromLatin1(static_cast<TTSEngine*>(sender)->LastErrorText);
        else if (code != kTTSEventStreamStart && code != kTTSEventStreamEnd)
            line += u' ' + QString::number(data);
        r->events << line;
        if (r->onEvent) r->onEvent(code);
        return 0;
    }
    QStringList with(int code) const {
        return events.filter(QRegularExpression(QStringLiteral("^%1( |$)").arg(code)));
    }
};

EngineEntry enUsMode() {
    Sapi4TTSModes().fill();
    for (const EngineEntry& e : Sapi4TTSModes().entries())
        if (e.Name == "eSpeak NG 4.0 English (America)") return e;
    return {};
}

ComPtr<ITTSCentralProbe> probeOf(TTSEngine& e) {
    ComPtr<IUnknown> central;
    e.GetInternalInterface(central.out());
    return central ? central.query<ITTSCentralProbe>() : ComPtr<ITTSCentralProbe>();
}

uint32_t modeVolume(TTSSapi4Engine& e) {
    uint32_t v = 0;
    e.mode()->VolumeGet(&v);
    return v;
}

}  // namespace

class TestTTSSapi4Engine : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void visemes_data();
    void visemes();
    void volumeAndRate();
    void extremeRates_data();
    void extremeRates();
    void visualsBookmarksAndGracefulStop();
    void initFailures();
    void speakToFileIsCompleteAtTheEnd();
    void shutdownLetsTheFileTextFinish();
    void notificationsAfterTheBackEndIsGone();

private:
    std::unique_ptr<Installation> m_install;
    EngineEntry m_mode;
};

void TestTTSSapi4Engine::initTestCase() {
    m_install = std::make_unique<Installation>();
    m_install->devices({"Out"}, QStringLiteral("realtime"));
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi40), S_OK);
    m_mode = enUsMode();
    QVERIFY(!m_mode.Name.isEmpty());
}

void TestTTSSapi4Engine::cleanupTestCase() {
    m_install.reset();
}

void TestTTSSapi4Engine::visemes_data() {
    QTest::addColumn<int>("character");
    QTest::addColumn<int>("viseme");
    QTest::newRow("p") << int(u'p') << 21;
    QTest::newRow("U+028A, in rows 4 and 7") << 0x028A << 4;
    QTest::newRow("U+0292, twice in row 16") << 0x0292 << 16;
    QTest::newRow("schwa") << 0x0259 << 1;
    QTest::newRow("eng") << 0x014B << 20;
    QTest::newRow("unlisted") << int(u'a') << 0;
    QTest::newRow("character 0") << 0 << 0;
}

void TestTTSSapi4Engine::visemes() {
    QFETCH(int, character);
    QTEST(TTSSapi4Engine::VisemeOf(char16_t(character)), "viseme");
}

// What the mode is asked, read back through its attributes and the probe.
void TestTTSSapi4Engine::volumeAndRate() {
    TTSSapi4Engine e;
    QCOMPARE(e.GetRate(), -10);  // no mode yet
    QCOMPARE(e.Init(m_mode, -1, nullptr, nullptr, nullptr, 0), S_OK);
    QCOMPARE(e.SetVolume(250), S_OK);
    QCOMPARE(modeVolume(e), 0xFFFFFFFFu);
    QCOMPARE(e.SetVolume(50), S_OK);
    QCOMPARE(modeVolume(e), 0x7FFF7FFFu);
    QCOMPARE(e.SetVolume(-1), S_OK);  // taken as 65535, then capped at 100
    QCOMPARE(modeVolume(e), 0xFFFFFFFFu);
    QCOMPARE(e.SetVolume(0), S_OK);
    QCOMPARE(modeVolume(e), 0u);
    QCOMPARE(e.GetVolume(), 0);
    QCOMPARE(e.mode()->VolumeSet(0x0000FFFF), S_OK);  // left full, right silent
    QCOMPARE(e.GetVolume(), 49);

    auto probe = probeOf(e);
    QVERIFY(probe);
    uint32_t asked = 1;
    QCOMPARE(e.SetRate(-10), S_OK);
    QCOMPARE(probe->SpeedAsked(&asked), S_OK);
    QCOMPARE(asked, 0u);
    QCOMPARE(e.GetRate(), -6);  // the slowest espeak-ng speaks, 80 words a minute
    QCOMPARE(e.SetRate(10), S_OK);
    QCOMPARE(probe->SpeedAsked(&asked), S_OK);
    QCOMPARE(asked, 400u);
    QCOMPARE(e.mode()->SpeedSet(310), S_OK);
    QCOMPARE(e.GetRate(), 5);
    QCOMPARE(e.SetOutputFormat(nullptr, -1), E_NOINTERFACE);
}

// Rates far beyond the page's range: the fastest or the slowest speed,
// never a wrapped one.
void TestTTSSapi4Engine::extremeRates_data() {
    QTest::addColumn<int>("rate");
    QTest::addColumn<uint32_t>("asked");
    QTest::addColumn<int>("read");
    QTest::newRow("largest") << INT32_MAX << UINT32_MAX << 12;
    QTest::newRow("2^30") << (1 << 30) << UINT32_MAX << 12;
    QTest::newRow("last exact") << 214748354 << 4294967280u << 12;
    QTest::newRow("smallest") << INT32_MIN << 0u << -6;
    QTest::newRow("-2^30") << -(1 << 30) << 0u << -6;
}

void TestTTSSapi4Engine::extremeRates() {
    QFETCH(int, rate);
    TTSSapi4Engine e;
    QCOMPARE(e.Init(m_mode, -1, nullptr, nullptr, nullptr, 0), S_OK);
    QCOMPARE(e.SetRate(rate), S_OK);
    uint32_t asked = 1;
    QCOMPARE(probeOf(e)->SpeedAsked(&asked), S_OK);
    QTEST(asked, "asked");
    QTEST(e.GetRate(), "read");  // 449 and 80 words a minute
}

// Visuals become visemes with no second value, bookmark numbers texts; a
// graceful stop before any text does nothing, one during a text ends it
// at its next word.
void TestTTSSapi4Engine::visualsBookmarksAndGracefulStop() {
    Recorder r;
    TTSSapi4Engine e;
    QCOMPARE(e.Init(m_mode, -1, nullptr, &Recorder::callback, &r, 0), S_OK);
    QCOMPARE(e.Stop(true), S_OK);
    auto probe = probeOf(e);
    QVERIFY(probe);
    e.LastEventParam = 77;
    for (char16_t c : {u'p', u'\u028A', u'a', u'\0'}) QCOMPARE(probe->RaiseVisual(c), S_OK);
    QTRY_COMPARE(r.events, (QStringList{"8 21", "8 4", "8 0", "8 0"}));
    QCOMPARE(e.LastEventParam, 0);

    // Held by a pause, so that the probe's bookmark reaches the text's sink.
    r.events.clear();
    QCOMPARE(e.Pause(), S_OK);
    QCOMPARE(e.Speak(u"One two three four five six seven eight nine ten.", kSpeakAsync), S_OK);
    QVERIFY(e.Speaking);
    QCOMPARE(probe->RaiseBookMark(42), S_OK);
    QTRY_COMPARE(r.events, QStringList{"4 42"});
    SData text{};
    uint32_t flags = 5;
    QCOMPARE(probe->LastText(&text, &flags), S_OK);
    QCOMPARE(flags, 0u);

    QCOMPARE(e.Resume(), S_OK);
    QTRY_VERIFY_WITH_TIMEOUT(r.with(kTTSEventWordBoundary).size() >= 2, 5000);
    QCOMPARE(e.Stop(true), S_OK);
    const qsizetype words = r.with(kTTSEventWordBoundary).size();
    QTRY_VERIFY_WITH_TIMEOUT(r.events.contains(QLatin1String("2")), 5000);
    // The word after the stop is the last one.
    QCOMPARE(r.with(kTTSEventWordBoundary).size(), words + 1);
    QCOMPARE(r.events.last(), QStringLiteral("2"));
    QVERIFY(!e.Speaking);
}

void TestTTSSapi4Engine::initFailures() {
    {
        Recorder r;
        TTSSapi4Engine e;
        EngineEntry unknown = m_mode;
        unknown.ModeId = makeGuid("{5A6B2C11-0000-4000-8000-00000000C0DE}");
        QCOMPARE(e.Init(unknown, -1, nullptr, &Recorder::callback, &r, 0), TTSERR_INVALIDMODE);
        QCOMPARE(r.events,
                 QStringList{"0 Error, Failed in initialize the TTS engine.(0x80045220)"});
        QCOMPARE(e.LastResult, TTSERR_INVALIDMODE);
        IUnknown* central = reinterpret_cast<IUnknown*>(1);
        QCOMPARE(e.GetInternalInterface(&central), STG_E_ACCESSDENIED);
        QVERIFY(!central);
        QVERIFY(e.mode());
        QCOMPARE(e.Shutdown(), S_OK);
        QVERIFY(!e.mode());  // let go although no sink was registered
    }
    Recorder r;
    TTSSapi4Engine e;
    QCOMPARE(e.Init(m_mode, 7, nullptr, &Recorder::callback, &r, 0), E_INVALIDARG);
    QCOMPARE(r.events, QStringList{"0 Error, Unable to create AudioDestObject. (0x80070057)"});
    TTSSapi4Engine idle;
    QCOMPARE(idle.Speak(u"x", 0), E_NOINTERFACE);
    QCOMPARE(idle.Stop(false), E_NOINTERFACE);
    QCOMPARE(idle.SpeakToFile(u"/tmp/x.wav", 1, u"x", 1), E_FAIL);
}

// The audio file is whole when the stream's end arrives; a format given to
// Init (its extra bytes not read) is the file's.
void TestTTSSapi4Engine::speakToFileIsCompleteAtTheEnd() {
    Recorder r;
    TTSSapi4Engine e;
    WAVEFORMATEX format = *qel::speech::formatFromIndex(18);
    format.extraSize = 32;
    const QString path = m_install->path(QStringLiteral("file.wav"));
    std::optional<qel::speech::WavData> atEnd;
    qint64 fileSize = 0;
    r.onEvent = [&](int32_t code) {
        if (code != kTTSEventStreamEnd) return;
        atEnd = qel::speech::readWavFile(path);
        fileSize = QFileInfo(path).size();
    };
    QCOMPARE(e.Init(m_mode, kNoDevice, &format, &Recorder::callback, &r, 0), S_OK);
    QCOMPARE(e.SpeakToFile(reinterpret_cast<const OLECHAR*>(path.utf16()), 1,
                           u"Written \\Mrk=5\\to a file.", kSpeakAsync),
             S_OK);
    QTRY_VERIFY_WITH_TIMEOUT(atEnd.has_value(), 10000);
    format.extraSize = 0;
    QCOMPARE(atEnd->format, format);
    QCOMPARE(fileSize, 44 + atEnd->samples.size());
    QVERIFY(qel::speech::durationMs(format, atEnd->samples.size()) > 800);
    QCOMPARE(r.events.first(), QStringLiteral("1"));
    QCOMPARE(r.events.last(), QStringLiteral("2"));
    QVERIFY(r.with(kTTSEventBookmark).isEmpty());  // no buffer sink with a file's text

    QCOMPARE(e.SpeakToFile(u"/nonexistent/dir/x.wav", 1, u"x", 1),
             hresultFromWin32(ERROR_PATH_NOT_FOUND));
}

void TestTTSSapi4Engine::shutdownLetsTheFileTextFinish() {
    const QString path = m_install->path(QStringLiteral("shutdown.wav"));
    {
        TTSSapi4Engine e;
        QCOMPARE(e.Init(m_mode, kNoDevice, nullptr, nullptr, nullptr, 0), S_OK);
        QCOMPARE(e.SpeakToFile(reinterpret_cast<const OLECHAR*>(path.utf16()), 1,
                               u"One two three four five six seven eight nine ten eleven twelve.",
                               kSpeakAsync),
                 S_OK);
    }  // destroyed at once
    const auto wav = qel::speech::readWavFile(path);
    QVERIFY(wav);
    QVERIFY(qel::speech::durationMs(wav->format, wav->samples.size()) > 3000);
}

// A host keeps the central; the back-end is gone with its notifications
// queued and more raised later: none reaches anything.
void TestTTSSapi4Engine::notificationsAfterTheBackEndIsGone() {
    Recorder r;
    ComPtr<IUnknown> central;
    {
        auto* e = new TTSSapi4Engine;
        QCOMPARE(e->Init(m_mode, -1, nullptr, &Recorder::callback, &r, 0), S_OK);
        QCOMPARE(e->GetInternalInterface(central.out()), S_OK);
        QCOMPARE(e->Speak(u"Gone before it is heard.", kSpeakAsync), S_OK);
        QTRY_VERIFY_WITH_TIMEOUT(!r.events.isEmpty(), 5000);
        TTSEngine::Destroy(e);
    }
    r.events.clear();
    auto probe = central.query<ITTSCentralProbe>();
    QCOMPARE(probe->RaiseWordPosition(3), S_OK);  // the text's sink, detached
    QCOMPARE(probe->RaiseBookMark(1), S_OK);
    QCOMPARE(probe->RaiseVisual(u'p'), S_OK);  // no engine sink any more
    QTest::qWait(1500);
    QCOMPARE(r.events, QStringList());
    central.query<ITTSCentralW>()->AudioReset();
}

QTEST_MAIN(TestTTSSapi4Engine)
#include "tst_ttssapi4engine.moc"
