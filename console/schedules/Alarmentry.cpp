/*
 * Alarmentry is the alarm schedule editor window. It builds its controls, hands them to the
 * Navigator record store through an AlarmEditorControls seam, and turns the operator's edits into
 * record writes through commit and writeOnly. Form_Load reads the data INI settings, opens the
 * current schedule file and starts a 300 ms timer that reapplies the enabling rules and the status
 * clock. The send handlers pause between frames while events keep running, so a SendLock counter
 * locks the window and each step checks mayGoOn first. Form_Unload keeps a pending edit and saves
 * the settings before closing the file and ports.
 */
#include "Alarmentry.h"

#include "alarmfunctions.h"
#include "clockframe.h"
#include "clocktransport.h"
#include "configactions.h"
#include "controls.h"
#include "datetext.h"
#include "editorrules.h"
#include "filetitle.h"
#include "frmCommunications.h"
#include "inihelpers.h"
#include "navigator.h"
#include "pause.h"
#include "programfolder.h"
#include "recordremoval.h"
#include "regularfile.h"
#include "schedulerecord.h"
#include "seriallink.h"
#include "sharedstate.h"
#include "soundplayer.h"
#include "ticksource.h"
#include "udplink.h"
#include "uiservices.h"

#include <QCloseEvent>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QScopedValueRollback>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenuBar>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

