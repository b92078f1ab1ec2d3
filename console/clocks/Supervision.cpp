/*
 * Keeps a file of clock records shown in a list, lets the operator add, edit and remove records,
 * and runs monitor passes that send every record to the clocks over UDP. Navigator1 owns the open
 * file and the record count; this window reacts to clicks and keeps its settings in dataIniPath().
 * Form_Load reads the settings, binds the UDP port and starts both timers, and Form_Unload stops
 * them and writes the settings back. A pass runs inside Command3_Click and calls the poll methods
 * here to send frames, run events, pause and show progress. Because events keep running during a
 * pass, m_passRunning blocks editing until it ends. FrequencyTimer asks autoStartDecision each
 * second whether to start a pass, and UDP replies are left in PollReply.
 */
#include "Supervision.h"

#include "clockframe.h"
#include "clocktransport.h"
#include "configactions.h"
#include "controls.h"
#include "cp1252.h"
#include "filetitle.h"
#include "frmCommunications.h"
#include "inihelpers.h"
#include "navigator.h"
#include "recordlistmodel.h"
#include "recordremoval.h"
#include "pause.h"
#include "programfolder.h"
#include "seriallink.h"
#include "settingcheckbox.h"
#include "sharedstate.h"
#include "supervisionrules.h"
#include "ticksource.h"
#include "udplink.h"
#include "uiservices.h"

#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

namespace qel {
namespace {

// One port number serves as both the local bind and the remote port, so a broadcast request comes
// back to this window too; udpBroadcast_DataArrival drops it because it is no accepted reply.
constexpr quint16 kCommandPort = 16000;
// The list's columns: "Clock# + Description", "Master Time", "Slave Time",
// "Status".
constexpr int kColumnTwips[4] = {4300, 1500, 1500, 9800};
// Section for this window's own keys; ClockAddr lives under "Main" and RemoteIP under
// "CommMethod".
const QString kSection = QStringLiteral("Supervision");
// The same hint is the tooltip of both the list and the entry box, since typing into either path
// ends in a record entry.
const QString kEntryHint = QStringLiteral("Enter clock number, space, description, Enter");

// Built hidden: the monitor shows Label16 while running and Label4 on an alert, and each is hidden
// again by Stop or Clear Alert.
QLabel* colouredLabel(const QString& text, const char* colour) {
    auto* label = new QLabel(text);
    label->setStyleSheet(
        QStringLiteral("color: %1; font-weight: bold;").arg(QLatin1String(colour)));
    label->setVisible(false);
    return label;
}

// Used when the ini has no AlarmDir or a blank one; Form_Load then writes it back so the next
// start finds a value.
QString defaultFilePath() {
    return programFile(QStringLiteral("NewSupervision.QEL"));
}

}  // namespace

Supervision::Supervision(QWidget* parent) : Form(parent) {
    setWindowTitle(caption());
    buildControls();
    connectHandlers();
    // Wide enough for the list's four columns, "Status" (the result the
    // window exists for) included, as far as the screen allows; the list
    // grows with the window.
    int columns = 0;
    // Sums the four fixed column widths, 17100 twips in all, converted to pixels.
    for (int twips : kColumnTwips) columns += twipsToPixels(twips);
    const QMargins margins = layout()->contentsMargins();
    // Adds the frame on both sides and a vertical scrollbar's width, so the four columns fit
    // without a horizontal scrollbar once the list has many rows.
    const int listWidth = columns + 2 * listview2->frameWidth() +
                          style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, listview2);
    const QSize hint = sizeHint();
    resize(sizeWithinScreen(
        this, QSize(std::max(hint.width(), listWidth + margins.left() + margins.right()),
                    hint.height())));
}

Supervision::~Supervision() = default;

