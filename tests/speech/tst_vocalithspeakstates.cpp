// The speak control's states under both generations: Pause, Resume, the two
// stops, speaks and engines let go in the orders a script uses them; the
// device and format changed while a 4.0 engine speaks; the fastest 4.0 rate;
// a 4.0 file that cannot be written whole; a file engine let go while it
// writes, also one whose file its let-go cannot finish; a text that a
// handler of the end told for an engine let go speaks meanwhile.
// ctest: LINK qel_speech
// ctest: LINK qelsapi51
// ctest: LINK qelsapi40
// ctest: COST 150
#include "speaksetup.h"

#include "testsupport.h"
#include "watchdog.h"
#include "wavfile.h"

#include <QtTest>

using namespace speaktest;

class TestVocalithSpeakStates : public QObject {
    Q_OBJECT
private slots:
    void stopAndPauseSequences_data();
    void stopAndPauseSequences();
    void fourZeroDeviceChangedMidSpeech();
    void fourZeroFormatChanged();
    void fastestRate_data();
    void fastestRate();
    void fourZeroFileThatCannotBeWritten();
    void textOnTheDeviceOfItsSpeak_data();
    void textOnTheDeviceOfItsSpeak();
    void recordingThatCannotBeWritten_data();
    void recordingThatCannotBeWritten();
    void fileLetGoWhileWritten_data();
    void fileLetGoWhileWritten();
    void textMadeByHandlerOfLetGoEnd_data();
    void textMadeByHandlerOfLetGoEnd();
    void fourZeroFileCutWhenLetGo();
};

