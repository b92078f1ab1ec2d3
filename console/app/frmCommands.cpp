/*
 * Lets an operator send commands to a clock over UDP and the shared serial port (mode reads and
 * writes, reset, flash save, factory defaults, low power, data output, time and a 32-character
 * boot logo) and shows what comes back. The constructor builds the controls and then wires them;
 * Form_Load binds the UDP link, reads the data ini, opens the serial port and starts the time
 * preview; Form_Unload stops the timers, leaves the serial port, sends any pending flash save and
 * closes the socket. Routed commands send a route frame, pause 2 s with events running, then send
 * the command, and every send and pause is checked through a QPointer so a handler stops once the
 * window is unloaded. ClockAddr, RemoteIP, TimeSource, FlashSavePending and SendPackets are shared
 * state that other windows also read. UDP replies are logged and parsed, while serial bytes pass
 * through a reassembler whose deadline drives a single-shot timer.
 */
#include "frmCommands.h"

#include "clockframe.h"
#include "clocktransport.h"
#include "configactions.h"
#include "controls.h"
#include "cp1252.h"
#include "frmCommunications.h"
#include "inihelpers.h"
#include "pause.h"
#include "seriallink.h"
#include "sharedstate.h"
#include "ticksource.h"
#include "udplink.h"
#include "uiservices.h"

#include <QButtonGroup>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QThread>
#include <QVBoxLayout>
#include <cmath>
#include <optional>
#include <utility>