namespace qel {
namespace {

// The same port is bound locally and used as the remote port of every frame.
constexpr quint16 kCommandPort = 16000;
// Date ranges are numbered 1 to kRanges; the per-range arrays and INI keys use those numbers.
constexpr int kRanges = 20;
const QString kNewFileName = QStringLiteral("NewFile.QEL");
// The date the pickers show until stored dates replace it.
const QDate kDesignDate(2020, 1, 1);

const QString kAlarm = QStringLiteral("Alarm");

// Every alarm setting lives in the "Alarm" section of the data INI file.
QString readAlarm(const QString& key, const QString& defaultValue) {
    return ReadIni(kAlarm, key, defaultValue, dataIniPath());
}

void writeAlarm(const QString& key, const QString& value) {
    WriteIni(kAlarm, key, value, dataIniPath());
}

// The active-state texts the records and the settings use.
const QStringList kActiveStates = {
    QStringLiteral("Inactive"), QStringLiteral("Audio Player - Wireless"),
    QStringLiteral("Wireless Speaker Alarm"), QStringLiteral("Audio Player - Direct")};

// A label, naming its control when there is one.
QLabel* label(const QString& text, QWidget* buddy = nullptr) {
    return buddy ? buddyLabel(text, buddy) : new QLabel(text);
}

SettingCheckBox* checkBox(const QString& caption) {
    auto* c = new SettingCheckBox(caption);
    c->setAccessibleName(caption);
    return c;
}

// A combo whose text code may set freely, as the records and settings give it.
QComboBox* combo(const QString& hint = QString()) {
    auto* c = new QComboBox;
    // Editable, so setEditText can show any stored text; NoInsert keeps typed text out of the item
    // list.
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    if (!hint.isEmpty()) c->setToolTip(hint);
    return c;
}

void addNumbers(QComboBox* c, int from, int to) {
    // Both ends are included: addNumbers(c, 0, 99) adds 100 items.
    for (int i = from; i <= to; ++i) c->addItem(QString::number(i));
}

QDateEdit* datePicker() {
    auto* d = new QDateEdit(kDesignDate);
    d->setDisplayFormat(QStringLiteral("M/d/yyyy"));
    d->setCalendarPopup(true);
    return d;
}

QFont arial() {
    QFont f(QStringLiteral("Arial"));
    f.setStyleHint(QFont::SansSerif);
    return f;
}

}  // namespace

Alarmentry::Alarmentry(QWidget* parent) : Form(parent) {
    setWindowTitle(QStringLiteral("Velmora Alarm Schedule Editor"));
    // The minimum is given in twips: 10110 x 6030 is 674 x 402 pixels at 96 dpi.
    setMinimumSize(twipsToPixels(10110), twipsToPixels(6030));
    buildControls();
    connectHandlers();
    // Esc leaves as "E&xit" does, and not while Exit is disabled.
    setEscapeButton(cmdExit);
    // Opens at the size its controls want, as far as the screen allows; it
    // may be made smaller down to the minimum.
    resize(sizeWithinScreen(this, sizeHint().expandedTo(minimumSize())));
}

Alarmentry::~Alarmentry() = default;

void Alarmentry::buildControls() {
    auto* root = new QVBoxLayout(this);

    auto* bar = new QMenuBar(this);
    // Named so that the menu can be found by name.
    AlarmMenu = bar->addMenu(QStringLiteral("&File"));
    AlarmMenu->setObjectName(QStringLiteral("AlarmMenu"));
    mnuNewFile = AlarmMenu->addAction(QStringLiteral("New Alarm File"));
    mnuFileOpen = AlarmMenu->addAction(QStringLiteral("Open Alarm File"));
    mnuFileSave = AlarmMenu->addAction(QStringLiteral("Save Alarm File as ..."));
    root->setMenuBar(bar);

    // Record edit area.
    AlarmEntryFrame = new QGroupBox;
    auto* entry = new QGridLayout(AlarmEntryFrame);
    Label7 = new QLabel(QStringLiteral("Alarm Schedule Editor"));
    QFont title = arial();
    title.setBold(true);
    title.setPointSize(title.pointSize() + 2);
    Label7->setFont(title);
    entry->addWidget(Label7, 0, 0, 1, 4);

    TxtCap = new QLineEdit;
    TxtCap->setFont(arial());
    lblCap = label(QStringLiteral("Alarm Description"), TxtCap);
    Label20 = new QLabel(QStringLiteral("(Press Enter to confirm entry.)"));
    TxtCap->setAccessibleDescription(Label20->text());
    entry->addWidget(lblCap, 1, 0);
    entry->addWidget(TxtCap, 1, 1, 1, 2);
    entry->addWidget(Label20, 1, 3);

    // A new editor shows midnight until a record is shown.
    AlarmTime = new QTimeEdit(QTime(0, 0, 0));
    AlarmTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    AlarmTime->setToolTip(
        QStringLiteral("Click on the number to change.  then select the up or down arrows, or "
                       "keyboard up or down arrows, or type the time directly."));
    Label9 = label(QStringLiteral("Alarm Time"), AlarmTime);
    entry->addWidget(Label9, 2, 0);
    entry->addWidget(AlarmTime, 2, 1);

    AlarmToggle = combo();
    AlarmToggle->addItems(kActiveStates);
    // The text is set instead of an item selected, as the records give the state.
    AlarmToggle->setEditText(QStringLiteral("Inactive"));
    AlarmToggle->setAccessibleName(QStringLiteral("Active State"));
    entry->addWidget(AlarmToggle, 2, 2);

    IndivPulse = combo(QStringLiteral("Select the desired sound or relay function."));
    Label10 = label(QStringLiteral("Alarm Function"), IndivPulse);
    Command2 = captionButton(QStringLiteral("Preview Sound"));
    Command9 = captionButton(QStringLiteral("Stop Sound"));
    entry->addWidget(Label10, 3, 0);
    entry->addWidget(IndivPulse, 3, 1, 1, 2);
    auto* sound = new QHBoxLayout;
    sound->addWidget(Command2);
    sound->addWidget(Command9);
    entry->addLayout(sound, 3, 3);

    IndivDuration = new QLineEdit(QStringLiteral("Text1"));
    IndivDuration->setAccessibleName(QStringLiteral("Duration"));
    AssignedAlarmSched = combo(QStringLiteral("Assign schedule number to each alarm record."));
    Label4 = label(QStringLiteral("Assigned Alarm Schedule"), AssignedAlarmSched);
    entry->addWidget(Label4, 4, 0);
    entry->addWidget(AssignedAlarmSched, 4, 1);
    entry->addWidget(IndivDuration, 4, 2);

    Slider2 = new QSlider(Qt::Horizontal);
    // Sixteen volume steps, 0 to 15; a new record starts at 12.
    Slider2->setRange(0, 15);
    Slider2->setSingleStep(1);
    Slider2->setPageStep(5);
    Slider2->setTickPosition(QSlider::TicksBelow);
    // A drag is one change, made when the slider is let go.
    Slider2->setTracking(false);
    Label3 = label(QStringLiteral("Volume"), Slider2);
    entry->addWidget(Label3, 5, 0);
    entry->addWidget(Slider2, 5, 1, 1, 2);

    Frame1 = new QGroupBox(QStringLiteral("Alarm Relay"));
    auto* relays = new QVBoxLayout(Frame1);
    ChannelCheck1 = checkBox(QStringLiteral("Relay 1"));
    ChannelCheck2 = checkBox(QStringLiteral("Relay 2"));
    relays->addWidget(ChannelCheck1);
    relays->addWidget(ChannelCheck2);
    entry->addWidget(Frame1, 5, 3, 2, 1);

    // Zones in four columns of three; each box shows only its square, the
    // text box beside it holds the zone's name.
    Frame4 = new QGroupBox(QStringLiteral("Alarm Zones"));
    auto* zones = new QGridLayout(Frame4);
    // Zones 1 to 6 are named Check1 to Check6 and zones 7 to 12 Check9 to Check14. Three rows per
    // column pair: zone 8 (z = 7) is Check10, in row 1, columns 4 and 5.
    for (int z = 0; z < 12; ++z) {
        const QString caption = QStringLiteral("Zone %1").arg(z + 1);
        auto* box = new SettingCheckBox(QString());
        box->setAccessibleName(caption);
        box->setObjectName(QStringLiteral("Check%1").arg(z < 6 ? z + 1 : z + 3));
        auto* name = new QLineEdit(caption);
        name->setObjectName(QStringLiteral("Text%1").arg(z + 1));
        name->setAccessibleName(caption + QStringLiteral(" name"));
        zoneBox[z] = box;
        zoneName[z] = name;
        // Each zone takes two grid columns, the box on the even one and its name on the next.
        const int column = (z / 3) * 2;
        zones->addWidget(box, z % 3, column);
        zones->addWidget(name, z % 3, column + 1);
    }
    // The named members and zoneBox refer to the same boxes, so either reaches them.
    Check1 = zoneBox[0], Check2 = zoneBox[1], Check3 = zoneBox[2];
    Check4 = zoneBox[3], Check5 = zoneBox[4], Check6 = zoneBox[5];
    Check9 = zoneBox[6], Check10 = zoneBox[7], Check11 = zoneBox[8];
    Check12 = zoneBox[9], Check13 = zoneBox[10], Check14 = zoneBox[11];
    entry->addWidget(Frame4, 6, 0, 1, 3);

    Frame2 = new QGroupBox;
    Frame2->setAccessibleName(QStringLiteral("Alarm Days"));
    auto* days = new QGridLayout(Frame2);
    // Sunday first, the order dayPreset_Click's patterns and DayofWeek_Timer's day array use.
    const char* dayCaptions[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    for (int d = 0; d < 7; ++d) {
        dayBox[d] = checkBox(QString::fromLatin1(dayCaptions[d]));
        dayBox[d]->setObjectName(QStringLiteral("Chk") + QString::fromLatin1(dayCaptions[d]));
        // The day boxes fill row 0; the preset buttons go below them in row 1.
        days->addWidget(dayBox[d], 0, d);
    }
    ChkSun = dayBox[0], ChkMon = dayBox[1], ChkTue = dayBox[2], ChkWed = dayBox[3];
    ChkThu = dayBox[4], ChkFri = dayBox[5], ChkSat = dayBox[6];
    Command3 = captionButton(QStringLiteral("Everyday"));
    Command4 = captionButton(QStringLiteral("Mon-Fri"));
    Command5 = captionButton(QStringLiteral("Sat-Sun"));
    Command6 = captionButton(QStringLiteral("Mon/Wed/Fri"));
    Command7 = captionButton(QStringLiteral("Tue/Thu"));
    Command8 = captionButton(QStringLiteral("None"));
    auto* presets = new QHBoxLayout;
    for (QPushButton* b : {Command3, Command4, Command5, Command6, Command7, Command8})
        presets->addWidget(b);
    days->addLayout(presets, 1, 0, 1, 7);
    entry->addWidget(Frame2, 7, 0, 1, 4);

    cmdAdd =
        captionButton(QStringLiteral("&Create New Alarm Record"),
                      QStringLiteral("Creates a new blank entry - complete fields as required"));
    cmdRemove = captionButton(QStringLiteral("&Remove Current Alarm Record"),
                              QStringLiteral("Immediately deletes the currently displayed record"));
    cmdExit = captionButton(QStringLiteral("E&xit"));
    auto* recordButtons = new QHBoxLayout;
    recordButtons->addWidget(cmdAdd);
    recordButtons->addWidget(cmdRemove);
    recordButtons->addWidget(cmdExit);
    entry->addLayout(recordButtons, 8, 0, 1, 4);

    Label29 = new QLabel(QStringLiteral("Click the \"Create\" button to add a new alarm entry."));
    Label29->setFont(arial());
    Label8 = new QLabel(QStringLiteral("Total: "));
    Label6 = new QLabel(QStringLiteral("0"));
    Label6->setAccessibleName(QStringLiteral("Total"));
    Navigator1 = new Navigator;
    auto* navigatorRow = new QHBoxLayout;
    navigatorRow->addWidget(Navigator1);
    navigatorRow->addWidget(Label8);
    navigatorRow->addWidget(Label6);
    navigatorRow->addStretch();
    navigatorRow->addWidget(Label29);
    entry->addLayout(navigatorRow, 9, 0, 1, 4);
    Label21 = new QLabel;
    Label21->setAccessibleName(QStringLiteral("Schedule File"));
    Label21->setTextInteractionFlags(Qt::TextSelectableByMouse);
    entry->addWidget(Label21, 10, 0, 1, 4);

    // Addressing, schedules, date ranges and sending.
    auto* side = new QVBoxLayout;
    Advanced = checkBox(QStringLiteral("Advanced"));
    side->addWidget(Advanced);
    auto* address = new QGridLayout;
    ClockAddress1 = combo(QStringLiteral("Clock address 0-99, 0=all clocks"));
    Label13 = label(QStringLiteral("Clock Address"), ClockAddress1);
    ClockIP = new QLineEdit(QStringLiteral("255.255.255.255"));
    ClockIP->setToolTip(
        QStringLiteral("Enter IP address for a specific display, or enter 255.255.255.255 to "
                       "address all clocks on a subnet."));
    Label1 = label(QStringLiteral("Clock Network Address"), ClockIP);
    ActiveGroup = combo(QStringLiteral("Change schedule before sending alarm schedule batch."));
    // The spaces in the caption lay out the wrapped label; the accessible name carries the plain
    // text.
    Label2 = label(QStringLiteral("Active Alarm          Schedule  0=Date Range"), ActiveGroup);
    ActiveGroup->setAccessibleName(QStringLiteral("Active Alarm Schedule  0=Date Range"));
    Label2->setWordWrap(true);
    address->addWidget(Label13, 0, 0);
    address->addWidget(ClockAddress1, 0, 1);
    address->addWidget(Label1, 1, 0);
    address->addWidget(ClockIP, 1, 1);
    address->addWidget(Label2, 2, 0);
    address->addWidget(ActiveGroup, 2, 1);
    side->addLayout(address);
    Label11 =
        new QLabel(QStringLiteral("Setting the Active Schedule to 0 enables the Date Range."));
    Label11->setWordWrap(true);
    side->addWidget(Label11);

    Frame3 = new QGroupBox;
    Frame3->setAccessibleName(QStringLiteral("Date Ranges"));
    auto* ranges = new QGridLayout(Frame3);
    DateRangeNumber = combo(QStringLiteral(
        "Up to 20 date ranges are available.  Schedule 1 is default if no date range is active."));
    Label17 = label(QStringLiteral("Date Range to Use"), DateRangeNumber);
    SchedAssign = combo(QStringLiteral(
        "Select the schedule to use when the current date falls within the specified date "
        "range."));
    Label31 = label(QStringLiteral("Schedule to Activate"), SchedAssign);
    DTPicker12 = datePicker();
    Label22 = label(QStringLiteral("Alarm Schedule Start Date"), DTPicker12);
    Label26 = new QLabel(QStringLiteral("Mon/Day/Year"));
    DTPicker12->setAccessibleDescription(Label26->text());
    DTPicker13 = datePicker();
    Label23 = label(QStringLiteral("Alarm Schedule End Date"), DTPicker13);
    Label27 = new QLabel(QStringLiteral("Mon/Day/Year"));
    DTPicker13->setAccessibleDescription(Label27->text());
    Label34 = new QLabel(QStringLiteral(
        "If both years=2000, then change schedules every year on the month and day specified."));
    Label34->setWordWrap(true);
    SendDates = captionButton(QStringLiteral("Send Date Ranges"),
                              QStringLiteral("Sending configures the clock to use date ranges."));
    Label18 = new QLabel(QStringLiteral("Send only date ranges to the clock."));
    SendDates->setAccessibleDescription(Label18->text());
    Label25 = new QLabel(QStringLiteral("Label25"));
    ranges->addWidget(Label17, 0, 0);
    ranges->addWidget(DateRangeNumber, 0, 1);
    ranges->addWidget(Label31, 1, 0);
    ranges->addWidget(SchedAssign, 1, 1);
    ranges->addWidget(Label22, 2, 0);
    ranges->addWidget(DTPicker12, 2, 1);
    ranges->addWidget(Label26, 2, 2);
    ranges->addWidget(Label23, 3, 0);
    ranges->addWidget(DTPicker13, 3, 1);
    ranges->addWidget(Label27, 3, 2);
    ranges->addWidget(Label34, 4, 0, 1, 3);
    ranges->addWidget(SendDates, 5, 0);
    ranges->addWidget(Label18, 5, 1, 1, 2);
    ranges->addWidget(Label25, 6, 0, 1, 3);
    side->addWidget(Frame3);

    Command1 = captionButton(QStringLiteral("Send Schedule to the Clock"),
                             QStringLiteral("Sends all alarm data to the specified clock(s)"));
    Command10 = captionButton(
        QStringLiteral("Send Manual Alarm"),
        QStringLiteral("Send alarm manually using selected alarm function and zone."));
    side->addWidget(Command1);
    side->addWidget(Command10);
    auto* progress = new QHBoxLayout;
    Label12 = new QLabel(QStringLiteral("Sending Alarm Record:"));
    Label15 = new QLabel;
    Label15->setAccessibleName(Label12->text());
    progress->addWidget(Label12);
    progress->addWidget(Label15);
    progress->addStretch();
    side->addLayout(progress);
    side->addStretch();

    auto* upper = new QHBoxLayout;
    // The record area takes three parts of the width, the addressing column one.
    upper->addWidget(AlarmEntryFrame, 3);
    upper->addLayout(side, 1);
    root->addLayout(upper);

    SortList = checkBox(QStringLiteral("Sort Alarm List"));
    root->addWidget(SortList);
    // The list: Courier New, report view; the record store gives it its
    // eight columns, the last one ("Rec Cnt") hidden.
    listview1 = new QTreeView;
    listview1->setSelectionMode(QAbstractItemView::SingleSelection);
    listview1->setSelectionBehavior(QAbstractItemView::SelectRows);
    listview1->setAccessibleName(QStringLiteral("Alarm List"));
    QFont courier(QStringLiteral("Courier New"));
    courier.setStyleHint(QFont::TypeWriter);
    courier.setFixedPitch(true);
    listview1->setFont(courier);
    // At least eight text lines tall, whatever the window's height.
    listview1->setMinimumHeight(listview1->fontMetrics().height() * 8);
    root->addWidget(listview1, 1);

    StatusBar1 = new QStatusBar;
    StatusBar1->setSizeGripEnabled(true);
    statusPanel[0] = new QLabel(QStringLiteral("Alarm Schedule Editor"));
    statusPanel[1] = new QLabel;
    statusPanel[2] = new QLabel;
    statusPanel[1]->setAccessibleName(QStringLiteral("Date"));
    statusPanel[2]->setAccessibleName(QStringLiteral("Time"));
    StatusBar1->addWidget(statusPanel[0], 1);
    StatusBar1->addPermanentWidget(statusPanel[1]);
    StatusBar1->addPermanentWidget(statusPanel[2]);
    root->addWidget(StatusBar1);

    // The UDP link belongs to the window and goes with it.
    udpBroadcast = new UdpLink(this);
    DayofWeek = new QTimer(this);
    // DayofWeek (300 ms) reapplies the enabling rules; CreateTimer (500 ms) makes the empty-file
    // hint blink.
    DayofWeek->setInterval(300);
    CreateTimer = new QTimer(this);
    CreateTimer->setInterval(500);

    // The names tests and other windows find the controls by.
    const std::pair<QObject*, const char*> names[] = {
        {TxtCap, "TxtCap"},
        {AlarmTime, "AlarmTime"},
        {IndivPulse, "IndivPulse"},
        {Command2, "Command2"},
        {Command9, "Command9"},
        {IndivDuration, "IndivDuration"},
        {AlarmToggle, "AlarmToggle"},
        {AssignedAlarmSched, "AssignedAlarmSched"},
        {Slider2, "Slider2"},
        {ChannelCheck1, "ChannelCheck1"},
        {ChannelCheck2, "ChannelCheck2"},
        {Command3, "Command3"},
        {Command4, "Command4"},
        {Command5, "Command5"},
        {Command6, "Command6"},
        {Command7, "Command7"},
        {Command8, "Command8"},
        {cmdAdd, "cmdAdd"},
        {cmdRemove, "cmdRemove"},
        {cmdExit, "cmdExit"},
        {Label29, "Label29"},
        {Label6, "Label6"},
        {Label21, "Label21"},
        {listview1, "listview1"},
        {SortList, "SortList"},
        {Advanced, "Advanced"},
        {ClockAddress1, "ClockAddress1"},
        {ClockIP, "ClockIP"},
        {ActiveGroup, "ActiveGroup"},
        {DateRangeNumber, "DateRangeNumber"},
        {SchedAssign, "SchedAssign"},
        {DTPicker12, "DTPicker12"},
        {DTPicker13, "DTPicker13"},
        {SendDates, "SendDates"},
        {Command1, "Command1"},
        {Command10, "Command10"},
        {Label15, "Label15"},
        {Frame3, "Frame3"},
    };
    // The zone and day boxes were named in their loops; these are the other controls.
    for (const auto& [object, name] : names) object->setObjectName(QLatin1String(name));

    // The seam gives the record store every control it fills from a record and reads back when it
    // writes one.
    AlarmEditorControls seam;
    seam.window = this;
    seam.Label21 = Label21;
    seam.Label6 = Label6;
    seam.Label15 = Label15;
    seam.TxtCap = TxtCap;
    seam.AlarmTime = AlarmTime;
    seam.ChkSun = ChkSun, seam.ChkMon = ChkMon, seam.ChkTue = ChkTue, seam.ChkWed = ChkWed;
    seam.ChkThu = ChkThu, seam.ChkFri = ChkFri, seam.ChkSat = ChkSat;
    seam.Check1 = Check1, seam.Check2 = Check2, seam.Check3 = Check3;
    seam.Check4 = Check4, seam.Check5 = Check5, seam.Check6 = Check6;
    seam.Check9 = Check9, seam.Check10 = Check10, seam.Check11 = Check11;
    seam.Check12 = Check12, seam.Check13 = Check13, seam.Check14 = Check14;
    seam.ChannelCheck1 = ChannelCheck1;
    seam.ChannelCheck2 = ChannelCheck2;
    seam.AlarmToggle = AlarmToggle;
    seam.IndivPulse = IndivPulse;
    seam.IndivDuration = IndivDuration;
    seam.ActiveGroup = ActiveGroup;
    seam.AssignedAlarmSched = AssignedAlarmSched;
    seam.Slider2 = Slider2;
    seam.cmdAdd = cmdAdd;
    seam.cmdRemove = cmdRemove;
    seam.listview1 = listview1;
    seam.udpBroadcast = udpBroadcast;
    seam.ClockAddress1 = ClockAddress1;
    // The store can ask whether the window is still loaded, for instance after a pause of its own.
    seam.isLoaded = [this] { return isLoaded(); };
    Navigator1->setAlarmEditor(seam);

    // Widths in twips, one for each column; the hidden "Rec Cnt" column gets 1.
    const int widths[] = {700, 1100, 2600, 3950, 2700, 500, 700, 1};
    for (int c = 0; c < kAlarmListColumns; ++c)
        listview1->setColumnWidth(c, twipsToPixels(widths[c]));
    listview1->setColumnHidden(kRecCntColumn, true);
    // Sorted means by the "Time" text; the operator does not pick a column.
    listview1->header()->setSectionsClickable(false);
    // The indicator stays on column 0 ascending, the only order SortList_Click uses.
    listview1->header()->setSortIndicator(0, Qt::AscendingOrder);
}

void Alarmentry::connectHandlers() {
    // timeChanged fires for times set in code as well; AlarmTime_Change lets settingByCode filter
    // those.
    connect(AlarmTime, &QTimeEdit::timeChanged, this, [this] { AlarmTime_Change(); });
    // Leaving the description or the state commits what the operator
    // changed there; passing through them changes nothing.
    connect(AlarmToggle->lineEdit(), &QLineEdit::textEdited, this,
            [this] { m_toggleEdited = true; });
    connect(AlarmToggle, &QComboBox::activated, this, [this] { m_toggleEdited = true; });
    onLostFocus(AlarmToggle, [this] { AlarmToggle_Validate(); });
    connect(TxtCap, &QLineEdit::textEdited, this, [this] { m_captionEdited = true; });
    // Released over the box, by mouse or from the keyboard: the operator's
    // toggle, never a value set in code.
    for (SettingCheckBox* b : zoneBox)
        connect(b, &QCheckBox::clicked, this, [this] { recordBox_MouseUp(); });
    for (SettingCheckBox* b : dayBox)
        connect(b, &QCheckBox::clicked, this, [this] { recordBox_MouseUp(); });
    for (SettingCheckBox* b : {ChannelCheck1, ChannelCheck2})
        connect(b, &QCheckBox::clicked, this, [this] { recordBox_MouseUp(); });
    onLostFocus(TxtCap, [this] { TxtCap_LostFocus(); });
    TxtCap->installEventFilter(this);
    // With tracking off, valueChanged fires on release and on key steps, but also when code sets
    // the value; Slider2_Click filters that case.
    connect(Slider2, &QSlider::valueChanged, this, [this] { Slider2_Click(); });
    connect(AssignedAlarmSched, &QComboBox::activated, this,
            [this] { AssignedAlarmSched_Click(); });
    connect(IndivPulse, &QComboBox::activated, this, [this] { IndivPulse_Click(); });
    const std::array<QPushButton*, 6> presets = {Command3, Command4, Command5,
                                                 Command6, Command7, Command8};
    for (int i = 0; i < 6; ++i)
        connect(presets[i], &QPushButton::clicked, this, [this, i] { dayPreset_Click(i + 3); });
    connect(cmdAdd, &QPushButton::clicked, this, [this] { cmdAdd_Click(); });
    connect(cmdRemove, &QPushButton::clicked, this, [this] { cmdRemove_Click(); });
    // A click shows the clicked record; the event filter does the same after a key release moves
    // the current row.
    connect(listview1, &QTreeView::clicked, this, [this] { listview1_Click(); });
    listview1->installEventFilter(this);
    // stateChanged fires for values set in code too, so these handlers also run during loading.
    connect(Advanced, &QCheckBox::stateChanged, this, [this] { Advanced_Click(); });
    connect(SortList, &QCheckBox::stateChanged, this, [this] { SortList_Click(); });
    connect(ClockAddress1, &QComboBox::activated, this, [this] { ClockAddress1_Click(); });
    // The address is taken when the box is clicked, and when editing ends
    // (Enter or leaving it), so that frames go where the box says.
    onClick(ClockIP, [this] { ClockIP_Click(); });
    connect(ClockIP, &QLineEdit::editingFinished, this, [this] { ClockIP_Click(); });
    connect(cmdExit, &QPushButton::clicked, this, [this] { cmdExit_Click(); });
    for (int z = 0; z < 12; ++z)
        connect(zoneName[z], &QLineEdit::textChanged, this, [this, z] { zoneName_Change(z + 1); });
    connect(Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });
    connect(Command9, &QPushButton::clicked, this, [this] { Command9_Click(); });
    connect(mnuNewFile, &QAction::triggered, this, [this] { mnuNewFile_Click(); });
    connect(mnuFileOpen, &QAction::triggered, this, [this] { mnuFileOpen_Click(); });
    connect(mnuFileSave, &QAction::triggered, this, [this] { mnuFileSave_Click(); });
    connect(DateRangeNumber, &QComboBox::activated, this, [this] { DateRangeNumber_Click(); });
    connect(SchedAssign, &QComboBox::activated, this, [this] { SchedAssign_Click(); });
    // Dates set in code fire this as well; the handlers write nothing while m_loading is set.
    connect(DTPicker12, &QDateEdit::dateChanged, this, [this] { DTPicker12_Change(); });
    connect(DTPicker13, &QDateEdit::dateChanged, this, [this] { DTPicker13_Change(); });
    // Only the operator's choice sends: showing a record sets the box too.
    connect(ActiveGroup, &QComboBox::activated, this, [this] { ActiveGroup_Click(); });
    connect(SendDates, &QPushButton::clicked, this, [this] { SendDates_Click(); });
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(Command10, &QPushButton::clicked, this, [this] { Command10_Click(); });
    connect(DayofWeek, &QTimer::timeout, this, [this] { DayofWeek_Timer(); });
    connect(CreateTimer, &QTimer::timeout, this, [this] { CreateTimer_Timer(); });
}

// ---- Load and unload -------------------------------------------------------

void Alarmentry::Form_Load() {
    // While m_loading is set, date changes are not written and lifting the send lock does not run
    // the rules.
    m_loading = true;
    placeFromSettings(this);

    // The shared address is shown first; loadStoredSettings puts the stored one over it later.
    ClockAddress1->setEditText(ClockAddr);
    Advanced->setValue(1);
    Advanced_Click();

    RemoteIP = ReadIni(QStringLiteral("CommMethod"), QStringLiteral("RemoteIP"),
                       QStringLiteral("255.255.255.255"), dataIniPath());
    // A blank stored address is replaced by the broadcast address and written back, so the next
    // load reads a usable one.
    if (RemoteIP.trimmed().isEmpty()) {
        RemoteIP = QStringLiteral("255.255.255.255");
        WriteIni(QStringLiteral("CommMethod"), QStringLiteral("RemoteIP"), RemoteIP, dataIniPath());
    }
    // A port that cannot be bound still lets the window send; its errors show
    // when a frame goes out.
    udpBroadcast->bind(kCommandPort);
    udpBroadcast->setRemotePort(kCommandPort);
    udpBroadcast->setRemoteHost(RemoteIP);
    ClockIP->setText(RemoteIP);

    SerialLink& port = mainSerialPort();
    // When the communications window's Check2 is 1 and the port is closed, it is opened; a failure
    // only warns and the load goes on.
    if (form<frmCommunications>()->Check2->value() == 1 && !port.portOpen()) {
        if (!port.setPortOpen(true))
            msgBox(QStringLiteral("Please check your comm settings"), MbOkOnly | MbExclamation,
                   QStringLiteral("ERROR"));
    }

    DateRangeNumber->setEditText(QStringLiteral("1 "));
    addNumbers(DateRangeNumber, 1, 20);
    addNumbers(SchedAssign, 1, 10);
    // Active schedule 0 to 99, where 0 turns the date ranges on.
    addNumbers(ActiveGroup, 0, 99);
    addNumbers(AssignedAlarmSched, 1, 99);
    addNumbers(ClockAddress1, 0, 99);

    IndivPulse->setEditText(AlarmFunctionNames().first());
    IndivPulse->addItems(AlarmFunctionNames());

    // Each zone's name comes from ZoneLabel1 to ZoneLabel12, defaulting to "Zone n".
    for (int z = 0; z < 12; ++z)
        zoneName[z]->setText(readAlarm(QStringLiteral("ZoneLabel%1").arg(z + 1),
                                       QStringLiteral("Zone %1").arg(z + 1)));

    const QString newFile = programFile(kNewFileName);
    // The stored file path, by default NewFile.QEL in the program folder; only an empty stored
    // value is replaced and written back.
    CurrentFilePath = readAlarm(QStringLiteral("AlarmDir"), newFile);
    if (CurrentFilePath.isEmpty()) {
        // The file is opened below, once.
        Navigator1->CloseFile();
        CurrentFilePath = newFile;
        writeAlarm(QStringLiteral("AlarmDir"), CurrentFilePath);
    }
    CurrentFileTitle = fileTitleOf(CurrentFilePath);
    // Both stay off until the timer's rules enable them.
    cmdAdd->setEnabled(false);
    cmdRemove->setEnabled(false);
    Navigator1->OpenUserFile(CurrentFilePath);
    Label29->hide();
    // An empty file clears the list and shows the blinking hint.
    Label6->setText(QString::number(Navigator1->No_Of_rec));
    if (Navigator1->No_Of_rec == 0) {
        Navigator1->alarmList()->clear();
        Label29->show();
    }

    // The stored settings come after the file is opened and the lists are filled.
    loadStoredSettings();
    Label13->setVisible(true);
    ClockAddress1->setVisible(true);
    Label1->setVisible(true);
    ClockIP->setVisible(true);

    // Loading ends before the first tick, so the rules enable the controls at once rather than 300
    // ms later.
    m_loading = false;
    DayofWeek_Timer();
    DayofWeek->start();
    CreateTimer->start();
}

// The stored settings, each taking its own default when the stored text
// cannot be used: a bad value never stops the load or rewrites the others.
void Alarmentry::loadStoredSettings() {
    ClockAddress1->setEditText(ReadIni(QStringLiteral("Main"), QStringLiteral("ClockAddr"),
                                       QStringLiteral("0"), dataIniPath()));
    ActiveGroup->setEditText(readAlarm(QStringLiteral("ActiveGroup"), QStringLiteral("1")));
    // Stored text that setValueFromText cannot use gives 0 instead of stopping the load.
    if (!Advanced->setValueFromText(readAlarm(QStringLiteral("Advanced"), QStringLiteral("0"))))
        Advanced->setValue(0);
    Advanced_Click();

    // The pickers' present dates are the fallbacks for unreadable stored dates.
    const QDate start = DTPicker12->date();
    const QDate end = DTPicker13->date();
    DTPicker12->setDate(
        dateFromText(readAlarm(QStringLiteral("BegAlarmDate"), dateText(start))).value_or(start));
    DTPicker13->setDate(
        dateFromText(readAlarm(QStringLiteral("EndAlarmDate"), dateText(end))).value_or(end));

    const QString range = readAlarm(QStringLiteral("DateRangeNumber"), QStringLiteral(" 1"));
    // Kept as stored, spaces included, when it reads as a whole number from 0 to 21; otherwise "
    // 1".
    DateRangeNumber->setEditText(wholeFromText(range, 0, kRanges + 1) ? range
                                                                      : QStringLiteral(" 1"));

    const QDate rangeStart = DTPicker12->date();
    const QDate rangeEnd = DTPicker13->date();
    // For each range: its schedule (default 1, refused outside the int16 range), its start date
    // and its end date, the two dates defaulting to the pickers' dates.
    for (int n = 1; n <= kRanges; ++n) {
        SchedAssignarray[n] =
            int16_t(wholeFromText(
                        readAlarm(QStringLiteral("SchedAssignarray%1").arg(n), QStringLiteral("1")),
                        INT16_MIN, INT16_MAX)
                        .value_or(1));
        DT12[n] = dateFromText(readAlarm(QStringLiteral("DT12%1").arg(n), dateText(rangeStart)))
                      .value_or(rangeStart);
        DT13[n] = dateFromText(readAlarm(QStringLiteral("DT13%1").arg(n), dateText(rangeEnd)))
                      .value_or(rangeEnd);
    }
    const int r = wholeNumber(DateRangeNumber->currentText());
    // The range number is clamped to 0..kRanges + 1, the span accepted above; " 1" gives 1 and
    // shows range 1's schedule.
    SchedAssign->setEditText(QString::number(SchedAssignarray[std::clamp(r, 0, kRanges + 1)]));

    {
        // The blocker keeps stateChanged from running SortList_Click here; it runs once,
        // explicitly, after.
        const QSignalBlocker quiet(SortList);
        if (!SortList->setValueFromText(readAlarm(QStringLiteral("Sorted"), QStringLiteral("0"))))
            SortList->setValue(0);
    }
    SortList_Click();

    // Date ranges are usable only when the active schedule reads as 0; blank or unreadable text
    // also reads as 0.
    enableDateRangeGroup(numericValue(ActiveGroup->currentText()) == 0);
}

void Alarmentry::enableDateRangeGroup(bool on) {
    for (QWidget* w : std::initializer_list<QWidget*>{
             Label17, Label25, Label26, Label34, Label23, Label27, Label22, DateRangeNumber,
             DTPicker12, DTPicker13, Frame3, SendDates, Label31, SchedAssign})
        w->setEnabled(on);
}

void Alarmentry::Form_Unload() {
    // Timers stop first, so no tick touches controls of a window being unloaded.
    DayofWeek->stop();
    CreateTimer->stop();
    if (m_player) m_player->stop();
    // A description or state typed but not yet confirmed is kept too.
    if ((m_captionEdited || m_toggleEdited) && !Navigator1->ModifyRecord())
        ShowErrorMessage(Navigator1->errorDescription());
    // The file is closed before the settings are written.
    Navigator1->CloseFile();

    writeAlarm(QStringLiteral("AlarmDir"), CurrentFilePath);
    WriteIni(QStringLiteral("Main"), QStringLiteral("ClockAddr"), ClockAddress1->currentText(),
             dataIniPath());
    writeAlarm(QStringLiteral("ActiveGroup"), ActiveGroup->currentText());
    writeAlarm(QStringLiteral("advanced"), QString::number(Advanced->value()));
    writeAlarm(QStringLiteral("BegAlarmDate"), dateText(DTPicker12->date()));
    writeAlarm(QStringLiteral("EndAlarmDate"), dateText(DTPicker13->date()));
    writeAlarm(QStringLiteral("DateRangeNumber"), DateRangeNumber->currentText());
    writeAlarm(QStringLiteral("Sorted"), QString::number(SortList->value()));

    // The UDP link is closed always; the serial port only when it is open.
    udpBroadcast->close();
    SerialLink& port = mainSerialPort();
    if (port.portOpen()) port.setPortOpen(false);
}

// ---- Record editing --------------------------------------------------------

bool Alarmentry::settingByCode() const {
    // True while this window sets controls itself or while the store fills them from a record;
    // handlers then write nothing.
    return m_settingByCode || Navigator1->filling();
}

bool Alarmentry::noAlarmRecordShown() const {
    // False when no record is shown (Current_rec below 1); otherwise compares the record's trimmed
    // NoAlarmText field with "No Alarm".
    return Navigator1->Current_rec >= 1 &&
           Navigator1->record().trimmed(RecordField::NoAlarmText) == QLatin1String("No Alarm");
}

void Alarmentry::commit() {
    // The flags are cleared before writing, so a failed write is not tried again on leaving or on
    // unload.
    m_captionEdited = m_toggleEdited = false;
    // After a write the file is reopened at the same record, so the list shows the change; either
    // failure goes to storeFailed.
    if (!Navigator1->ModifyRecord() || !Navigator1->ReopenFile(Navigator1->Current_rec))
        storeFailed();
}

void Alarmentry::writeOnly() {
    m_captionEdited = m_toggleEdited = false;
    // Writes the record without reopening, so the list is not rebuilt.
    if (!Navigator1->ModifyRecord()) storeFailed();
}

void Alarmentry::storeFailed() {
    ShowErrorMessage(Navigator1->errorDescription());
    // Count and list as the file has them now; a second failure has been
    // told already.
    Navigator1->ReopenFile(Navigator1->Current_rec);
    // The count and list follow the reopened file, whatever the failed write left in it.
    Label6->setText(QString::number(Navigator1->No_Of_rec));
    if (Navigator1->No_Of_rec == 0) Navigator1->alarmList()->clear();
}

void Alarmentry::AlarmTime_Change() {
    if (!settingByCode()) commit();
}

void Alarmentry::AlarmToggle_Validate() {
    // Leaving the state box commits only when the operator changed it there.
    if (m_toggleEdited) commit();
}

void Alarmentry::recordBox_MouseUp() {
    if (!settingByCode()) commit();
}

void Alarmentry::TxtCap_LostFocus() {
    if (m_captionEdited) commit();
}

void Alarmentry::TxtCap_Enter() {
    // Enter commits whether or not the text changed.
    commit();
}

void Alarmentry::Slider2_Click() {
    // A slider moved with no record shown writes nothing.
    if (!settingByCode() && Navigator1->Current_rec >= 1) commit();
}

void Alarmentry::AssignedAlarmSched_Click() {
    // Only the record is written; the list is not rebuilt.
    if (Navigator1->Current_rec >= 1) writeOnly();
}

void Alarmentry::IndivPulse_Click() {
    if (Navigator1->Current_rec >= 1) writeOnly();
}

void Alarmentry::dayPreset_Click(int button) {
    // Sunday first, for Command3 ("Everyday") to Command8 ("None").
    static const char* const kPresets[6] = {"1111111", "0111110", "1000001",
                                            "0101010", "0010100", "0000000"};
    // Only buttons 3 to 8 have a pattern; other numbers do nothing.
    if (button < 3 || button > 8) return;
    {
        // The rollback restores the flag at the end of the block, so the seven box changes make
        // one commit afterwards instead of seven.
        const QScopedValueRollback quiet(m_settingByCode, true);
        // Each character gives one day, Sunday first: button 4 ("Mon-Fri") is "0111110", so Sunday
        // and Saturday are cleared.
        for (int d = 0; d < 7; ++d) dayBox[d]->setValue(kPresets[button - 3][d] - '0');
    }
    commit();
}

void Alarmentry::cmdAdd_Click() {
    Navigator& store = *Navigator1;
    // At 99 records the button does nothing.
    if (store.No_Of_rec >= 99) return;  // a file holds at most 99 records
    {
        // The new record's look; none of it is an edit of the record shown.
        const QScopedValueRollback quiet(m_settingByCode, true);
        Label29->hide();
        TxtCap->clear();
        AlarmTime->setTime(QTime(0, 0, 0));
        ChannelCheck1->setValue(1);
        ChannelCheck2->setValue(0);
        // The new record starts at volume 12, relay 1 on, relay 2 off.
        Slider2->setValue(12);
        AssignedAlarmSched->setEditText(QStringLiteral("1"));
        AlarmToggle->setEditText(QStringLiteral("Inactive"));
        IndivPulse->setEditText(QString());
        if (ActiveGroup->currentText().trimmed().isEmpty())
            ActiveGroup->setEditText(QStringLiteral("1"));
        for (SettingCheckBox* b : dayBox) b->setValue(1);
        // Only zone 1 is set in a new record.
        for (int z = 0; z < 12; ++z) zoneBox[z]->setValue(z == 0 ? 1 : 0);
        ClockIP->setText(RemoteIP);
        // The next tick enables them again, since every day is set.
        for (QWidget* w : std::initializer_list<QWidget*>{AlarmTime, ChannelCheck1, ChannelCheck2,
                                                          AlarmToggle, IndivPulse})
            w->setEnabled(false);
    }
    // The count grows first, so the new record gets the next number and becomes the current one
    // before it is written.
    store.No_Of_rec += 1;
    store.SetText(QString::number(store.No_Of_rec));
    store.Current_rec = store.No_Of_rec;
    if (!store.ModifyRecord()) storeFailed();
    // The operator types the description next.
    TxtCap->setFocus();
}

void Alarmentry::cmdRemove_Click() {
    Navigator& store = *Navigator1;
    const int32_t count = store.No_Of_rec;
    const int32_t current = store.Current_rec;
    // With no records or no valid current record nothing is removed.
    if (count == 0 || current < 1 || current > count) return;
    // The file is closed before removeRecordFromFile rewrites it, and reopened afterwards in every
    // case.
    store.CloseFile();
    QString error;
    if (!removeRecordFromFile(store.strReopenfilename, current, &error)) {
        ShowErrorMessage(error);
        // After a failed removal the file is reopened at the same record and the count reread.
        store.ReopenFile(current);
        Label6->setText(QString::number(store.No_Of_rec));
        return;
    }
    // The record that moved into its place, or the new last one.
    const int32_t show = current >= count ? current - 1 : current;
    if (!store.ReopenFile(show)) {
        storeFailed();
        return;
    }
    Label6->setText(QString::number(store.No_Of_rec));
    if (store.No_Of_rec == 0) {
        Navigator1->alarmList()->clear();
        Label29->show();
    }
}

void Alarmentry::listview1_Click() {
    if (Navigator1->No_Of_rec == 0) return;
    const QModelIndex selected = listview1->currentIndex();
    if (!selected.isValid()) return;
    // The row is mapped to its record number, since a sorted list's rows are not in record order.
    Navigator1->GetRecord(Navigator1->alarmList()->recordAt(selected.row()));
}

bool Alarmentry::eventFilter(QObject* watched, QEvent* event) {
    if (watched == TxtCap && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            TxtCap_Enter();
            return true;  // the key itself goes nowhere
        }
    }
    // After a key release, such as an arrow moving the current row, the record under the current
    // row is shown; the event still goes on.
    if (watched == listview1 && event->type() == QEvent::KeyRelease) listview1_Click();
    return Form::eventFilter(watched, event);
}

