// The communications dialog as the live settings store: its load from
// data.ini, the keys its controls write and when, the paired boxes, the
// activity lines, and the save at unload.
// The dialog binds its socket on the clock port when it loads.
// ctest: RESOURCE_LOCK clock_ports
// ctest: NETNS
// ctest: COST 30
#include "RestoreDefaults.h"
#include "activitylog.h"
#include "clocktransport.h"
#include "frmCommunications.h"
#include "frmConfigRestore.h"
#include "frmConfigSave.h"
#include "inifile.h"
#include "inihelpers.h"
#include "seriallink.h"
#include "sharedstate.h"
#include "testsupport.h"

#include <QAccessible>
#include <QFile>
#include <QFileInfo>
#include <QFocusEvent>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>
#include <functional>
#include <memory>
#include <pty.h>
#include <unistd.h>

using namespace qel;
using namespace qel::test;

namespace {

// The logo text the dialog shows and stores when data.ini has none. The "no file" load row expects
// it both in Text28 and in the stored logo key.
const QString kDefaultLogo = QStringLiteral("~QEL~Orvalinex~~~~~~~KX400~~~~~~");

// Fresh per-test surroundings, built in init and dropped in cleanup. The home gives each test its
// own data.ini and data.bak. The scripted UI records message boxes, started programs and opened
// documents instead of showing them. The fixed clock pins "now", so activityEntry always reads the
// same log file and key within a test.
struct Fixture {
    TestHome home;
    ScriptedUi ui;
    FixedClock clock{QDateTime(QDate(2025, 3, 4), QTime(10, 0, 0))};
};

// The first call in a test is what loads the dialog: load() inspects data.ini straight after
// calling it. After an unload plus a flush of deferred deletes, the next call loads a new dialog
// from the saved file, which is how saveAtUnload checks its reload.
frmCommunications* dialog() {
    return form<frmCommunications>();
}

// "Section/Key" -> the stored value, or nothing.
std::optional<QString> stored(const QString& sectionKey) {
    // The argument must contain a slash, because parts[1] is taken unchecked. Every caller passes
    // "Section/Key", e.g. "CommMethod/RSSURL" gives the section "CommMethod" and the key "RSSURL".
    const QStringList parts = sectionKey.split(QLatin1Char('/'));
    // The file is read afresh on each call. A test that removed data.ini therefore sees nothing
    // until the dialog writes again, and that is how the write-timing tests detect a write.
    return iniReadValue(dataIniPath(), parts[0], parts[1]);
}

QWidget* control(const QString& name) {
    // findChild searches all descendants, so controls inside frames are found by object name
    // alone. A misspelt name stops the whole run through qFatal, rather than passing a null widget
    // on to a check.
    QWidget* w = dialog()->findChild<QWidget*>(name);
    if (!w) qFatal("no control %s", qPrintable(name));
    return w;
}

// A control's value as text: a box its 0/1/2, a field or list its text;
// "Name.enabled" whether it is enabled.
QString valueOf(const QString& name) {
    // Entries such as "Combo1.enabled" test enabled state: ".enabled" is eight characters, so
    // chopped(8) leaves "Combo1". Enabled gives "1", disabled gives "0".
    if (name.endsWith(QLatin1String(".enabled")))
        return control(name.chopped(8))->isEnabled() ? QStringLiteral("1") : QStringLiteral("0");
    QWidget* w = control(name);
    // Setting boxes are tried first, and their value() is 0, 1 or 2 (2 being greyed), so rows can
    // tell greyed from ticked. Line edits report their text, combos their current text.
    if (auto* b = qobject_cast<SettingCheckBox*>(w)) return QString::number(b->value());
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText();
    // qFatal does not return, so no value is needed after it.
    qFatal("no value for %s", qPrintable(name));
}

// Sets a box to a value or a field to a text, as code does.
void setValue(const QString& name, const QString& value) {
    // Boxes go through setValue, which runs the dialog's change handling just as code-driven
    // changes do. A non-numeric value becomes 0 through toInt. Combos get their edit text set. Any
    // other widget type is ignored.
    QWidget* w = control(name);
    if (auto* b = qobject_cast<SettingCheckBox*>(w))
        b->setValue(value.toInt());
    else if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(value);
    else if (auto* c = qobject_cast<QComboBox*>(w))
        c->setEditText(value);
}

// Types each character as a key press with that text.
void typeText(QWidget* w, const QString& text) {
    // Each character goes straight to the widget as a key press carrying that text, with no key
    // code and no release. The control's own key filtering decides what is kept, and the widget
    // need not have focus or be shown.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(w, &press);
    }
}

void loseFocus(QWidget* w) {
    // A synthetic focus-out, sent directly, triggers the dialog's leave handling (padding,
    // storing, activity lines). The control never has to gain focus and the dialog never has to be
    // shown.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(w, &out);
}

// Presses a button of a confirmation dialog once it is up, inside its modal
// loop.
template <class T>
void pressWhenShown(std::function<QPushButton*(T*)> button) {
    // The zero-time timer only fires once an event loop runs. The click that follows the call
    // opens the confirmation dialog modally, and this lambda then runs inside that modal loop. So
    // it must be queued before the click, and the dialog must be visible by then.
    QTimer::singleShot(0, [button] {
        T* dlg = formSlot<T>().data();
        QVERIFY(dlg && dlg->isVisible());
        button(dlg)->click();
    });
}

// Reads the single activity-log entry for "now". With the fixed clock, both the log file and the
// entry key stay the same for the whole test, so a later entry in the same test replaces what this
// returns. It returns nothing when no line was logged.
std::optional<QString> activityEntry() {
    const QDateTime now = currentDateTime();
    return iniReadValue(ActivityLogFile(now), QStringLiteral("Activity Log"), activityKey(now));
}

}  // namespace

// Each private slot is one test. A slot with a _data twin runs once per row that the twin adds,
// with init and cleanup around every row.
class tst_frmCommunications : public QObject {
    Q_OBJECT
    std::unique_ptr<Fixture> f;

private slots:
    // These shared globals outlive the dialog, so each row starts them from known values. The
    // delays start at -7, which no load produces, so a load that skipped a variable fails
    // loadSetsSharedState instead of passing on a left-over 1000.
    void init() {
        f = std::make_unique<Fixture>();
        RemoteIP.clear();
        ClockAddr = QStringLiteral("0");
        AlarmDelay = MMDelay = NTPIPDelay = DLDelay = -7;
    }
    // The unload comes first, so anything it saves lands in this test's home before the fixture is
    // destroyed. Flushing deferred deletes makes sure the unloaded dialog is really gone before
    // the next row loads one.
    void cleanup() {
        unloadForm<frmCommunications>();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        f.reset();
    }

    // Each row gives the data.ini text, the control values the load must show, the keys the load
    // itself writes, and the keys it must leave absent. List entries split at their first '=', so
    // the value part may be empty.
    void load_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QStringList>("expect");      // Control=value
        QTest::addColumn<QStringList>("written");     // Section/Key=value
        QTest::addColumn<QStringList>("notWritten");  // Section/Key

