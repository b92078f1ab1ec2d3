// The discovery scan of one /24 on loopback (127.0.0.0 to 127.0.0.255) with
// two simulated clocks answering, against 256 bare Pause(10) in the same run.
// The scan spends its time in its pauses: goal within 2% of the bare pauses.
// Usage: bench_discoveryscan [runs]   (default 5, each kind alternately)
#include "benchsupport.h"
#include "fakeclock.h"
#include "form.h"
#include "frmDiscoverIP.h"
#include "pause.h"
#include "uiservices.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QUdpSocket>
#include <algorithm>
#include <cstdio>

using namespace qel;

namespace {

double median(QList<double> v) {
    std::sort(v.begin(), v.end());
    const qsizetype n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A free port for the discovery, so the run does not meet a console or
// test on this machine's 16001.
quint16 freePort() {
    QUdpSocket s;
    s.bind(QHostAddress::AnyIPv4, 0);
    return s.localPort();
}

}  // namespace

int main(int argc, char** argv) {
    BenchHome home;
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    CountingUi ui;
    setUiServices(&ui);

    const quint16 port = freePort();
    QList<FakeClock*> clocks;
    for (const char* address : {"127.0.0.2", "127.0.0.3"}) {
        FakeClock::Options o;
        o.address = QHostAddress(QLatin1String(address));
        o.port = 0;
        o.discoveryPort = port;
        auto* clock = new FakeClock(o, &app);
        if (!clock->start()) {
            std::fprintf(stderr, "%s\n", qPrintable(clock->errorString()));
            return 2;
        }
        clocks << clock;
    }

    frmDiscoverIP* w = form<frmDiscoverIP>();
    const QStringList from{"127", "0", "0", "0"}, to{"127", "0", "0", "255"};
    for (int k = 0; k < 4; ++k) {
        w->rangeBoxes()[k]->setText(from[k]);
        w->rangeBoxes()[k + 4]->setText(to[k]);
    }
    w->DiscoveryPort->setText(QString::number(port));

    QList<double> bare, scan;
    int listed = 0;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < 256; ++i) Pause(10);
        bare << double(t.nsecsElapsed()) / 1e6;

        t.restart();
        w->Command5_Click();
        scan << double(t.nsecsElapsed()) / 1e6;
        Pause(50);  // the last replies
        listed = w->List1->count();
    }

    const double b = median(bare), s = median(scan);
    std::printf("%-34s %10s %10s %10s\n", "", "median ms", "best ms", "worst ms");
    std::printf("%-34s %10.1f %10.1f %10.1f\n", "256 x Pause(10)", b,
                *std::min_element(bare.begin(), bare.end()),
                *std::max_element(bare.begin(), bare.end()));
    std::printf("%-34s %10.1f %10.1f %10.1f\n", "scan of 127.0.0.0-255, 2 clocks", s,
                *std::min_element(scan.begin(), scan.end()),
                *std::max_element(scan.begin(), scan.end()));
    std::printf("scan / bare pauses: %.4f (goal at most 1.02); clocks listed: %d; messages: %d\n",
                s / b, listed, ui.boxes);
    unloadForm<frmDiscoverIP>();
    setUiServices(nullptr);
    return listed == 2 && ui.boxes == 0 ? 0 : 1;
}