// ---- Addressing and list options -------------------------------------------

void Alarmentry::Advanced_Click() {
    // The address controls are shown whatever the box says.
    Label13->setVisible(true);
    ClockAddress1->setVisible(true);
}

void Alarmentry::SortList_Click() {
    const bool sorted = SortList->value() == 1;
    listview1->setSortingEnabled(sorted);
    // Sorting is always by column 0, ascending.
    if (sorted) listview1->sortByColumn(0, Qt::AscendingOrder);
    listview1->header()->setSectionsClickable(false);  // by "Time" only
    // The choice is stored at once as "1" or "0".
    writeAlarm(QStringLiteral("Sorted"), sorted ? QStringLiteral("1") : QStringLiteral("0"));
    // Without an open file there is nothing to list again.
    if (Navigator1->openedBy() == Navigator::FileSet::Schedule &&
        !Navigator1->ReopenFile(Navigator1->Current_rec))
        storeFailed();
}

void Alarmentry::ClockAddress1_Click() {
    const QString text = ClockAddress1->currentText();
    // Right-justified to two characters: "5" becomes " 5", "123" becomes "23"; the INI gets the
    // text as typed.
    ClockAddr = (QStringLiteral("  ") + text.trimmed()).right(2);
    WriteIni(QStringLiteral("Main"), QStringLiteral("ClockAddr"), text, dataIniPath());
}

