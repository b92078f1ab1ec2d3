/*
 * Implements the clock discovery window: it scans a range of addresses with discovery requests,
 * lists the clocks that reply, and sends display-rule, second-motor and low-power settings to the
 * chosen clock. Form_Load fills the boxes from the ini file. Command5_Click checks the range and
 * port, builds a ScanPlan and walks it on udpBroadcast. Replies arrive through
 * udpBroadcast_DataArrival and become List1 lines through DiscoveryListLine. Picking a line sets
 * RemoteIP and the other window's address, and sends a mode-select frame on udpCommand. Message
 * boxes, pauses and sends can unload the window, so each of these is followed by a QPointer guard
 * and an isLoaded check.
 */
#include "frmDiscoverIP.h"

#include "clockframe.h"
#include "clocktransport.h"
#include "controls.h"
#include "discoverylogic.h"
#include "frmBrowser.h"
#include "frmCommunications.h"
#include "inihelpers.h"
#include "pause.h"
#include "settingcheckbox.h"
#include "sharedstate.h"
#include "udplink.h"
#include "uiservices.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace qel {
namespace {

// The pause after every address of a scan. It is also the unit of the time estimate: a scan of
// 131072 addresses takes 1310720 ms, which durationText shows as "22 minutes".
constexpr int32_t kScanStepMs = 10;
// How long a probe waits for room in a full send buffer before it counts as
// failed: address resolution gives up on a silent address within 3 s.
constexpr int32_t kFullBufferWaitMs = 10000;
// The gap between the frames of the display-rule and second-motor sends.
constexpr int32_t kSendStepMs = 500;
// The gap between the low-power switch frame and its save to flash.
constexpr int32_t kLowPowerGapMs = 2000;

const QString kCaption = QStringLiteral("Velmora Clock IP Discovery");
// The Discovery-section keys of the eight range boxes. They are in rangeBoxes order: the four
// start octets, then the four end octets.
const char* const kRangeKeys[8] = {"start1", "start2", "start3", "start4",
                                   "end1",   "end2",   "end3",   "end4"};
// CommMethod-section keys, written when a range box loses focus. Form_Load reads them before the
// Discovery keys, whose values then replace them in the boxes.
const char* const kRangeBoxKeys[8] = {"IPstart1", "IPstart2", "IPstart3", "IPstart4",
                                      "IPend1",   "IPend2",   "IPend3",   "IPend4"};
// The name of the dynamic property under which a list keeps its ini key. Combo_LostFocus reads it
// back.
const char* const kIniKeyProperty = "iniKey";

// Reads from and writes to the data ini file only; every setting of this window goes through these
// two helpers.
QString ini(const char* section, const char* key, const QString& fallback) {
    return ReadIni(QLatin1String(section), QLatin1String(key), fallback, dataIniPath());
}
void storeIni(const char* section, const char* key, const QString& value) {
    WriteIni(QLatin1String(section), QLatin1String(key), value, dataIniPath());
}

// A list that takes only its own items and starts without a selection.
QComboBox* itemList(const QStringList& items, const char* iniKey = nullptr) {
    // The index of -1 leaves the list empty until loadListSettings picks an item. A list built
    // without an iniKey is never stored by Combo_LostFocus; Combo7 and Combo8 are stored by their
    // own handlers instead.
    auto* c = new QComboBox;
    c->addItems(items);
    c->setCurrentIndex(-1);
    if (iniKey) c->setProperty(kIniKeyProperty, QByteArray(iniKey));
    return c;
}

// Rounds up at each unit: milliseconds to whole minutes, shown below 120 minutes; then hours,
// shown below 48; then days. Example: 2^32 addresses at 10 ms each give 715828 minutes, then 11931
// hours, then "498 days".
QString durationText(qint64 ms) {
    const qint64 minutes = (ms + 59999) / 60000;
    if (minutes < 120) return QStringLiteral("%1 minutes").arg(minutes);
    const qint64 hours = (minutes + 59) / 60;
    if (hours < 48) return QStringLiteral("%1 hours").arg(hours);
    return QStringLiteral("%1 days").arg((hours + 23) / 24);
}

}  // namespace

// The opener is a static held by reference, so it can be assigned a different function. By default
// each call opens a new frmBrowser, modal over the owner, starting at the given address.
std::function<void(QWidget*, const QString&)>& frmDiscoverIP::browserOpener() {
    static std::function<void(QWidget*, const QString&)> opener = [](QWidget* owner,
                                                                     const QString& address) {
        // A new browser each time; it goes when it closes.
        auto* browser = new frmBrowser;
        browser->StartingAddress = address;
        browser->showModal(owner);
    };
    return opener;
}

// Two links: udpBroadcast carries the scan's requests and their replies, and udpCommand carries
// commands to the picked clock. Escape presses Exit.
frmDiscoverIP::frmDiscoverIP(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmDiscoverIP"));
    setWindowTitle(kCaption);
    udpBroadcast = new UdpLink(this);
    udpCommand = new UdpLink(this);
    buildControls();
    connectHandlers();
    setEscapeButton(cmdOK);
}

frmDiscoverIP::~frmDiscoverIP() = default;

// The index order here (start octets 1-4, end octets 1-4) matches kRangeKeys, kRangeBoxKeys and
// the way Command5_Click fills the ScanRange.
std::array<QLineEdit*, 8> frmDiscoverIP::rangeBoxes() const {
    return {Text3, Text4, Text5, Text6, Text7, Text8, Text9, Text10};
}

