// ctest: RESOURCE_LOCK clock_ports
// ctest: NETNS
// UDP links on the clock ports: the console's socket on 0.0.0.0:16000 beside
// the fake clock on 127.0.0.2:16000/16001, frames byte for byte, replies as
// arrival events on every link of the port, and the error numbers.
#include "clockframe.h"
#include "fakeclock.h"
#include "testsupport.h"
#include "udplink.h"

#include <QUdpSocket>
#include <QtTest>

using namespace qel;

class TestUdpLink : public QObject {
    Q_OBJECT
    test::TestHome home;
    FakeClock* clock = nullptr;
    const QString clockIp = QStringLiteral("127.0.0.2");

private slots:
    void initTestCase() {
        clock = new FakeClock(this);  // 127.0.0.2, ports 16000 and 16001
        QVERIFY2(clock->start(), qPrintable(clock->errorString()));
    }
    void init() { clock->clearFrames(); }

    void framesArriveByteForByte_data() {
        QTest::addColumn<QByteArray>("frame");
        QTest::newRow("save") << SaveToFlashFrame(u" 0");
        QTest::newRow("mode write") << ModeFrame(u" 5", u"21", u"1", u"-6", u"", ModeWrite);
        QTest::newRow("time") << kTestTimeFrame;
        QTest::newRow("logo") << LogoFrame(u"~QEL~Orvalinex~~~~~~~KX400~~~~~~");
        QTest::newRow("direct licence") << DirectSend(u"abc123");
    }
    void framesArriveByteForByte() {
        QFETCH(QByteArray, frame);
        UdpLink link;
        // The console's socket binds the command port on every address.
        QVERIFY2(link.bind(16000), qPrintable(link.errorDescription()));
        link.setRemotePort(16000);
        QVERIFY(link.setRemoteHost(clockIp));
        QVERIFY(link.sendData(frame));
        QVERIFY(clock->waitForFrames(1));
        QCOMPARE(clock->frames().size(), 1);
        QCOMPARE(clock->frames()[0].bytes, frame);
        QCOMPARE(clock->frames()[0].senderPort, quint16(16000));
    }

    void modeReadIsAnsweredToEveryLinkOfThePort() {
        UdpLink first, second;
        QVERIFY(first.bind(16000));
        QVERIFY(second.bind(16000));  // another window on the same port
        QSignalSpy arrivals1(&first, &UdpLink::dataArrival);
        QSignalSpy arrivals2(&second, &UdpLink::dataArrival);
        clock->setModeValue("23", "01", "       24", "");
        first.setRemotePort(16000);
        QVERIFY(first.setRemoteHost(clockIp));
        const QByteArray read = ModeFrame(u" 0", ModeHourFormat, u"", u"", ModeRead);
        QVERIFY(first.sendData(read));

        QTRY_COMPARE(arrivals1.size(), 1);
        QTRY_COMPARE(arrivals2.size(), 1);
        QCOMPARE(arrivals1[0][0].toLongLong(), qint64(kFrameLength));
        const QByteArray reply = first.getData();
        QCOMPARE(reply, clock->modeReplyFor(read));
        QCOMPARE(first.lastSender(), QHostAddress(clockIp));
        QCOMPARE(second.getData(), reply);
        QCOMPARE(first.getData(), QByteArray());  // taken once
        const auto parsed = parseModeReply(reply);
        QVERIFY(parsed);
        QCOMPARE(parsed->firstValue, QByteArray("       24"));
        QCOMPARE(parsed->secondValue, QByteArray(9, ' '));
    }

    void discoveryIsAnsweredOnTheDiscoveryPort() {
        UdpLink link;
        QVERIFY(link.bind(16001));
        link.setRemotePort(16001);
        QVERIFY(link.setRemoteHost(clockIp));
        QSignalSpy arrivals(&link, &UdpLink::dataArrival);
        QVERIFY(link.sendData(kDiscoverFrame));
        QTRY_COMPARE(arrivals.size(), 1);
        const auto reply = parseDiscoveryReply(link.getData());
        QVERIFY(reply);
        QCOMPARE(reply->ip, QByteArray("127.000.000.002"));
        QCOMPARE(reply->macText(), QByteArray("0A-1B-2C-3D-4E-5F"));
        QCOMPARE(reply->name, QByteArray("Fake Clock          "));
        QCOMPARE(clock->frames()[0].channel, FakeClock::Channel::Discovery);
    }

