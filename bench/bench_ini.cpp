// Time per call of ReadIni and WriteIni on a data.ini of 200 keys.
#include "inihelpers.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace qel;

namespace {

// A program folder holding a data.ini of 200 keys in ten sections.
class Folder {
public:
    Folder() {
        qputenv("QELWIRELESS_HOME", m_dir.path().toLocal8Bit());
        for (int s = 0; s < 10; ++s)
            for (int k = 0; k < 20; ++k)
                WriteIni(QStringLiteral("Section%1").arg(s), QStringLiteral("Key%1").arg(k),
                         QStringLiteral("value of key %1 in section %2").arg(k).arg(s),
                         dataIniPath());
    }

private:
    QTemporaryDir m_dir;
};

void BM_ReadIni(benchmark::State& state) {
    Folder folder;
    for (auto _ : state) {
        // The last key of the last section: the whole file is scanned.
        benchmark::DoNotOptimize(ReadIni(QStringLiteral("Section9"), QStringLiteral("Key19"),
                                         QStringLiteral("0"), dataIniPath()));
    }
}
BENCHMARK(BM_ReadIni)->Unit(benchmark::kMicrosecond);

void BM_WriteIni(benchmark::State& state) {
    Folder folder;
    int i = 0;
    for (auto _ : state) {
        // A key in the middle of the file, with a new value each time.
        WriteIni(QStringLiteral("Section5"), QStringLiteral("Key10"), QString::number(++i),
                 dataIniPath());
    }
}
BENCHMARK(BM_WriteIni)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
