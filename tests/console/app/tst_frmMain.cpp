// The main window: start-up from data.ini fixtures, the serial port at
// start-up, "E&xit" against the close box, the service entry with each
// configuration action, and the menus.
// ctest: RESOURCE_LOCK clock_ports
// ctest: NETNS
#include "Alarmentry.h"
#include "activitylog.h"
#include "RestoreDefaults.h"
#include "clocktransport.h"
#include "frmConfigRestore.h"
#include "discoverylogic.h"
#include "frmConfigSave.h"
#include "frmDiscoverIP.h"
#include "frmMain.h"
#include "frmmaintestkit.h"
#include "pause.h"
#include "seriallink.h"
#include "Supervision.h"
#include "testsupport.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QtTest>
#include <pty.h>
#include <unistd.h>

using namespace qel;
using namespace qel::test;

namespace {

// Every test pins the clock here through FixedClock, and the activity log file read by logEvents
// is the one named from this moment, so a later step such as kStart plus five seconds still writes
// to the same month's file.
const QDateTime kStart(QDate(2025, 3, 4), QTime(10, 0, 0));

// Zeroes the shared globals before each test, so a value such as AlarmDelay=1000 or SendPackets=1
// seen after start-up proves that start-up wrote it and not an earlier test.
void resetShared() {
    ClockAddr.clear();
    RemoteIP.clear();
    SendPackets = 0;
    AlarmDelay = MMDelay = NTPIPDelay = DLDelay = 0;
    ConfigAction = ConfigNone;
}

// Every "name=value" expectation of a row against what the console holds.
void checkAll(const QStringList& expectations) {
    for (const QString& e : expectations) {
        // The split is at the first '=', so a value keeps any later '=' and any leading space, as
        // in "Text2= 1000". With no '=' at all, eq is -1, and both left(-1) and mid(0) give the
        // whole string.
        const qsizetype eq = e.indexOf(QLatin1Char('='));
        const QString name = e.left(eq), want = e.mid(eq + 1);
        // Names such as "ini:Main/ClockAddr" are passed through unchanged, so liveValue decides
        // what each name reads.
        const QString got = liveValue(name);
        // A failing QVERIFY2 returns from checkAll only. The expectations after it go unchecked
        // and the calling test carries on with its failure already recorded.
        QVERIFY2(got == want, qPrintable(name + ": got '" + got + "', want '" + want + "'"));
    }
}

// The activity log's event texts of the month, in file order.
QStringList logEvents() {
    // A missing log file gives an empty list, so an expected "Program Started" fails as a plain
    // comparison.
    QFile f(ActivityLogFile(kStart));
    QStringList out;
    if (!f.open(QIODevice::ReadOnly)) return out;
    // Each line's text after its first '=' is kept and trimmed, which also drops a trailing '\r'
    // left by splitting on '\n' alone.
    for (const QByteArray& line : f.readAll().split('\n')) {
        // With eq > 0, blank lines, such as the one after a final newline, and lines with no key
        // before '=' are skipped.
        const qsizetype eq = line.indexOf('=');
        if (eq > 0) out << QString::fromLatin1(line.mid(eq + 1)).trimmed();
    }
    return out;
}

// Looks at every top-level widget that is a Form. cleanup uses it to fail any test that leaves a
// window loaded.
bool anyWindowLoaded() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<Form*>(w); f && f->isLoaded()) return true;
    return false;
}

// Records the unloads of every window, in order.
class UnloadRecorder : public QObject {
public:
    // The filter is installed on the whole application, so a Form is noticed the first time a
    // child is added to it, before any of its unloads can happen.
    UnloadRecorder() { qApp->installEventFilter(this); }
    QStringList order;

protected:
    // The first child added to a Form connects its unloaded signal. The m_seen check stops a
    // second connection, so each emission is recorded once, even when the same form is unloaded,
    // loaded again and unloaded again.
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::ChildAdded) {
            if (auto* f = qobject_cast<Form*>(o); f && !m_seen.contains(f)) {
                m_seen.insert(f);
                // className() carries the "qel::" namespace, five characters, and mid(5) drops it,
                // giving names such as "frmCommands" as leaving() expects.
                const QString name = QString::fromLatin1(f->metaObject()->className()).mid(5);
                connect(f, &Form::unloaded, this, [this, name] { order << name; });
            }
        }
        // Returning false lets every event carry on to its target unchanged.
        return false;
    }

private:
    QSet<QObject*> m_seen;
};

// The pointer to member picks which of the service window's buttons to click. The cast is
// unchecked, so w must really be a frmCommands.
void clickCommand(QWidget* w, QPushButton* frmCommands::*button) {
    (static_cast<frmCommands*>(w)->*button)->click();
}

}  // namespace

class TestFrmMain : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void startup_data();
    void startup();
    void serialPort_data();
    void serialPort();
    void leaving_data();
    void leaving();
    void serviceEntry_data();
    void serviceEntry();
    void settingsFromServiceWindow_data();
    void settingsFromServiceWindow();
    void menus();
    void discoveryWindow();
    void alarmSchedule();