// Lays out the window from top to bottom, then creates the UDP link and both timers without
// starting them; Form_Load starts the timers after the settings are read.
void Supervision::buildControls() {
    auto* root = new QVBoxLayout(this);

    menuBar = new QMenuBar(this);
    SupervisionFile = menuBar->addMenu(QStringLiteral("File"));
    mnuNewSupervisionFile = SupervisionFile->addAction(QStringLiteral("New Supervision FIle"));
    mnuOpenSupervisionFile = SupervisionFile->addAction(QStringLiteral("Open Supervision File"));
    mnuSaveSupervisionFile =
        SupervisionFile->addAction(QStringLiteral("Save Supervision File as "));
    root->setMenuBar(menuBar);

    Label5 = new QLabel(QStringLiteral("Velmora Clock System Supervision/Monitor"));
    QFont heading = Label5->font();
    heading.setBold(true);
    // The heading is 1.4 times the default size, e.g. 9 pt becomes 12.6 pt.
    heading.setPointSizeF(heading.pointSizeF() * 1.4);
    Label5->setFont(heading);
    root->addWidget(Label5);

    listview2 = new QTreeView;
    listview2->setRootIsDecorated(false);
    listview2->setUniformRowHeights(true);
    listview2->setAllColumnsShowFocus(true);
    listview2->setSelectionMode(QAbstractItemView::SingleSelection);
    listview2->setSelectionBehavior(QAbstractItemView::SelectRows);
    listview2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    listview2->setToolTip(kEntryHint);
    listview2->setAccessibleName(QStringLiteral("Clock# + Description"));
    // The TypeWriter hint and fixed pitch keep the list monospaced even where Courier New is not
    // installed.
    QFont courier(QStringLiteral("Courier New"));
    courier.setStyleHint(QFont::TypeWriter);
    courier.setFixedPitch(true);
    listview2->setFont(courier);
    root->addWidget(listview2, 1);

    auto* grid = new QGridLayout;
    TxtCap = new QLineEdit;
    TxtCap->setToolTip(kEntryHint);
    lblCap = buddyLabel(QStringLiteral("Clock# + Space +  Description"), TxtCap);
    Label20 = new QLabel(QStringLiteral("(Press Enter to confirm entry.)"));
    grid->addWidget(lblCap, 0, 0);
    grid->addWidget(TxtCap, 0, 1, 1, 3);
    grid->addWidget(Label20, 1, 1, 1, 3);

    Label8 = new QLabel(QStringLiteral("Clock #:"));
    Label6 = new QLabel(QStringLiteral("0"));
    Label6->setAccessibleName(QStringLiteral("Clock #:"));
    Label21 = new QLabel;
    Label21->setAccessibleName(QStringLiteral("File"));
    Label21->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Label29 = new QLabel(QStringLiteral("Click the \"Create\" button to add a new alarm entry."));
    Label29->setVisible(false);
    Navigator1 = new Navigator;
    Navigator1->setSupervisionWindow(this);
    auto* countRow = new QHBoxLayout;
    countRow->addWidget(Navigator1);
    countRow->addSpacing(12);
    countRow->addWidget(Label8);
    countRow->addWidget(Label6);
    countRow->addSpacing(12);
    countRow->addWidget(Label21, 1);
    grid->addLayout(countRow, 2, 0, 1, 4);
    grid->addWidget(Label29, 3, 0, 1, 4);

    cmdAdd2 =
        captionButton(QStringLiteral("&Create New Record"),
                      QStringLiteral("Creates a new blank entry - complete fields as required"));
    cmdRemove = captionButton(QStringLiteral("&Remove Current Record"),
                              QStringLiteral("Immediately deletes the selected record"));
    SortList = new SettingCheckBox(QStringLiteral("Sort List"));
    SortList->setAccessibleName(SortList->text());
    SortList->setToolTip(QStringLiteral("Sorts the clock list by clock number"));
    auto* recordRow = new QHBoxLayout;
    recordRow->addWidget(cmdAdd2);
    recordRow->addWidget(cmdRemove);
    recordRow->addWidget(SortList);
    recordRow->addStretch();
    grid->addLayout(recordRow, 4, 0, 1, 4);
    root->addLayout(grid);

    // The target and the monitor.
    auto* target = new QGridLayout;
    ClockIP = new QLineEdit(QStringLiteral("255.255.255.255"));
    setTypingLimit(ClockIP, 15);
    ClockIP->setToolTip(
        QStringLiteral("Enter IP address for a specific display, or enter 255.255.255.255 to "
                       "address all clocks on the subnet"));
    Label1 = buddyLabel(QStringLiteral("Master Clock Network Address"), ClockIP);
    ClockAddress1 = new QComboBox;
    ClockAddress1->setEditable(true);
    // Typed addresses are not added to the 0 to 99 items; only the edit text changes, and
    // takeClockAddress reads that.
    ClockAddress1->setInsertPolicy(QComboBox::NoInsert);
    ClockAddress1->setToolTip(QStringLiteral("Clock address 0-99, 0=all clocks"));
    Label13 = buddyLabel(QStringLiteral("PC Command Address (0=All)"), ClockAddress1);
    target->addWidget(Label1, 0, 0);
    target->addWidget(ClockIP, 0, 1);
    target->addWidget(Label13, 1, 0);
    target->addWidget(ClockAddress1, 1, 1);

    Command3 = captionButton(QStringLiteral("Start Monitor"),
                             QStringLiteral("Manully start the monitor running"));
    Command4 = captionButton(QStringLiteral("Stop Monitor"));
    Label16 = colouredLabel(QStringLiteral("Monitoring Enabled"), "green");
    Label4 = colouredLabel(QStringLiteral("Clock Malfunction or No Response"), "red");
    Command1 =
        captionButton(QStringLiteral("Clear Alert"), QStringLiteral("Clears the alert message"));
    Command2 = captionButton(QStringLiteral("Open Activity Log"));
    auto* monitor = new QHBoxLayout;
    for (QWidget* w : {static_cast<QWidget*>(Command3), static_cast<QWidget*>(Command4),
                       static_cast<QWidget*>(Label16)})
        monitor->addWidget(w);
    monitor->addStretch();
    target->addLayout(monitor, 2, 0, 1, 2);
    auto* alert = new QHBoxLayout;
    alert->addWidget(Label4);
    alert->addWidget(Command1);
    alert->addStretch();
    alert->addWidget(Command2);
    target->addLayout(alert, 3, 0, 1, 2);

    // The automatic start.
    auto* autoStart = new QGroupBox;
    autoStart->setAccessibleName(QStringLiteral("Auto-Start Monitor"));
    auto* autoRow = new QHBoxLayout(autoStart);
    Label3 = new QLabel(QStringLiteral("Auto-Start Monitor"));
    autoRow->addWidget(Label3);
    // Exclusive group; each button's id equals its Option1 index, which is also the stored
    // Frequency value (0 Monthly, 1 Weekly, 2 Daily).
    auto* frequency = new QButtonGroup(this);
    const char* frequencies[] = {"Monthly", "Weekly", "Daily"};
    for (int i = 0; i < 3; ++i) {
        Option1[i] = new QRadioButton(QString::fromLatin1(frequencies[i]));
        Option1[i]->setAccessibleName(Option1[i]->text());
        Option1[i]->setToolTip(
            QStringLiteral("Freuqency of automicatic monitoring - starts at 02:00:40"));
        frequency->addButton(Option1[i], i);
        autoRow->addWidget(Option1[i]);
    }
    autoRow->addStretch();
    target->addWidget(autoStart, 4, 0, 1, 2);
    root->addLayout(target);

    cmdExit = captionButton(QStringLiteral("Exit"));
    // Escape acts as the Exit button, so it goes through cmdExit_Click and saves the address too.
    setEscapeButton(cmdExit);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(cmdExit);
    root->addLayout(bottom);

    udpBroadcast = new UdpLink(this);
    FrequencyTimer = new QTimer(this);
    // FrequencyTimer fires each second for the auto-start check, and DataTimer every 100 ms to
    // advance PollTicks.
    FrequencyTimer->setInterval(1000);
    DataTimer = new QTimer(this);
    DataTimer->setInterval(100);
}

