// The supervision window: what it loads and stores, its automatic start on
// the real timer handler with a scripted wall clock, the tick counter and the
// reply intake.
// ctest: RESOURCE_LOCK clock_ports
// ctest: NETNS
#include "Supervision.h"
#include "fakeclock.h"
#include "form.h"
#include "frmCommunications.h"
#include "inihelpers.h"
#include "seriallink.h"
#include "settingcheckbox.h"
#include "sharedstate.h"
#include "testsupport.h"
#include "udplink.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>
#include <memory>

using namespace qel;
using qel::test::FixedClock;
using qel::test::ScriptedUi;
using qel::test::TestHome;

namespace {

// Every schedule row is in 2026. Seconds matter, since the start window sits around 02:00:40.
QDateTime at(int month, int day, int h, int m, int s) {
    return QDateTime(QDate(2026, month, day), QTime(h, m, s));
}

}  // namespace

// Each test gets a fresh temporary home and scripted dialogs from init(), and cleanup() takes down
// the forms before removing them.
class TestSupervision : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<ScriptedUi> m_ui;

    static QString ini(const char* section, const char* key) {
        return ReadIni(QLatin1String(section), QLatin1String(key), QStringLiteral("<none>"),
                       dataIniPath());
    }

private slots:
    // MonitorMarker starts at "stale" so that freshLoad can show the load empties it. ClockAddr
    // keeps the leading blank form the form itself writes.
    void init() {
        m_home = std::make_unique<TestHome>();
        m_ui = std::make_unique<ScriptedUi>();
        ClockAddr = QStringLiteral(" 0");
        MonitorMarker = QStringLiteral("stale");
    }

    // The forms go first, and their deferred deletes are flushed before the home directory they
    // write into is removed. Resetting the wall clock keeps one test's scripted time from reaching
    // the next.
    void cleanup() {
        unloadForm<Supervision>();
        unloadForm<frmCommunications>();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        setWallClock(nullptr);
        m_ui.reset();
        m_home.reset();
    }

    // With no data.ini, the load fills in defaults, writes the frequency back, binds the broadcast
    // link and starts both timers.
    void freshLoad() {
        Supervision* w = form<Supervision>();
        QCOMPARE(w->windowTitle(),
                 QStringLiteral("Velmora Supervision/Monitor - NewSupervision.QEL"));
        QCOMPARE(CurrentFilePath, m_home->file(QStringLiteral("NewSupervision.QEL")));
        QCOMPARE(CurrentFileTitle, QStringLiteral("NewSupervision.QEL"));
        QCOMPARE(MonitorMarker, QString());
        QVERIFY(w->Option1[0]->isChecked());
        QVERIFY(m_home->read(QStringLiteral("data.ini")).contains("FREQUENCY= 0"));
        QCOMPARE(w->ClockIP->text(), QStringLiteral("255.255.255.255"));
        QCOMPARE(RemoteIP, QStringLiteral("255.255.255.255"));
        QCOMPARE(w->ClockAddress1->currentText(), QStringLiteral("0"));
        QCOMPARE(w->ClockAddress1->count(), 100);
        QCOMPARE(w->SortList->value(), 0);
        QVERIFY(!w->Label16->isVisibleTo(w) && !w->Label4->isVisibleTo(w));
        QVERIFY(w->udpBroadcast->isBound());
        QVERIFY(w->FrequencyTimer->isActive() && w->DataTimer->isActive());
        // Named for a screen reader by captions and labels.
        QCOMPARE(w->cmdAdd2->accessibleName(), QStringLiteral("Create New Record"));
        QCOMPARE(w->TxtCap->accessibleName(), QStringLiteral("Clock# + Space +  Description"));
        QCOMPARE(w->ClockIP->accessibleName(), QStringLiteral("Master Clock Network Address"));
        QCOMPARE(w->ClockAddress1->accessibleName(), QStringLiteral("PC Command Address (0=All)"));
        // The Supervision file menu carries exactly three actions.
        QCOMPARE(w->SupervisionFile->actions().size(), 3);
        // Esc leaves as "Exit" does.
        QTest::keyClick(w, Qt::Key_Escape);
        QVERIFY(!w->isLoaded());
    }

    // With "Serial Communications" ticked the load opens the shared port, and
    // says so when it cannot; unloading leaves the port as it is.
    void serialPortAtLoad_data() {
        QTest::addColumn<bool>("portThere");
        QTest::newRow("port there") << true;
        QTest::newRow("port missing") << false;
    }

    void serialPortAtLoad() {
        QFETCH(bool, portThere);
        FakeClock::Options o;
        // Port 0 for both sockets keeps the fake clock off fixed network ports. The pty gives it a
        // serial device path.
        o.port = 0;
        o.discoveryPort = 0;
        o.pty = true;
        FakeClock clock(o);
        QVERIFY(clock.start());
        // Comm port 1 opens the path named here: the fake clock's pty, or a path that cannot open.
        qputenv("QELWIRELESS_COM1",
                portThere ? clock.ptyPath().toLocal8Bit() : QByteArray("/nonexistent/tty"));
        SerialLink& port = mainSerialPort();
        // The shared port starts closed and set to port 1, so only the load can open it.
        port.setPortOpen(false);
        port.setCommPort(1);
        m_home->write(QStringLiteral("data.ini"), "[CommMethod]\r\nSerial=1\r\n");
        Supervision* w = form<Supervision>();
        QCOMPARE(port.portOpen(), portThere);
        // A failed open shows exactly one box, with the text and title checked below.
        QCOMPARE(m_ui->boxes.size(), portThere ? 0 : 1);
        if (!portThere) {
            QCOMPARE(m_ui->boxes[0].text, QStringLiteral("Please check your comm settings"));
            QCOMPARE(m_ui->boxes[0].title, QStringLiteral("ERROR"));
        }
        w->cmdExit_Click();
        QCOMPARE(port.portOpen(), portThere);
        // The port is shared across tests, so it is closed again by hand.
        port.setPortOpen(false);
        qunsetenv("QELWIRELESS_COM1");
    }

    void settingsEditedAndStored() {
        m_home->write(QStringLiteral("data.ini"),
                      "[Supervision]\r\nFrequency= 2\r\nSorted=1\r\n[Main]\r\nClockAddr=12\r\n");
        // The form takes the address from the global, not from data.ini.
        ClockAddr = QStringLiteral("12");  // as start-up read it
        Supervision* w = form<Supervision>();
        QVERIFY(w->Option1[2]->isChecked());
        QCOMPARE(w->SortList->value(), 1);
        QCOMPARE(w->ClockAddress1->currentText(), QStringLiteral("12"));
        QCOMPARE(ClockAddr, QStringLiteral("12"));

        w->ClockAddress1->setEditText(QStringLiteral("7"));
        // Editing the address stores the global with a leading blank, while data.ini reads back
        // "7".
        QCOMPARE(ClockAddr, QStringLiteral(" 7"));
        QCOMPARE(ini("Main", "ClockAddr"), QStringLiteral("7"));
        w->ClockIP->setText(QStringLiteral("127.0.0.2"));
        QCOMPARE(RemoteIP, QStringLiteral("127.0.0.2"));
        QCOMPARE(ini("CommMethod", "RemoteIP"), QStringLiteral("127.0.0.2"));
        // The frequency option is written at once, in the upper-case "FREQUENCY= n" form.
        w->Option1[1]->click();
        QVERIFY(m_home->read(QStringLiteral("data.ini")).contains("FREQUENCY= 1"));
        // Clicking toggles the stored Sorted=1 to 0.
        w->SortList->click();
        QCOMPARE(ini("Supervision", "Sorted"), QStringLiteral("0"));

        // Exit stores the current file path as AlarmDir, whatever was loaded.
        CurrentFilePath = m_home->file(QStringLiteral("other.qel"));
        w->cmdExit_Click();
        QVERIFY(!w->isLoaded());
        QCOMPARE(ini("Supervision", "AlarmDir"), m_home->file(QStringLiteral("other.qel")));
        QCOMPARE(ini("Main", "ClockAddr"), QStringLiteral("7"));
    }

    // Frequency 7 selects no option (-1) and its stored text stays untouched. Sorted=5 is reset to
    // 0 and the address to 0. An empty AlarmDir and a blank RemoteIP are replaced by their
    // defaults.
    void storedValuesOutOfRange() {
        m_home->write(QStringLiteral("data.ini"),
                      "[Supervision]\r\nFrequency= 7\r\nSorted=5\r\nAlarmDir=\r\n"
                      "[CommMethod]\r\nRemoteIP=  \r\n");
        Supervision* w = form<Supervision>();
        QCOMPARE(w->selectedFrequency(), -1);
        QVERIFY(m_home->read(QStringLiteral("data.ini")).contains("Frequency= 7"));
        // An unreadable sort value puts the address and the sorting back.
        QCOMPARE(w->SortList->value(), 0);
        QCOMPARE(ini("Supervision", "Sorted"), QStringLiteral("0"));
        QVERIFY(m_home->read(QStringLiteral("data.ini")).contains("CLOCKADDR= 0"));
        QCOMPARE(ini("Supervision", "AlarmDir"),
                 m_home->file(QStringLiteral("NewSupervision.QEL")));
        QCOMPARE(ini("CommMethod", "RemoteIP"), QStringLiteral("255.255.255.255"));
    }

    // The automatic start, tick by tick on the real handler. The first time
    // is the load.
    void automaticStart_data() {
        // Tick 0 is the load time and is never counted; startsAt lists indexes into ticks, from 1
        // up.
        QTest::addColumn<QString>("frequency");
        QTest::addColumn<QList<QDateTime>>("ticks");
        QTest::addColumn<QList<int>>("startsAt");  // tick indexes that start a pass
        QTest::addColumn<QString>("marker");
        using T = QList<QDateTime>;
        // 1 June and 6 July 2026 are Mondays.
        QTest::newRow("monthly: June, later Mondays of June, July")
            << " 0"
            << T{at(6, 1, 1, 0, 0),  at(6, 1, 2, 0, 39),  at(6, 1, 2, 0, 40), at(6, 8, 2, 0, 39),
                 at(6, 8, 2, 0, 40), at(6, 15, 2, 0, 40), at(7, 6, 2, 0, 39), at(7, 6, 2, 0, 40)}
            << QList<int>{2, 7} << "07";
        // Weekly starts at tick 1, Monday 02:00:40; Tuesday's 02:00:40 starts nothing.
        QTest::newRow("weekly: Monday, not Tuesday")
            << " 1"
            << T{at(6, 1, 2, 0, 39), at(6, 1, 2, 0, 40), at(6, 2, 2, 0, 39), at(6, 2, 2, 0, 40)}
            << QList<int>{1} << "";
        // Tick 2 at 02:00:41 starts a pass because 02:00:39 came before it. Tick 3, in the same
        // minute, does not. Tick 4, the next day at 02:00:40, does.
        QTest::newRow("daily: 02:00:41 after 02:00:39, then a second tick in the minute")
            << " 2"
            << T{at(6, 2, 2, 0, 30), at(6, 2, 2, 0, 39), at(6, 2, 2, 0, 41), at(6, 2, 2, 0, 42),
                 at(6, 3, 2, 0, 40)}
            << QList<int>{2, 4} << "";
        // Loaded at 02:00:45, the window for that day is already past, so 02:00:46 starts nothing.
        QTest::newRow("daily, opened after 02:00:40")
            << " 2" << T{at(6, 2, 2, 0, 45), at(6, 2, 2, 0, 46)} << QList<int>{} << "";
        QTest::newRow("stored frequency 7")
            << " 7" << T{at(6, 1, 2, 0, 39), at(6, 1, 2, 0, 40)} << QList<int>{} << "";
    }

    void automaticStart() {
        QFETCH(QString, frequency);
        QFETCH(QList<QDateTime>, ticks);
        QFETCH(QList<int>, startsAt);
        QFETCH(QString, marker);
        m_home->write(QStringLiteral("data.ini"),
                      "[Supervision]\r\nFrequency=" + frequency.toLatin1() + "\r\n");
        FixedClock clock(ticks.first());
        Supervision* w = form<Supervision>();
        // With the timer stopped, only the calls below tick.
        w->FrequencyTimer->stop();  // ticks come from the test alone
        QList<int> started;
        int tick = 0;
        // The tick is captured by reference, so each start records the index being handled when
        // the signal fires. In the monthly row only ticks 2 and 7 start: the first Monday of June
        // and of July. Later June Mondays are skipped, and the marker ends as "07".
        connect(w, &Supervision::monitorPassStarted, this, [&] { started.append(tick); });
        for (tick = 1; tick < ticks.size(); ++tick) {
            clock.set(ticks[tick]);
            w->FrequencyTimer_Timer();
        }
        QCOMPARE(started, startsAt);
        QCOMPARE(MonitorMarker, marker);
    }

    // A tick in the start window while a pass runs starts no second one.
    void noSecondPassDuringOne() {
        // The pass is started by hand. Inside it, a second click and a tick in the window are both
        // refused, so passes stays 1.
        m_home->write(QStringLiteral("data.ini"), "[Supervision]\r\nFrequency= 2\r\n");
        FixedClock clock(at(6, 2, 2, 0, 39));
        Supervision* w = form<Supervision>();
        w->FrequencyTimer->stop();
        int passes = 0;
        connect(w, &Supervision::monitorPassStarted, this, [&] {
            ++passes;
            QVERIFY(w->passRunning());
            w->Command3_Click();  // by hand: refused
            clock.set(at(6, 2, 2, 0, 40));
            w->FrequencyTimer_Timer();  // by itself: refused
        });
        w->Command3_Click();
        QCOMPARE(passes, 1);
        QVERIFY(!w->passRunning());
        // After the pass both buttons are enabled again and the running label is hidden.
        QVERIFY(w->Command3->isEnabled() && w->cmdExit->isEnabled());
        QVERIFY(!w->Label16->isVisibleTo(w));
    }

    void tickCounter() {
        Supervision* w = form<Supervision>();
        w->DataTimer->stop();
        PollTicks = 0;
        // The counter climbs by one per tick up to 200; the 201st tick sets it back to 0.
        for (int i = 1; i <= 200; ++i) {
            w->DataTimer_Timer();
            QCOMPARE(int(PollTicks), i);
        }
        w->DataTimer_Timer();
        QCOMPARE(int(PollTicks), 0);
    }

    // Datagrams arriving on the window's port: only a reply is taken.
    void replyIntake_data() {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<bool>("taken");
        // 35 characters: "*!" at 1-2, "96" at 5-6, a number at 7-10, two 12-character times at
        // 11-22 and 23-34, and "#" at 35.
        const QByteArray reply =
            "*!0096"
            "0012"
            "101410121226"
            "101410121226"
            "#";
        QTest::newRow("a reply") << reply << true;
        // Only position 35 is checked, not the length, so trailing characters are accepted.
        QTest::newRow("longer, still ends with # at 35") << reply + "zz" << true;
        QTest::newRow("34 characters") << reply.left(34) << false;
        QTest::newRow("no # at 35") << QByteArray(reply).replace(34, 1, "x") << false;
        QTest::newRow("a poll request (95)") << QByteArray(reply).replace(4, 2, "95") << false;
        QTest::newRow("no *! at 1-2") << QByteArray(reply).replace(1, 1, "$") << false;
        QTest::newRow("a control byte in a time")
            << QByteArray(reply).replace(12, 1, "\x01") << false;
        QTest::newRow("NUL in the clock time")
            << QByteArray(reply).replace(30, 1, QByteArray(1, '\0')) << false;
        // Position 7 lies in the number field; positions 13 and 31 lie in the two times.
        QTest::newRow("blank in the number") << QByteArray(reply).replace(6, 1, " ") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void replyIntake() {
        QFETCH(QByteArray, datagram);
        QFETCH(bool, taken);
        Supervision* w = form<Supervision>();
        PollReply = QStringLiteral("before");
        // Arrivals on the window's UDP link are counted, including datagrams it rejects.
        QSignalSpy arrivals(w->udpBroadcast, &UdpLink::dataArrival);
        QUdpSocket clock;
        QVERIFY(clock.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
        clock.writeDatagram(datagram, QHostAddress::LocalHost, 16000);
        // A last, one-byte datagram: once it is in, the one before it is too.
        clock.writeDatagram("x", 1, QHostAddress::LocalHost, 16000);
        // The last arrival reporting 1 matches the one-byte marker.
        QTRY_VERIFY(!arrivals.isEmpty() && arrivals.last().at(0).toLongLong() == 1);
        // A taken datagram replaces PollReply with its whole text; a refused one leaves "before".
        QCOMPARE(PollReply, taken ? QString::fromLatin1(datagram) : QStringLiteral("before"));
    }

    // Command1 hides the Label4 alert. Command4 hides Label16 and re-enables Command3.
    void alertAndStop() {
        Supervision* w = form<Supervision>();
        w->Label4->setVisible(true);
        w->Command1->click();
        QVERIFY(!w->Label4->isVisibleTo(w));
        w->Label16->setVisible(true);
        w->Command3->setEnabled(false);
        w->Command4->click();
        QVERIFY(!w->Label16->isVisibleTo(w));
        QVERIFY(w->Command3->isEnabled());
    }

    void openActivityLogCancelled() {
        Supervision* w = form<Supervision>();
        // An empty answer is a cancelled open dialog: nothing is opened and no program is started.
        m_ui->openFileAnswers << QString();
        w->Command2->click();
        QVERIFY(m_ui->documentsOpened.isEmpty() && m_ui->programsStarted.isEmpty());
    }
};

QTEST_MAIN(TestSupervision)
#include "tst_Supervision.moc"
