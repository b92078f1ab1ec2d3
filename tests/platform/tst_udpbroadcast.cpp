// ctest: NETNS
// The default target 255.255.255.255: inside a private network namespace a
// frame sent there by the send step reaches a clock listening on the port.
#include "clockframe.h"
#include "clocktransport.h"
#include "fakeclock.h"
#include "sharedstate.h"
#include "testsupport.h"
#include "udplink.h"

#include <QtTest>

using namespace qel;

class TestUdpBroadcast : public QObject {
    Q_OBJECT
    test::TestHome home;
    test::ScriptedUi ui;

private slots:
    void initTestCase() {
        if (qgetenv("QEL_NO_NETNS") == "1")
            QSKIP("no private network namespace here; a broadcast must not leave the machine");
    }

    void broadcastReachesTheClock() {
        FakeClock::Options o;
        o.address = QHostAddress::AnyIPv4;  // a broadcast reaches only wildcard sockets
        FakeClock clock(o);
        QVERIFY2(clock.start(), qPrintable(clock.errorString()));

        UdpLink udp;
        QVERIFY(udp.bind(16000));
        udp.setRemotePort(16000);
        RemoteIP = QStringLiteral("255.255.255.255");
        QSignalSpy arrivals(&udp, &UdpLink::dataArrival);
        const QByteArray read = ModeFrame(u" 0", ModeHourFormat, u"", u"", ModeRead);

        SendClockFrame(read, SendRule::UdpAlways, udp);

        QCOMPARE(ui.boxes.size(), 0);
        QVERIFY(clock.waitForFrames(1));
        QCOMPARE(clock.frames()[0].bytes, read);
        // The console's own socket hears its broadcast too, then the reply.
        QTRY_COMPARE(arrivals.size(), 2);
        QCOMPARE(udp.getData(), read);
        QVERIFY(parseModeReply(udp.getData()));
    }
};

QTEST_MAIN(TestUdpBroadcast)
#include "tst_udpbroadcast.moc"