void frmDiscoverIP::buildControls() {
    auto* root = new QVBoxLayout(this);
    Label12 = new QLabel(QStringLiteral("Master Clock IP Address Discovery and Configuration"));
    QFont heading = Label12->font();
    heading.setBold(true);
    Label12->setFont(heading);
    root->addWidget(Label12);

    // Network discovery.
    auto* discovery = new QGridLayout;
    // Builds one row: four boxes, each wide enough for four digits, separated by dot labels. The
    // caption is the buddy of the first box, and each box's accessible name gives the row and the
    // octet number.
    auto rangeRow = [&](int row, const QString& label, std::array<QLineEdit*, 4> boxes) {
        auto* line = new QHBoxLayout;
        for (int k = 0; k < 4; ++k) {
            boxes[k]->setAccessibleName(QStringLiteral("%1, octet %2").arg(label).arg(k + 1));
            boxes[k]->setMaximumWidth(
                boxes[k]->fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 12);
            if (k) line->addWidget(new QLabel(QStringLiteral(".")));
            line->addWidget(boxes[k]);
        }
        line->addStretch();
        auto* caption = new QLabel(label);
        caption->setBuddy(boxes[0]);
        discovery->addWidget(caption, row, 0);
        discovery->addLayout(line, row, 1);
    };
    Text3 = new QLineEdit;
    Text4 = new QLineEdit;
    Text5 = new QLineEdit;
    Text6 = new QLineEdit;
    Text7 = new QLineEdit;
    Text8 = new QLineEdit;
    Text9 = new QLineEdit;
    Text10 = new QLineEdit;
    rangeRow(0, QStringLiteral("Starting IP Address Range"), {Text3, Text4, Text5, Text6});
    rangeRow(1, QStringLiteral("Ending IP Address Range"), {Text7, Text8, Text9, Text10});
    Command2 = captionButton(QStringLiteral("Set all to 255"));
    discovery->addWidget(Command2, 0, 2);

    // This "16000" is only the text at construction; Form_Load replaces it from the ini file, or
    // with "16001" by default.
    DiscoveryPort = new QLineEdit(QStringLiteral("16000"));
    DiscoveryPort->setMaximumWidth(
        DiscoveryPort->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 12);
    discovery->addWidget(buddyLabel(QStringLiteral("Discovery Port Address"), DiscoveryPort), 2, 0);
    discovery->addWidget(DiscoveryPort, 2, 1);
    Command5 = captionButton(QStringLiteral("Locate All Clocks in the above Address Range"));
    discovery->addWidget(Command5, 3, 0, 1, 2);

    auto* searching = new QHBoxLayout;
    Label11 = new QLabel(QStringLiteral("Searching:"));
    Label13 = new QLabel;
    Label13->setTextFormat(Qt::PlainText);
    Label13->setAccessibleName(QStringLiteral("Searching"));
    cmdStopScan = captionButton(QStringLiteral("Stop Search"));
    searching->addWidget(Label11);
    searching->addWidget(Label13, 1);
    searching->addWidget(cmdStopScan);
    discovery->addLayout(searching, 4, 0, 1, 3);

    List1 = new QListWidget;
    List1->setAccessibleName(QStringLiteral("Clocks found"));
    // A fixed-pitch font keeps the columns of the list lines aligned; the name is read back from
    // fixed character positions of a line.
    QFont fixed(QStringLiteral("Courier New"));
    fixed.setStyleHint(QFont::TypeWriter);
    fixed.setFixedPitch(true);
    List1->setFont(fixed);
    discovery->addWidget(List1, 5, 0, 1, 3);
    auto* Label1 = new QLabel(QStringLiteral(
        "Click on the above list to set the control program to clock's network address.  Double "
        "click to configure the network interface."));
    Label1->setWordWrap(true);
    List1->setAccessibleDescription(Label1->text());
    discovery->addWidget(Label1, 6, 0, 1, 3);

    Text1 = new QLineEdit;
    discovery->addWidget(buddyLabel(QStringLiteral("Clock IP Address"), Text1), 7, 0);
    auto* target = new QHBoxLayout;
    target->addWidget(Text1);
    hostname = new QLabel;
    hostname->setTextFormat(Qt::PlainText);  // a clock's name is never markup
    hostname->setAccessibleName(QStringLiteral("Clock name"));
    target->addWidget(hostname, 1);
    discovery->addLayout(target, 7, 1);
    auto* Label2 = new QLabel(
        QStringLiteral("Enter the selected IP address into your favorite Internet browser to "
                       "access the device configuation screen."));
    Label2->setWordWrap(true);
    Command3 = captionButton(QStringLiteral("Browse"));
    Command3->setAccessibleDescription(Label2->text());
    discovery->addWidget(Label2, 8, 0, 1, 2);
    discovery->addWidget(Command3, 8, 2);
    // The list of clocks found takes what the window grows by.
    discovery->setRowStretch(5, 1);
    root->addLayout(discovery, 1);

    // Display rule.
    Frame1 = new QGroupBox(QStringLiteral("Display Rule Configuration"));
    auto* rule = new QGridLayout(Frame1);
    // Its value is written as Hour1224 by Check2_Click and read back by loadListSettings.
    Check2 = new SettingCheckBox(QStringLiteral("24 hour format"));
    Check2->setAccessibleName(Check2->text());
    rule->addWidget(Check2, 0, 0, 1, 2);
    HourOffset = itemList(hourOffsetItems(), "TZhouroffset");
    rule->addWidget(buddyLabel(QStringLiteral("Time Zone Offset from UTC/GMT"), HourOffset), 1, 0);
    rule->addWidget(HourOffset, 1, 1);
    Check1 = new SettingCheckBox(QStringLiteral("Enable Automatic Daylight Saving Time"));
    Check1->setAccessibleName(Check1->text());
    rule->addWidget(Check1, 2, 0, 1, 4);

    // Puts the title on one grid row and the four lists on the next. Each list's accessible name
    // starts with the title, so the start and end lists can be told apart.
    auto ruleRow = [&](int row, const QString& title, QComboBox* occur, QComboBox* weekday,
                       QComboBox* month, QComboBox* day) {
        rule->addWidget(new QLabel(title), row, 0, 1, 4);
        auto* line = new QHBoxLayout;
        const QString prefix = title + QStringLiteral(", ");
        line->addWidget(buddyLabel(QStringLiteral("Occurance"), occur));
        line->addWidget(occur);
        line->addWidget(buddyLabel(QStringLiteral("Day of Week"), weekday));
        line->addWidget(weekday);
        line->addWidget(new QLabel(QStringLiteral("of")));
        line->addWidget(month);
        line->addWidget(new QLabel(QStringLiteral("or")));
        line->addWidget(buddyLabel(QStringLiteral("Day of the Month"), day));
        line->addWidget(day);
        line->addStretch();
        occur->setAccessibleName(prefix + QStringLiteral("Occurance"));
        weekday->setAccessibleName(prefix + QStringLiteral("Day of Week"));
        month->setAccessibleName(prefix + QStringLiteral("Month"));
        day->setAccessibleName(prefix + QStringLiteral("Day of the Month"));
        rule->addLayout(line, row + 1, 0, 1, 4);
    };
    Combo1 = itemList(occurrenceItems(), "DSTstartoccur");
    Combo2 = itemList(weekdayItems(), "DSTstartDOW");
    Combo3 = itemList(monthItems(), "DSTstartMon");
    // Combo7 and Combo8 get no ini key: they are stored on every index change by Combo7_Click and
    // Combo8_Click, not on focus loss.
    Combo7 = itemList(dayOfMonthItems());
    Combo4 = itemList(occurrenceItems(), "DSTendoccur");
    Combo5 = itemList(weekdayItems(), "DSTendDOW");
    Combo6 = itemList(monthItems(), "DSTendMon");
    Combo8 = itemList(dayOfMonthItems());
    ruleRow(3, QStringLiteral("Start Daylight Saving Time"), Combo1, Combo2, Combo3, Combo7);
    ruleRow(5, QStringLiteral("End Daylight Saving Time"), Combo4, Combo5, Combo6, Combo8);
    Command1 = captionButton(QStringLiteral("Send to Selected Master Clock"));
    Command1->setAccessibleDescription(Frame1->title());
    // The bar runs from 0 to 100. Command1_Click advances it by displayRuleStep for each frame
    // sent.
    ProgressBar1 = new QProgressBar;
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setAccessibleName(QStringLiteral("Sending"));
    ProgressBar1->hide();
    rule->addWidget(Command1, 7, 0, 1, 2);
    rule->addWidget(ProgressBar1, 7, 2, 1, 2);

    // Second motor and low power.
    Frame2 = new QGroupBox(QStringLiteral("Second Motor Control (KX240 series only)"));
    auto* motor = new QGridLayout(Frame2);
    Combo11 = itemList(secondMotorItems(), "secmotor");
    Combo9 = itemList(hourItems(), "secmotorsh");
    Combo10 = itemList(hourItems(), "secmotoreh");
    motor->addWidget(buddyLabel(QStringLiteral("Second motor power control schedule"), Combo11), 0,
                     0);
    motor->addWidget(Combo11, 0, 1, 1, 3);
    motor->addWidget(buddyLabel(QStringLiteral("Hour to turn on"), Combo9), 1, 0);
    motor->addWidget(Combo9, 1, 1);
    motor->addWidget(buddyLabel(QStringLiteral("Hour to turn off"), Combo10), 1, 2);
    motor->addWidget(Combo10, 1, 3);
    Command4 = captionButton(QStringLiteral("Send to Selected Master Clock"));
    Command4->setAccessibleDescription(Frame2->title());
    motor->addWidget(Command4, 2, 0, 1, 2);

    Frame3 = new QGroupBox(QStringLiteral("Analog Clock Power Control"));
    auto* power = new QHBoxLayout(Frame3);
    Command7 = captionButton(QStringLiteral("Enable Low Power Mode"));
    Command9 = captionButton(QStringLiteral("Disable Low Power Mode"));
    power->addWidget(Command7);
    power->addWidget(Command9);

    auto* bottom = new QHBoxLayout;
    Address1 = new QLineEdit(QStringLiteral("0"));  // not loaded: "0" at every opening
    // The box takes at most two typed characters of the kind isPrintableAscii accepts.
    setTypingLimit(Address1, 2, isPrintableAscii);
    Address1->setMaximumWidth(Address1->fontMetrics().horizontalAdvance(QStringLiteral("000")) +
                              12);
    bottom->addWidget(buddyLabel(QStringLiteral("Clock Address"), Address1));
    bottom->addWidget(Address1);
    bottom->addWidget(new QLabel(QStringLiteral("0=All Clocks")));
    bottom->addStretch();
    cmdOK = captionButton(QStringLiteral("E&xit"));
    bottom->addWidget(cmdOK);

    auto* groups = new QHBoxLayout;
    groups->addWidget(Frame1, 3);
    auto* side = new QVBoxLayout;
    side->addWidget(Frame2);
    side->addWidget(Frame3);
    side->addStretch();
    groups->addLayout(side, 2);
    root->addLayout(groups);
    root->addLayout(bottom);

    for (auto [w, name] :
         std::initializer_list<std::pair<QWidget*, const char*>>{{Text1, "Text1"},
                                                                 {Text3, "Text3"},
                                                                 {Text4, "Text4"},
                                                                 {Text5, "Text5"},
                                                                 {Text6, "Text6"},
                                                                 {Text7, "Text7"},
                                                                 {Text8, "Text8"},
                                                                 {Text9, "Text9"},
                                                                 {Text10, "Text10"},
                                                                 {DiscoveryPort, "DiscoveryPort"},
                                                                 {List1, "List1"},
                                                                 {Command1, "Command1"},
                                                                 {Command2, "Command2"},
                                                                 {Command3, "Command3"},
                                                                 {Command4, "Command4"},
                                                                 {Command5, "Command5"},
                                                                 {Command7, "Command7"},
                                                                 {Command9, "Command9"},
                                                                 {cmdStopScan, "cmdStopScan"},
                                                                 {cmdOK, "cmdOK"},
                                                                 {Address1, "Address1"},
                                                                 {HourOffset, "HourOffset"},
                                                                 {Check1, "Check1"},
                                                                 {Check2, "Check2"},
                                                                 {Combo1, "Combo1"},
                                                                 {Combo2, "Combo2"},
                                                                 {Combo3, "Combo3"},
                                                                 {Combo4, "Combo4"},
                                                                 {Combo5, "Combo5"},
                                                                 {Combo6, "Combo6"},
                                                                 {Combo7, "Combo7"},
                                                                 {Combo8, "Combo8"},
                                                                 {Combo9, "Combo9"},
                                                                 {Combo10, "Combo10"},
                                                                 {Combo11, "Combo11"}})
        w->setObjectName(QLatin1String(name));
}