namespace qel {
namespace {

// Used both as the local port the link binds at load and as the remote port it sends to, so
// replies addressed to this port reach the window.
constexpr quint16 kCommandPort = 16000;
// Pause that follows a route frame, and a low-power frame, before the next frame; it runs with
// events live through pauseWhileLoaded.
constexpr int32_t kRouteDelayMs = 2000;

// One character a key; blanks where the communications dialog's text has "~".
const QString kDefaultLogo = QStringLiteral(" QEL Orvalinex       KX400      ");

// Key of one logo box in the [CommMethod] section: index 0 gives VelmoraLogo0, index 31 gives
// VelmoraLogo31.
QString logoKey(int index) {
    return QStringLiteral("VelmoraLogo%1").arg(index);
}

// Waits with the console's events running; false when the window has been
// unloaded (or even deleted) meanwhile, and the handler must stop.
bool pauseWhileLoaded(frmCommands* window, int32_t ms) {
    // The QPointer becomes null if the window is deleted during the pause, so it is tested before
    // isLoaded is called through it.
    QPointer<frmCommands> guard(window);
    Pause(ms);
    return guard && guard->isLoaded();
}

}  // namespace

// Controls must exist before connectHandlers wires their signals, hence this order.
frmCommands::frmCommands(QWidget* parent) : Form(parent) {
    setWindowTitle(QStringLiteral("Velmora Utility Commands"));
    buildControls();
    connectHandlers();
}

frmCommands::~frmCommands() = default;

// Creates every control and layout, then gives each one an object name equal to its member name;
// handlers reach the controls through the members, tools and tests through the names.
void frmCommands::buildControls() {
    auto* root = new QVBoxLayout(this);

    // Time source and command route: two independent groups.
    auto* timeGroup = new QButtonGroup(this);
    // A button's id in timeGroup is its index, which Option1_Click stores as TimeSource: 0 for
    // UTC, 1 for local time, 2 for the fixed time shown in the third caption.
    const char* timeCaptions[] = {"UTC", "Local", "23:29:55"};
    auto* optionRow = new QHBoxLayout;
    for (int i = 0; i < 3; ++i) {
        Option1[i] = new QRadioButton(QString::fromLatin1(timeCaptions[i]));
        Option1[i]->setAccessibleName(Option1[i]->text());
        timeGroup->addButton(Option1[i], i);
        optionRow->addWidget(Option1[i]);
    }
    Label18 = new QLabel;
    Label18->setAccessibleName(QStringLiteral("Time"));
    optionRow->addWidget(Label18);
    Command2 = captionButton(QStringLiteral("Send Time"));
    optionRow->addWidget(Command2);
    optionRow->addStretch();
    root->addLayout(optionRow);

    // The route options have a group of their own, so checking one of them never unchecks a time
    // option.
    auto* routeGroup = new QButtonGroup(this);
    Option2 = new QRadioButton(QStringLiteral("Send commands to the KX400 master clock only"));
    Option3 = new QRadioButton(QStringLiteral("Send commands to secondary clocks only"));
    for (QRadioButton* o : {Option2, Option3}) {
        o->setAccessibleName(o->text());
        routeGroup->addButton(o);
    }

    // Mode commands.
    fraMode = new QGroupBox(QStringLiteral("Mode Commands"));
    auto* mode = new QGridLayout(fraMode);
    mode->addWidget(Option2, 0, 0, 1, 4);
    mode->addWidget(Option3, 1, 0, 1, 4);
    Text1 = new QLineEdit;
    Text2 = new QLineEdit;
    Text3 = new QLineEdit;
    Text4 = new QLineEdit;
    // The two address boxes take up to 2 characters and the two value boxes up to 9, each with
    // isPrintableAscii as the character test.
    setTypingLimit(Text1, 2, isPrintableAscii);
    setTypingLimit(Text2, 2, isPrintableAscii);
    setTypingLimit(Text3, 9, isPrintableAscii);
    setTypingLimit(Text4, 9, isPrintableAscii);
    mode->addWidget(buddyLabel(QStringLiteral("Addr 1"), Text1), 2, 0);
    mode->addWidget(Text1, 3, 0);
    mode->addWidget(buddyLabel(QStringLiteral("Addr 2"), Text2), 2, 1);
    mode->addWidget(Text2, 3, 1);
    mode->addWidget(buddyLabel(QStringLiteral("First Value"), Text3), 2, 2);
    mode->addWidget(Text3, 3, 2);
    mode->addWidget(buddyLabel(QStringLiteral("Second Value"), Text4), 2, 3);
    mode->addWidget(Text4, 3, 3);
    Command11 = captionButton(QStringLiteral("Read"),
                              QStringLiteral("Read the value of the address entered."));
    Command5 =
        captionButton(QStringLiteral("Write"),
                      QStringLiteral("Write the current address and values to temporary memory."));
    Command1 = captionButton(QStringLiteral("Reset"));
    Command12 = captionButton(QStringLiteral("Save"),
                              QStringLiteral("Save all current mode setttings to flash memory."));
    auto* modeButtons = new QVBoxLayout;
    for (QPushButton* b : {Command11, Command5, Command1, Command12}) modeButtons->addWidget(b);
    // The button column spans rows 0 to 4 of column 4, beside the route options, the boxes and the
    // first hint.
    mode->addLayout(modeButtons, 0, 4, 5, 1);
    auto* hint = new QLabel(QStringLiteral(
        "Addr1 and Addr2 corresponds to the Mode address in the user manual.  For example, to set "
        "a -6 time zone offset, set Addr1=21, Addr2=1 and First Value= -6.  "));
    hint->setWordWrap(true);
    mode->addWidget(hint, 4, 0, 1, 4);
    auto* hint2 = new QLabel(QStringLiteral("Click \"Save\" after each batch of changes."));
    mode->addWidget(hint2, 5, 0, 1, 4);

    // Configuration save and restore on the clock.
    fraConfig = new QGroupBox(QStringLiteral("Configuration Save and Restore"));
    auto* config = new QGridLayout(fraConfig);
    Command4 = captionButton(QStringLiteral("Save"));
    Command8 = captionButton(QStringLiteral("Restore"));
    // Named by their captions; the labels under them describe them. (Naming
    // Restore by its label would give it the name of the button that wipes the
    // console's own settings.)
    Command4->setAccessibleDescription(QStringLiteral("Save Current Configuration"));
    Command8->setAccessibleDescription(QStringLiteral("Restore Factory Defaults"));
    config->addWidget(Command4, 0, 0);
    config->addWidget(new QLabel(QStringLiteral("Save Current Configuration")), 1, 0);
    config->addWidget(Command8, 0, 1);
    config->addWidget(new QLabel(QStringLiteral("Restore Factory Defaults")), 1, 1);

    // The console's own configuration files.
    Frame6 = new QGroupBox;
    auto* files = new QVBoxLayout(Frame6);
    Command101 = captionButton(QStringLiteral("Save Configuration"));
    Command102 = captionButton(QStringLiteral("Restore User Configuration"));
    Command103 = captionButton(QStringLiteral("Restore Factory Defaults"));
    Command104 = captionButton(QStringLiteral("Open Activity Log"));
    Command105 = captionButton(QStringLiteral("Communications Settings..."));
    for (QPushButton* b : {Command101, Command102, Command103, Command104, Command105})
        files->addWidget(b);

    auto* upper = new QHBoxLayout;
    upper->addWidget(fraMode, 3);
    auto* side = new QVBoxLayout;
    side->addWidget(fraConfig);
    side->addWidget(Frame6);
    upper->addLayout(side, 1);
    root->addLayout(upper);

    // Reply log with data output.
    fraData = new QGroupBox(QStringLiteral("Data Received from Master Clock"));
    auto* data = new QHBoxLayout(fraData);
    Text6 = new QPlainTextEdit;
    Text6->setAccessibleName(fraData->title());
    Text6->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text6->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont courier(QStringLiteral("Courier New"));
    courier.setStyleHint(QFont::TypeWriter);
    courier.setFixedPitch(true);
    Text6->setFont(courier);
    // The last block is the empty one after the newest line.
    Text6->setMaximumBlockCount(kLogLines + 1);
    data->addWidget(Text6, 1);
    auto* dataButtons = new QVBoxLayout;
    Command10 = captionButton(QStringLiteral("Start"));
    Command13 = captionButton(QStringLiteral("Stop"));
    dataButtons->addWidget(Command10);
    dataButtons->addWidget(Command13);
    dataButtons->addStretch();
    data->addLayout(dataButtons);
    root->addWidget(fraData);

    // Boot logo: two rows of 16 one-character boxes.
    fraLogo = new QGroupBox(QStringLiteral("Bootup Logo"));
    auto* logo = new QGridLayout(fraLogo);
    // Box i goes to row i / 16, column i % 16, so box 17 sits at row 1, column 1; its width is two
    // W's plus 8 pixels.
    for (int i = 0; i < 32; ++i) {
        Text7[i] = new QLineEdit;
        Text7[i]->setAccessibleName(QStringLiteral("Bootup Logo %1").arg(i + 1));
        Text7[i]->setFixedWidth(Text7[i]->fontMetrics().horizontalAdvance(QLatin1Char('W')) * 2 +
                                8);
        logo->addWidget(Text7[i], i / 16, i % 16);
    }
    Command3 = captionButton(QStringLiteral("Send Logo"));
    logo->addWidget(Command3, 0, 16, 2, 1);
    root->addWidget(fraLogo);

    // Bottom row: repeat count, status, low power, address, exit.
    auto* bottom = new QGridLayout;
    Text5 = new QLineEdit;
    bottom->addWidget(buddyLabel(QStringLiteral("Times to Send Alarm Data"), Text5), 0, 0);
    bottom->addWidget(Text5, 1, 0);
    IPandName = new QLabel;
    Label20 = new QLabel;
    Label21 = new QLabel;
    bottom->addWidget(IPandName, 0, 1);
    bottom->addWidget(Label20, 1, 1);
    bottom->addWidget(Label21, 2, 1);
    Command7 = captionButton(QStringLiteral("Enable Low Power Mode"));
    Command9 = captionButton(QStringLiteral("Disable Low Power Mode"));
    bottom->addWidget(Command7, 0, 2);
    bottom->addWidget(Command9, 1, 2);
    Address1 = new QLineEdit;
    setTypingLimit(Address1, 2, isPrintableAscii);
    bottom->addWidget(buddyLabel(QStringLiteral("Clock Address"), Address1), 0, 3);
    bottom->addWidget(Address1, 1, 3);
    bottom->addWidget(new QLabel(QStringLiteral("0=All Clocks")), 2, 3);
    cmdOK = captionButton(QStringLiteral("E&xit"));
    bottom->addWidget(cmdOK, 1, 4);
    root->addLayout(bottom);

    // Timer1 refreshes the time preview each second; m_replyTimer is single-shot and precise,
    // armed from the reassembler's remaining milliseconds so a partial serial reply is ended close
    // to its deadline.
    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    m_replyTimer = new QTimer(this);
    m_replyTimer->setSingleShot(true);
    m_replyTimer->setTimerType(Qt::PreciseTimer);

    UDPBroadcast = new UdpLink(this);

    // Controls go by their names, for the screen reader's tools and the tests.
    const std::pair<QObject*, const char*> names[] = {
        {Address1, "Address1"},     {Option2, "Option2"},
        {Option3, "Option3"},       {Text1, "Text1"},
        {Text2, "Text2"},           {Text3, "Text3"},
        {Text4, "Text4"},           {Text5, "Text5"},
        {Text6, "Text6"},           {Command1, "Command1"},
        {Command2, "Command2"},     {Command3, "Command3"},
        {Command4, "Command4"},     {Command5, "Command5"},
        {Command7, "Command7"},     {Command8, "Command8"},
        {Command9, "Command9"},     {Command10, "Command10"},
        {Command11, "Command11"},   {Command12, "Command12"},
        {Command13, "Command13"},   {Command101, "Command101"},
        {Command102, "Command102"}, {Command103, "Command103"},
        {Command104, "Command104"}, {Command105, "Command105"},
        {cmdOK, "cmdOK"},           {Label18, "Label18"},
        {IPandName, "IPandName"},   {Label20, "Label20"},
        {Label21, "Label21"},       {Frame6, "Frame6"},
        {Timer1, "Timer1"},         {UDPBroadcast, "UDPBroadcast"},
    };
    for (const auto& [object, name] : names) object->setObjectName(QLatin1String(name));
    // Array members get their index as a suffix: Option1_0 to Option1_2 and Text7_0 to Text7_31.
    for (int i = 0; i < 3; ++i) Option1[i]->setObjectName(QStringLiteral("Option1_%1").arg(i));
    for (int i = 0; i < 32; ++i) Text7[i]->setObjectName(QStringLiteral("Text7_%1").arg(i));
}

void frmCommands::connectHandlers() {
    connect(cmdOK, &QPushButton::clicked, this, &frmCommands::cmdOK_Click);
    for (int i = 0; i < 3; ++i) {
        // toggled fires both for the button turned off and for the one turned on; only the button
        // turned on calls the handler.
        connect(Option1[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on) Option1_Click(i);
        });
    }
    connect(Option2, &QRadioButton::toggled, this, [this](bool on) {
        if (on) Option2_Click();
    });
    connect(Option3, &QRadioButton::toggled, this, [this](bool on) {
        if (on) Option3_Click();
    });
    connect(Text5, &QLineEdit::textChanged, this, &frmCommands::Text5_Change);
    // A change of address is confirmed when focus leaves the box, not on each keystroke.
    onLostFocus(Address1, [this] { Address1_LostFocus(); });
    connect(Command11, &QPushButton::clicked, this, &frmCommands::Command11_Click);
    connect(Command5, &QPushButton::clicked, this, &frmCommands::Command5_Click);
    connect(Command1, &QPushButton::clicked, this, &frmCommands::Command1_Click);
    connect(Command12, &QPushButton::clicked, this, &frmCommands::Command12_Click);
    connect(Command4, &QPushButton::clicked, this, &frmCommands::Command4_Click);
    connect(Command8, &QPushButton::clicked, this, &frmCommands::Command8_Click);
    connect(Command10, &QPushButton::clicked, this, &frmCommands::Command10_Click);
    connect(Command13, &QPushButton::clicked, this, &frmCommands::Command13_Click);
    connect(Command7, &QPushButton::clicked, this, &frmCommands::Command7_Click);
    connect(Command9, &QPushButton::clicked, this, &frmCommands::Command9_Click);
    connect(Command2, &QPushButton::clicked, this, &frmCommands::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &frmCommands::Command3_Click);
    for (int i = 0; i < 32; ++i)
        connect(Text7[i], &QLineEdit::textChanged, this, [this, i] { Text7_Change(i); });
    connect(Command101, &QPushButton::clicked, this, &frmCommands::Command101_Click);
    connect(Command102, &QPushButton::clicked, this, &frmCommands::Command102_Click);
    connect(Command103, &QPushButton::clicked, this, &frmCommands::Command103_Click);
    connect(Command104, &QPushButton::clicked, this, &frmCommands::Command104_Click);
    connect(Command105, &QPushButton::clicked, this, &frmCommands::Command105_Click);
    connect(Timer1, &QTimer::timeout, this, &frmCommands::Timer1_Timer);
    connect(m_replyTimer, &QTimer::timeout, this, &frmCommands::serialReplyTimeUp);
    connect(UDPBroadcast, &UdpLink::dataArrival, this, &frmCommands::UDPBroadcast_DataArrival);
    connect(UDPBroadcast, &UdpLink::error, this, &frmCommands::UDPBroadcast_Error);
}

