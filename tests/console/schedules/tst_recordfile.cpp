// The record file: opening (and creating), counting, reading and writing by
// record number; a write the disk cannot take leaves no torn record.
#include "recordfile.h"
#include "smalldisk.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace qel;

namespace {

ScheduleRecord filled(char c) {
    return ScheduleRecord::fromBytes(QByteArray(kRecordLength, c));
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class tst_recordfile : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    QString pathWith(const QByteArray& bytes) {
        const QString p = dir.filePath(QStringLiteral("f.qel"));
        QFile f(p);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("fixture");
        f.write(bytes);
        return p;
    }

private slots:
    void createsAMissingFileEmpty() {
        const QString p = dir.filePath(QStringLiteral("new.qel"));
        RecordFile file;
        QVERIFY(file.open(p));
        QVERIFY(QFile::exists(p));
        QCOMPARE(file.count(), 0);
        ScheduleRecord r;
        QVERIFY(!file.read(1, r));
        QCOMPARE(file.errorString(), QStringLiteral("Bad record number"));
    }

    void cannotOpen() {
        RecordFile file;
        QVERIFY(file.open(pathWith(QByteArray(270, 'a'))));
        QVERIFY(!file.open(dir.filePath(QStringLiteral("missing/folder/x.qel"))));
        QVERIFY(!file.isOpen());  // the earlier file is closed as well
        QVERIFY(!file.errorString().isEmpty());
        QCOMPARE(file.count(), 0);
        QVERIFY(!file.write(1, filled('b')));
    }

    void partialLastRecordReadsZeros() {
        // 405 bytes: two records, the second with 135 bytes of its own.
        RecordFile file;
        QVERIFY(file.open(pathWith(QByteArray(270, 'a') + QByteArray(135, 'b'))));
        QCOMPARE(file.count(), 2);
        ScheduleRecord r;
        QVERIFY(file.read(1, r));
        QVERIFY(file.read(2, r));
        QCOMPARE(r.bytes(), QByteArray(135, 'b') + QByteArray(135, '\0'));
        QVERIFY(!file.read(3, r));
        QVERIFY(!file.read(0, r));
    }

    void writesByNumber() {
        const QString p = pathWith(QByteArray(270, 'a') + QByteArray(270, 'b'));
        RecordFile file;
        QVERIFY(file.open(p));
        QVERIFY(file.write(2, filled('c')));
        // In the file at once, for any other reader.
        QCOMPARE(fileBytes(p), QByteArray(270, 'a') + QByteArray(270, 'c'));
        QVERIFY(file.write(3, filled('d')));  // appends
        QCOMPARE(file.count(), 3);
        QVERIFY(!file.write(5, filled('e')));  // never leaves a hole
        QVERIFY(!file.write(0, filled('e')));
        QCOMPARE(fileBytes(p), QByteArray(270, 'a') + QByteArray(270, 'c') + QByteArray(270, 'd'));
        QList<ScheduleRecord> all;
        QVERIFY(file.readRange(1, 3, all));
        QCOMPARE(all.size(), 3);
        QCOMPARE(all[2], filled('d'));
        QVERIFY(!file.readRange(2, 3, all));
    }

    // 45 records leave 138 bytes of their last page free: record 46 reaches
    // the disk only in part, whether it is appended or fills out a partial
    // last record of 136 bytes. The file is cut back to what it was, the
    // write says why, and the count stays.
    void fullDiskLeavesNoTornRecord_data() {
        QTest::addColumn<int>("tail");  // bytes of record 46 already there
        QTest::addColumn<qint64>("count");
        QTest::newRow("append") << 0 << qint64(45);
        QTest::newRow("partial last record") << 136 << qint64(46);
    }
    void fullDiskLeavesNoTornRecord() {
        QFETCH(int, tail);
        QFETCH(qint64, count);
        QTemporaryDir here;
        qel::test::SmallDisk disk;
        if (const QString why = disk.mount(here.path(), 256 * 1024); !why.isEmpty())
            QSKIP(qPrintable(why));
        const QString p = here.filePath(QStringLiteral("NewFile.QEL"));
        QByteArray old;
        for (char c = 0; c < 45; ++c) old += QByteArray(kRecordLength, char('A' + c % 26));
        old += QByteArray(tail, 't');
        {
            QFile f(p);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(old), old.size());
        }
        QVERIFY(disk.fill(0));
        RecordFile file;
        QVERIFY(file.open(p));
        QCOMPARE(file.count(), count);
        QVERIFY(!file.write(46, filled('n')));
        QCOMPARE(file.errorString(), QStringLiteral("disk full"));
        QCOMPARE(file.count(), count);
        QCOMPARE(fileBytes(p), old);
        // A whole record in place needs no new room.
        QVERIFY(file.write(45, filled('z')));
        old.replace(44 * kRecordLength, kRecordLength, QByteArray(kRecordLength, 'z'));
        QCOMPARE(fileBytes(p), old);
        file.close();
        QVERIFY(file.open(p));
        QCOMPARE(file.count(), count);
    }
};

QTEST_APPLESS_MAIN(tst_recordfile)
#include "tst_recordfile.moc"