void Alarmentry::ClockIP_Click() {
    RemoteIP = ClockIP->text();
    WriteIni(QStringLiteral("CommMethod"), QStringLiteral("RemoteIP"), RemoteIP, dataIniPath());
    // Frames sent after this go to the new address.
    udpBroadcast->setRemoteHost(RemoteIP);
}

void Alarmentry::cmdExit_Click() {
    // The address is stored before the window unloads.
    ClockAddress1_Click();
    unload();
}

void Alarmentry::zoneName_Change(int zone) {
    // Zones are numbered from 1; zoneName is indexed from 0.
    writeAlarm(QStringLiteral("ZoneLabel%1").arg(zone), zoneName[zone - 1]->text());
}

// ---- Sound preview ---------------------------------------------------------

void Alarmentry::setSoundPlayer(std::unique_ptr<SoundPlayer> player) {
    m_player = std::move(player);
    // Playback failures are reported in a message box naming the file and the reason.
    if (m_player)
        m_player->setFailureHandler([](const QString& path, const QString& reason) {
            msgBox(QStringLiteral("Cannot play the sound file %1: %2").arg(path, reason),
                   MbOkOnly | MbExclamation, QString::fromLatin1(kAppTitle));
        });
}

SoundPlayer& Alarmentry::player() {
    // Created on first use, so a player given through setSoundPlayer beforehand is kept.
    if (!m_player) setSoundPlayer(std::make_unique<MediaSoundPlayer>());
    return *m_player;
}

