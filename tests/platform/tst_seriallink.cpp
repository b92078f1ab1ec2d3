// The serial link over a pseudo-terminal: port naming, settings texts, frames
// byte for byte to the fake clock, its reply back, and an unplugged line.
#include "clockframe.h"
#include "fakeclock.h"
#include "seriallink.h"
#include "testsupport.h"

#include <QtTest>

using namespace qel;

// The tests that open a port use a pseudo-terminal held by the fake clock, so the bytes cross a
// real tty line.
class TestSerialLink : public QObject {
    Q_OBJECT
    test::TestHome home;

    // A fake clock listening only on a pseudo-terminal, reachable as Com<port>.
    std::unique_ptr<FakeClock> serialClock(int port) {
        FakeClock::Options o;
        o.port = 0;
        o.discoveryPort = 0;
        o.pty = true;
        auto clock = std::make_unique<FakeClock>(o);
        // If the clock fails to start this returns nullptr, and the caller's QVERIFY turns that
        // into a test failure.
        if (!clock->start()) return nullptr;
        // SerialLink takes the device for Com<port> from QELWIRELESS_COM<port>, as devicePath
        // shows. The variable stays set, so a later call for the same port overwrites it.
        qputenv(("QELWIRELESS_COM" + QByteArray::number(port)).constData(),
                clock->ptyPath().toLocal8Bit());
        return clock;
    }

private slots:
    void devicePath_data() {
        QTest::addColumn<int>("port");
        QTest::addColumn<QByteArray>("env");
        QTest::addColumn<QString>("path");
        // Without the variable, Com n maps to /dev/ttyS(n-1): Com1 is ttyS0 and Com20 is ttyS19.
        QTest::newRow("com1") << 1 << QByteArray() << "/dev/ttyS0";
        QTest::newRow("com20") << 20 << QByteArray() << "/dev/ttyS19";
        QTest::newRow("named adapter") << 3 << QByteArray("/dev/ttyUSB0") << "/dev/ttyUSB0";
    }
    void devicePath() {
        QFETCH(int, port);
        QFETCH(QByteArray, env);
        QFETCH(QString, path);
        const QByteArray name = "QELWIRELESS_COM" + QByteArray::number(port);
        if (env.isEmpty())
            qunsetenv(name.constData());
        else
            qputenv(name.constData(), env);
        QCOMPARE(SerialLink::devicePath(port), path);
        // The variable is unset again so it does not leak into later tests in the same process.
        qunsetenv(name.constData());
    }

