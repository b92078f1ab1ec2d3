// The discovery window's three sends against a simulated clock: the
// display-rule batch, the second-motor schedule and low power, byte for byte,
// with their pauses, and what closing the window in the middle does.
// ctest: NETNS
// ctest: TIMEOUT 300
// ctest: COST 30
#include "clocktransport.h"
#include "fakeclock.h"
#include "frmCommunications.h"
#include "frmDiscoverIP.h"
#include "settingcheckbox.h"
#include "sharedstate.h"
#include "testsupport.h"

#include <QSignalBlocker>
#include <QTest>
#include <QTimer>
#include <memory>

using namespace qel;
using namespace qel::test;

namespace {

using Frames = QList<QByteArray>;

// A Mode write as the clock reads it: "*!", address, "99", the Mode address,
// the value right-aligned in nine, nine blanks, "xxxxxx#".
QByteArray mode(const QByteArray& address, const QByteArray& modeAddress, const QByteArray& value) {
    // Builds a frame 35 bytes long, the same length as save() and the low power frames. For mode("
    // 0", "2101", "-6") that is "*! 0992101", seven blanks, "-6", nine blanks, then "xxxxxx#".
    return "*!" + address + "99" + modeAddress + QByteArray(9 - value.size(), ' ') + value +
           QByteArray(9, ' ') + "xxxxxx#";
}

QByteArray save(const QByteArray& address) {
    // The save frame: "*!", the two-character address, "11", 28 'x' and '#', 35 bytes in all, so
    // save(" 0") is "*! 011" followed by the x's.
    return "*!" + address + "11" + QByteArray(28, 'x') + '#';
}

}  // namespace

// Each slot gets a fresh home directory, scripted message boxes and simulated clock from init(),
// and cleanup() tears them down in reverse order.
class TestDiscoverySends : public QObject {
    Q_OBJECT
    std::unique_ptr<TestHome> home;
    // Records every message box in `boxes` and answers from `answers`; most slots end by checking
    // that no box appeared.
    std::unique_ptr<ScriptedUi> ui;
    std::unique_ptr<FakeClock> clock;

    // The window is made only after data.ini holds the given text below a RemoteIP line and the
    // Ethernet box is set. Serial is always off here, so any frame can only arrive over UDP.
    frmDiscoverIP* openWindow(const QByteArray& dataIni, bool ethernet) {
        home->write(QStringLiteral("data.ini"), "[CommMethod]\r\nRemoteIP=127.0.0.2\r\n" + dataIni);
        frmCommunications* comm = form<frmCommunications>();
        {
            // The blockers stop the two boxes from emitting signals while their values change.
            const QSignalBlocker b1(comm->Check1), b2(comm->Check2);
            comm->Check1->setValue(ethernet ? 1 : 0);
            comm->Check2->setValue(0);
        }
        return form<frmDiscoverIP>();
    }

    // Frames received, and that each was sent at least `gapMs` after the one
    // before it (by the kernel's receive stamps).
    void expectFrames(const Frames& expected, const QList<int>& gapsMs) {
        // Waits up to 10 s for the expected count, then 200 ms more, so an extra frame shows up as
        // a failed comparison rather than going unseen.
        QVERIFY(clock->waitForFrames(int(expected.size()), 10000));
        QTest::qWait(200);
        QCOMPARE(clock->frameBytes(), expected);
        const auto& f = clock->frames();
        // Checks gaps only for the pairs that have an entry in gapsMs, so an empty list skips all
        // timing checks and seven frames need six gaps.
        for (int i = 1; i < f.size() && i - 1 < gapsMs.size(); ++i)
            QVERIFY2(FakeClock::gapMs(f[i - 1], f[i]) >= gapsMs[i - 1],
                     qPrintable(QStringLiteral("frame %1 after %2 ms")
                                    .arg(i)
                                    .arg(FakeClock::gapMs(f[i - 1], f[i]))));
    }

private slots:
    void initTestCase() {
        if (!hasOwnNetwork()) QSKIP("binds the clock ports: needs a network of its own");
    }
    void init() {
        home = std::make_unique<TestHome>();
        ui = std::make_unique<ScriptedUi>();
        // Only discoveryPort is set; every other option keeps its default.
        FakeClock::Options o;
        o.discoveryPort = 0;
        clock = std::make_unique<FakeClock>(o);
        QVERIFY2(clock->start(), qPrintable(clock->errorString()));
        // Set before every slot, so displayRule's check proves that the send rewrote it. The flag
        // is reset so that the 1 in the +5.5 row comes from the send itself.
        ClockAddr = QStringLiteral("3");
        HalfHourOffsetFlag = 0;
    }
    void cleanup() {
        unloadForm<frmDiscoverIP>();
        unloadForm<frmCommunications>();
        // Delivers the pending deferred deletions now, so the unloaded windows are destroyed
        // before the clock and home go away.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        clock.reset();
        ui.reset();
        home.reset();
    }