void Alarmentry::playSound(const QString& fileName) {
    // Sound files are looked up in the program folder.
    player().play(programFile(fileName));
}

void Alarmentry::Command2_Click() {
    const std::optional<QString> code =
        AlarmFunctionCode(IndivPulse->currentText(), FunctionRange::WholeTable);
    // The file is "00" plus the function's code plus ".mp3", a code of 12 giving "0012.mp3"; a
    // function with no code plays nothing.
    if (code) playSound(QStringLiteral("00") + *code + QStringLiteral(".mp3"));
}

void Alarmentry::Command9_Click() {
    player().stop();
    // After stopping, a fixed file from the program folder is played.
    playSound(QStringLiteral("0062.mp3"));
}

// ---- Timers ----------------------------------------------------------------

void Alarmentry::DayofWeek_Timer() {
    std::array<int, 7> days{};
    // The day boxes' values go to the rules in Sunday-first order.
    for (int d = 0; d < 7; ++d) days[d] = dayBox[d]->value();
    const EditorEnabled e = editorEnabled(days, ActiveGroup->currentText(), noAlarmRecordShown());
    for (QWidget* w : std::initializer_list<QWidget*>{ChannelCheck1, ChannelCheck2, AlarmToggle})
        w->setEnabled(e.alarmFields);
    AlarmTime->setEnabled(e.timeAndFunction);
    IndivPulse->setEnabled(e.timeAndFunction);
    for (QWidget* w : std::initializer_list<QWidget*>{
             DateRangeNumber, SchedAssign, DTPicker12, DTPicker13, SendDates, Frame3, Label17,
             Label22, Label23, Label26, Label27, Label34, Label11, Label18, Label31})
        w->setEnabled(e.dateRanges);
    for (QWidget* w : std::initializer_list<QWidget*>{
             Command2, Command9, Frame4, Label10, Label9, Frame2, Command3, Command4, Command5,
             Command6, Command7, Command8, cmdAdd, cmdRemove})
        w->setEnabled(e.recordEditing);
    for (SettingCheckBox* b : zoneBox) b->setEnabled(e.recordEditing);
    for (SettingCheckBox* b : dayBox) b->setEnabled(e.recordEditing);
    Label1->setVisible(true);
    ClockIP->setVisible(true);
    // During a send the lock is applied again, as the rules above would otherwise re-enable
    // controls it locks.
    if (sending()) applySendLock(true);

    const QDateTime now = currentDateTime();
    statusPanel[1]->setText(dateText(now.date()));
    // The status panels show the date and the time to the minute, once each tick.
    statusPanel[2]->setText(now.time().toString(QStringLiteral("HH:mm")));
}

