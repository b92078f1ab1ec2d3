// The licence-identifier and boot-logo frames of the communications dialog,
// received by the fake clock on loopback and on its serial line.
// ctest: RESOURCE_LOCK clock_ports
// ctest: NETNS
#include "activitylog.h"
#include "fakeclock.h"
#include "frmCommunications.h"
#include "inifile.h"
#include "seriallink.h"
#include "sharedstate.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QTest>
#include <memory>

using namespace qel;
using namespace qel::test;

namespace {

constexpr int kClockPort = 3;  // Com3 is the fake clock's serial line

// The 17 filler bytes that follow the 9-character identifier in every licence frame.
const QByteArray kX17 = "xxxxxxxxxxxxxxxxx";

}  // namespace

class tst_commframes : public QObject {
    Q_OBJECT
    std::unique_ptr<TestHome> home;
    std::unique_ptr<ScriptedUi> ui;
    std::unique_ptr<FixedClock> now;
    std::unique_ptr<FakeClock> clock;

    // The dialog loaded with the given transports, aimed at the fake clock.
    frmCommunications* dialogWith(bool ethernet, bool serial) {
        // RemoteIP matches the address the fake clock listens on in init, so UDP frames reach it.
        home->write(QStringLiteral("data.ini"),
                    QStringLiteral("[CommMethod]\nEthernet=%1\nSerial=%2\nRemoteIP=127.0.0.2\n"
                                   "MM_Delay=0\n")
                        .arg(int(ethernet))
                        .arg(int(serial))
                        .toLatin1());
        frmCommunications* w = form<frmCommunications>();
        // Com3 resolves through QELWIRELESS_COM3 to the fake clock's pseudo-terminal, so frames on
        // the serial line reach the clock.
        if (serial) {
            SerialLink& port = mainSerialPort();
            port.setCommPort(kClockPort);
            port.setPortOpen(true);
        }
        return w;
    }
    // Frames that arrived on each channel after a short wait for stragglers.
    QList<QByteArray> received(FakeClock::Channel channel, int expected) {
        // Only the kinds this dialog sends: other programs may share the port
        // with the fake clock while this test runs.
        auto ours = [channel, this] {
            // Keeps "*}" frames, frames starting "1900", and frames with "19" after a 4-byte head
            // such as "*! 0".
            QList<QByteArray> out;
            for (const auto& f : clock->frames()) {
                const QByteArray& b = f.bytes;
                if (f.channel == channel &&
                    (b.startsWith("*}") || b.startsWith("1900") || b.mid(4, 2) == "19"))
                    out.append(b);
            }
            return out;
        };
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 3000 && ours().size() < expected) QTest::qWait(20);
        QTest::qWait(100);  // anything more that would arrive
        return ours();
    }