// --- Load and unload ------------------------------------------------------

bool frmCommands::serialBoxOn() {
    // The switches are boxes on the communications dialog: Check2 at 1 means serial is on, Check1
    // at 1 means Ethernet; the dialog is fetched through form<> on every check.
    return form<frmCommunications>()->Check2->value() == 1;
}
bool frmCommands::ethernetBoxOn() {
    return form<frmCommunications>()->Check1->value() == 1;
}

void frmCommands::Form_Load() {
    // TimeSource is also set directly because, when the UTC button is already checked, setChecked
    // emits no toggled signal and the handler would not run.
    TimeSource = 0;
    Option1[0]->setChecked(true);

    RemoteIP = ReadIni(QStringLiteral("CommMethod"), QStringLiteral("RemoteIP"),
                       QStringLiteral("255.255.255.255"), dataIniPath());
    // The ReadIni default covers a missing key; a key that is present but empty falls back to
    // broadcast here, and that value is written back.
    if (RemoteIP.isEmpty()) {
        RemoteIP = QStringLiteral("255.255.255.255");
        WriteIni(QStringLiteral("CommMethod"), QStringLiteral("RemoteIP"), RemoteIP, dataIniPath());
    }

    // Replies must reach the window whenever it is loaded, so the link takes
    // the port now rather than at its first send.
    UDPBroadcast->setRemotePort(kCommandPort);
    if (!UDPBroadcast->bind(kCommandPort))
        msgBox(UDPBroadcast->errorDescription(), MbCritical,
               QString::number(UDPBroadcast->errorNumber()));
    UDPBroadcast->setRemoteHost(RemoteIP);  // every send sets it again and reports a failure

    FlashSavePending = 0;
    placeFromSettings(this);

    for (int i = 0; i < 32; ++i) {
        // Each box gets its stored character, or else the character of kDefaultLogo at the same
        // position (box 0 takes the first one).
        Text7[i]->setText(ReadIni(QStringLiteral("CommMethod"), logoKey(i), kDefaultLogo.mid(i, 1),
                                  dataIniPath()));
    }

    // Every load starts with the master clock as the command route.
    Option2->setChecked(true);

    if (ethernetBoxOn()) {
        IPandName->setText(RemoteIP + QStringLiteral(" - ") + ClockName);
        Label20->setText(QStringLiteral("Ethernet Active"));
    } else {
        IPandName->clear();
        Label20->clear();
    }
    Label21->setText(serialBoxOn() ? QStringLiteral("Serial Active") : QString());

    // The serial port is shared through mainSerialPort; openSerialPort opens it only when the
    // serial switch is on and the port is still closed.
    openSerialPort();
    SerialLink& port = mainSerialPort();
    // Replies are read as their bytes arrive; an idle port costs nothing.
    m_reassembler.clear();
    // The connection is kept so that Form_Unload can drop exactly this one.
    m_serialConnection = connect(&port, &SerialLink::dataArrived, this, &frmCommands::readSerial);

    Address1->setText(ReadIni(QStringLiteral("Main"), QStringLiteral("ClockAddr"),
                              QStringLiteral("0"), dataIniPath()));

    // Calling Timer1_Timer once directly shows the preview at once rather than after the first
    // tick.
    Timer1->start();
    Timer1_Timer();
}