private:
    // Starts the console over the given data.ini (none when empty).
    frmMain* start(const QByteArray& ini);
    // Closes the window only if it is still loaded, so a window already left by "E&xit" is not
    // closed twice, then deletes it.
    void finish(frmMain* w);

    // init rebuilds all three fixtures for every test function and data row: the home directory
    // behind data.ini and data.bak, the recorder of message boxes and opened documents, and the
    // fixed clock.
    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<ScriptedUi> m_ui;
    std::unique_ptr<FixedClock> m_clock;
};

void TestFrmMain::init() {
    m_home = std::make_unique<TestHome>();
    m_ui = std::make_unique<ScriptedUi>();
    m_clock = std::make_unique<FixedClock>(kStart);
    // Runs after the fixtures are built, so the shared values start empty under the new home and
    // clock.
    resetShared();
}

void TestFrmMain::cleanup() {
    // Fails the test if any window is still loaded, whatever the test itself checked.
    QVERIFY(!anyWindowLoaded());
    // Every exit path in leaving() sets the quitting flag, and it is cleared here so the next test
    // starts without it.
    clearApplicationQuitting();
    // Runs objects queued with deleteLater now, while the fixtures they may still use exist. The
    // fixtures are then reset in the reverse of their creation order.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_clock.reset();
    m_ui.reset();
    m_home.reset();
}

frmMain* TestFrmMain::start(const QByteArray& ini) {
    // An empty ini writes nothing, and since each test has a fresh home, start-up then finds no
    // data.ini at all.
    if (!ini.isEmpty()) m_home->write("data.ini", ini);
    // Form_Load is called directly before show(), so everything start-up does has finished by the
    // time the window appears.
    auto* w = new frmMain;
    w->Form_Load();
    w->show();
    return w;
}

void TestFrmMain::finish(frmMain* w) {
    if (!w->isUnloaded()) w->close();
    delete w;
}

// Each row: a data.ini (empty for none) and what start-up leaves in the live
// settings, the shared values and data.ini.
void TestFrmMain::startup_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QStringList>("expect");
    // Defaults with no data.ini. Text boxes hold delays with a leading space, as in " 1000", while
    // the shared delays hold the bare number. Start-up also writes a few keys back into the new
    // data.ini, such as Main/ClockAddr=0.
    QTest::newRow("no data.ini") << QByteArray()
                                 << QStringList{"Check1=1",
                                                "Check2=0",
                                                "OsprelVer=1",
                                                "Check11=1",
                                                "Check12=1",
                                                "Check15=1",
                                                "Check20=1",
                                                "Check4=1",
                                                "Check3=0",
                                                "Check9=0",
                                                "Check10=0",
                                                "Check13=0",
                                                "Check14=0",
                                                "Check16=0",
                                                "Check19=0",
                                                "Check21=0",
                                                "Check25=0",
                                                "ExpandedMenu=0",
                                                "CombinedAddress=0",
                                                "ReceiverModule=0",
                                                "TTSandLiveAudio=0",
                                                "AudioPlayer=0",
                                                "Check5=0",
                                                "Check17=0",
                                                "Check18=0",
                                                "ClockAddr=0",
                                                "RemoteIP=255.255.255.255",
                                                "Text2= 1000",
                                                "Text3= 1000",
                                                "Text4= 1500",
                                                "Text5= 1000",
                                                "AlarmDelay=1000",
                                                "MMDelay=1000",
                                                "NTPIPDelay=1500",
                                                "DLDelay=1000",
                                                "SendPackets=1",
                                                "frmCommands.Text5=1",
                                                "Text6=5827",
                                                "Text7=43",
                                                "Text8=Relay 1 ON",
                                                "Text14=Relay 1 OFF",
                                                "Text24=3",
                                                "Combo3=QEL - All",
                                                "Text28=~QEL~Orvalinex~~~~~~~KX400~~~~~~",
                                                "ini:Main/ClockAddr=0",
                                                "ini:CommMethod/MsgSendConfirm=1",
                                                "ini:CommMethod/MsgSendComplete=1",
                                                "ini:CommMethod/SendMasterTime=1",
                                                "ini:Alarm/Send Packets=1"};
    // Keys are read from their own sections. PagerAddress 12 shows as "0012" and PagerFunction 5
    // as "05", and FCCLicense is upper-cased both in Text27 and in data.ini. AudioPlayer=1 and
    // RunMessage=1 in the file still end as 0.
    QTest::newRow("stored values")
        << QByteArray(
               "[Main]\r\nClockAddr=12\r\n[Alarm]\r\nSend Packets=3\r\n"
               "[CommMethod]\r\nRemoteIP=127.0.0.1\r\nAlarm_Delay=250\r\nMM_Delay=800\r\n"
               "MMadvanced=1\r\nAdvFeatures=0\r\nMMprotocol=1\r\nPagerAddress=12\r\n"
               "PagerFunction=5\r\nFCCLicense=wxyz123\r\nWireless=0\r\nAudioPlayer=1\r\n"
               "RunMessage=1\r\nMMType=ZMB 7x80\r\nMsgSendConfirm=0\r\nButton2=1\r\n"
               "RSSCancelEqual=1\r\nRSSCancelContains=1\r\nExpandedMenu=1\r\n"
               "Text8=Lights\r\n[TTS]\r\nTTSandLiveAudio=1\r\n")
        << QStringList{"ClockAddr=12",
                       "RemoteIP=127.0.0.1",
                       "SendPackets=3",
                       "Text2= 250",
                       "AlarmDelay=250",
                       "MMDelay=800",
                       "Check4=0",
                       "Check3=1",
                       "Text6=0012",
                       "Text7=05",
                       "Text27=WXYZ123",
                       "AudioPlayer=0",
                       "RunMessage=0",
                       "Combo3=ZMB 7x80",
                       "Check11=0",
                       "Check6=1",
                       "Check19=0",
                       "Check20=1",
                       "ExpandedMenu=1",
                       "Text8=Lights",
                       "TTSandLiveAudio=1",
                       "ini:Main/ClockAddr=12",
                       "ini:CommMethod/FCCLicense=WXYZ123",
                       "ini:CommMethod/AudioPlayer=0"};
    QTest::newRow("values that do not convert")
        << QByteArray(
               "[Main]\r\nClockAddr=3\r\n[CommMethod]\r\nRemoteIP=\r\nAlarm_Delay=abc\r\n"
               "SpeakerAlarms=7\r\nMsgSendComplete=yes\r\nEthernet=0\r\nSerial=0\r\n"
               "PagerAddress=123456\r\nMMprotocol=True\r\nAdvFeatures=1.5\r\n")
        << QStringList{"Text2=abc",
                       "AlarmDelay=0",
                       "Check9=0",
                       "Check12=0",
                       "Check1=0",
                       "Check2=0",
                       "Text6=3456",
                       "Check3=0",
                       "Check4=2",
                       "RemoteIP=255.255.255.255",
                       "ini:CommMethod/RemoteIP=255.255.255.255"};
    // A delay typed out of range is kept as typed, but no pause may hang on it.
    QTest::newRow("delays out of range")
        << QByteArray("[CommMethod]\r\nAlarm_Delay=-1\r\nMM_Delay=999999999\r\n")
        << QStringList{"Text2=-1", "AlarmDelay=0", "MMDelay=60000"};
}