void Alarmentry::CreateTimer_Timer() {
    // Toggling the enabled state makes the hint blink every 500 ms.
    Label29->setEnabled(!Label29->isEnabled());
}

}  // namespace qel

namespace qel {

// ---- Sending -----------------------------------------------------------------

// Locks the window while a sender waits; the last one out unlocks it.
class Alarmentry::SendLock {
public:
    explicit SendLock(Alarmentry* w) : m_w(w) {
        // Nested senders, such as Command1_Click calling sendDateRanges, share one lock; only the
        // first applies it.
        if (m_w->m_sendLock++ == 0) m_w->applySendLock(true);
    }
    ~SendLock() {
        // Only the last lock out unlocks, and the destructor runs on every early return of a
        // sender.
        if (--m_w->m_sendLock == 0) m_w->applySendLock(false);
    }
    SendLock(const SendLock&) = delete;
    SendLock& operator=(const SendLock&) = delete;

private:
    Alarmentry* m_w;
};

void Alarmentry::applySendLock(bool locked) {
    // The record area is locked but for what a manual alarm takes (the zone
    // boxes, the alarm function and the volume): an alarm can still be
    // sounded while a schedule goes out. Those keep working as they always
    // do; the rules of the user-interface timer decide them.
    for (QWidget* w : std::initializer_list<QWidget*>{
             TxtCap,          AlarmTime,     AlarmToggle,        Command2,
             Command9,        IndivDuration, AssignedAlarmSched, Frame1,
             Frame2,          cmdAdd,        cmdRemove,          cmdExit,
             Navigator1,      listview1,     SortList,           Advanced,
             ClockAddress1,   ClockIP,       ActiveGroup,        Frame3,
             DateRangeNumber, SchedAssign,   DTPicker12,         DTPicker13,
             SendDates,       Command1})
        w->setEnabled(!locked);
    // Zone names and the file menu are locked as well.
    for (QLineEdit* name : zoneName) name->setEnabled(!locked);
    for (QAction* a : {mnuNewFile, mnuFileOpen, mnuFileSave}) a->setEnabled(!locked);
    AlarmMenu->menuAction()->setEnabled(!locked);
    // Which of them the rules enable at all.
    if (!locked && isLoaded() && !m_loading) DayofWeek_Timer();
}

bool Alarmentry::mayGoOn() const {
    // After any pause or message box the window may have been unloaded or the program may be
    // quitting; senders stop then.
    return isLoaded() && !applicationQuitting();
}

void Alarmentry::closeEvent(QCloseEvent* event) {
    // Refused as the disabled Exit is; quitting the program still closes.
    if (sending() && !applicationQuitting()) {
        event->ignore();
        return;
    }
    Form::closeEvent(event);
}

void Alarmentry::ActiveGroup_Click() {
    // A click during another send is ignored.
    if (sending()) return;
    const SendLock lock(this);
    // The chosen schedule is stored before anything goes out.
    writeAlarm(QStringLiteral("ActiveGroup"), ActiveGroup->currentText());
    Label15->setText(QStringLiteral("Wait"));
    Label15->show();
    // A failure is reported but the frame still goes out.
    if (!Navigator1->SetScheduleNumber()) ShowErrorMessage(Navigator1->errorDescription());
    // The message box ran the event loop, so the window may be gone.
    if (!mayGoOn()) return;
    ClockAddr = QString::fromLatin1(ZeroPadded(ClockAddress1->currentText().trimmed()));
    SendClockFrame(ActiveScheduleFrame(ClockAddr, trimBlanks(ActiveGroup->currentText())),
                   SendRule::ByBoxes, *udpBroadcast, RemoteHostStep::KeepLast);
    if (!mayGoOn()) return;
    // Waits seven send delays before hiding "Wait"; with AlarmDelay 0 or negative the pause
    // returns at once.
    Pause(7 * AlarmDelay);
    if (!mayGoOn()) return;
    Label15->hide();
}

void Alarmentry::sendRangeDate(const QString& address, int n, bool start) {
    // Range 3's start date is key "DT123", its end date "DT133".
    const QString key = (start ? QStringLiteral("DT12%1") : QStringLiteral("DT13%1")).arg(n);
    // The matching picker's date is the default when the key is missing.
    const QDate fallback = (start ? DTPicker12 : DTPicker13)->date();
    const std::optional<QDate> d = dateFromText(readAlarm(key, dateText(fallback)));
    if (!d) {
        // Never the previous range's date: this frame is left out.
        msgBox(QStringLiteral("Type mismatch"), MbOkOnly | MbCritical, QStringLiteral("13"));
        return;
    }
    const QString range = QString::number(n);
    // Day, month and year go out as plain numbers, with no padding.
    const QString day = QString::number(d->day());
    const QString month = QString::number(d->month());
    const QString year = QString::number(d->year());
    SendClockFrame(start ? DateRangeStartFrame(address, range, day, month, year)
                         : DateRangeEndFrame(address, range, day, month, year),
                   SendRule::ByBoxes, *udpBroadcast, RemoteHostStep::KeepLast);
}

void Alarmentry::SendDates_Click() {
    // A click during another send is ignored.
    if (sending()) return;
    sendDateRanges();
}

void Alarmentry::sendDateRanges() {
    const SendLock lock(this);
    const QString address = ClockAddress1->currentText();
    // The address is stored as typed; frames use its zero-padded form set just after.
    ClockAddr = QString::fromLatin1(BlankPadded(address, 2));
    WriteIni(QStringLiteral("Main"), QStringLiteral("ClockAddr"), address, dataIniPath());
    ClockAddr = QString::fromLatin1(ZeroPadded(address.trimmed()));
    // The batch keeps its address: a manual alarm sent meanwhile sets
    // ClockAddr in its own form.
    const QString batchAddress = ClockAddr;
    Label15->show();
    Label12->show();
    // Each range sends its schedule, then its start and end dates, with a pause after each frame:
    // 60 frames for 20 ranges, then the save frame.
    for (int n = 1; n <= kRanges; ++n) {
        Label15->setText(QString::number(n));
        const QString schedule =
            trimBlanks(readAlarm(QStringLiteral("SchedAssignarray%1").arg(n), QStringLiteral("1")));
        SendClockFrame(DateRangeScheduleFrame(batchAddress, QString::number(n), schedule),
                       SendRule::ByBoxes, *udpBroadcast, RemoteHostStep::KeepLast);
        if (!mayGoOn()) return;
        Pause(AlarmDelay);
        if (!mayGoOn()) return;
        for (bool start : {true, false}) {
            sendRangeDate(batchAddress, n, start);
            if (!mayGoOn()) return;
            Pause(AlarmDelay);
            if (!mayGoOn()) return;
        }
    }
    // The save frame comes last, with no pause after it.
    SendClockFrame(SaveToFlashFrame(batchAddress), SendRule::ByBoxes, *udpBroadcast,
                   RemoteHostStep::KeepLast);
    // Restores the batch's address over any set by a manual alarm sent meanwhile.
    ClockAddr = batchAddress;
    if (!mayGoOn()) return;
    Label15->hide();
    Label12->hide();
}

void Alarmentry::Command1_Click() {
    if (sending()) return;
    const SendLock lock(this);
    // Schedule 0 means the date ranges go out first, under the same lock.
    if (trimBlanks(ActiveGroup->currentText()) == QLatin1String("0")) {
        sendDateRanges();
        if (!mayGoOn()) return;
    }
    const QString address = ClockAddress1->currentText();
    ClockAddr = QString::fromLatin1(BlankPadded(address, 2));
    WriteIni(QStringLiteral("Main"), QStringLiteral("ClockAddr"), address, dataIniPath());
    Label15->show();
    Label12->show();
    // All records go out twice, with a ten-second wait before the second pass; the file is
    // reopened after each pass so the list shows it again.
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            Label15->setText(QStringLiteral("Wait"));
            Pause(10 * 1000);
            if (!mayGoOn()) return;
        }
        Navigator1->SendAllRecords();
        if (!mayGoOn()) return;
        Navigator1->ReopenFile(Navigator1->Current_rec);
    }
    Label12->hide();
    Label15->hide();
}

