// The record list's rows: file order, sorting by a column's text, and the
// record each row shows.
#include "recordlistmodel.h"

#include <QItemSelectionModel>
#include <QTest>

using namespace qel;

namespace {

// Records whose "Time" cells are the given hours.
QList<ScheduleRecord> hours(const QList<int>& list) {
    // Each record gets only an hour and minute 0, so its Time cell reads like " 8:00" or "12:00".
    // Every other field stays zero, and the model numbers the records 1, 2, 3 by their place in
    // the list.
    QList<ScheduleRecord> out;
    for (int h : list) {
        ScheduleRecord r;
        r.setText(RecordField::AlarmHour, QString::number(h));
        r.setText(RecordField::AlarmMinute, QStringLiteral("0"));
        out.append(r);
    }
    return out;
}

QList<int> shown(const RecordListModel& m) {
    QList<int> out;
    // Lists the record number behind each row, top to bottom, so a whole row order can be compared
    // at once.
    for (int row = 0; row < m.rowCount(); ++row) out.append(m.recordAt(row));
    return out;
}

}  // namespace

class tst_recordlistmodel : public QObject {
    Q_OBJECT
private slots:
    void order_data() {
        QTest::addColumn<QList<int>>("hours");
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("descending");
        QTest::addColumn<QList<int>>("records");  // by row
        // Column -1 asks for no sorting, which leaves the rows in file order: records 1 to n.
        QTest::newRow("file order") << QList<int>{12, 8, 10} << -1 << false << QList<int>{1, 2, 3};
        // " 8:00" sorts before "10:00": the text, blank first.
        QTest::newRow("by time") << QList<int>{12, 8, 10} << 0 << false << QList<int>{2, 3, 1};
        // Descending reverses the text order: "12:00" (record 1), "10:00" (3), " 8:00" (2).
        QTest::newRow("by time, descending")
            << QList<int>{12, 8, 10} << 0 << true << QList<int>{1, 3, 2};
        // Records 2 and 4 both read " 7:00", and records 1 and 3 both read " 9:00". Within each
        // tie the lower record number stays first, so the sort must be stable.
        QTest::newRow("ties keep file order")
            << QList<int>{9, 7, 9, 7} << 0 << false << QList<int>{2, 4, 1, 3};
    }
    void order() {
        QFETCH(QList<int>, hours);
        QFETCH(int, column);
        QFETCH(bool, descending);
        QFETCH(QList<int>, records);
        std::unique_ptr<RecordListModel> m(newAlarmListModel(nullptr));
        m->setRecords(::hours(hours), column,
                      descending ? Qt::DescendingOrder : Qt::AscendingOrder);
        QCOMPARE(shown(*m), records);
        for (int row = 0; row < records.size(); ++row) {
            // rowOf is the inverse of recordAt. The Rec Cnt cell shows the record number through
            // both text() and data().
            QCOMPARE(m->rowOf(records[row]), row);
            QCOMPARE(m->text(row, kRecCntColumn), QString::number(records[row]));
            QCOMPARE(m->data(m->index(row, kRecCntColumn)).toString(),
                     QString::number(records[row]));
        }
        // Record 0 and numbers past the last record have no row (-1), and a row past the end maps
        // to record 0. Column 7's header reads "Rec Cnt".
        QCOMPARE(m->rowOf(0), -1);
        QCOMPARE(m->rowOf(int(records.size()) + 1), -1);
        QCOMPARE(m->recordAt(int(records.size())), 0);
        QCOMPARE(m->headerData(7, Qt::Horizontal).toString(), QStringLiteral("Rec Cnt"));
    }

    // Sorting moves the selection with its record.
    void selectionFollowsSorting() {
        std::unique_ptr<RecordListModel> m(newAlarmListModel(nullptr));
        m->setRecords(hours({12, 8, 10}));
        QItemSelectionModel sel(m.get());
        // Row 0 is record 1 ("12:00"). After the ascending sort it comes last, at row 2, and the
        // current index must have moved there with it.
        sel.setCurrentIndex(m->index(0, 0), QItemSelectionModel::SelectCurrent);
        m->sort(0, Qt::AscendingOrder);
        QCOMPARE(m->recordAt(sel.currentIndex().row()), 1);
        QCOMPARE(sel.currentIndex().row(), 2);
        // Sorting by -1 restores file order, so record 1 and the current index return to row 0.
        m->sort(-1);
        QCOMPARE(sel.currentIndex().row(), 0);
        m->clear();
        QCOMPARE(m->rowCount(), 0);
    }

    // Cells of blank-padded fields are shown without their trailing blanks
    // (leading ones kept), the records keep their bytes.
    void shownWithoutPadding_data() {
        QTest::addColumn<bool>("alarms");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("shown");
        // The alarm model shows the description in column 2 and the function in column 3. The
        // supervision model shows the description in column 0 and the status in column 3.
        QTest::newRow("Description") << true << 2 << " Fire drill";
        QTest::newRow("Alarm Function") << true << 3 << "Siren, 3S or 25 min relay";
        QTest::newRow("Clock# + Description") << false << 0 << " Fire drill";
        QTest::newRow("Status") << false << 3 << "No Response";
    }
    void shownWithoutPadding() {
        QFETCH(bool, alarms);
        QFETCH(int, column);
        QFETCH(QString, shown);
        ScheduleRecord r;
        r.setText(RecordField::Description, QStringLiteral(" Fire drill"));
        r.setText(RecordField::AlarmFunction, QStringLiteral("Siren, 3S or 25 min relay"));
        r.setText(RecordField::Status, QStringLiteral("No Response"));
        // Kept to prove that showing the record leaves its own bytes as they were.
        const QByteArray bytes = r.bytes();
        std::unique_ptr<RecordListModel> m(alarms ? newAlarmListModel(nullptr)
                                                  : newSupervisionListModel(nullptr));
        m->setRecords({r});
        // data() trims only trailing blanks, so the leading blank of " Fire drill" stays. text()
        // keeps the padding, so it still has a blank after the shown text.
        QCOMPARE(m->data(m->index(0, column)).toString(), shown);
        QVERIFY(m->text(0, column).startsWith(shown + QLatin1Char(' ')));
        QCOMPARE(r.bytes(), bytes);
    }
};

QTEST_APPLESS_MAIN(tst_recordlistmodel)
#include "tst_recordlistmodel.moc"