void frmCommands::openSerialPort() {
    SerialLink& port = mainSerialPort();
    // A failed open is reported in a message box and the window stays loaded with the port closed.
    if (serialBoxOn() && !port.portOpen() && !port.setPortOpen(true))
        msgBox(QStringLiteral("Please check your comm settings"), MbExclamation,
               QStringLiteral("ERROR"));
}

void frmCommands::Form_Unload() {
    // The box text is written whether or not it was confirmed; the next load, and
    // Address1_LostFocus, compare against it.
    WriteIni(QStringLiteral("Main"), QStringLiteral("ClockAddr"), Address1->text(), dataIniPath());

    // Nothing below may pause: a handler waiting in a pause must find the
    // window unloaded, its socket closed, when it wakes.
    Timer1->stop();
    m_replyTimer->stop();
    disconnect(m_serialConnection);
    m_reassembler.clear();

    // Set by a mode or low-power command since load; the flag is cleared first, then a
    // save-to-flash frame goes to the address in the box before the socket closes.
    if (FlashSavePending == 1) {
        FlashSavePending = 0;
        takeAddress();
        form<frmCommunications>();  // the switches are its boxes; loads it again at exit
        SendClockFrame(SaveToFlashFrame(ClockAddr), SendRule::ByBoxes, *UDPBroadcast,
                       RemoteHostStep::KeepLast);
    }
    UDPBroadcast->close();

    SerialLink& port = mainSerialPort();
    // The port is closed only when the serial switch is on; with the switch off it is left as it
    // is.
    if (serialBoxOn() && port.portOpen()) port.setPortOpen(false);
}

