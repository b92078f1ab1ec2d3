// The send step: which transports carry a frame under each rule and switch
// setting, and how failures reach the operator. The serial line is a
// pseudo-terminal and the UDP peer the fake clock on its own loopback address.
#include "clockframe.h"
#include "clocktransport.h"
#include "fakeclock.h"
#include "seriallink.h"
#include "sharedstate.h"
#include "testsupport.h"
#include "udplink.h"
#include "uiservices.h"

#include <QtTest>

using namespace qel;

namespace {

// Stands in for the two on-screen switches. SendClockFrame reads them through the
// TransportSwitches interface once it is installed by setTransportSwitches. Each test sets both
// fields before it sends.
struct FakeSwitches : TransportSwitches {
    bool serial = false;    // Check2
    bool ethernet = false;  // Check1
    bool serialOn() override { return serial; }
    bool ethernetOn() override { return ethernet; }
};

// Paired with the QELWIRELESS_COM7 variable that initTestCase points at the fake clock's
// pseudo-terminal before it opens this port.
constexpr int kPort = 7;  // "Com7"

}  // namespace

// Lets SendRule serve as a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(qel::SendRule)

class TestSendClockFrame : public QObject {
    Q_OBJECT
    test::TestHome home;
    // Collects the message boxes shown by the code under test in its boxes list. init empties that
    // list so every test counts from zero.
    test::ScriptedUi ui;
    FakeSwitches switches;
    // Created in initTestCase with this test object as its QObject parent.
    FakeClock* clock = nullptr;
    // The UDP link handed to SendClockFrame. It is bound to any free local port, and its remote
    // port is set to the fake clock's command port.
    UdpLink udp;

    // Frames the fake clock got within a short wait, by channel.
    QList<FakeClock::Channel> channelsAfter(int expected) {
        // The return value is ignored on purpose. A shortfall then shows up in the caller as a
        // size mismatch against the channels actually received.
        clock->waitForFrames(expected, 3000);
        QTest::qWait(150);  // and nothing more than expected
        QList<FakeClock::Channel> out;
        for (const auto& f : clock->frames()) out.append(f.channel);
        return out;
    }

private slots:
    void initTestCase() {
        FakeClock::Options o;
        // The fake clock listens on its own loopback address. init sets RemoteIP to the same
        // address, so the UDP path reaches it.
        o.address = QHostAddress(QStringLiteral("127.0.0.2"));
        o.port = 0;  // any free port: this test needs no fixed one
        o.discoveryPort = 0;
        o.pty = true;
        clock = new FakeClock(o, this);
        QVERIFY2(clock->start(), qPrintable(clock->errorString()));
        // The variable must be set before setCommPort(kPort), so that port 7 resolves to the
        // pseudo-terminal.
        qputenv("QELWIRELESS_COM7", clock->ptyPath().toLocal8Bit());
        QVERIFY(mainSerialPort().setCommPort(kPort));
        QVERIFY(udp.bind(0, QHostAddress::LocalHost));
        udp.setRemotePort(clock->commandPort());
        // The switches stay installed for the whole test case. cleanupTestCase removes them before
        // this object, which owns them, is destroyed.
        setTransportSwitches(&switches);
    }
    void cleanupTestCase() {
        setTransportSwitches(nullptr);
        mainSerialPort().setPortOpen(false);
    }
    void init() {
        // RemoteIP is reset because badRemoteHostSendsNowhere and
        // keepLastHostSendsToThePreviousOne leave an invalid host in it.
        RemoteIP = QStringLiteral("127.0.0.2");
        // The port is opened only when it is closed, because
        // closedSerialPortIsReportedAndUdpGoesOn closes it and later tests need it open.
        QVERIFY(mainSerialPort().portOpen() || mainSerialPort().setPortOpen(true));
        clock->clearFrames();
        ui.boxes.clear();
    }

    void rules_data() {
        QTest::addColumn<SendRule>("rule");
        QTest::addColumn<bool>("check1");  // Ethernet UDP
        QTest::addColumn<bool>("check2");  // Serial Communications
        QTest::addColumn<bool>("serial");
        QTest::addColumn<bool>("viaUdp");
        using R = SendRule;
        // ByBoxes follows both switches. UdpIfEthernet never uses serial and sends UDP only while
        // Ethernet is on. UdpAlways sends UDP whatever the switches say and never uses serial.
        QTest::newRow("ByBoxes, both off") << R::ByBoxes << false << false << false << false;
        QTest::newRow("ByBoxes, serial") << R::ByBoxes << false << true << true << false;
        QTest::newRow("ByBoxes, ethernet") << R::ByBoxes << true << false << false << true;
        QTest::newRow("ByBoxes, both") << R::ByBoxes << true << true << true << true;
        QTest::newRow("UdpIfEthernet, both off")
            << R::UdpIfEthernet << false << false << false << false;
        QTest::newRow("UdpIfEthernet, serial only")
            << R::UdpIfEthernet << false << true << false << false;
        QTest::newRow("UdpIfEthernet, ethernet")
            << R::UdpIfEthernet << true << false << false << true;
        QTest::newRow("UdpIfEthernet, both") << R::UdpIfEthernet << true << true << false << true;
        QTest::newRow("UdpAlways, both off") << R::UdpAlways << false << false << false << true;
        QTest::newRow("UdpAlways, serial only") << R::UdpAlways << false << true << false << true;
        QTest::newRow("UdpAlways, both") << R::UdpAlways << true << true << false << true;
    }
    void rules() {
        QFETCH(SendRule, rule);
        QFETCH(bool, check1);
        QFETCH(bool, check2);
        QFETCH(bool, serial);
        QFETCH(bool, viaUdp);
        switches.ethernet = check1;
        switches.serial = check2;
        const QByteArray frame = SaveToFlashFrame(u" 5");

        SendClockFrame(frame, rule, udp);

        QList<FakeClock::Channel> expected;
        if (serial) expected << FakeClock::Channel::Serial;  // serial step first
        if (viaUdp) expected << FakeClock::Channel::Command;
        // With both paths off, expected is empty. channelsAfter(0) then still waits 150 ms, so a
        // stray frame would show up.
        const auto got = channelsAfter(int(expected.size()));
        QCOMPARE(got.size(), expected.size());
        // The serial step runs first, but the two paths race to the clock.
        for (auto c : expected) QVERIFY(got.contains(c));
        // Whichever channel carried it, every frame the clock received must be byte for byte the
        // frame that was sent.
        for (const auto& f : clock->frames()) QCOMPARE(f.bytes, frame);
        // No row reports an error, including the rows where nothing is sent.
        QCOMPARE(ui.boxes.size(), 0);
    }

