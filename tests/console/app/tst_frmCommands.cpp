// The clock service window against the simulated master clock: which frames
// each button sends on which transport, the replies it shows, and what its
// unload sends.
// ctest: RESOURCE_LOCK clock_ports
// ctest: NETNS
// ctest: TIMEOUT 400
// ctest: COST 80
#include "clocktransport.h"
#include "fakeclock.h"
#include "form.h"
#include "inihelpers.h"
#include "RestoreDefaults.h"
#include "frmCommands.h"
#include "frmConfigRestore.h"
#include "frmCommunications.h"
#include "seriallink.h"
#include "sharedstate.h"
#include "testsupport.h"
#include "udplink.h"

#include <QCoreApplication>
#include <QSignalBlocker>
#include <QTest>
#include <QTimeZone>
#include <QUdpSocket>
#include <ctime>
#include <memory>

using namespace qel;
using qel::test::ScriptedUi;
using qel::test::TestHome;

namespace {

// The simulated clock listens on this loopback address. init also writes it into data.ini, and
// openWindow sets RemoteIP to it again before each load, so a row that changes RemoteIP cannot
// affect the next one.
const QHostAddress kClockAddress(QStringLiteral("127.0.0.2"));

// Builds a frame of the 35-byte shape every frame here has: the head, then 'x' up to byte 34, then
// '#'. For example, pad("*! 511") is 6 bytes, then 28 'x', then '#'.
QByteArray pad(const QByteArray& head) {
    return head + QByteArray(34 - head.size(), 'x') + '#';
}

// "now" the first time it is asked, a second later from then on: Send Time
// sees the seconds change at once.
class SteppingClock : public WallClock {
public:
    // Registers itself as the wall clock for as long as it lives. timeFrame scopes it around the
    // one Send Time click, so later tests get the real clock back.
    explicit SteppingClock(const QDateTime& start) : m_start(start) { setWallClock(this); }
    ~SteppingClock() override { setWallClock(nullptr); }
    // The first call gives the start and every later call gives start plus one second. A handler
    // that waits for the second to change therefore sees the change at its second call instead of
    // waiting up to a real second.
    QDateTime now() override { return m_asked++ == 0 ? m_start : m_start.addSecs(1); }

private:
    QDateTime m_start;
    // Counts calls to now(). Only the zero or non-zero test matters.
    int m_asked = 0;
};

// Sets TZ for the lifetime of the object.
class ZoneFromEnvironment {
public:
    // Saves the old TZ, which is null when TZ was unset, before replacing it. tzset makes the C
    // library read the new TZ, so local-time conversions in this process follow it at once.
    explicit ZoneFromEnvironment(const QByteArray& zone) : m_old(qgetenv("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    ~ZoneFromEnvironment() {
        // A null saved value means TZ was not set at all, so TZ is removed rather than set to an
        // empty string. Then tzset runs again so the process goes back to its previous zone.
        if (m_old.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", m_old);
        tzset();
    }

private:
    QByteArray m_old;
};

}  // namespace

// init builds a fresh home, scripted message boxes and a simulated clock for every test. cleanup
// tears them down in an order that destroys the windows before the clock and the home they use.
class TestFrmCommands : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;
    // Records each message box the code shows, with its text, title and style, and supplies the
    // scripted answers. Most tests check that it recorded none.
    std::unique_ptr<ScriptedUi> m_ui;
    // The simulated master clock. It records each frame it receives with its channel and receive
    // time, and it provides the pseudo-terminal that the serial port opens.
    std::unique_ptr<FakeClock> m_clock;

    // Loads the window with the given transport boxes (set directly, as a
    // stored configuration could hold them).
    frmCommands* openWindow(bool ethernet, bool serial) {
        // The signal blockers keep the communications window's own handlers from reacting to the
        // box changes. Whether the port opens is then left to the clock service window's load,
        // which buttons checks against the serial flag.
        frmCommunications* comm = form<frmCommunications>();
        {
            const QSignalBlocker b1(comm->Check1), b2(comm->Check2);
            comm->Check1->setValue(ethernet ? 1 : 0);
            comm->Check2->setValue(serial ? 1 : 0);
        }
        // RemoteIP must be set before form<frmCommands>() loads the window, because the load reads
        // it.
        RemoteIP = kClockAddress.toString();
        return form<frmCommands>();
    }

    // Keeps the order in which the clock recorded the frames, so a comparison also checks the
    // sending order.
    QList<QByteArray> framesOn(FakeClock::Channel channel) const {
        QList<QByteArray> out;
        for (const FakeClock::Frame& f : m_clock->frames())
            if (f.channel == channel) out += f.bytes;
        return out;
    }

    static QString ini(const char* section, const char* key) {
        return ReadIni(QLatin1String(section), QLatin1String(key), QStringLiteral("<none>"),
                       dataIniPath());
    }