// Wires every control to its handler. Range boxes and most lists store their value on focus loss,
// the two check boxes and the day-of-month lists store on each change, and Address1 asks before it
// stores.
void frmDiscoverIP::connectHandlers() {
    connect(cmdOK, &QPushButton::clicked, this, &frmDiscoverIP::cmdOK_Click);
    connect(Command2, &QPushButton::clicked, this, &frmDiscoverIP::Command2_Click);
    connect(DiscoveryPort, &QLineEdit::textChanged, this, &frmDiscoverIP::DiscoveryPort_Change);
    connect(Text1, &QLineEdit::textChanged, this, &frmDiscoverIP::Text1_Change);
    const auto boxes = rangeBoxes();
    // The box index is captured by value, so each handler writes the key at the same index of
    // kRangeBoxKeys.
    for (int i = 0; i < 8; ++i) onLostFocus(boxes[i], [this, i] { RangeBox_LostFocus(i); });
    connect(Command5, &QPushButton::clicked, this, &frmDiscoverIP::Command5_Click);
    connect(cmdStopScan, &QPushButton::clicked, this, &frmDiscoverIP::cmdStopScan_Click);
    connect(udpBroadcast, &UdpLink::dataArrival, this, &frmDiscoverIP::udpBroadcast_DataArrival);
    connect(udpBroadcast, &UdpLink::error, this, &frmDiscoverIP::udpBroadcast_Error);
    connect(udpCommand, &UdpLink::error, this, &frmDiscoverIP::udpBroadcast_Error);
    // Only the operator's choice picks: a click on a line, or the selection
    // moved with the keys (or by code). The focus entering the list makes a
    // line current without selecting it; that picks nothing, or a scan that
    // ends with the focus on "Stop Search" would pick the first clock.
    connect(List1, &QListWidget::currentRowChanged, this, [this](int row) {
        // While the mouse is down, the row change comes from the press. The itemClicked connection
        // picks on release, so skipping here keeps a mouse pick from running List1_Click twice.
        if (row < 0 || m_mousePressed) return;
        if (QListWidgetItem* item = List1->item(row); item && item->isSelected()) List1_Click();
    });
    // The event filter on the viewport keeps m_mousePressed up to date for the check above.
    List1->viewport()->installEventFilter(this);
    connect(List1, &QListWidget::itemClicked, this, [this] { List1_Click(); });
    connect(List1, &QListWidget::itemDoubleClicked, this, [this] { List1_DblClick(); });
    connect(Command3, &QPushButton::clicked, this, &frmDiscoverIP::Command3_Click);

    // Check1_Click both stores DSTenabled and enables or disables the eight rule lists.
    connect(Check1, &QCheckBox::stateChanged, this, &frmDiscoverIP::Check1_Click);
    connect(Check2, &QCheckBox::stateChanged, this, &frmDiscoverIP::Check2_Click);
    for (QComboBox* list :
         {HourOffset, Combo1, Combo2, Combo3, Combo4, Combo5, Combo6, Combo9, Combo10, Combo11})
        onLostFocus(list, [this, list] { Combo_LostFocus(list); });
    // This runs on index change, so loading a setting runs it too: -1 to 0 counts as a change.
    // loadListSettings therefore stores the value again and sets whether the occurrence and
    // weekday lists are enabled.
    connect(Combo7, &QComboBox::currentIndexChanged, this, &frmDiscoverIP::Combo7_Click);
    connect(Combo8, &QComboBox::currentIndexChanged, this, &frmDiscoverIP::Combo8_Click);
    connect(Address1, &QLineEdit::textChanged, this, &frmDiscoverIP::Address1_Change);
    connect(Command1, &QPushButton::clicked, this, &frmDiscoverIP::Command1_Click);
    connect(Command4, &QPushButton::clicked, this, &frmDiscoverIP::Command4_Click);
    connect(Command7, &QPushButton::clicked, this, &frmDiscoverIP::Command7_Click);
    connect(Command9, &QPushButton::clicked, this, &frmDiscoverIP::Command9_Click);
}

