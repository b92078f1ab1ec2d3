// Host code inside the speak control's own steps, under both generations: a
// host that lets the control go inside the events a let-go hands out, a
// Device put from the handler of the end another put tells, and handlers of
// the narration (OnDebug) that let the engine go, choose another mode,
// speak, or put the device or format of the text being spoken.
// ctest: LINK qel_speech
// ctest: LINK qelsapi51
// ctest: LINK qelsapi40
// ctest: COST 25
#include "speaksetup.h"

#include "sapi51tokens.h"
#include "speechsystem.h"
#include "ttssapi4engine.h"

#include <QtTest>

using namespace speaktest;

namespace {

QString streamLines(const QStringList& lines) {
    return lines.filter(QRegularExpression("^(OnStream|OnBookMark|OnDebug Error)")).join(", ");
}

bool isSapi4(TTSEngine* engine) {
    return dynamic_cast<TTSSapi4Engine*>(engine) != nullptr;
}

// The last voice (5.1) or mode (4.0) of a generation, as CurrEngineMode
// takes it: not the one a selection without a mode would take.
QString lastMode(bool v40) {
    EngineList& list = v40 ? Sapi4TTSModes() : Sapi5Voices();
    list.fill();
    const std::vector<EngineEntry> entries = list.entries();
    if (entries.size() < 2) return {};
    const EngineEntry& e = entries.back();
    return v40 ? guidToString(e.ModeId) : QString::fromLatin1(e.TokenId);
}

// The token of the voice a 5.1 engine speaks with.
QString voiceOf(IVocalithSpeak* control) {
    ComPtr<IUnknown> inner;
    if (FAILED(control->get_InternalTTSInterface(inner.out())) || !inner) return {};
    ComPtr<qelspeech::ISpVoice> voice = inner.query<qelspeech::ISpVoice>();
    ComPtr<qelspeech::ISpObjectToken> token;
    if (!voice || FAILED(voice->GetVoice(token.out())) || !token) return {};
    OLECHAR* id = nullptr;
    if (FAILED(token->GetId(&id))) return {};
    const QString text = qelspeech::fromWide(id);
    CoTaskMemFree(id);
    return text;
}

// Waits, with the event loop running, until the stream whose bookmark is
// mark has been told its end.
bool waitForEndOf(const Speaker& s, const QString& mark, int timeoutMs = 30000) {
    const auto done = [&] {
        const qsizetype at = s.log->lines.indexOf("OnBookMark " + mark);
        return at >= 0 && s.log->lines.indexOf("OnStreamEnd", at) > at;
    };
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < timeoutMs) QTest::qWait(20);
    return done();
}

}  // namespace

class TestVocalithSpeakHost : public QObject {
    Q_OBJECT
private slots:
    void hostLetsTheControlGoInsideALetGo_data();
    void hostLetsTheControlGoInsideALetGo();
    void devicePutFromTheEndOfAnotherPut();
    void narrationOfAStartLetsTheEngineGo_data();
    void narrationOfAStartLetsTheEngineGo();
    void selectionNarrationPutsTheOtherGeneration_data();
    void selectionNarrationPutsTheOtherGeneration();
    void selectionNarrationSpeaks_data();
    void selectionNarrationSpeaks();
    void speakNarrationPutsDeviceOrFormat_data();
    void speakNarrationPutsDeviceOrFormat();
    void reportDescribesItsOwnFailure();
};

// The host's only reference goes inside an event that a let-go hands out
// (5.1: a voice change lets the speaking engine go with its events still
// waiting; 4.0: the next SpeakToFile lets the file engine go, which tells
// its file's start and end). The call around it returns, and then the
// control goes. The sanitizer build shows a use after free.
void TestVocalithSpeakHost::hostLetsTheControlGoInsideALetGo_data() {
    QTest::addColumn<bool>("v40");
    QTest::addColumn<QString>("event");
    QTest::newRow("5.1, start") << false << "OnStreamStart";
    QTest::newRow("5.1, end") << false << "OnStreamEnd";
    QTest::newRow("5.1, bookmark") << false << "OnBookMark";
    QTest::newRow("4.0, start") << true << "OnStreamStart";
    QTest::newRow("4.0, end") << true << "OnStreamEnd";
}