void Alarmentry::Command10_Click() {
    // Also while a send waits: its frame goes out between the batch's.
    ClockAddr = QString::fromLatin1(RightJustified(ClockAddress1->currentText(), 2));
    int low = 0, high = 0;
    // Zones 1 to 6 become bits 0 to 5 of low, zones 7 to 12 bits 0 to 5 of high: zones 1, 3 and 8
    // give low 5 and high 2.
    for (int z = 0; z < 6; ++z) {
        if (zoneBox[z]->value() == 1) low += 1 << z;
        if (zoneBox[z + 6]->value() == 1) high += 1 << z;
    }
    const QString code = AlarmFunctionCode(IndivPulse->currentText(), FunctionRange::WholeTable)
                             .value_or(QStringLiteral("00"));
    SendClockFrame(ManualAlarmFrame(ClockAddr, QString::number(low), QString::number(high), code,
                                    QString::number(Slider2->value())),
                   SendRule::UdpAlways, *udpBroadcast, RemoteHostStep::KeepLast);
}

// ---- Date ranges -------------------------------------------------------------

int Alarmentry::rangeNumber() const {
    // The range box's text as a whole number, " 1" giving 1.
    return wholeNumber(DateRangeNumber->currentText());
}

void Alarmentry::DateRangeNumber_Click() {
    const int n = rangeNumber();
    // The stored schedule text is shown as it is, "1" when missing.
    SchedAssign->setEditText(
        readAlarm(QStringLiteral("SchedAssignarray%1").arg(n), QStringLiteral("1")));
    // Showing a range's stored dates is no edit of them.
    const QScopedValueRollback quiet(m_loading, true);
    for (auto [picker, key] : {std::pair{DTPicker12, QStringLiteral("DT12%1")},
                               std::pair{DTPicker13, QStringLiteral("DT13%1")}}) {
        const QDate now = picker->date();
        // Each picker shows its stored date, or keeps its present date when the key is missing or
        // unreadable.
        picker->setDate(dateFromText(readAlarm(key.arg(n), dateText(now))).value_or(now));
    }
}