void Supervision::connectHandlers() {
    connect(cmdExit, &QPushButton::clicked, this, &Supervision::cmdExit_Click);
    connect(ClockAddress1, &QComboBox::editTextChanged, this, &Supervision::ClockAddress1_Change);
    connect(ClockIP, &QLineEdit::textChanged, this, &Supervision::ClockIP_Change);
    connect(SortList, &QCheckBox::stateChanged, this, &Supervision::SortList_Click);
    connect(cmdAdd2, &QPushButton::clicked, this, &Supervision::cmdAdd2_Click);
    connect(cmdRemove, &QPushButton::clicked, this, &Supervision::cmdRemove_Click);
    // Enter is passed on as carriage return 13, the one key TxtCap_KeyPress acts on.
    connect(TxtCap, &QLineEdit::returnPressed, this, [this] { TxtCap_KeyPress(13); });
    connect(listview2, &QTreeView::clicked, this, &Supervision::listview2_Click);
    // The filter lets key releases in the list select a record the same way a mouse click does.
    listview2->installEventFilter(this);
    connect(mnuNewSupervisionFile, &QAction::triggered, this,
            &Supervision::mnuNewSupervisionFile_Click);
    connect(mnuOpenSupervisionFile, &QAction::triggered, this,
            &Supervision::mnuOpenSupervisionFile_Click);
    connect(mnuSaveSupervisionFile, &QAction::triggered, this,
            &Supervision::mnuSaveSupervisionFile_Click);
    connect(Command3, &QPushButton::clicked, this, &Supervision::Command3_Click);
    connect(Command4, &QPushButton::clicked, this, &Supervision::Command4_Click);
    connect(Command1, &QPushButton::clicked, this, &Supervision::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &Supervision::Command2_Click);
    for (int i = 0; i < 3; ++i)
        connect(Option1[i], &QRadioButton::toggled, this, [this, i](bool on) {
            // toggled fires for the button turned off as well; acting only on "on" writes the
            // setting once per change.
            if (on) Option1_Click(i);
        });
    connect(FrequencyTimer, &QTimer::timeout, this, &Supervision::FrequencyTimer_Timer);
    connect(DataTimer, &QTimer::timeout, this, &Supervision::DataTimer_Timer);
    connect(udpBroadcast, &UdpLink::dataArrival, this, &Supervision::udpBroadcast_DataArrival);
}