// Steps: "speak N" and "sync N" (text N of kTexts, asynchronous or
// synchronous; 4.0 speaks every text asynchronously), "started N" (its
// bookmark arrived), "ended" (Status 0 and every stream ended), "wait"
// (every stream started has told its end), "pause", "resume", "stop 0" (Status
// 0 at once unless paused), "stop 1", "refused 1" (a graceful stop that
// fails), "held N" (some time later text N has not started and Status is
// 2), "switch" (another voice or mode is chosen and InternalTTSInterface
// read, which lets the engine go: Status 0 at once), "format" (a new Format,
// which lets a 4.0 engine go: Status 0 at once). Every sequence ends with
// Status 0 within the limit, the texts heard
// being those of `heard`, in order; "N?" may or may not be heard (a text
// stopped before or after it started).
void TestVocalithSpeakStates::stopAndPauseSequences_data() {
    QTest::addColumn<bool>("v40");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("heard");

    struct Row {
        const char* name;
        QStringList steps;
        QString heard;
        bool only51;
        bool only40 = false;
    };
    const Row rows[] = {
        {"speak while a graceful stop waits",
         {"speak 1", "started 1", "stop 1", "speak 2"},
         "1 2",
         false},
        {"speak after a graceful stop",
         {"speak 1", "started 1", "stop 1", "ended", "speak 2"},
         "1 2",
         false},
        {"synchronous speak while a graceful stop waits",
         {"speak 1", "started 1", "stop 1", "sync 2"},
         "1 2",
         false},
        {"pause, graceful stop, speak waits for resume",
         {"speak 1", "started 1", "pause", "stop 1", "speak 2", "held 2", "resume"},
         "1 2",
         false},
        {"pause, graceful stop, synchronous speak ends the pause",
         {"speak 1", "started 1", "pause", "stop 1", "sync 2"},
         "1 2",
         true},
        {"pause, speak waits for resume",
         {"speak 1", "started 1", "pause", "speak 2", "held 2", "resume"},
         "1 2",
         false},
        {"pause, resume", {"speak 1", "started 1", "pause", "resume"}, "1", false},
        {"resume when idle", {"speak 3", "started 3", "ended", "resume"}, "3", false},
        {"resume twice", {"speak 1", "started 1", "pause", "resume", "resume"}, "1", false},
        {"pause, stop, resume", {"speak 1", "started 1", "pause", "stop 0", "resume"}, "1", false},
        {"pause, stop, its end told, resume",
         {"speak 1", "started 1", "pause", "stop 0", "wait", "resume"},
         "1",
         false},
        {"pause, graceful stop, resume",
         {"speak 1", "started 1", "pause", "stop 1", "resume"},
         "1",
         false},
        {"graceful stop on a short text, speak",
         {"speak 3", "started 3", "stop 1", "speak 2"},
         "3 2",
         false},
        {"graceful stop, stop, speak",
         {"speak 1", "started 1", "stop 1", "stop 0", "speak 2"},
         "1 2",
         false},
        {"pause, graceful stop, speak, stop, resume",
         {"speak 1", "started 1", "pause", "stop 1", "speak 2", "stop 0", "resume"},
         "1",
         false},
        {"pause, graceful stop, stop, resume",
         {"speak 1", "started 1", "pause", "stop 1", "stop 0", "wait", "resume"},
         "1",
         false},
        {"stops when idle, speak",
         {"speak 3", "started 3", "ended", "stop 0", "stop 1", "speak 2"},
         "3 2",
         false},
        {"stop, speak", {"speak 1", "started 1", "stop 0", "speak 2"}, "1 2", false},
        {"stop, resume", {"speak 1", "started 1", "stop 0", "resume"}, "1", false},
        {"pause when idle, resume",
         {"speak 3", "started 3", "ended", "pause", "resume"},
         "3",
         false},
        // Resumed before the text has started, then stopped: whether it
        // started or not, nothing is left to come.
        {"pause, resume, stop at once", {"speak 1", "pause", "resume", "stop 0"}, "1?", false},
        {"pause, resume, graceful stop at once",
         {"speak 1", "pause", "resume", "stop 1"},
         "1?",
         false},
        {"pause, resume, stop at once, speak",
         {"speak 1", "pause", "resume", "stop 0", "speak 2"},
         "1? 2",
         false},
        // A graceful stop with nothing speaking has nothing to wait for.
        {"graceful stops when idle",
         {"speak 3", "started 3", "ended", "stop 1", "stop 1", "stop 0", "stop 1", "speak 2"},
         "3 2",
         false},
        {"second graceful stop refused, stop, graceful stop",
         {"speak 1", "started 1", "stop 1", "refused 1", "stop 0", "stop 1", "speak 2"},
         "1 2",
         true},
        {"pause, graceful stop, second refused, stop, resume",
         {"speak 1", "started 1", "pause", "stop 1", "refused 1", "stop 0", "stop 1", "resume"},
         "1",
         true},
        // Resumed before the text has started, then the engine let go:
        // nothing is left to come from the engine that goes.
        {"pause, resume, engine let go", {"speak 1", "pause", "resume", "switch"}, "1?", false},
        {"pause, resume, engine let go, speak",
         {"speak 1", "pause", "resume", "switch", "speak 2"},
         "1? 2",
         false},
        {"pause, resume, format put", {"speak 1", "pause", "resume", "format"}, "1?", false, true},
    };
    for (bool v40 : {false, true})
        for (const Row& r : rows)
            if (!(v40 && r.only51) && !(!v40 && r.only40))
                QTest::addRow("%s: %s", v40 ? "4.0" : "5.1", r.name) << v40 << r.steps << r.heard;
}

