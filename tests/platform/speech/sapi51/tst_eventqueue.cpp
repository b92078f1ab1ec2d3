// The bound of the stand-in's event queue: a producer waits for an owner
// that is told of events and takes them, never for one that is not.
// ctest: LINK qelcom
// ctest: LINK qel_speechplatform
// ctest: LINK qel_speechaudio
#include "../../../../platform/speech/sapi51/eventqueue.h"

#include <QtTest>
#include <atomic>
#include <thread>

using namespace qelcom;
using namespace qelspeech;

namespace {

constexpr size_t kLimit = 4;
constexpr ULONG kEvents = 10;
constexpr ULONGLONG kWords = ULONGLONG(1) << SPEI_WORD_BOUNDARY;

void counted(WPARAM, LPARAM count) {
    ++*reinterpret_cast<int*>(count);
}

}  // namespace

class TestEventQueue : public QObject {
    Q_OBJECT
private slots:
    void ownerNotToldIsNotWaitedFor_data();
    void ownerNotToldIsNotWaitedFor();
};

void TestEventQueue::ownerNotToldIsNotWaitedFor_data() {
    QTest::addColumn<bool>("toldFirst");
    QTest::newRow("no notification set") << false;
    QTest::newRow("notification cleared, as an owner does when it goes") << true;
}

// A source with more events than the limit for an owner that takes none:
// the producer goes on, and the queue holds the latest up to the limit for
// an owner that polls.
void TestEventQueue::ownerNotToldIsNotWaitedFor() {
    QFETCH(bool, toldFirst);
    EventQueue queue(kLimit);
    QCOMPARE(queue.setInterest(kWords, kWords), S_OK);
    int notified = 0;
    if (toldFirst) QCOMPARE(queue.setCallback(&counted, 0, LPARAM(&notified)), S_OK);
    std::atomic<ULONG> added = 0;
    std::thread producer([&] {
        for (ULONG i = 1; i <= kEvents; ++i) {
            SPEVENT e;
            e.eEventId = SPEI_WORD_BOUNDARY;
            e.ulStreamNum = i;
            queue.add(e);
            added = i;
        }
    });
    // A producer stuck on the bound is let go before the thread is joined.
    const auto release = qScopeGuard([&] {
        queue.cutOff();
        producer.join();
    });
    if (toldFirst) {
        // Full, told, and not taken from: the producer waits.
        QTRY_VERIFY_WITH_TIMEOUT(added == kLimit && notified > 0, 10000);
        QCOMPARE(queue.setCallback(nullptr, 0, 0), S_OK);
    }
    QTRY_VERIFY_WITH_TIMEOUT(added == kEvents, 10000);
    SPEVENT taken[kEvents];
    ULONG fetched = 0;
    QCOMPARE(queue.getEvents(kEvents, taken, &fetched), S_FALSE);
    QCOMPARE(fetched, ULONG(kLimit));
    for (ULONG i = 0; i < fetched; ++i) QCOMPARE(taken[i].ulStreamNum, kEvents - kLimit + 1 + i);
}

QTEST_GUILESS_MAIN(TestEventQueue)
#include "tst_eventqueue.moc"