// --- Load and unload ------------------------------------------------------

void Supervision::Form_Load() {
    // The columns, in twips as the window was laid out.
    for (int i = 0; i < 4; ++i) listview2->setColumnWidth(i, twipsToPixels(kColumnTwips[i]));
    {
        // Filling the list is no change of the box's text.
        const QSignalBlocker quiet(ClockAddress1);
        // With signals blocked, clearing and filling 0 to 99 does not reach ClockAddress1_Change,
        // so the stored ClockAddr is not overwritten with an empty value.
        ClockAddress1->clear();
        for (int i = 0; i <= 99; ++i) ClockAddress1->addItem(QString::number(i));
        ClockAddress1->setEditText(QString());
    }

    MonitorMarker.clear();
    // Not blocked: this edit fires ClockAddress1_Change, which normalises ClockAddr and writes it
    // to the ini.
    ClockAddress1->setEditText(ClockAddr);

    RemoteIP = ReadIni(QStringLiteral("CommMethod"), QStringLiteral("RemoteIP"),
                       QStringLiteral("255.255.255.255"), dataIniPath());
    // A blank stored address falls back to broadcast and is written back, so the field never
    // starts empty.
    if (RemoteIP.trimmed().isEmpty()) {
        RemoteIP = QStringLiteral("255.255.255.255");
        WriteIni(QStringLiteral("CommMethod"), QStringLiteral("RemoteIP"), RemoteIP, dataIniPath());
    }

    // Replies must reach the window whenever it is loaded (and the automatic
    // start may begin a pass), so the link takes the port at once.
    udpBroadcast->setRemotePort(kCommandPort);
    // A failed bind is reported but loading goes on; the window then works without receiving any
    // replies.
    if (!udpBroadcast->bind(kCommandPort))
        msgBox(QStringLiteral("Unexpected error. Err %1 : %2")
                   .arg(udpBroadcast->errorNumber())
                   .arg(udpBroadcast->errorDescription()),
               MbOkOnly, QString::fromLatin1(kAppTitle));
    udpBroadcast->setRemoteHost(RemoteIP);  // every poll request sets it again
    // setText fires ClockIP_Change, which writes the same RemoteIP to the ini again.
    ClockIP->setText(RemoteIP);

    SerialLink& port = mainSerialPort();
    // The serial port is opened only when Check2 in frmCommunications is set and it is not open
    // already; a failure is reported and the window still loads.
    if (form<frmCommunications>()->Check2->value() == 1 && !port.portOpen()) {
        if (!port.setPortOpen(true))
            msgBox(QStringLiteral("Please check your comm settings"), MbExclamation,
                   QStringLiteral("ERROR"));
    }

    const int frequency = wholeNumber(
        ReadIni(kSection, QStringLiteral("Frequency"), QStringLiteral("0"), dataIniPath()));
    // An out-of-range value such as -1 or 3 checks no button, so selectedFrequency gives -1.
    // Checking a button fires Option1_Click, which rewrites the value, e.g. "2" checks Daily and
    // stores " 2".
    if (frequency >= 0 && frequency < int(Option1.size())) Option1[frequency]->setChecked(true);

    CurrentFilePath =
        ReadIni(kSection, QStringLiteral("AlarmDir"), defaultFilePath(), dataIniPath());
    if (CurrentFilePath.trimmed().isEmpty()) {
        CurrentFilePath = defaultFilePath();
        WriteIni(kSection, QStringLiteral("AlarmDir"), CurrentFilePath, dataIniPath());
    }
    CurrentFileTitle = fileTitleOf(CurrentFilePath);
    setWindowTitle(fileCaptionPrefix() + CurrentFileTitle);

    // Both record buttons start disabled; setEditingEnabled(true) never turns them back on.
    cmdAdd2->setEnabled(false);
    cmdRemove->setEnabled(false);
    // showEmptyState right after sets the count label and the empty hint from whatever count the
    // open gave.
    Navigator1->OpenUserFile2(CurrentFilePath);  // a file it cannot open is reported there
    showEmptyState();

    ClockAddress1->setEditText(ReadIni(QStringLiteral("Main"), QStringLiteral("ClockAddr"),
                                       QStringLiteral("0"), dataIniPath()));
    // setValueFromText fails on a stored text that is no value of the box. The else branch then
    // writes " 0" as ClockAddr and 0 as Sorted, and unchecks the box.
    if (SortList->setValueFromText(
            ReadIni(kSection, QStringLiteral("Sorted"), QStringLiteral("0"), dataIniPath()))) {
        SortList_Click();
    } else {
        // A stored value that is no value of the box puts both back.
        WriteIni(QStringLiteral("Main"), QStringLiteral("ClockAddr"), QStringLiteral(" 0"),
                 dataIniPath());
        SortList->setValue(0);
        WriteIni(kSection, QStringLiteral("Sorted"), QStringLiteral("0"), dataIniPath());
        SortList_Click();
    }

    // Seeds the previous tick with the load time, so the first auto-start check compares two real
    // times.
    m_previousTick = currentDateTime();
    FrequencyTimer->start();
    DataTimer->start();
}