void TestVocalithSpeakStates::stopAndPauseSequences() {
    QFETCH(bool, v40);
    QFETCH(QStringList, steps);
    QFETCH(QString, heard);
    Setup t(v40);
    QVERIFY(t.s);
    Speaker& s = *t.s;
    // A synchronous speak that waits on a pause would never come back.
    const qel::test::Watchdog limit("the sequence " + steps.join(", ").toUtf8(), 90);
    const auto ended = [&] {
        return t.status() == 0 && t.count("OnStreamStart") == t.count("OnStreamEnd");
    };
    for (const QString& step : std::as_const(steps)) {
        const QString what = step.section(u' ', 0, 0);
        const int n = step.section(u' ', 1).toInt();
        BOOL ok = 0;
        if (what == "speak" || what == "sync") {
            if (what == "sync") s.control->put_SpeakIsAsync(0);
            QCOMPARE(s.speak(t.text(n, kTexts[n]), &ok), S_OK);
            QCOMPARE(ok, 1);
            s.control->put_SpeakIsAsync(1);
        } else if (what == "started") {
            QTRY_VERIFY_WITH_TIMEOUT(s.log->has(QStringLiteral("OnBookMark %1").arg(n)), 20000);
        } else if (what == "ended") {
            QTRY_VERIFY_WITH_TIMEOUT(ended(), 20000);
        } else if (what == "pause") {
            QCOMPARE(s.control->Pause(&ok), S_OK);
            QCOMPARE(ok, 1);
            QCOMPARE(t.status(), 2);
        } else if (what == "resume") {
            const int before = t.status();
            QCOMPARE(s.control->Resume(&ok), S_OK);
            QCOMPARE(ok, 1);
            if (before != 2) QCOMPARE(t.status(), before);  // nothing was paused
        } else if (what == "stop") {
            const int before = t.status();
            QCOMPARE(s.control->Stop(n, &ok), S_OK);
            QCOMPARE(ok, 1);
            if (n == 0) QCOMPARE(t.status(), before == 2 ? 2 : 0);
        } else if (what == "refused") {
            SetErrorInfo(0, nullptr);
            QCOMPARE(s.control->Stop(n, &ok), E_FAIL);
            QCOMPARE(ok, 0);
            QCOMPARE(errorDescription(), QString("SpeakStop() failed, error code:0x80004005."));
        } else if (what == "wait") {
            // The end of the stopped text, told while paused.
            QTRY_VERIFY_WITH_TIMEOUT(t.count("OnStreamEnd") == t.count("OnStreamStart"), 20000);
        } else if (what == "switch") {
            const QString other = t.otherMode();
            QVERIFY(!other.isEmpty());
            s.control->put_CurrEngineMode(Bstr(other).get());
            ComPtr<IUnknown> internal;
            QCOMPARE(s.control->get_InternalTTSInterface(internal.out()), S_OK);
            QCOMPARE(t.status(), 0);
        } else if (what == "format") {
            QCOMPARE(s.control->put_Format(WAVE_FORMAT_INDEX(18)), S_OK);
            QVERIFY(!s.object()->engine());
            QCOMPARE(t.status(), 0);
        } else if (what == "held") {
            QTest::qWait(1000);
            QVERIFY2(!s.log->has(QStringLiteral("OnBookMark %1").arg(n)), "spoken while paused");
            QCOMPARE(t.status(), 2);
        } else {
            QFAIL(qPrintable("unknown step " + step));
        }
    }
    const QStringList texts = heard.split(u' ');
    // Each sure text's own bookmark, not a count: one that may be heard can
    // reach a count while a sure text has yet to start, and Status reads 0
    // after an asynchronous Speak until its stream starts.
    const auto sureStarted = [&] {
        return std::all_of(texts.begin(), texts.end(), [&](const QString& n) {
            return n.endsWith(u'?') || s.log->has("OnBookMark " + n);
        });
    };
    QTRY_VERIFY_WITH_TIMEOUT(sureStarted() && ended(), 20000);
    QTest::qWait(800);  // nothing more starts
    QVERIFY(ended());
    // The texts of `heard`, less those that may be heard and were not.
    QStringList expected;
    for (const QString& n : texts) {
        const QString mark = "OnBookMark " + QString(n).remove(u'?');
        if (!n.endsWith(u'?') || t.marks().contains(mark)) expected << mark;
    }
    QCOMPARE(t.marks(), expected);
    QVERIFY(s.log->with("OnDebug Error").isEmpty());
}