bool frmDiscoverIP::eventFilter(QObject* watched, QEvent* event) {
    // A press makes its line current; the click on release picks it, once.
    if (watched == List1->viewport()) {
        // A double click counts as a press as well, so the second click of a pair does not pick
        // through the row change either.
        if (event->type() == QEvent::MouseButtonPress ||
            event->type() == QEvent::MouseButtonDblClick)
            m_mousePressed = true;
        else if (event->type() == QEvent::MouseButtonRelease)
            m_mousePressed = false;
    }
    // Every event is passed on to the base filter; nothing is swallowed here.
    return Form::eventFilter(watched, event);
}

// --- Load and unload ------------------------------------------------------

void frmDiscoverIP::Form_Load() {
    // An empty stored address is replaced with the broadcast address and written back, so the next
    // load finds a value.
    RemoteIP = ini("CommMethod", "RemoteIP", QStringLiteral("255.255.255.255"));
    if (RemoteIP.isEmpty()) {
        RemoteIP = QStringLiteral("255.255.255.255");
        storeIni("CommMethod", "RemoteIP", RemoteIP);
    }
    Label11->hide();
    Label13->hide();
    cmdStopScan->hide();
    Text1->setText(RemoteIP);
    udpBroadcast->close();
    udpBroadcast->setRemoteHost(RemoteIP);  // each probe sets its own
    List1->clear();
    placeFromSettings(this);

    loadListSettings();

    const auto boxes = rangeBoxes();
    for (int i = 0; i < 8; ++i)
        if (const auto v = numberFromText(ini("CommMethod", kRangeBoxKeys[i], QStringLiteral("0"))))
            boxes[i]->setText(QString::number(*v));
    // These values are set after the CommMethod ones, so they are what the boxes show. A key that
    // is absent leaves its box empty.
    for (int i = 0; i < 8; ++i) boxes[i]->setText(ini("Discovery", kRangeKeys[i], QString()));
    DiscoveryPort->setText(ini("Discovery", "Port", QStringLiteral("16001")));

    // Only the first start box is tested. If it is empty, all eight keys are rewritten empty, the
    // port is reset to 16001, and everything is read back.
    if (Text3->text().isEmpty()) {
        for (const char* key : kRangeKeys) storeIni("Discovery", key, QString());
        storeIni("Discovery", "Port", QStringLiteral("16001"));
        // Emptied keys read as empty; only a failed write brings "255" here.
        for (int i = 0; i < 8; ++i)
            boxes[i]->setText(ini("Discovery", kRangeKeys[i], QStringLiteral("255")));
        DiscoveryPort->setText(ini("Discovery", "Port", QStringLiteral("16001")));
    }
    // Called directly because setText fires no change when the port text is already the same. This
    // way the socket's remote port always follows the box after a load.
    DiscoveryPort_Change();
}