    // Lets frames in flight arrive; the clock records serial frames once the
    // line goes quiet.
    void settle(int ms = 300) { QTest::qWait(ms); }

private slots:
    void init() {
        m_home = std::make_unique<TestHome>();
        m_ui = std::make_unique<ScriptedUi>();
        m_home->write(QStringLiteral("data.ini"),
                      "[CommMethod]\r\nRemoteIP=127.0.0.2\r\n[Main]\r\nClockAddr=5\r\n");
        FakeClock::Options o;
        o.address = kClockAddress;
        o.discoveryPort = 0;
        o.pty = true;
        m_clock = std::make_unique<FakeClock>(o);
        // The clock must have started before its pty path exists. That path is exported as the
        // device of comm port 1, which the serial link is set to next.
        QVERIFY2(m_clock->start(), qPrintable(m_clock->errorString()));
        qputenv("QELWIRELESS_COM1", m_clock->ptyPath().toLocal8Bit());
        SerialLink& port = mainSerialPort();
        // The port is closed before its comm port and settings change, so the next open uses the
        // pty and 9600,n,8,1.
        port.setPortOpen(false);
        port.setCommPort(1);
        port.setSettings(QStringLiteral("9600,n,8,1"));
    }

    // Unloading only schedules the windows' deletion. Sending the deferred deletes destroys them
    // while the clock, port and home still exist.
    void cleanup() {
        unloadForm<frmCommands>();
        unloadForm<frmCommunications>();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The port is closed before the clock goes. Destroying the clock hangs up the line, and
        // unpluggedPortToldOnce shows that a hang-up on an open port ends in an error box.
        mainSerialPort().setPortOpen(false);
        m_clock.reset();
        m_ui.reset();
        m_home.reset();
        qunsetenv("QELWIRELESS_COM1");
    }

    // Each button's frames, in order, on each transport, and the 2000 ms
    // pause where one belongs.
    void buttons_data() {
        // Each row gives the button by object name and the text typed in the address box. It sets
        // the Ethernet and serial boxes and picks Option3 when secondary is set, Option2
        // otherwise. It lists the frames expected on UDP and on the serial line, and whether the
        // first two UDP frames are held apart by the pause.
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("ethernet");
        QTest::addColumn<bool>("serial");
        QTest::addColumn<bool>("secondary");
        QTest::addColumn<QList<QByteArray>>("udp");
        QTest::addColumn<QList<QByteArray>>("line");
        QTest::addColumn<bool>("pauses");

        using L = QList<QByteArray>;
        // The address goes in right-aligned in two characters after "*!": 5 gives "*! 5" and 12
        // gives "*!12". The typed " 3 " gives "*! 3", so blanks are trimmed. The route frame ends
        // in 0002 for secondary clocks and 0000 for the master.
        const QByteArray master5 = "*! 59932470000xxxxxxxxxxxxxxxxxxxx#";
        const QByteArray read5 = "*! 59921 1       -6         1xxxxx#";
        QTest::newRow("Read, master clock")
            << "Command11"
            << "5" << true << false << false << L{master5, read5} << L{} << true;
        QTest::newRow("Write, secondary clocks, address 12")
            << "Command5"
            << "12" << true << false << true
            << L{"*!129932470002xxxxxxxxxxxxxxxxxxxx#", "*!129921 1       -6         xxxxxx#"}
            << L{} << true;
        // With Ethernet off and serial on, Read still sends its route frame over UDP and nothing
        // on the line. The pause flag is then not checked, because only one UDP frame arrives.
        QTest::newRow("Read without Ethernet: route frame only")
            << "Command11"
            << "5" << false << true << false << L{master5} << L{} << true;
        QTest::newRow("Reset, all clocks")
            << "Command1"
            << "0" << true << false << false
            << L{"*! 09932470000xxxxxxxxxxxxxxxxxxxx#", pad("*! 016")} << L{} << true;
        QTest::newRow("Save after route, secondary")
            << "Command12"
            << " 3 " << true << false << true
            << L{"*! 39932470002xxxxxxxxxxxxxxxxxxxx#", pad("*! 311")} << L{} << true;
        // Save configuration sends one frame on each enabled transport. With neither enabled it
        // sends nothing, and no message box is shown.
        QTest::newRow("Save configuration, Ethernet")
            << "Command4"
            << "7" << true << false << false << L{pad("*! 711")} << L{} << false;
        QTest::newRow("Save configuration, serial")
            << "Command4"
            << "7" << false << true << false << L{} << L{pad("*! 711")} << false;
        QTest::newRow("Save configuration, both")
            << "Command4"
            << "7" << true << true << false << L{pad("*! 711")} << L{pad("*! 711")} << false;
        QTest::newRow("Save configuration, neither")
            << "Command4"
            << "7" << false << false << false << L{} << L{} << false;
        QTest::newRow("Restore, serial")
            << "Command8"
            << "5" << false << true << false << L{} << L{pad("*! 571")} << false;
        QTest::newRow("Start data output")
            << "Command10"
            << "5" << true << false << false << L{"*! 5993782        1         xxxxxx#"} << L{}
            << false;
        QTest::newRow("Stop data output")
            << "Command13"
            << "5" << true << false << false << L{"*! 5993782                  xxxxxx#"} << L{}
            << false;
        // Start sends only over Ethernet, so serial alone produces no frame.
        QTest::newRow("Start without Ethernet")
            << "Command10"
            << "5" << false << true << false << L{} << L{} << false;
        QTest::newRow("Low power on")
            << "Command7"
            << "5" << true << false << false
            << L{"*! 59937800001xxxxxxxxxxxxxxxxxxxx#", pad("*! 511")} << L{} << true;
        QTest::newRow("Low power off")
            << "Command9"
            << "5" << true << false << false
            << L{"*! 59937800000xxxxxxxxxxxxxxxxxxxx#", pad("*! 511")} << L{} << true;
        QTest::newRow("Low power without Ethernet")
            << "Command7"
            << "5" << false << true << false << L{} << L{} << false;
        // The logo frame is the same on both transports.
        QTest::newRow("Send Logo, both")
            << "Command3"
            << "5" << true << true << false << L{"*} QEL Orvalinex       KX400      #"}
            << L{"*} QEL Orvalinex       KX400      #"} << false;
    }

