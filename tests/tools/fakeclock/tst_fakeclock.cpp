// The simulated clock's own behaviour, which other tests rely on: what it
// answers, and how it misbehaves on purpose.
#include "clockframe.h"
#include "fakeclock.h"
#include "testsupport.h"

#include <QNetworkDatagram>
#include <QThread>
#include <QUdpSocket>
#include <QtTest>

using namespace qel;

class TestFakeClock : public QObject {
    Q_OBJECT
    test::TestHome home;

    static FakeClock::Options freePort() {
        FakeClock::Options o;
        o.port = 0;
        o.discoveryPort = 0;
        return o;
    }

private slots:
    void answers_data() {
        QTest::addColumn<QString>("behaviour");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("replies");
        const QByteArray poll = TimePollFrame(u"00", u"1234");
        const QByteArray read = ModeFrame(u" 0", ModeHourFormat, u"", u"", ModeRead);
        QTest::newRow("poll") << "" << poll << 1 << 1;
        QTest::newRow("mode read") << "" << read << 1 << 1;
        QTest::newRow("discovery") << "" << kDiscoverFrame << 1 << 1;
        QTest::newRow("mode write: no answer")
            << "" << ModeFrame(u" 0", ModeHourFormat, u"12", u"", ModeWrite) << 1 << 0;
        QTest::newRow("save: no answer") << "" << SaveToFlashFrame(u" 0") << 1 << 0;
        QTest::newRow("silent poll") << "silent" << poll << 2 << 0;
        QTest::newRow("silent discovery") << "silent" << kDiscoverFrame << 1 << 0;
        QTest::newRow("second only") << "second-only" << poll << 1 << 0;
        QTest::newRow("second only, resent") << "second-only" << poll << 2 << 1;
        QTest::newRow("wrong time") << "wrong-time" << poll << 1 << 1;
        QTest::newRow("other number") << "other-number" << poll << 1 << 1;
        QTest::newRow("late") << "late" << read << 1 << 1;
        QTest::newRow("poll for a listed number") << "numbers 1234,0012" << poll << 1 << 1;
        QTest::newRow("poll for another number: silent") << "numbers 0012" << poll << 2 << 0;
    }
    void answers() {
        QFETCH(QString, behaviour);
        QFETCH(QByteArray, request);
        QFETCH(int, requests);
        QFETCH(int, replies);
        FakeClock clock(freePort());
        QVERIFY(clock.start());
        clock.setSilent(behaviour == u"silent");
        clock.setSecondOnly(behaviour == u"second-only");
        clock.setWrongTime(behaviour == u"wrong-time");
        clock.setOtherNumber(behaviour == u"other-number");
        clock.setDelayMs(behaviour == u"late" ? 400 : 0);
        if (behaviour.startsWith(u"numbers ")) {
            QSet<QByteArray> numbers;
            for (const QString& n : behaviour.mid(8).split(u',')) numbers.insert(n.toLatin1());
            clock.setAnsweredNumbers(numbers);
        }

        QUdpSocket console;
        QVERIFY(console.bind(QHostAddress::LocalHost, 0));
        for (int i = 0; i < requests; ++i)
            console.writeDatagram(request, QHostAddress("127.0.0.2"), clock.commandPort());
        QVERIFY(clock.waitForFrames(requests));
        if (behaviour == u"late") {
            QTest::qWait(100);
            QVERIFY(!console.hasPendingDatagrams());
        }
        QList<QNetworkDatagram> got;
        auto drain = [&] {
            while (console.hasPendingDatagrams()) got << console.receiveDatagram();
            return got.size() >= replies;
        };
        QTRY_VERIFY_WITH_TIMEOUT(drain(), 3000);
        QTest::qWait(150);  // and no more than that
        drain();
        QCOMPARE(got.size(), replies);
        if (!replies) return;

        const QByteArray reply = got[0].data();
        QCOMPARE(got[0].senderPort(), int(clock.commandPort()));
        if (request == kDiscoverFrame) {
            QVERIFY(parseDiscoveryReply(reply));
        } else if (request.mid(4, 2) == "99") {
            QVERIFY(parseModeReply(reply));
        } else {
            const auto r = parseTimePollReply(reply);
            QVERIFY(r);
            QCOMPARE(r->clockNumber == "1234", behaviour != u"other-number");
            QCOMPARE(r->masterTime == r->clockTime, behaviour != u"wrong-time");
        }
    }