// The fallbacks are list indexes, not item texts. For example, HourOffset 12 is the offset -6, and
// the start rule is the second Sun of Mar (1, 6, 2). Check1 is loaded before Combo7 and Combo8,
// whose handlers then act on the lists it has already enabled.
void frmDiscoverIP::loadListSettings() {
    applyListSetting(Combo9, "secmotorsh", "0");
    applyListSetting(Combo10, "secmotoreh", "0");
    applyListSetting(Combo11, "secmotor", "9");
    applyBoxSetting(Check2, "Hour1224", "0");
    applyListSetting(HourOffset, "TZhouroffset", "12");
    applyBoxSetting(Check1, "DSTenabled", "1");
    applyListSetting(Combo1, "DSTstartoccur", "1");
    applyListSetting(Combo2, "DSTstartDOW", "6");
    applyListSetting(Combo3, "DSTstartMon", "2");
    applyListSetting(Combo4, "DSTendoccur", "0");
    applyListSetting(Combo5, "DSTendDOW", "6");
    applyListSetting(Combo6, "DSTendMon", "10");
    applyListSetting(Combo7, "DSTstartDOM", "0");
    applyListSetting(Combo8, "DSTendDOM", "0");
}

void frmDiscoverIP::applyListSetting(QComboBox* list, const char* key, const char* fallback) {
    // An index outside the list would send an undefined value: the default
    // stands in for it.
    const QString stored = ini("CommMethod", key, QLatin1String(fallback));
    // The range check covers the list's own item count. For example, "60" for the 51 offsets gives
    // no index, so index 12 is used instead.
    const auto index = wholeFromText(stored, 0, list->count() - 1);
    list->setCurrentIndex(index ? *index : QString::fromLatin1(fallback).toInt());
}

void frmDiscoverIP::applyBoxSetting(SettingCheckBox* box, const char* key, const char* fallback) {
    // A value no box can hold leaves the box as it is.
    box->setValueFromText(ini("CommMethod", key, QLatin1String(fallback)));
}

void frmDiscoverIP::Form_Unload() {
    // Nothing here pauses: a scan or send waiting in a pause finds the window
    // unloaded and stops.
    m_stopScan = true;
    // Both links are closed before the settings are written, so no reply arrives while the window
    // is unloading.
    udpBroadcast->close();
    udpCommand->close();
    storeIni("CommMethod", "RemoteIP", RemoteIP);
    const auto boxes = rangeBoxes();
    // The range boxes and the port are saved as they read now, valid or not. Command5_Click checks
    // them again at the next scan.
    for (int i = 0; i < 8; ++i) storeIni("Discovery", kRangeKeys[i], boxes[i]->text());
    storeIni("Discovery", "Port", DiscoveryPort->text());
}

