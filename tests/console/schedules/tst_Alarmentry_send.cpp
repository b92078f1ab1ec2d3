// The alarm editor's senders against the fake clock: the active schedule,
// the date-range batch, the manual alarm and Send Schedule, on each
// transport; the date-range controls and data.ini; the window locked while a
// sender waits.
// ctest: RESOURCE_LOCK clock_ports
// ctest: NETNS
// ctest: TIMEOUT 300
// ctest: COST 50
#include "Alarmentry.h"
#include "datetext.h"
#include "fakeclock.h"
#include "frmCommunications.h"
#include "inihelpers.h"
#include "navigator.h"
#include "navigatortestkit.h"
#include "pause.h"
#include "scheduleframes.h"
#include "seriallink.h"
#include "sharedstate.h"
#include "testsupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalBlocker>
#include <QTest>
#include <functional>
#include <memory>

using namespace qel;
using namespace qel::test;

namespace {

constexpr int kDelay = 20;  // AlarmDelay of these tests, ms
const QString kFile = QStringLiteral("Site.qel");
const QByteArray kX18(18, 'x');
const QByteArray kX24(24, 'x');
const QByteArray kX26(26, 'x');

QByteArray saveFrame(const QByteArray& address) {
    return "*!" + address + "11" + QByteArray(28, 'x') + "#";
}

}  // namespace

class TestAlarmentrySend : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<ScriptedUi> m_ui;
    std::unique_ptr<FakeClock> m_clock;

    // The editor on a schedule file, the transport boxes as given, extra
    // [Alarm] lines in data.ini.
    Alarmentry* openEditor(const QByteArray& file, bool ethernet, bool serial,
                           const QByteArray& alarmKeys = {}) {
        m_home->write(kFile, file);
        m_home->write(QStringLiteral("data.ini"),
                      "[CommMethod]\r\nRemoteIP=127.0.0.2\r\n[Main]\r\nClockAddr=3\r\n"
                      "[Alarm]\r\nAlarmDir=" +
                          m_home->file(kFile).toUtf8() +
                          "\r\nBegAlarmDate=3/4/2024\r\nEndAlarmDate=11/30/2025\r\n" + alarmKeys);
        frmCommunications* comm = form<frmCommunications>();
        {
            const QSignalBlocker b1(comm->Check1), b2(comm->Check2);
            comm->Check1->setValue(ethernet ? 1 : 0);
            comm->Check2->setValue(serial ? 1 : 0);
        }
        Alarmentry* w = form<Alarmentry>();
        w->show();
        AlarmDelay = kDelay;
        SendPackets = 1;
        return w;
    }

    QList<QByteArray> framesOn(FakeClock::Channel channel) const {
        QList<QByteArray> out;
        for (const FakeClock::Frame& f : m_clock->frames())
            if (f.channel == channel) out += f.bytes;
        return out;
    }
    // Lets frames in flight arrive; serial frames are taken once the line
    // goes quiet.
    static void settle(int ms = 400) { QTest::qWait(ms); }

    static QString alarmKey(const QString& key) {
        return ReadIni(QStringLiteral("Alarm"), key, QStringLiteral("<none>"), dataIniPath());
    }

    // The 61 frames of a batch to address "03": range 12 stored, range 5
    // given, the others with the pickers' dates.
    static QList<QByteArray> batchFrames(bool withRange5Start = true) {
        QList<QByteArray> out;
        for (int n = 1; n <= 20; ++n) {
            const QByteArray r = QByteArray::number(n).rightJustified(2, ' ');
            const QByteArray schedule = n == 12 ? " 3" : n == 5 ? " 9" : " 1";
            out << "*!0343" + r + schedule + kX24 + "#";
            QByteArray start = " 4 32024", end = "30112025";
            if (n == 12) start = " 1 12000", end = "31122000";
            if (n == 5) start = "15 61999";
            if (n != 5 || withRange5Start) out << "*!0346" + r + start + kX18 + "#";
            out << "*!0347" + r + end + kX18 + "#";
        }
        out << saveFrame("03");
        return out;
    }
    static QByteArray batchKeys() {
        return "SchedAssignarray12=3\r\nDT1212=1/1/2000\r\nDT1312=12/31/2000\r\n"
               "SchedAssignarray5= 9 \r\nDT125=6/15/1999\r\n";
    }