// For every row, start-up logs exactly one event, shows no message box and leaves the serial port
// closed. None of the rows turns Serial on.
void TestFrmMain::startup() {
    QFETCH(QByteArray, ini);
    QFETCH(QStringList, expect);
    frmMain* w = start(ini);
    checkAll(expect);
    QVERIFY(w->mnuEntry->isVisible());
    QCOMPARE(logEvents(), QStringList{"Program Started"});
    QVERIFY(m_ui->boxes.isEmpty());
    QVERIFY(!mainSerialPort().portOpen());
    // The service window and the dialog are loaded hidden.
    QVERIFY(formLoaded<frmCommands>() && !formSlot<frmCommands>()->isVisible());
    QVERIFY(formLoaded<frmCommunications>() && !formSlot<frmCommunications>()->isVisible());
    finish(w);
}

// Serial ticked: the port ends open at 9600 baud on the stored port; one that
// will not open is reported once and keeps its stored number. Serial off: the
// port ends closed with the stored speed and number.
void TestFrmMain::serialPort_data() {
    // "serial" sets the Serial key in data.ini, and "device" decides whether COM7 leads to a real
    // pseudo-terminal or to a file that does not exist.
    QTest::addColumn<bool>("serial");
    QTest::addColumn<bool>("device");
    QTest::newRow("port present") << true << true;
    QTest::newRow("port missing") << true << false;
    QTest::newRow("serial off") << false << true;
}

void TestFrmMain::serialPort() {
    QFETCH(bool, serial);
    QFETCH(bool, device);
    int master = -1, slave = -1;
    char name[256] = {};
    // openpty gives a master and slave pair, and the slave's name in name is a terminal device the
    // port can open.
    QVERIFY(::openpty(&master, &slave, name, nullptr, nullptr) == 0);
    qputenv("QELWIRELESS_COM7", device ? QByteArray(name) : m_home->file("nothing").toLocal8Bit());
    // Port 1 is pointed at a file that does not exist as well.
    qputenv("QELWIRELESS_COM1", m_home->file("nothing-either").toLocal8Bit());

    // The stored port is 7 and the stored speed 2400, so each assertion below can tell the stored
    // values from the ones start-up chose.
    frmMain* w =
        start(QByteArray("[CommMethod]\r\nRemoteIP=127.0.0.1\r\nEthernet=0\r\nSerial=") +
              (serial ? "1" : "0") + "\r\n[Communications]\r\nCommPort=7\r\nBaud=2400\r\n");
    QCOMPARE(liveValue("Check2"), QString(serial ? "1" : "0"));
    QCOMPARE(mainSerialPort().commPort(), 7);
    QCOMPARE(mainSerialPort().portOpen(), serial && device);
    // With Serial ticked, the speed is 9600 whatever is stored. With Serial off, the stored 2400
    // is kept.
    QCOMPARE(mainSerialPort().settings(), QString(serial ? "9600,n,8,1" : "2400,n,8,1"));
    // CommPort stays 7 in data.ini, even in the row where the port would not open.
    QCOMPARE(liveValue("ini:Communications/CommPort"), QString("7"));
    if (device) {
        QVERIFY(m_ui->boxes.isEmpty());
    } else {
        // The failed open gives exactly one "ERROR" box with the text checked below.
        QCOMPARE(m_ui->boxes.size(), 1);
        QCOMPARE(m_ui->boxes[0].text, QString("Please check your comm settings"));
        QCOMPARE(m_ui->boxes[0].title, QString("ERROR"));
        QCOMPARE(m_ui->boxes[0].style & 0x70, int(MbExclamation));
    }
    // cmdOK_Click is the exit. It closes the port and leaves CommPort at 7 in data.ini.
    w->cmdOK_Click();
    QVERIFY(!mainSerialPort().portOpen());
    QCOMPARE(liveValue("ini:Communications/CommPort"), QString("7"));
    finish(w);
    // The variables are removed so later tests do not inherit them, and the pseudo-terminal is
    // closed only after the window is gone.
    qunsetenv("QELWIRELESS_COM7");
    qunsetenv("QELWIRELESS_COM1");
    ::close(master);
    ::close(slave);
}