private slots:
    void init() {
        home = std::make_unique<TestHome>();
        ui = std::make_unique<ScriptedUi>();
        now = std::make_unique<FixedClock>(QDateTime(QDate(2025, 3, 4), QTime(11, 0, 0)));
        FakeClock::Options o;
        o.address = QHostAddress(QStringLiteral("127.0.0.2"));
        o.port = 16000;
        o.discoveryPort = 0;
        o.pty = true;
        clock = std::make_unique<FakeClock>(o);
        QVERIFY2(clock->start(), qPrintable(clock->errorString()));
        qputenv("QELWIRELESS_COM3", clock->ptyPath().toLocal8Bit());
        ClockAddr = QStringLiteral("0");
    }
    void cleanup() {
        unloadForm<frmCommunications>();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        mainSerialPort().setPortOpen(false);
        clock.reset();
        now.reset();
        ui.reset();
        home.reset();
    }

    // The identifier is trimmed, upper-cased, and cut or blank-padded to 9 characters. The address
    // takes 2 characters, "0" becoming " 0". A framed licence is "*!", address, "1900",
    // identifier, filler and "#", 35 bytes. The direct form keeps only "1900", identifier and
    // filler, 30 bytes.
    void licence_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<bool>("direct");
        QTest::addColumn<bool>("ethernet");
        QTest::addColumn<bool>("serial");
        QTest::addColumn<QByteArray>("frame");
        QTest::newRow("long, lower case, blanks around, by UDP")
            << "0"
            << "  abcdefghijkl  " << false << true << false << "*! 01900ABCDEFGHI" + kX17 + "#";
        QTest::newRow("short") << "0"
                               << "abc" << false << true << false
                               << "*! 01900ABC      " + kX17 + "#";
        QTest::newRow("empty") << "0"
                               << "" << false << true << false << "*! 01900         " + kX17 + "#";
        QTest::newRow("two-digit address")
            << "12"
            << "K123" << false << true << false << "*!121900K123     " + kX17 + "#";
        QTest::newRow("by the serial line")
            << "0"
            << "wxyz" << false << false << true << "*! 01900WXYZ     " + kX17 + "#";
        QTest::newRow("direct to the marquee, serial")
            << "0"
            << "wxyz" << true << false << true << "1900WXYZ     " + kX17;
        QTest::newRow("direct to the marquee, UDP")
            << "0"
            << "wxyz" << true << true << false << "1900WXYZ     " + kX17;
    }
    void licence() {
        QFETCH(QString, address);
        QFETCH(QString, identifier);
        QFETCH(bool, direct);
        QFETCH(bool, ethernet);
        QFETCH(bool, serial);
        QFETCH(QByteArray, frame);
        ClockAddr = address;
        frmCommunications* w = dialogWith(ethernet, serial);
        w->Text27->setText(identifier);
        // Check3 picks the direct form.
        w->Check3->setValue(direct ? 1 : 0);
        QTest::mouseClick(w->Command3, Qt::LeftButton);

        QCOMPARE(frame.size(), direct ? 30 : 35);
        const auto udp = received(FakeClock::Channel::Command, ethernet ? 1 : 0);
        const auto line = received(FakeClock::Channel::Serial, serial ? 1 : 0);
        QCOMPARE(udp, ethernet ? QList<QByteArray>{frame} : QList<QByteArray>{});
        // The serial side is compared joined, so only the byte sequence matters, not how it was
        // split into frames.
        QCOMPARE(line.join(), serial ? frame : QByteArray());
        QVERIFY(ui->boxes.isEmpty());
        // The button logs one activity line under the key for the current date and time.
        QCOMPARE(iniReadValue(ActivityLogFile(), "Activity Log", activityKey(currentDateTime()))
                     .value_or("<missing>"),
                 QStringLiteral("Sent command to load FCC ID"));
    }

    // With neither transport on the button still logs and pauses, and sends
    // nothing; a delay typed negative must not hang it.
    void licenceWithNoTransport() {
        frmCommunications* w = dialogWith(false, false);
        w->Text3->setText(QStringLiteral("150"));
        QElapsedTimer t;
        t.start();
        w->Command3_Click();
        // Text3 holds the pause in milliseconds, so the click takes at least the 150 typed.
        QVERIFY(t.elapsed() >= 150);
        QCOMPARE(iniReadValue(ActivityLogFile(), "Activity Log", activityKey(currentDateTime()))
                     .value_or("<missing>"),
                 QStringLiteral("Sent command to load FCC ID"));
        w->Text3->setText(QStringLiteral("-1"));
        w->Command3_Click();  // returns at once
        QCOMPARE(received(FakeClock::Channel::Command, 0), QList<QByteArray>{});
        QVERIFY(ui->boxes.isEmpty());
    }

    // The logo must be exactly 32 characters. Tildes become blanks, letter case is kept, and the
    // frame is "*}", the logo and "#", 34 bytes. A logo of 31 or 33 characters gets one message
    // box and no frame.
    void logo_data() {
        QTest::addColumn<QString>("logo");
        QTest::addColumn<bool>("serial");
        QTest::addColumn<QByteArray>("frame");  // empty: refused
        QTest::newRow("default, tildes become blanks")
            << "~QEL~Orvalinex~~~~~~~KX400~~~~~~" << false
            << QByteArray("*} QEL Orvalinex       KX400      #");
        QTest::newRow("case kept") << "abcdefghijklmnopqrstuvwxyz012345" << false
                                   << QByteArray("*}abcdefghijklmnopqrstuvwxyz012345#");
        QTest::newRow("by the serial line") << "~QEL~Orvalinex~~~~~~~KX400~~~~~~" << true
                                            << QByteArray("*} QEL Orvalinex       KX400      #");
        QTest::newRow("31 characters") << QString(31, QLatin1Char('A')) << false << QByteArray();
        QTest::newRow("33 characters") << QString(33, QLatin1Char('A')) << false << QByteArray();
    }
    void logo() {
        QFETCH(QString, logo);
        QFETCH(bool, serial);
        QFETCH(QByteArray, frame);
        // Exactly one transport is on in each row, so a sent frame should appear on that channel
        // alone.
        frmCommunications* w = dialogWith(!serial, serial);
        w->Text28->setText(logo);
        QTest::mouseClick(w->Command4, Qt::LeftButton);

        const bool sent = !frame.isEmpty();
        const auto udp = received(FakeClock::Channel::Command, sent && !serial ? 1 : 0);
        const auto line = received(FakeClock::Channel::Serial, sent && serial ? 1 : 0);
        if (frame.isEmpty()) {
            QVERIFY(udp.isEmpty() && line.isEmpty());
            QCOMPARE(ui->boxes.size(), 1);
            QCOMPARE(ui->boxes[0].text, QStringLiteral("Logo length must equal 32 characters!"));
            QCOMPARE(ui->boxes[0].style, int(MbOkOnly));
            QCOMPARE(ui->boxes[0].title, QString::fromLatin1(kAppTitle));
            return;
        }
        QVERIFY(ui->boxes.isEmpty());
        QCOMPARE(udp, serial ? QList<QByteArray>{} : QList<QByteArray>{frame});
        QCOMPARE(line.join(), serial ? frame : QByteArray());
        // The logo button writes no activity line.
        QVERIFY(!iniReadValue(ActivityLogFile(), "Activity Log", activityKey(currentDateTime())));
    }
};

QTEST_MAIN(tst_commframes)
#include "tst_commframes.moc"