void Alarmentry::SchedAssign_Click() {
    // Stored for the range the range box shows.
    writeAlarm(QStringLiteral("SchedAssignarray%1").arg(rangeNumber()), SchedAssign->currentText());
}

void Alarmentry::DTPicker12_Change() {
    if (!m_loading)
        writeAlarm(QStringLiteral("DT12%1").arg(rangeNumber()), dateText(DTPicker12->date()));
}

void Alarmentry::DTPicker13_Change() {
    if (!m_loading)
        writeAlarm(QStringLiteral("DT13%1").arg(rangeNumber()), dateText(DTPicker13->date()));
}

// ---- File menu ---------------------------------------------------------------

namespace {

const QString kFileFilter = QStringLiteral("QELAlarm files (*.qel);;All Files (*.*)");

QString folderOf(const QString& path) {
    return QFileInfo(path).absolutePath();
}

bool sameFile(const QString& a, const QString& b) {
    const QFileInfo fa(a), fb(b);
    // Canonical paths when both exist, so links to one file compare equal; otherwise absolute
    // paths.
    if (fa.exists() && fb.exists()) return fa.canonicalFilePath() == fb.canonicalFilePath();
    return fa.absoluteFilePath() == fb.absoluteFilePath();
}

// Writes bytes to path in one step: the old file stays whole on failure.
bool replaceWhole(const QString& path, const QByteArray& bytes, QString* error) {
    // On failure the message names the path and the reason.
    if (const FileError e = replaceFile(path, bytes); e != FileError::None) {
        *error = QStringLiteral("Cannot write %1: %2").arg(path, fileErrorText(e));
        return false;
    }
    return true;
}

}  // namespace

QString Alarmentry::Showopenbox() {
    const QString path = ui().getOpenFileName(this, QStringLiteral("Open Existing Alarm File"),
                                              folderOf(CurrentFilePath), kFileFilter);
    // A cancelled dialog returns an empty path and changes nothing.
    if (path.isEmpty()) return QString();
    // A name that is no regular file is reported; the current path stays.
    if (!QFileInfo(path).isFile()) {
        ShowErrorMessage(QStringLiteral("File not found: %1").arg(path));
        return QString();
    }
    // The current path changes only for a usable file, before the caller opens it.
    CurrentFilePath = path;
    CurrentFileTitle = fileTitleOf(path);
    return path;
}

QString Alarmentry::ShowNewSave() {
    QString name = ui().getSaveFileName(
        this, QStringLiteral("Save Alarm File"),
        QDir(folderOf(CurrentFilePath)).filePath(QStringLiteral("Alarm")), kFileFilter);
    if (name.isEmpty()) return QString();
    // Only a name with no suffix gets ".qel": "Alarm" becomes "Alarm.qel".
    if (QFileInfo(name).suffix().isEmpty()) {
        name += QStringLiteral(".qel");
        // The dialog asked about the name as typed, not this one.
        if (QFileInfo::exists(name) &&
            msgBox(QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(name),
                   MbYesNo | MbExclamation, QStringLiteral("Save Alarm File")) != IdYes)
            return QString();
    }
    return name;
}

void Alarmentry::mnuNewFile_Click() {
    // Ignored while a send is running.
    if (sending()) return;
    const QString newFile = programFile(kNewFileName);
    const QString previous = CurrentFilePath;
    // The file is closed before it is backed up and emptied.
    Navigator1->CloseFile();
    QString error;
    bool ok = true;
    // The backup is written only when the new file already exists.
    if (QFileInfo(newFile).exists()) {
        // What New empties is kept in the backup, and only when it was read
        // whole.
        FileError readError = FileError::None;
        // A file larger than kMaxWholeFileBytes or unreadable is not read whole, so nothing is
        // emptied.
        if (const auto old = readRegularFile(newFile, kMaxWholeFileBytes, &readError)) {
            ok = replaceWhole(programFile(QStringLiteral("QELAlarm.bak")), *old, &error);
        } else {
            error = QStringLiteral("Cannot read %1: %2").arg(newFile, fileErrorText(readError));
            ok = false;
        }
    }
    // Emptying replaces the file with zero bytes.
    if (ok) ok = replaceWhole(newFile, QByteArray(), &error);
    if (!ok) {
        ShowErrorMessage(error);
        // After a failure the file that was open before is reopened.
        Navigator1->OpenUserFile(previous);
        return;
    }
    CurrentFilePath = newFile;
    CurrentFileTitle = fileTitleOf(newFile);
    Navigator1->OpenUserFile(CurrentFilePath);
    writeAlarm(QStringLiteral("AlarmDir"), CurrentFilePath);
    Label6->setText(QString::number(Navigator1->No_Of_rec));
    Navigator1->alarmList()->clear();
    Label29->show();
}

void Alarmentry::mnuFileOpen_Click() {
    if (sending()) return;
    // Read before the open, since showing record 1 of the new file sets the box.
    const bool wasZero = trimBlanks(ActiveGroup->currentText()) == QLatin1String("0");
    // With a schedule file open, RecordIP runs first; a failure is reported and the open goes on.
    if (Navigator1->openedBy() == Navigator::FileSet::Schedule && !Navigator1->RecordIP())
        ShowErrorMessage(Navigator1->errorDescription());
    const QString previous = CurrentFilePath;
    // A cancelled dialog keeps the file that was open.
    const QString path = Showopenbox();
    if (path.isEmpty()) return;
    Navigator1->CloseFile();
    // If the new file will not open, the previous path and title come back and that file is
    // reopened.
    if (!Navigator1->OpenUserFile(path)) {
        CurrentFilePath = previous;
        CurrentFileTitle = fileTitleOf(previous);
        Navigator1->OpenUserFile(previous);
    }
    if (wasZero) {
        // Showing record 1 put its schedule in the box.
        ActiveGroup->setEditText(QStringLiteral("0"));
        // Schedule 0 is shown again and sent, as it was before the open.
        ActiveGroup_Click();
        if (!mayGoOn()) return;
    }
    Label6->setText(QString::number(Navigator1->No_Of_rec));
    if (Navigator1->No_Of_rec != 0) {
        Label29->hide();
    } else {
        Navigator1->alarmList()->clear();
        Label29->show();
    }
}

void Alarmentry::mnuFileSave_Click() {
    if (sending()) return;
    const QString name = ShowNewSave();
    // A cancelled dialog or the file already open does nothing.
    if (name.isEmpty() || sameFile(name, CurrentFilePath)) return;
    // The copy reports its own failure; the editor then stays on the old file.
    if (!Navigator1->SaveFileAs(name)) return;
    Navigator1->CloseFile();
    CurrentFilePath = name;
    CurrentFileTitle = fileTitleOf(name);
    // The editor goes on with the copy, under its new name.
    Navigator1->OpenUserFile(CurrentFilePath);
}

}  // namespace qel