// "E&xit" against the close box, normal and minimised.
void TestFrmMain::leaving_data() {
    // Crosses the way out, "E&xit" against the close box, with whether the window is minimised at
    // that moment.
    QTest::addColumn<bool>("byExit");
    QTest::addColumn<bool>("minimised");
    QTest::newRow("exit") << true << false;
    QTest::newRow("exit minimised") << true << true;
    QTest::newRow("close box") << false << false;
    QTest::newRow("close box minimised") << false << true;
}

void TestFrmMain::leaving() {
    QFETCH(bool, byExit);
    QFETCH(bool, minimised);
    // Seeds the stored placement of left 11, top 22, width 33 and height 44 in twips. The check
    // below shows start-up placing the window from the left and top values.
    writePlacement(11, 22, 33, 44);  // the last exit's placement
    // The recorder is made before start(), so it sees the forms loaded during start-up.
    UnloadRecorder unloads;
    frmMain* w = start("[Main]\r\nClockAddr=4\r\n[CommMethod]\r\nRemoteIP=127.0.0.1\r\n");
    QCOMPARE(w->pos(), QPoint(twipsToPixels(11), twipsToPixels(22)));
    // The move gives a normal exit a new position to store. A minimised exit must keep the stored
    // 11 and 22 instead.
    w->move(150, 120);
    if (minimised) w->showMinimized();
    // The shared address and the service window's box differ: Exit writes the
    // shared one last; with the close box only the service window writes.
    ClockAddr = QStringLiteral("9");
    m_clock->set(kStart.addSecs(5));
    if (byExit)
        w->cmdOK->click();
    else
        w->close();
    QVERIFY(w->isUnloaded());
    // Both ways out mark the application as quitting, and cleanup clears the flag.
    QVERIFY(applicationQuitting());
    // The most recently loaded first; the service window's unload loads the
    // dialog again, and that goes too.
    QCOMPARE(unloads.order, (QStringList{"frmCommunications", "frmCommands", "frmCommunications"}));
    QVERIFY(!anyWindowLoaded());
    // Only "E&xit" logs "Closed Down Program". The close box adds no event.
    const QStringList events = byExit ? QStringList{"Program Started", "Closed Down Program"}
                                      : QStringList{"Program Started"};
    QCOMPARE(logEvents(), events);
    QCOMPARE(liveValue("ini:Main/ClockAddr"), byExit ? QString("9") : QString("4"));
    const Placement p = readPlacement();
    // The window's width is kept in the user-scope INI settings under "Velmora" and kAppTitle,
    // outside the placement read above.
    QSettings store(QSettings::IniFormat, QSettings::UserScope, "Velmora", kAppTitle);
    if (minimised) {
        // Minimised, nothing is stored over the seeded placement, so left 11, top 22 and width
        // "33" come back exactly.
        QCOMPARE(p.left, 11.0);
        QCOMPARE(p.top, 22.0);
        QCOMPARE(store.value("Settings/MainWidth").toString(), QString("33"));
    } else {
        // Normal, the stored twips convert back to the pixels the window was moved to, and the
        // width stored is more than the seeded 44.
        QCOMPARE(twipsToPixels(p.left), 150);
        QCOMPARE(twipsToPixels(p.top), 120);
        QVERIFY(store.value("Settings/MainWidth").toDouble() > 44);
    }
    finish(w);
}

// The service entry with each action. The fixture's live values differ from
// the saved ones, so each outcome shows in the live settings and in what exit
// leaves in data.ini.
void TestFrmMain::serviceEntry_data() {
    // Each row names how the scripted service window acts, whether data.bak exists, how many times
    // the service window shows, any message expected, and the values expected.
    QTest::addColumn<QString>("choice");  // "none", "restore", "defaults", "later"
    QTest::addColumn<bool>("bak");
    QTest::addColumn<int>("showings");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("expect");  // after the entry and again after exit
    // The fixture's own live values, expected whenever no configuration action takes effect.
    const QStringList current{"Text2= 250", "Check11=0", "ClockAddr=5"};
    QTest::newRow("closed, nothing chosen") << "none" << true << 1 << "" << current;
    // A confirmed restore shows the service window a second time and brings in data.bak's values.
    // Its keys are written in capitals, yet they still reach ClockAddr, RemoteIP and Alarm_Delay.
    QTest::newRow("restore") << "restore" << true << 2 << ""
                             << QStringList{"Text2= 500", "Check11=1", "ClockAddr=8",
                                            "RemoteIP=127.0.0.2", "AlarmDelay=500"};
    // Asking to restore with no data.bak still shows the window twice, gives the one message and
    // leaves the live values as they were.
    QTest::newRow("restore, nothing saved")
        << "restore" << false << 2 << "The configuration was not previously saved." << current;
    QTest::newRow("factory defaults") << "defaults" << true << 2 << ""
                                      << QStringList{"Text2= 1000", "Check11=1", "ClockAddr=0",
                                                     "RemoteIP=255.255.255.255", "AlarmDelay=1000"};
    // Defaults confirmed in the second showing are not applied: the restore from the first showing
    // is live, and ConfigAction is left at 1. The script has no exit step for that showing.
    QTest::newRow("chosen in the second showing stays pending")
        << "later" << true << 2 << "" << QStringList{"Text2= 500", "ConfigAction=1"};
}