void frmDiscoverIP::cmdOK_Click() {
    unload();
}

// --- Discovery group ------------------------------------------------------

void frmDiscoverIP::Command2_Click() {
    // Setting text does not move focus, so the CommMethod keys keep their old values. The
    // Discovery keys take the 255s at unload.
    for (QLineEdit* box : rangeBoxes()) box->setText(QStringLiteral("255"));
}

void frmDiscoverIP::DiscoveryPort_Change() {
    // The port is taken when a scan starts; binding at every keystroke would
    // walk the socket through 1, 16, 160 on the way to 16001. A running scan
    // keeps its port to its end.
    if (m_scanning) return;
    udpBroadcast->close();
    // A port text that is not a number from 1 to 65535 leaves the remote port as it was.
    if (const auto port = discoveryPortFromText(DiscoveryPort->text()))
        udpBroadcast->setRemotePort(*port);
}

void frmDiscoverIP::Text1_Change() {
    // Every edit, typed or set by code, becomes RemoteIP and is written at once. List1_Click
    // relies on this when it fills the box.
    RemoteIP = Text1->text();
    storeIni("CommMethod", "RemoteIP", RemoteIP);
}

void frmDiscoverIP::RangeBox_LostFocus(int box) {
    // The index guards the two key arrays and the array of eight boxes.
    if (box < 0 || box >= 8) return;
    storeIni("CommMethod", kRangeBoxKeys[box], rangeBoxes()[box]->text());
}

// --- The scan -------------------------------------------------------------

void frmDiscoverIP::Command5_Click() {
    // The message boxes and pauses below run events, so a second click could otherwise start a
    // second loop over the same socket.
    if (m_scanning || !isLoaded()) return;
    QPointer<frmDiscoverIP> guard(this);

    // Everything is checked before the first request: one message, no scan.
    ScanRange range;
    const auto boxes = rangeBoxes();
    QLineEdit* bad = nullptr;
    // Stops at the first box that fails, which is the one focused after the message. For example,
    // "300" in the third start box makes Text5 the bad box.
    for (int i = 0; i < 8 && !bad; ++i) {
        const auto v = octetFromText(boxes[i]->text());
        if (!v) bad = boxes[i];
        (i < 4 ? range.start[i] : range.end[i - 4]) = v.value_or(0);
    }
    const auto port = discoveryPortFromText(DiscoveryPort->text());
    if (!bad && !port) bad = DiscoveryPort;
    if (bad) {
        msgBox(QStringLiteral("Please enter each part of the address range as a number from 0 "
                              "to 255, and the discovery port as a number from 1 to 65535."),
               MbExclamation, kCaption);
        // The message box can outlive the window; focus is set only if the window is still there
        // and loaded.
        if (guard && guard->isLoaded()) bad->setFocus();
        return;
    }
    const ScanPlan plan(range);
    if (plan.size() > kLargeScan) {
        const int answer = msgBox(
            QStringLiteral("The address range holds %1 addresses; searching it takes about %2. "
                           "Search the whole range?")
                .arg(plan.size())
                .arg(durationText(plan.size() * kScanStepMs)),
            MbYesNo | MbQuestion, kCaption);
        // m_scanning is checked again because another scan may have started while the question was
        // open.
        if (!guard || !guard->isLoaded() || answer != IdYes || m_scanning) return;
    }

    udpBroadcast->close();
    udpBroadcast->setRemotePort(*port);
    // Bound now, so that replies to the first request find the socket.
    if (!udpBroadcast->bind(*port)) {
        reportUdpError(udpBroadcast->errorNumber(), udpBroadcast->errorDescription());
        return;
    }
    form<frmCommunications>();  // the transport switches are its boxes
    if (!guard || !guard->isLoaded()) return;

    // m_stopScan is cleared here, so a Stop from an earlier scan or a closed window does not end
    // this scan at once.
    m_scanning = true;
    m_stopScan = false;
    Label11->show();
    Label13->show();
    cmdStopScan->show();
    // Disabling the button would drop its focus, so focus moves to Stop only when the start button
    // had it.
    const bool hadFocus = Command5->hasFocus();
    Command5->setEnabled(false);
    if (hadFocus) cmdStopScan->setFocus();
    List1->clear();

    // Every address gets its remote host, label text and pause, even the ones probedAddress skips.
    // The pause lets replies and the Stop button be handled between probes.
    for (qint64 i = 0; i < plan.size(); ++i) {
        const Octets o = plan.octets(i);
        udpBroadcast->setRemoteHost(addressText(o));
        Label13->setText(udpBroadcast->remoteHost());
        // A failed probe has already been reported, or was stopped; either way the rest of the
        // range is not walked.
        if (probedAddress(o) && !sendProbe()) break;
        if (!guard || !guard->isLoaded() || m_stopScan) break;
        Pause(kScanStepMs);
        if (!guard || !guard->isLoaded() || m_stopScan) break;
    }
    // endScan runs even when the window is unloaded, as long as it still exists, so m_scanning is
    // cleared.
    if (guard) endScan();
}

