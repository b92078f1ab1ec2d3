// The speech-output back-ends without the control: the 5.1 engine's
// getters and setters before and after Init, the format and device results
// of SetOutputFormat, a graceful stop (nothing to wait for on an idle
// voice, cleared by the next Speak while it waits); and
// TTSStream's states, drops, capacity hold and two threads.
// ctest: LINK qel_speech
// ctest: LINK qelsapi51
#include "speakfixture.h"

#include "ttssapi5engine.h"
#include "ttsstream.h"

#include <QThread>
#include <QtTest>
#include <atomic>

using namespace speaktest;

namespace {

// Collects the event codes an engine passes to its callback, in the order they arrive; the
// callback's context is the Recorder.
struct Recorder {
    QList<int> codes;
    static int32_t callback(void*, void* context, intptr_t, int32_t code, intptr_t) {
        static_cast<Recorder*>(context)->codes << code;
        return 0;
    }
};

// Looks up the en-US voice by its token; an empty entry comes back if it is not installed.
EngineEntry enUs() {
    Sapi5Voices().fill();
    for (const EngineEntry& e : Sapi5Voices().entries())
        if (e.TokenId == kEnUs.toLatin1()) return e;
    return {};
}

}  // namespace

class TestTTSEngine : public QObject {
    Q_OBJECT
private slots:
    void beforeInit();
    void outputFormatResults();
    void speakClearsAPendingGracefulStop();
    void streamStates_data();
    void streamStates();
    void streamFormat();
    void streamHoldsAWriterOverCapacity();
    void streamTwoThreads();
    void streamRefusals();
};

// Before Init every setter and Speak fails, and the getters return these values instead of real
// ones.
void TestTTSEngine::beforeInit() {
    TTSSapi5Engine e;
    QCOMPARE(e.SetVolume(50), HRESULT(-1));
    QCOMPARE(e.SetRate(2), HRESULT(-1));
    QCOMPARE(e.GetVolume(), 0xFFFF);
    QCOMPARE(e.GetRate(), -1);
    QCOMPARE(e.Speak(u"x", 0), E_FAIL);
    QCOMPARE(e.SetOutputFormat(nullptr, -1), E_FAIL);
    // Starts non-null so that the check shows GetInternalInterface clears its output when it
    // fails.
    IUnknown* voice = reinterpret_cast<IUnknown*>(1);
    QCOMPARE(e.GetInternalInterface(&voice), E_INVALIDARG);
    QVERIFY(!voice);
}

// A refused format or device is returned; a 255 tag asks for 22 kHz.
void TestTTSEngine::outputFormatResults() {
    Installation install;
    install.devices({"Out"});
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi51), S_OK);
    Recorder r;
    TTSSapi5Engine e;
    WAVEFORMATEX keep{};
    // A format whose tag is 255, passed to Init, leaves the device on its own format; passed later
    // to SetOutputFormat it selects 22050 Hz 16-bit mono.
    keep.formatTag = 255;
    QCOMPARE(e.Init(enUs(), -1, &keep, &Recorder::callback, &r, 0), S_OK);
    QCOMPARE(e.GetVolume(), 100);
    QCOMPARE(e.SetVolume(30), S_OK);
    QCOMPARE(e.GetVolume(), 30);
    QCOMPARE(e.SetRate(4), S_OK);
    QCOMPARE(e.GetRate(), 4);

    ComPtr<IUnknown> unknown;
    QCOMPARE(e.GetInternalInterface(unknown.out()), S_OK);
    auto voice = unknown.query<qelspeech::ISpVoice>();
    auto format = [&] {
        ComPtr<qelspeech::ISpStreamFormat> out;
        voice->GetOutputStream(out.out());
        GUID id{};
        WAVEFORMATEX* f = nullptr;
        out->GetFormat(&id, &f);
        const WAVEFORMATEX copy = *f;
        CoTaskMemFree(f);
        return copy;
    };
    // Init with 255 left the device's own format.
    QCOMPARE(format(), qel::speech::defaultOutputFormat());
    const WAVEFORMATEX f8 = *qel::speech::formatFromIndex(4);
    QCOMPARE(e.SetOutputFormat(&f8, -2), S_OK);
    QCOMPARE(format(), f8);
    QCOMPARE(e.SetOutputFormat(&keep, -2), S_OK);
    QCOMPARE(format(), qel::speech::pcmFormat(22050, 16, 1));
    WAVEFORMATEX odd = f8;
    // A format tag of 2 is refused, and SetOutputFormat returns the failure.
    odd.formatTag = 2;
    QVERIFY(FAILED(e.SetOutputFormat(&odd, 0)));
    // A null format with device 5 is rejected, while with device 0 it succeeds.
    QCOMPARE(e.SetOutputFormat(nullptr, 5), E_INVALIDARG);
    QCOMPARE(e.SetOutputFormat(nullptr, 0), S_OK);
    // None of these calls raised an event to the callback.
    QVERIFY(r.codes.isEmpty());
}