void TestFrmMain::serviceEntry() {
    QFETCH(QString, choice);
    QFETCH(bool, bak);
    QFETCH(int, showings);
    QFETCH(QString, message);
    QFETCH(QStringList, expect);
    const QByteArray saved =
        "[Main]\r\nCLOCKADDR=8\r\n[CommMethod]\r\nREMOTEIP=127.0.0.2\r\n"
        "ALARM_DELAY=500\r\nMSGSENDCONFIRM=1\r\n";
    // Without data.bak, the check at 461 expects it to stay absent, since reading the file back
    // gives an empty array.
    if (bak) m_home->write("data.bak", saved);
    frmMain* w = start(
        "[Main]\r\nClockAddr=5\r\n[CommMethod]\r\nRemoteIP=127.0.0.1\r\n"
        "Alarm_Delay=250\r\nMsgSendConfirm=0\r\n");

    // Counts the showings of the service window, one for each step that acts on it.
    int shown = 0;
    auto restore = [&](QWidget* c) {
        ++shown;
        clickCommand(c, &frmCommands::Command102);
    };
    auto defaults = [&](QWidget* c) {
        ++shown;
        clickCommand(c, &frmCommands::Command103);
    };
    auto exitWindow = [&](QWidget* c) {
        ++shown;
        clickCommand(c, &frmCommands::cmdOK);
    };
    // In frmConfigRestore, Command1 confirms. In RestoreDefaults, Command2 confirms, while
    // settingsFromServiceWindow uses Command1 there to cancel.
    auto yes = [](QWidget* d) { static_cast<frmConfigRestore*>(d)->Command1->click(); };
    auto ok = [](QWidget* d) { static_cast<RestoreDefaults*>(d)->Command2->click(); };
    QList<ModalScript::Step> steps;
    // Each step names, namespace included, the class expected to show modally next, and what to do
    // with it. Steps are used in order.
    if (choice == "none") steps = {{"qel::frmCommands", exitWindow}};
    if (choice == "restore")
        steps = {{"qel::frmCommands", restore},
                 {"qel::frmConfigRestore", yes},
                 {"qel::frmCommands", exitWindow}};
    if (choice == "defaults")
        steps = {{"qel::frmCommands", defaults},
                 {"qel::RestoreDefaults", ok},
                 {"qel::frmCommands", exitWindow}};
    if (choice == "later")
        steps = {{"qel::frmCommands", restore},
                 {"qel::frmConfigRestore", yes},
                 {"qel::frmCommands", defaults},
                 {"qel::RestoreDefaults", ok}};
    ModalScript script(steps);
    // Returns only after every modal showing in the script has ended. remaining() of 0 means all
    // steps were used, and an empty unexpected means no other window showed.
    w->Label3_DblClick();
    QCOMPARE(script.remaining(), 0);
    QCOMPARE(script.unexpected, QStringList());
    QCOMPARE(shown, showings);
    if (message.isEmpty()) {
        QVERIFY(m_ui->boxes.isEmpty());
    } else {
        QCOMPARE(m_ui->boxes.size(), 1);
        QCOMPARE(m_ui->boxes[0].text, message);
    }
    // data.bak is left byte for byte as written, and a restore only reads it.
    QCOMPARE(m_home->read("data.bak"), bak ? saved : QByteArray());
    QStringList live, stored;
    for (const QString& e : expect) {
        // ConfigAction is compared with the shared value itself. Every other entry goes to
        // checkAll.
        if (e.startsWith("ConfigAction=")) {
            QCOMPARE(QString::number(ConfigAction), e.mid(13));
            continue;
        }
        live << e;
    }
    checkAll(live);
    // The live settings are what exit stores: the confirmed choice holds.
    w->cmdOK_Click();
    for (const QString& e : live) {
        const QString name = e.section('=', 0, 0), value = e.section('=', 1).trimmed();
        if (name == "Text2") stored << "ini:CommMethod/Alarm_Delay=" + value;
        if (name == "Check11") stored << "ini:CommMethod/MsgSendConfirm=" + value;
        if (name == "ClockAddr") stored << "ini:Main/ClockAddr=" + value;
        if (name == "RemoteIP") stored << "ini:CommMethod/RemoteIP=" + value;
    }
    for (const QString& e : stored) {
        const QString got = liveValue(e.section('=', 0, 0)).trimmed();
        QVERIFY2(got == e.section('=', 1), qPrintable(e + " got " + got));
    }
    // Clears the pending action left by the "later" row before the window is closed. init clears
    // it again for the next test.
    ConfigAction = ConfigNone;
    finish(w);
}

