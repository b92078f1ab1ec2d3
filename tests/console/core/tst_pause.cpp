// Pause: waiting on the tick counter while events go on, nesting, the wrap of
// the counter, and the end of every pause when the application quits.
#include "pause.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>
#include <climits>

using namespace qel;
using qel::test::FakeTicks;
using qel::test::TestHome;

namespace {
// Converts nanoseconds to whole milliseconds by truncating, so 399.9 ms reads as 399. This is why
// the duration checks below accept ms - 1.
qint64 msSince(const QElapsedTimer& t) {
    return t.nsecsElapsed() / 1000000;
}
}  // namespace

class TestPause : public QObject {
    Q_OBJECT
private slots:
    // Runs after every test function. It resets the quitting flag, because while that flag is set
    // every Pause returns kWaitAbandoned at once. A test that quit the application would otherwise
    // end every later pause early.
    void cleanup() { clearApplicationQuitting(); }

    void zeroDispatchesWhatWaits();
    void negativeDurationsReturnAtOnce_data();
    void negativeDurationsReturnAtOnce();
    void lastsItsFullLengthAcrossTheWrap_data();
    void lastsItsFullLengthAcrossTheWrap();
    void followsTheTickCounterNotTheTimers();
    void nestedPausesKeepTheirOwnDeadlines_data();
    void nestedPausesKeepTheirOwnDeadlines();
    void everyPauseEndsWhenQuitting_data();
    void everyPauseEndsWhenQuitting();
};

void TestPause::zeroDispatchesWhatWaits() {
    TestHome home;
    FakeTicks ticks(1000);  // stands still
    bool posted = false, timer = false;
    QMetaObject::invokeMethod(
        this, [&] { posted = true; }, Qt::QueuedConnection);
    QTimer::singleShot(0, this, [&] { timer = true; });
    // The counter never moves here, yet the queued call and the zero-length timer must both have
    // run by the time Pause(0) returns. A zero pause still dispatches what is pending once, rather
    // than skipping event handling.
    QCOMPARE(Pause(0), kWaitTimeout);
    QVERIFY(posted);
    QVERIFY(timer);
}

void TestPause::negativeDurationsReturnAtOnce_data() {
    QTest::addColumn<int>("ms");
    // -1 is not in this table because everyPauseEndsWhenQuitting shows that Pause(-1) waits until
    // the application quits. Only the values below it return at once.
    QTest::newRow("-2") << -2;
    QTest::newRow("-1000") << -1000;
    // INT_MIN is the most negative int, so any negation or subtraction of ms would leave the int
    // range.
    QTest::newRow("lowest") << INT_MIN;
}

void TestPause::negativeDurationsReturnAtOnce() {
    QFETCH(int, ms);
    TestHome home;
    // The counter stands still, so a return here can only come from handling the negative value,
    // never from a deadline being reached.
    FakeTicks ticks(5000);  // a pause that waited for time to pass would never end
    QCOMPARE(Pause(ms), kWaitTimeout);
}

void TestPause::lastsItsFullLengthAcrossTheWrap_data() {
    QTest::addColumn<uint>("start");
    QTest::addColumn<bool>("wraps");
    QTest::newRow("no wrap") << 0u << false;
    // 0x7FFFFF00 lies 256 ticks below the point where the counter's top bit flips. It catches
    // deadlines compared as signed numbers. 0x7FFFFF00 + 400 = 0x80000090, which is still above
    // start when unsigned, so this row does not wrap.
    QTest::newRow("signed wrap") << 0x7FFFFF00u << false;
    // From 0xFFFFFF00, a 400 ms deadline is 0xFFFFFF00 + 400 mod 2^32 = 0x90 = 144. That is below
    // start, so a plain "now >= deadline" test would end the pause at once instead of after 400
    // ms.
    QTest::newRow("counter wraps to 0") << 0xFFFFFF00u << true;
}

void TestPause::lastsItsFullLengthAcrossTheWrap() {
    QFETCH(uint, start);
    QFETCH(bool, wraps);
    TestHome home;
    // The test needs the counter to follow real time here. It measures real elapsed time and
    // expects the counter to have passed 0 in the wrapping row.
    FakeTicks ticks(start, true);
    const int ms = 400;  // longer than the 256 ms left before the wrap
    QElapsedTimer real;
    real.start();
    QCOMPARE(Pause(ms), kWaitTimeout);
    const qint64 took = msSince(real);
    // After about 400 ms from 0xFFFFFF00, the counter has wrapped past 0 and reads below start. In
    // the other two rows it only grows past start.
    QCOMPARE(tickCount() < start, wraps);
    QVERIFY2(took >= ms - 1, qPrintable(QString::number(took)));
    // The upper bound catches a pause that misreads the wrapped deadline and keeps waiting far
    // longer than 400 ms.
    QVERIFY2(took < ms + 2000, qPrintable(QString::number(took)));  // did not hang on
}