void TestTTSEngine::speakClearsAPendingGracefulStop() {
    Installation install;
    // The "realtime" device plays at speaking speed, so a text is still being spoken when the stop
    // arrives.
    install.devices({"Out"}, "realtime");
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi51), S_OK);
    Recorder r;
    TTSSapi5Engine e;
    QCOMPARE(e.Init(enUs(), -1, nullptr, &Recorder::callback, &r, 0), S_OK);
    // Nothing speaking: no word will come to wait for.
    QCOMPARE(e.Stop(true), S_OK);
    QVERIFY(!e.gracefulStopPending());
    // A second graceful stop on an idle voice succeeds as well, since nothing is left pending.
    QCOMPARE(e.Stop(true), S_OK);

    QCOMPARE(e.Speak(u"one two three four five six", kSpeakAsync), S_OK);
    // Waits for the first word so that the graceful stop below lands in the middle of the text.
    QTRY_VERIFY_WITH_TIMEOUT(r.codes.contains(kTTSEventWordBoundary), 10000);
    QCOMPARE(e.Stop(true), S_OK);
    QVERIFY(e.gracefulStopPending());
    // A second graceful stop while one is pending fails.
    QCOMPARE(e.Stop(true), E_FAIL);
    QCOMPARE(e.Speak(u"one two", kSpeakAsync), S_OK);
    QVERIFY(!e.gracefulStopPending());
    // Two stream ends: one for the stopped text and one for the new text.
    QTRY_VERIFY_WITH_TIMEOUT(r.codes.count(kTTSEventStreamEnd) == 2, 10000);
    // The new text whole, after the stopped one's end.
    const QList<int> second = r.codes.mid(r.codes.lastIndexOf(kTTSEventStreamStart));
    QCOMPARE(second.count(kTTSEventWordBoundary), 2);
    QCOMPARE(e.pendingSpeaks(), 0);
    QVERIFY(!e.Speaking);
}

// Writes in each state: only a receiving stream keeps data; the count is
// set either way.
void TestTTSEngine::streamStates_data() {
    QTest::addColumn<QString>("steps");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("queued");
    // States read 0 before start, 2 while receiving and 3 after a stop or a pause; "after stop"
    // keeps the 4 bytes queued before the stop and drops the later write, and "restarted" keeps
    // them and adds 4 more, giving 8.
    QTest::newRow("before start") << "write" << 0 << 0;
    QTest::newRow("started") << "start write" << 2 << 4;
    QTest::newRow("twice") << "start write write" << 2 << 8;
    QTest::newRow("after stop") << "start write stop write" << 3 << 4;
    QTest::newRow("after pause") << "start pause write" << 3 << 0;
    QTest::newRow("restarted") << "start write stop start write" << 2 << 8;
}

void TestTTSEngine::streamStates() {
    QFETCH(QString, steps);
    QFETCH(int, state);
    QFETCH(int, queued);
    auto s = makeObject<TTSStream>(nullptr);
    // Steps run in the given order, separated by spaces.
    for (const QString& step : steps.split(u' ')) {
        if (step == "start") s->MarkStarted();
        if (step == "stop") s->Stop();
        if (step == "pause") s->Pause();
        if (step == "write") {
            ULONG written = 0;
            QCOMPARE(s->Write("abcd", 4, &written), S_OK);
            QCOMPARE(written, 4u);
        }
    }
    QCOMPARE(int(s->state()), state);
    QCOMPARE(s->queuedBytes(), qint64(queued));
    char out[16] = {};
    // The 16-byte buffer is larger than any queue here, so one take drains it all.
    QCOMPARE(s->TakeAudio(out, sizeof out), qint64(queued));
    if (queued) QCOMPARE(QByteArray(out, 4), QByteArray("abcd"));
}

void TestTTSEngine::streamFormat() {
    auto s = makeObject<TTSStream>(nullptr);
    const WAVEFORMATEX f16 = *qel::speech::formatFromIndex(18);
    s->SetFormat(&f16);
    // Capacity follows the format's byte rate.
    QCOMPARE(s->capacity(), qint64(16000));
    GUID id{};
    WAVEFORMATEX* f = nullptr;
    QCOMPARE(s->GetFormat(&id, &f), S_OK);
    QVERIFY(id == qelspeech::SPDFID_WaveFormatEx);
    QCOMPARE(*f, f16);
    CoTaskMemFree(f);
    WAVEFORMATEX other = f16;
    // A format tag of 3 is not kept: the stream falls back to 8 kHz 16-bit mono PCM and its
    // capacity drops to 8000.
    other.formatTag = 3;
    s->SetFormat(&other);
    QCOMPARE(s->capacity(), qint64(8000));
    // A null GUID pointer is accepted, and only the format is returned.
    QCOMPARE(s->GetFormat(nullptr, &f), S_OK);
    QCOMPARE(*f, qel::speech::pcmFormat(8000, 16, 1));
    CoTaskMemFree(f);
}