// Returns true to go on with the scan and false to end it. A full buffer is retried every 10 ms
// until 10 s have passed since its first failure for this probe, about 1000 tries. After that it
// is reported like any other error.
bool frmDiscoverIP::sendProbe() {
    QPointer<frmDiscoverIP> guard(this);
    QElapsedTimer waited;
    for (;;) {
        if (SendClockFrame(kDiscoverFrame, SendRule::UdpIfEthernet, *udpBroadcast,
                           RemoteHostStep::KeepLast, UdpFailure::LeaveToCaller))
            return true;
        const int number = udpBroadcast->errorNumber();
        // A refusal tells of an earlier probe that found no listener.
        if (isSilentUdpError(number)) return true;
        // Requests to addresses without a host wait in the kernel for address
        // resolution and fill the send buffer: wait for room, events running,
        // and go on. Stop, or the window closing, ends the wait.
        if (isFullSendBuffer(number)) {
            if (!waited.isValid()) waited.start();
            if (waited.elapsed() < kFullBufferWaitMs) {
                Pause(kScanStepMs);
                if (!guard || !guard->isLoaded() || m_stopScan) return false;
                continue;
            }
        }
        // A failure is told once: the rest of the range would fail the same
        // way.
        reportUdpError(number, udpBroadcast->errorDescription());
        return false;
    }
}

void frmDiscoverIP::endScan() {
    // Cleared before the loaded check, so a later load can start a scan and DiscoveryPort_Change
    // applies the port again.
    m_scanning = false;
    if (!isLoaded()) return;
    const bool hadFocus = cmdStopScan->hasFocus();
    Label11->hide();
    Label13->hide();
    cmdStopScan->hide();
    Command5->setEnabled(true);
    if (hadFocus) Command5->setFocus();
}

void frmDiscoverIP::cmdStopScan_Click() {
    // Only sets the flag; the scan loop and sendProbe read it after each pause and end the scan
    // there.
    m_stopScan = true;
}

void frmDiscoverIP::udpBroadcast_DataArrival() {
    // Names come only while the port box reads the named port, whatever
    // port the socket happens to be bound to.
    const bool withName = DiscoveryPort->text() == kNamedDiscoveryPort;
    // Drains every pending datagram on each signal. Those that DiscoveryListLine refuses are read
    // and dropped.
    while (udpBroadcast->pendingCount() > 0) {
        const QByteArray datagram = udpBroadcast->getData();
        if (const auto line = DiscoveryListLine(datagram, withName)) List1->addItem(*line);
    }
}

void frmDiscoverIP::udpBroadcast_Error(int number, const QString& description) {
    // Both links report here, so a command error also carries the "udpBroadcast" title.
    if (isSilentUdpError(number)) return;
    msgBox(description, MbCritical, QStringLiteral("udpBroadcast"));
}

// Fills the address box (which also stores it through Text1_Change), hands the address to the
// communications window, takes the name on the named port, and sends a mode-select frame.
// ClockAddr is used as it stands: unlike the send buttons, the box is not read first.
void frmDiscoverIP::List1_Click() {
    QListWidgetItem* item = List1->currentItem();
    if (!item || item->text().isEmpty()) return;
    const QString line = item->text();
    Text1->setText(addressFromListLine(line));
    RemoteIP = Text1->text();
    storeIni("CommMethod", "RemoteIP", RemoteIP);
    QPointer<frmDiscoverIP> guard(this);
    // form<frmCommunications>() can load that window and run events, hence the guard right after
    // it.
    form<frmCommunications>()->Text1->setText(RemoteIP);
    if (!guard || !guard->isLoaded()) return;
    // With the port box on the named port the pick takes the line's name
    // (empty for a line without one); otherwise the name stays as it was.
    if (DiscoveryPort->text() == kNamedDiscoveryPort) {
        ClockName = nameFromListLine(line);
        hostname->setText(ClockName);
    }
    prepareCommandLink();
    sendCommand(ModeSelectFrame(ClockAddr), SendRule::ByBoxes);
}

void frmDiscoverIP::List1_DblClick() {
    Command3_Click();
}

void frmDiscoverIP::Command3_Click() {
    // Opens whatever the address box reads, typed or picked.
    browserOpener()(this, Text1->text());
}

// --- Display rule ---------------------------------------------------------

void frmDiscoverIP::enableRuleLists() {
    // Turning DST on enables all eight lists, including the occurrence and weekday lists that a
    // day-of-month choice had disabled.
    const bool dst = Check1->value() == 1;
    for (QComboBox* list : {Combo1, Combo2, Combo3, Combo4, Combo5, Combo6, Combo7, Combo8})
        list->setEnabled(dst);
}

void frmDiscoverIP::Check1_Click() {
    enableRuleLists();
    storeIni("CommMethod", "DSTenabled", QString::number(Check1->value()));
}

void frmDiscoverIP::Check2_Click() {
    storeIni("CommMethod", "Hour1224", QString::number(Check2->value()));
}

void frmDiscoverIP::Combo_LostFocus(QComboBox* list) {
    // Lists without a key are skipped. The stored value is the index, which is -1 when nothing is
    // chosen.
    const QByteArray key = list->property(kIniKeyProperty).toByteArray();
    if (!key.isEmpty())
        storeIni("CommMethod", key.constData(), QString::number(list->currentIndex()));
}

void frmDiscoverIP::Combo7_Click() {
    storeIni("CommMethod", "DSTstartDOM", QString::number(Combo7->currentIndex()));
    // Index 0 (or none) means the rule goes by occurrence and weekday, so only then can those
    // lists be used. Any day from 1 to 31 disables them.
    const bool byWeekday = Combo7->currentIndex() < 1;
    Combo1->setEnabled(byWeekday);
    Combo2->setEnabled(byWeekday);
}