void Supervision::Form_Unload() {
    // Nothing here pauses: a pass waiting in a pause finds the window unloaded
    // when it wakes, and ends.
    FrequencyTimer->stop();
    // The timers stop first so no tick starts a pass while the settings are written and the file
    // closed.
    DataTimer->stop();
    Navigator1->CloseFile2();
    WriteIni(kSection, QStringLiteral("AlarmDir"), CurrentFilePath, dataIniPath());
    WriteIni(QStringLiteral("Main"), QStringLiteral("ClockAddr"), ClockAddress1->currentText(),
             dataIniPath());
    // The final address written is the box text as typed, not the justified ClockAddr.
    WriteIni(kSection, QStringLiteral("Sorted"), QString::number(SortList->value()), dataIniPath());
    udpBroadcast->close();
}

// --- Address, target and options -------------------------------------------

void Supervision::takeClockAddress() {
    // ClockAddr keeps the trimmed text in the two-place form RightJustified gives, while the ini
    // keeps the box's text as shown.
    ClockAddr = QString::fromLatin1(RightJustified(ClockAddress1->currentText().trimmed(), 2));
    WriteIni(QStringLiteral("Main"), QStringLiteral("ClockAddr"), ClockAddress1->currentText(),
             dataIniPath());
}

void Supervision::cmdExit_Click() {
    // Takes the address before unloading, so a value typed last is saved even if no edit signal
    // has run yet.
    takeClockAddress();
    unload();
}

void Supervision::ClockAddress1_Change() {
    takeClockAddress();
}

void Supervision::ClockIP_Change() {
    RemoteIP = ClockIP->text();
    WriteIni(QStringLiteral("CommMethod"), QStringLiteral("RemoteIP"), RemoteIP, dataIniPath());
}

void Supervision::SortList_Click() {
    // The store lists the rows in order (the list itself never re-sorts: a
    // row's position means nothing, its record number is what counts).
    WriteIni(kSection, QStringLiteral("Sorted"), QString::number(SortList->value()), dataIniPath());
    // Redisplays at the current record, and only when the supervision file set is the one open;
    // otherwise there is no list to refresh.
    if (Navigator1->openedBy() == Navigator::FileSet::Supervision) reopen(Navigator1->Current_rec);
}

void Supervision::Option1_Click(int index) {
    // Stored with a leading space, e.g. Weekly (index 1) is written as " 1"; Form_Load reads it
    // back through wholeNumber.
    WriteIni(kSection, QStringLiteral("Frequency"), QLatin1Char(' ') + QString::number(index),
             dataIniPath());
}

bool Supervision::supervisionSorted() {
    return SortList->value() == 1;
}

// Returns -1 when no button is checked; autoStartDecision receives that value unchanged.
int Supervision::selectedFrequency() const {
    for (int i = 0; i < int(Option1.size()); ++i)
        if (Option1[i]->isChecked()) return i;
    return -1;
}

int Supervision::DayOfTheWeek_I(const QDate& date) {
    return qel::DayOfTheWeek_I(date);
}

// --- The monitor --------------------------------------------------------------

void Supervision::setEditingEnabled(bool on) {
    // Disabling also disables both record buttons, while enabling leaves them as they are.
    TxtCap->setEnabled(on);
    Navigator1->setEnabled(on);
    SortList->setEnabled(on);
    SupervisionFile->setEnabled(on);
    if (!on) {
        cmdAdd2->setEnabled(false);
        cmdRemove->setEnabled(false);
    }
}