// A 4.0 engine let go for another device while it speaks, or while it is
// paused, ends its stream as a stop does: each start has its one end, and
// Status is 0 at once.
void TestVocalithSpeakStates::fourZeroDeviceChangedMidSpeech() {
    Setup t(true, {"First", "Second"});
    QVERIFY(t.s);
    Speaker& s = *t.s;
    IDispatch* c = s.control.get();
    const Bstr text(t.text(1, kTexts[1]));
    const QString devices[] = {"First", "Second"};
    QDeadlineTimer limit(std::chrono::minutes(3));
    for (int round = 0; round < 300; ++round) {
        BOOL ok = 0;
        QCOMPARE(s.control->Speak(text.get(), &ok), S_OK);
        if (round % 10 == 0) {
            // Surely playing, and paused.
            QTRY_VERIFY_WITH_TIMEOUT(t.count("OnStreamStart") > t.count("OnStreamEnd"), 20000);
            if (round % 20 == 0) {
                QCOMPARE(s.control->Pause(&ok), S_OK);
                QCOMPARE(t.status(), 2);
            }
        } else {
            QTest::qWait(round % 7);
        }
        QCOMPARE(putProperty(c, "Device", Variant::fromString(devices[round % 2])).scode, S_OK);
        QVERIFY(!s.object()->engine());
        QCOMPARE(t.status(), 0);
        QCOMPARE(t.count("OnStreamStart"), t.count("OnStreamEnd"));
        QVERIFY2(!limit.hasExpired(), qPrintable(QStringLiteral("round %1").arg(round)));
    }
    QTest::qWait(300);  // what the engines posted before they went arrives to nothing
    QVERIFY(t.count("OnStreamStart") >= 15);
    QCOMPARE(t.count("OnStreamStart"), t.count("OnStreamEnd"));
    const QStringList streams = s.log->lines.filter(QRegularExpression("^OnStream"));
    for (qsizetype i = 0; i < streams.size(); ++i)
        QCOMPARE(streams[i], QString(i % 2 ? "OnStreamEnd" : "OnStreamStart"));
    QCOMPARE(t.status(), 0);
}

// A new format with a 4.0 engine is taken as a new device is: the put
// succeeds and the next speak makes an engine that speaks in it.
void TestVocalithSpeakStates::fourZeroFormatChanged() {
    Setup t(true, {"Out"}, "fast");
    QVERIFY(t.s);
    Speaker& s = *t.s;
    QCOMPARE(s.speak("One"), S_OK);
    QTRY_VERIFY_WITH_TIMEOUT(s.ended(), 10000);
    const auto first = qel::speech::readWavFile(t.install.recording("Out", 1));
    QVERIFY(first);
    QVERIFY(first->format.samplesPerSec != 16000);

    const CallResult put = putProperty(s.control.get(), "Format", Variant::fromI4(18));
    QCOMPARE(put.scode, S_OK);  // 16 kHz 16-bit mono
    QCOMPARE(put.description, QString());
    QCOMPARE(s.speak("Two"), S_OK);
    QTRY_VERIFY_WITH_TIMEOUT(s.ended(2), 10000);
    const auto second = qel::speech::readWavFile(t.install.recording("Out", 2));
    QVERIFY(second);
    QCOMPARE(second->format, *qel::speech::formatFromIndex(18));
    QVERIFY(s.log->with("OnDebug Error").isEmpty());
}

// Rates beyond the fastest speed are that speed, never a slower one (espeak-ng
// slows down again from 450 words a minute): the same text written to files
// at each rate. `slower` and `faster` are the two fastest rates below it.
void TestVocalithSpeakStates::fastestRate_data() {
    QTest::addColumn<bool>("v40");
    QTest::addColumn<int>("slower");
    QTest::addColumn<int>("faster");
    QTest::addColumn<QList<int>>("fastest");
    QTest::newRow("5.1") << false << 7 << 8 << QList<int>{9, 10};
    QTest::newRow("4.0") << true << 11 << 12 << QList<int>{13, 20, INT32_MAX};
}