void frmCommands::cmdOK_Click() {
    unload();
}

// --- Options and boxes ----------------------------------------------------

void frmCommands::Option1_Click(int index) {
    TimeSource = static_cast<int16_t>(index);
}

void frmCommands::Option2_Click() {
    // Whichever route option is checked unchecks the other; Option3_Click runs the same code.
    if (Option2->isChecked()) Option3->setChecked(false);
    if (Option3->isChecked()) Option2->setChecked(false);
}

void frmCommands::Option3_Click() {
    Option2_Click();
}

void frmCommands::Text5_Change() {
    // The raw text is stored even when it is not a number, so "40000" is written to the ini while
    // SendPackets keeps its old count.
    WriteIni(QStringLiteral("Alarm"), QStringLiteral("Send Packets"), Text5->text(), dataIniPath());
    // Text that is no 16-bit number leaves the previous count.
    if (const auto count = wholeFromText(Text5->text(), INT16_MIN, INT16_MAX))
        SendPackets = static_cast<int16_t>(*count);
}

void frmCommands::Address1_LostFocus() {
    // m_askingAddress blocks re-entry, since the message box runs events and a focus change during
    // it would ask again.
    if (!isLoaded() || m_askingAddress) return;
    const QString stored = ReadIni(QStringLiteral("Main"), QStringLiteral("ClockAddr"),
                                   QStringLiteral("0"), dataIniPath());
    // Compared trimmed, so " 5" against a stored "5" asks nothing.
    if (Address1->text().trimmed() == stored.trimmed()) return;

    QPointer<frmCommands> guard(this);
    m_askingAddress = true;
    const int answer = msgBox(QStringLiteral("Are you sure you want to change the clock address?"),
                              MbYesNo | MbExclamation, QStringLiteral("Clock Address"));
    // After the box the window may be deleted or unloaded; nothing more is touched then.
    if (!guard || !guard->isLoaded()) return;
    m_askingAddress = false;
    if (answer == IdYes) {
        // On Yes, ClockAddr becomes the box text right-justified to two characters; on No, the box
        // goes back to the stored address.
        ClockAddr = QString::fromLatin1(RightJustified(Address1->text(), 2));
        WriteIni(QStringLiteral("Main"), QStringLiteral("ClockAddr"), Address1->text(),
                 dataIniPath());
    } else {
        Address1->setText(ReadIni(QStringLiteral("Main"), QStringLiteral("ClockAddr"),
                                  QStringLiteral("0"), dataIniPath()));
    }
}

