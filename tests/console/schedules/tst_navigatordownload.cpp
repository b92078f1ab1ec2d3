// The schedule download to the fake clock: frames, counts, pacing, the Mode
// record that moves the clock address, and a pass that must stop or refuse.
// ctest: RESOURCE_LOCK clock_ports
// ctest: NETNS
#include "clockframe.h"
#include "fakeclock.h"
#include "frmCommunications.h"
#include "navigatortestkit.h"
#include "pause.h"
#include "scheduleframes.h"
#include "sharedstate.h"

#include <QTest>
#include <memory>

using namespace qel;
using namespace qel::test;

namespace {

constexpr int kDelay = 40;  // AlarmDelay of these tests, ms
// Gaps are measured by the kernel's receive stamps, taken as each frame is
// sent over loopback; the slack covers the wall clock's rounding only.
constexpr int kSlack = 1;

const QByteArray kX26(26, 'x');

}  // namespace

class tst_navigatordownload : public QObject {
    Q_OBJECT
    std::unique_ptr<TestHome> home;
    std::unique_ptr<ScriptedUi> ui;
    std::unique_ptr<FakeClock> clock;
    std::unique_ptr<BareEditor> ed;

    void openSchedule(const QByteArray& bytes) {
        home->write(QStringLiteral("s.qel"), bytes);
        QVERIFY(ed->nav.OpenUserFile(home->file(QStringLiteral("s.qel"))));
        AlarmDelay = kDelay;  // the settings dialog, loaded by the open, set its own
    }
    QList<FakeClock::Frame> framesAfterPass(int expected) {
        clock->waitForFrames(expected, 3000);
        QTest::qWait(50);  // anything more that would arrive
        return clock->frames();
    }
    static QList<QByteArray> bytesOf(const QList<FakeClock::Frame>& frames) {
        QList<QByteArray> out;
        for (const auto& f : frames) out << f.bytes;
        return out;
    }

private slots:
    void init() {
        home = std::make_unique<TestHome>();
        ui = std::make_unique<ScriptedUi>();
        FakeClock::Options o;
        o.address = QHostAddress(QStringLiteral("127.0.0.2"));
        o.port = 16000;
        o.discoveryPort = 0;
        clock = std::make_unique<FakeClock>(o);
        QVERIFY2(clock->start(), qPrintable(clock->errorString()));
        ed = std::make_unique<BareEditor>();
        QVERIFY(ed->udp.bind(16000));
        ed->udp.setRemotePort(16000);
        QVERIFY(ed->udp.setRemoteHost(QStringLiteral("127.0.0.2")));
        RemoteIP = QStringLiteral("127.0.0.9");  // kept out: the download keeps the link's host
        ClockAddr = QStringLiteral("0");
        AlarmDelay = kDelay;
        SendPackets = 1;
        ed->ActiveGroup.setCurrentText(QStringLiteral("1"));
    }
    void cleanup() {
        ed.reset();
        unloadForm<frmCommunications>();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        clock.reset();
        ui.reset();
        home.reset();
    }

    void counts_data() {
        QTest::addColumn<int>("packets");
        QTest::addColumn<int>("records");
        for (int p : {0, 1, 2})
            for (int n : {0, 3}) QTest::addRow("p=%d, n=%d", p, n) << p << n;
    }
    void counts() {
        QFETCH(int, packets);
        QFETCH(int, records);
        SendPackets = int16_t(packets);
        openSchedule(sampleFile(records));
        ed->ActiveGroup.setCurrentText(QStringLiteral(" 7 "));
        ed->nav.SendAllRecords();

        QList<QByteArray> expected{"*!0045 7" + kX26 + "#"};
        QList<int> gaps;  // least time before each frame after the first
        for (int i = 1; i <= records; ++i) {
            ScheduleRecord r = sampleRecord(i);
            r.setText(RecordField::ScheduleNo, QStringLiteral("7"));
            for (int k = 0; k < packets; ++k) {
                expected << scheduleRecordFrame(u"00", i, r).frame;
                gaps << kDelay;
            }
        }
        const QByteArray end = "*!0074" + ZeroPadded(records ? records + 1 : 1) + kX26 + "#";
        for (int k = 0; k < packets; ++k) {
            expected << end;
            gaps << (k == 0 ? kDelay : 1000);
        }
        expected << "*!0011" + QByteArray(28, 'x') + "#";
        gaps << (packets ? 1000 : kDelay);

        const QList<FakeClock::Frame> got = framesAfterPass(int(expected.size()));
        QCOMPARE(got.size(), 1 + records * packets + packets + 1);
        QCOMPARE(bytesOf(got), expected);
        for (int i = 1; i < got.size(); ++i)
            QVERIFY2(FakeClock::gapMs(got[i - 1], got[i]) >= gaps[i - 1] - kSlack,
                     qPrintable(QStringLiteral("frame %1 came %2 ms after the one before")
                                    .arg(i)
                                    .arg(FakeClock::gapMs(got[i - 1], got[i]))));
        QCOMPARE(ClockAddr, QStringLiteral("00"));
        QCOMPARE(ed->Label15.text(), records ? QStringLiteral("03") : QStringLiteral("Wait"));
        // The active schedule is stamped into every record.
        const QByteArray file = home->read(QStringLiteral("s.qel"));
        for (int i = 0; i < records; ++i) QCOMPARE(file.mid(i * 270 + 266, 2), QByteArray("7 "));
        QVERIFY(ui->boxes.isEmpty());
        QVERIFY(!ed->nav.isSending());
    }