    void settings_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        // The text is speed, parity letter, data bits and stop bits. Parity letters are accepted
        // in either case.
        QTest::newRow("default") << "9600,n,8,1" << true;
        QTest::newRow("even, 7, 2") << "19200,E,7,2" << true;
        QTest::newRow("odd") << "4800,o,8,1" << true;
        QTest::newRow("mark") << "2400,m,8,1" << true;
        QTest::newRow("space") << "2400,s,8,1" << true;
        QTest::newRow("bad parity") << "9600,x,8,1" << false;
        QTest::newRow("bad bits") << "9600,n,9,1" << false;
        QTest::newRow("bad stop") << "9600,n,8,3" << false;
        QTest::newRow("no speed") << ",n,8,1" << false;
        QTest::newRow("too few parts") << "9600,n,8" << false;
        QTest::newRow("empty") << "" << false;
    }
    void settings() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        SerialLink link;
        QCOMPARE(link.setSettings(text), valid);
        // A rejected text leaves the default "9600,n,8,1" in place and sets a nonzero error
        // number.
        QCOMPARE(link.settings(), valid ? text : QStringLiteral("9600,n,8,1"));
        if (!valid) QVERIFY(link.errorNumber() != 0);
    }

    void portNumberRules() {
        auto clock = serialClock(5);
        QVERIFY(clock);
        SerialLink link;
        // Port numbers start at 1, so 0 is refused.
        QVERIFY(!link.setCommPort(0));
        QVERIFY(link.setCommPort(5));
        QVERIFY2(link.setPortOpen(true), qPrintable(link.errorDescription()));
        // Changing the port while it is open is refused, and the port stays 5.
        QVERIFY(!link.setCommPort(6));  // not while open
        QCOMPARE(link.commPort(), 5);
        QVERIFY(link.setPortOpen(false));
        QVERIFY(!link.output("*"));  // closed
        QVERIFY(link.errorNumber() != 0);
    }

    void missingDeviceFailsToOpen() {
        qputenv("QELWIRELESS_COM9", "/nonexistent/tty");
        SerialLink link;
        QVERIFY(link.setCommPort(9));
        QVERIFY(!link.setPortOpen(true));
        // The error number is the errno from opening the device, here ENOENT for a path that does
        // not exist.
        QCOMPARE(link.errorNumber(), int(ENOENT));
        QVERIFY(!link.portOpen());
    }

    void framesReachTheClockByteForByte() {
        auto clock = serialClock(2);
        QVERIFY(clock);
        SerialLink link;
        link.setCommPort(2);
        // DTR and RTS are set before opening, and the frames must still arrive unchanged.
        link.setDtrEnable(true);
        link.setRtsEnable(true);
        QVERIFY2(link.setPortOpen(true), qPrintable(link.errorDescription()));
        const QList<QByteArray> frames{SaveToFlashFrame(u" 0"), kTestTimeFrame,
                                       LogoFrame(u"logo with # and * inside"),
                                       DirectSend(u"abc123"), ResetFrame(u"12")};
        // The frames are sent back to back. The clock must still split them into the same five
        // frames, in order, including the logo text that holds # and *.
        for (const QByteArray& f : frames) QVERIFY(link.output(f));
        QVERIFY(clock->waitForFrames(int(frames.size())));
        QCOMPARE(clock->frameBytes(), frames);
        // Each frame must have come in on the serial channel.
        for (const auto& f : clock->frames()) QCOMPARE(f.channel, FakeClock::Channel::Serial);
    }

    void modeReadIsAnsweredOnTheLine() {
        auto clock = serialClock(2);
        QVERIFY(clock);
        // The mode value is set before the read, so the reply carries "        1" as its first
        // value.
        clock->setModeValue("37", "82", "        1", "");
        SerialLink link;
        link.setCommPort(2);
        QVERIFY(link.setPortOpen(true));
        QSignalSpy arrived(&link, &SerialLink::dataArrived);
        const QByteArray read = ModeFrame(u" 0", ModeDataOutput, u"", u"", ModeRead);
        QVERIFY(link.output(read));
        // The reply can arrive in pieces, so QTRY_VERIFY keeps the event loop running until a
        // whole frame's length is buffered.
        QTRY_VERIFY(link.inBufferCount() >= kFrameLength);
        QVERIFY(arrived.size() >= 1);
        // input() takes the whole buffer, which is why the count is 0 afterwards.
        const QByteArray reply = link.input();
        QCOMPARE(reply, clock->modeReplyFor(read));
        QCOMPARE(parseModeReply(reply)->firstValue, QByteArray("        1"));
        QCOMPARE(link.inBufferCount(), 0);
    }

    void unpluggedLineIsReportedOnce() {
        auto clock = serialClock(4);
        QVERIFY(clock);
        SerialLink link;
        link.setCommPort(4);
        QVERIFY(link.setPortOpen(true));
        QSignalSpy failed(&link, &SerialLink::failed);
        // Destroying the clock closes its end of the pseudo-terminal, and the link sees that as a
        // hangup.
        clock.reset();  // the other end goes away: the line hangs up
        QTRY_COMPARE(failed.size(), 1);
        // The 300 ms wait gives a second report time to arrive, and the count must still be 1.
        QTest::qWait(300);
        QCOMPARE(failed.size(), 1);
        QVERIFY(!link.portOpen());
        // The signal's first argument must carry a nonzero error number.
        QVERIFY(failed[0][0].toInt() != 0);
    }
};

QTEST_MAIN(TestSerialLink)
#include "tst_seriallink.moc"