// --- Sending --------------------------------------------------------------

void frmCommands::takeAddress() {
    // The command paths take the address through BlankPadded to two characters, while the confirm
    // path and Command2_Click use RightJustified.
    ClockAddr = QString::fromLatin1(BlankPadded(Address1->text(), 2));
}

// Returns false if the window was deleted or unloaded by the time SendClockFrame returns, and
// callers stop then.
bool frmCommands::send(const QByteArray& frame, SendRule rule, RemoteHostStep host) {
    QPointer<frmCommands> guard(this);
    SendClockFrame(frame, rule, *UDPBroadcast, host);
    return guard && guard->isLoaded();
}

bool frmCommands::routeStep() {
    // The route frame always goes by UDP, whatever the switches, and is followed by the 2 s pause;
    // the result is false if the window went away during either.
    const CommandRoute route = Option3->isChecked() ? RouteSecondaryOnly : RouteMasterOnly;
    if (!send(RouteFrame(ClockAddr, route), SendRule::UdpAlways)) return false;
    return pauseWhileLoaded(this, kRouteDelayMs);
}

void frmCommands::modeCommand(bool read) {
    takeAddress();
    // The request carries the values as the boxes hold them when pressed.
    const QString addr1 = Text1->text(), addr2 = Text2->text();
    const QString first = Text3->text(), second = Text4->text();
    // Set before the route step, so a command cut short by an unload still gets its save-to-flash
    // in Form_Unload.
    FlashSavePending = 1;
    // Copied before the pause, so the mode frame goes to the clock chosen at the press even if the
    // box changes meanwhile.
    const QString address = ClockAddr;
    if (!routeStep()) return;
    send(ModeFrame(address, addr1, addr2, first, second, read ? ModeRead : ModeWrite),
         SendRule::UdpIfEthernet);
}

void frmCommands::Command11_Click() {
    modeCommand(true);
}
void frmCommands::Command5_Click() {
    modeCommand(false);
}