    void buttons() {
        QFETCH(QString, button);
        QFETCH(QString, address);
        QFETCH(bool, ethernet);
        QFETCH(bool, serial);
        QFETCH(bool, secondary);
        QFETCH(QList<QByteArray>, udp);
        QFETCH(QList<QByteArray>, line);
        QFETCH(bool, pauses);

        // The load opened the port exactly when the serial box was set, because openWindow blocked
        // the communications window's handlers.
        frmCommands* w = openWindow(ethernet, serial);
        QCOMPARE(mainSerialPort().portOpen(), serial);
        w->Address1->setText(address);
        w->Text1->setText(QStringLiteral("21"));
        w->Text2->setText(QStringLiteral("1"));
        w->Text3->setText(QStringLiteral("-6"));
        w->Text4->clear();
        (secondary ? w->Option3 : w->Option2)->setChecked(true);
        // Waits for anything the load or the typing sent, then clears the record, so only the
        // click's frames are compared.
        settle(100);
        m_clock->clearFrames();

        auto* b = w->findChild<QPushButton*>(button);
        QVERIFY(b);
        b->click();
        // The wait is 3000 ms so that it covers the 2000 ms pause. Its result is not checked; the
        // comparisons that follow report any shortfall.
        m_clock->waitForFrames(int(udp.size() + line.size()), 3000);
        // Serial frames are recorded only once the line goes quiet, so the frames are compared
        // after a further wait.
        settle();

        QCOMPARE(framesOn(FakeClock::Channel::Command), udp);
        QCOMPARE(framesOn(FakeClock::Channel::Serial), line);
        QVERIFY(m_ui->boxes.isEmpty());
        // Anything from 1499 ms up passes, which leaves timer slack far inside the 2000 ms pause.
        if (pauses && udp.size() == 2) {
            const auto& f = m_clock->frames();
            // By the kernel's receive stamps: a late read cannot shorten it.
            QVERIFY2(FakeClock::gapMs(f[0], f[1]) >= 1500 - 1,
                     qPrintable(QString::number(FakeClock::gapMs(f[0], f[1]))));
        }
    }

    // A Mode read answered by the clock fills the value boxes with the nine
    // characters as sent, blanks included.
    void modeReplyOverUdp() {
        // The clock answers the Mode read with the given values. The wait allows for the 2000 ms
        // pause before the read goes out.
        frmCommands* w = openWindow(true, false);
        m_clock->setModeValue("21", "01", "       12", "ABCD EFGH");
        w->Text1->setText(QStringLiteral("21"));
        w->Text2->setText(QStringLiteral("1"));
        w->Command11->click();
        // The value boxes hold exactly nine characters each. Leading blanks ("       12") and
        // inner blanks ("ABCD EFGH") are kept, not trimmed.
        QTRY_COMPARE_WITH_TIMEOUT(w->Text3->text(), QStringLiteral("       12"), 3000);
        QCOMPARE(w->Text4->text(), QStringLiteral("ABCD EFGH"));
        QVERIFY(w->Text6->toPlainText().contains(QStringLiteral("*! 59921 1       12ABCD EFGH2")));
    }

    void modeReplyOverSerial_data() {
        QTest::addColumn<QString>("settings");
        // before is bytes written ahead of the reply, here a stray frame and line ends. split is
        // how many reply bytes go in the first write. gapMs is the wait before the rest.
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<int>("split");
        QTest::addColumn<int>("gapMs");
        const QByteArray noise = "\r\nnoise#";
        // split 35 is the whole reply in one write, after the noise.
        QTest::newRow("9600, whole") << "9600,n,8,1" << noise << 35 << 0;
        QTest::newRow("9600, in two parts") << "9600,n,8,1" << QByteArray() << 10 << 20;
        // At 2400 baud the rest of a reply takes about 140 ms.
        QTest::newRow("2400, rest 100 ms later") << "2400,n,8,1" << noise << 1 << 100;
    }