    void displayRule_data() {
        QTest::addColumn<QByteArray>("dataIni");
        QTest::addColumn<QString>("address");
        QTest::addColumn<Frames>("frames");
        // The progress bar's final value, and the HalfHourOffsetFlag expected after the send.
        QTest::addColumn<int>("bar");
        QTest::addColumn<int>("flag");

        QTest::newRow("defaults") << QByteArray() << "0"
                                  << Frames{mode(" 0", "2301", "12"),
                                            mode(" 0", "2101", "-6"),
                                            mode(" 0", "3301", "0"),
                                            mode(" 0", "2401", "10"),
                                            mode(" 0", "4520", "327"),
                                            mode(" 0", "4521", "1117"),
                                            save(" 0")}
                                  << 98 << 0;
        // With DSTenabled=0 the 4520 and 4521 frames are left out, 2401 carries 0 and the bar ends
        // at 100 rather than 98.
        QTest::newRow("daylight saving off")
            << QByteArray("DSTenabled=0\r\n") << "0"
            << Frames{mode(" 0", "2301", "12"), mode(" 0", "2101", "-6"), mode(" 0", "3301", "0"),
                      mode(" 0", "2401", "0"), save(" 0")}
            << 100 << 0;
        QTest::newRow("24 hours, +5.5, fixed days, address 12")
            << QByteArray(
                   "Hour1224=1\r\nTZhouroffset=35\r\nDSTstartDOM=15\r\nDSTendMon=0\r\n"
                   "DSTendDOM=5\r\n")
            << "12"
            << Frames{mode("12", "2301", "24"),
                      mode("12", "2101", "5"),
                      mode("12", "3301", "1"),
                      mode("12", "2401", "10"),
                      mode("12", "4520", "2315"),
                      mode("12", "4521", "2105"),
                      save("12")}
            << 98 << 1;
    }
    void displayRule() {
        QFETCH(QByteArray, dataIni);
        QFETCH(QString, address);
        QFETCH(Frames, frames);
        QFETCH(int, bar);
        QFETCH(int, flag);
        frmDiscoverIP* w = openWindow("[CommMethod]\r\n" + dataIni, false);
        {
            // Typing in this box raises a question, as addressOfTheSend shows; with its signals
            // blocked the text changes and no box appears.
            const QSignalBlocker quiet(w->Address1);
            w->Address1->setText(address);
        }
        bool barShown = false;
        // Samples the bar 250 ms in, while the batch is still being sent. By the end it must be
        // hidden again.
        QTimer::singleShot(250, w, [&] { barShown = !w->ProgressBar1->isHidden(); });
        w->Command1->click();
        // One gap of at least 490 ms between each pair of frames, for example six gaps for the
        // seven default frames.
        expectFrames(frames, QList<int>(frames.size() - 1, 490));
        QVERIFY(barShown);
        QVERIFY(w->ProgressBar1->isHidden());
        QCOMPARE(w->ProgressBar1->value(), bar);
        QCOMPARE(HalfHourOffsetFlag, flag);
        // The box text, right-aligned in two characters: "0" becomes " 0" and "12" stays "12".
        QCOMPARE(ClockAddr, QString(address).rightJustified(2));
        QVERIFY(ui->boxes.isEmpty());
    }

    // Always by UDP, whatever the Ethernet box says; no wait after the save.
    void secondMotor_data() {
        QTest::addColumn<QByteArray>("dataIni");
        QTest::addColumn<bool>("ethernet");
        QTest::addColumn<Frames>("frames");
        QTest::newRow("defaults") << QByteArray() << true
                                  << Frames{mode(" 0", "3777", "9"), mode(" 0", "3778", "0"),
                                            mode(" 0", "3779", "0"), save(" 0")};
        QTest::newRow("chosen, Ethernet off")
            << QByteArray("[CommMethod]\r\nsecmotor=10\r\nsecmotorsh=22\r\nsecmotoreh=6\r\n")
            << false
            << Frames{mode(" 0", "3777", "10"), mode(" 0", "3778", "22"), mode(" 0", "3779", "6"),
                      save(" 0")};
    }
    void secondMotor() {
        QFETCH(QByteArray, dataIni);
        QFETCH(bool, ethernet);
        QFETCH(Frames, frames);
        frmDiscoverIP* w = openWindow(dataIni, ethernet);
        w->Command4->click();
        // Three gaps for four frames; nothing follows the save, which the 200 ms wait in
        // expectFrames confirms.
        expectFrames(frames, {490, 490, 490});
        QVERIFY(ui->boxes.isEmpty());
    }