    void unreadDatagramsKeepTheNewest() {
        // A link that only sends is still handed every datagram of its port.
        UdpLink quiet;
        QVERIFY(quiet.bind(0, QHostAddress::LocalHost));
        QSignalSpy arrivals(&quiet, &UdpLink::dataArrival);
        QUdpSocket sender;
        const int total = UdpLink::kMaxPending + 50;
        for (int i = 0; i < total; ++i) {
            sender.writeDatagram(QByteArray::number(i), QHostAddress::LocalHost, quiet.localPort());
            if (i % 50 == 49) QTRY_COMPARE(arrivals.size(), i + 1);  // none lost on the way
        }
        QCOMPARE(quiet.pendingCount(), UdpLink::kMaxPending);
        QCOMPARE(quiet.getData(), QByteArray::number(total - UdpLink::kMaxPending));
    }

    void closingOneLinkKeepsThePortForTheOthers() {
        UdpLink stays;
        QVERIFY(stays.bind(16000));
        {
            UdpLink goes;
            QVERIFY(goes.bind(16000));
        }
        QSignalSpy arrivals(&stays, &UdpLink::dataArrival);
        stays.setRemotePort(16000);
        QVERIFY(stays.setRemoteHost(clockIp));
        QVERIFY(stays.sendData(ModeFrame(u" 0", ModeHourFormat, u"", u"", ModeRead)));
        QTRY_COMPARE(arrivals.size(), 1);
    }

    void errors_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("number");
        QTest::newRow("empty host") << "" << int(EDESTADDRREQ);
        QTest::newRow("octet too big") << "300.1.2.3" << int(EINVAL);
        QTest::newRow("IPv6") << "::1" << int(EINVAL);
    }
    void errors() {
        QFETCH(QString, host);
        QFETCH(int, number);
        UdpLink link;
        QVERIFY(link.bind(0, QHostAddress::LocalHost));
        link.setRemotePort(16000);
        QVERIFY(link.setRemoteHost(clockIp));
        QVERIFY(!link.setRemoteHost(host));
        QCOMPARE(link.errorNumber(), number);
        QVERIFY(!link.errorDescription().isEmpty());
        QCOMPARE(link.remoteHost(), QString());
        // Nothing goes to the host set before.
        QVERIFY(!link.sendData("*"));
        QCOMPARE(link.errorNumber(), int(EDESTADDRREQ));
        QTest::qWait(100);
        QCOMPARE(clock->frames().size(), 0);
    }

    // A host name is looked up once, in the background: a known one takes
    // frames; one that cannot be looked up fails as new once, then as a
    // repeat, and events keep running while the first send waits for it.
    void hostNames() {
        if (qEnvironmentVariableIsSet("QEL_NO_NETNS"))
            QSKIP("a failed lookup would ask the machine's name server");
        qputenv("RES_OPTIONS", "timeout:1 attempts:1");  // no name server answers here
        const QString unknown = QStringLiteral("no-such-clock.invalid.");
        QUdpSocket receiver;
        QVERIFY(receiver.bind(QHostAddress::LocalHost, 0));
        UdpLink link;
        QVERIFY(link.bind(0, QHostAddress::LocalHost));
        link.setRemotePort(receiver.localPort());
        QVERIFY(link.setRemoteHost(QStringLiteral("localhost")));
        QVERIFY(link.sendData("*"));
        QTRY_VERIFY(receiver.hasPendingDatagrams());

        QVERIFY(link.setRemoteHost(unknown));  // the lookup starts
        int ticks = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
        tick.start(10);
        QElapsedTimer waited;
        waited.start();
        QVERIFY(!link.sendData("*"));
        const qint64 ms = waited.elapsed();
        QVERIFY(!link.errorIsRepeat());
        QVERIFY(link.errorDescription().contains(unknown));
        QVERIFY2(ms < 50 || ticks > 0, qPrintable(QString::number(ms)));
        QVERIFY(ms < UdpLink::kNameLookupMs + 2000);
        // The outcome is kept: no second lookup, no second report, and no
        // wait for one (a wait runs the events, and the tick with them).
        const int ticksBefore = ticks;
        QVERIFY(!link.setRemoteHost(unknown));
        QVERIFY(link.errorIsRepeat());
        QVERIFY(!link.sendData("*"));
        QVERIFY(link.errorIsRepeat());
        QCOMPARE(ticks, ticksBefore);
        // Another host is used at once.
        QVERIFY(link.setRemoteHost(QStringLiteral("127.0.0.1")));
        QVERIFY(link.sendData("*"));
    }

    void portHeldExclusivelyCannotBeBound() {
        QUdpSocket holder;
        QVERIFY(holder.bind(QHostAddress::LocalHost, 0, QUdpSocket::DontShareAddress));
        UdpLink link;
        QVERIFY(!link.bind(holder.localPort(), QHostAddress::LocalHost));
        QCOMPARE(link.errorNumber(), int(EADDRINUSE));
        QVERIFY(!link.isBound());
    }
};

QTEST_MAIN(TestUdpLink)
#include "tst_udplink.moc"