void TestVocalithSpeakStates::fastestRate() {
    QFETCH(bool, v40);
    QFETCH(int, slower);
    QFETCH(int, faster);
    QFETCH(QList<int>, fastest);
    Setup t(v40);
    QVERIFY(t.s);
    Speaker& s = *t.s;
    s.control->put_IsTaggedText(0);
    QMap<int, int> ms;
    for (int rate : QList<int>{slower, faster} + fastest) {
        const QString path = t.install.path(QStringLiteral("rate%1.wav").arg(rate));
        s.control->put_Rate(rate);
        const int ends = t.count("OnStreamEnd");
        BOOL ok = 0;
        QCOMPARE(s.control->SpeakToFile(Bstr("one two three four five six").get(), Bstr(path).get(),
                                        &ok),
                 S_OK);
        QTRY_VERIFY_WITH_TIMEOUT(t.count("OnStreamEnd") > ends, 10000);
        const auto wav = qel::speech::readWavFile(path);
        QVERIFY(wav);
        ms[rate] = qel::speech::durationMs(wav->format, wav->samples.size());
    }
    QVERIFY2(ms[faster] < ms[slower], qPrintable(QString::number(ms[faster])));
    // The same speed twice may differ by a few milliseconds.
    for (int rate : fastest)
        QVERIFY2(ms[rate] * 100 <= ms[faster] * 103,
                 qPrintable(QStringLiteral("rate %1: %2 ms, rate %3: %4 ms")
                                .arg(rate)
                                .arg(ms[rate])
                                .arg(faster)
                                .arg(ms[faster])));
}

// A 4.0 file cut short by the file-size limit: the write's error is told
// once before the end, and the header claims no more than the file holds.
void TestVocalithSpeakStates::fourZeroFileThatCannotBeWritten() {
    Setup t(true);
    QVERIFY(t.s);
    Speaker& s = *t.s;
    s.control->put_IsTaggedText(0);
    const QString path = t.install.path("cut.wav");
    {
        const qel::test::FileSizeLimit small(4096);
        BOOL ok = 0;
        QCOMPARE(s.control->SpeakToFile(Bstr(kTexts[1]).get(), Bstr(path).get(), &ok), S_OK);
        QCOMPARE(ok, 1);
        QTRY_VERIFY_WITH_TIMEOUT(s.ended(), 10000);
    }
    QCOMPARE(s.log->with("OnDebug Error"),
             QStringList{"OnDebug Error, Speak() failed.(0x800700df)"});  // the file too large
    const QStringList order = s.log->lines.filter(QRegularExpression("^(OnDebug Error|OnStream)"));
    QCOMPARE(order.size(), 3);
    QCOMPARE(order.last(), QString("OnStreamEnd"));
    const auto [claimed, present] = claimedAndPresent(path);
    QVERIFY(present > 0);
    QVERIFY2(claimed <= present, qPrintable(QStringLiteral("%1 > %2").arg(claimed).arg(present)));
    QVERIFY(claimed > 0);

    // The next file is whole, and nothing is told.
    const QString whole = t.install.path("whole.wav");
    BOOL ok = 0;
    QCOMPARE(s.control->SpeakToFile(Bstr(kTexts[1]).get(), Bstr(whole).get(), &ok), S_OK);
    QTRY_VERIFY_WITH_TIMEOUT(s.ended(2), 10000);
    QCOMPARE(s.log->with("OnDebug Error").size(), 1);
    const auto [wholeClaimed, wholePresent] = claimedAndPresent(whole);
    QVERIFY(wholeClaimed > 4096);
    QCOMPARE(wholeClaimed + wholeClaimed % 2, wholePresent);
}

// 5.1: each text plays on the device `Device` named when it was spoken,
// also when the texts before it still play (or wait paused) on another:
// Out, Out2, then Out again give three recordings, one text each. (A 4.0
// engine is let go on a new device, so its texts never share one.)
void TestVocalithSpeakStates::textOnTheDeviceOfItsSpeak_data() {
    QTest::addColumn<bool>("paused");
    QTest::newRow("while the first speaks") << false;
    QTest::newRow("while the first is paused") << true;
}