void frmCommands::routedCommand(int command) {
    takeAddress();
    if (!routeStep()) return;
    takeAddress();  // the box may have changed during the pause
    // To the remote host the route frame has just been sent to.
    send(ClockFrame(ClockAddr, static_cast<ClockCommand>(command)), SendRule::UdpIfEthernet,
         RemoteHostStep::KeepLast);
}

void frmCommands::Command1_Click() {
    routedCommand(CmdReset);
}
void frmCommands::Command12_Click() {
    routedCommand(CmdSaveToFlash);
}

void frmCommands::boxesCommand(int command) {
    takeAddress();
    // To the remote host set last on the link (at load or by the last command).
    send(ClockFrame(ClockAddr, static_cast<ClockCommand>(command)), SendRule::ByBoxes,
         RemoteHostStep::KeepLast);
}

void frmCommands::Command4_Click() {
    boxesCommand(CmdSaveToFlash);
}
void frmCommands::Command8_Click() {
    boxesCommand(CmdRestoreFactoryDefaults);
}

void frmCommands::Command10_Click() {
    takeAddress();
    // The log is cleared first, so the lines that follow are the ones received after this Start.
    Text6->clear();
    send(DataOutputFrame(ClockAddr, true), SendRule::UdpIfEthernet);
}

void frmCommands::Command13_Click() {
    takeAddress();
    send(DataOutputFrame(ClockAddr, false), SendRule::UdpIfEthernet);
}

void frmCommands::lowPower(bool on) {
    takeAddress();
    // The flag is set even when Ethernet is off and nothing is sent; otherwise the low-power frame
    // goes out, then after 2 s a save-to-flash frame to the same address.
    FlashSavePending = 1;
    if (!ethernetBoxOn()) return;
    const QString address = ClockAddr;
    if (!send(LowPowerFrame(address, on), SendRule::UdpIfEthernet)) return;
    if (!pauseWhileLoaded(this, kRouteDelayMs)) return;
    send(SaveToFlashFrame(address), SendRule::UdpIfEthernet);
}

void frmCommands::Command7_Click() {
    lowPower(true);
}
void frmCommands::Command9_Click() {
    lowPower(false);
}

// --- Time and logo --------------------------------------------------------

QByteArray frmCommands::timeFrameFor(const QDateTime& now) const {
    // TimeSource 0 sends UTC, 1 local time and any other value the fixed kTestTimeFrame;
    // previewFor uses the same cases, so the label shows what Send Time would send.
    switch (TimeSource) {
        case 0:
            return TimeFrame(now.toUTC());
        case 1:
            return TimeFrame(now);
        default:
            return kTestTimeFrame;
    }
}

QString frmCommands::previewFor(const QDateTime& now) const {
    switch (TimeSource) {
        case 0:
            return now.toUTC().toString(QStringLiteral("HH:mm:ss"));
        case 1:
            return now.toString(QStringLiteral("HH:mm:ss"));
        default:
            return QStringLiteral("23:29:55");
    }
}

void frmCommands::Timer1_Timer() {
    Label18->setText(previewFor(currentDateTime()));
}

void frmCommands::Command2_Click() {
    // The loop polls every millisecond until the second differs from the one at the press, or 1100
    // ms have passed; pressed at 12:00:07.400, the frame leaves at about 12:00:08.000.
    ClockAddr = QString::fromLatin1(RightJustified(Address1->text(), 2));
    // The frame leaves right after the seconds change, so that it carries a
    // whole second. No events are handled meanwhile; at most a second.
    QDateTime now = currentDateTime();
    const int second = now.time().second();
    QElapsedTimer waited;
    waited.start();
    while (now.time().second() == second && waited.elapsed() < 1100) {
        QThread::msleep(1);
        now = currentDateTime();
    }
    send(timeFrameFor(now), SendRule::ByBoxes);
}

void frmCommands::Text7_Change(int index) {
    QLineEdit* box = Text7[index];
    const QString text = box->text();
    // An empty box stands for a blank, and longer text, such as a paste, is cut to its first
    // character.
    const QString one = text.isEmpty() ? QStringLiteral(" ") : text.left(1);
    if (text != one) {
        box->setText(one);  // runs this handler again, which stores it
        return;
    }
    WriteIni(QStringLiteral("CommMethod"), logoKey(index), one, dataIniPath());
}

void frmCommands::Command3_Click() {
    QString logo;
    // Builds exactly 32 characters, one per box, with a blank for any empty box.
    for (QLineEdit* box : Text7)
        logo += box->text().isEmpty() ? QStringLiteral(" ") : box->text().left(1);
    send(LogoFrame(logo), SendRule::ByBoxes);
}