    // The poll answer: code 96, the number asked for, the master time and the
    // clock's own time (offset), each as seconds, minutes, hour and date.
    void pollReplyCarriesOffsetTime() {
        FakeClock clock(freePort());
        clock.setTime(QDateTime(QDate(2026, 12, 12), QTime(10, 14, 59)));
        const QByteArray request = TimePollFrame(u"07", u"0012");
        clock.setClockOffsetSecs(3);
        QCOMPARE(clock.timePollReplyFor(request), QByteArray("*!0796"
                                                             "0012"
                                                             "591410121226"
                                                             "021510121226"
                                                             "#"));
        clock.setClockOffsetSecs(-60 * 60);
        QCOMPARE(clock.timePollReplyFor(request).mid(22, 12), QByteArray("591409121226"));
        clock.setWrongTime(true);
        QCOMPARE(clock.timePollReplyFor(request).mid(22, 12), QByteArray("592110121226"));
    }

    void recordsArrivalTimesInOrder() {
        FakeClock clock(freePort());
        QVERIFY(clock.start());
        QUdpSocket console;
        for (int i = 0; i < 3; ++i) {
            console.writeDatagram(SaveToFlashFrame(QString::number(i)), QHostAddress("127.0.0.2"),
                                  clock.commandPort());
            QTest::qWait(20);
        }
        QVERIFY(clock.waitForFrames(3));
        const auto& f = clock.frames();
        QVERIFY(f[0].arrivalMs <= f[1].arrivalMs && f[1].arrivalMs <= f[2].arrivalMs);
        QVERIFY(f[0].arrival.isValid());
        QCOMPARE(f[2].bytes, SaveToFlashFrame(u"2"));
    }

    // The kernel's receive stamps: the gaps between sends, however late the
    // clock reads them.
    void kernelStampsOfLateReads() {
        FakeClock clock(freePort());
        QVERIFY(clock.start());
        QUdpSocket console;
        const QDateTime before = QDateTime::currentDateTimeUtc();
        console.writeDatagram(SaveToFlashFrame(u"1"), QHostAddress("127.0.0.2"),
                              clock.commandPort());
        QThread::msleep(150);  // no events: the clock cannot read meanwhile
        console.writeDatagram(SaveToFlashFrame(u"2"), QHostAddress("127.0.0.2"),
                              clock.commandPort());
        QVERIFY(clock.waitForFrames(2));
        const auto& f = clock.frames();
        QVERIFY(f[0].kernelNs > 0 && f[1].kernelNs > 0);
        QVERIFY(f[0].kernelNs >= before.toMSecsSinceEpoch() * 1000000 - 1000000);
        // Both were read at once, after the second send.
        QVERIFY2(FakeClock::gapMs(f[0], f[1]) >= 150 - 1,
                 qPrintable(QString::number(FakeClock::gapMs(f[0], f[1]))));
        // Without stamps (the serial line), the arrival times.
        FakeClock::Frame a, b;
        a.arrivalMs = 10;
        b.arrivalMs = 35;
        QCOMPARE(FakeClock::gapMs(a, b), 25.0);
    }

    // Discovery on every address, commands on its own alone.
    void discoveryOnAnyAddress() {
        QUdpSocket probe;
        QVERIFY(probe.bind(QHostAddress::AnyIPv4, 0));
        FakeClock::Options o = freePort();
        o.discoveryPort = probe.localPort();
        o.discoveryOnAnyAddress = true;
        probe.close();
        FakeClock clock(o);
        QVERIFY2(clock.start(), qPrintable(clock.errorString()));

        QUdpSocket console;
        QVERIFY(console.bind(QHostAddress::LocalHost, 0));
        const QHostAddress elsewhere(QStringLiteral("127.0.0.9"));
        console.writeDatagram(SaveToFlashFrame(u"1"), elsewhere, clock.commandPort());
        console.writeDatagram(kDiscoverFrame, elsewhere, o.discoveryPort);
        QVERIFY(clock.waitForFrames(1));
        QTest::qWait(100);
        QCOMPARE(clock.frames().size(), 1);
        QCOMPARE(clock.frames()[0].channel, FakeClock::Channel::Discovery);
        QTRY_VERIFY(console.hasPendingDatagrams());
        const auto reply = parseDiscoveryReply(console.receiveDatagram().data());
        QVERIFY(reply);
        QCOMPARE(reply->ip, QByteArray("127.000.000.002"));
    }
};

QTEST_MAIN(TestFakeClock)
#include "tst_fakeclock.moc"