    void lowPower_data() {
        QTest::addColumn<bool>("on");
        QTest::addColumn<bool>("ethernet");
        QTest::addColumn<Frames>("frames");
        // A set frame and then a save; with Ethernet off, neither is sent.
        QTest::newRow("on") << true << true
                            << Frames{"*! 59937800001xxxxxxxxxxxxxxxxxxxx#", save(" 5")};
        QTest::newRow("off") << false << true
                             << Frames{"*! 59937800000xxxxxxxxxxxxxxxxxxxx#", save(" 5")};
        QTest::newRow("on, Ethernet off") << true << false << Frames{};
        QTest::newRow("off, Ethernet off") << false << false << Frames{};
    }
    void lowPower() {
        QFETCH(bool, on);
        QFETCH(bool, ethernet);
        QFETCH(Frames, frames);
        frmDiscoverIP* w = openWindow(QByteArray(), ethernet);
        {
            const QSignalBlocker quiet(w->Address1);
            w->Address1->setText(QStringLiteral("5"));
        }
        (on ? w->Command7 : w->Command9)->click();
        // No frame is awaited here, so a fixed 300 ms has to pass before the clock is checked for
        // silence.
        if (frames.isEmpty()) {
            QTest::qWait(300);
            QVERIFY(clock->frames().isEmpty());
        } else {
            // The save comes at least 1990 ms after the set frame.
            expectFrames(frames, {1990});
        }
        QVERIFY(ui->boxes.isEmpty());
    }

    // The frames carry the address box's text as the confirmation left it.
    void addressOfTheSend_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QByteArray>("address");
        QTest::newRow("Yes") << int(IdYes) << QByteArray(" 7");
        // No puts the stored address back into the box.
        QTest::newRow("No") << int(IdNo) << QByteArray(" 4");
    }
    void addressOfTheSend() {
        QFETCH(int, answer);
        QFETCH(QByteArray, address);
        frmDiscoverIP* w = openWindow("[Main]\r\nClockAddr=4\r\n", true);
        // Queues the answer for the single question that the keypress below raises.
        ui->answers = {answer};
        // Selecting all first makes the key replace the text with "7" rather than add to it.
        w->Address1->selectAll();
        QTest::keyClick(w->Address1, Qt::Key_7);
        QCOMPARE(ui->boxes.size(), 1);
        w->Command4->click();
        // Timing is not checked here, only the address carried by the bytes.
        expectFrames({mode(address, "3777", "9"), mode(address, "3778", "0"),
                      mode(address, "3779", "0"), save(address)},
                     {});
    }

    // Closing the window ends a send at its next pause.
    void exitMidSend_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("exitAfterMs");
        QTest::addColumn<int>("most");  // frames sent at the most
        // Taking the 490 ms gaps, a close at 750 ms lets at most two display frames go, at 0 and
        // about 490 ms. The second motor's close at 250 ms allows one frame. The low power close
        // at 500 ms falls inside its 1990 ms pause, so it also allows one.
        QTest::newRow("display rule") << "Command1" << 750 << 2;
        QTest::newRow("second motor") << "Command4" << 250 << 1;
        QTest::newRow("low power") << "Command7" << 500 << 1;
    }
    void exitMidSend() {
        QFETCH(QString, button);
        QFETCH(int, exitAfterMs);
        QFETCH(int, most);
        frmDiscoverIP* w = openWindow(QByteArray(), true);
        QTimer::singleShot(exitAfterMs, w, [w] { w->cmdOK->click(); });
        // The click returns only after the send has ended, which is why the window is already
        // unloaded on the next line.
        w->findChild<QPushButton*>(button)->click();
        QVERIFY(!formLoaded<frmDiscoverIP>());
        QTest::qWait(500);  // a frame after the pause would have gone at once
        // The first frame goes before any pause, so at least one frame always arrives.
        QVERIFY(!clock->frames().isEmpty());
        QVERIFY2(clock->frames().size() <= most,
                 qPrintable(QString::number(clock->frames().size())));
        QVERIFY(ui->boxes.isEmpty());
    }
};

// Creates the application and runs each private slot once per data row, with init() before it and
// cleanup() after it.
QTEST_MAIN(TestDiscoverySends)
#include "tst_discoverysends.moc"