void TestVocalithSpeakStates::textOnTheDeviceOfItsSpeak() {
    QFETCH(bool, paused);
    Setup t(false, {"Out", "Out2"});
    QVERIFY(t.s);
    Speaker& s = *t.s;
    IDispatch* c = s.control.get();
    QCOMPARE(s.speak(t.text(1, kTexts[1])), S_OK);
    QTRY_VERIFY_WITH_TIMEOUT(s.log->has("OnBookMark 1"), 20000);
    BOOL ok = 0;
    if (paused) QCOMPARE(s.control->Pause(&ok), S_OK);
    QCOMPARE(putProperty(c, "Device", Variant::fromString("Out2")).scode, S_OK);
    QCOMPARE(s.speak(t.text(2, kTexts[2])), S_OK);
    QCOMPARE(putProperty(c, "Device", Variant::fromString("Out")).scode, S_OK);
    QCOMPARE(s.speak(t.text(3, kTexts[3])), S_OK);
    if (paused) QCOMPARE(s.control->Resume(&ok), S_OK);
    QTRY_VERIFY_WITH_TIMEOUT(s.ended(3) && t.status() == 0, 30000);
    QCOMPARE(t.marks(), QStringList({"OnBookMark 1", "OnBookMark 2", "OnBookMark 3"}));

    const QString recordings[] = {t.install.recording("Out", 1), t.install.recording("Out2", 1),
                                  t.install.recording("Out", 2)};
    int ms[3] = {};
    for (int i = 0; i < 3; ++i) {
        const auto wav = qel::speech::readWavFile(recordings[i]);
        QVERIFY2(wav, qPrintable(recordings[i]));
        ms[i] = qel::speech::durationMs(wav->format, wav->samples.size());
        QVERIFY2(ms[i] > 300,
                 qPrintable(QStringLiteral("%1: %2 ms").arg(recordings[i]).arg(ms[i])));
    }
    // Ten words, three, two: each recording holds its own text only.
    QVERIFY2(ms[0] > ms[1] && ms[1] > ms[2],
             qPrintable(QStringLiteral("%1, %2, %3 ms").arg(ms[0]).arg(ms[1]).arg(ms[2])));
    QVERIFY(!QFile::exists(t.install.recording("Out", 3)));
    QVERIFY(!QFile::exists(t.install.recording("Out2", 2)));
    QVERIFY(s.log->with("OnDebug Error").isEmpty());
}

void TestVocalithSpeakStates::recordingThatCannotBeWritten_data() {
    QTest::addColumn<bool>("v40");
    QTest::newRow("5.1") << false;
    QTest::newRow("4.0") << true;
}

// A device's recording cut short by the file-size limit is told once, as a
// file is, before the text's end; its header claims no more than it holds.
// The next recording is whole, and nothing is told.
void TestVocalithSpeakStates::recordingThatCannotBeWritten() {
    QFETCH(bool, v40);
    Setup t(v40, {"Out"}, "fast");
    QVERIFY(t.s);
    Speaker& s = *t.s;
    s.control->put_IsTaggedText(0);
    {
        const qel::test::FileSizeLimit small(4096);
        BOOL ok = 0;
        QCOMPARE(s.speak(kTexts[1], &ok), S_OK);
        QCOMPARE(ok, 1);
        QTRY_VERIFY_WITH_TIMEOUT(s.ended() && t.status() == 0, 10000);
    }
    QCOMPARE(s.log->with("OnDebug Error"),
             QStringList{"OnDebug Error, Speak() failed.(0x800700df)"});  // the file too large
    const QStringList order = s.log->lines.filter(QRegularExpression("^(OnDebug Error|OnStream)"));
    QCOMPARE(order, QStringList({"OnStreamStart", "OnDebug Error, Speak() failed.(0x800700df)",
                                 "OnStreamEnd"}));
    const auto [claimed, present] = claimedAndPresent(t.install.recording("Out", 1));
    QVERIFY(claimed > 0);
    QVERIFY2(claimed <= present, qPrintable(QStringLiteral("%1 > %2").arg(claimed).arg(present)));

    QCOMPARE(s.speak(kTexts[1]), S_OK);
    QTRY_VERIFY_WITH_TIMEOUT(s.ended(2) && t.status() == 0, 10000);
    QCOMPARE(s.log->with("OnDebug Error").size(), 1);
    const auto [wholeClaimed, wholePresent] = claimedAndPresent(t.install.recording("Out", 2));
    QVERIFY(wholeClaimed > 4096);
    QCOMPARE(wholeClaimed + wholeClaimed % 2, wholePresent);
}