// "Communications Settings..." in the service window: the dialog's own
// configuration buttons, also over an action still pending from an earlier
// second showing, take effect when the service window closes.
void TestFrmMain::settingsFromServiceWindow_data() {
    // Each row gives the dialog action, the ConfigAction already pending when the service window
    // opens, the number of service-window showings, and the values expected afterwards.
    QTest::addColumn<QString>("choice");  // "save", "restore", "defaults", or "cancel defaults"
    QTest::addColumn<int>("pending");     // ConfigAction before the entry
    QTest::addColumn<int>("showings");    // of the service window
    QTest::addColumn<QStringList>("expect");
    const QStringList saved{"Text2= 500", "Check11=1", "ClockAddr=8", "RemoteIP=127.0.0.2"};
    const QStringList defaults{"Text2= 1000", "Check11=1", "ClockAddr=0",
                               "RemoteIP=255.255.255.255"};
    // Saving changes nothing live and needs no second showing of the service window.
    QTest::newRow("save") << "save" << 0 << 1
                          << QStringList{"AlarmDelay=250", "Check11=0", "ClockAddr=5",
                                         "RemoteIP=127.0.0.1"};
    QTest::newRow("restore") << "restore" << 0 << 2 << saved;
    QTest::newRow("factory defaults") << "defaults" << 0 << 2 << defaults;
    // A cancelled defaults request leaves the pending restore, which is carried out at the service
    // window's exit, so the values from data.bak result.
    QTest::newRow("restore pending, defaults cancelled")
        << "cancel defaults" << int(ConfigRestoreBackup) << 2 << saved;
    // Defaults confirmed over a pending restore win: the factory values result, not data.bak's.
    QTest::newRow("restore pending, defaults confirmed")
        << "defaults" << int(ConfigRestoreBackup) << 2 << defaults;
}

void TestFrmMain::settingsFromServiceWindow() {
    QFETCH(QString, choice);
    QFETCH(int, pending);
    QFETCH(int, showings);
    QFETCH(QStringList, expect);
    const QByteArray saved =
        "[Main]\r\nCLOCKADDR=8\r\n[CommMethod]\r\nREMOTEIP=127.0.0.2\r\n"
        "ALARM_DELAY=500\r\nMSGSENDCONFIRM=1\r\n";
    // Only the save row starts without data.bak, so the file checked after saving can only come
    // from the save.
    if (choice != "save") m_home->write("data.bak", saved);
    frmMain* w = start(
        "[Main]\r\nClockAddr=5\r\n[CommMethod]\r\nRemoteIP=127.0.0.1\r\n"
        "Alarm_Delay=250\r\nMsgSendConfirm=0\r\n");
    // Set after start-up, which leaves it untouched, as a choice from an earlier second showing
    // would.
    ConfigAction = uint8_t(pending);

    // Window pointers are collected in a set, so showings are counted by distinct windows, however
    // many steps act on each one.
    QSet<QWidget*> shown;  // each showing is a fresh window
    auto openSettings = [&](QWidget* c) {
        shown.insert(c);
        QCOMPARE(static_cast<frmCommands*>(c)->Command105->text(),
                 QStringLiteral("Communications Settings..."));
        clickCommand(c, &frmCommands::Command105);
    };
    auto exitWindow = [&](QWidget* c) {
        shown.insert(c);
        clickCommand(c, &frmCommands::cmdOK);
    };
    QStringList owners;
    // Builds a step that records the class of the dialog's parent before clicking. The check at
    // 582 requires that every showing of the dialog was parented by the service window.
    auto dialogButton = [&](QPushButton* frmCommunications::*button) {
        return [&owners, button](QWidget* d) {
            owners << QString::fromLatin1(d->parentWidget()->metaObject()->className());
            (static_cast<frmCommunications*>(d)->*button)->click();
        };
    };
    QList<ModalScript::Step> steps{{"qel::frmCommands", openSettings}};
    // Save: Command101 opens frmConfigSave, Command1 there confirms, and the dialog is then left
    // with its own OK.
    if (choice == "save") {
        steps << ModalScript::Step{"qel::frmCommunications",
                                   dialogButton(&frmCommunications::Command101)}
              << ModalScript::Step{"qel::frmConfigSave",
                                   [](QWidget* d) {
                                       static_cast<frmConfigSave*>(d)->Command1->click();
                                   }}
              << ModalScript::Step{"qel::frmCommunications",
                                   dialogButton(&frmCommunications::cmdOK)};
    }
    // Restore has no OK step for the dialog: after the confirmation, the next window expected is
    // the second showing of the service window.
    if (choice == "restore") {
        steps << ModalScript::Step{"qel::frmCommunications",
                                   dialogButton(&frmCommunications::Command102)}
              << ModalScript::Step{"qel::frmConfigRestore", [](QWidget* d) {
                                       static_cast<frmConfigRestore*>(d)->Command1->click();
                                   }};
    }
    // Covers both "defaults" and "cancel defaults", and confirm tells them apart.
    if (choice.endsWith("defaults")) {
        const bool confirm = choice == "defaults";
        steps << ModalScript::Step{"qel::frmCommunications",
                                   dialogButton(&frmCommunications::Command103)}
              << ModalScript::Step{"qel::RestoreDefaults", [confirm](QWidget* d) {
                                       auto* r = static_cast<RestoreDefaults*>(d);
                                       (confirm ? r->Command2 : r->Command1)->click();
                                   }};
        // Cancelled: the window stays; its exit carries out the pending
        // restore, and it shows once more.
        if (!confirm)
            steps << ModalScript::Step{"qel::frmCommunications",
                                       dialogButton(&frmCommunications::cmdOK)}
                  << ModalScript::Step{"qel::frmCommands", exitWindow};
    }
    // Every path ends by leaving the last showing of the service window through its exit button.
    steps << ModalScript::Step{"qel::frmCommands", exitWindow};
    ModalScript script(steps);
    w->Label3_DblClick();
    QCOMPARE(script.remaining(), 0);
    // Joined into one string, so a failure prints the names of the unexpected windows.
    QCOMPARE(script.unexpected.join(','), QString());
    QCOMPARE(int(shown.size()), showings);
    QVERIFY(!owners.isEmpty());
    QCOMPARE(owners.filter("qel::frmCommands").size(), owners.size());
    QVERIFY(m_ui->boxes.isEmpty());
    // By the end, every row has carried out or dropped its action, including the one pending
    // before entry.
    QCOMPARE(int(ConfigAction), int(ConfigNone));
    if (choice == "save") {
        // The saved copy is data.ini as it stood, the dialog's last writes in it.
        const QString bak = m_home->file("data.bak");
        QCOMPARE(ReadIni("CommMethod", "Alarm_Delay", "<missing>", bak).trimmed(), "250");
        QCOMPARE(ReadIni("CommMethod", "RemoteIP", "<missing>", bak), "127.0.0.1");
    }
    checkAll(expect);
    // The live settings store outlives the service window that owned it.
    QVERIFY(formLoaded<frmCommunications>());
    QCOMPARE(formSlot<frmCommunications>()->parentWidget(), nullptr);
    w->cmdOK_Click();
    finish(w);
}