void TestVocalithSpeakHost::hostLetsTheControlGoInsideALetGo() {
    QFETCH(bool, v40);
    QFETCH(QString, event);
    const long before = theModule().liveObjects();
    Setup t(v40, {"Out"}, "realtime");
    QVERIFY(t.s);
    Speaker& s = *t.s;
    const QString other = t.otherMode();
    QVERIFY(!other.isEmpty());
    // Through a pointer of the test's own: the host's reference is the
    // Speaker's.
    IVocalithSpeak* c = s.control.get();
    bool released = false;
    s.log->onEvent = [&](const QString& line) {
        if (released || !line.startsWith(event)) return;
        released = true;
        s.control.reset();
    };
    HRESULT h = E_FAIL;
    BOOL ok = 0;
    if (v40) {
        QVERIFY(s.speakToFile(longText(), t.install.path("one.wav")));
        h = c->SpeakToFile(Bstr(QStringLiteral("two")).get(), Bstr(t.install.path("two.wav")).get(),
                           &ok);
    } else {
        QCOMPARE(s.speak(t.text(1, "one two three four five six seven")), S_OK);
        QVERIFY(voiceReachedAWord(c));
        QCOMPARE(c->put_CurrEngineMode(Bstr(other).get()), S_OK);
        h = c->Speak(Bstr(QStringLiteral("two")).get(), &ok);
    }
    QVERIFY2(released, qPrintable(streamLines(s.log->lines)));
    QCOMPARE(h, S_OK);
    QCOMPARE(ok, 1);
    // The control went when the call returned, with what it made.
    QTRY_COMPARE_WITH_TIMEOUT(theModule().liveObjects(), before, 10000);
}

// 4.0: the script puts Device while a text is heard; the engine let go
// tells that text's end, whose handler puts another device. Device reads
// the handler's, the last put, and the next text is heard there.
void TestVocalithSpeakHost::devicePutFromTheEndOfAnotherPut() {
    Setup t(true, {"Out", "Out2", "Out3"}, "realtime");
    QVERIFY(t.s);
    Speaker& s = *t.s;
    IDispatch* c = s.control.get();
    QCOMPARE(putProperty(c, "Device", Variant::fromString("Out")).scode, S_OK);
    QCOMPARE(s.speak(t.text(1, kTexts[1])), S_OK);
    QTRY_VERIFY_WITH_TIMEOUT(t.count("OnStreamStart") == 1, 20000);
    HRESULT inner = E_FAIL;
    s.log->onEvent = [&](const QString& line) {
        if (line != "OnStreamEnd" || inner == S_OK) return;
        inner = putProperty(c, "Device", Variant::fromString("Out3")).scode;
    };
    QCOMPARE(putProperty(c, "Device", Variant::fromString("Out2")).scode, S_OK);
    QCOMPARE(inner, S_OK);
    Bstr device;
    s.control->get_Device(device.out());
    QCOMPARE(device.toQString(), QStringLiteral("Out3"));

    QCOMPARE(s.speak(t.text(2, "after the puts")), S_OK);
    QVERIFY2(waitForEndOf(s, "2"), qPrintable(streamLines(s.log->lines)));
    QVERIFY(hasSound(t.install.recording("Out3", 1)));
    QVERIFY(!QFile::exists(t.install.recording("Out2", 1)));
    s.control->get_Device(device.out());
    QCOMPARE(device.toQString(), QStringLiteral("Out3"));
}

