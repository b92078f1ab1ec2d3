// The record codec: field layout, text and number forms, the count rule and
// the alarm list's row.
#include "schedulerecord.h"

#include <QRandomGenerator>
#include <QTest>

using namespace qel;

class tst_schedulerecord : public QObject {
    Q_OBJECT
private slots:
    void layoutCoversTheRecord() {
        int next = 0;
        for (int i = 0; i < kRecordFieldCount; ++i) {
            // Fields must follow one another in enum order with no gap or overlap, each starting
            // where the previous one ended, and together fill exactly kRecordLength bytes.
            const FieldLayout& f = fieldLayout(RecordField(i));
            QCOMPARE(f.offset, next);
            next += f.width;
        }
        QCOMPARE(next, kRecordLength);
        // Fixed offsets pin fields near the end and middle of the layout, so a width change
        // anywhere before them shows up here.
        QCOMPARE(fieldLayout(RecordField::AssignedSched).offset, 268);
        QCOMPARE(fieldLayout(RecordField::NoAlarmText).offset, 119);
        QCOMPARE(fieldLayout(RecordField::Zone7).offset, 107);
    }

    void alarmTimeOffsets() {
        ScheduleRecord r;
        r.setText(RecordField::AlarmHour, QStringLiteral("7"));
        r.setText(RecordField::AlarmMinute, QStringLiteral("5"));
        r.setText(RecordField::AlarmSecond, QStringLiteral("9"));
        // Second, minute and hour sit in that order at bytes 84 to 89, two bytes each,
        // left-aligned and blank-padded: "9 5 7 ".
        QCOMPARE(r.bytes().mid(84, 6), QByteArray("9 5 7 "));
        QCOMPARE(r.bytes().left(84), QByteArray(84, '\0'));  // nothing else touched
        // Bytes from 90 on, where the volume starts, stay zero as well.
        QCOMPARE(r.bytes().mid(90), QByteArray(180, '\0'));
        // trimmed() strips the padding blank and gives "7".
        QCOMPARE(r.trimmed(RecordField::AlarmHour), QStringLiteral("7"));
    }

