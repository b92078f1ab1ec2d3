// Host code inside the speak control's events, under both generations: a
// Speak or a Device put from a handler of a file's events goes where Device
// says and stays; a graceful stop from a word's handler ends the text; and
// every text that sounds is told its start and end, also when its engine is
// let go before it could tell them.
// ctest: LINK qel_speech
// ctest: LINK qelsapi51
// ctest: LINK qelsapi40
// ctest: COST 30
#include "speaksetup.h"

#include "wavfile.h"

#include <QtTest>

using namespace speaktest;

class TestVocalithSpeakEvents : public QObject {
    Q_OBJECT
private slots:
    void handlerSpeaksOrMovesTheDevice_data();
    void handlerSpeaksOrMovesTheDevice();
    void gracefulStopFromAWordsHandler();
    void everyTextThatSoundsIsTold_data();
    void everyTextThatSoundsIsTold();
};

// A handler inside the events that a SpeakToFile raises (4.0: the end of
// the file that the next SpeakToFile lets go; 5.1: the file's own start or
// first word) speaks, or puts Device. Its text, and a text the script speaks
// afterwards, are heard on the device that Device reads; the SpeakToFile
// around it writes its file.
void TestVocalithSpeakEvents::handlerSpeaksOrMovesTheDevice_data() {
    QTest::addColumn<bool>("v40");
    QTest::addColumn<QString>("event");
    QTest::addColumn<bool>("moves");  // the handler puts Device "Out2"; else it speaks
    QTest::newRow("4.0, let-go file's end, Speak") << true << "OnStreamEnd" << false;
    QTest::newRow("4.0, let-go file's end, Device") << true << "OnStreamEnd" << true;
    QTest::newRow("5.1, file's start, Speak") << false << "OnStreamStart" << false;
    QTest::newRow("5.1, file's word, Speak") << false << "OnWordBound" << false;
    QTest::newRow("5.1, file's start, Device") << false << "OnStreamStart" << true;
    QTest::newRow("5.1, file's word, Device") << false << "OnWordBound" << true;
}

void TestVocalithSpeakEvents::handlerSpeaksOrMovesTheDevice() {
    QFETCH(bool, v40);
    QFETCH(QString, event);
    QFETCH(bool, moves);
    Setup t(v40, {"Out", "Out2"}, "fast");
    QVERIFY(t.s);
    Speaker& s = *t.s;
    IDispatch* c = s.control.get();
    s.control->put_IsTaggedText(0);
    // Speaking stays on Out2; moving goes from Out to Out2.
    QCOMPARE(putProperty(c, "Device", Variant::fromString(moves ? "Out" : "Out2")).scode, S_OK);

    bool acted = false;
    HRESULT inner = E_FAIL;
    BOOL innerOk = 0;
    s.log->onEvent = [&](const QString& line) {
        if (acted || !line.startsWith(event)) return;
        acted = true;
        if (moves)
            innerOk = (inner = putProperty(c, "Device", Variant::fromString("Out2")).scode) == S_OK;
        else
            inner = s.speak("hello there from the handler", &innerOk);
    };
    const QString one = t.install.path("one.wav"), two = t.install.path("two.wav");
    QVERIFY(s.speakToFile(v40 ? longText() : kTexts[1], one));
    // 4.0 tells the first file's start later; the second SpeakToFile lets
    // that file's engine go and tells its end.
    if (v40) QTRY_VERIFY_WITH_TIMEOUT(t.count("OnStreamStart") == 1, 20000);
    QVERIFY(s.speakToFile("short one", two));
    QVERIFY(acted);
    QCOMPARE(inner, S_OK);
    QCOMPARE(innerOk, 1);
    // Every text told: the two files, and the handler's text.
    const int texts = moves ? 2 : 3;
    QTRY_VERIFY_WITH_TIMEOUT(s.ended(texts) && t.status() == 0, 30000);
    QVERIFY(hasSound(one));
    QVERIFY(hasSound(two));

    QCOMPARE(s.speak("the script speaks"), S_OK);
    QTRY_VERIFY_WITH_TIMEOUT(s.ended(texts + 1) && t.status() == 0, 30000);
    QTest::qWait(200);  // nothing more arrives
    QCOMPARE(t.count("OnStreamStart"), texts + 1);
    Bstr device;
    s.control->get_Device(device.out());
    QCOMPARE(device.toQString(), QStringLiteral("Out2"));
    // The handler's text (when it spoke) and the script's, one recording
    // each, on Out2 alone.
    QVERIFY(!QFile::exists(t.install.recording("Out", 1)));
    for (int n = 1; n <= texts - 1; ++n)
        QVERIFY2(hasSound(t.install.recording("Out2", n)), qPrintable(QString::number(n)));
    QVERIFY(!QFile::exists(t.install.recording("Out2", texts)));
    QVERIFY(s.log->with("OnDebug Error").isEmpty());
}