// A handler of the narration of a stream's start lets the engine go (4.0:
// a new format; 5.1: another voice, and it speaks; a SpeakToFile inside a
// file's start). Every stream is told its start before its one end, and the
// texts that follow are told theirs.
void TestVocalithSpeakHost::narrationOfAStartLetsTheEngineGo_data() {
    QTest::addColumn<bool>("v40");
    QTest::addColumn<QString>("first");    // "speak" or "file"
    QTest::addColumn<QString>("handler");  // "format", "voice and speak", "file"
    QTest::addColumn<int>("streams");
    QTest::newRow("4.0, a text, a new format") << true << "speak"
                                               << "format" << 1;
    QTest::newRow("5.1, a text, another voice") << false << "speak"
                                                << "voice and speak" << 2;
    QTest::newRow("4.0, a file inside a file's start") << true << "file"
                                                       << "file" << 2;
    QTest::newRow("5.1, a file inside a file's start") << false << "file"
                                                       << "file" << 2;
}

void TestVocalithSpeakHost::narrationOfAStartLetsTheEngineGo() {
    QFETCH(bool, v40);
    QFETCH(QString, first);
    QFETCH(QString, handler);
    QFETCH(int, streams);
    Setup t(v40, {"Out"}, "realtime");
    QVERIFY(t.s);
    Speaker& s = *t.s;
    const QString other = t.otherMode();
    QVERIFY(!other.isEmpty());
    bool acted = false;
    HRESULT inner = E_FAIL;
    BOOL innerOk = 1;
    s.log->onEvent = [&](const QString& line) {
        if (acted || line != "OnDebug OnStreamStart()") return;
        acted = true;
        if (handler == "format") {
            inner = s.control->put_Format(WAVE_FORMAT_INDEX(18));
        } else if (handler == "file") {
            innerOk = s.speakToFile(t.text(2, "the inner file"), t.install.path("two.wav"));
            inner = S_OK;
        } else {
            inner = s.control->put_CurrEngineMode(Bstr(other).get());
            if (inner == S_OK) inner = s.speak(t.text(2, "from the handler"), &innerOk);
        }
    };
    if (first == "file") {
        QVERIFY(s.speakToFile(t.text(1, kTexts[1]), t.install.path("one.wav")));
        // 4.0 tells a file's start from the event loop, and its end when
        // the next SpeakToFile lets its engine go.
        QTRY_VERIFY_WITH_TIMEOUT(acted, 20000);
        if (v40) {
            QTRY_VERIFY_WITH_TIMEOUT(t.count("OnStreamStart") == 2, 20000);
            QVERIFY(s.speakToFile("three", t.install.path("three.wav")));
        }
        QVERIFY(hasSound(t.install.path("one.wav")));
        QVERIFY(hasSound(t.install.path("two.wav")));
    } else {
        QCOMPARE(s.speak(t.text(1, "hello there")), S_OK);
        QTRY_VERIFY_WITH_TIMEOUT(acted, 20000);
        // The last text this test speaks, told after all the others.
        QCOMPARE(s.speak(t.text(9, "done")), S_OK);
        QVERIFY2(waitForEndOf(s, "9"), qPrintable(streamLines(s.log->lines)));
        QTest::qWait(200);  // nothing more arrives
    }
    QCOMPARE(inner, S_OK);
    QCOMPARE(innerOk, 1);
    // A 4.0 file's start that is still to come is left out.
    const QStringList lines = s.log->lines;
    const auto told = streamsTold(lines);
    QVERIFY2(told, qPrintable(streamLines(lines)));
    QCOMPARE(told->size(), streams + (first == "file" ? 0 : 1));
    if (handler == "voice and speak") QVERIFY(told->contains("2"));
    QVERIFY(s.log->with("OnDebug Error").isEmpty());
}

// Both generations installed; a handler of the selection's narration puts
// the mode of the other one. The file is made by the engine the selection
// chose, whole; a Speak reads the mode again after its own narration and
// speaks with the handler's choice, as the next Speak does.
void TestVocalithSpeakHost::selectionNarrationPutsTheOtherGeneration_data() {
    QTest::addColumn<bool>("fromV40");
    QTest::addColumn<bool>("file");
    QTest::newRow("5.1 to 4.0, Speak") << false << false;
    QTest::newRow("5.1 to 4.0, SpeakToFile") << false << true;
    QTest::newRow("4.0 to 5.1, Speak") << true << false;
    QTest::newRow("4.0 to 5.1, SpeakToFile") << true << true;
}