// --- Configuration files --------------------------------------------------

void frmCommands::Command101_Click() {
    saveConfigurationClicked(this);
}

void frmCommands::Command102_Click() {
    QPointer<frmCommands> guard(this);
    // The guard checks that the window still exists after the action's own dialogs before
    // unloading it.
    if (restoreConfigurationClicked(this) && guard) unload();
}

void frmCommands::Command103_Click() {
    QPointer<frmCommands> guard(this);
    if (restoreFactoryDefaultsClicked(this) && guard) unload();
}

void frmCommands::Command104_Click() {
    openActivityLogClicked(this);
}

void frmCommands::Command105_Click() {
    QPointer<frmCommands> guard(this);
    // Both flags are reset before the dialog, so only a confirmation made during this showing
    // counts.
    RestoreConfirmed = 0;
    DefaultsConfirmed = 0;
    form<frmCommunications>()->showModal(this);
    if (!guard || !isLoaded()) return;
    // A restore or factory reset confirmed in the dialog takes effect as this
    // window's own buttons make it: the service entry carries it out when
    // this window has closed.
    if (RestoreConfirmed == 1 || DefaultsConfirmed == 1) {
        unload();
        return;
    }
    // The dialog's exit closes the shared port; this window still reads and
    // writes it.
    openSerialPort();
}

// --- Replies --------------------------------------------------------------

void frmCommands::appendLog(const QString& line) {
    // Inserts at the end of the document through a separate cursor, leaving the edit's own cursor
    // where it is; the block limit drops the oldest lines.
    QTextCursor end(Text6->document());
    end.movePosition(QTextCursor::End);
    end.insertText(line);
}

void frmCommands::showModeReply(const QByteArray& frame) {
    // Only frames that parseModeReply accepts fill the value boxes; any other frame leaves them as
    // they are.
    if (const auto reply = parseModeReply(frame)) {
        Text3->setText(fromCp1252(reply->firstValue));
        Text4->setText(fromCp1252(reply->secondValue));
    }
}

void frmCommands::UDPBroadcast_DataArrival() {
    // Every datagram is logged, valid or not.
    while (UDPBroadcast->pendingCount() > 0) {
        const QByteArray datagram = UDPBroadcast->getData();
        const QDateTime now = currentDateTime();
        // Each line is month-day-year, then hours:minutes:seconds, then the datagram decoded as
        // CP1252, then a newline.
        appendLog(now.toString(QStringLiteral("MM-dd-yyyy")) + QLatin1Char(' ') +
                  now.toString(QStringLiteral("HH:mm:ss")) + QLatin1Char(' ') +
                  fromCp1252(datagram) + QLatin1Char('\n'));
        showModeReply(datagram);
    }
}

void frmCommands::UDPBroadcast_Error(int, const QString& description) {
    msgBox(description, MbCritical, QStringLiteral("UDPBroadcast"));
}

void frmCommands::readSerial() {
    SerialLink& port = mainSerialPort();
    // Bytes that arrive after an unload, or while the port is closed, are left unread.
    if (!isLoaded() || !port.portOpen()) return;
    // The baud rate is taken from the port's current settings on every read, so a change made in
    // the dialog applies to the next bytes.
    m_reassembler.setBaudRate(baudRateOfSettings(port.settings()));
    const QByteArray bytes = port.input();
    if (bytes.isEmpty()) return;
    // feed returns the whole frames that these bytes complete, stamped with the current tick, and
    // each one is shown.
    for (const QByteArray& frame : m_reassembler.feed(bytes, tickCount())) showModeReply(frame);
    // A non-negative value means a frame is still being gathered; the timer fires 1 ms after its
    // deadline, so 20 ms left arms it for 21 ms.
    const int left = m_reassembler.msUntilDeadline(tickCount());
    if (left >= 0)
        m_replyTimer->start(left + 1);
    else
        m_replyTimer->stop();
}

void frmCommands::serialReplyTimeUp() {
    // Bytes may still wait in the port when the loop was busy; they count.
    readSerial();
    // expire ends a gathering whose deadline has passed; if one is still under way, the timer is
    // armed again for its deadline.
    m_reassembler.expire(tickCount());
    if (m_reassembler.gathering())
        m_replyTimer->start(m_reassembler.msUntilDeadline(tickCount()) + 1);
}

}  // namespace qel
