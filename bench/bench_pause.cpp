// How long Pause(d) overshoots d: median and worst of 20 runs for each d,
// measured with a nanosecond timer.
#include "pause.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <algorithm>
#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const int runs = 20;
    std::printf("%8s %14s %14s %14s\n", "d (ms)", "median (ms)", "worst (ms)", "best (ms)");
    for (const int d : {10, 500, 2000}) {
        QList<double> overshoot;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer t;
            t.start();
            qel::Pause(d);
            overshoot.append(double(t.nsecsElapsed()) / 1e6 - d);
        }
        std::sort(overshoot.begin(), overshoot.end());
        const double median = (overshoot[runs / 2 - 1] + overshoot[runs / 2]) / 2;
        std::printf("%8d %14.3f %14.3f %14.3f\n", d, median, overshoot.last(), overshoot.first());
    }
    return 0;
}
