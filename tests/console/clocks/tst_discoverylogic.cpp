// The discovery window's rules without widgets: the addresses a scan walks
// and probes, the list line made of a reply, and the display-rule encodings.
#include "discoverylogic.h"

#include <QTest>

using namespace qel;

namespace {

// A reply as a clock sends it: "*$", filler, MAC, filler, padded address,
// filler, name.
QByteArray reply(const QByteArray& ip = "192.168.001.010",
                 const QByteArray& name = "Front Hall Clock    ") {
    // The layout by byte: "*$" and a space (0-2), the MAC (3-14), a space (15), the 15-character
    // address (16-30), a space (31), then the name from 32.
    return "*$ 0A1B2C3D4E5F " + ip + ' ' + name;
}

}  // namespace

class TestDiscoveryLogic : public QObject {
    Q_OBJECT

private slots:
    void scanPlan_data() {
        QTest::addColumn<QStringList>("start");
        QTest::addColumn<QStringList>("end");
        QTest::addColumn<qint64>("pauses");
        QTest::addColumn<QStringList>("probed");

        QStringList subnet;
        for (int i = 0; i <= 254; ++i) subnet << QStringLiteral("192.168.1.%1").arg(i);
        const QStringList all{"255", "255", "255", "255"};
        // pauses is the number of steps the plan holds; probed lists the steps that send a probe.
        // Here there is one step, and it is probed.
        QTest::newRow("the broadcast alone")
            << all << all << qint64(1) << QStringList{"255.255.255.255"};
        // 0 to 255 in the last octet is 256 steps, but .255 is skipped, leaving 255 probes.
        QTest::newRow("a /24: its broadcast skipped")
            << QStringList{"192", "168", "1", "0"} << QStringList{"192", "168", "1", "255"}
            << qint64(256) << subnet;
        QTest::newRow("255.255.255.x: only the broadcast")
            << QStringList{"255", "255", "255", "0"} << all << qint64(256)
            << QStringList{"255.255.255.255"};
        // A start above the end in any octet gives an empty plan.
        QTest::newRow("start above end")
            << QStringList{"10", "0", "0", "9"} << QStringList{"10", "0", "0", "1"} << qint64(0)
            << QStringList{};
        // Each octet counts within its own start and end.
        QTest::newRow("nested counts, outermost first")
            << QStringList{"10", "0", "0", "1"} << QStringList{"10", "1", "0", "2"} << qint64(4)
            << QStringList{"10.0.0.1", "10.0.0.2", "10.1.0.1", "10.1.0.2"};
        QTest::newRow("empty boxes are 0, and 0 is probed")
            << QStringList{"", "", "", ""} << QStringList{" ", "", "", ""} << qint64(1)
            << QStringList{"0.0.0.0"};
        QTest::newRow("a subnet broadcast of another octet is probed")
            << QStringList{"10", "255", "255", "254"} << QStringList{"10", "255", "255", "254"}
            << qint64(1) << QStringList{"10.255.255.254"};
    }
    void scanPlan() {
        QFETCH(QStringList, start);
        QFETCH(QStringList, end);
        QFETCH(qint64, pauses);
        QFETCH(QStringList, probed);
        ScanRange range;
        for (int k = 0; k < 4; ++k) {
            // A refused box becomes -1. No row here has one.
            range.start[k] = octetFromText(start[k]).value_or(-1);
            range.end[k] = octetFromText(end[k]).value_or(-1);
        }
        const ScanPlan plan(range);
        QCOMPARE(plan.size(), pauses);
        QStringList got;
        for (qint64 i = 0; i < plan.size(); ++i)
            if (probedAddress(plan.octets(i))) got << plan.address(i);
        QCOMPARE(got, probed);
    }

    void wholeRange() {
        const ScanPlan plan({{0, 0, 0, 0}, {255, 255, 255, 255}});
        // 256^4 = 2^32 steps.
        QCOMPARE(plan.size(), qint64(1) << 32);
        QCOMPARE(plan.address(plan.size() - 1), QStringLiteral("255.255.255.255"));
        // Step 256 carries into the third octet: 0.0.1.0.
        QCOMPARE(plan.address(256), QStringLiteral("0.0.1.0"));
        // A full range counts as a large scan.
        QVERIFY(plan.size() > kLargeScan);
    }

