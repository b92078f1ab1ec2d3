#include "pause.h"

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

}  // namespace

bool applicationQuitting() { return quitting(); }

void clearApplicationQuitting() { g_quitting = false; }

void quitApplication() {
    g_quitting = true;
    QCoreApplication::exit(0);
}

int32_t Pause(int32_t d) {
    if (d < -1) return kWaitTimeout;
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
            return kWaitTimeout;
        }
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        bool timedOut = false;
        QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
            timedOut = true;
            loop.quit();
        });
        if (r > 0) timer.start(r);
        loop.exec();
        // Nobody but the application's exit leaves this loop early: it tells
        // every running loop to stop, and a new one returns at once.
        if (!timedOut) {
            g_quitting = true;
            return kWaitAbandoned;
        }
    }
}

}  // namespace qel
