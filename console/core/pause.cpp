#include "pause.h"

#include "nestedwait.h"
#include "ticksource.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace qel {
namespace {

bool g_quitting = false;

bool quitting() {
    return g_quitting || !QCoreApplication::instance() || QCoreApplication::closingDown();
}

// Runs one nested event loop for at most ms milliseconds (no limit for -1).
// Returns false when the application's exit left the loop early.
bool waitAndDispatch(int32_t ms) {
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    bool timedOut = false;
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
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
    // Signed 32-bit arithmetic on the wrapping tick counter, done unsigned to
    // stay defined.
    const uint32_t deadline = tickCount() + static_cast<uint32_t>(d);
    for (;;) {
        if (quitting()) return kWaitAbandoned;
        int32_t r = -1;
        if (d != -1) {
            r = static_cast<int32_t>(deadline - tickCount());
            const bool over = ((r ^ d) > 0) ? (r > d) : (r < 0);
            if (over) return kWaitTimeout;
        }
        if (r == 0) {
            // Handle what is already waiting, then the time is up.
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            return quitting() ? kWaitAbandoned : kWaitTimeout;
        }
        if (!waitAndDispatch(r)) {
            g_quitting = true;
            return kWaitAbandoned;
        }
    }
}

}  // namespace qel
