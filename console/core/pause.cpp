#include "pause.h"

#include "nestedwait.h"
#include "ticksource.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace qel {
namespace {

bool g_quitting = false;

constexpr int kShortPoll = 20;                 // ms
constexpr qint64 kFinalSleepNs = 2 * 1000000;  // the last 2 ms of a pause

// The deadline test on r, the milliseconds left of a pause of d >= 0: over
// when r and d share a sign and r exceeds d (the counter passed the deadline
// and wrapped on), or when r is negative.
bool over(int32_t r, int32_t d) {
    return ((r ^ d) > 0) ? (r > d) : (r < 0);
}

bool quitting() {
    return g_quitting || !QCoreApplication::instance() || QCoreApplication::closingDown();
}

// Runs one nested event loop for at most ms milliseconds (no limit for -1),
// or until due() says the tick counter has reached the deadline.
// Returns false when the application's exit left the loop early.
bool waitAndDispatch(int32_t ms, const std::function<bool()>& due) {
    QEventLoop loop;
    bool timedOut = false;
    auto end = [&] {
        timedOut = true;
        loop.quit();
    };
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, end);
    // The kernel lets poll() oversleep by 0.1 % of its time-out (2 ms in
    // 2 s); a short idle tick keeps every poll short and so on time. It also
    // looks at the tick counter, which need not run with the timers.
    QTimer keepShort;
    keepShort.setTimerType(Qt::PreciseTimer);
    QObject::connect(&keepShort, &QTimer::timeout, &loop, [&] {
        if (due()) end();
    });
    if (ms > kShortPoll) keepShort.start(kShortPoll);
    if (ms >= 0) timer.start(ms);
    loop.exec();
    // Nobody but the application's exit leaves this loop early: it tells
    // every running loop to stop, and a new one returns at once.
    return timedOut;
}

}  // namespace

bool applicationQuitting() {
    return quitting();
}

void clearApplicationQuitting() {
    g_quitting = false;
    if (!QCoreApplication::instance()) return;
    // An exit() outside the main loop makes every later loop return at once,
    // until the main loop runs again; run it for a moment to forget the exit.
    QEventLoop probe;
    bool ran = false;
    QTimer::singleShot(0, &probe, [&] {
        ran = true;
        probe.quit();
    });
    probe.exec();
    if (ran) return;
    QObject scope;
    QTimer::singleShot(0, &scope, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

void quitApplication() {
    g_quitting = true;
    QCoreApplication::exit(0);
}

int32_t Pause(int32_t d) {
    // Durations below -1 would wait for a wrapped deadline; take them as over.
    if (d < -1) return kWaitTimeout;
    const NestedWait wait;
    QElapsedTimer real;
    real.start();
    const qint64 realEnd = qint64(d) * 1000000;  // ns after the start
    // Signed 32-bit arithmetic on the wrapping tick counter, done unsigned to
    // stay defined.
    const uint32_t deadline = tickCount() + static_cast<uint32_t>(d);
    for (;;) {
        if (quitting()) return kWaitAbandoned;
        int32_t r = -1;
        if (d != -1) {
            r = static_cast<int32_t>(deadline - tickCount());
            if (over(r, d)) return kWaitTimeout;
            // Timers and poll() count whole milliseconds, which would make
            // every pause late by up to one; the last fraction is slept.
            const qint64 left = realEnd - real.nsecsElapsed();
            if (left > 0 && left <= kFinalSleepNs) {
                std::this_thread::sleep_for(std::chrono::nanoseconds(left));
                continue;
            }
            if (r == 0) {
                // Handle what is already waiting, then the time is up.
                QCoreApplication::sendPostedEvents();
                QCoreApplication::processEvents(QEventLoop::AllEvents);
                return quitting() ? kWaitAbandoned : kWaitTimeout;
            }
            // Wake shortly before the end, then sleep the rest.
            if (left > kFinalSleepNs)
                r = int32_t(std::min<qint64>(r, (left - kFinalSleepNs / 2) / 1000000));
        }
        const auto due = [&] {
            const int32_t ticksLeft = static_cast<int32_t>(deadline - tickCount());
            return ticksLeft == 0 || over(ticksLeft, d);
        };
        if (!waitAndDispatch(r, due)) {
            g_quitting = true;
            return kWaitAbandoned;
        }
    }
}

}  // namespace qel