    // In the reply, the nine characters after the first ten become Text3 and the next nine become
    // Text4. The trailing "*!" checks that the start of a following frame does not disturb the one
    // already complete.
    void modeReplyOverSerial() {
        QFETCH(QString, settings);
        QFETCH(QByteArray, before);
        QFETCH(int, split);
        QFETCH(int, gapMs);
        mainSerialPort().setSettings(settings);
        frmCommands* w = openWindow(false, true);
        QVERIFY(mainSerialPort().portOpen());
        const QByteArray reply =
            "*! 0993701       12  9876543"
            "2xxxxx#";
        // The reply must have the 35-byte frame length, or the split rows would cut it at the
        // wrong places.
        QCOMPARE(reply.size(), 35);
        m_clock->writeSerial(before + reply.left(split));
        if (gapMs) QTest::qWait(gapMs);
        m_clock->writeSerial(reply.mid(split) + "*!");  // the start of another
        QTRY_COMPARE_WITH_TIMEOUT(w->Text3->text(), QStringLiteral("       12"), 2000);
        QCOMPARE(w->Text4->text(), QStringLiteral("  9876543"));
        QVERIFY2(!w->Text6->toPlainText().contains(QStringLiteral("9876543")),
                 "serial replies are not logged");
    }

    // The unload sends "11" once per enabled transport, and only after a
    // Read, Write or low-power command.
    void unloadSavesToFlash_data() {
        // udpSaves and lineSaves count the save frames pad("*! 511") expected at exit on each
        // channel. The address 5 in that frame comes from data.ini.
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("ethernet");
        QTest::addColumn<bool>("serial");
        QTest::addColumn<int>("udpSaves");
        QTest::addColumn<int>("lineSaves");
        QTest::newRow("nothing sent") << QString() << true << true << 0 << 0;
        QTest::newRow("after Read, Ethernet") << "Command11" << true << false << 1 << 0;
        QTest::newRow("after Read, serial") << "Command11" << false << true << 0 << 1;
        QTest::newRow("after Write, both") << "Command5" << true << true << 1 << 1;
        QTest::newRow("after low power, serial only") << "Command7" << false << true << 0 << 1;
        QTest::newRow("after configuration Save") << "Command4" << true << false << 0 << 0;
        QTest::newRow("after Start") << "Command10" << true << false << 0 << 0;
        QTest::newRow("after Reset") << "Command1" << true << false << 0 << 0;
    }

    void unloadSavesToFlash() {
        QFETCH(QString, button);
        QFETCH(bool, ethernet);
        QFETCH(bool, serial);
        QFETCH(int, udpSaves);
        QFETCH(int, lineSaves);
        frmCommands* w = openWindow(ethernet, serial);
        // click() returns only after the handler ends, pause included. An empty button means the
        // window is just opened and closed.
        if (!button.isEmpty()) w->findChild<QPushButton*>(button)->click();
        settle();
        m_clock->clearFrames();
        // Recorded before exit because the row's serial flag alone does not say whether the port
        // was open.
        const bool portWasOpen = mainSerialPort().portOpen();
        w->cmdOK->click();
        // The exit unloads the window at once. Its save frames are only waited for afterwards.
        QVERIFY(!formLoaded<frmCommands>());
        m_clock->waitForFrames(udpSaves + lineSaves, 1000);
        settle();
        const QByteArray save = pad("*! 511");
        QCOMPARE(framesOn(FakeClock::Channel::Command), QList<QByteArray>(udpSaves, save));
        QCOMPARE(framesOn(FakeClock::Channel::Serial), QList<QByteArray>(lineSaves, save));
        // The address is stored as typed, the port closed when serial is on.
        QCOMPARE(ini("Main", "ClockAddr"), QStringLiteral("5"));
        // With serial on the exit leaves the port closed. Without it the port keeps the state it
        // had.
        QCOMPARE(mainSerialPort().portOpen(), portWasOpen && !serial);
        QVERIFY(m_ui->boxes.isEmpty());
    }

