// The record file: opening (and creating), counting, reading and writing by
// record number; a write the disk cannot take leaves no torn record.
#include "recordfile.h"
#include "smalldisk.h"

#include <QDir>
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

    // 45 records leave 138 bytes of their last page free: an append reaches
    // the disk only in part. It is cut back, says why, and the count stays.
    void fullDiskLeavesNoTornRecord() {
        const QString folder = dir.filePath(QStringLiteral("disk"));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("disk")));
        qel::test::SmallDisk disk;
        if (const QString why = disk.mount(folder, 256 * 1024); !why.isEmpty())
            QSKIP(qPrintable(why));
        const QString p = folder + QStringLiteral("/NewFile.QEL");
        QByteArray old;
        for (char c = 0; c < 45; ++c) old += QByteArray(kRecordLength, char('A' + c % 26));
        {
            QFile f(p);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(old), old.size());
        }
        QVERIFY(disk.fill(0));
        RecordFile file;
        QVERIFY(file.open(p));
        QVERIFY(!file.write(46, filled('n')));
        QCOMPARE(file.errorString(), QStringLiteral("disk full"));
        QCOMPARE(file.count(), 45);
        QCOMPARE(fileBytes(p), old);
        // A record in place needs no new room.
        QVERIFY(file.write(45, filled('z')));
        QCOMPARE(fileBytes(p), old.left(44 * kRecordLength) + QByteArray(kRecordLength, 'z'));
        file.close();
        QVERIFY(file.open(p));
        QCOMPARE(file.count(), 45);
    }
};

QTEST_APPLESS_MAIN(tst_recordfile)
#include "tst_recordfile.moc"