        // An empty byte array means no data.ini at all, so every control shows its default. The
        // load writes only the keys listed under written. The notWritten keys stay absent even
        // where a control shows a value, e.g. Check1 shows 1 but Ethernet is not stored.
        QTest::newRow("no file") << QByteArray()
                                 << QStringList{"Check1=1",
                                                "Check2=0",
                                                "Combo1=Com1",
                                                "Combo1.enabled=0",
                                                "Combo2=9600",
                                                "Combo2.enabled=0",
                                                "Wireless=0",
                                                "AudioPlayer=0",
                                                "OsprelVer=1",
                                                "Check19=0",
                                                "Check20=1",
                                                "Check3=0",
                                                "Check14=0",
                                                "Text1=255.255.255.255",
                                                "Text2=1000",
                                                "Text4=1500",
                                                "Text6=5827",
                                                "Text7=43",
                                                "Text8=Relay 1 ON",
                                                "Text9=43",
                                                "Text24=3",
                                                "Text27=",
                                                "Text28=" + kDefaultLogo,
                                                "Combo3=QEL - All"}
                                 << QStringList{"CommMethod/AudioPlayer=0",
                                                "CommMethod/Alarm_Delay=1000",
                                                "CommMethod/MM_Delay=1000",
                                                "CommMethod/NTPIP_Delay=1500",
                                                "CommMethod/DL_Delay=1000",
                                                "CommMethod/RSSCancelEqual=0",
                                                "CommMethod/RSSCancelContains=1",
                                                "CommMethod/FCCLicense=",
                                                "CommMethod/VelmoraLogo=" + kDefaultLogo}
                                 << QStringList{
                                        "CommMethod/Ethernet",        "CommMethod/Serial",
                                        "CommMethod/RemoteIP",        "CommMethod/PagerAddress",
                                        "CommMethod/Text24",          "Communications/CommPort",
                                        "CommMethod/SortAddressList", "CommMethod/Wireless",
                                        "CommMethod/OsprelVer"};
        // When both transports are 1, serial wins: the Ethernet box is cleared and the port and
        // speed combos are enabled.
        QTest::newRow("Ethernet and Serial both 1")
            << QByteArray("[CommMethod]\nEthernet=1\nSerial=1\n")
            << QStringList{"Check1=0", "Check2=1", "Combo1.enabled=1", "Combo2.enabled=1"}
            << QStringList{} << QStringList{"CommMethod/RemoteIP"};
        // With both 0 neither box is ticked and the combos stay disabled. This differs from the
        // no-file default, where Check1 is 1.
        QTest::newRow("both 0") << QByteArray("[CommMethod]\nEthernet=0\nSerial=0\n")
                                << QStringList{"Check1=0", "Check2=0", "Combo1.enabled=0"}
                                << QStringList{} << QStringList{};
        QTest::newRow("serial only") << QByteArray("[CommMethod]\nEthernet=0\nSerial=1\n")
                                     << QStringList{"Check1=0", "Check2=1", "Combo2.enabled=1"}
                                     << QStringList{} << QStringList{};
        // The leading zero is ignored: "07" selects Com7.
        QTest::newRow("port 07") << QByteArray("[Communications]\nCommPort=07\nBaud=19200\n")
                                 << QStringList{"Combo1=Com7", "Combo2=19200"} << QStringList{}
                                 << QStringList{};
        // A port or speed that the lists do not offer leaves the combo text empty. It is not added
        // to the list.
        QTest::newRow("port 21, odd speed")
            << QByteArray("[Communications]\nCommPort=21\nBaud=1200\n")
            << QStringList{"Combo1=", "Combo2="} << QStringList{} << QStringList{};
        // A port value that is not a plain number selects nothing.
        QTest::newRow("port no number") << QByteArray("[Communications]\nCommPort=COM3\n")
                                        << QStringList{"Combo1="} << QStringList{} << QStringList{};
        // Wireless 0 forces its three dependent boxes to 0 and writes 0 back for each of them at
        // load.
        QTest::newRow("Wireless 0 forces its three boxes off")
            << QByteArray(
                   "[CommMethod]\nWireless=0\nWirelessTimer=1\nAudioPlayer=1\n"
                   "RunMessage=1\n")
            << QStringList{"Wireless=0", "WirelessTimer=0", "AudioPlayer=0", "RunMessage=0"}
            << QStringList{"CommMethod/WirelessTimer=0", "CommMethod/AudioPlayer=0",
                           "CommMethod/RunMessage=0"}
            << QStringList{};
        // With Wireless 1 the values stay, and AudioPlayer and RunMessage are still written back.
        // WirelessTimer is not among the checked keys here.
        QTest::newRow("Wireless 1 keeps them")
            << QByteArray(
                   "[CommMethod]\nWireless=1\nWirelessTimer=1\nAudioPlayer=1\n"
                   "RunMessage=1\n")
            << QStringList{"Wireless=1", "WirelessTimer=1", "AudioPlayer=1", "RunMessage=1"}
            << QStringList{"CommMethod/AudioPlayer=1", "CommMethod/RunMessage=1"} << QStringList{};
        // "True" and "False" both load as 0, so only digits tick a box. A stored 2 loads as
        // greyed. Of these keys, only CombinedAddress is written back.
        QTest::newRow("True, False and 2 in a box")
            << QByteArray(
                   "[CommMethod]\nMMprotocol=True\nMMadvanced=False\nOsprelVer=2\n"
                   "CombinedAddress=2\n")
            << QStringList{"Check3=0", "Check4=0", "OsprelVer=2", "CombinedAddress=2"}
            << QStringList{"CommMethod/CombinedAddress=2"} << QStringList{};
        QTest::newRow("digit 1 ticks the direct box")
            << QByteArray("[CommMethod]\nMMprotocol=1\n") << QStringList{"Check3=1"}
            << QStringList{} << QStringList{};
        // A stored value that is not a number is replaced by 1 in the box and in data.ini.
        QTest::newRow("sort setting holding a letter is repaired")
            << QByteArray("[CommMethod]\nSortAddressList=x\n") << QStringList{"Check14=1"}
            << QStringList{"CommMethod/SortAddressList=1"} << QStringList{};
        // When both keys of a pair are 1, one side wins and is written back: test beats transmit,
        // and "contains" beats "equals". This matches the order rules in pairedBoxes.
        QTest::newRow("both keys of each RSS pair 1")
            << QByteArray(
                   "[CommMethod]\nRSSEnable=1\nRSStest=1\nRSSCancelEqual=1\n"
                   "RSSCancelContains=1\n")
            << QStringList{"Check17=0", "Check18=1", "Check19=0", "Check20=1"}
            << QStringList{"CommMethod/RSSEnable=0", "CommMethod/RSStest=1",
                           "CommMethod/RSSCancelEqual=0", "CommMethod/RSSCancelContains=1"}
            << QStringList{};
        // Loaded values are padded for display: address 27 shows as "0027" and function 5 as "05".
        // The licence is upper-cased and written back that way, while PagerAddress is written back
        // as the stored "27".
        QTest::newRow("receiver fields and licence")
            << QByteArray("[CommMethod]\nPagerAddress=27\nPagerFunction=5\nFCCLicense=wxyz12\n")
            << QStringList{"Text6=0027", "Text7=05", "Text27=WXYZ12"}
            << QStringList{"CommMethod/FCCLicense=WXYZ12", "CommMethod/PagerAddress=27"}
            << QStringList{};
        // Only the last four digits are shown: 123456 gives "3456".
        QTest::newRow("pass word of six digits")
            << QByteArray("[CommMethod]\nPagerAddress=123456\n") << QStringList{"Text6=3456"}
            << QStringList{} << QStringList{};
        QTest::newRow("target address and board type")
            << QByteArray("[CommMethod]\nRemoteIP=127.0.0.7\nMMType=ZMB 7x80\n")
            << QStringList{"Text1=127.0.0.7", "Combo3=ZMB 7x80"}
            << QStringList{"CommMethod/RemoteIP=127.0.0.7"} << QStringList{};
        // The delay field shows "abc" exactly as stored and writes it back unchanged. Text24 shows
        // 99, although typing accepts only 1 to 15 (see fieldsStoredOnChange).
        QTest::newRow("delays as stored")
            << QByteArray("[CommMethod]\nAlarm_Delay=abc\nText24=99\n")
            << QStringList{"Text2=abc", "Text24=99"}
            << QStringList{"CommMethod/Alarm_Delay=abc", "CommMethod/Text24=99"} << QStringList{};
    }
    void load() {
        QFETCH(QByteArray, ini);
        QFETCH(QStringList, expect);
        QFETCH(QStringList, written);
        QFETCH(QStringList, notWritten);
        // An empty row writes no file at all, rather than an empty file. This is why the "no file"
        // row sees the dialog create data.ini.
        if (!ini.isEmpty()) f->home.write(QStringLiteral("data.ini"), ini);

        dialog();
        for (const QString& e : expect) {
            const qsizetype eq = e.indexOf(QLatin1Char('='));
            // The dialog already exists here, so valueOf reads the loaded controls; the message
            // names the failing entry.
            QVERIFY2(valueOf(e.left(eq)) == e.mid(eq + 1), qPrintable(e));
        }
        for (const QString& w : written) {
            const qsizetype eq = w.indexOf(QLatin1Char('='));
            // A missing key compares as "<missing>". Rows that expect an empty value, such as the
            // FCCLicense one, therefore fail when the key is absent instead of passing.
            QVERIFY2(stored(w.left(eq)).value_or(QStringLiteral("<missing>")) == w.mid(eq + 1),
                     qPrintable(w));
        }
        for (const QString& n : notWritten) QVERIFY2(!stored(n), qPrintable(n));
        // No message box means the clock-port bind succeeded and the load raised no warning.
        QVERIFY(f->ui.boxes.isEmpty());
    }

    // With no data.ini, the load copies the default address and the four delays into the shared
    // globals, overwriting init's empty address and -7 values.
    void loadSetsSharedState() {
        dialog();
        QCOMPARE(RemoteIP, QStringLiteral("255.255.255.255"));
        QCOMPARE(AlarmDelay, 1000);
        QCOMPARE(MMDelay, 1000);
        QCOMPARE(NTPIPDelay, 1500);
        QCOMPARE(DLDelay, 1000);
        // The load writes nothing to the activity log.
        QVERIFY(!QFile::exists(ActivityLogFile()));
    }

    // The settings file holds a secret (the receiver pass word): only its
    // owner may read it.
    void dataIniIsPrivate() {
        // The load creates data.ini, because none exists yet, so its mode bits are the ones the
        // dialog chose.
        dialog();
        const QFileInfo info(dataIniPath());
        QVERIFY(info.exists());
        const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                            QFileDevice::ReadOther | QFileDevice::WriteOther;
        // All group and other read/write bits must be clear, which leaves the file to its owner
        // only.
        QCOMPARE(info.permissions() & others, QFileDevice::Permissions());
        // PagerAddress may be absent or hold the default, but the load must not store any other
        // pass word.
        QCOMPARE(stored("CommMethod/PagerAddress").value_or("5827"), QStringLiteral("5827"));
    }

    void passWordIsMasked() {
        frmCommunications* w = dialog();
        // Only the display is masked: text() still returns the real default pass word.
        QCOMPARE(w->Text6->echoMode(), QLineEdit::Password);
        QCOMPARE(w->Text6->text(), QStringLiteral("5827"));
    }

    // Visibility is checked relative to the dialog through isVisibleTo, which works without
    // showing the window.
    void onlyNamedControlsVisible() {
        frmCommunications* w = dialog();
        const QList<QWidget*> shown = {
            w->fraUdp,           w->Text1,        w->Command1,   w->Command2,
            w->fraConfiguration, w->Command101,   w->Command102, w->Command103,
            w->Command104,       w->ExpandedMenu, w->cmdOK,      w->lblHeading};
        // Unnamed widgets are skipped. A named widget is checked only if its name starts with an
        // operator-control prefix or it is in the shown list. Prefixed controls outside the list,
        // such as Check1, must be hidden at load; ExpandedMenu, cmdOK and lblHeading lack a prefix
        // but are checked because they are listed.
        for (QWidget* c : w->findChildren<QWidget*>()) {
            if (c->objectName().isEmpty()) continue;
            const bool operatorControl = c->objectName().startsWith(QLatin1String("Check")) ||
                                         c->objectName().startsWith(QLatin1String("Text")) ||
                                         c->objectName().startsWith(QLatin1String("Combo")) ||
                                         c->objectName().startsWith(QLatin1String("Command")) ||
                                         c->objectName().startsWith(QLatin1String("fra"));
            if (!operatorControl && !shown.contains(c)) continue;
            QVERIFY2(c->isVisibleTo(w) == shown.contains(c), qPrintable(c->objectName()));
        }
        QCOMPARE(w->Text1->accessibleName(), QStringLiteral("UDP Clock IP Address"));
        QCOMPARE(w->Command1->text(), QStringLiteral("Set IP to 255.255.255.255"));
        QCOMPARE(w->cmdOK->text(), QStringLiteral("E&xit"));
    }

    // Which frame each control stands in (the dialog itself for the loose
    // ones), and that every operator control has a name a screen reader says.
    void groupingAndNames() {
        // parentWidget must be the frame itself, so a control nested one level deeper fails.
        // Controls listed under the dialog sit directly on it, outside every frame.
        frmCommunications* w = dialog();
        const std::map<QWidget*, QList<QWidget*>> groups = {
            {w->fraCommunication, {w->Check1, w->Check2, w->Combo1, w->Combo2}},
            {w->fraUdp, {w->Text1, w->Command1, w->Command2}},
            {w->fraMarquee, {w->Check4}},
            {w->fraRelay, {w->Check5, w->Check8, w->Text8, w->Text10, w->Text20, w->Text19}},
            {w->fraMisc, {w->Text2,         w->Text5,           w->Text24,
                          w->Wireless,      w->AudioPlayer,     w->AudioPlayerDirect,
                          w->WirelessTimer, w->RunMessage,      w->ReceiverModule,
                          w->Check9,        w->TTSandLiveAudio, w->CombinedAddress,
                          w->OsprelVer,     w->Check17,         w->Check19,
                          w->Check20,       w->Text25,          w->Text26,
                          w->Text28,        w->Command4}},
            {w->fraConfiguration, {w->Command101, w->Command102, w->Command103, w->Command104}},
            {w,
             {w->Check3, w->Combo3, w->Text6, w->Text7, w->Text27, w->Command3, w->Check10,
              w->Check16, w->Check18, w->Check21, w->Check25, w->ExpandedMenu, w->cmdOK,
              w->lblHeading}},
        };
        for (const auto& [frame, members] : groups)
            for (QWidget* c : members)
                QVERIFY2(c->parentWidget() == frame, qPrintable(c->objectName()));

        const std::map<QWidget*, QString> names = {
            {w->Combo3, "Message Marquee Type - Change baud rate as required"},
            {w->Text6, "Receiver Password"},
            {w->cmdOK, "Exit"},
            {w->Check1, "Ethernet UDP"},
            {w->Combo1, "Com Port"}};
        // The name set on the control, or what the platform derives from a
        // button's caption.
        auto nameOf = [](QWidget* c) {
            if (!c->accessibleName().isEmpty()) return c->accessibleName();
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c);
            return a ? a->text(QAccessible::Name) : QString();
        };
        for (const auto& [c, name] : names) QCOMPARE(nameOf(c), name);
        // Every button, line edit and combo must end up with a non-empty spoken name, whether it
        // was set explicitly or derived from a caption.
        for (QWidget* c : w->findChildren<QWidget*>()) {
            if (!qobject_cast<QAbstractButton*>(c) && !qobject_cast<QLineEdit*>(c) &&
                !qobject_cast<QComboBox*>(c))
                continue;
            // An editable combo owns an inner line edit; that inner edit is skipped because the
            // combo's name covers it.
            if (qobject_cast<QComboBox*>(c->parentWidget())) continue;  // a combo's own edit
            QVERIFY2(!nameOf(c).isEmpty(), qPrintable(c->objectName()));
        }
    }

    // "change" means the key is stored the moment the box changes. "unload" means it is stored
    // only when the dialog unloads. "never" means not even then.
    void boxWrites_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("when");  // change, unload or never
        const char* rows[][3] = {
            {"Check25", "CommMethod/CombineAudioTextTest", "change"},
            {"Check24", "CommMethod/MsgAddressSelection", "change"},
            {"Check23", "CommMethod/MessageConfigurationVisible", "change"},
            {"Check22", "CommMethod/MasterSupervision", "change"},
            {"Check21", "CommMethod/AutoTimeSend", "change"},
            {"Check18", "CommMethod/RSStest", "change"},
            {"Check16", "CommMethod/MessageBeep", "change"},
            {"Check15", "CommMethod/SendMasterTime", "change"},
            {"Check14", "CommMethod/SortAddressList", "change"},
            {"Check13", "CommMethod/MsgVolControl", "change"},
            {"Check12", "CommMethod/MsgSendComplete", "change"},
            {"Check11", "CommMethod/MsgSendConfirm", "change"},
            {"Check10", "CommMethod/MsgAddressEdit", "change"},
            {"Check8", "CommMethod/Button4", "change"},
            {"Check7", "CommMethod/Button3", "change"},
            {"Check6", "CommMethod/Button2", "change"},
            {"Check5", "CommMethod/Button1", "change"},
            {"ExpandedMenu", "CommMethod/ExpandedMenu", "never"},
            {"TTSandLiveAudio", "TTS/TTSandLiveAudio", "unload"},
            {"Check9", "CommMethod/SpeakerAlarms", "change"},
            {"ReceiverModule", "CommMethod/ReceiverModule", "change"},
            {"RunMessage", "CommMethod/RunMessage", "change"},
            {"WirelessTimer", "CommMethod/WirelessTimer", "change"},
            {"Check17", "CommMethod/RSSEnable", "change"},
            {"CombinedAddress", "CommMethod/CombinedAddress", "change"},
            {"OsprelVer", "CommMethod/OsprelVer", "unload"},
            {"Check20", "CommMethod/RSSCancelContains", "change"},
            {"Check19", "CommMethod/RSSCancelEqual", "change"},
            {"AudioPlayerDirect", "CommMethod/AudioPlayerDirect", "change"},
            {"AudioPlayer", "CommMethod/AudioPlayer", "change"},
            {"Wireless", "CommMethod/Wireless", "unload"},
            {"Check3", "CommMethod/MMprotocol", "unload"},
            {"Check4", "CommMethod/MMadvanced", "unload"},
            {"Check1", "CommMethod/Ethernet", "unload"},
            {"Check2", "CommMethod/Serial", "unload"},
        };
        // The box's object name serves as the row name.
        for (const auto& r : rows) QTest::newRow(r[0]) << r[0] << r[1] << r[2];
    }
    void boxWrites() {
        QFETCH(QString, box);
        QFETCH(QString, key);
        QFETCH(QString, when);
        // A failed cast means the named control is not a setting box, and the QVERIFY stops the
        // row.
        auto* b = qobject_cast<SettingCheckBox*>(control(box));
        QVERIFY(b);
        // The remove must succeed, which also proves that the load created data.ini. From here on,
        // any write recreates the file.
        QVERIFY(QFile::remove(dataIniPath()));

        // The value it already holds changes nothing and writes nothing.
        b->setValue(b->value());
        QVERIFY(!QFile::exists(dataIniPath()));

        // The flip turns 1 into 0 and turns 0 or a greyed 2 into 1, so the new value always
        // differs from the loaded one.
        b->setValue(b->value() == 1 ? 0 : 1);
        const QString value = QString::number(b->value());
        if (when == QLatin1String("change"))
            QCOMPARE(stored(key).value_or("<missing>"), value);
        else
            QVERIFY(!stored(key));

        // Calling unload directly runs the save path without the Exit button. A "change" row must
        // still hold its value afterwards.
        dialog()->unload();
        if (when == QLatin1String("never"))
            QVERIFY(!stored(key));
        else
            QCOMPARE(stored(key).value_or("<missing>"), value);
    }

    // Steps are applied in order through setValue, the code path, and the expect and written lists
    // are checked after the last step.
    void pairedBoxes_data() {
        QTest::addColumn<QStringList>("steps");    // Control=value, in order
        QTest::addColumn<QStringList>("expect");   // Control=value
        QTest::addColumn<QStringList>("written");  // Section/Key=value
        // Transmit (Check17, RSSEnable) and test (Check18, RSStest) are never both ticked.
        // Whichever is ticked last wins, and both keys are stored.
        QTest::newRow("ticking test clears transmit")
            << QStringList{"Check17=1", "Check18=1"} << QStringList{"Check17=0", "Check18=1"}
            << QStringList{"CommMethod/RSStest=1", "CommMethod/RSSEnable=0"};
        QTest::newRow("ticking transmit clears test")
            << QStringList{"Check18=1", "Check17=1"} << QStringList{"Check17=1", "Check18=0"}
            << QStringList{"CommMethod/RSStest=0", "CommMethod/RSSEnable=1"};
        // Clearing one of this pair leaves the other as it was.
        QTest::newRow("clearing transmit leaves test")
            << QStringList{"Check17=1", "Check17=0"} << QStringList{"Check17=0", "Check18=0"}
            << QStringList{"CommMethod/RSStest=0", "CommMethod/RSSEnable=0"};
        // The cancel pair always keeps exactly one box ticked: clearing either one ticks the
        // other, and both keys are stored.
        QTest::newRow("clearing equals ticks contains")
            << QStringList{"Check19=1", "Check19=0"} << QStringList{"Check19=0", "Check20=1"}
            << QStringList{"CommMethod/RSSCancelEqual=0", "CommMethod/RSSCancelContains=1"};
        QTest::newRow("clearing contains ticks equals")
            << QStringList{"Check20=0"} << QStringList{"Check19=1", "Check20=0"}
            << QStringList{"CommMethod/RSSCancelEqual=1", "CommMethod/RSSCancelContains=0"};
        // RunMessage is refused while Wireless is 0. The box is forced back and 0 is stored.
        QTest::newRow("run message needs a wireless clock")
            << QStringList{"RunMessage=1"} << QStringList{"RunMessage=0"}
            << QStringList{"CommMethod/RunMessage=0"};
        QTest::newRow("run message with a wireless clock")
            << QStringList{"Wireless=1", "RunMessage=1"} << QStringList{"RunMessage=1"}
            << QStringList{"CommMethod/RunMessage=1"};
        // Ethernet and Serial are likewise exclusive, with exactly one ticked. The port and speed
        // combos follow Serial.
        QTest::newRow("unticking Ethernet ticks Serial")
            << QStringList{"Check1=0"}
            << QStringList{"Check2=1", "Combo1.enabled=1", "Combo2.enabled=1"} << QStringList{};
        QTest::newRow("ticking Serial unticks Ethernet")
            << QStringList{"Check2=1"} << QStringList{"Check1=0", "Combo1.enabled=1"}
            << QStringList{};
        QTest::newRow("unticking Serial ticks Ethernet")
            << QStringList{"Check2=1", "Check2=0"}
            << QStringList{"Check1=1", "Combo1.enabled=0", "Combo2.enabled=0"} << QStringList{};
        QTest::newRow("ticking Ethernet unticks Serial")
            << QStringList{"Check2=1", "Check1=1"} << QStringList{"Check2=0", "Combo1.enabled=0"}
            << QStringList{};
    }
    // Values are set through code, not clicks, so these rules hold for any change of value.
    void pairedBoxes() {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, expect);
        QFETCH(QStringList, written);
        dialog();
        for (const QString& s : steps) {
            const qsizetype eq = s.indexOf(QLatin1Char('='));
            setValue(s.left(eq), s.mid(eq + 1));
        }
        for (const QString& e : expect) {
            const qsizetype eq = e.indexOf(QLatin1Char('='));
            QCOMPARE(valueOf(e.left(eq)), e.mid(eq + 1));
        }
        for (const QString& w : written) {
            const qsizetype eq = w.indexOf(QLatin1Char('='));
            QCOMPARE(stored(w.left(eq)).value_or("<missing>"), w.mid(eq + 1));
        }
    }

    // The transport switches follow the boxes live, not only at save.
    void transportSwitchesFollowTheBoxes() {
        frmCommunications* w = dialog();
        QVERIFY(transportSwitches().ethernetOn());
        QVERIFY(!transportSwitches().serialOn());
        w->Check2->setValue(1);
        QVERIFY(transportSwitches().serialOn());
        QVERIFY(!transportSwitches().ethernetOn());
        // Serial is ticked at this point, and Ethernet greyed still counts as off.
        w->Check1->setValue(2);  // greyed is not on
        QVERIFY(!transportSwitches().ethernetOn());
        // Unloading switches both transports off, whatever the boxes held.
        w->unload();
        QVERIFY(!transportSwitches().serialOn());
        QVERIFY(!transportSwitches().ethernetOn());
    }

    // The "unchanged" rows log even though nothing was edited, so a focus loss writes a line for
    // these controls whether or not the value changed. Values such as "-1" and "abc" are logged as
    // typed.
    void activityOnFocusLoss_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");  // empty: left as loaded
        QTest::addColumn<QString>("line");   // empty: no line
        QTest::newRow("alarm delay") << "Text2"
                                     << "2500"
                                     << "Alarm schedule delay changed to 2500";
        QTest::newRow("alarm delay unchanged") << "Text2"
                                               << ""
                                               << "Alarm schedule delay changed to 1000";
        QTest::newRow("moving message delay") << "Text3"
                                              << "800"
                                              << "Moving message delay changed to 800";
        QTest::newRow("NTP delay") << "Text4"
                                   << "-1"
                                   << "NTP IP address delay changed to -1";
        QTest::newRow("lettering delay") << "Text5"
                                         << "abc"
                                         << "Digital lettering delay changed to abc";
        QTest::newRow("address") << "Text1"
                                 << "127.0.0.3"
                                 << "IP address changed to 127.0.0.3";
        QTest::newRow("Ethernet") << "Check1"
                                  << ""
                                  << "Ethernet operation changed to 1";
        QTest::newRow("board type") << "Combo3"
                                    << "ZMB 7x80"
                                    << "Message board type changed to ZMB 7x80";
        QTest::newRow("audio player") << "AudioPlayer"
                                      << "1"
                                      << "Audio Player status changed to 1";
        QTest::newRow("direct") << "Check3"
                                << ""
                                << "Send data direct status changed to 0";
        QTest::newRow("advanced greyed") << "Check4"
                                         << "2"
                                         << "Advanced features status changed to 2";
        QTest::newRow("Q5523") << "ReceiverModule"
                               << "1"
                               << "Q5523 type receiver module status changed to 1";
        // The expected text contains a double space; it must match the dialog's line exactly.
        QTest::newRow("expanded address") << "CombinedAddress"
                                          << ""
                                          << "Expanded Audio/Message  Address status changed to 0";
        QTest::newRow("Osprel") << "OsprelVer"
                                << ""
                                << "Osprel Processor Ver 4.38 status changed to 1";
        QTest::newRow("wireless") << "Wireless"
                                  << "1"
                                  << "Control a Wireless Master Clock status changed to 1";
        // The pass word itself never reaches the log.
        QTest::newRow("pass word") << "Text6"
                                   << "1234"
                                   << "Receiver password changed";
        // These controls write no activity line even after a change. A logged line would fail the
        // comparison against the empty string.
        QTest::newRow("serial logs nothing") << "Check2"
                                             << "1"
                                             << "";
        QTest::newRow("receiver function logs nothing") << "Text7"
                                                        << "7"
                                                        << "";
        QTest::newRow("speakers log nothing") << "Check9"
                                              << "1"
                                              << "";
        QTest::newRow("relay address logs nothing") << "Text10"
                                                    << "7"
                                                    << "";
    }
    // Rows with an empty value leave the control as the load set it. Rows with an empty line
    // accept either no entry or an empty one.
    void activityOnFocusLoss() {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(QString, line);
        dialog();
        if (!value.isEmpty()) setValue(name, value);
        loseFocus(control(name));
        QCOMPARE(activityEntry().value_or(QString()), line);
        // For the pass word, the whole log file is scanned, not just the current entry, so the
        // typed digits appear nowhere in it.
        if (name == QLatin1String("Text6")) {
            QFile log(ActivityLogFile());
            QVERIFY(log.open(QIODevice::ReadOnly));
            QVERIFY(!log.readAll().contains("1234"));
        }
    }

    // Relay addresses keep three digits: "7" becomes "007", "1234" keeps its last three as "234",
    // empty becomes "000", and " 5 " is trimmed to "005". The relay number keeps one digit ("12"
    // becomes "2"), functions keep two, the pass word keeps its last four, and the label stays as
    // typed.
    void fieldsPaddedWhenLeft_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("key");
        QTest::newRow("relay address 7") << "Text10"
                                         << "7"
                                         << "007"
                                         << "CommMethod/Text10";
        QTest::newRow("relay address 1234") << "Text12"
                                            << "1234"
                                            << "234"
                                            << "CommMethod/Text12";
        QTest::newRow("relay address empty") << "Text15"
                                             << ""
                                             << "000"
                                             << "CommMethod/Text15";
        QTest::newRow("relay address 5 in blanks") << "Text18"
                                                   << " 5 "
                                                   << "005"
                                                   << "CommMethod/Text18";
        QTest::newRow("relay number 12") << "Text20"
                                         << "12"
                                         << "2"
                                         << "CommMethod/Text20";
        QTest::newRow("relay function 5") << "Text9"
                                          << "5"
                                          << "05"
                                          << "CommMethod/Text9";
        QTest::newRow("receiver function 7") << "Text7"
                                             << "7"
                                             << "07"
                                             << "CommMethod/PagerFunction";
        QTest::newRow("pass word of eight") << "Text6"
                                            << "12345678"
                                            << "5678"
                                            << "CommMethod/PagerAddress";
        QTest::newRow("relay label as typed") << "Text8"
                                              << "Bell ON"
                                              << "Bell ON"
                                              << "CommMethod/Text8";
    }
    void fieldsPaddedWhenLeft() {
        QFETCH(QString, name);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QString, key);
        dialog();
        setValue(name, typed);
        // Before the focus loss, the key is absent or differs from the final text. Since Text8's
        // typed and shown texts are equal, this also shows that typing alone does not store these
        // fields.
        QVERIFY(!stored(key) || stored(key) != shown);
        // The focus loss pads the field and stores the padded text, not what was typed.
        loseFocus(control(name));
        QCOMPARE(valueOf(name), shown);
        QCOMPARE(stored(key).value_or("<missing>"), shown);
    }

    void receiverFieldsPadOnEnter() {
        frmCommunications* w = dialog();
        // The field holds the loaded pass word, so it is cleared before typing; otherwise the
        // eight-character limit would cut the typed digits.
        w->Text6->clear();
        QTest::keyClicks(w->Text6, QStringLiteral("123456789"));
        QCOMPARE(w->Text6->text(), QStringLiteral("12345678"));  // eight typed at most
        w->Text6->setText(QStringLiteral("12"));
        // Return pads and stores like a focus loss, but logs no activity line, and it does not
        // trigger the Exit button.
        QTest::keyClick(w->Text6, Qt::Key_Return);
        QCOMPARE(w->Text6->text(), QStringLiteral("0012"));
        QCOMPARE(stored("CommMethod/PagerAddress").value_or("<missing>"), QStringLiteral("0012"));
        QVERIFY(!activityEntry());
        QVERIFY(formLoaded<frmCommunications>());  // Enter pressed no button

        w->Text7->setText(QStringLiteral("7"));
        // The keypad Enter key behaves the same as Return on the function field.
        QTest::keyClick(w->Text7, Qt::Key_Enter);
        QCOMPARE(w->Text7->text(), QStringLiteral("07"));
        QCOMPARE(stored("CommMethod/PagerFunction").value_or("<missing>"), QStringLiteral("07"));
    }

    // The sounder rows mark its accepted range: 1 and 15 are stored, while 0, 16 and an empty
    // field are not. "3x" is stored verbatim.
    void fieldsStoredOnChange_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("isStored");
        QTest::newRow("sounder 0") << "Text24"
                                   << "0"
                                   << "CommMethod/Text24" << false;
        QTest::newRow("sounder 16") << "Text24"
                                    << "16"
                                    << "CommMethod/Text24" << false;
        QTest::newRow("sounder empty") << "Text24"
                                       << ""
                                       << "CommMethod/Text24" << false;
        QTest::newRow("sounder 1") << "Text24"
                                   << "1"
                                   << "CommMethod/Text24" << true;
        QTest::newRow("sounder 15") << "Text24"
                                    << "15"
                                    << "CommMethod/Text24" << true;
        QTest::newRow("sounder 3x") << "Text24"
                                    << "3x"
                                    << "CommMethod/Text24" << true;
        // Other fields are stored on every change exactly as typed, spaces and lower case
        // included. The licence is upper-cased only by the load (see the load row).
        QTest::newRow("feed address") << "Text25"
                                      << "file:///feeds/a b.xml"
                                      << "CommMethod/RSSURL" << true;
        QTest::newRow("cancel text") << "Text26"
                                     << "STOP NOW"
                                     << "CommMethod/RSSCancelText" << true;
        QTest::newRow("licence as typed") << "Text27"
                                          << "wxyz"
                                          << "CommMethod/FCCLicense" << true;
        QTest::newRow("logo of any length") << "Text28"
                                            << "~short"
                                            << "CommMethod/VelmoraLogo" << true;
        QTest::newRow("target address") << "Text1"
                                        << "127.0.0.2"
                                        << "CommMethod/RemoteIP" << true;
    }
    void fieldsStoredOnChange() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QString, key);
        QFETCH(bool, isStored);
        dialog();
        // The load's file is removed, so a key present afterwards can only come from this change.
        QVERIFY(QFile::remove(dataIniPath()));
        setValue(name, text);
        QCOMPARE(stored(key).has_value(), isStored);
        if (isStored) QCOMPARE(*stored(key), text);
        // Changing the address field also updates the shared RemoteIP.
        if (name == QLatin1String("Text1")) QCOMPARE(RemoteIP, text);
    }

    // The used column is the integer the shared delay variable receives. 2.5 gives 2 and 3.5 gives
    // 4, so halves round to the even neighbour. "12abc" takes its leading 12; "abc" and empty give
    // 0; -1 is raised to 0; the oversized value is capped at 60000.
    void delays_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("used");
        QTest::newRow("alarm 2.5") << "Text2"
                                   << "2.5" << 2;
        QTest::newRow("alarm 3.5") << "Text2"
                                   << "3.5" << 4;
        QTest::newRow("moving message 12abc") << "Text3"
                                              << "12abc" << 12;
        QTest::newRow("NTP abc") << "Text4"
                                 << "abc" << 0;
        QTest::newRow("lettering empty") << "Text5"
                                         << "" << 0;
        QTest::newRow("alarm minus one") << "Text2"
                                         << "-1" << 0;
        QTest::newRow("moving message too large") << "Text3"
                                                  << "99999999999" << 60000;
    }
    void delays() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(int, used);
        dialog();
        setValue(name, text);
        // Maps each delay field to the shared variable it feeds and the key it is stored under.
        const std::map<QString, std::pair<int32_t*, const char*>> vars = {
            {"Text2", {&AlarmDelay, "CommMethod/Alarm_Delay"}},
            {"Text3", {&MMDelay, "CommMethod/MM_Delay"}},
            {"Text4", {&NTPIPDelay, "CommMethod/NTPIP_Delay"}},
            {"Text5", {&DLDelay, "CommMethod/DL_Delay"}}};
        const auto& [var, key] = vars.at(name);
        QCOMPARE(*var, used);
        // The variable gets the cleaned number, while data.ini keeps the text exactly as typed.
        QCOMPARE(stored(QString::fromLatin1(key)).value_or("<missing>"), text);  // as typed
    }

    void framedTextsTakePrintableAsciiOnly() {
        frmCommunications* w = dialog();
        w->Text27->clear();
        // The non-ASCII character in the typed text is dropped by the field's key handling, while
        // the ASCII characters around it are kept.
        typeText(w->Text27, QString::fromUtf8("ab\xC3\xA9"
                                              "c"));
        QCOMPARE(w->Text27->text(), QStringLiteral("abc"));
        w->Text28->clear();
        typeText(w->Text28, QString::fromUtf8("~Q\xE2\x82\xAC~"));
        QCOMPARE(w->Text28->text(), QStringLiteral("~Q~"));
        // Text from the settings file stays, though typing could not make it.
        w->Text1->setText(QStringLiteral("127.000.000.001.extra"));
        QCOMPARE(w->Text1->text(), QStringLiteral("127.000.000.001.extra"));
    }

    void saveAtUnload() {
        frmCommunications* w = dialog();
        // Changes are made through code and then data.ini is removed, so everything checked
        // afterwards comes from the Exit path alone.
        w->Check11->setValue(2);
        w->Text2->setText(QStringLiteral("abc"));
        w->Text24->setText(QStringLiteral("99"));
        w->Text1->setText(QStringLiteral("127.0.0.5"));
        RemoteIP = QStringLiteral("127.0.0.9");  // the shared value is what is saved
        w->Combo3->setCurrentIndex(0);
        // The click handler is called by hand after choosing index 0. The saved MMType is the text
        // of that entry.
        w->Combo3_Click(0);
        // Wireless is ticked, so its dependent boxes are not forced off at the reload check.
        w->Wireless->setValue(1);
        w->Check3->setValue(1);
        w->TTSandLiveAudio->setValue(2);
        QVERIFY(QFile::remove(dataIniPath()));

        // A real click on Exit unloads the dialog and saves the 34 keys below.
        QTest::mouseClick(w->cmdOK, Qt::LeftButton);
        QVERIFY(!formLoaded<frmCommunications>());

        const QStringList expected = {
            "CommMethod/Ethernet=1",          "CommMethod/Serial=0",
            "CommMethod/MMprotocol=1",        "CommMethod/MMadvanced=0",
            "CommMethod/MMType=ZMB 7x80",     "CommMethod/RemoteIP=127.0.0.9",
            "CommMethod/Wireless=1",          "CommMethod/OsprelVer=1",
            "CommMethod/CombinedAddress=0",   "CommMethod/ReceiverModule=0",
            "CommMethod/Alarm_Delay=abc",     "CommMethod/MM_Delay=1000",
            "CommMethod/NTPIP_Delay=1500",    "CommMethod/DL_Delay=1000",
            "CommMethod/WirelessTimer=0",     "CommMethod/AudioPlayer=0",
            "CommMethod/AudioPlayerDirect=0", "CommMethod/RunMessage=0",
            "CommMethod/SpeakerAlarms=0",     "CommMethod/MsgAddressEdit=0",
            "CommMethod/MsgSendConfirm=2",    "CommMethod/MsgSendComplete=0",
            "CommMethod/MsgVolControl=0",     "CommMethod/SortAddressList=0",
            "CommMethod/SendMasterTime=0",    "CommMethod/AutoTimeSend=0",
            "CommMethod/MessageBeep=0",       "CommMethod/Text24=99",
            "TTS/TTSandLiveAudio=2",          "CommMethod/RSSURL=",
            "CommMethod/RSSEnable=0",         "CommMethod/RSStest=0",
            "CommMethod/RSSCancelEqual=0",    "CommMethod/RSSCancelContains=1"};
        // Guards the list itself: a dropped or duplicated line changes the count.
        QCOMPARE(expected.size(), 34);
        for (const QString& e : expected) {
            const qsizetype eq = e.indexOf(QLatin1Char('='));
            QCOMPARE(stored(e.left(eq)).value_or("<missing>"), e.mid(eq + 1));
        }
        // Nothing else is written at unload.
        QVERIFY(!stored("CommMethod/ExpandedMenu"));
        QVERIFY(!stored("CommMethod/PagerAddress"));

        // The next load shows what was saved.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(valueOf("Combo3"), QStringLiteral("ZMB 7x80"));
        QCOMPARE(valueOf("Check11"), QStringLiteral("2"));
        QCOMPARE(valueOf("Text1"), QStringLiteral("127.0.0.9"));
    }

    void setIpButtonStoresEvenWhenUnchanged() {
        // The field still shows the broadcast address from the load, so clicking the button
        // changes no text. Removing data.ini and moving RemoteIP away first makes both the
        // button's write and its reset visible.
        frmCommunications* w = dialog();
        QVERIFY(QFile::remove(dataIniPath()));
        RemoteIP = QStringLiteral("127.0.0.4");  // the field still shows the broadcast
        QTest::mouseClick(w->Command1, Qt::LeftButton);
        QCOMPARE(RemoteIP, QStringLiteral("255.255.255.255"));
        QCOMPARE(stored("CommMethod/RemoteIP").value_or("<missing>"),
                 QStringLiteral("255.255.255.255"));
    }

    // confirm selects each confirmation dialog's accept button. pending presets ConfigAction,
    // action is its expected value afterwards, and closes tells whether the communications dialog
    // unloads.
    void configurationButtons_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<int>("pending");  // ConfigAction before
        QTest::addColumn<int>("action");   // ConfigAction afterwards
        QTest::addColumn<bool>("closes");
        const int none = ConfigNone, restore = ConfigRestoreBackup,
                  defaults = ConfigFactoryDefaults;
        // Save never closes the dialog or touches ConfigAction, whether confirmed or cancelled.
        QTest::newRow("save, yes") << "Command101" << true << none << none << false;
        QTest::newRow("save, cancel") << "Command101" << false << none << none << false;
        QTest::newRow("restore, yes") << "Command102" << true << none << restore << true;
        QTest::newRow("restore, cancel") << "Command102" << false << none << none << false;
        QTest::newRow("defaults, ok") << "Command103" << true << none << defaults << true;
        QTest::newRow("defaults, cancel") << "Command103" << false << none << none << false;
        // An action still pending from an earlier choice stays unless a new
        // one is confirmed.
        QTest::newRow("save, yes, restore pending")
            << "Command101" << true << restore << restore << false;
        QTest::newRow("restore, cancel, defaults pending")
            << "Command102" << false << defaults << defaults << false;
        // Confirming defaults replaces a pending restore.
        QTest::newRow("defaults, ok, restore pending")
            << "Command103" << true << restore << defaults << true;
        QTest::newRow("restore, yes, restore pending")
            << "Command102" << true << restore << restore << true;
    }
    void configurationButtons() {
        QFETCH(QString, button);
        QFETCH(bool, confirm);
        QFETCH(int, pending);
        QFETCH(int, action);
        QFETCH(bool, closes);
        frmCommunications* w = dialog();
        w->Wireless->setValue(1);  // reaches data.ini only when the dialog closes
        ConfigAction = uint8_t(pending);
        if (button == QLatin1String("Command101"))
            pressWhenShown<frmConfigSave>(
                [confirm](frmConfigSave* d) { return confirm ? d->Command1 : d->Command2; });
        else if (button == QLatin1String("Command102"))
            pressWhenShown<frmConfigRestore>(
                [confirm](frmConfigRestore* d) { return confirm ? d->Command1 : d->Command2; });
        else
            pressWhenShown<RestoreDefaults>(
                [confirm](RestoreDefaults* d) { return confirm ? d->Command2 : d->Command1; });
        // The click runs the confirmation dialog's modal loop, where the queued press answers it.
        // The checks below run only after that loop has ended.
        QTest::mouseClick(qobject_cast<QPushButton*>(control(button)), Qt::LeftButton);

        QCOMPARE(int(ConfigAction), action);
        QCOMPARE(formLoaded<frmCommunications>(), !closes);
        // Closing saved the settings before the opener carries out the action.
        QCOMPARE(stored("CommMethod/Wireless").has_value(), closes);
        if (button == QLatin1String("Command101"))
            QCOMPARE(f->home.read("data.bak"), confirm ? f->home.read("data.ini") : QByteArray());
        ConfigAction = ConfigNone;
    }

    // The clock port held by another program: said at load, as the service
    // window says it.
    void bindFailureIsReported() {
        // Binding port 16000 exclusively before the load makes the dialog's own bind fail. The
        // ctest resource lock keeps other clock-port tests from running at the same time.
        QUdpSocket holder;
        QVERIFY(holder.bind(QHostAddress::AnyIPv4, 16000, QUdpSocket::DontShareAddress));
        dialog();
        QCOMPARE(f->ui.boxes.size(), 1);
        // The single critical box has the error number as its title and a non-empty text.
        QCOMPARE(f->ui.boxes[0].title, QString::number(EADDRINUSE));
        QCOMPARE(f->ui.boxes[0].style, int(MbCritical));
        QVERIFY(!f->ui.boxes[0].text.isEmpty());
    }

    // The dialog has no cancel button: Esc leaves it open, writes nothing and
    // keeps the serial port open.
    void escChangesNothing() {
        int master = -1, slave = -1;
        // A pseudo-terminal pair gives the serial link a real device to open. The environment
        // variable points port 1 at the slave side.
        QVERIFY(openpty(&master, &slave, nullptr, nullptr, nullptr) == 0);
        qputenv("QELWIRELESS_COM1", ttyname(slave));
        SerialLink& port = mainSerialPort();
        port.setCommPort(1);
        QVERIFY(port.setPortOpen(true));
        frmCommunications* w = dialog();
        w->Wireless->setValue(1);  // reaches data.ini only when the dialog closes
        const QByteArray before = f->home.read("data.ini");
        // The dialog is shown and exposed, so Esc arrives as a real key event to the window.
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTest::keyClick(w, Qt::Key_Escape);
        QVERIFY(formLoaded<frmCommunications>());
        QVERIFY(w->isVisible());
        // Wireless was changed before Esc, so an identical data.ini proves that Esc triggered no
        // save.
        QCOMPARE(f->home.read("data.ini"), before);
        QVERIFY(port.portOpen());
        QVERIFY(f->ui.boxes.isEmpty());
        // The window is hidden, the port closed, the variable unset and both descriptors closed,
        // so the terminal pair does not carry into later tests.
        w->hide();
        port.setPortOpen(false);
        qunsetenv("QELWIRELESS_COM1");
        ::close(slave);
        ::close(master);
    }

    void activityLogCancelledStartsNothing() {
        // Clicking the activity-log button here starts no program, opens no document and shows no
        // box, and the dialog stays loaded.
        QTest::mouseClick(dialog()->Command104, Qt::LeftButton);
        QVERIFY(f->ui.programsStarted.isEmpty());
        QVERIFY(f->ui.documentsOpened.isEmpty());
        QVERIFY(f->ui.boxes.isEmpty());
        QVERIFY(formLoaded<frmCommunications>());
    }

    // The button opens whatever the top layer installed, owned by the dialog;
    // with nothing installed it leaves the dialog as it was.
    void discoverButtonRunsInstalledOpener() {
        frmCommunications* w = dialog();
        // With no opener installed, the click leaves the dialog loaded, shows no box and does not
        // touch the address field.
        QTest::mouseClick(w->Command2, Qt::LeftButton);
        QVERIFY(formLoaded<frmCommunications>());
        QVERIFY(f->ui.boxes.isEmpty());
        QCOMPARE(w->Text1->text(), QStringLiteral("255.255.255.255"));

        QList<frmCommunications*> owners;
        // The opener receives the dialog itself. Recording it and changing Text1 shows that it ran
        // exactly once, for this dialog.
        setDiscoveryOpener([&owners](frmCommunications& owner) {
            owners.append(&owner);
            owner.Text1->setText(QStringLiteral("127.0.0.9"));
        });
        QTest::mouseClick(w->Command2, Qt::LeftButton);
        // The opener is removed right after the click, so later tests see none installed.
        setDiscoveryOpener(nullptr);
        QCOMPARE(owners, QList<frmCommunications*>{w});
        QCOMPARE(w->Text1->text(), QStringLiteral("127.0.0.9"));
    }
};

// QTEST_MAIN creates the application object and runs every private slot in order. The moc include
// is needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(tst_frmCommunications)
#include "tst_frmCommunications.moc"
