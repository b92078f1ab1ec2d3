// The alarm function table and the frames a schedule download builds from
// records.
#include "alarmfunctions.h"
#include "scheduleframes.h"

#include <QSet>
#include <QTest>

using namespace qel;

namespace {

// Builds an alarm record with the given time, assigned schedule "1" and volume 12. The frame tests
// below expect these values in each alarm frame.
ScheduleRecord alarm(const QString& hour, const QString& minute, const QString& second) {
    ScheduleRecord r;
    r.setText(RecordField::AlarmHour, hour);
    r.setText(RecordField::AlarmMinute, minute);
    r.setText(RecordField::AlarmSecond, second);
    r.setText(RecordField::AssignedSched, QStringLiteral("1"));
    r.setVolume(12);
    return r;
}

// The time and volume that alarm() sets do not appear in the mode frames expected below; only the
// description's parts do.
ScheduleRecord modeRecord(const QString& description) {
    ScheduleRecord r = alarm(QStringLiteral("7"), QStringLiteral("5"), QStringLiteral("9"));
    r.setText(RecordField::Description, description);
    return r;
}

}  // namespace

class tst_scheduleframes : public QObject {
    Q_OBJECT
private slots:
    void table() {
        const QStringList& names = AlarmFunctionNames();
        QCOMPARE(names.size(), kAlarmFunctionCount);
        // Building a set from the names checks that no two entries are equal, so a lookup by name
        // can return only one code.
        QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), kAlarmFunctionCount);
        QCOMPARE(names.first(), QStringLiteral("Beep26 or relay On"));
        // Entry 21 (index 20) has two blanks after "1Tl,". The lookup row that uses one blank must
        // fail, because names are matched exactly.
        QCOMPARE(names[20], QStringLiteral("Bell, Lg, 1Tl,  6S or 19 sec relay"));
        QCOMPARE(names.last(), QStringLiteral("Display 9999"));
    }

    void lookup_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("whole");     // "" = none
        QTest::addColumn<QString>("download");  // "" = none
        // For names in the download range, WholeTable and Download give the same two-digit code;
        // the first entry gives "01".
        QTest::newRow("53") << "Tone, Steady Alert, 60S"
                            << "53"
                            << "53";
        QTest::newRow("43") << "Pulse, 57S or 20 min relay"
                            << "43"
                            << "43";
        QTest::newRow("first") << "Beep26 or relay On"
                               << "01"
                               << "01";
        QTest::newRow("last downloaded") << "West Chime 12:00"
                                         << "76"
                                         << "76";
        // Display entries have codes (77 to 83 here) only in the whole table. The download range
        // ends at 76, so Download gives them no code.
        QTest::newRow("display") << "Display 3333"
                                 << "77"
                                 << "";
        QTest::newRow("last display") << "Display 9999"
                                      << "83"
                                      << "";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
        // Matching is case sensitive, and a missing blank also fails. Trailing blanks are ignored,
        // though: "  Silence" followed by 48 blanks still maps to 62.
        QTest::newRow("lower case") << "beep26 or relay on"
                                    << ""
                                    << "";
        QTest::newRow("entry 21 with one blank") << "Bell, Lg, 1Tl, 6S or 19 sec relay"
                                                 << ""
                                                 << "";
        QTest::newRow("padded as stored") << "  Silence" + QString(48, QLatin1Char(' ')) << "62"
                                          << "62";
    }
    void lookup() {
        QFETCH(QString, name);
        QFETCH(QString, whole);
        QFETCH(QString, download);
        QCOMPARE(AlarmFunctionCode(name, FunctionRange::WholeTable).value_or(QString()), whole);
        QCOMPARE(AlarmFunctionCode(name, FunctionRange::Download).value_or(QString()), download);
    }

    void alarmFrame_data() {
        QTest::addColumn<QList<int>>("days");   // 0 = Sunday
        QTest::addColumn<QList<int>>("zones");  // 1..12
        QTest::addColumn<QList<int>>("relays");
        QTest::addColumn<QString>("function");
        QTest::addColumn<int>("volume");
        QTest::addColumn<QByteArray>("frame");
        // 07:05:09, record 2, address 0.
        QTest::newRow("Monday and Friday, zones 1 and 8, relay 1, Silence")
            << QList<int>{1, 5} << QList<int>{1, 8} << QList<int>{1} << "Silence" << 12
            << QByteArray("*!00730209050701 0 10262011451201x#");
        QTest::newRow("no day") << QList<int>{} << QList<int>{1} << QList<int>{1} << "Silence" << 12
                                << QByteArray("*!00730209050701 0 1006201 001201x#");
        // Across these rows, the two digits right after the time give the relays: 01 for relay 1,
        // 02 for relay 2, 03 for both and 00 for none.
        QTest::newRow("every day, all zones, both relays")
            << QList<int>{0, 1, 2, 3, 4, 5, 6} << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}
            << QList<int>{1, 2} << "Beep26 or relay On" << 15
            << QByteArray("*!00730209050703 0 16301632551501x#");
        // Display functions lie outside the download range, so the frame carries 00 where a
        // function code would go.
        QTest::newRow("Display 5555 goes as 00")
            << QList<int>{0} << QList<int>{7} << QList<int>{} << "Display 5555" << 12
            << QByteArray("*!00730209050700 0 10100001921201x#");
        // Volume appears as the two digits before the final "01x#": 12 and 15 in the rows above,
        // while 300 comes out as 00.
        QTest::newRow("empty function, volume 300")
            << QList<int>{6} << QList<int>{12} << QList<int>{2} << "" << 300
            << QByteArray("*!00730209050702 0 13200001600001x#");
    }
    void alarmFrame() {
        QFETCH(QList<int>, days);
        QFETCH(QList<int>, zones);
        QFETCH(QList<int>, relays);
        QFETCH(QString, function);
        QFETCH(int, volume);
        QFETCH(QByteArray, frame);
        ScheduleRecord r = alarm(QStringLiteral("7"), QStringLiteral("5"), QStringLiteral("9"));
        // kDayFields is indexed from Sunday = 0, and kZoneFields from zone 1 at index 0, hence z -
        // 1.
        for (int d : days) r.setByte(kDayFields[d], 1);
        for (int z : zones) r.setByte(kZoneFields[z - 1], 1);
        for (int x : relays) r.setByte(x == 1 ? RecordField::Relay1 : RecordField::Relay2, 1);
        r.setText(RecordField::AlarmFunction, function);
        r.setVolume(int16_t(volume));
        // The address "00" and record number 2 appear as "00" and "02" on either side of "73" at
        // the start of the frame. None of these alarm records yields a new clock address.
        const RecordFrame out = scheduleRecordFrame(u"00", 2, r);
        QCOMPARE(out.frame, frame);
        QVERIFY(!out.newClockAddr);
    }

    void masks() {
        ScheduleRecord r;
        // An empty record gives a three-character day mask " 00" but two-character zone and relay
        // values "00".
        QCOMPARE(DayMask(r), QByteArray(" 00"));
        QCOMPARE(ZoneMask16(r), QByteArray("00"));
        QCOMPARE(RelayValue(r), QByteArray("00"));
        r.setByte(RecordField::DaySun, 1);
        QCOMPARE(DayMask(r), QByteArray("192"));
        r.setByte(RecordField::Zone6, 1);
        // Zone 6 alone gives "32" for zones 1 to 6. Zone 12 holds 2, which marks nothing, so zones
        // 7 to 12 still give "00".
        r.setByte(RecordField::Zone12, 2);  // only 1 counts
        QCOMPARE(ZoneMask16(r), QByteArray("32"));
        QCOMPARE(ZoneMask712(r), QByteArray("00"));
    }

    void modeFrame_data() {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QString>("newAddress");  // "" = unchanged
        // The frame is "*!", the address and "99", then the first two parts at two characters
        // each, the third and fourth right-aligned in nine each, then "xxxxxx#". That makes 6 + 4
        // + 9 + 9 + 7 = 35 characters.
        QTest::newRow("32-42 moves the address") << "~32,42,7,0"
                                                 << QByteArray(
                                                        "*!0599324"
                                                        "2        7        0xxxxxx#")
                                                 << " 7";
        // Blanks around a part are dropped before it is placed, while blanks inside it stay, as
        // "ab c" shows below.
        QTest::newRow("blanks before the parts") << "~32, 42, 9, 0"
                                                 << QByteArray(
                                                        "*!0599324"
                                                        "2        9        0xxxxxx#")
                                                 << " 9";
        QTest::newRow("blank before 32") << "~ 32,42,12,0"
                                         << QByteArray(
                                                "*!0599324"
                                                "2       12        0xxxxxx#")
                                         << "12";
        // Only a first part of 32 with a second part of 42 sets a new clock address: the third
        // part, right-aligned to two characters, giving " 7" or "12". Parts 37 and 80 leave the
        // address unchanged.
        QTest::newRow("37-80 leaves it") << "~37,80,1,0"
                                         << QByteArray(
                                                "*!0599378"
                                                "0        1        0xxxxxx#")
                                         << "";
        QTest::newRow("blanks inside and behind parts") << "~32 ,42,12  ,ab c"
                                                        << QByteArray(
                                                               "*!0599324"
                                                               "2       12     ab cxxxxxx#")
                                                        << "12";
        // Empty parts become blanks: 2 + 2 + 9 + 9 = 22 of them.
        QTest::newRow("empty parts")
            << "~,,," << QByteArray("*!0599").append(22, ' ').append("xxxxxx#") << "";
        // The fourth part would run to character 40; it stops before it.
        QTest::newRow("reaching character 40")
            << "~37,80,1," + QString(21, QLatin1Char('0')) + "123456789X"
            << QByteArray("*!05993780        1123456789xxxxxx#") << "";
        // The stored description stops at 40 characters, and parts are read only up to character
        // 39, with "~" as character 1. A part longer than its slot keeps its last characters: the
        // 30-character fourth part above gives "123456789". Here, with no commas, the first part
        // runs through the digit 8 at character 39, so "78" is placed and the other three parts
        // are blank.
        QTest::newRow("no commas at all")
            << QStringLiteral("~1234567890123456789012345678901234567890")
            << QByteArray("*!059978").append(20, ' ').append("xxxxxx#") << "";
    }
    void modeFrame() {
        QFETCH(QString, description);
        QFETCH(QByteArray, frame);
        QFETCH(QString, newAddress);
        const ScheduleRecord r = modeRecord(description);
        // Each description here begins with "~" and must be taken as a mode record.
        QVERIFY(isModeRecord(r));
        const RecordFrame out = scheduleRecordFrame(u"05", 3, r);
        QCOMPARE(out.frame, frame);
        QCOMPARE(out.frame.size(), 35);
        QCOMPARE(out.newClockAddr.value_or(QString()), newAddress);
        // storedClockAddr holds the third part exactly as placed in the frame: nine characters
        // from index 10, just after "*!0599" and the two two-character parts.
        if (!newAddress.isEmpty())
            QCOMPARE(out.storedClockAddr, QString::fromLatin1(frame.mid(10, 9)));
    }

    void endCount() {
        // Each case expects one more than the number passed, 0 included.
        QCOMPARE(endScheduleCount(0), 1);
        QCOMPARE(endScheduleCount(3), 4);
        QCOMPARE(endScheduleCount(99), 100);
    }
};

QTEST_APPLESS_MAIN(tst_scheduleframes)
#include "tst_scheduleframes.moc"