// More than half a second queued holds the writer until some is taken.
void TestTTSEngine::streamHoldsAWriterOverCapacity() {
    auto s = makeObject<TTSStream>(nullptr);
    s->MarkStarted();
    const QByteArray block(6000, 'x');
    ULONG written = 0;
    // The first 6000 bytes are taken at once; the second write, from another thread, is held.
    QCOMPARE(s->Write(block.constData(), ULONG(block.size()), &written), S_OK);
    std::atomic<bool> returned{false};
    QThread* writer = QThread::create([&] {
        ULONG w = 0;
        s->Write(block.constData(), ULONG(block.size()), &w);
        returned = true;
    });
    writer->start();
    QTRY_VERIFY(s->writerHeld());
    QVERIFY(!returned);
    char out[1000];
    QCOMPARE(s->TakeAudio(out, sizeof out), qint64(1000));
    QVERIFY(writer->wait(2000));
    QVERIFY(returned);
    QVERIFY(!s->writerHeld());
    // 6000 + 6000 − 1000 taken leaves 11000 bytes queued.
    QCOMPARE(s->queuedBytes(), qint64(11000));
    delete writer;
}

// A writer thread and a taker thread: every byte arrives once, in order.
void TestTTSEngine::streamTwoThreads() {
    auto s = makeObject<TTSStream>(nullptr);
    const WAVEFORMATEX f8 = *qel::speech::formatFromIndex(6);  // 8 kHz 16-bit: 8000 B
    s->SetFormat(&f8);
    s->MarkStarted();
    // 400 blocks of 100 bytes make 40000 bytes, several times the 8000-byte capacity, so the
    // writer is held and released many times.
    constexpr int kBlocks = 400;
    QThread* writer = QThread::create([&] {
        for (int i = 0; i < kBlocks; ++i) {
            // Each block is filled with its own index byte so that the order can be checked block
            // by block; values past 255 wrap, but each block is still compared at its own
            // position.
            QByteArray b(100, char(i));
            ULONG w = 0;
            s->Write(b.constData(), 100, &w);
        }
    });
    QByteArray got;
    QThread* taker = QThread::create([&] {
        // A 333-byte buffer does not divide 100, so takes straddle block boundaries.
        char buf[333];
        while (got.size() < kBlocks * 100) {
            const qint64 n = s->TakeAudio(buf, sizeof buf);
            if (n)
                got.append(buf, n);
            else
                QThread::usleep(100);
        }
    });
    writer->start();
    taker->start();
    QVERIFY(writer->wait(20000));
    QVERIFY(taker->wait(20000));
    for (int i = 0; i < kBlocks; ++i) QCOMPARE(got.mid(i * 100, 100), QByteArray(100, char(i)));
    delete writer;
    delete taker;
}

void TestTTSEngine::streamRefusals() {
    auto s = makeObject<TTSStream>(nullptr);
    uint64_t pos = 7;
    // Only a zero move from the current position is allowed, and it reports position 0; any other
    // offset or origin is rejected.
    QCOMPARE(s->Seek(0, STREAM_SEEK_CUR, &pos), S_OK);
    QCOMPARE(pos, 0u);
    QCOMPARE(s->Seek(1, STREAM_SEEK_CUR, &pos), E_INVALIDARG);
    QCOMPARE(s->Seek(0, STREAM_SEEK_SET, &pos), E_INVALIDARG);
    QCOMPARE(s->Seek(0, STREAM_SEEK_CUR, nullptr), E_POINTER);
    char c;
    // Reads and resizing are refused, because the stream only accepts writes.
    QCOMPARE(s->Read(&c, 1, nullptr), STG_E_ACCESSDENIED);
    QCOMPARE(s->SetSize(1), STG_E_ACCESSDENIED);
    QCOMPARE(s->Commit(0), E_NOTIMPL);
    QCOMPARE(s->Clone(nullptr), E_NOTIMPL);
    QCOMPARE(s->WaitDrained(), 0);  // not receiving: at once
    // The stream is reachable both as a speech stream format and as a plain IStream.
    QVERIFY(s.query<qelspeech::ISpStreamFormat>());
    QVERIFY(s.query<IStream>());
}

QTEST_GUILESS_MAIN(TestTTSEngine)
#include "tst_ttsengine.moc"