    // Closing the window while Read waits after its route frame: the
    // handler stops, and nothing but the unload's save goes out.
    void closeDuringPause() {
        // The timer fires during Read's pause, inside the click, while the handler is still
        // waiting. The QPointer skips the exit if the window is already gone.
        frmCommands* w = openWindow(true, false);
        settle(50);
        m_clock->clearFrames();
        QPointer<frmCommands> guard(w);
        QTimer::singleShot(300, [guard] {
            if (guard) guard->cmdOK_Click();
            // Destroying the window now, before the pause ends, checks that the waiting handler
            // notices and stops instead of sending its Mode frame.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        });
        w->Command11->click();
        QVERIFY(!formLoaded<frmCommands>());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settle();
        // Only the route frame and the unload's save go out, so the read after the pause never
        // runs.
        QCOMPARE(framesOn(FakeClock::Channel::Command),
                 (QList<QByteArray>{"*! 59932470000xxxxxxxxxxxxxxxxxxxx#", pad("*! 511")}));
    }

    // A second Read pressed during the first one's pause runs to its end
    // first: two route frames, then two Mode frames.
    void readPressedTwice() {
        frmCommands* w = openWindow(true, false);
        settle(50);
        m_clock->clearFrames();
        // The second click comes during the first click's pause, so it runs inside the first
        // handler's wait and ends first. That gives two route frames before the two reads.
        QTimer::singleShot(300, w->Command11, &QPushButton::click);
        w->Command11->click();
        m_clock->waitForFrames(4, 2000);
        const QByteArray route = "*! 59932470000xxxxxxxxxxxxxxxxxxxx#";
        // The value boxes are left empty here, so the read carries blanks where read5 carries 21,
        // 1 and -6.
        const QByteArray read = "*! 599                      1xxxxx#";
        QCOMPARE(framesOn(FakeClock::Channel::Command),
                 (QList<QByteArray>{route, route, read, read}));
    }

    // What a command uses when the address box and the target change during
    // its 2000 ms pause: Reset and the mode-area Save take the address again
    // and send to the host of their route frame; Read and low power keep the
    // address of the click and point the socket at the target again (a
    // loopback address that the window's own socket receives, so the frame
    // shows in its log).
    void changesDuringPause_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("newTarget");
        QTest::addColumn<QList<QByteArray>>("atClock");
        QTest::addColumn<QByteArray>("logged");
        using L = QList<QByteArray>;
        const QByteArray route5 = "*! 59932470000xxxxxxxxxxxxxxxxxxxx#";
        const QByteArray read5 = "*! 599                      1xxxxx#";
        // After the address changes to 9, Reset's second frame carries 9 and still reaches the
        // clock, even when RemoteIP has moved.
        QTest::newRow("Reset, address changed")
            << "Command1" << false << L{route5, pad("*! 916")} << QByteArray();
        QTest::newRow("Reset, target changed too")
            << "Command1" << true << L{route5, pad("*! 916")} << QByteArray();
        QTest::newRow("mode-area Save, target changed too")
            << "Command12" << true << L{route5, pad("*! 911")} << QByteArray();
        QTest::newRow("Read, address changed")
            << "Command11" << false << L{route5, read5} << QByteArray();
        // Read keeps address 5, and its Mode frame follows the new target, so it shows in the log
        // instead of at the clock.
        QTest::newRow("Read, target changed too") << "Command11" << true << L{route5} << read5;
        QTest::newRow("low power, target changed too")
            << "Command7" << true << L{"*! 59937800001xxxxxxxxxxxxxxxxxxxx#"} << pad("*! 511");
    }

    void changesDuringPause() {
        QFETCH(QString, button);
        QFETCH(bool, newTarget);
        QFETCH(QList<QByteArray>, atClock);
        QFETCH(QByteArray, logged);
        frmCommands* w = openWindow(true, false);
        settle(50);
        m_clock->clearFrames();
        // The change comes 300 ms into the 2000 ms pause. The window is the timer's context, so
        // the lambda is dropped if the window is destroyed first.
        QTimer::singleShot(300, w, [w, newTarget] {
            w->Address1->setText(QStringLiteral("9"));
            if (newTarget) RemoteIP = QStringLiteral("127.0.0.9");
        });
        w->findChild<QPushButton*>(button)->click();
        m_clock->waitForFrames(int(atClock.size()), 2000);
        settle();
        QCOMPARE(framesOn(FakeClock::Channel::Command), atClock);
        if (!logged.isEmpty())
            QTRY_VERIFY(w->Text6->toPlainText().contains(QString::fromLatin1(logged)));
        QVERIFY(m_ui->boxes.isEmpty());
    }

    // Every control an operator uses has a name a screen reader can say:
    // its caption, or its label's text.
    void accessibleNames() {
        // Neither transport is on, so the check runs without a port or a socket in use.
        frmCommands* w = openWindow(false, false);
        const QList<std::pair<QWidget*, QString>> named = {
            {w->Address1, "Clock Address"},
            {w->Text1, "Addr 1"},
            {w->Text3, "First Value"},
            {w->Text5, "Times to Send Alarm Data"},
            {w->Text6, "Data Received from Master Clock"},
            {w->Command4, "Save"},
            {w->Command8, "Restore"},
            {w->Command103, "Restore Factory Defaults"},
            {w->Command7, "Enable Low Power Mode"},
            {w->cmdOK, "Exit"},
            {w->Option1[2], "23:29:55"},
            {w->Option2, "Send commands to the KX400 master clock only"},
        };
        for (const auto& [widget, name] : named) QCOMPARE(widget->accessibleName(), name);
        // Restore and the factory-defaults button have different names, and Restore's description
        // is the other button's name.
        QCOMPARE(w->Command8->accessibleDescription(), QStringLiteral("Restore Factory Defaults"));
        const QList<QWidget*> controls = w->findChildren<QWidget*>();
        // Buttons, line edits and plain-text views must all be named. The object name in the
        // failure message says which control is not.
        for (QWidget* c : controls) {
            if (qobject_cast<QAbstractButton*>(c) || qobject_cast<QLineEdit*>(c) ||
                qobject_cast<QPlainTextEdit*>(c))
                QVERIFY2(!c->accessibleName().isEmpty(), qPrintable(c->objectName()));
        }
    }

    // The time frame from UTC, from the local time and the fixed moment.
    void timeFrame_data() {
        // A source of 0 is UTC, 1 is local time and 2 the fixed moment. The preview is the time
        // shown before sending.
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDateTime>("local");
        QTest::addColumn<int>("source");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QString>("preview");
        const QDateTime berlinNewYear(QDate(2027, 1, 1), QTime(0, 30, 5));
        // The frame carries the second after "now": the one Send Time waits for.
        QTest::newRow("UTC, plain")
            << QByteArray("UTC") << QDateTime(QDate(2026, 6, 15), QTime(12, 34, 56)) << 0
            << QByteArray("*573412150620260000000001000000000#") << "12:34:56";
        // Berlin is one hour ahead in winter, so 00:30:05 on 1 January 2027 is 23:30:05 on 31
        // December 2026 in UTC. The frame reads *06, 30, 23, 31, 12, 2026: the seconds, one later,
        // then minute, hour, day, month and year.
        QTest::newRow("UTC east of Greenwich across a year's end")
            << QByteArray("Europe/Berlin") << berlinNewYear << 0
            << QByteArray("*063023311220260000000001000000000#") << "23:30:05";
        QTest::newRow("local across a year's end")
            << QByteArray("Europe/Berlin") << berlinNewYear << 1
            << QByteArray("*063000010120270000000001000000000#") << "00:30:05";
        // New York is four hours behind in summer, so 21:15 on 31 July becomes 01:15 on 1 August.
        QTest::newRow("UTC west of Greenwich across midnight, summer time")
            << QByteArray("America/New_York") << QDateTime(QDate(2026, 7, 31), QTime(21, 15, 0))
            << 0 << QByteArray("*011501010820260000000001000000000#") << "01:15:00";
        // Kolkata is five and a half hours ahead, so 03:00 on 1 March becomes 21:30 on 28
        // February.
        QTest::newRow("UTC with a half-hour zone across midnight")
            << QByteArray("Asia/Kolkata") << QDateTime(QDate(2026, 3, 1), QTime(3, 0, 0)) << 0
            << QByteArray("*013021280220260000000001000000000#") << "21:30:00";
        // The fixed moment ignores the clock, and its second is not advanced: the preview shows 55
        // and so does the frame.
        QTest::newRow("fixed moment")
            << QByteArray("Europe/Berlin") << berlinNewYear << 2
            << QByteArray("*552923311220070000000001000000000#") << "23:29:55";
    }

    void timeFrame() {
        QFETCH(QByteArray, zone);
        QFETCH(QDateTime, local);
        QFETCH(int, source);
        QFETCH(QByteArray, frame);
        QFETCH(QString, preview);
        // The zone through the environment, as the PC's own setting would be.
        const ZoneFromEnvironment tz(zone);
        // This is built as Qt local time, which reads TZ. The check below proves Qt took the zone
        // by comparing it with the same wall time in a QTimeZone of that name.
        const QDateTime now(local.date(), local.time());  // local time of that zone
        QCOMPARE(now.toUTC() == QDateTime(local.date(), local.time(), QTimeZone(zone)).toUTC(),
                 true);

        frmCommands* w = openWindow(true, false);
        w->Option1[source]->setChecked(true);
        QCOMPARE(int(w->TimeSource), source);
        w->Address1->setText(QStringLiteral("4"));
        QCOMPARE(w->previewFor(now), preview);
        m_clock->clearFrames();
        {
            SteppingClock clock(now);
            // The click asks for now() while this clock is installed. The stepping second lets
            // Send Time return without a real one-second wait.
            w->Command2->click();
        }
        // The address is stored right-aligned in two characters: "4" becomes " 4".
        QCOMPARE(ClockAddr, QStringLiteral(" 4"));
        m_clock->waitForFrames(1, 2000);
        QCOMPARE(framesOn(FakeClock::Channel::Command), QList<QByteArray>{frame});
    }

    // Every datagram is logged with date and time; the log keeps the newest
    // lines only.
    void datagramLog() {
        // Pins the log's timestamps, which show month-day-year: 3 February 2026 appears as
        // 02-03-2026.
        test::FixedClock wall(QDateTime(QDate(2026, 2, 3), QTime(4, 5, 6)));
        frmCommands* w = openWindow(true, false);
        QUdpSocket peer;
        // The peer is bound to a loopback address other than the clock's and writes to the port
        // the window listens on, 16000.
        QVERIFY(peer.bind(QHostAddress(QStringLiteral("127.0.0.3")), 0));
        // This looks like a Read frame, so the window must not take it as a reply. Text3 staying
        // empty shows that.
        const QByteArray notReply = "*! 59921 1       -6         1xxxxx#";  // "1" at 29
        peer.writeDatagram("short", QHostAddress::LocalHost, 16000);
        peer.writeDatagram(notReply, QHostAddress::LocalHost, 16000);
        QTRY_VERIFY(w->Text6->toPlainText().contains(QString::fromLatin1(notReply)));
        QVERIFY(w->Text6->toPlainText().startsWith(QStringLiteral("02-03-2026 04:05:06 short\n")));
        QCOMPARE(w->Text3->text(), QString());

        const int total = frmCommands::kLogLines + 50;
        for (int i = 0; i < total; ++i) {
            peer.writeDatagram("line " + QByteArray::number(i), QHostAddress::LocalHost, 16000);
            // In batches, so that the receive buffer never overflows.
            if (i % 50 == 49 || i == total - 1) {
                const QString last = QStringLiteral(" line %1\n").arg(i);
                QTRY_VERIFY_WITH_TIMEOUT(w->Text6->toPlainText().endsWith(last), 5000);
            }
        }
        const QString text = w->Text6->toPlainText();
        QVERIFY(text.count(QLatin1Char('\n')) <= frmCommands::kLogLines);
        QVERIFY(!text.contains(QStringLiteral(" short\n")));
        QVERIFY(text.contains(QStringLiteral(" line %1\n").arg(total - frmCommands::kLogLines)));

        w->Command10->click();  // Start empties the log first
        QCOMPARE(w->Text6->toPlainText(), QString());
    }

    // Restore and factory defaults close the window only when confirmed.
    void configurationButtons_data() {
        QTest::addColumn<bool>("defaults");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<int>("action");
        // The action is the value ConfigAction must hold after the dialog closes; ConfigNone means
        // nothing was chosen.
        QTest::newRow("restore, Yes") << false << true << int(ConfigRestoreBackup);
        QTest::newRow("restore, Cancel") << false << false << int(ConfigNone);
        QTest::newRow("defaults, OK") << true << true << int(ConfigFactoryDefaults);
        QTest::newRow("defaults, Cancel") << true << false << int(ConfigNone);
    }

    void configurationButtons() {
        QFETCH(bool, defaults);
        QFETCH(bool, confirm);
        QFETCH(int, action);
        frmCommands* w = openWindow(true, false);
        // Reset before and after, so a value set here cannot leak into other tests.
        ConfigAction = ConfigNone;
        // The zero timer fires once the button's modal dialog is running. Confirm is Command2 on
        // the defaults dialog but Command1 on the restore dialog.
        QTimer::singleShot(0, [defaults, confirm] {
            if (defaults) {
                RestoreDefaults* d = formSlot<RestoreDefaults>().data();
                QVERIFY(d && d->isVisible());
                (confirm ? d->Command2 : d->Command1)->click();
            } else {
                frmConfigRestore* d = formSlot<frmConfigRestore>().data();
                QVERIFY(d && d->isVisible());
                (confirm ? d->Command1 : d->Command2)->click();
            }
        });
        (defaults ? w->Command103 : w->Command102)->click();
        QCOMPARE(int(ConfigAction), action);
        // A confirmed choice closes the clock service window, and a cancelled one leaves it
        // loaded.
        QCOMPARE(formLoaded<frmCommands>(), !confirm);
        ConfigAction = ConfigNone;
    }

    // Esc has no button to press here: the window stays, and nothing its
    // exit would send or store goes out.
    void escChangesNothing() {
        frmCommands* w = openWindow(true, true);
        QVERIFY(mainSerialPort().portOpen());
        // A pending save and a typed address give the exit something to send and store, so a
        // silent Escape is shown to skip the exit.
        w->FlashSavePending = 1;
        w->Address1->setText(QStringLiteral("7"));
        settle();
        m_clock->clearFrames();
        // Snapshot of data.ini, compared byte for byte after Escape.
        const QByteArray before = m_home->read(QStringLiteral("data.ini"));
        w->show();
        // The window must be exposed before the key click, or the Escape may not reach it.
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTest::keyClick(w, Qt::Key_Escape);
        settle();
        QVERIFY(formLoaded<frmCommands>());
        QVERIFY(w->isVisible());
        QVERIFY(m_clock->frames().isEmpty());
        QCOMPARE(m_home->read(QStringLiteral("data.ini")), before);
        QVERIFY(mainSerialPort().portOpen());
        QVERIFY(m_ui->boxes.isEmpty());
        // Cleared before cleanup unloads the window.
        w->FlashSavePending = 0;
        w->hide();
    }

    // A RemoteIP name that cannot be looked up is told once, not at every
    // frame, and nothing goes anywhere.
    void unknownHostNameToldOnce() {
        // Without a private network namespace, the lookup would reach a real name server.
        if (qEnvironmentVariableIsSet("QEL_NO_NETNS"))
            QSKIP("a failed lookup would ask the machine's name server");
        // Passed to the resolver to cap the failed lookup at one attempt of one second.
        qputenv("RES_OPTIONS", "timeout:1 attempts:1");  // no name server answers here
        frmCommands* w = openWindow(true, false);
        RemoteIP = QStringLiteral("no-such-clock.invalid.");
        // Start, Stop and Start again: three sends to the same unknown name produce one critical
        // box, and its text names the host.
        w->Command10->click();  // Start
        w->Command13->click();  // Stop
        w->Command10->click();
        QCOMPARE(m_ui->boxes.size(), 1);
        QCOMPARE(m_ui->boxes[0].style, int(MbCritical));
        QVERIFY(m_ui->boxes[0].text.contains(RemoteIP));
        settle();
        QVERIFY(m_clock->frames().isEmpty());
    }

    // An adapter pulled out under the console is told once.
    void unpluggedPortToldOnce() {
        openWindow(false, true);
        QVERIFY(mainSerialPort().portOpen());
        // Destroying the clock hangs up the pty under the open port.
        m_clock.reset();  // the line hangs up
        QTRY_COMPARE(m_ui->boxes.size(), 1);
        // After the first box, a further 300 ms shows that no second box follows.
        QTest::qWait(300);
        QCOMPARE(m_ui->boxes.size(), 1);
        QCOMPARE(m_ui->boxes[0].text, QStringLiteral("Please check your comm settings"));
        QCOMPARE(m_ui->boxes[0].title, QStringLiteral("ERROR"));
        QCOMPARE(m_ui->boxes[0].style, int(MbExclamation));
        QVERIFY(!mainSerialPort().portOpen());
    }

    // Leaving the address box asks only when the address really changed.
    void addressBox_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QByteArray>("stored");
        // Text that differs only in surrounding blanks counts as unchanged. The box keeps the
        // blanks as typed, and data.ini keeps 5.
        QTest::newRow("unchanged") << "5" << int(IdYes) << false << "5" << QByteArray("5");
        QTest::newRow("same with blanks")
            << " 5 " << int(IdYes) << false << " 5 " << QByteArray("5");
        QTest::newRow("changed, Yes") << "7" << int(IdYes) << true << "7" << QByteArray("7");
        // Answering No puts the old address back in the box and leaves data.ini alone.
        QTest::newRow("changed, No") << "12" << int(IdNo) << true << "5" << QByteArray("5");
    }