    void boxesRefused_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("octet");
        QTest::addColumn<bool>("port");
        // An octet takes 0-255, with spaces trimmed and an empty box read as 0. A port refuses 0
        // and an empty box and takes up to 65535.
        QTest::newRow("0") << "0" << true << false;
        QTest::newRow("255") << " 255 " << true << true;
        QTest::newRow("256") << "256" << false << true;
        QTest::newRow("-1") << "-1" << false << false;
        QTest::newRow("abc") << "abc" << false << false;
        QTest::newRow("12abc") << "12abc" << false << false;
        QTest::newRow("empty") << "" << true << false;
        QTest::newRow("16001") << "16001" << false << true;
        QTest::newRow("65535") << "65535" << false << true;
        QTest::newRow("65536") << "65536" << false << false;
    }
    void boxesRefused() {
        QFETCH(QString, text);
        QFETCH(bool, octet);
        QFETCH(bool, port);
        QCOMPARE(octetFromText(text).has_value(), octet);
        QCOMPARE(discoveryPortFromText(text).has_value(), port);
    }

    void listLine_data() {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<bool>("withName");
        QTest::addColumn<QString>("line");  // empty: not listed

        const QString head = QStringLiteral("IP: 192.168.001.010\t   MAC: 0A-1B-2C-3D-4E-5F");
        // withName is true for replies heard on port 16001, which append the 20-character name.
        QTest::newRow("port 16001: with the name")
            << reply() << true << head + "     NAME: Front Hall Clock    ";
        QTest::newRow("port 16000: without") << reply() << false << head;
        QByteArray x = reply();
        // Byte 16, the first address character, must be a digit.
        x[16] = 'x';
        QTest::newRow("x at 17") << x << true << "";
        QByteArray noDot = reply();
        // Byte 19, the first dot of the address, must be a dot.
        noDot[19] = '-';
        QTest::newRow("no dot at 20") << noDot << true << "";
        // Thirty bytes cut off the last address digit, so the reply is refused.
        QTest::newRow("30 characters") << reply().left(30) << true << "";
        QTest::newRow("31 characters: the name reads as blanks")
            << reply().left(31) << true << head + "     NAME: " + QString(20, ' ');
        QTest::newRow("a short name is filled")
            << reply().left(36) << true << head + "     NAME: Fron" + QString(16, ' ');
        QTest::newRow("octet 999") << reply("192.168.999.010") << true << "";
        QTest::newRow("octet 256") << reply("256.168.001.010") << true << "";
        // Each octet must be three digits in its own place; "01.0010" moves the dots.
        QTest::newRow("two-digit octet") << reply("192.168.01.0010") << true << "";
        QTest::newRow("our own request echoed")
            << QByteArray("*!0090000000000000000000000T000000#") << true << "";
    }
    void listLine() {
        QFETCH(QByteArray, datagram);
        QFETCH(bool, withName);
        QFETCH(QString, line);
        const auto got = DiscoveryListLine(datagram, withName);
        QCOMPARE(got.value_or(QString()), line);
    }

    void lineBackToAddress() {
        const QString line = *DiscoveryListLine(reply(), true);
        QCOMPARE(addressFromListLine(line), QStringLiteral("192.168.1.10"));
        QCOMPARE(nameFromListLine(line), QStringLiteral("Front Hall Clock    "));
        // A line made without the name reads back an empty name.
        const QString bare = *DiscoveryListLine(reply("010.000.000.255"), false);
        QCOMPARE(addressFromListLine(bare), QStringLiteral("10.0.0.255"));
        QCOMPARE(nameFromListLine(bare), QString());
    }

    void hourOffset_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("hours");
        QTest::addColumn<int>("flag");
        QTest::newRow("-6") << "-6"
                            << "-6" << 0;
        QTest::newRow("0") << "0"
                           << "0" << 0;
        QTest::newRow("5.5") << "5.5"
                             << "5" << 1;
        QTest::newRow("12.5") << "12.5"
                              << "12" << 1;
        QTest::newRow("13") << "13"
                            << "12" << 2;
        QTest::newRow("-5.5: the hour below") << "-5.5"
                                              << "-6" << 1;
        QTest::newRow("-0.5") << "-0.5"
                              << "-1" << 1;
        QTest::newRow("-12") << "-12"
                             << "-12" << 0;
    }
    void hourOffset() {
        QFETCH(QString, item);
        QFETCH(QString, hours);
        QFETCH(int, flag);
        QVERIFY(hourOffsetItems().contains(item));
        const OffsetCode code = encodeHourOffset(item);
        QCOMPARE(code.hours, hours);
        QCOMPARE(code.halfHourFlag, flag);
    }

    void offsetItems() {
        const QStringList items = hourOffsetItems();
        // Half-hour steps from -12 to 13 make 51 items. Item k is -12 + k/2, so item 24 is 0.
        QCOMPARE(items.size(), 51);
        QCOMPARE(items.first(), QStringLiteral("-12"));
        QCOMPARE(items[12], QStringLiteral("-6"));
        QCOMPARE(items[23], QStringLiteral("-0.5"));
        QCOMPARE(items[24], QStringLiteral("0"));
        QCOMPARE(items.last(), QStringLiteral("13"));
    }

    void dstRule_data() {
        QTest::addColumn<int>("month");
        QTest::addColumn<int>("occurrence");
        QTest::addColumn<int>("weekday");
        QTest::addColumn<int>("day");
        QTest::addColumn<int>("value");
        // In every row with day 0, the value is (month+1)×100 + (occurrence+1)×10 + weekday+1:
        // March, second, Sunday gives 300 + 20 + 7 = 327.
        QTest::newRow("second Sunday of March") << 2 << 1 << 6 << 0 << 327;
        QTest::newRow("first Sunday of November") << 10 << 0 << 6 << 0 << 1117;
        // In every row with a day, the value is 2000 + (month+1)×100 + day: 15 March gives 2000 +
        // 300 + 15 = 2315.
        QTest::newRow("15 March") << 2 << 1 << 6 << 15 << 2315;
        QTest::newRow("5 January") << 0 << 4 << 0 << 5 << 2105;
        QTest::newRow("31 December") << 11 << 0 << 0 << 31 << 3231;
        QTest::newRow("last Monday of December") << 11 << 4 << 0 << 0 << 1251;
    }
    void dstRule() {
        QFETCH(int, month);
        QFETCH(int, occurrence);
        QFETCH(int, weekday);
        QFETCH(int, day);
        QFETCH(int, value);
        QCOMPARE(DstRuleValue(month, occurrence, weekday, day), value);
    }
};

// No QApplication is created, because these checks use no widgets.
QTEST_APPLESS_MAIN(TestDiscoveryLogic)
#include "tst_discoverylogic.moc"