void TestVocalithSpeakHost::selectionNarrationPutsTheOtherGeneration() {
    QFETCH(bool, fromV40);
    QFETCH(bool, file);
    Setup t(fromV40, {"Out"}, "fast");
    QVERIFY(t.s);
    QCOMPARE(registerModule(fromV40 ? QEL_TARGET_FILE_qelsapi51 : QEL_TARGET_FILE_qelsapi40), S_OK);
    Speaker& s = *t.s;
    const QString to = lastMode(!fromV40);
    QVERIFY(!to.isEmpty());
    bool acted = false;
    s.log->onEvent = [&](const QString& line) {
        if (acted || !line.startsWith("OnDebug Select the SAPI")) return;
        acted = true;
        s.control->put_CurrEngineMode(Bstr(to).get());
    };
    const QString path = t.install.path("one.wav");
    if (file) {
        QVERIFY(s.speakToFile(taggedText(fromV40, 1, "a file from the first choice"), path));
        QVERIFY(acted);
        // 4.0 keeps its file engine and finishes the file when it is let go.
        QCOMPARE(isSapi4(s.object()->fileEngine()), fromV40);
        if (fromV40) QVERIFY(s.speakToFile("next", t.install.path("next.wav")));
        QVERIFY(hasSound(path));
    } else {
        BOOL ok = 0;
        QCOMPARE(s.speak(taggedText(!fromV40, 1, "a text of the handler's choice"), &ok), S_OK);
        QCOMPARE(ok, 1);
        QVERIFY(acted);
        QCOMPARE(isSapi4(s.object()->engine()), !fromV40);
        if (fromV40) QCOMPARE(voiceOf(s.control.get()), to);
        QVERIFY2(waitForEndOf(s, "1"), qPrintable(streamLines(s.log->lines)));
    }

    Bstr mode;
    s.control->get_CurrEngineMode(mode.out());
    QCOMPARE(mode.toQString(), to);
    QCOMPARE(s.speak(taggedText(!fromV40, 2, "a text of the handler's choice")), S_OK);
    QCOMPARE(isSapi4(s.object()->engine()), !fromV40);
    if (fromV40) QCOMPARE(voiceOf(s.control.get()), to);
    QVERIFY2(waitForEndOf(s, "2"), qPrintable(streamLines(s.log->lines)));
    QVERIFY(s.log->with("OnDebug Error").isEmpty());
}

// A handler of the selection's narration speaks. Its text is heard and told
// whole, and so is the text of the Speak around it, after it (4.0 tells
// the texts queued on its engine as one stream).
void TestVocalithSpeakHost::selectionNarrationSpeaks_data() {
    QTest::addColumn<bool>("v40");
    QTest::addColumn<QStringList>("streams");
    QTest::newRow("5.1") << false << QStringList{"1", "2"};
    QTest::newRow("4.0") << true << QStringList{"12"};
}

void TestVocalithSpeakHost::selectionNarrationSpeaks() {
    QFETCH(bool, v40);
    QFETCH(QStringList, streams);
    Setup t(v40, {"Out"}, "realtime");
    QVERIFY(t.s);
    Speaker& s = *t.s;
    bool acted = false;
    HRESULT inner = E_FAIL;
    BOOL innerOk = 0;
    s.log->onEvent = [&](const QString& line) {
        if (acted || !line.startsWith("OnDebug Select the SAPI")) return;
        acted = true;
        inner = s.speak(t.text(1, "from the handler"), &innerOk);
    };
    BOOL ok = 0;
    QCOMPARE(s.speak(t.text(2, "the script's own text"), &ok), S_OK);
    QCOMPARE(ok, 1);
    QVERIFY(acted);
    QCOMPARE(inner, S_OK);
    QCOMPARE(innerOk, 1);
    QVERIFY2(waitForEndOf(s, "2"), qPrintable(streamLines(s.log->lines)));
    QTest::qWait(200);  // nothing more arrives
    const auto told = streamsTold(s.log->lines);
    QVERIFY2(told, qPrintable(streamLines(s.log->lines)));
    QCOMPARE(*told, streams);
    QVERIFY(hasSound(t.install.recording("Out", 1)));
}