void TestFrmMain::menus() {
    frmMain* w = start("[CommMethod]\r\nRemoteIP=127.0.0.1\r\n");
    QStringList top;
    for (QAction* a : w->menuBar()->actions()) top << a->text();
    // The menu bar's top-level texts in order, each with its & mnemonic.
    QCOMPARE(top, (QStringList{"&Alarm Schedule", "&Setup", "&Monitor", "&Help"}));
    QStringList help;
    // Separators are listed as "-". "&About " keeps its trailing space.
    for (QAction* a : w->mnuHelp->actions()) help << (a->isSeparator() ? "-" : a->text());
    QCOMPARE(help, (QStringList{"&Contents", "&Search For Help On...", "User Guide", "&Web Browser",
                                "-", "&About "}));
    QVERIFY(!w->mnuHelpContents->isEnabled());
    QVERIFY(!w->mnuHelpSearchForHelpOn->isEnabled());
    QCOMPARE(w->windowTitle(), QString("Velmora Wireless Clock System"));
    QCOMPARE(w->cmdOK->text(), QString("E&xit"));
    QCOMPARE(w->cmdOK->accessibleName(), QString("Exit"));
    // Label3 has no text. Its place is given in twips and converted, so it sits at the left edge
    // with its top at 3030 twips.
    QCOMPARE(w->Label3->text(), QString());
    QCOMPARE(w->Label3->geometry(),
             QRect(0, twipsToPixels(3030), twipsToPixels(1035), twipsToPixels(855)));

    // Both help items are disabled, yet their handlers can be called directly, and each gives the
    // same information box titled with the window's caption.
    w->mnuHelpContents_Click();
    w->mnuHelpSearchForHelpOn_Click();
    QCOMPARE(m_ui->boxes.size(), 2);
    for (const auto& box : m_ui->boxes) {
        QCOMPARE(box.text, QString("Unable to display Help Contents. There is no Help "
                                   "associated with this project."));
        QCOMPARE(box.style, int(MbOkOnly | MbInformation));
        QCOMPARE(box.title, frmMain::caption());
    }
    // The user guide is opened as a document from the home directory, and no program is started.
    w->mnuUserGuide->trigger();
    QCOMPARE(m_ui->documentsOpened,
             QStringList{m_home->file("KX400 Wireless Clock User Guide.pdf")});
    QVERIFY(m_ui->programsStarted.isEmpty());

    {
        // The About box, modally over this window.
        QWidget* aboutOwner = nullptr;
        // The About window must be parented by this window. Closing it from the script ends the
        // modal showing.
        ModalScript about({{"qel::frmAbout", [&](QWidget* a) {
                                aboutOwner = a->parentWidget();
                                a->close();
                            }}});
        w->mnuHelpAbout->trigger();
        QCOMPARE(about.remaining(), 0);
        QCOMPARE(aboutOwner, w);
    }

    {
        // "&Monitor": the supervision window, modally over this window; it is
        // unloaded when it closes.
        QWidget* monitorOwner = nullptr;
        // After the supervision window closes, it is no longer loaded, and NewSupervision.QEL
        // exists in the home directory.
        ModalScript monitor({{"qel::Supervision", [&](QWidget* m) {
                                  monitorOwner = m->parentWidget();
                                  m->close();
                              }}});
        w->mnuSupervision->trigger();
        QCOMPARE(monitor.remaining(), 0);
        QCOMPARE(monitorOwner, w);
        QVERIFY(!formLoaded<Supervision>());
        QVERIFY(QFileInfo::exists(m_home->file("NewSupervision.QEL")));
    }

    // A double click on the unmarked label opens the service window.
    ModalScript script({{"qel::frmCommands", [](QWidget* c) { c->close(); }}});
    // A real mouse double click, not a direct call to Label3_DblClick, and the script closes the
    // service window it opens.
    QTest::mouseDClick(w->Label3, Qt::LeftButton);
    QCOMPARE(script.remaining(), 0);
    QCOMPARE(script.unexpected, QStringList());
    finish(w);
}