private slots:
    void init() {
        m_home = std::make_unique<TestHome>();
        m_ui = std::make_unique<ScriptedUi>();
        ClockAddr = QStringLiteral("3");
        FakeClock::Options o;
        o.address = QHostAddress(QStringLiteral("127.0.0.2"));
        o.discoveryPort = 0;
        o.pty = true;
        m_clock = std::make_unique<FakeClock>(o);
        QVERIFY2(m_clock->start(), qPrintable(m_clock->errorString()));
        qputenv("QELWIRELESS_COM1", m_clock->ptyPath().toLocal8Bit());
        SerialLink& port = mainSerialPort();
        port.setPortOpen(false);
        port.setCommPort(1);
        port.setSettings(QStringLiteral("9600,n,8,1"));
    }

    void cleanup() {
        clearApplicationQuitting();
        unloadForm<Alarmentry>();
        unloadForm<frmCommunications>();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        mainSerialPort().setPortOpen(false);
        m_clock.reset();
        m_ui.reset();
        m_home.reset();
        qunsetenv("QELWIRELESS_COM1");
    }

    // The operator's active schedule: one "45" frame on each transport that
    // is on, the choice stored and stamped into every record, 7 waits.
    void activeSchedule_data() {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("ethernet");
        QTest::addColumn<bool>("serial");
        QTest::addColumn<QByteArray>("frame");
        QTest::newRow("7 to address 3, both") << "7"
                                              << "3" << true << true << "*!0345 7" + kX26 + "#";
        QTest::newRow("12 to all clocks, UDP") << "12"
                                               << "0" << true << false << "*!004512" + kX26 + "#";
        QTest::newRow("empty, serial") << ""
                                       << " 42 " << false << true << "*!4245  " + kX26 + "#";
        QTest::newRow("neither") << "7"
                                 << "3" << false << false << QByteArray();
    }
    void activeSchedule() {
        QFETCH(QString, group);
        QFETCH(QString, address);
        QFETCH(bool, ethernet);
        QFETCH(bool, serial);
        QFETCH(QByteArray, frame);
        Alarmentry* w = openEditor(sampleFile(3), ethernet, serial);
        w->ClockAddress1->setEditText(address);
        w->ActiveGroup->setEditText(group);
        QElapsedTimer t;
        t.start();
        emit w->ActiveGroup->activated(0);
        QVERIFY(t.elapsed() >= 7 * kDelay);
        settle();
        QCOMPARE(framesOn(FakeClock::Channel::Command),
                 ethernet ? QList<QByteArray>{frame} : QList<QByteArray>{});
        QCOMPARE(framesOn(FakeClock::Channel::Serial),
                 serial ? QList<QByteArray>{frame} : QList<QByteArray>{});
        QCOMPARE(alarmKey(QStringLiteral("ActiveGroup")), group);
        const QByteArray file = m_home->read(kFile);
        if (!group.isEmpty())
            for (int i = 0; i < 3; ++i)
                QCOMPARE(file.mid(i * kRecordLength + 266, 2), group.toLatin1().leftJustified(2));
        QVERIFY(!w->Label15->isVisible());
        QVERIFY(w->cmdExit->isEnabled() && w->Command1->isEnabled());
        QVERIFY(m_ui->boxes.isEmpty());
    }

    // Showing records fills the box from their schedule and never sends.
    void browsingNeverSends() {
        Alarmentry* w = openEditor(sampleFile(3), true, false);
        for (int i : {2, 3, 1}) QVERIFY(w->Navigator1->GetRecord(i));
        w->ActiveGroup->setCurrentIndex(5);
        settle(200);
        QVERIFY(m_clock->frames().isEmpty());
    }

    // The batch: 61 frames in order, stored keys for some ranges and the
    // pickers' dates for the rest, 60 waits, on each transport.
    void dateBatch_data() {
        QTest::addColumn<bool>("ethernet");
        QTest::addColumn<bool>("serial");
        QTest::newRow("UDP") << true << false;
        QTest::newRow("serial") << false << true;
        QTest::newRow("both") << true << true;
        QTest::newRow("neither") << false << false;
    }
    void dateBatch() {
        QFETCH(bool, ethernet);
        QFETCH(bool, serial);
        Alarmentry* w = openEditor(sampleFile(1), ethernet, serial, batchKeys());
        w->ClockAddress1->setEditText(QStringLiteral("3 "));
        w->ActiveGroup->setEditText(QStringLiteral("0"));  // the range controls are on
        w->DayofWeek_Timer();
        QElapsedTimer t;
        t.start();
        w->SendDates->click();
        QVERIFY(t.elapsed() >= 60 * kDelay);
        settle(serial ? 1500 : 300);
        const QList<QByteArray> expected = batchFrames();
        QCOMPARE(expected.size(), 61);
        QCOMPARE(framesOn(FakeClock::Channel::Command), ethernet ? expected : QList<QByteArray>{});
        QCOMPARE(framesOn(FakeClock::Channel::Serial), serial ? expected : QList<QByteArray>{});
        QCOMPARE(
            ReadIni(QStringLiteral("Main"), QStringLiteral("ClockAddr"), QString(), dataIniPath()),
            QStringLiteral("3"));
        QCOMPARE(ClockAddr, QStringLiteral("03"));
        QVERIFY(!w->Label15->isVisible());
        QVERIFY(w->SendDates->isEnabled() && w->cmdExit->isEnabled());
        QVERIFY(m_ui->boxes.isEmpty());
    }

    // A stored date that is no date: the error, that frame left out (never
    // another range's date), the batch goes on.
    void unreadableDate() {
        Alarmentry* w = openEditor(sampleFile(1), true, false,
                                   batchKeys().replace("DT125=6/15/1999", "DT125=13/45/1999"));
        w->ClockAddress1->setEditText(QStringLiteral("3"));
        w->SendDates_Click();
        settle(200);
        QCOMPARE(framesOn(FakeClock::Channel::Command), batchFrames(false));
        QCOMPARE(m_ui->boxes.size(), 1);
        QCOMPARE(m_ui->boxes[0].title, QStringLiteral("13"));
        QVERIFY(m_ui->boxes[0].style & MbCritical);
    }

    // Choosing a range shows its stored keys (defaults: schedule "1", the
    // pickers as they are); edits write the keys of the range shown.
    void rangeControls() {
        Alarmentry* w = openEditor(sampleFile(1), false, false, batchKeys());
        // The load wrote no range dates.
        QCOMPARE(alarmKey(QStringLiteral("DT121")), QStringLiteral("<none>"));
        QCOMPARE(alarmKey(QStringLiteral("DT131")), QStringLiteral("<none>"));
        const QDate start = w->DTPicker12->date(), end = w->DTPicker13->date();

        w->DateRangeNumber->setCurrentIndex(11);
        emit w->DateRangeNumber->activated(11);
        QCOMPARE(w->SchedAssign->currentText(), QStringLiteral("3"));
        QCOMPARE(w->DTPicker12->date(), QDate(2000, 1, 1));
        QCOMPARE(w->DTPicker13->date(), QDate(2000, 12, 31));
        QCOMPARE(alarmKey(QStringLiteral("DT1212")), QStringLiteral("1/1/2000"));

        w->DateRangeNumber->setCurrentIndex(6);  // range 7: nothing stored
        emit w->DateRangeNumber->activated(6);
        QCOMPARE(w->SchedAssign->currentText(), QStringLiteral("1"));
        QCOMPARE(w->DTPicker12->date(), QDate(2000, 1, 1));
        QCOMPARE(w->DTPicker13->date(), QDate(2000, 12, 31));
        QCOMPARE(alarmKey(QStringLiteral("DT127")), QStringLiteral("<none>"));
        Q_UNUSED(start);
        Q_UNUSED(end);

        w->SchedAssign->setCurrentIndex(7);
        emit w->SchedAssign->activated(7);
        QCOMPARE(alarmKey(QStringLiteral("SchedAssignarray7")), QStringLiteral("8"));
        w->DTPicker12->setDate(QDate(2026, 2, 3));
        w->DTPicker13->setDate(QDate(2026, 12, 24));
        QCOMPARE(alarmKey(QStringLiteral("DT127")), QStringLiteral("2/3/2026"));
        QCOMPARE(alarmKey(QStringLiteral("DT137")), QStringLiteral("12/24/2026"));
        QCOMPARE(alarmKey(QStringLiteral("DT1212")), QStringLiteral("1/1/2000"));
    }

    // The manual alarm: one "75" frame by UDP whatever the boxes say; no
    // waits, nothing stored.
    void manualAlarm_data() {
        QTest::addColumn<QList<int>>("zones");
        QTest::addColumn<QString>("function");
        QTest::addColumn<int>("volume");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("ethernet");
        QTest::addColumn<QByteArray>("frame");
        QTest::newRow("zones 1, 3, 12, siren")
            << QList<int>{1, 3, 12} << "Siren, 3S or 25 min relay" << 12 << "0" << true
            << "*! 075053244"
               "0112" +
                   kX18 + "#";
        QTest::newRow("Display 4444, no zones, volume 5")
            << QList<int>{} << "Display 4444" << 5 << "7" << true
            << "*! 775000078"
               "0105" +
                   kX18 + "#";
        QTest::newRow("Ethernet off, all zones, unknown function")
            << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12} << "No such sound" << 15 << "12"
            << false
            << "*!127563630001"
               "15" +
                   kX18 + "#";
    }
    void manualAlarm() {
        QFETCH(QList<int>, zones);
        QFETCH(QString, function);
        QFETCH(int, volume);
        QFETCH(QString, address);
        QFETCH(bool, ethernet);
        QFETCH(QByteArray, frame);
        Alarmentry* w = openEditor(QByteArray(), ethernet, true);
        const QByteArray ini = m_home->read(QStringLiteral("data.ini"));
        for (int z = 0; z < 12; ++z) w->zoneBox[z]->setValue(zones.contains(z + 1) ? 1 : 0);
        w->IndivPulse->setEditText(function);
        w->Slider2->setValue(volume);
        w->ClockAddress1->setEditText(address);
        w->Command10->click();
        settle();
        QCOMPARE(framesOn(FakeClock::Channel::Command), QList<QByteArray>{frame});
        QCOMPARE(framesOn(FakeClock::Channel::Serial), QList<QByteArray>{});
        QCOMPARE(m_home->read(QStringLiteral("data.ini")), ini);
        QVERIFY(w->Command10->isEnabled());
    }

    // Send Schedule: with the active schedule "0" the batch first, then two
    // downloads 10 s apart; with any other schedule the downloads alone. A
    // Mode 32-42 record with blanks before its parts moves the address of
    // the frames after it, and the second pass starts from the moved one.
    void sendSchedule_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QList<QByteArray>>("expected");
        QTest::addColumn<int>("secondPass");  // where the second download starts
        QTest::addColumn<QString>("addressAfter");
        QTest::addColumn<QByteArray>("storedAfter");  // [Main] ClockAddr afterwards

        QList<QByteArray> pass{"*!0345 0" + kX26 + "#"};
        for (int i = 1; i <= 2; ++i) pass << scheduleRecordFrame(u"03", i, sampleRecord(i)).frame;
        pass << "*!037403" + kX26 + "#" << saveFrame("03");
        QTest::newRow("date ranges first") << sampleFile(2) << "0" << batchFrames() + pass + pass
                                           << 61 + 5 << "3" << QByteArray("3");

        ScheduleRecord mode = sampleRecord(2);
        mode.setText(RecordField::Description, QStringLiteral("~32, 42, 9, 0"));
        ScheduleRecord bell;  // 02:00:00 every day, zone 1, relay 1, volume 7, schedule 12
        bell.setText(RecordField::Description, QStringLiteral("Bell"));
        bell.setText(RecordField::AlarmHour, QStringLiteral("2"));
        bell.setText(RecordField::AlarmMinute, QStringLiteral("0"));
        bell.setText(RecordField::AlarmSecond, QStringLiteral("0"));
        for (RecordField d : kDayFields) bell.setByte(d, 1);
        bell.setByte(RecordField::Zone1, 1);
        bell.setByte(RecordField::Relay1, 1);
        bell.setVolume(7);
        bell.setText(RecordField::AssignedSched, QStringLiteral("12"));
        const QByteArray file = sampleRecord(1).bytes() + mode.bytes() + bell.bytes();
        const QByteArray modeFrame = "*!993242        9        0xxxxxx#";
        QList<QByteArray> moved{
            "*!0345 5" + kX26 + "#",
            scheduleRecordFrame(u"03", 1, sampleRecord(1)).frame,
            "*!03" + modeFrame.mid(2),
            "*! 9730300000201 0 10000012550712x#",
            "*! 97404" + kX26 + "#",
            "*! 911" + QByteArray(28, 'x') + "#",
            // The second pass starts from the moved address, zero-padded.
            "*!0945 5" + kX26 + "#",
            scheduleRecordFrame(u"09", 1, sampleRecord(1)).frame,
            "*!09" + modeFrame.mid(2),
            "*! 9730300000201 0 10000012550712x#",
            "*! 97404" + kX26 + "#",
            "*! 911" + QByteArray(28, 'x') + "#",
        };
        QTest::newRow("Mode record moves the address")
            << file << "5" << moved << 6 << " 9" << QByteArray("        9");
    }
    void sendSchedule() {
        QFETCH(QByteArray, file);
        QFETCH(QString, group);
        QFETCH(QList<QByteArray>, expected);
        QFETCH(int, secondPass);
        QFETCH(QString, addressAfter);
        QFETCH(QByteArray, storedAfter);
        Alarmentry* w = openEditor(file, true, false, batchKeys());
        w->ClockAddress1->setEditText(QStringLiteral("3"));
        w->ActiveGroup->setEditText(group);
        w->Command1->click();
        settle(200);
        const QList<FakeClock::Frame> got = m_clock->frames();
        QList<QByteArray> bytes;
        for (const auto& f : got) bytes << f.bytes;
        QCOMPARE(bytes, expected);
        // The wait, as the console sent the frames: a late read of the first
        // frame cannot shorten it.
        const double gap = FakeClock::gapMs(got[secondPass - 1], got[secondPass]);
        QVERIFY2(gap >= 10000 - 1, qPrintable(QString::number(gap)));
        QCOMPARE(w->ClockAddress1->currentText(), addressAfter);
        QVERIFY(
            m_home->read(QStringLiteral("data.ini")).contains("CLOCKADDR=" + storedAfter + "\r\n"));
        QVERIFY(w->Command1->isEnabled() && w->cmdExit->isEnabled());
        QVERIFY(!w->sending());
    }

    // Any schedule but "0": the downloads come alone. The second one is not
    // waited for here (the program quits in the 10 s gap, which ends the
    // send).
    void sendScheduleWithoutRanges() {
        Alarmentry* w = openEditor(sampleFile(2), true, false, batchKeys());
        w->ClockAddress1->setEditText(QStringLiteral("3"));
        w->ActiveGroup->setEditText(QStringLiteral("4"));
        QObject scope;
        connect(m_clock.get(), &FakeClock::frameReceived, &scope, [&](const FakeClock::Frame& f) {
            if (f.bytes.mid(4, 2) == "11") quitApplication();
        });
        w->Command1->click();
        clearApplicationQuitting();
        settle(200);
        QList<QByteArray> bytes;
        for (const auto& f : m_clock->frames()) bytes << f.bytes;
        QCOMPARE(bytes.size(), 5);
        QCOMPARE(bytes[0], "*!0345 4" + kX26 + "#");
        QCOMPARE(bytes[4], saveFrame("03"));
        QVERIFY(!w->sending());
    }

    // While each sender waits: close box, Esc, the File menu, edits, the
    // address boxes and a second send are refused, and the timer does not
    // undo it; the manual alarm with its zones, function and volume stays
    // usable, and its frame goes out between the sender's, which keep their
    // address. Afterwards all is as before.
    void lockedWhileSending_data() {
        QTest::addColumn<QString>("sender");
        QTest::newRow("active schedule") << "ActiveGroup";
        QTest::newRow("date ranges") << "SendDates";
        // Ended by quitting at its first save frame, before the 10 s gap.
        QTest::newRow("send schedule") << "Command1";
    }
    void lockedWhileSending() {
        QFETCH(QString, sender);
        Alarmentry* w = openEditor(sampleFile(2), true, false);
        w->ActiveGroup->setEditText(QStringLiteral("0"));
        w->DayofWeek_Timer();
        QVERIFY(w->SendDates->isEnabled());
        // The manual alarm's controls as the editor's rules set them (with
        // the active schedule "0" they hold the zones and the function).
        const QList<QWidget*> manual{w->Command10, w->zoneBox[0], w->zoneBox[11], w->IndivPulse,
                                     w->Slider2};
        QList<bool> manualBefore;
        for (QWidget* c : manual) manualBefore << c->isEnabled();
        QVERIFY(w->Command10->isEnabled() && w->Slider2->isEnabled());
        AlarmDelay = 100;
        bool checked = false;
        QStringList open, shut;  // locked ones left open; manual ones changed
        QObject scope;
        connect(m_clock.get(), &FakeClock::frameReceived, &scope, [&](const FakeClock::Frame& f) {
            if (sender == "Command1" && f.bytes.mid(4, 2) == "11") quitApplication();
            if (checked) return;
            checked = true;
            QTest::qWait(400);  // the 300 ms timer ticks in between
            w->DayofWeek_Timer();
            w->close();
            QTest::keyClick(w, Qt::Key_Escape);
            if (!w->isLoaded() || w->isHidden()) open << "closed";
            for (QWidget* c : std::initializer_list<QWidget*>{
                     w->TxtCap, w->ChkMon, w->cmdAdd, w->cmdRemove, w->cmdExit, w->listview1,
                     w->Navigator1, w->ClockAddress1, w->ClockIP, w->ActiveGroup,
                     w->DateRangeNumber, w->SchedAssign, w->DTPicker12, w->DTPicker13, w->SendDates,
                     w->Command1, w->zoneName[0], w->AlarmTime, w->AssignedAlarmSched})
                if (c->isEnabled()) open << c->objectName();
            for (QAction* a : {w->mnuNewFile, w->mnuFileOpen, w->mnuFileSave})
                if (a->isEnabled()) open << a->text();
            for (int i = 0; i < manual.size(); ++i)
                if (manual[i]->isEnabled() != manualBefore[i]) shut << manual[i]->objectName();
            // A second send started from code is refused; the manual alarm
            // goes out at once.
            w->Command1_Click();
            w->Command10->click();
            AlarmDelay = kDelay;
        });
        if (sender == "ActiveGroup")
            emit w->ActiveGroup->activated(0);
        else
            w->findChild<QPushButton*>(sender)->click();
        clearApplicationQuitting();
        QVERIFY(checked);
        QCOMPARE(open, QStringList{});
        QCOMPARE(shut, QStringList{});
        settle(200);
        // The sender's own frames, to "03", and the manual alarm, to " 3".
        const QByteArray command = sender == "ActiveGroup" ? "45" : "43";
        QVERIFY(!w->sending());
        const QList<FakeClock::Frame> got = m_clock->frames();
        QCOMPARE(got.first().bytes.mid(4, 2), command);
        int manuals = 0;
        for (int i = 0; i < got.size(); ++i) {
            const bool isManual = got[i].bytes.mid(4, 2) == "75";
            manuals += isManual;
            QCOMPARE(got[i].bytes.mid(2, 2), isManual ? QByteArray(" 3") : QByteArray("03"));
        }
        QCOMPARE(manuals, 1);
        // The batch leaves its own form of the address behind.
        if (sender == "SendDates") QCOMPARE(ClockAddr, QStringLiteral("03"));
        QVERIFY(w->isLoaded());
        for (QWidget* c :
             std::initializer_list<QWidget*>{w->cmdExit, w->listview1, w->ClockIP, w->SendDates,
                                             w->Command1, w->Command10, w->TxtCap})
            QVERIFY2(c->isEnabled(), qPrintable(c->objectName()));
        QVERIFY(w->mnuFileOpen->isEnabled());
        QTest::keyClick(w, Qt::Key_Escape);
        QVERIFY(!w->isLoaded());
    }

    // A zone ticked during a send is written to the record shown, as at any
    // other time; the pass under way sends the file as it was when it began.
    void zoneEditDuringSend() {
        Alarmentry* w = openEditor(sampleFile(2), true, false);
        w->ActiveGroup->setEditText(QStringLiteral("3"));
        QVERIFY(w->Navigator1->GetRecord(1));
        const QByteArray before = m_home->read(kFile);
        const int zone = w->zoneBox[5]->value() == 1 ? 4 : 5;  // one that is off
        QObject scope;
        bool clicked = false;
        connect(m_clock.get(), &FakeClock::frameReceived, &scope, [&](const FakeClock::Frame& f) {
            if (f.bytes.mid(4, 2) == "11") quitApplication();
            if (f.bytes.mid(4, 2) != "45") return;
            clicked = w->zoneBox[zone]->isEnabled();
            QTest::mouseClick(w->zoneBox[zone], Qt::LeftButton);
        });
        w->Command1->click();
        clearApplicationQuitting();
        settle(200);
        QVERIFY(clicked);
        const QByteArray after = m_home->read(kFile);
        QCOMPARE(int(before.at(99 + zone)), 0);  // Zone1 at offset 99
        QCOMPARE(int(after.at(99 + zone)), 1);
        // Record 1 went out as it was stored when the pass began.
        const ScheduleRecord first = ScheduleRecord::fromBytes(before.left(kRecordLength));
        QCOMPARE(m_clock->frames()[1].bytes, scheduleRecordFrame(u"03", 1, first).frame);
    }

    // Quitting the program during a batch ends it after the pause.
    void quittingEndsTheBatch() {
        Alarmentry* w = openEditor(sampleFile(1), true, false);
        QObject scope;
        connect(m_clock.get(), &FakeClock::frameReceived, &scope, [&](const FakeClock::Frame& f) {
            if (f.bytes.mid(4, 2) == "46") quitApplication();
        });
        w->SendDates_Click();
        clearApplicationQuitting();
        settle(200);
        QCOMPARE(m_clock->frames().size(), 2);
        QVERIFY(!w->sending());
    }
};

QTEST_MAIN(TestAlarmentrySend)
#include "tst_Alarmentry_send.moc"