// A handler of the narration "Speak() text=..." puts Device or Format: the
// Speak goes on, and its text is heard where, and as, the handler put.
void TestVocalithSpeakHost::speakNarrationPutsDeviceOrFormat_data() {
    QTest::addColumn<bool>("v40");
    QTest::addColumn<bool>("device");  // else the format
    QTest::newRow("4.0, Device") << true << true;
    QTest::newRow("4.0, Format") << true << false;
    QTest::newRow("5.1, Device") << false << true;
    QTest::newRow("5.1, Format") << false << false;
}

void TestVocalithSpeakHost::speakNarrationPutsDeviceOrFormat() {
    QFETCH(bool, v40);
    QFETCH(bool, device);
    Setup t(v40, {"Out", "Out2"}, "fast");
    QVERIFY(t.s);
    Speaker& s = *t.s;
    IDispatch* c = s.control.get();
    QCOMPARE(putProperty(c, "Device", Variant::fromString("Out")).scode, S_OK);
    const int format = 22;  // 16 kHz, 16 bit mono
    // An engine in use before, which the put lets go (4.0) or moves.
    QCOMPARE(s.speak(t.text(1, "first")), S_OK);
    QVERIFY2(waitForEndOf(s, "1"), qPrintable(streamLines(s.log->lines)));
    bool acted = false;
    HRESULT inner = E_FAIL;
    s.log->onEvent = [&](const QString& line) {
        if (acted || !line.startsWith("OnDebug Speak() text=")) return;
        acted = true;
        inner = device ? putProperty(c, "Device", Variant::fromString("Out2")).scode
                       : s.control->put_Format(WAVE_FORMAT_INDEX(format));
    };
    BOOL ok = 0;
    QCOMPARE(s.speak(t.text(2, "as the handler put it"), &ok), S_OK);
    QCOMPARE(ok, 1);
    QVERIFY(acted);
    QCOMPARE(inner, S_OK);
    QVERIFY2(waitForEndOf(s, "2"), qPrintable(streamLines(s.log->lines)));
    const QString heard = device ? t.install.recording("Out2", 1) : t.install.recording("Out", 2);
    QVERIFY(hasSound(heard));
    if (!device) {
        const auto wav = qel::speech::readWavFile(heard);
        QVERIFY(wav);
        QCOMPARE(qel::speech::indexFromFormat(wav->format), format);
    }
    QVERIFY(s.log->with("OnDebug Error").isEmpty());
}

// A handler of a failure's OnDebug narrates meanwhile (it speaks): the
// failure's error information still describes that failure.
void TestVocalithSpeakHost::reportDescribesItsOwnFailure() {
    Installation install;
    install.devices({"Good", "missing/Bad"});
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi51), S_OK);
    Speaker s;
    s.control->put_CurrEngineMode(Bstr(kEnUs).get());
    IDispatch* c = s.control.get();
    QCOMPARE(putProperty(c, "Device", Variant::fromString("Good")).scode, S_OK);
    QCOMPARE(s.speak("Hi"), S_OK);
    bool spoke = false;
    s.log->onEvent = [&](const QString& line) {
        if (spoke || line != "OnDebug Failed in setting the Wave/Out ID.") return;
        spoke = true;
        s.speak("from the handler");
    };
    const CallResult put = putProperty(c, "Device", Variant::fromString("missing/Bad"));
    QVERIFY(spoke);
    QCOMPARE(put.scode, E_INVALIDARG);
    QCOMPARE(put.description, QString("Failed in setting the Wave/Out ID."));
}

QTEST_MAIN(TestVocalithSpeakHost)
#include "tst_vocalithspeakhost.moc"
