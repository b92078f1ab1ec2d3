// Calls posted from worker threads reach the thread that made the notifier,
// and none arrives after it is cleared or gone.
// ctest: LINK qel_speechaudio
#include "speechvoice.h"
#include "threadnotifier.h"

#include <QThread>
#include <QtTest>
#include <atomic>
#include <thread>

using namespace qel::speech;

// Tests that ThreadNotifier runs posted calls on the thread that created it, in posting order, and
// runs none once it is cleared or destroyed. Each test posts from a worker thread, or from a
// voice's event handler, and then lets the creating thread's event loop run (QTRY, qWait,
// processEvents) before counting the calls that ran. A thread without an event loop is expected to
// receive nothing.
class TestThreadNotifier : public QObject {
    Q_OBJECT
private slots:
    void callsRunOnTheCreatingThreadInOrder();
    void nothingAfterClear();
    void nothingAfterDestruction();
    void clearFromInsideACall();
    void threadWithoutEventLoopReceivesNothing();
    void voiceEventsReachTheOwnerAndStopWithIt();
};

void TestThreadNotifier::callsRunOnTheCreatingThreadInOrder() {
    // The owner is a thread of its own with an event loop.
    QThread owner;
    QObject anchor;
    // Moving the anchor makes BlockingQueuedConnection run each lambda on the owner thread and
    // wait for it, so the notifier is created and destroyed there.
    anchor.moveToThread(&owner);
    owner.start();
    std::unique_ptr<ThreadNotifier> notifier;
    auto onOwner = [&](auto f) {
        QMetaObject::invokeMethod(&anchor, f, Qt::BlockingQueuedConnection);
    };
    onOwner([&] { notifier = std::make_unique<ThreadNotifier>(); });
    std::vector<int> order;  // written on the owner's thread only
    std::atomic<int> done = 0;
    std::atomic<int> wrongThread = 0;
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i)
            notifier->post([&, i] {
                if (QThread::currentThread() != &owner) ++wrongThread;
                order.push_back(i);
                ++done;
            });
    });
    poster.join();
    // Only the owner's loop runs the calls; the main thread polls the atomic counter until all 100
    // have run.
    QTRY_COMPARE(done.load(), 100);
    QCOMPARE(wrongThread.load(), 0);
    for (int i = 0; i < 100; ++i) QCOMPARE(order[i], i);
    onOwner([&] { notifier.reset(); });
    owner.quit();
    owner.wait();
}

void TestThreadNotifier::nothingAfterClear() {
    ThreadNotifier notifier;
    int calls = 0;
    // The post is queued before clear() with no event processing in between, so clear() must drop
    // a call already waiting.
    std::thread([&] { notifier.post([&] { ++calls; }); }).join();
    notifier.clear();
    QVERIFY(notifier.isCleared());
    notifier.post([&] { ++calls; });
    // processEvents and qWait give any queued call its chance to run; calls staying 0 shows none
    // did.
    QCoreApplication::processEvents();
    QTest::qWait(20);
    QCOMPARE(calls, 0);
}

void TestThreadNotifier::nothingAfterDestruction() {
    int calls = 0;
    {
        ThreadNotifier notifier;
        // Ten posts are queued while the notifier lives, and the scope ends before the loop runs
        // them.
        std::thread([&] {
            for (int i = 0; i < 10; ++i) notifier.post([&] { ++calls; });
        }).join();
    }
    // Running the loop now delivers nothing, because the notifier is gone.
    QTest::qWait(20);
    QCOMPARE(calls, 0);
}

void TestThreadNotifier::clearFromInsideACall() {
    ThreadNotifier notifier;
    int calls = 0;
    notifier.post([&] {
        ++calls;
        notifier.clear();
    });
    // This second call is already queued when the first one clears, so it must be dropped; the
    // wait afterwards rules out a late run.
    notifier.post([&] { ++calls; });
    QTRY_COMPARE(calls, 1);
    QTest::qWait(20);
    QCOMPARE(calls, 1);
}

void TestThreadNotifier::threadWithoutEventLoopReceivesNothing() {
    std::atomic<int> calls = 0;
    std::unique_ptr<ThreadNotifier> notifier;
    // This std::thread never runs an event loop, and it destroys the notifier before it ends.
    std::thread bare([&] {
        notifier = std::make_unique<ThreadNotifier>();
        notifier->post([&] { ++calls; });
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        notifier.reset();
    });
    bare.join();
    QTest::qWait(20);
    QCOMPARE(calls.load(), 0);
}

// The way the speech objects use it: the voice's events posted to the
// owner's thread; after the notifier and voice are gone, nothing more.
void TestThreadNotifier::voiceEventsReachTheOwnerAndStopWithIt() {
    QStringList seen;
    bool offThread = false;
    {
        auto notifier = std::make_shared<ThreadNotifier>();
        auto voice = std::make_unique<SpeechVoice>();
        // The shared_ptr is captured by value, so the notifier stays alive at least as long as the
        // handler.
        voice->setEventHandler([&, notifier](const SpeechEvent& e) {
            if (e.kind != SpeechEvent::StreamStart && e.kind != SpeechEvent::StreamEnd) return;
            // The event is copied into the posted call, which runs after the handler has returned.
            notifier->post([&, e] {
                if (QThread::currentThread() != QCoreApplication::instance()->thread())
                    offThread = true;
                seen << (e.kind == SpeechEvent::StreamStart ? QStringLiteral("start")
                                                            : QStringLiteral("end"));
            });
        });
        voice->speak(QStringLiteral("Hello."), SpeakAsync);
        QTRY_COMPARE(seen, (QStringList{"start", "end"}));
        QVERIFY(!offThread);
        // More events on their way when both go.
        voice->speak(QStringLiteral("Hello again."), SpeakAsync);
        QVERIFY(voice->waitUntilDone(5000));
        // Clearing before the voice goes drops the second text's start and end if they are still
        // queued, so seen keeps only the first pair.
        notifier->clear();
        voice.reset();
    }
    QTest::qWait(30);
    QCOMPARE(seen, (QStringList{"start", "end"}));
}

QTEST_GUILESS_MAIN(TestThreadNotifier)
#include "tst_threadnotifier.moc"