// A file engine let go while it writes, for the next SpeakToFile (made from
// a handler of the first file's events, or in 4.0 once it has started), ends
// that file's stream first: each file has its one start and end, in order,
// and both files are whole (a 4.0 file already when its end is told).
void TestVocalithSpeakStates::fileLetGoWhileWritten_data() {
    QTest::addColumn<bool>("v40");
    QTest::addColumn<bool>("fromHandler");
    QTest::newRow("5.1, from a handler") << false << true;
    QTest::newRow("4.0, from a handler") << true << true;
    QTest::newRow("4.0, once started") << true << false;
}

void TestVocalithSpeakStates::fileLetGoWhileWritten() {
    QFETCH(bool, v40);
    QFETCH(bool, fromHandler);
    Setup t(v40);
    QVERIFY(t.s);
    Speaker& s = *t.s;
    s.control->put_IsTaggedText(0);
    const QString text = longText();
    const auto speakToFile = [&](const QString& words, const QString& name) {
        return s.speakToFile(words, t.install.path(name));
    };
    // The text written alone, for its length.
    QVERIFY(speakToFile(text, "alone.wav"));
    QTRY_VERIFY_WITH_TIMEOUT(s.ended(), 60000);
    s.log->lines.clear();

    bool second = false;
    bool secondSpoken = false;
    std::optional<qel::speech::WavData> atFirstEnd;
    s.log->onEvent = [&](const QString& line) {
        if (line == "OnStreamEnd" && !atFirstEnd)
            atFirstEnd = qel::speech::readWavFile(t.install.path("one.wav"));
        if (fromHandler && line == "OnStreamStart" && !std::exchange(second, true))
            secondSpoken = speakToFile("short one", "two.wav");
    };
    QVERIFY(speakToFile(text, "one.wav"));
    if (!fromHandler) {
        QTRY_VERIFY_WITH_TIMEOUT(t.count("OnStreamStart") == 1, 20000);
        second = true;
        secondSpoken = speakToFile("short one", "two.wav");
    }
    QTRY_VERIFY_WITH_TIMEOUT(second, 20000);  // 4.0 tells the start later
    QVERIFY(secondSpoken);
    QTRY_VERIFY_WITH_TIMEOUT(t.count("OnStreamEnd") >= 2, 60000);
    QTest::qWait(300);  // nothing more arrives
    QCOMPARE(s.log->lines.filter(QRegularExpression("^OnStream")),
             (QStringList{"OnStreamStart", "OnStreamEnd", "OnStreamStart", "OnStreamEnd"}));
    QCOMPARE(t.status(), 0);

    const auto alone = qel::speech::readWavFile(t.install.path("alone.wav"));
    const auto one = qel::speech::readWavFile(t.install.path("one.wav"));
    QVERIFY(alone && one && qel::speech::readWavFile(t.install.path("two.wav")));
    QVERIFY2(qAbs(one->samples.size() - alone->samples.size()) * 100 <= alone->samples.size(),
             qPrintable(QStringLiteral("%1 bytes against %2")
                            .arg(one->samples.size())
                            .arg(alone->samples.size())));
    for (const char* name : {"one.wav", "two.wav"}) {
        const auto [claimed, present] = claimedAndPresent(t.install.path(name));
        QCOMPARE(claimed + claimed % 2, present);
    }
    if (v40) {
        QVERIFY(atFirstEnd);
        QCOMPARE(atFirstEnd->samples.size(), one->samples.size());
    }
}

// A handler of the end told when an engine is let go for the next text
// (a SpeakToFile, or a Speak in another voice or mode) speaks a text of its
// own and waits for its start: the call that let the engine go ends that
// text too before it keeps its own engine. No 5.1 file row: a 5.1
// SpeakToFile writes its file and lets its engine go before it returns, so
// the handler leaves no engine behind.
void TestVocalithSpeakStates::textMadeByHandlerOfLetGoEnd_data() {
    QTest::addColumn<bool>("v40");
    QTest::addColumn<bool>("file");
    QTest::newRow("4.0, SpeakToFile") << true << true;
    QTest::newRow("4.0, Speak") << true << false;
    QTest::newRow("5.1, Speak") << false << false;
}