    void addressBox() {
        QFETCH(QString, typed);
        QFETCH(int, answer);
        QFETCH(bool, asked);
        QFETCH(QString, box);
        QFETCH(QByteArray, stored);
        frmCommands* w = openWindow(false, false);
        ClockAddr = QStringLiteral("??");
        m_ui->answers = {answer};
        w->Address1->setText(typed);
        // Called directly, so the check does not depend on a real focus change.
        w->Address1_LostFocus();
        QCOMPARE(m_ui->boxes.size(), asked ? 1 : 0);
        if (asked) {
            QCOMPARE(m_ui->boxes[0].text,
                     QStringLiteral("Are you sure you want to change the clock address?"));
            QCOMPARE(m_ui->boxes[0].title, QStringLiteral("Clock Address"));
            QCOMPARE(m_ui->boxes[0].style, int(MbYesNo | MbExclamation));
        }
        QCOMPARE(w->Address1->text(), box);
        QCOMPARE(ini("Main", "ClockAddr"), QString::fromLatin1(stored));
        QCOMPARE(ClockAddr, asked && answer == IdYes ? QStringLiteral(" 7") : QStringLiteral("??"));
    }

    // The repeat count follows the box; text that is no number keeps it.
    void timesToSend_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("packets");
        QTest::newRow("3") << "3" << 3;
        // The count rounds half to even: 2.5 becomes 2 and 3.5 becomes 4.
        QTest::newRow("two and a half") << "2.5" << 2;
        QTest::newRow("three and a half") << "3.5" << 4;
        QTest::newRow("letters keep the count") << "abc" << 9;
        // 40000 is beyond the 32767 that the int16 count can hold, so the previous 9 stays.
        QTest::newRow("out of range keeps the count") << "40000" << 9;
    }