void frmDiscoverIP::Combo8_Click() {
    storeIni("CommMethod", "DSTendDOM", QString::number(Combo8->currentIndex()));
    const bool byWeekday = Combo8->currentIndex() < 1;
    Combo4->setEnabled(byWeekday);
    Combo5->setEnabled(byWeekday);
}

void frmDiscoverIP::Address1_Change() {
    const QString stored = ini("Main", "ClockAddr", QStringLiteral("0"));
    // Edits that end up matching the stored address ask nothing. This also covers the restore
    // below, which fires this handler once more.
    if (Address1->text().trimmed() == stored.trimmed()) return;
    QPointer<frmDiscoverIP> guard(this);
    const int answer = msgBox(QStringLiteral("Are you sure you want to change the clock address?"),
                              MbYesNo | MbExclamation, QStringLiteral("Clock Address"));
    if (!guard) return;
    if (answer == IdYes) {
        // ClockAddr changes at once. The send buttons still rebuild it from the box through
        // takeAddress.
        ClockAddr = QString::fromLatin1(RightJustified(Address1->text(), 2));
        storeIni("Main", "ClockAddr", Address1->text());
    } else {
        Address1->setText(stored);
    }
}

// --- Sends ----------------------------------------------------------------

void frmDiscoverIP::takeAddress() {
    // Each send rebuilds the address from the box, so an answer of No in Address1_Change never
    // reaches a send.
    ClockAddr = QString::fromLatin1(BlankPadded(Address1->text(), 2));
}

void frmDiscoverIP::prepareCommandLink() {
    udpCommand->setRemotePort(kClockCommandPort);
    // Binds only when the link is not already on the command port. A failed bind is reported, but
    // the host is still set and the caller still sends.
    if (udpCommand->localPort() != kClockCommandPort && !udpCommand->bind(kClockCommandPort))
        reportUdpError(udpCommand->errorNumber(), udpCommand->errorDescription());
    udpCommand->setRemoteHost(RemoteIP);
}

// The send's own result is not used. The return value only tells the caller whether the window is
// still loaded, so a sequence stops after an unload.
bool frmDiscoverIP::sendCommand(const QByteArray& frame, SendRule rule) {
    QPointer<frmDiscoverIP> guard(this);
    SendClockFrame(frame, rule, *udpCommand);
    return guard && guard->isLoaded();
}

// Same contract as sendCommand: false means the window went away during the pause.
bool frmDiscoverIP::pauseWhileLoaded(int ms) {
    QPointer<frmDiscoverIP> guard(this);
    Pause(ms);
    return guard && guard->isLoaded();
}

void frmDiscoverIP::Command1_Click() {
    takeAddress();
    prepareCommandLink();
    // With DST on there are seven frames at 14 each, which gives 98. Without DST there are five
    // frames at 20 each, which gives 100.
    ProgressBar1->setValue(0);
    ProgressBar1->show();

    DisplayRule rule;
    rule.hour24 = Check2->value() == 1;
    rule.offset = encodeHourOffset(HourOffset->currentText());
    // The flag is also kept on the window after the encoding.
    HalfHourOffsetFlag = rule.offset.halfHourFlag;
    rule.dst = Check1->value() == 1;
    rule.startRule = DstRuleValue(Combo3->currentIndex(), Combo1->currentIndex(),
                                  Combo2->currentIndex(), Combo7->currentIndex());
    rule.endRule = DstRuleValue(Combo6->currentIndex(), Combo4->currentIndex(),
                                Combo5->currentIndex(), Combo8->currentIndex());
    const int step = displayRuleStep(rule.dst);
    // Each frame, including the save to flash, is followed by the 500 ms pause before the bar is
    // hidden.
    for (const QByteArray& frame : displayRuleFrames(ClockAddr, rule)) {
        if (!sendCommand(frame, SendRule::UdpAlways)) return;
        ProgressBar1->setValue(ProgressBar1->value() + step);
        if (!pauseWhileLoaded(kSendStepMs)) return;
    }
    ProgressBar1->hide();
}

void frmDiscoverIP::Command4_Click() {
    takeAddress();
    prepareCommandLink();
    // The three indexes go out as they are, including -1 for a list with no choice.
    const QList<QByteArray> frames = secondMotorFrames(
        ClockAddr, Combo11->currentIndex(), Combo9->currentIndex(), Combo10->currentIndex());
    for (int i = 0; i < frames.size(); ++i) {
        if (!sendCommand(frames[i], SendRule::UdpAlways)) return;
        // No wait after the save to flash.
        if (i + 1 < frames.size() && !pauseWhileLoaded(kSendStepMs)) return;
    }
}

void frmDiscoverIP::lowPower(bool on) {
    takeAddress();
    form<frmCommunications>();  // the transport switches are its boxes
    // Only an Ethernet setup sends. Otherwise the button does nothing, not even bind the command
    // link.
    if (!isLoaded() || !transportSwitches().ethernetOn()) return;
    prepareCommandLink();
    const QList<QByteArray> frames = lowPowerFrames(ClockAddr, on);
    // The first frame is the switch and the second is the save to flash, with a 2 s gap between
    // them.
    if (!sendCommand(frames[0], SendRule::UdpIfEthernet)) return;
    if (!pauseWhileLoaded(kLowPowerGapMs)) return;
    sendCommand(frames[1], SendRule::UdpIfEthernet);
}

void frmDiscoverIP::Command7_Click() {
    lowPower(true);
}

void frmDiscoverIP::Command9_Click() {
    lowPower(false);
}

}  // namespace qel