    // A Mode 32-42 record: its own two copies still carry the old address,
    // everything after it the new one.
    void modeRecordMovesTheAddress() {
        SendPackets = 2;
        ScheduleRecord mode = sampleRecord(2);
        mode.setText(RecordField::Description, QStringLiteral("~32,42,7,0"));
        openSchedule(sampleRecord(1).bytes() + mode.bytes() + sampleRecord(3).bytes());
        ed->nav.SendAllRecords();
        const QList<QByteArray> got = bytesOf(framesAfterPass(10));
        QCOMPARE(got.size(), 1 + 3 * 2 + 2 + 1);
        const QByteArray modeFrame = "*!00993242        7        0xxxxxx#";
        QCOMPARE(got[3], modeFrame);
        QCOMPARE(got[4], modeFrame);
        for (int i : {0, 1, 2}) QCOMPARE(got[i].mid(2, 2), QByteArray("00"));
        for (int i : {5, 6, 7, 8, 9}) QCOMPARE(got[i].mid(2, 2), QByteArray(" 7"));
        QCOMPARE(got[7], "*! 77404" + kX26 + "#");
        QCOMPARE(ClockAddr, QStringLiteral(" 7"));
        QCOMPARE(ed->ClockAddress1.currentText(), QStringLiteral(" 7"));
        // Kept as sent, the nine characters of the frame.
        QVERIFY(home->read(QStringLiteral("data.ini")).contains("CLOCKADDR=        7\r\n"));
    }

    void noFileOpen() {
        ed->nav.SendAllRecords();
        QTest::qWait(kDelay * 2);
        QVERIFY(clock->frames().isEmpty());
        QCOMPARE(ui->boxes.size(), 1);
        QCOMPARE(ui->boxes[0].text, QStringLiteral("No schedule file is open."));
    }

    // While a pass waits, a second start returns at once and sends nothing.
    void secondStartWhileSending() {
        openSchedule(sampleFile(3));
        int seconds = 0;
        QObject scope;  // the handler goes with the test
        connect(clock.get(), &FakeClock::frameReceived, &scope, [&](const FakeClock::Frame& f) {
            if (f.bytes.mid(4, 2) != "73" || seconds++) return;
            QVERIFY(ed->nav.isSending());
            ed->nav.SendAllRecords();
        });
        ed->nav.SendAllRecords();
        QCOMPARE(seconds, 3);
        QCOMPARE(framesAfterPass(6).size(), 1 + 3 + 1 + 1);
        QVERIFY(ui->boxes.isEmpty());
    }

    // The pass sends the file as it was when it began: another file opened,
    // or a record added, while it waits changes none of its frames.
    void changesDuringThePass_data() {
        QTest::addColumn<bool>("switchFile");
        QTest::newRow("another file opened") << true;
        QTest::newRow("a record added") << false;
    }
    void changesDuringThePass() {
        QFETCH(bool, switchFile);
        openSchedule(sampleFile(3));
        home->write(QStringLiteral("other.qel"), sampleRecord(9).bytes());
        QList<QByteArray> expected;
        for (int i = 1; i <= 3; ++i) {
            ScheduleRecord r = sampleRecord(i);
            r.setText(RecordField::ScheduleNo, QStringLiteral("1"));
            expected << scheduleRecordFrame(u"00", i, r).frame;
        }
        bool changed = false;
        QObject scope;  // the handler goes with the test
        connect(clock.get(), &FakeClock::frameReceived, &scope, [&](const FakeClock::Frame& f) {
            if (f.bytes.mid(4, 2) != "73" || changed) return;
            changed = true;
            if (switchFile) {
                QVERIFY(ed->nav.OpenUserFile(home->file(QStringLiteral("other.qel"))));
            } else {
                ed->nav.No_Of_rec += 1;
                ed->nav.Current_rec = ed->nav.No_Of_rec;
                QVERIFY(ed->nav.ModifyRecord());
            }
            AlarmDelay = kDelay;
        });
        ed->nav.SendAllRecords();
        QVERIFY(changed);
        const QList<QByteArray> got = bytesOf(framesAfterPass(6));
        QCOMPARE(got.size(), 6);
        QCOMPARE(got.mid(1, 3), expected);
        QCOMPARE(got[4], "*!007404" + kX26 + "#");
    }

    // The editor unloaded, or the program quitting, during a pause: the pass
    // ends when the pause returns.
    void stopsAfterThePause_data() {
        QTest::addColumn<bool>("quit");
        QTest::newRow("editor unloaded") << false;
        QTest::newRow("program quitting") << true;
    }
    void stopsAfterThePause() {
        QFETCH(bool, quit);
        openSchedule(sampleFile(3));
        QObject scope;  // the handler goes with the test
        connect(clock.get(), &FakeClock::frameReceived, &scope, [&](const FakeClock::Frame& f) {
            if (f.bytes.mid(4, 2) != "73") return;
            if (quit)
                quitApplication();
            else
                ed->loaded = false;
        });
        ed->nav.SendAllRecords();
        if (quit) clearApplicationQuitting();
        QVERIFY(!ed->nav.isSending());
        const QList<QByteArray> got = bytesOf(framesAfterPass(2));
        QCOMPARE(got.size(), 2);  // "45" and the first record
        QCOMPARE(got[1].mid(4, 2), QByteArray("73"));
    }

    void reportsTheFirstUdpFailureOnly() {
        openSchedule(sampleFile(3));
        ed->udp.setRemoteHost(QString());  // nowhere to send
        ed->nav.SendAllRecords();
        QCOMPARE(ui->boxes.size(), 1);
        QCOMPARE(ui->boxes[0].style, int(MbCritical));
        QCOMPARE(ui->boxes[0].title, QString::number(ed->udp.errorNumber()));
        QVERIFY(clock->frames().isEmpty());
    }
};

QTEST_MAIN(tst_navigatordownload)
#include "tst_navigatordownload.moc"