    void timesToSend() {
        QFETCH(QString, text);
        QFETCH(int, packets);
        frmCommands* w = openWindow(false, false);
        // Gives a known count before each row. The check shows that setting the text alone updates
        // it.
        w->Text5->setText(QStringLiteral("9"));
        QCOMPARE(SendPackets, int16_t(9));
        w->Text5->setText(text);
        QCOMPARE(int(SendPackets), packets);
        // data.ini stores the text as typed, even when the count kept its old value.
        QCOMPARE(ini("Alarm", "Send Packets"), text);
    }

    // The load: empty target repaired and stored, status captions, logo
    // defaults stored one key each.
    void load() {
        // An empty RemoteIP makes the load fall back to the broadcast address and write it back to
        // data.ini.
        m_home->write(QStringLiteral("data.ini"), "[CommMethod]\r\nRemoteIP=\r\n");
        frmCommunications* comm = form<frmCommunications>();
        {
            const QSignalBlocker b1(comm->Check1), b2(comm->Check2);
            comm->Check1->setValue(1);
            comm->Check2->setValue(0);
        }
        // With no clock name, IPandName ends after " - ".
        ClockName.clear();
        frmCommands* w = form<frmCommands>();
        QCOMPARE(RemoteIP, QStringLiteral("255.255.255.255"));
        QCOMPARE(ini("CommMethod", "RemoteIP"), RemoteIP);
        QCOMPARE(w->IPandName->text(), QStringLiteral("255.255.255.255 - "));
        QCOMPARE(w->Label20->text(), QStringLiteral("Ethernet Active"));
        QCOMPARE(w->Label21->text(), QString());
        // data.ini here has no clock address, so the box shows 0.
        QCOMPARE(w->Address1->text(), QStringLiteral("0"));
        QVERIFY(w->Option1[0]->isChecked() && w->Option2->isChecked());
        // The logo defaults are written one character a key. Key 1 holds Q and key 21 holds K, the
        // first and 21st characters of the logo text sent by Send Logo.
        QCOMPARE(ini("CommMethod", "VelmoraLogo1"), QStringLiteral("Q"));
        QCOMPARE(ini("CommMethod", "VelmoraLogo21"), QStringLiteral("K"));
        // One character a box: typing after it keeps the old one.
        w->Text7[1]->setText(QStringLiteral("QZ"));
        QCOMPARE(w->Text7[1]->text(), QStringLiteral("Q"));
        w->Text7[1]->clear();
        // Clearing a logo box leaves a single space instead of empty text.
        QCOMPARE(w->Text7[1]->text(), QStringLiteral(" "));
    }
};

QTEST_MAIN(TestFrmCommands)
#include "tst_frmCommands.moc"