void Supervision::showRunning() {
    Label16->setVisible(true);
    Command3->setEnabled(false);
    // Exit is disabled while monitoring shows, so the window cannot be left through Exit during a
    // pass.
    cmdExit->setEnabled(false);
}

void Supervision::Command3_Click() {
    // FrequencyTimer can call this after the window has unloaded but before its timer stops;
    // nothing starts then.
    if (!isLoaded()) return;
    // One pass at a time: Start during a pass that Stop left running shows
    // that pass again.
    if (m_passRunning) {
        showRunning();
        return;
    }
    takeClockAddress();
    showRunning();
    setEditingEnabled(false);
    m_passRunning = true;
    // Cleared for each pass, so pollSend reports the first send failure of every pass once.
    m_sendFailureReported = false;
    emit monitorPassStarted();
    // The whole pass runs inside this call. Events are processed during it, so Start, Stop, timer
    // ticks and unloading can all happen before it returns.
    Navigator1->SendAllRecords2();
    m_passRunning = false;
    // The window may have unloaded during the pass; then the controls are left as they are.
    if (!isLoaded()) return;
    setEditingEnabled(true);
    // The list as the pass left it (a window without a file has nothing to
    // show, and was told so when the file would not open).
    if (Navigator1->openedBy() == Navigator::FileSet::Supervision) reopen(Navigator1->Current_rec);
    // Puts the Start and Exit buttons and the monitoring label back as Stop would.
    Command4_Click();
}

void Supervision::Command4_Click() {
    // A running pass is not cut short: it goes on to its last clock, so that
    // no clock keeps an earlier pass's result unmarked.
    Label16->setVisible(false);
    // Only the display changes, so Start during a still-running pass reaches the m_passRunning
    // branch.
    Command3->setEnabled(true);
    cmdExit->setEnabled(true);
}

void Supervision::Command1_Click() {
    Label4->setVisible(false);
}

void Supervision::Command2_Click() {
    openActivityLogClicked(this);
}

void Supervision::FrequencyTimer_Timer() {
    const QDateTime now = currentDateTime();
    const AutoStartDecision d =
        autoStartDecision(selectedFrequency(), now, m_previousTick, MonitorMarker, m_passRunning);
    // The tick and marker are stored before Command3_Click, because the pass runs inside it and
    // nested ticks would otherwise compare against a stale previous tick.
    m_previousTick = now;
    MonitorMarker = d.monitorMarker;
    if (d.start) Command3_Click();
}

void Supervision::DataTimer_Timer() {
    // nextPollTicks computes each 100 ms tick from the last value.
    PollTicks = nextPollTicks(PollTicks);
}

void Supervision::udpBroadcast_DataArrival() {
    // Only the newest accepted reply stays; requests (our own, back from a
    // broadcast) and anything else are dropped.
    while (udpBroadcast->pendingCount() > 0) {
        // The loop drains every pending datagram, so a later accepted reply overwrites an earlier
        // one from the same batch.
        const QByteArray datagram = udpBroadcast->getData();
        if (parseTimePollReply(datagram)) PollReply = fromCp1252(datagram);
    }
}

// --- Records -----------------------------------------------------------------

void Supervision::unexpectedError(int number, const QString& text) {
    // Reports the error in the same form as the bind failure in Form_Load, titled with the
    // program's name.
    msgBox(QStringLiteral("Unexpected error. Err %1 : %2").arg(number).arg(text), MbOkOnly,
           QString::fromLatin1(kAppTitle));
}

bool Supervision::reopen(int32_t showrec) {
    // Returns false only after the error is shown, so callers need not report it again.
    if (Navigator1->ReopenFile2(showrec)) return true;
    unexpectedError(kFileAccessError, Navigator1->errorDescription());
    return false;
}

void Supervision::showEmptyState() {
    // Shows the record count in the "Clock #" label, which a pass overwrites with the clock being
    // polled.
    Label6->setText(QString::number(Navigator1->No_Of_rec));
    const bool empty = Navigator1->No_Of_rec == 0;
    // Clears the list only when the count is zero, so rows left from a closed file are not shown.
    if (empty) Navigator1->supervisionList()->clear();
    Label29->setVisible(empty);
}

