// Listing a 9,999-record file (2.7 MB) into the alarm list, and a supervision
// file of as many clocks (the supervision window's limit) into its list, which
// a monitor pass lists again after every clock it polls; each against reading
// the same file alone, in one run: the median of paired rounds, and of their
// ratio. Goal: the listing under 50 ms and within 10 times the read. The
// drawing of the rows in sight follows apart: it costs the same whatever the
// size of the file.
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_recordlist [rounds]
#include "Supervision.h"
#include "form.h"
#include "frmCommunications.h"
#include "navigatortestkit.h"
#include "settingcheckbox.h"
#include "recordfile.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace qel;
using namespace qel::test;

namespace {

constexpr int kRecords = 9999;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <typename F>
double msOf(F&& once) {
    QElapsedTimer t;
    t.start();
    once();
    return double(t.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;

    TestHome home;
    ScriptedUi ui;
    QByteArray bytes;
    bytes.reserve(kRecords * kRecordLength);
    for (int i = 1; i <= kRecords; ++i) bytes += sampleRecord(i % 60 + 1).bytes();
    home.write(QStringLiteral("big.qel"), bytes);
    const QString path = home.file(QStringLiteral("big.qel"));

    BareEditor ed;
    ed.window.resize(1000, 600);
    ed.listview1.setParent(&ed.window);
    ed.listview1.setGeometry(0, 0, 1000, 600);
    ed.window.show();
    if (!ed.nav.OpenUserFile(path) || ed.list().rowCount() != kRecords) {
        std::fprintf(stderr, "the file did not open\n");
        return 1;
    }

    RecordFile file;
    if (!file.open(path)) return 1;

    std::printf("%-28s %9s %9s %9s %7s\n", "9,999 records, median ms", "listing", "drawing", "read",
                "ratio");
    for (bool sorted : {false, true}) {
        ed.listview1.setSortingEnabled(sorted);
        if (sorted) ed.listview1.sortByColumn(0, Qt::AscendingOrder);
        std::vector<double> list, draw, read, ratio;
        for (int r = 0; r < rounds; ++r) {
            // The listing: the rows into the view and the view laid out again;
            // then the visible rows drawn, as the operator waits for them.
            const double l = msOf([&] {
                ed.nav.GetAllRecords();
                ed.listview1.doItemsLayout();
            });
            const double p = msOf([] { QCoreApplication::processEvents(); });
            QList<ScheduleRecord> records;
            const double d = msOf([&] { file.readRange(1, kRecords, records); });
            list.push_back(l);
            draw.push_back(p);
            read.push_back(d);
            ratio.push_back(l / d);
        }
        std::printf("%-28s %9.2f %9.2f %9.2f %7.1f\n", sorted ? "sorted by time" : "file order",
                    median(list), median(draw), median(read), median(ratio));
    }
    ed.listview1.setSortingEnabled(false);

    // The supervision window on a file of as many clocks.
    QByteArray clocks;
    clocks.reserve(kRecords * kRecordLength);
    for (int i = 1; i <= kRecords; ++i) {
        ScheduleRecord r;
        // Numbered from the end, so that sorting has work to do.
        r.setText(RecordField::Description,
                  QString::number(kRecords + 1 - i).rightJustified(4, QLatin1Char('0')) +
                      QStringLiteral(" Clock in room ") + QString::number(i));
        r.setText(RecordField::MasterTime, QStringLiteral("301410121226"));
        r.setText(RecordField::SlaveTime, QStringLiteral("302110121226"));
        r.setText(RecordField::Status, QStringLiteral("Incorrect Time"));
        clocks += r.bytes();
    }
    home.write(QStringLiteral("clocks.qel"), clocks);
    const QString clocksPath = home.file(QStringLiteral("clocks.qel"));
    home.write(QStringLiteral("data.ini"),
               "[Supervision]\r\nAlarmDir=" + clocksPath.toUtf8() + "\r\n");
    Supervision* sup = form<Supervision>();
    sup->resize(1000, 600);
    sup->show();
    if (sup->Navigator1->No_Of_rec != kRecords) {
        std::fprintf(stderr, "the supervision file did not open\n");
        return 1;
    }
    RecordFile supFile;
    if (!supFile.open(clocksPath)) return 1;
    for (bool sorted : {false, true}) {
        sup->SortList->setChecked(sorted);
        std::vector<double> list, draw, read, ratio;
        for (int r = 0; r < rounds; ++r) {
            const double l = msOf([&] {
                sup->Navigator1->GetAllRecords2();
                sup->listview2->doItemsLayout();
            });
            const double p = msOf([] { QCoreApplication::processEvents(); });
            QList<ScheduleRecord> records;
            const double d = msOf([&] { supFile.readRange(1, kRecords, records); });
            list.push_back(l);
            draw.push_back(p);
            read.push_back(d);
            ratio.push_back(l / d);
        }
        std::printf("%-28s %9.2f %9.2f %9.2f %7.1f\n",
                    sorted ? "supervision, sorted" : "supervision, file order", median(list),
                    median(draw), median(read), median(ratio));
    }
    unloadForm<Supervision>();
    unloadForm<frmCommunications>();
    return 0;
}