// Two texts queued on a device heard in real time; a handler reads Status
// at the first two words and stops gracefully at the third. The stream ends
// every time, soon after that word, and the second text is never heard. The
// handler's stop races the voice's next word, so it is tried many times.
void TestVocalithSpeakEvents::gracefulStopFromAWordsHandler() {
    Setup t(false);
    QVERIFY(t.s);
    Speaker& s = *t.s;
    s.control->put_IsTaggedText(0);
    for (int attempt = 1; attempt <= 12; ++attempt) {
        s.log->lines.clear();
        int words = 0;
        HRESULT stopped = E_FAIL;
        BOOL stoppedOk = 0;
        s.log->onEvent = [&](const QString& line) {
            if (!line.startsWith("OnWordBound")) return;
            if (++words < 3)
                t.status();
            else if (words == 3)
                stopped = s.control->Stop(1, &stoppedOk);
        };
        QCOMPARE(s.speak("three eleven noon clock noon"), S_OK);
        QCOMPARE(s.speak("in alarm master seven bell seven tower one midnight alarm"), S_OK);
        QTRY_VERIFY2_WITH_TIMEOUT(
            s.ended() && t.status() == 0,
            qPrintable(
                QStringLiteral("attempt %1: %2, Status %3")
                    .arg(attempt)
                    .arg(s.log->lines.filter(QRegularExpression("^(OnStream|OnWord)")).join(", "))
                    .arg(t.status())),
            8000);
        QCOMPARE(stopped, S_OK);
        QCOMPARE(stoppedOk, 1);
        QTest::qWait(100);  // nothing more arrives
        // The first text alone, ended after the word of the stop or the next.
        QCOMPARE(t.count("OnStreamStart"), 1);
        QCOMPARE(t.count("OnStreamEnd"), 1);
        QVERIFY2(words <= 4,
                 qPrintable(QStringLiteral("attempt %1: %2 words").arg(attempt).arg(words)));
    }
}

void TestVocalithSpeakEvents::everyTextThatSoundsIsTold_data() {
    QTest::addColumn<bool>("v40");
    QTest::addColumn<QStringList>("steps");  // "speak N", "file N" (text N), "other mode"
    QTest::addColumn<QStringList>("told");   // the streams, by their bookmarks
    // A 4.0 file tells no bookmarks.
    QTest::newRow("4.0, two files in a row")
        << true << QStringList{"file 1", "file 2"} << QStringList{"", ""};
    QTest::newRow("4.0, three files in a row")
        << true << QStringList{"file 1", "file 2", "file 3"} << QStringList{"", "", ""};
    QTest::newRow("5.1, a text, a file, another voice, a text")
        << false << QStringList{"speak 1", "file 2", "other mode", "speak 3"}
        << QStringList{"2", "1", "3"};
}

// Texts heard whole on a device that plays as fast as it can, or written to
// files, with nothing handed out between the calls: each is told its start
// and end, its bookmark inside them, once (a file written before a device
// text's events were handed out is told first).
void TestVocalithSpeakEvents::everyTextThatSoundsIsTold() {
    QFETCH(bool, v40);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, told);
    Setup t(v40, {"Out"}, "fast");
    QVERIFY(t.s);
    Speaker& s = *t.s;
    const QStringList texts = {"", "The quick brown fox jumps over the lazy dog, twice over.",
                               "Hello there, this is a test.", "two"};
    const QString other = t.otherMode();
    QVERIFY(!other.isEmpty());
    for (const QString& step : steps) {
        const int n = step.section(u' ', 1).toInt();
        if (step.startsWith("speak")) {
            QCOMPARE(s.speak(t.text(n, texts[n])), S_OK);
            // Heard whole before the next step, with no event handed out.
            QElapsedTimer waited;
            waited.start();
            while (!QFile::exists(t.install.recording("Out", n)) && waited.elapsed() < 10000)
                QThread::msleep(20);
            QThread::msleep(500);
        } else if (step.startsWith("file")) {
            QVERIFY(s.speakToFile(t.text(n, texts[n]),
                                  t.install.path(QStringLiteral("%1.wav").arg(n))));
        } else {
            QCOMPARE(s.control->put_CurrEngineMode(Bstr(other).get()), S_OK);
        }
    }
    QTRY_VERIFY_WITH_TIMEOUT(s.ended(told.size()) && t.status() == 0, 20000);
    QTest::qWait(300);  // nothing more arrives
    const auto streams = streamsTold(s.log->lines);
    QVERIFY2(
        streams,
        qPrintable(s.log->lines.filter(QRegularExpression("^(OnStream|OnBookMark)")).join(", ")));
    QCOMPARE(*streams, told);
    for (const QString& step : steps)
        if (step.startsWith("file"))
            QVERIFY(hasSound(t.install.path(step.section(u' ', 1) + ".wav")));
}

QTEST_MAIN(TestVocalithSpeakEvents)
#include "tst_vocalithspeakevents.moc"