// "&Setup" and the dialog's "Discover IP Address" show the discovery window
// over the window that asked; a pick reaches the dialog's address box, and
// the exit unloads the window with its settings.
void TestFrmMain::discoveryWindow() {
    frmMain* w = start("[CommMethod]\r\nRemoteIP=127.0.0.1\r\n");
    QWidget* owner = nullptr;
    {
        // The value typed into Text3 before the close is found afterwards in data.ini as
        // Discovery/start1, once the window has been unloaded.
        ModalScript setup({{"qel::frmDiscoverIP", [&](QWidget* d) {
                                owner = d->parentWidget();
                                static_cast<frmDiscoverIP*>(d)->Text3->setText(
                                    QStringLiteral("10"));
                                d->close();
                            }}});
        w->mnuSetup->trigger();
        QCOMPARE(setup.remaining(), 0);
        QCOMPARE(setup.unexpected, QStringList());
    }
    QCOMPARE(owner, w);
    QVERIFY(!formLoaded<frmDiscoverIP>());
    QCOMPARE(liveValue("ini:Discovery/start1"), QString("10"));

    // The dialog was loaded hidden at start-up, as startup() checks, so this gives the dialog's
    // button and address box.
    frmCommunications* comm = form<frmCommunications>();
    {
        ModalScript discover({{"qel::frmDiscoverIP", [&](QWidget* d) {
                                   owner = d->parentWidget();
                                   auto* window = static_cast<frmDiscoverIP*>(d);
                                   window->List1->addItem(*DiscoveryListLine(
                                       "*$ 0A1B2C3D4E5F 127.000.000.007 Seventh", true));
                                   window->List1->setCurrentRow(0);
                                   window->cmdOK->click();
                               }}});
        // The dialog's "Discover IP Address" button. This time the discovery window's parent must
        // be the dialog, not the main window.
        comm->Command2->click();
        QCOMPARE(discover.remaining(), 0);
        QCOMPARE(discover.unexpected, QStringList());
    }
    QCOMPARE(owner, comm);
    QCOMPARE(comm->Text1->text(), QString("127.0.0.7"));
    QCOMPARE(RemoteIP, QString("127.0.0.7"));

    // Loaded at exit: unloaded with the others, its settings stored.
    form<frmDiscoverIP>()->Text4->setText(QStringLiteral("20"));
    w->cmdOK_Click();
    QVERIFY(!formLoaded<frmDiscoverIP>());
    QCOMPARE(liveValue("ini:Discovery/start2"), QString("20"));
    QVERIFY(m_ui->boxes.isEmpty());
    finish(w);
}

// "&Alarm Schedule" shows the editor modally over this window. Its load opens
// the serial port when Serial is ticked; closing it closes the port.
void TestFrmMain::alarmSchedule() {
    int master = -1, slave = -1;
    char name[256] = {};
    QVERIFY(::openpty(&master, &slave, name, nullptr, nullptr) == 0);
    // No CommPort is stored, and the port opens through the device set for COM1.
    qputenv("QELWIRELESS_COM1", QByteArray(name));
    frmMain* w = start("[CommMethod]\r\nRemoteIP=127.0.0.1\r\nEthernet=0\r\nSerial=1\r\n");
    QVERIFY(mainSerialPort().portOpen());
    // Closed by hand, so the port found open inside the editor can only have been opened by the
    // editor's own load.
    mainSerialPort().setPortOpen(false);  // as another window's unload leaves it

    QWidget* owner = nullptr;
    bool modal = false, portOpen = false;
    QString caption;
    // Records the owner, modality, port state and caption while the editor is showing, since all
    // of them are gone once it closes.
    ModalScript script({{"qel::Alarmentry", [&](QWidget* e) {
                             owner = e->parentWidget();
                             modal = e->isModal();
                             portOpen = mainSerialPort().portOpen();
                             caption = e->windowTitle();
                             e->close();
                         }}});
    w->mnuEntry->trigger();
    QCOMPARE(script.remaining(), 0);
    QCOMPARE(script.unexpected, QStringList());
    QCOMPARE(owner, w);
    QVERIFY(modal);
    QVERIFY(portOpen);
    // The caption names NewFile.QEL, as no schedule file was chosen.
    QCOMPARE(caption, QString("Velmora Alarm Schedule Editor - NewFile.QEL"));
    QVERIFY(!formLoaded<Alarmentry>());
    // Closing the editor unloads it and leaves the port closed.
    QVERIFY(!mainSerialPort().portOpen());
    QVERIFY(m_ui->boxes.isEmpty());
    finish(w);
    // The variable is removed and the pseudo-terminal closed only after the window is deleted.
    qunsetenv("QELWIRELESS_COM1");
    ::close(master);
    ::close(slave);
}

// Creates the application object and runs every private slot as a test. The .moc include is needed
// because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestFrmMain)
#include "tst_frmMain.moc"