    void closedSerialPortIsReportedAndUdpGoesOn() {
        switches.serial = true;
        switches.ethernet = true;
        // With the port closed, the serial step must report an exclamation box. The UDP step must
        // still deliver the frame to the command channel.
        mainSerialPort().setPortOpen(false);
        SendClockFrame(ResetFrame(u" 1"), SendRule::ByBoxes, udp);
        QCOMPARE(ui.boxes.size(), 1);
        QCOMPARE(ui.boxes[0].text, QStringLiteral("Please check your comm settings"));
        QCOMPARE(ui.boxes[0].style, int(MbExclamation));
        QCOMPARE(ui.boxes[0].title, QStringLiteral("ERROR"));
        QCOMPARE(channelsAfter(1), QList<FakeClock::Channel>{FakeClock::Channel::Command});
    }

    void badRemoteHostSendsNowhere() {
        switches.ethernet = true;
        SendClockFrame(ResetFrame(u" 1"), SendRule::UdpAlways, udp);  // host now 127.0.0.2
        QVERIFY(clock->waitForFrames(1));
        // 300 is outside the range of an IPv4 octet, so the address cannot be parsed, and the box
        // title is EINVAL.
        RemoteIP = QStringLiteral("300.1.2.3");
        SendClockFrame(ResetFrame(u" 2"), SendRule::UdpAlways, udp);
        QCOMPARE(ui.boxes.size(), 1);
        QCOMPARE(ui.boxes[0].style, int(MbCritical));
        QCOMPARE(ui.boxes[0].title, QString::number(EINVAL));
        QVERIFY(ui.boxes[0].text.contains(QStringLiteral("300.1.2.3")));
        // Frames are not cleared between the two sends. A total of one frame means the second send
        // went nowhere.
        QCOMPARE(channelsAfter(1).size(), 1);  // not to the previous host either
    }

    void keepLastHostSendsToThePreviousOne() {
        SendClockFrame(ResetFrame(u" 1"), SendRule::UdpAlways, udp);
        RemoteIP = QStringLiteral("300.1.2.3");
        SendClockFrame(SaveToFlashFrame(u" 1"), SendRule::UdpAlways, udp, RemoteHostStep::KeepLast);
        QCOMPARE(channelsAfter(2).size(), 2);
        QCOMPARE(clock->frames().last().bytes, SaveToFlashFrame(u" 1"));
        QCOMPARE(ui.boxes.size(), 0);
    }

    void sendFailureShowsNumberAndText() {
        // Too big for one datagram: the socket refuses it.
        SendClockFrame(QByteArray(70000, 'x'), SendRule::UdpAlways, udp);
        // 70000 bytes exceed the largest payload a single IPv4 UDP datagram can carry (65507). The
        // send fails with EMSGSIZE, which becomes the box title.
        QCOMPARE(ui.boxes.size(), 1);
        QCOMPARE(ui.boxes[0].style, int(MbCritical));
        QCOMPARE(ui.boxes[0].title, QString::number(EMSGSIZE));
        QVERIFY(!ui.boxes[0].text.isEmpty());
    }

    void udpErrorRule_data() {
        QTest::addColumn<int>("number");
        QTest::addColumn<bool>("shown");
        // A refused error on a UDP socket stems from an earlier datagram finding no listener. The
        // rule suppresses it, while every other number in this table is shown.
        QTest::newRow("refused: an earlier datagram found no listener") << ECONNREFUSED << false;
        QTest::newRow("invalid host") << EINVAL << true;
        QTest::newRow("network unreachable") << ENETUNREACH << true;
        QTest::newRow("no buffer space") << ENOBUFS << true;
        QTest::newRow("would block") << EAGAIN << true;
        QTest::newRow("126 is nothing special here") << 126 << true;
    }
    void udpErrorRule() {
        QFETCH(int, number);
        QFETCH(bool, shown);
        // reportUdpError is called directly. When the error is shown, the box carries the given
        // text, the critical style, and the number as its title.
        reportUdpError(number, QStringLiteral("what went wrong"));
        QCOMPARE(ui.boxes.size(), shown ? 1 : 0);
        if (shown) {
            QCOMPARE(ui.boxes[0].text, QStringLiteral("what went wrong"));
            QCOMPARE(ui.boxes[0].style, int(MbCritical));
            QCOMPARE(ui.boxes[0].title, QString::number(number));
        }
    }
};

QTEST_MAIN(TestSendClockFrame)
#include "tst_sendclockframe.moc"