void TestPause::followsTheTickCounterNotTheTimers() {
    TestHome home;
    // Start 0xFFFFFFF0 plus 60000 wraps to 59984, which is both the deadline and where
    // advance(60000) leaves the counter. The pause must end when the counter lands exactly on its
    // deadline.
    FakeTicks ticks(0xFFFFFFF0u);  // stands still until a handler moves it
    bool moved = false;
    QTimer::singleShot(30, this, [&] {
        ticks.advance(60000);
        moved = true;
    });
    QElapsedTimer real;
    real.start();
    // Real time allows only about 30 ms plus dispatch before the handler moves the counter.
    // Finishing well under 30 s shows that the pause ended on the counter jump and not on a 60 s
    // timer.
    QCOMPARE(Pause(60000), kWaitTimeout);
    QVERIFY(moved);
    QVERIFY2(msSince(real) < 30000, qPrintable(QString::number(msSince(real))));
}

void TestPause::nestedPausesKeepTheirOwnDeadlines_data() {
    QTest::addColumn<int>("outerMs");
    QTest::addColumn<int>("innerAt");
    QTest::addColumn<int>("innerMs");
    // The inner pause runs from about 50 to 450 ms, well past the outer deadline at 200 ms. The
    // outer pause cannot return until the inner one, which is nested on its stack, unwinds.
    QTest::newRow("inner outlasts the outer deadline") << 200 << 50 << 400;
    // The inner pause runs from about 50 to 150 ms, and control then returns to the outer pause,
    // which must still wait until about 400 ms.
    QTest::newRow("inner ends well before") << 400 << 50 << 100;
}

void TestPause::nestedPausesKeepTheirOwnDeadlines() {
    QFETCH(int, outerMs);
    QFETCH(int, innerAt);
    QFETCH(int, innerMs);
    TestHome home;
    QElapsedTimer real;
    QStringList order;
    qint64 innerStart = -1, innerEnd = -1;
    // The timer fires from the event processing inside the outer Pause, so the inner Pause runs
    // nested within it.
    QTimer::singleShot(innerAt, this, [&] {
        innerStart = msSince(real);
        QCOMPARE(Pause(innerMs), kWaitTimeout);
        innerEnd = msSince(real);
        order << "inner";
    });
    real.start();
    QCOMPARE(Pause(outerMs), kWaitTimeout);
    const qint64 outerEnd = msSince(real);
    order << "outer";

    QCOMPARE(order, (QStringList{"inner", "outer"}));
    QVERIFY(innerEnd - innerStart >= innerMs - 1);
    QVERIFY(outerEnd >= outerMs - 1);
    // The outer pause returns only after the nested inner call has returned, even when its own
    // deadline passed earlier.
    QVERIFY(outerEnd >= innerEnd);
    // Neither waits for the other's deadline beyond its own.
    QVERIFY2(outerEnd < std::max<qint64>(outerMs, innerEnd) + 1000,
             qPrintable(QString::number(outerEnd)));
}

void TestPause::everyPauseEndsWhenQuitting_data() {
    QTest::addColumn<bool>("byQt");  // else quitApplication()
    QTest::newRow("quitApplication") << false;
    // In this row quitting comes from QCoreApplication::exit, and the open pauses must notice it
    // just as they notice quitApplication().
    QTest::newRow("the application's exit") << true;
}

void TestPause::everyPauseEndsWhenQuitting() {
    QFETCH(bool, byQt);
    TestHome home;
    QStringList order;
    int innerResult = 0;
    // At 20 ms, an endless inner pause starts inside the outer one. The quit at 60 ms must end
    // both, innermost first, which gives the order quit, inner, outer.
    QTimer::singleShot(20, this, [&] {
        innerResult = Pause(-1);
        order << "inner";
    });
    QTimer::singleShot(60, this, [&] {
        order << "quit";
        if (byQt)
            QCoreApplication::exit(0);
        else
            quitApplication();
    });
    QCOMPARE(Pause(-1), kWaitAbandoned);
    order << "outer";
    QCOMPARE(innerResult, kWaitAbandoned);
    QCOMPARE(order, (QStringList{"quit", "inner", "outer"}));
    QVERIFY(applicationQuitting());
    // While the quitting flag stays set, even a 5 s pause returns kWaitAbandoned without waiting.
    QCOMPARE(Pause(5000), kWaitAbandoned);  // at once

    // Once the flag is cleared, pauses wait and dispatch again. A 10 ms timer runs inside a 50 ms
    // pause, and the pause ends with kWaitTimeout.
    clearApplicationQuitting();
    QVERIFY(!applicationQuitting());
    bool ran = false;
    QTimer::singleShot(10, this, [&] { ran = true; });
    QCOMPARE(Pause(50), kWaitTimeout);
    QVERIFY(ran);
}

QTEST_MAIN(TestPause)
#include "tst_pause.moc"
