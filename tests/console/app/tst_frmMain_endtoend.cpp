// Start the console with no data.ini, leave it by "E&xit": data.ini then
// holds the factory settings and the activity log the start and the end.
// ctest: RESOURCE_LOCK clock_ports
// ctest: NETNS
#include "activitylog.h"
#include "frmMain.h"
#include "inihelpers.h"
#include "pause.h"
#include "singleinstance.h"
#include "testsupport.h"

#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace qel;
using namespace qel::test;

// Drives the whole start and "E&xit" path of the console inside this test process, then checks
// what was left on disk in the test's own home.
class TestEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void freshStartAndExit();
};

void TestEndToEnd::freshStartAndExit() {
    TestHome home;
    ScriptedUi ui;
    // The scripted clock is read for each activity-log key, so the start entry is keyed at this
    // exact time.
    const QDateTime start(QDate(2025, 11, 20), QTime(8, 30, 0));
    FixedClock clock(start);

    // As the program's main() does.
    SingleInstance instance;
    // The claim must succeed: a second instance would not get this far, and nothing else may hold
    // it here.
    QVERIFY(claimSingleInstance(instance));
    auto* window = new frmMain;
    window->Form_Load();
    window->show();
    // Runs once the event loop below is going. The clock moves on 90 seconds before the click, so
    // the close-down entry gets a key of its own and cannot overwrite the start entry.
    QTimer::singleShot(50, window, [&] {
        clock.set(start.addSecs(90));
        QTest::mouseClick(window->cmdOK, Qt::LeftButton);
    });
    QTimer guard;  // a hung exit fails instead of waiting for the test's timeout
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(30000);
    // Passes only when the exit path ends the loop with 0 by itself; the guard's 99 means it never
    // did.
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(window->isUnloaded());
    delete window;
    // Neither the start nor the exit may have put up a message box.
    QVERIFY(ui.boxes.isEmpty());

    const QString ini = home.file("data.ini");
    // "<missing>" tells an absent key from one written empty, as RSSURL must be. Surrounding
    // blanks are ignored when comparing.
    auto value = [&](const char* section, const char* key) {
        return ReadIni(section, key, "<missing>", ini).trimmed();
    };
    const struct {
        const char *section, *key, *value;
    } expected[] = {
        {"Main", "ClockAddr", "0"},
        {"Alarm", "Send Packets", "1"},
        {"CommMethod", "Ethernet", "1"},
        {"CommMethod", "Serial", "0"},
        {"CommMethod", "MMprotocol", "0"},
        {"CommMethod", "MMadvanced", "1"},
        {"CommMethod", "MMType", "QEL - All"},
        {"CommMethod", "RemoteIP", "255.255.255.255"},
        {"CommMethod", "Wireless", "0"},
        {"CommMethod", "OsprelVer", "1"},
        {"CommMethod", "CombinedAddress", "0"},
        {"CommMethod", "ReceiverModule", "0"},
        {"CommMethod", "Alarm_Delay", "1000"},
        {"CommMethod", "MM_Delay", "1000"},
        {"CommMethod", "NTPIP_Delay", "1500"},
        {"CommMethod", "DL_Delay", "1000"},
        {"CommMethod", "WirelessTimer", "0"},
        {"CommMethod", "AudioPlayer", "0"},
        {"CommMethod", "AudioPlayerDirect", "0"},
        {"CommMethod", "RunMessage", "0"},
        {"CommMethod", "SpeakerAlarms", "0"},
        {"CommMethod", "MsgAddressEdit", "0"},
        {"CommMethod", "MsgSendConfirm", "1"},
        {"CommMethod", "MsgSendComplete", "1"},
        {"CommMethod", "MsgVolControl", "0"},
        {"CommMethod", "SortAddressList", "0"},
        {"CommMethod", "SendMasterTime", "1"},
        {"CommMethod", "AutoTimeSend", "0"},
        {"CommMethod", "MessageBeep", "0"},
        {"CommMethod", "Text24", "3"},
        {"CommMethod", "RSSURL", ""},
        {"CommMethod", "RSSEnable", "0"},
        {"CommMethod", "RSStest", "0"},
        {"CommMethod", "RSSCancelEqual", "0"},
        {"CommMethod", "RSSCancelContains", "1"},
        {"TTS", "TTSandLiveAudio", "0"},
    };
    // On a mismatch the message names section and key and shows the value actually read.
    for (const auto& e : expected)
        QVERIFY2(
            value(e.section, e.key) == QLatin1String(e.value),
            qPrintable(QString("%1/%2 = '%3'").arg(e.section, e.key, value(e.section, e.key))));

    // The log file is the one for the start's date. Each entry's key is made from its own time.
    const QString log = ActivityLogFile(start);
    QCOMPARE(ReadIni("Activity Log", activityKey(start), "", log), QString("Program Started"));
    QCOMPARE(ReadIni("Activity Log", activityKey(start.addSecs(90)), "", log),
             QString("Closed Down Program"));
    // The window's placement was stored for the next start.
    QVERIFY(QFile::exists(home.path() + "/usersettings"));
}

QTEST_MAIN(TestEndToEnd)
#include "tst_frmMain_endtoend.moc"
