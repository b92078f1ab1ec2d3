// "Send Schedule to the Clock" of a 99-record file to the fake clock, with
// AlarmDelay 10 ms and one copy of each frame, against the sum of its waits:
// two downloads of 100 frames with 10 ms after each and two end frames with
// 1 s after each, and the 10 s between the downloads (14 s). One run.
// Goal: under 1% over the waits.
#include "Alarmentry.h"
#include "benchsupport.h"
#include "fakeclock.h"
#include "form.h"
#include "frmCommunications.h"
#include "navigatortestkit.h"
#include "sharedstate.h"
#include "udplink.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalBlocker>
#include <cstdio>

using namespace qel;

int main(int argc, char** argv) {
    BenchHome home;
    QApplication app(argc, argv);
    CountingUi ui;
    setUiServices(&ui);

    // The clock on a free port of its own loopback address.
    FakeClock::Options o;
    o.address = QHostAddress(QStringLiteral("127.0.0.2"));
    o.port = 0;
    o.discoveryPort = 0;
    FakeClock clock(o);
    if (!clock.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(clock.errorString()));
        return 2;
    }

    const QString path = home.path() + QStringLiteral("/Big.qel");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(test::sampleFile(99)) != 99 * 270) return 2;
        QFile ini(home.path() + QStringLiteral("/data.ini"));
        if (!ini.open(QIODevice::WriteOnly)) return 2;
        ini.write("[CommMethod]\r\nRemoteIP=127.0.0.2\r\n[Alarm]\r\nActiveGroup=1\r\nAlarmDir=" +
                  path.toUtf8() + "\r\n");
    }
    frmCommunications* comm = form<frmCommunications>();
    {
        const QSignalBlocker b1(comm->Check1), b2(comm->Check2);
        comm->Check1->setValue(1);
        comm->Check2->setValue(0);
    }
    Alarmentry* w = form<Alarmentry>();
    w->udpBroadcast->setRemotePort(clock.commandPort());
    AlarmDelay = 10;
    SendPackets = 1;

    const double waits = 2 * 100 * 10 + 2 * 1000 + 10000;
    QElapsedTimer t;
    t.start();
    w->Command1_Click();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    clock.waitForFrames(2 * 102, 2000);

    const int frames = int(clock.frames().size());
    std::printf(
        "Send Schedule, 99 records: %.1f ms; waits %.0f ms; over by %.3f%% (goal under "
        "1%%); frames %d of %d; messages %d\n",
        ms, waits, (ms / waits - 1) * 100, frames, 2 * 102, ui.boxes);
    unloadForm<Alarmentry>();
    unloadForm<frmCommunications>();
    setUiServices(nullptr);
    return frames == 2 * 102 && ui.boxes == 0 && ms < waits * 1.01 ? 0 : 1;
}