void Supervision::cmdAdd2_Click() {
    // Ignored during a pass or when the open file set is not the supervision one.
    if (m_passRunning || Navigator1->openedBy() != Navigator::FileSet::Supervision) return;
    if (Navigator1->No_Of_rec >= kMaxRecords) return;
    Label29->setVisible(false);
    TxtCap->clear();
    ClockIP->setText(RemoteIP);
    // Appends after the last record, e.g. with 5 records the new one is record 6 and becomes
    // current before ModifyRecord2 writes it.
    Navigator1->No_Of_rec += 1;
    Navigator1->SetText2(QString::number(Navigator1->No_Of_rec));
    Navigator1->Current_rec = Navigator1->No_Of_rec;
    if (!Navigator1->ModifyRecord2()) {
        unexpectedError(kFileAccessError, Navigator1->errorDescription());
        // A failed write leaves the raised count in memory; reopening at record 0 takes the count
        // from the file again.
        reopen(0);  // the count as the file has it
        showEmptyState();
        return;
    }
    TxtCap->setFocus();
}

bool Supervision::TxtCap_KeyPress(int keyAscii) {
    // The return tells the caller whether the key was consumed; only Enter (13) is.
    if (keyAscii != 13) return false;
    // During a pass Enter is consumed but nothing is written, because the pass reads the same
    // file.
    if (m_passRunning) return true;
    // The typed entry goes through supervisionEntry before it is written over the current record.
    TxtCap->setText(qel::supervisionEntry(TxtCap->text()));
    const int32_t current = Navigator1->Current_rec;
    if (!Navigator1->ModifyRecord2())
        unexpectedError(kFileAccessError, Navigator1->errorDescription());
    // Redisplays at the same record whether or not the write succeeded, so the list shows what the
    // file holds.
    reopen(current);
    TxtCap->clear();
    return true;
}

void Supervision::cmdRemove_Click() {
    if (m_passRunning) return;
    const int32_t count = Navigator1->No_Of_rec;
    // With one record left the "Create" hint is shown ahead of the removal that empties the list.
    if (count == 1) Label29->setVisible(true);
    if (count == 0) return;
    const int32_t current = Navigator1->Current_rec;
    if (current < 1 || current > count) return;
    const QString path = Navigator1->strReopenfilename2;
    // The navigator closes the file before removeRecordFromFile works on it by path; reopen opens
    // it again in every outcome.
    Navigator1->CloseFile2();
    QString error;
    if (!removeRecordFromFile(path, current, &error)) {
        // The list stays as it was.
        unexpectedError(kFileAccessError, error);
        reopen(current);
        return;
    }
    // Removing the last record selects the one before it, e.g. 5 of 5 shows 4; otherwise the same
    // number is shown, e.g. removing 3 shows the record that moved into slot 3.
    reopen(current >= count ? current - 1 : current);
    showEmptyState();
}

void Supervision::listview2_Click() {
    if (m_passRunning || Navigator1->No_Of_rec == 0) return;
    const QModelIndex row = listview2->currentIndex();
    // Acts only on a selected row, so a click or key that leaves nothing selected loads no record.
    if (!row.isValid() || !listview2->selectionModel()->isRowSelected(row.row(), QModelIndex()))
        return;
    // The row's own record, wherever sorting has put the row.
    Navigator1->GetRecord2(Navigator1->supervisionList()->recordAt(row.row()));
}

bool Supervision::eventFilter(QObject* watched, QEvent* event) {
    // Auto-repeat is skipped, so holding an arrow key loads the record once on release rather than
    // for every repeated step.
    if (watched == listview2 && event->type() == QEvent::KeyRelease &&
        !static_cast<QKeyEvent*>(event)->isAutoRepeat())
        listview2_Click();
    return Form::eventFilter(watched, event);
}

// --- The file menu ---------------------------------------------------------------

namespace {
const QString kFileFilter = QStringLiteral("Supervision files (*.qel);;All Files (*)");
}  // namespace

QString Supervision::Showopenbox() {
    // The dialog opens at the current file, and cancelling leaves both CurrentFilePath and
    // CurrentFileTitle unchanged.
    const QString path = ui().getOpenFileName(this, QStringLiteral("Open Existing Alarm File"),
                                              CurrentFilePath, kFileFilter);
    if (path.isEmpty()) return QString();
    // The path and title change before the file is opened; mnuOpenSupervisionFile_Click puts the
    // old ones back if it will not open.
    CurrentFilePath = path;
    CurrentFileTitle = fileTitleOf(path);
    return path;
}