    void texts_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("stored");
        // Text goes into the 40-byte Description field at offset 0 as Windows-1252 bytes. It is
        // cut at 40 bytes and padded with blanks.
        QTest::newRow("45 characters cut to 40")
            << QStringLiteral("123456789012345678901234567890123456789012345")
            << QByteArray("1234567890123456789012345678901234567890");
        QTest::newRow("3 characters and 37 blanks")
            << QStringLiteral("abc") << QByteArray("abc").append(37, ' ');
        QTest::newRow("Windows-1252 letters") << QStringLiteral("Caf\u00e9 \u20ac5")
                                              << QByteArray(
                                                     "Caf\xe9 \x80"
                                                     "5")
                                                     .append(33, ' ');
        // A character with no Windows-1252 byte is stored as "?".
        QTest::newRow("outside Windows-1252")
            << QStringLiteral("Zone \u03a9") << QByteArray("Zone ?").append(34, ' ');
        // Cut on bytes: 39 letters and one that takes a byte of its own.
        QTest::newRow("cut after a code-page letter")
            << QString(39, QLatin1Char('a')) + QStringLiteral("\u00fc\u00fc")
            << QByteArray(39, 'a').append('\xfc');
    }
    void texts() {
        QFETCH(QString, value);
        QFETCH(QByteArray, stored);
        ScheduleRecord r;
        r.setText(RecordField::Description, value);
        // Byte 40 is the next field's first byte; a zero there shows the text stopped at its
        // width.
        QCOMPARE(r.bytes().left(40), stored);
        QCOMPARE(r.bytes().at(40), '\0');
    }

    void volume_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<QByteArray>("stored");
        // Volume is a little-endian signed 16-bit value at bytes 90 and 91. For example, 300 is
        // 0x012C, stored as 2C 01, and -1 is stored as FF FF.
        QTest::newRow("12") << 12 << QByteArray("\x0c\x00", 2);
        QTest::newRow("-1") << -1 << QByteArray("\xff\xff", 2);
        QTest::newRow("300") << 300 << QByteArray("\x2c\x01", 2);
    }
    void volume() {
        QFETCH(int, value);
        QFETCH(QByteArray, stored);
        ScheduleRecord r;
        r.setVolume(int16_t(value));
        QCOMPARE(r.bytes().mid(90, 2), stored);
        QCOMPARE(int(r.volume()), value);
    }

    // Any 270 bytes survive reading every field and writing it back.
    void arbitraryBytesRoundTrip() {
        // Twenty random records. For each field, text(f) must give back every byte, including
        // trailing blanks and bytes that Windows-1252 leaves undefined, or setText would change
        // them on the way back.
        for (int round = 0; round < 20; ++round) {
            QByteArray bytes(kRecordLength, '\0');
            for (char& c : bytes) c = char(QRandomGenerator::global()->bounded(256));
            ScheduleRecord r = ScheduleRecord::fromBytes(bytes);
            QCOMPARE(r.bytes(), bytes);
            for (int i = 0; i < kRecordFieldCount; ++i) {
                const RecordField f = RecordField(i);
                switch (fieldLayout(f).type) {
                    case FieldType::Text:
                        r.setText(f, r.text(f));
                        break;
                    case FieldType::Int16:
                        r.setVolume(r.volume());
                        break;
                    case FieldType::Byte:
                        r.setByte(f, r.byte(f));
                        break;
                }
            }
            QCOMPARE(r.bytes(), bytes);
        }
    }

    void shortInputReadsZeros() {
        // Input shorter than a record is padded with zero bytes to 270: 100 given, 170 added.
        const ScheduleRecord r = ScheduleRecord::fromBytes(QByteArray(100, 'x'));
        QCOMPARE(r.bytes(), QByteArray(100, 'x').append(170, '\0'));
    }

    void count_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<qint64>("records");
        // The count is bytes / 270 rounded half to even. 134 is just under 0.5 and 135 is exactly
        // 0.5, so both give 0. 404 is about 1.496 and stays 1, while 405 is 1.5 and goes up to 2.
        // 675 is 2.5 and goes down to 2, and 945 is 3.5, giving 4.
        QTest::newRow("empty") << qint64(0) << qint64(0);
        QTest::newRow("under half") << qint64(134) << qint64(0);
        QTest::newRow("half of one") << qint64(135) << qint64(0);
        QTest::newRow("one") << qint64(270) << qint64(1);
        QTest::newRow("400") << qint64(400) << qint64(1);
        QTest::newRow("404") << qint64(404) << qint64(1);
        QTest::newRow("405, a half, to even") << qint64(405) << qint64(2);
        QTest::newRow("539") << qint64(539) << qint64(2);
        QTest::newRow("675, a half, to even") << qint64(675) << qint64(2);
        QTest::newRow("945, a half, to even") << qint64(945) << qint64(4);
        QTest::newRow("9999 records") << qint64(9999 * 270) << qint64(9999);
    }
    void count() {
        QFETCH(qint64, bytes);
        QFETCH(qint64, records);
        QCOMPARE(recordCount(bytes), records);
    }

    void listRow_data() {
        QTest::addColumn<QString>("hour");
        QTest::addColumn<QString>("minute");
        QTest::addColumn<QList<int>>("days");    // 0 = Sunday
        QTest::addColumn<QList<int>>("zones");   // 1..12
        QTest::addColumn<QStringList>("cells");  // Time, Day(s), Alarm Zones
        // Time shows the hour right-aligned in two characters and the minute as two digits. Day(s)
        // has one letter for each set day from Sunday, and "." otherwise. Zones give "X " or ". "
        // for each of the twelve zones.
        QTest::newRow("13:00 Monday, zones 1 and 8")
            << "13"
            << "0" << QList<int>{1} << QList<int>{1, 8}
            << QStringList{"13:00", ".M.....", "X . . . . . . X . . . . "};
        QTest::newRow("7:05 every day, all zones")
            << "7"
            << "5" << QList<int>{0, 1, 2, 3, 4, 5, 6}
            << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}
            << QStringList{" 7:05", "SMTWTFS", "X X X X X X X X X X X X "};
        QTest::newRow("Monday to Friday, no zone")
            << "0"
            << "30" << QList<int>{1, 2, 3, 4, 5} << QList<int>{}
            << QStringList{" 0:30", ".MTWTF.", ". . . . . . . . . . . . "};
    }
    void listRow() {
        QFETCH(QString, hour);
        QFETCH(QString, minute);
        QFETCH(QList<int>, days);
        QFETCH(QList<int>, zones);
        QFETCH(QStringList, cells);
        ScheduleRecord r;
        r.setText(RecordField::AlarmHour, hour);
        r.setText(RecordField::AlarmMinute, minute);
        for (int d : days) r.setByte(kDayFields[d], 1);
        for (int z : zones) r.setByte(kZoneFields[z - 1], 1);
        // If Tuesday was not set, it now holds 2, which must still show "."; a set Tuesday stays 1
        // and shows "T".
        r.setByte(RecordField::DayTue, r.byte(RecordField::DayTue) ? 1 : 2);  // only 1 counts
        r.setText(RecordField::Description, QStringLiteral("Lunch"));
        r.setText(RecordField::AlarmFunction, QStringLiteral("Silence"));
        r.setText(RecordField::AssignedSched, QStringLiteral("3"));
        r.setVolume(9);
        // 42 is passed only to appear in the Rec Cnt column; the row must have kAlarmListColumns
        // cells.
        const QStringList row = alarmListRow(r, 42);
        QCOMPARE(row.size(), kAlarmListColumns);
        QCOMPARE(row[0], cells[0]);
        QCOMPARE(row[1], cells[1]);
        // Description and function cells keep their padding, at 40 and 55 characters. Volume shows
        // as plain "9", and the schedule shows its stored two characters, "3 ".
        QCOMPARE(row[2], QStringLiteral("Lunch").leftJustified(40));
        QCOMPARE(row[3], QStringLiteral("Silence").leftJustified(55));
        QCOMPARE(row[4], cells[2]);
        QCOMPARE(row[5], QStringLiteral("9"));
        QCOMPARE(row[6], QStringLiteral("3 "));
        QCOMPARE(row[kRecCntColumn], QStringLiteral("42"));
    }
};

QTEST_APPLESS_MAIN(tst_schedulerecord)
#include "tst_schedulerecord.moc"
