// CPU time of an idle console: the clock service window loaded, the serial
// port open on a pseudo-terminal, nothing arriving. Goal: under 1% of one core.
// Usage: bench_idle_serial [seconds]   (default 10)
#include "benchsupport.h"
#include "clocktransport.h"
#include "form.h"
#include "frmCommands.h"
#include "frmCommunications.h"
#include "seriallink.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <cstdio>
#include <pty.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace qel;

namespace {

// Adds user and system CPU time for the whole process, taking seconds and microseconds from
// getrusage.
double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    BenchHome home;
    {
        // The block scope closes the file, so the settings that choose serial communication are on
        // disk before any form reads them.
        QFile ini(home.path() + QStringLiteral("/data.ini"));
        if (!ini.open(QIODevice::WriteOnly)) return 2;
        ini.write("[CommMethod]\r\nRemoteIP=127.0.0.1\r\nEthernet=0\r\nSerial=1\r\n");
    }

    int master = -1, slave = -1;
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return 2;
    }
    // The slave's device name is exported as QELWIRELESS_COM1, and setCommPort(1) below selects
    // COM1.
    qputenv("QELWIRELESS_COM1", name);

    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;

    SerialLink& port = mainSerialPort();
    port.setCommPort(1);
    port.setSettings(QStringLiteral("9600,n,8,1"));
    frmCommands* w = form<frmCommands>();
    if (!port.portOpen()) {
        std::fprintf(stderr, "serial port did not open on %s\n", name);
        return 1;
    }

    // One reply first, to be sure the read path is live.
    const QByteArray reply =
        "*! 0993701       12         "
        "2xxxxx#";
    // Exits with 2 if the master takes fewer bytes than the reply holds.
    if (::write(master, reply.constData(), size_t(reply.size())) != reply.size()) return 2;
    QElapsedTimer waited;
    waited.start();
    // Processes events in slices of up to 50 ms until Text3 shows the reply's field or 2 seconds
    // pass.
    while (w->Text3->text() != QStringLiteral("       12") && waited.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (w->Text3->text() != QStringLiteral("       12")) {
        std::fprintf(stderr, "the reply did not arrive\n");
        return 1;
    }

    // CPU time is counted only around the event loop, after the start-up and the first reply.
    const double before = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    // A precise timer ends the loop after the requested seconds, so the wall time stays close to
    // them.
    QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, &app, &QCoreApplication::quit);
    app.exec();
    const double used = cpuSeconds() - before;
    const double elapsed = wall.elapsed() / 1000.0;
    std::printf(
        "idle console, serial port open: %.3f s CPU in %.1f s = %.2f%% of one core "
        "(goal: under 1%%)\n",
        used, elapsed, 100.0 * used / elapsed);

    // The forms are unloaded before the port is closed, and the pseudo-terminal's descriptors are
    // closed last.
    unloadForm<frmCommands>();
    unloadForm<frmCommunications>();
    port.setPortOpen(false);
    ::close(slave);
    ::close(master);
    // Exits with 0 only when usage was under 1% of one core.
    return 100.0 * used / elapsed < 1.0 ? 0 : 1;
}