QString Supervision::ShowNewSave() {
    // Suggests the name "Supervision" in the current file's folder.
    const QString start =
        QFileInfo(CurrentFilePath).absolutePath() + QStringLiteral("/Supervision");
    QString path =
        ui().getSaveFileName(this, QStringLiteral("Save Alarm File"), start, kFileFilter);
    if (path.isEmpty()) return QString();
    // A name typed without an extension gets ".qel", e.g. "Plant" becomes "Plant.qel", and that
    // file needs its own replace question.
    if (QFileInfo(path).suffix().isEmpty()) {
        path += QStringLiteral(".qel");
        // The dialog asked about the name without the extension.
        if (QFileInfo::exists(path) &&
            msgBox(QFileInfo(path).fileName() +
                       QStringLiteral(" already exists.\nDo you want to replace it?"),
                   MbYesNo | MbExclamation, QStringLiteral("Save Alarm File")) != IdYes)
            return QString();
    }
    return path;
}

void Supervision::mnuNewSupervisionFile_Click() {
    if (m_passRunning) return;
    Navigator1->CloseFile2();
    // A new file always has this fixed name in the program folder; the title is set before opening
    // is tried.
    CurrentFilePath = programFile(QStringLiteral("NewSupervisionFile.QEL"));
    CurrentFileTitle = QStringLiteral("NewSupervisionFile.QEL");
    setWindowTitle(fileCaptionPrefix() + CurrentFileTitle);
    // If it will not open, the window shows an empty list and the stored AlarmDir keeps the
    // earlier path.
    if (!Navigator1->OpenUserFile2(CurrentFilePath)) {
        showEmptyState();
        return;
    }
    // A new file starts with one blank record, made by the same code as the Create button.
    cmdAdd2_Click();
    WriteIni(kSection, QStringLiteral("AlarmDir"), CurrentFilePath, dataIniPath());
    Navigator1->supervisionList()->clear();
}

void Supervision::mnuOpenSupervisionFile_Click() {
    if (m_passRunning) return;
    const QString oldPath = CurrentFilePath, oldTitle = CurrentFileTitle;
    const QString path = Showopenbox();
    if (path.isEmpty()) return;  // cancelled: the open file stays open
    Navigator1->CloseFile2();
    // On failure the old path is opened again, and the result of that second open is not checked.
    if (!Navigator1->OpenUserFile2(path)) {
        // Reported; the window goes back to the file it had.
        CurrentFilePath = oldPath;
        CurrentFileTitle = oldTitle;
        Navigator1->OpenUserFile2(oldPath);
    }
    showEmptyState();
}

void Supervision::mnuSaveSupervisionFile_Click() {
    if (m_passRunning) return;
    const QString path = ShowNewSave();
    if (path.isEmpty()) return;
    // SaveFileAs2 writes the copy; only after it succeeds does the window switch to the new path
    // and reopen there.
    if (!Navigator1->SaveFileAs2(path)) {
        ShowErrorMessage(Navigator1->errorDescription());
        return;  // on the old file still
    }
    CurrentFilePath = path;
    CurrentFileTitle = fileTitleOf(path);
    Navigator1->CloseFile2();
    Navigator1->OpenUserFile2(CurrentFilePath);
    showEmptyState();
}

// --- The pass's side of the window ---------------------------------------------

void Supervision::pollSend(const QByteArray& frame) {
    // Over UDP to RemoteIP whatever the settings say. A pass reports its
    // first failed send only: a wrong address would otherwise ask the
    // operator twice for every listed clock.
    if (udpBroadcast->setRemoteHost(RemoteIP) && udpBroadcast->sendData(frame)) return;
    // Errors that isSilentUdpError accepts are never reported, and a failed send is not retried.
    if (m_sendFailureReported || isSilentUdpError(udpBroadcast->errorNumber())) return;
    m_sendFailureReported = true;
    reportUdpError(udpBroadcast->errorNumber(), udpBroadcast->errorDescription());
}

void Supervision::pollRunEvents() {
    // Lets clicks, timer ticks and UDP replies run while a pass is working.
    QCoreApplication::processEvents();
}

void Supervision::pollPause(int32_t ms) {
    Pause(ms);
}

bool Supervision::pollGoesOn() {
    // A pass is to go on only while the window is loaded and the program is not quitting;
    // unloading is how it is ended early.
    return isLoaded() && !applicationQuitting();
}

void Supervision::pollShowClock(int32_t recno) {
    // Shows the record being polled in the "Clock #" label, which held the count before the pass.
    Label6->setText(QString::number(recno));
}

void Supervision::pollShowAlert() {
    // The alert stays visible until Clear Alert hides it; a later pass does not clear it.
    Label4->setVisible(true);
}

}  // namespace qel
