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

namespace {

// The ms of a WAV file up to its last sound (silence at its end left out).
qint64 soundMs(const QString& path) {
    const auto wav = qel::speech::readWavFile(path);
    if (!wav) return -1;
    const int bytes = wav->format.bitsPerSample / 8;
    const QByteArray& d = wav->samples;
    qint64 last = 0;
    for (qint64 i = 0; i + bytes <= d.size(); i += bytes) {
        const int level = bytes == 2 ? std::abs(int(qFromLittleEndian<qint16>(d.constData() + i)))
                                     : std::abs(int(uchar(d[i])) - 128) * 256;
        if (level > 1000) last = i + bytes;
    }
    return qel::speech::durationMs(wav->format, last);
}

}  // namespace

class TestVocalithSpeakEvents : public QObject {
    Q_OBJECT
private slots:
    void handlerSpeaksOrMovesTheDevice_data();
    void handlerSpeaksOrMovesTheDevice();
    void gracefulStopFromAWordsHandler();
    void everyTextThatSoundsIsTold_data();
    void everyTextThatSoundsIsTold();
    void letGoVoiceIsSilentWhileHostCodeRuns();
    void gracefulStopFromAWordsHandlerHearsTheWord_data();
    void gracefulStopFromAWordsHandlerHearsTheWord();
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

// 5.1 (a 4.0 engine let go hands out no device text's events, and its
// Speak is never synchronous): two texts queued on a device heard in real
// time, nothing handed out while the first is heard; then another voice is
// chosen and a text spoken.
// The engine let go hands out the first text's start, whose handler speaks
// for seconds (synchronously, on the new voice): meanwhile the voice let go
// makes no sound, its recording stays as it was, and the second text, never
// heard, is told nothing. Every text that sounded is told its start and end.
void TestVocalithSpeakEvents::letGoVoiceIsSilentWhileHostCodeRuns() {
    Setup t(false);
    QVERIFY(t.s);
    Speaker& s = *t.s;
    const QString other = t.otherMode();
    QVERIFY(!other.isEmpty());
    const QStringList texts = {
        "",
        "Alpha text is here, and it goes on for a while, so that it is still being heard "
        "when its engine is let go.",
        "Bravo text is longer than the first one, with more words in it.",
        "The handler speaks this text while the script waits for it, twenty five words or "
        "so, which takes some seconds to be heard on the device in real time.",
        "two"};
    QCOMPARE(s.speak(t.text(1, texts[1])), S_OK);
    QCOMPARE(s.speak(t.text(2, texts[2])), S_OK);
    // Heard on the device, with no event handed out.
    const QString first = t.install.recording("Out", 1);
    QVERIFY(voiceReachedAWord(s.control.get()));
    QElapsedTimer waited;
    waited.start();
    while (claimedAndPresent(first).second <= 0 && waited.elapsed() < 10000) QThread::msleep(20);
    QVERIFY(claimedAndPresent(first).second > 0);

    QCOMPARE(s.control->put_SpeakIsAsync(0), S_OK);
    bool acted = false;
    HRESULT inner = E_FAIL;
    BOOL innerOk = 0;
    qint64 atHandler = -1;
    s.log->onEvent = [&](const QString& line) {
        if (acted || line != "OnStreamStart") return;
        acted = true;
        atHandler = claimedAndPresent(first).second;
        inner = s.speak(t.text(3, texts[3]), &innerOk);
    };
    QCOMPARE(s.control->put_CurrEngineMode(Bstr(other).get()), S_OK);
    BOOL ok = 0;
    QCOMPARE(s.speak(t.text(4, texts[4]), &ok), S_OK);
    QCOMPARE(ok, 1);
    // The script's text ends last.
    const auto told = [&] { return streamsTold(s.log->lines); };
    QTRY_VERIFY2_WITH_TIMEOUT(told() && !told()->isEmpty() && told()->last() == "4",
                              qPrintable(s.log->lines.join(", ")), 30000);
    QTest::qWait(300);  // nothing more arrives
    QVERIFY(acted);
    QCOMPARE(inner, S_OK);
    QCOMPARE(innerOk, 1);
    QVERIFY(atHandler > 0);
    QCOMPARE(claimedAndPresent(first).second, atHandler);
    QVERIFY2(
        told(),
        qPrintable(s.log->lines.filter(QRegularExpression("^(OnStream|OnBookMark)")).join(", ")));
    QCOMPARE(*told(), QStringList({"1", "3", "4"}));
    QVERIFY(s.log->with("OnDebug Error").isEmpty());
}

void TestVocalithSpeakEvents::gracefulStopFromAWordsHandlerHearsTheWord_data() {
    QTest::addColumn<bool>("v40");
    QTest::newRow("4.0") << true;
    QTest::newRow("5.1") << false;
}

// A handler reads Status at the first two words of a text heard in real
// time and stops gracefully at the third: that word is heard whole, and the
// stream ends once, at most one word later.
void TestVocalithSpeakEvents::gracefulStopFromAWordsHandlerHearsTheWord() {
    QFETCH(bool, v40);
    Setup t(v40);
    QVERIFY(t.s);
    Speaker& s = *t.s;
    s.control->put_IsTaggedText(0);
    // The sound of the first two words, and of the first three, alone.
    qint64 alone[2];
    for (int n = 1; n <= 2; ++n) {
        s.log->lines.clear();
        QCOMPARE(s.speak(n == 1 ? "seven green" : "seven green lanterns"), S_OK);
        QTRY_VERIFY_WITH_TIMEOUT(s.ended() && t.status() == 0, 10000);
        alone[n - 1] = soundMs(t.install.recording("Out", n));
    }
    QVERIFY(alone[0] > 0 && alone[1] > alone[0]);

    s.log->lines.clear();
    QStringList words;
    HRESULT stopped = E_FAIL;
    BOOL stoppedOk = 0;
    s.log->onEvent = [&](const QString& line) {
        if (!line.startsWith("OnWordBound")) return;
        words << line;
        if (words.size() < 3)
            t.status();
        else if (words.size() == 3)
            stopped = s.control->Stop(1, &stoppedOk);
    };
    QCOMPARE(s.speak("seven green lanterns glow above the harbor"), S_OK);
    QTRY_VERIFY_WITH_TIMEOUT(s.ended() && t.status() == 0, 10000);
    QTest::qWait(200);  // nothing more arrives
    QCOMPARE(stopped, S_OK);
    QCOMPARE(stoppedOk, 1);
    QVERIFY2(words.size() >= 3 && words.size() <= 4, qPrintable(words.join(", ")));
    QVERIFY2(words[2].startsWith("OnWordBound 12 "), qPrintable(words.join(", ")));
    QCOMPARE(t.count("OnStreamStart"), 1);
    QCOMPARE(t.count("OnStreamEnd"), 1);
    // A last word spoken alone is drawn out: the third word is heard whole
    // when more than half of what it adds to the first two is there.
    const qint64 heard = soundMs(t.install.recording("Out", 3));
    QVERIFY2(heard > (alone[0] + alone[1]) / 2,
             qPrintable(QStringLiteral("%1 ms heard; alone, two words %2 ms, three %3 ms")
                            .arg(heard)
                            .arg(alone[0])
                            .arg(alone[1])));
}

QTEST_MAIN(TestVocalithSpeakEvents)
#include "tst_vocalithspeakevents.moc"