void TestVocalithSpeakStates::textMadeByHandlerOfLetGoEnd() {
    QFETCH(bool, v40);
    QFETCH(bool, file);
    Setup t(v40);
    QVERIFY(t.s);
    Speaker& s = *t.s;
    s.control->put_IsTaggedText(0);
    const QString other = t.otherMode();
    QVERIFY(!other.isEmpty());
    // Text n: to file n.wav, or spoken.
    const auto say = [&](const QString& words, int n) {
        BOOL ok = 0;
        if (file) return s.speakToFile(words, t.install.path(QStringLiteral("%1.wav").arg(n)));
        return s.speak(words, &ok) == S_OK && ok == 1;
    };
    bool secondSaid = false, thirdSaid = false, thirdStarted = false;
    s.log->onEvent = [&](const QString& line) {
        if (line == "OnStreamStart" && t.count(line) == 1) {
            if (!file) s.control->put_CurrEngineMode(Bstr(other).get());
            secondSaid = say("short one", 2);
        }
        if (line == "OnStreamEnd" && t.count(line) == 1) {
            thirdSaid = say(longText(), 3);
            thirdStarted = QTest::qWaitFor([&] { return t.count("OnStreamStart") == 2; }, 20000);
        }
    };
    QVERIFY(say(longText(), 1));
    QTRY_VERIFY_WITH_TIMEOUT(secondSaid, 20000);  // the start comes later
    QVERIFY(thirdSaid);
    QVERIFY(thirdStarted);
    QTRY_VERIFY_WITH_TIMEOUT(t.count("OnStreamStart") == 3 && t.status() == 0, 60000);
    QTest::qWait(300);  // nothing more arrives
    QCOMPARE(s.log->lines.filter(QRegularExpression("^OnStream")),
             (QStringList{"OnStreamStart", "OnStreamEnd", "OnStreamStart", "OnStreamEnd",
                          "OnStreamStart", "OnStreamEnd"}));
    QCOMPARE(t.status(), 0);
    for (int n = 1; file && n <= 3; ++n) {
        const auto [claimed, present] =
            claimedAndPresent(t.install.path(QStringLiteral("%1.wav").arg(n)));
        QVERIFY(claimed > 0);
        QCOMPARE(claimed + claimed % 2, present);
    }
}

// 4.0: a file that the next SpeakToFile finishes past the file-size limit
// is told as a file cut short while its engine is kept: the write's error
// once, before that file's end, and a header that claims no more than the
// file holds. The next file is whole.
void TestVocalithSpeakStates::fourZeroFileCutWhenLetGo() {
    Setup t(true);
    QVERIFY(t.s);
    Speaker& s = *t.s;
    s.control->put_IsTaggedText(0);
    const QString one = t.install.path("one.wav"), two = t.install.path("two.wav");
    bool secondSpoken = false;
    // From the first file's start: its end is not told yet.
    s.log->onEvent = [&](const QString& line) {
        if (line == "OnStreamStart" && t.count("OnStreamStart") == 1)
            secondSpoken = s.speakToFile("short one", two);
    };
    {
        const qel::test::FileSizeLimit limit(200000);  // far below the first, above the second
        QVERIFY(s.speakToFile(longText(), one));
        QTRY_VERIFY_WITH_TIMEOUT(s.ended(2), 60000);
        QTest::qWait(300);  // nothing more arrives
    }
    QVERIFY(secondSpoken);
    const QString error = "OnDebug Error, Speak() failed.(0x800700df)";  // the file too large
    QCOMPARE(s.log->lines.filter(QRegularExpression("^(OnDebug Error|OnStream)")),
             (QStringList{"OnStreamStart", error, "OnStreamEnd", "OnStreamStart", "OnStreamEnd"}));
    QCOMPARE(t.status(), 0);

    const auto [claimed, present] = claimedAndPresent(one);
    QVERIFY(claimed > 0);
    QVERIFY2(claimed <= present, qPrintable(QStringLiteral("%1 > %2").arg(claimed).arg(present)));
    const auto [wholeClaimed, wholePresent] = claimedAndPresent(two);
    QVERIFY(wholeClaimed > 0);
    QCOMPARE(wholeClaimed + wholeClaimed % 2, wholePresent);
}

QTEST_MAIN(TestVocalithSpeakStates)
#include "tst_vocalithspeakstates.moc"
