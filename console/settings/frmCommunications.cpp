/*
 * Builds the communications settings dialog and keeps data.ini in step with it. Most handlers
 * write their key as soon as a box or field changes, Form_Load fills the controls from the file,
 * and Form_Unload writes a fixed set of keys back. Form_Load also binds the dialog's UDP socket
 * and installs the dialog's two transport boxes as the shared transport switches. Form_Unload and
 * the destructor remove those switches only while they are still this dialog's. Handlers change
 * shared values such as RemoteIP, the four delays and the main serial port directly.
 */
#include "frmCommunications.h"

#include "activitylog.h"
#include "clockframe.h"
#include "configactions.h"
#include "controls.h"
#include "inihelpers.h"
#include "pause.h"
#include "seriallink.h"
#include "settingsrules.h"
#include "sharedstate.h"
#include "udplink.h"
#include "uiservices.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace qel {
namespace {

// CommPort and Baud go under Communications and TTSandLiveAudio under TTS; every other key of the
// dialog goes under CommMethod.
const QString kCommMethod = QStringLiteral("CommMethod");
const QString kCommunications = QStringLiteral("Communications");
const QString kTts = QStringLiteral("TTS");
// The broadcast address: the default for RemoteIP and what the address button puts back.
const QString kBroadcast = QStringLiteral("255.255.255.255");
// Form_Load binds the socket to this port and also sends to it.
constexpr quint16 kCommandPort = 16000;

// 32 characters, the exact length the logo button demands.
const QString kDefaultLogo = QStringLiteral("~QEL~Orvalinex~~~~~~~KX400~~~~~~");

// Both helpers pin every access of this dialog to the file that dataIniPath() names.
QString readSetting(const QString& section, const QString& key, const QString& def) {
    return ReadIni(section, key, def, dataIniPath());
}

void storeSetting(const QString& section, const QString& key, const QString& value) {
    WriteIni(section, key, value, dataIniPath());
}

// The box's value as decimal text; each box key holds this form, and the handlers compare values
// with 1 and 0.
QString boxText(const SettingCheckBox* box) {
    return QString::number(box->value());
}

// Fills a box from data.ini; a stored text that is no value of a box leaves it
// as it was. false when the text could not be taken.
bool loadBox(SettingCheckBox* box, const QString& section, const QString& key, const QString& def) {
    return box->setValueFromText(readSetting(section, key, def));
}

// The first list entry whose number equals the stored one, or -1.
int listMatch(const QString& stored, const QList<int>& numbers) {
    // A stored text with no number leaves the list without a choice. Example: "9600" against
    // kBaudRates gives 2, and "57600" gives -1.
    const auto v = numberFromText(stored);
    if (!v) return -1;
    for (int i = 0; i < numbers.size(); ++i)
        if (*v == numbers[i]) return i;
    return -1;
}

// Gives a combo box a text without choosing anything (no Click runs).
void setComboText(QComboBox* combo, const QString& text) {
    // Only an exact, case-sensitive entry is selected. Otherwise the index is -1, no entry is
    // chosen, and the stored text still shows in the edit field.
    const int i = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    combo->setCurrentIndex(i);
    if (i < 0) combo->setEditText(text);
}

// The entries of Combo2 in list order, so a Combo2 index is an index into this list and
// Form_Load's match selects the same entry.
const QList<int> kBaudRates = {2400, 4800, 9600, 19200};

// The transport switches as the dialog's two boxes hold them.
class DialogSwitches : public TransportSwitches {
public:
    // A QPointer turns null when the dialog is destroyed, so from then on both switches answer
    // false instead of reading a deleted box.
    explicit DialogSwitches(frmCommunications* dialog) : m_dialog(dialog) {}
    bool serialOn() override { return m_dialog && m_dialog->Check2->value() == 1; }
    bool ethernetOn() override { return m_dialog && m_dialog->Check1->value() == 1; }

private:
    QPointer<frmCommunications> m_dialog;
};

}  // namespace

// Controls are built before handlers are connected because connectHandlers reads the member
// pointers. Reading settings, binding the socket and installing the switches wait for Form_Load.
frmCommunications::frmCommunications(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmCommunications"));
    setWindowTitle(QStringLiteral("Communications Configuration"));
    buildControls();
    connectHandlers();
}

frmCommunications::~frmCommunications() {
    // Only switches still pointing at this dialog are cleared, so switches installed by someone
    // else meanwhile stay in place.
    if (m_switches && &transportSwitches() == m_switches.get()) setTransportSwitches(nullptr);
}

// ---------------------------------------------------------------------------
// Controls and layout

void frmCommunications::buildControls() {
    // These factories parent every control to the dialog, so Qt deletes them with it; a tip or
    // buddy is set only when given.
    auto box = [this](const QString& caption, const QString& tip = QString()) {
        auto* b = new SettingCheckBox(caption, this);
        if (!tip.isEmpty()) b->setToolTip(tip);
        return b;
    };
    auto edit = [this](const QString& name, const QString& text = QString(),
                       const QString& tip = QString()) {
        auto* e = new QLineEdit(text, this);
        e->setAccessibleName(name);
        if (!tip.isEmpty()) e->setToolTip(tip);
        return e;
    };
    auto button = [this](const QString& caption, const QString& tip = QString()) {
        auto* b = new QPushButton(caption, this);
        // Enter in a field must never press a button of this dialog.
        b->setAutoDefault(false);
        b->setDefault(false);
        if (!tip.isEmpty()) b->setToolTip(tip);
        return b;
    };
    auto combo = [this](const QString& name) {
        auto* c = new QComboBox(this);
        // Editable so that a stored text that is no entry can still show; NoInsert keeps typed
        // text from being added to the list.
        c->setEditable(true);
        c->setInsertPolicy(QComboBox::NoInsert);
        c->setAccessibleName(name);
        return c;
    };
    auto label = [this](const QString& text, QWidget* buddy = nullptr) {
        auto* l = new QLabel(text, this);
        if (buddy) l->setBuddy(buddy);
        return l;
    };

    lblHeading = label(QStringLiteral("Communications Configuration"));
    QFont headingFont = lblHeading->font();
    headingFont.setBold(true);
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.4);
    lblHeading->setFont(headingFont);

    // Communication Settings
    Check1 = box(QStringLiteral("Ethernet UDP"));
    Check2 = box(QStringLiteral("Serial Communications"));
    Combo1 = combo(QStringLiteral("Com Port"));
    Combo2 = combo(QStringLiteral("Baud Rate"));
    for (int rate : kBaudRates) Combo2->addItem(QString::number(rate));
    // No speed shows until Form_Load picks the stored one.
    Combo2->setCurrentIndex(-1);
    fraCommunication = new QGroupBox(QStringLiteral("Communication Settings"), this);
    {
        auto* g = new QGridLayout(fraCommunication);
        g->addWidget(Check1, 0, 0, 1, 2);
        g->addWidget(Check2, 1, 0, 1, 2);
        g->addWidget(label(QStringLiteral("Com Port"), Combo1), 2, 0);
        g->addWidget(Combo1, 2, 1);
        g->addWidget(label(QStringLiteral("Baud Rate"), Combo2), 3, 0);
        g->addWidget(Combo2, 3, 1);
    }

    // UDP Clock IP Address
    Text1 = edit(QStringLiteral("UDP Clock IP Address"), kBroadcast);
    // 15 characters hold a full dotted address such as 255.255.255.255.
    setTypingLimit(Text1, 15);
    Command2 = button(QStringLiteral("Discover IP Address"));
    Command1 = button(QStringLiteral("Set IP to 255.255.255.255"));
    fraUdp = new QGroupBox(QStringLiteral("UDP Clock IP Address"), this);
    {
        auto* v = new QVBoxLayout(fraUdp);
        v->addWidget(Text1);
        v->addWidget(Command2);
        v->addWidget(Command1);
        v->addWidget(label(QStringLiteral("255.255.255.255 = all clocks on the subnet")));
    }

    // Message marquee and receivers
    Check3 =
        box(QStringLiteral("Send data directly to the message marquee.  Use with direct wired "
                           "900 MHz data radios."));
    Check4 = box(QStringLiteral("Advanced features"),
                 QStringLiteral("Requires clock firmware ver. 4.12 and marquee ver. 4.7 or later"));
    Combo3 = combo(QStringLiteral("Message Marquee Type - Change baud rate as required"));
    Combo3->addItems({QStringLiteral("ZMB 7x80"), QStringLiteral("QEL - All")});
    Combo3->setCurrentIndex(-1);
    Text6 = edit(QStringLiteral("Receiver Password"), QString(),
                 QStringLiteral("This pass word is required to activate wireless audio receivers "
                                "and relays."));
    Text6->setEchoMode(QLineEdit::Password);  // a secret: never shown
    setTypingLimit(Text6, 8);
    Text7 = edit(QStringLiteral("Receiver Function"), QString(),
                 QStringLiteral("32=1S, 33=3S, 34=5S, 36=10S, 38=30S, 30=50S, 61=1M+Lt, 62=3M+Lt, "
                                "63=5M+Lt"));
    // The frame holds the labels; the three fields stand on the dialog itself.
    fraMarquee = new QGroupBox(QStringLiteral("Message Marquee"), this);
    {
        auto* v = new QVBoxLayout(fraMarquee);
        v->addWidget(Check4);
        v->addWidget(
            label(QStringLiteral("Message Marquee Type - Change baud rate as required"), Combo3));
        v->addWidget(label(QStringLiteral("Receiver Password"), Text6));
        v->addWidget(label(QStringLiteral("Receiver Function"), Text7));
    }

    // Manual wireless relay panel
    Check5 = box(QStringLiteral("Button 1"));
    Check6 = box(QStringLiteral("Button 2"));
    Check7 = box(QStringLiteral("Button 3"));
    Check8 = box(QStringLiteral("Button 4"));
    // Each row holds the addresses of member pointers, so the loop below can create the four
    // fields and assign them into the members. The members are not in row order: Button 1 uses
    // Text8, Text10, Text20 and Text9.
    struct RelayRow {
        SettingCheckBox* enable;
        QLineEdit** label;
        QLineEdit** address;
        QLineEdit** relay;
        QLineEdit** function;
        const char* name;
    };
    const RelayRow rows[] = {{Check5, &Text8, &Text10, &Text20, &Text9, "Button 1"},
                             {Check6, &Text14, &Text12, &Text21, &Text13, "Button 2"},
                             {Check7, &Text11, &Text15, &Text22, &Text16, "Button 3"},
                             {Check8, &Text17, &Text18, &Text23, &Text19, "Button 4"}};
    fraRelay = new QGroupBox(QStringLiteral("Manual Wireless Relay Control"), this);
    {
        auto* g = new QGridLayout(fraRelay);
        const QStringList heads = {QStringLiteral("Enable"), QStringLiteral("Button Label"),
                                   QStringLiteral("Address (0-255)"),
                                   QStringLiteral("Relay Number"),
                                   QStringLiteral("Relay Function")};
        for (int c = 0; c < heads.size(); ++c) g->addWidget(label(heads[c]), 0, c);
        int r = 1;
        for (const RelayRow& row : rows) {
            // The accessible names begin with the button's name, for example "Button 1 Relay
            // Number".
            const QString n = QString::fromLatin1(row.name);
            *row.label = edit(n + QStringLiteral(" Button Label"));
            *row.address = edit(n + QStringLiteral(" Address (0-255)"));
            *row.relay = edit(n + QStringLiteral(" Relay Number"));
            *row.function = edit(n + QStringLiteral(" Relay Function"));
            g->addWidget(row.enable, r, 0);
            g->addWidget(*row.label, r, 1);
            g->addWidget(*row.address, r, 2);
            g->addWidget(*row.relay, r, 3);
            g->addWidget(*row.function, r, 4);
            ++r;
        }
    }

    // Miscellanous Settings
    Text2 = edit(QStringLiteral("Alarm Schedule Delay   (default=1000)"), QStringLiteral("Text2"));
    Text3 = edit(QStringLiteral("Moving Message Delay  (800=512bps, 400=1200bps)"),
                 QStringLiteral("Text3"));
    Text4 = edit(QStringLiteral("NTP IP address delay    (default=1500)"), QStringLiteral("Text4"));
    Text5 =
        edit(QStringLiteral("Digital Lettering Delay   (default=1000)"), QStringLiteral("Text5"));
    // The default is 3 seconds; two typed characters are enough for 1..15.
    Text24 = edit(QStringLiteral("Internal message board sounder duration in seconds (1-15) "),
                  QStringLiteral("3"));
    setTypingLimit(Text24, 2);
    Wireless = box(QStringLiteral("Control a Wireless Master Clock"));
    WirelessTimer =
        box(QStringLiteral("Enable Wireless Digital Clock Countdown.  "),
            QStringLiteral("Also, set Modes 37-56>0 and 37-61=1 or 2  in the master clock."));
    RunMessage = box(QStringLiteral("Run the \"Message\" command on startup "));
    TTSandLiveAudio = box(QStringLiteral("Enable Text To Speech / Live Audio"),
                          QStringLiteral("Requires special hardware and software"));
    AudioPlayer = box(QStringLiteral("Enable Wireless Audio Player"));
    AudioPlayerDirect = box(QStringLiteral("Enable Direct Wired Audio Player.  "),
                            QStringLiteral("Use with 900 Mhz data radios"));
    Check9 = box(QStringLiteral("Enable Alarms using Wireless Speakers"));
    OsprelVer = box(QStringLiteral("Osprel Processor Ver 4.38 or later"));
    CombinedAddress = box(QStringLiteral("Expanded Audio/Message  Address"));
    ReceiverModule = box(QStringLiteral("Use Q5523 type receiver modules"),
                         QStringLiteral("Adds character padding to older receivers"));
    Check17 = box(QStringLiteral("Enable RSS feed reader transmit"),
                  QStringLiteral("Transmit RSS messages received."));
    Check19 = box(QStringLiteral("Message Equals"),
                  QStringLiteral("Cancel RSS message if the message received EQUALS the "
                                 "Cancellation Command."));
    Check20 = box(QStringLiteral("Message Contains"),
                  QStringLiteral("Cancel RSS message if the message received CONTAINS the "
                                 "Cancellation Command."));
    Text25 = edit(QStringLiteral("RSS Feed Reader Web Address (URL)"), QString(),
                  QStringLiteral("Enter the URL address of the RSS feed.  This can be from a "
                                 "computer folder, local network or the Internet."));
    Text26 = edit(QStringLiteral("RSS Message Cancellation Command"), QString(),
                  QStringLiteral("When the Cancellation Command is received, a command to return "
                                 "to normal time display will be transmitted."));
    const QString logoCaption = QStringLiteral(
        "Velmora Bootup Logo - Use a tilde (~) for spaces.  Must be 32 characters long.");
    Text28 = edit(logoCaption);
    // The logo goes into a frame: printable ASCII only.
    setTypingLimit(Text28, 0, isPrintableAscii);
    Command4 = button(QStringLiteral("Send Logo"));
    fraMisc = new QGroupBox(QStringLiteral("Miscellanous Settings"), this);
    {
        auto* g = new QGridLayout(fraMisc);
        int r = 0;
        // Each field's caption is its accessible name, and the label is the field's buddy.
        for (QLineEdit* e : {Text2, Text3, Text4, Text5, Text24}) {
            g->addWidget(label(e->accessibleName(), e), r, 0);
            g->addWidget(e, r++, 1);
        }
        for (QWidget* w : std::initializer_list<QWidget*>{
                 Wireless, AudioPlayer, AudioPlayerDirect, WirelessTimer, RunMessage,
                 ReceiverModule, Check9, TTSandLiveAudio, CombinedAddress, OsprelVer, Check17})
            g->addWidget(w, r++, 0, 1, 2);
        g->addWidget(label(Text25->accessibleName(), Text25), r, 0);
        g->addWidget(Text25, r++, 1);
        g->addWidget(Check19, r, 0);
        g->addWidget(Check20, r++, 1);
        g->addWidget(label(Text26->accessibleName(), Text26), r, 0);
        g->addWidget(Text26, r++, 1);
        g->addWidget(label(logoCaption, Text28), r++, 0, 1, 2);
        g->addWidget(Text28, r, 0);
        g->addWidget(Command4, r++, 1);
    }

    // The configuration buttons
    Command101 = button(QStringLiteral("Save Configuration"));
    Command102 = button(QStringLiteral("Restore User Configuration"));
    Command103 = button(QStringLiteral("Restore Factory Defaults"));
    Command104 = button(QStringLiteral("Open Activity Log"));
    fraConfiguration = new QGroupBox(this);
    {
        auto* v = new QVBoxLayout(fraConfiguration);
        for (QPushButton* b : {Command101, Command102, Command103, Command104}) v->addWidget(b);
    }

    // On the dialog itself
    Text27 = edit(QStringLiteral("FCC License Number"), QStringLiteral("Text27"),
                  QStringLiteral("FCC License Number"));
    // The identifier goes into a frame: printable ASCII only.
    setTypingLimit(Text27, 0, isPrintableAscii);
    Command3 = button(QStringLiteral("Load FCC License"),
                      QStringLiteral("Load FCC License into master for periodic transmission"));
    Check18 = box(QStringLiteral("Test RSS Feed (receive only, no transmit)"),
                  QStringLiteral("Receive and display RSS, but do not transmit the message."));
    Check10 = box(QStringLiteral("Enable message address description editing"),
                  QStringLiteral("The message address selection drop down box must also be "
                                 "enabled."));
    Check11 = box(QStringLiteral("Enable Message Send Confirmation"));
    Check12 = box(QStringLiteral("Enable sending complete message text "),
                  QStringLiteral("If disabled, text must be preloaded in signs"));
    Check13 = box(QStringLiteral("Enable Volume Control on Message Screen"));
    Check14 = box(QStringLiteral("Sort Message Address List"));
    Check15 = box(QStringLiteral("Check to send Master Clock time - Uncheck to send PC Time"),
                  QStringLiteral("Requires Osprel Ver. 4.71 or later"));
    Check16 = box(QStringLiteral("Activate internal message board sounder"));
    Check21 = box(QStringLiteral("Send time to message boards hourly"));
    Check22 = box(QStringLiteral("Enable Master Supervision"),
                  QStringLiteral("Requires Osprel Ver. 4.94 or later"));
    Check23 = box(QStringLiteral("Enable Message Configuration Checkbox"));
    Check24 = box(QStringLiteral("Enable message address selection drop down box"));
    Check25 = box(QStringLiteral("Combine audio and message test"));
    ExpandedMenu = box(QStringLiteral("Expanded Function Menu"));
    cmdOK = button(QStringLiteral("E&xit"));

    // Controls with no frame of their own; they sit in row 3, column 2 of the dialog's grid.
    auto* loose = new QVBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{
             Check3, Combo3, Text6, Text7, Text27, Command3, Check10, Check11, Check12, Check13,
             Check14, Check15, Check16, Check18, Check21, Check22, Check23, Check24, Check25})
        loose->addWidget(w);

    auto* grid = new QGridLayout(this);
    grid->addWidget(lblHeading, 0, 0, 1, 2);
    // The configuration buttons span rows 0 and 1 of column 2. The relay frame shares row 2 with
    // the marquee frame and spans columns 1 and 2.
    grid->addWidget(fraConfiguration, 0, 2, 2, 1);
    grid->addWidget(fraUdp, 1, 0);
    grid->addWidget(fraCommunication, 1, 1);
    grid->addWidget(fraMarquee, 2, 0);
    grid->addWidget(fraRelay, 2, 1, 1, 2);
    grid->addWidget(fraMisc, 3, 0, 1, 2);
    grid->addLayout(loose, 3, 2);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(ExpandedMenu);
    bottom->addStretch();
    bottom->addWidget(cmdOK);
    grid->addLayout(bottom, 4, 0, 1, 3);

    // Only the address frame, the configuration buttons, the menu box, the
    // exit button and the heading are shown; the rest are settings only.
    for (QWidget* w : std::initializer_list<QWidget*>{
             fraCommunication, fraMarquee, fraRelay, fraMisc, Check3,  Combo3,  Text6,   Text7,
             Text27,           Command3,   Check10,  Check11, Check12, Check13, Check14, Check15,
             Check16,          Check18,    Check21,  Check22, Check23, Check24, Check25})
        w->setVisible(false);

        // Each control carries its own name; the relay fields store under it.
#define QEL_NAME(w) w->setObjectName(QStringLiteral(#w))
    // #w turns the member name into the object name, so Check5 is named "Check5". The relay and
    // sounder fields are read and stored under these names (Text10 under key "Text10"), so
    // renaming a member changes its data.ini key.
    QEL_NAME(Check1);
    QEL_NAME(Check2);
    QEL_NAME(Check3);
    QEL_NAME(Check4);
    QEL_NAME(Check5);
    QEL_NAME(Check6);
    QEL_NAME(Check7);
    QEL_NAME(Check8);
    QEL_NAME(Check9);
    QEL_NAME(Check10);
    QEL_NAME(Check11);
    QEL_NAME(Check12);
    QEL_NAME(Check13);
    QEL_NAME(Check14);
    QEL_NAME(Check15);
    QEL_NAME(Check16);
    QEL_NAME(Check17);
    QEL_NAME(Check18);
    QEL_NAME(Check19);
    QEL_NAME(Check20);
    QEL_NAME(Check21);
    QEL_NAME(Check22);
    QEL_NAME(Check23);
    QEL_NAME(Check24);
    QEL_NAME(Check25);
    QEL_NAME(Text1);
    QEL_NAME(Text2);
    QEL_NAME(Text3);
    QEL_NAME(Text4);
    QEL_NAME(Text5);
    QEL_NAME(Text6);
    QEL_NAME(Text7);
    QEL_NAME(Text8);
    QEL_NAME(Text9);
    QEL_NAME(Text10);
    QEL_NAME(Text11);
    QEL_NAME(Text12);
    QEL_NAME(Text13);
    QEL_NAME(Text14);
    QEL_NAME(Text15);
    QEL_NAME(Text16);
    QEL_NAME(Text17);
    QEL_NAME(Text18);
    QEL_NAME(Text19);
    QEL_NAME(Text20);
    QEL_NAME(Text21);
    QEL_NAME(Text22);
    QEL_NAME(Text23);
    QEL_NAME(Text24);
    QEL_NAME(Text25);
    QEL_NAME(Text26);
    QEL_NAME(Text27);
    QEL_NAME(Text28);
    QEL_NAME(Combo1);
    QEL_NAME(Combo2);
    QEL_NAME(Combo3);
    QEL_NAME(Command1);
    QEL_NAME(Command2);
    QEL_NAME(Command3);
    QEL_NAME(Command4);
    QEL_NAME(Command101);
    QEL_NAME(Command102);
    QEL_NAME(Command103);
    QEL_NAME(Command104);
    QEL_NAME(cmdOK);
    QEL_NAME(Wireless);
    QEL_NAME(WirelessTimer);
    QEL_NAME(ExpandedMenu);
    QEL_NAME(RunMessage);
    QEL_NAME(TTSandLiveAudio);
    QEL_NAME(AudioPlayer);
    QEL_NAME(AudioPlayerDirect);
    QEL_NAME(OsprelVer);
    QEL_NAME(CombinedAddress);
    QEL_NAME(ReceiverModule);
    QEL_NAME(fraCommunication);
    QEL_NAME(fraUdp);
    QEL_NAME(fraMarquee);
    QEL_NAME(fraRelay);
    QEL_NAME(fraMisc);
    QEL_NAME(fraConfiguration);
    QEL_NAME(lblHeading);
#undef QEL_NAME
    // Created here but bound only in Form_Load; the licence and logo buttons send through it.
    udpBroadcast = new UdpLink(this);
    udpBroadcast->setObjectName(QStringLiteral("udpBroadcast"));
}

// ---------------------------------------------------------------------------
// Handlers

void frmCommunications::connectHandlers() {
    using CB = SettingCheckBox;
    // stateChanged fires on every change of the check state, including one made from code. So
    // these handlers also run when boxes are set during loading or by other handlers.
    auto onClick = [this](CB* b, auto handler) {
        connect(b, &QCheckBox::stateChanged, this, handler);
    };
    // textChanged, unlike textEdited, also fires for setText, so Form_Load's loading runs these
    // handlers.
    auto onChange = [this](QLineEdit* e, auto handler) {
        connect(e, &QLineEdit::textChanged, this, handler);
    };

    // Transport boxes, lists and target address.
    onClick(Check1, [this] { Check1_Click(); });
    onClick(Check2, [this] { Check2_Click(); });
    onLostFocus(Check1, [this] { logActivity(activity::EthernetChanged + boxText(Check1)); });
    connect(Combo1, &QComboBox::activated, this, &frmCommunications::Combo1_Click);
    connect(Combo2, &QComboBox::activated, this, &frmCommunications::Combo2_Click);
    connect(Combo3, &QComboBox::activated, this, &frmCommunications::Combo3_Click);
    onLostFocus(Combo3,
                [this] { logActivity(activity::BoardTypeChanged + Combo3->currentText()); });
    // Each keystroke updates the shared RemoteIP and writes it, so a half-typed address is the
    // target until typing ends.
    onChange(Text1, [this] {
        RemoteIP = Text1->text();
        storeSetting(kCommMethod, QStringLiteral("RemoteIP"), RemoteIP);
    });
    onLostFocus(Text1, [this] { logActivity(activity::IpAddressChanged + Text1->text()); });

    // One-key writes.
    QList<std::pair<CB*, const char*>> writes = plainBoxes();
    writes += {{AudioPlayer, "AudioPlayer"},
               {Check5, "Button1"},
               {Check6, "Button2"},
               {Check7, "Button3"},
               {Check8, "Button4"},
               {ReceiverModule, "ReceiverModule"},
               {CombinedAddress, "CombinedAddress"},
               {WirelessTimer, "WirelessTimer"}};
    for (const auto& [b, key] : writes) {
        const QString k = QString::fromLatin1(key);
        // Lambdas cannot capture structured bindings before C++20, hence the b = b copy.
        onClick(b, [b = b, k] { storeSetting(kCommMethod, k, boxText(b)); });
    }

    // "Run the Message command" stays ticked only while a wireless master
    // clock is controlled.
    onClick(RunMessage, [this] {
        // Ticking the box while Wireless holds 0 undoes the tick at once, and the 0 is what gets
        // stored.
        if (Wireless->value() == 0) RunMessage->setValue(0);
        storeSetting(kCommMethod, QStringLiteral("RunMessage"), boxText(RunMessage));
    });

    // RSS transmit and test: at most one of the two.
    auto storeRss = [this] {
        storeSetting(kCommMethod, QStringLiteral("RSStest"), boxText(Check18));
        storeSetting(kCommMethod, QStringLiteral("RSSEnable"), boxText(Check17));
    };
    onClick(Check17, [this, storeRss] {
        // Ticking one box unticks the other, though both may be off. Each handler stores both
        // keys, so the file gets the pair as it ends up.
        if (Check17->value() == 1) Check18->setValue(0);
        storeRss();
    });
    onClick(Check18, [this, storeRss] {
        if (Check18->value() == 1) Check17->setValue(0);
        storeRss();
    });

    // RSS cancellation match: exactly one of the two.
    auto storeCancel = [this] {
        storeSetting(kCommMethod, QStringLiteral("RSSCancelEqual"), boxText(Check19));
        storeSetting(kCommMethod, QStringLiteral("RSSCancelContains"), boxText(Check20));
    };
    onClick(Check19, [this, storeCancel] {
        // Unticking one box ticks the other, so exactly one stays ticked. Example: Check19 goes
        // from 0 to 1 and Check20 is set to 0. Check20's handler then sets Check19 to 1, which it
        // already holds, so the chain stops there.
        Check20->setValue(Check19->value() == 1 ? 0 : 1);
        storeCancel();
    });
    onClick(Check20, [this, storeCancel] {
        Check19->setValue(Check20->value() == 1 ? 0 : 1);
        storeCancel();
    });

    // The boxes that log their state when they lose the focus.
    const std::pair<CB*, QString> leaves[] = {
        {AudioPlayer, activity::AudioPlayerChanged},
        {Check3, activity::SendDirectChanged},
        {Check4, activity::AdvancedFeaturesChanged},
        {ReceiverModule, activity::Q5523Changed},
        {CombinedAddress, activity::ExpandedAddressChanged},
        {OsprelVer, activity::OsprelChanged},
        {Wireless, activity::WirelessMasterChanged},
    };
    // Each entry logs its text followed by the box's value when the box loses the focus.
    for (const auto& [b, text] : leaves)
        onLostFocus(b, [b = b, text = text] { logActivity(text + boxText(b)); });

    // Delays: the shared delay follows the field, held to a sane range; the
    // key keeps the text as typed.
    const std::tuple<QLineEdit*, int32_t*, const char*, QString> delays[] = {
        {Text2, &AlarmDelay, "Alarm_Delay", activity::AlarmDelayChanged},
        {Text3, &MMDelay, "MM_Delay", activity::MovingMessageDelayChanged},
        {Text4, &NTPIPDelay, "NTPIP_Delay", activity::NtpIpDelayChanged},
        {Text5, &DLDelay, "DL_Delay", activity::DigitalLetteringDelayChanged},
    };
    for (const auto& [e, var, key, text] : delays) {
        const QString k = QString::fromLatin1(key);
        // A change of text sets the shared delay at once, so the next wait uses it without the
        // field being left.
        onChange(e, [e = e, var = var, k] {
            *var = delayMilliseconds(e->text());
            storeSetting(kCommMethod, k, e->text());
        });
        onLostFocus(e, [e = e, text = text] { logActivity(text + e->text()); });
    }

    // Padded fields, stored when they are left (and the receiver fields on
    // Enter too).
    auto pad = [](QLineEdit* e, int width, const QString& key) {
        e->setText(padFieldText(e->text(), width));
        storeSetting(kCommMethod, key, e->text());
    };
    connect(Text6, &QLineEdit::returnPressed, this,
            [this, pad] { pad(Text6, 4, QStringLiteral("PagerAddress")); });
    onLostFocus(Text6, [this, pad] {
        pad(Text6, 4, QStringLiteral("PagerAddress"));
        // The pass word itself never goes into the log.
        logActivity(QStringLiteral("Receiver password changed"));
    });
    connect(Text7, &QLineEdit::returnPressed, this,
            [this, pad] { pad(Text7, 2, QStringLiteral("PagerFunction")); });
    onLostFocus(Text7, [this, pad] { pad(Text7, 2, QStringLiteral("PagerFunction")); });

    // The widths are 3 for the four addresses, 1 for the four relay numbers and 2 for the four
    // functions. Each field is stored under its object name, for example Text10.
    const std::pair<QLineEdit*, int> relayFields[] = {
        {Text10, 3}, {Text12, 3}, {Text15, 3}, {Text18, 3}, {Text20, 1}, {Text21, 1},
        {Text22, 1}, {Text23, 1}, {Text9, 2},  {Text13, 2}, {Text16, 2}, {Text19, 2}};
    for (const auto& [e, width] : relayFields) {
        onLostFocus(e, [e = e, width = width, pad] { pad(e, width, e->objectName()); });
    }
    // The four button labels are stored as typed, without padding.
    for (QLineEdit* e : {Text8, Text14, Text11, Text17})
        onLostFocus(e, [e] { storeSetting(kCommMethod, e->objectName(), e->text()); });

    // Sounder duration: stored only while it lies in 1..15.
    onChange(Text24, [this] {
        // Form_Unload still writes this key from the field, whatever the field holds.
        if (sounderDurationStorable(Text24->text()))
            storeSetting(kCommMethod, QStringLiteral("Text24"), Text24->text());
    });

    // Texts stored as typed.
    const std::pair<QLineEdit*, const char*> plain[] = {{Text25, "RSSURL"},
                                                        {Text26, "RSSCancelText"},
                                                        {Text27, "FCCLicense"},
                                                        {Text28, "VelmoraLogo"}};
    // Each of these is written on every change. Form_Load upper-cases the licence text when it
    // reads it, and that setText writes the upper-case text back.
    for (const auto& [e, key] : plain) {
        const QString k = QString::fromLatin1(key);
        onChange(e, [e = e, k] { storeSetting(kCommMethod, k, e->text()); });
    }

    // Buttons.
    connect(Command1, &QPushButton::clicked, this, &frmCommunications::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &frmCommunications::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &frmCommunications::Command3_Click);
    connect(Command4, &QPushButton::clicked, this, &frmCommunications::Command4_Click);
    connect(Command101, &QPushButton::clicked, this, &frmCommunications::Command101_Click);
    connect(Command102, &QPushButton::clicked, this, &frmCommunications::Command102_Click);
    connect(Command103, &QPushButton::clicked, this, &frmCommunications::Command103_Click);
    connect(Command104, &QPushButton::clicked, this, &frmCommunications::Command104_Click);
    connect(cmdOK, &QPushButton::clicked, this, &frmCommunications::cmdOK_Click);
}

// The two transport boxes are kept opposite. When this changes Check2, Check2_Click runs through
// its state change and also enables or disables the port lists.
void frmCommunications::Check1_Click() {
    Check2->setValue(Check1->value() == 1 ? 0 : 1);
}

void frmCommunications::Check2_Click() {
    Check1->setValue(Check2->value() == 1 ? 0 : 1);
    const bool serial = Check2->value() == 1;
    Combo1->setEnabled(serial);
    Combo2->setEnabled(serial);
}

// Entries Com1..Com20 sit at 0..19, so index 2 stores "3" and opens port 3. Any other index stores
// an empty value, reports the failure and turns serial off.
void frmCommunications::Combo1_Click(int listIndex) {
    const bool chosen = listIndex >= 0 && listIndex < 20;
    const int port = listIndex + 1;
    storeSetting(kCommunications, QStringLiteral("CommPort"),
                 chosen ? QString::number(port) : QString());
    if (!chosen) {
        serialPortFailed();
        return;
    }
    trySerialPort(true, port);
}

void frmCommunications::Combo2_Click(int listIndex) {
    // No speed chosen: nothing is stored and the port keeps its settings.
    if (listIndex < 0 || listIndex >= kBaudRates.size()) return;
    // Example: index 2 gives 9600 and the port settings "9600,n,8,1".
    const int rate = kBaudRates[listIndex];
    storeSetting(kCommunications, QStringLiteral("Baud"), QString::number(rate));
    // A new speed applies to an open port at once.
    if (!mainSerialPort().setSettings(QStringLiteral("%1,n,8,1").arg(rate))) {
        serialPortFailed();
        return;
    }
    // With no change of number, this only opens the port, and only when serial is on and the port
    // is closed.
    trySerialPort(false, 0);
}

// Gives the shared port its number (when setPort) and, with serial on, opens
// it. The port stays open then: the console writes its frames to it, and a
// port that was only tried and closed again would take them nowhere.
void frmCommunications::trySerialPort(bool setPort, int port) {
    // Trace: port 3 is open and Com5 is chosen, so the port is closed, given 5 and opened again,
    // even with serial off. If the same number is chosen, nothing is reopened, and the port opens
    // only when serial is on and it is closed. Each failing step reports and stops.
    SerialLink& serial = mainSerialPort();
    bool reopen = false;
    if (setPort && serial.commPort() != port) {
        // An open port is closed for the new number and opened again below,
        // also with serial off: a window that opened it still counts on it.
        reopen = serial.portOpen();
        if (reopen && !serial.setPortOpen(false)) {
            serialPortFailed();
            return;
        }
        if (!serial.setCommPort(port)) {
            serialPortFailed();
            return;
        }
    }
    if ((reopen || Check2->value() == 1) && !serial.portOpen() && !serial.setPortOpen(true)) {
        serialPortFailed();
        return;
    }
}

// When this changes Check2, Check2's handler ticks Check1 and disables the port lists.
void frmCommunications::serialPortFailed() {
    msgBox(QStringLiteral("Please check your comm settings"), MbOkOnly | MbExclamation,
           QStringLiteral("ERROR"));
    // Nothing more goes to a port that failed: the console turns to Ethernet.
    Check2->setValue(0);
}

void frmCommunications::Combo3_Click(int listIndex) {
    // The edit text is set to the chosen entry's text; any other index changes nothing.
    if (listIndex == 0) Combo3->setEditText(QStringLiteral("ZMB 7x80"));
    if (listIndex == 1) Combo3->setEditText(QStringLiteral("QEL - All"));
}

// The writes below do not depend on Text1's change handler having run.
void frmCommunications::Command1_Click() {
    Text1->setText(kBroadcast);
    RemoteIP = Text1->text();
    storeSetting(kCommMethod, QStringLiteral("RemoteIP"), RemoteIP);
}

namespace {

// A function-local static is built on first use and holds a default-constructed opener until
// setDiscoveryOpener installs one.
DiscoveryOpener& discoveryOpener() {
    static DiscoveryOpener opener;
    return opener;
}

}  // namespace

void setDiscoveryOpener(DiscoveryOpener opener) {
    discoveryOpener() = std::move(opener);
}

// Runs the installed opener on this dialog; an opener that tests false makes the button do
// nothing.
void frmCommunications::Command2_Click() {
    // A copy: the opener may pause, and a new one may be installed meanwhile.
    if (const DiscoveryOpener open = discoveryOpener()) open(*this);
}

// Check3 picks the frame: either the direct form of the text or the licence frame for ClockAddr. A
// Pause of MMDelay follows the send.
void frmCommunications::Command3_Click() {
    logActivity(activity::SentFccId);
    // The licence goes to RemoteIP like every other frame of the dialog.
    const QByteArray frame = Check3->value() == 1 ? DirectSend(Text27->text())
                                                  : LoadFccLicenseFrame(ClockAddr, Text27->text());
    SendClockFrame(frame, SendRule::ByBoxes, *udpBroadcast);
    Pause(MMDelay);
}

void frmCommunications::Command4_Click() {
    const QString logo = Text28->text();
    // The length is checked before the tildes become blanks, and replacing keeps the length, so
    // the frame gets exactly 32 characters.
    if (logo.size() != 32) {
        msgBox(QStringLiteral("Logo length must equal 32 characters!"), MbOkOnly,
               QString::fromLatin1(kAppTitle));
        return;
    }
    QString text = logo;
    text.replace(QLatin1Char('~'), QLatin1Char(' '));
    SendClockFrame(LogoFrame(text), SendRule::ByBoxes, *udpBroadcast);
}

void frmCommunications::Command101_Click() {
    saveConfigurationClicked(this);
}

void frmCommunications::Command102_Click() {
    // The dialog closes only when the restore reports true.
    if (restoreConfigurationClicked(this)) unload();
}

void frmCommunications::Command103_Click() {
    if (restoreFactoryDefaultsClicked(this)) unload();
}

void frmCommunications::Command104_Click() {
    openActivityLogClicked(this);
}

void frmCommunications::cmdOK_Click() {
    unload();
}

// ---------------------------------------------------------------------------
// Load and unload

QList<std::pair<SettingCheckBox*, const char*>> frmCommunications::plainBoxes() const {
    // Boxes with one key each in [CommMethod], default 0, written at once.
    return {
        {AudioPlayerDirect, "AudioPlayerDirect"},
        {Check9, "SpeakerAlarms"},
        {Check10, "MsgAddressEdit"},
        {Check11, "MsgSendConfirm"},
        {Check12, "MsgSendComplete"},
        {Check13, "MsgVolControl"},
        {Check14, "SortAddressList"},
        {Check15, "SendMasterTime"},
        {Check16, "MessageBeep"},
        {Check21, "AutoTimeSend"},
        {Check22, "MasterSupervision"},
        {Check23, "MessageConfigurationVisible"},
        {Check24, "MsgAddressSelection"},
        {Check25, "CombineAudioTextTest"},
    };
}

// Must run before the dialog is used: it binds the socket, installs the switches and fills the
// controls. The handlers connected in the constructor fire during loading and write some keys and
// shared values back.
void frmCommunications::Form_Load() {
    // 1. The dialog's own socket; the senders set the remote host before each
    // send.
    udpBroadcast->setRemotePort(kCommandPort);
    // Bound to the same port it sends to.
    udpBroadcast->bind(kCommandPort);
    udpBroadcast->setRemoteHost(RemoteIP);

    // 2. Placement.
    placeFromSettings(this);

    // The transport switches are this dialog's boxes from now on.
    m_switches = std::make_unique<DialogSwitches>(this);
    // From here on the shared transport switches read Check1 and Check2; Form_Unload and the
    // destructor remove them.
    setTransportSwitches(m_switches.get());

    // 3. A sort setting that cannot be taken is repaired to ticked.
    if (!loadBox(Check14, kCommMethod, QStringLiteral("SortAddressList"), QStringLiteral("0")))
        storeSetting(kCommMethod, QStringLiteral("SortAddressList"), QStringLiteral("1"));

    // 4.-5.
    loadBox(WirelessTimer, kCommMethod, QStringLiteral("WirelessTimer"), QStringLiteral("0"));
    // Wireless is read before RunMessage, so if loading changes RunMessage, its handler already
    // sees the stored Wireless value.
    loadBox(ExpandedMenu, kCommMethod, QStringLiteral("ExpandedMenu"), QStringLiteral("0"));
    loadBox(Wireless, kCommMethod, QStringLiteral("Wireless"), QStringLiteral("0"));
    loadBox(RunMessage, kCommMethod, QStringLiteral("RunMessage"), QStringLiteral("0"));
    loadBox(TTSandLiveAudio, kTts, QStringLiteral("TTSandLiveAudio"), QStringLiteral("0"));
    // AudioPlayer defaults to 1, but step 6 clears it when Wireless is 0.
    loadBox(AudioPlayer, kCommMethod, QStringLiteral("AudioPlayer"), QStringLiteral("1"));

    // 6. Without a wireless master clock these three are off.
    if (Wireless->value() == 0) {
        // Each of these three boxes has a handler that writes its key, so unticking one here also
        // writes 0 to data.ini.
        WirelessTimer->setValue(0);
        AudioPlayer->setValue(0);
        RunMessage->setValue(0);
    }

    // 7. Delays.
    Text2->setText(readSetting(kCommMethod, QStringLiteral("Alarm_Delay"), QStringLiteral("1000")));
    Text3->setText(readSetting(kCommMethod, QStringLiteral("MM_Delay"), QStringLiteral("1000")));
    Text4->setText(readSetting(kCommMethod, QStringLiteral("NTPIP_Delay"), QStringLiteral("1500")));
    Text5->setText(readSetting(kCommMethod, QStringLiteral("DL_Delay"), QStringLiteral("1000")));

    // 8. Feature and transport boxes.
    const std::tuple<SettingCheckBox*, const char*, const char*> boxes[] = {
        {OsprelVer, "OsprelVer", "1"},
        {CombinedAddress, "CombinedAddress", "0"},
        {ReceiverModule, "Receivermodule", "0"},
        {Check1, "Ethernet", "1"},
        {Check2, "Serial", "0"},
        {Check3, "MMprotocol", "False"},
        {Check4, "MMadvanced", "0"},
    };
    for (const auto& [b, key, def] : boxes)
        loadBox(b, kCommMethod, QString::fromLatin1(key), QString::fromLatin1(def));
    // Only the edit text changes: no activated signal is raised, so Combo3_Click does not run.
    setComboText(Combo3,
                 readSetting(kCommMethod, QStringLiteral("MMType"), QStringLiteral("QEL - All")));
    for (const auto& [b, key] : plainBoxes())
        loadBox(b, kCommMethod, QString::fromLatin1(key), QStringLiteral("0"));

    // 9. Boot logo.
    Text28->setText(readSetting(kCommMethod, QStringLiteral("VelmoraLogo"), kDefaultLogo));

    // 10. Relay panel and sounder time, then the relay enable boxes.
    const std::pair<QLineEdit*, const char*> texts[] = {
        {Text8, "Relay 1 ON"},   {Text9, "43"}, {Text10, "0"},
        {Text11, "Relay 2 ON"},  {Text12, "0"}, {Text13, "43"},
        {Text14, "Relay 1 OFF"}, {Text15, "0"}, {Text16, "43"},
        {Text17, "Relay 2 OFF"}, {Text18, "0"}, {Text19, "43"},
        {Text20, "0"},           {Text21, "0"}, {Text22, "0"},
        {Text23, "0"},           {Text24, "3"}};
    // The keys are the object names: Text8 reads key "Text8" with default "Relay 1 ON". Button 2's
    // label is Text14, so it defaults to "Relay 1 OFF", and Button 3's label, Text11, defaults to
    // "Relay 2 ON".
    for (const auto& [e, def] : texts)
        e->setText(readSetting(kCommMethod, e->objectName(), QString::fromLatin1(def)));
    const std::pair<SettingCheckBox*, const char*> buttons[] = {
        {Check5, "Button1"}, {Check6, "Button2"}, {Check7, "Button3"}, {Check8, "Button4"}};
    for (const auto& [b, key] : buttons)
        loadBox(b, kCommMethod, QString::fromLatin1(key), QStringLiteral("0"));

    // 11. RSS. Each pair's keys are read before either box is set: the first
    // box's handler stores both keys and would otherwise overwrite the second
    // one's stored value before it is read (with both keys 1, the later box
    // must end ticked).
    const QString rssEnable = readSetting(kCommMethod, QStringLiteral("RSSEnable"), "0");
    const QString rssTest = readSetting(kCommMethod, QStringLiteral("RSStest"), "0");
    Check17->setValueFromText(rssEnable);
    Check18->setValueFromText(rssTest);
    Text25->setText(readSetting(kCommMethod, QStringLiteral("RSSURL"), QString()));
    const QString cancelEqual = readSetting(kCommMethod, QStringLiteral("RSSCancelEqual"), "0");
    const QString cancelContains =
        readSetting(kCommMethod, QStringLiteral("RSSCancelContains"), "1");
    // With the defaults 0 and 1, Check20 ends ticked. With both keys 1, Check19 is ticked first
    // and then unticked when Check20 is set.
    Check19->setValueFromText(cancelEqual);
    Check20->setValueFromText(cancelContains);
    Text26->setText(readSetting(kCommMethod, QStringLiteral("RSSCancelText"), QString()));

    // 12. Licence identifier, in upper case.
    Text27->setText(readSetting(kCommMethod, QStringLiteral("FCCLicense"), QString()).toUpper());

    // 13. Receiver pass word and function.
    Text6->setText(leftZeroFilled(
        readSetting(kCommMethod, QStringLiteral("PagerAddress"), QStringLiteral("5827")), 4));
    // Neither field has a change handler, so nothing is written back here.
    Text7->setText(leftZeroFilled(
        readSetting(kCommMethod, QStringLiteral("PagerFunction"), QStringLiteral("43")), 2));

    // 14. Target address.
    RemoteIP = readSetting(kCommMethod, QStringLiteral("RemoteIP"), kBroadcast);
    // Text1's change handler writes RemoteIP back under the same key.
    Text1->setText(RemoteIP);

    // 15.-17. Port and speed lists.
    for (int i = 1; i <= 20; ++i) Combo1->addItem(QStringLiteral("Com%1").arg(i));
    // Entry i-1 is Com i, the same index rule Combo1_Click uses.
    Combo1->setCurrentIndex(-1);
    QList<int> ports;
    for (int i = 1; i <= 20; ++i) ports.append(i);
    // setCurrentIndex raises no activated signal, so loading selects the stored port and speed
    // without opening or changing the serial port. Example: CommPort "3" selects index 2, Com3.
    Combo1->setCurrentIndex(listMatch(
        readSetting(kCommunications, QStringLiteral("CommPort"), QStringLiteral("1")), ports));
    Combo2->setCurrentIndex(listMatch(
        readSetting(kCommunications, QStringLiteral("Baud"), QStringLiteral("9600")), kBaudRates));

    // 18. The lists serve the serial transport only.
    const bool serial = Check2->value() == 1;
    // The lists follow Check2 as loaded.
    Combo1->setEnabled(serial);
    Combo2->setEnabled(serial);
}

void frmCommunications::Form_Unload() {
    // Keys outside this list get no write here; any writing of them happens in their handlers.
    const std::tuple<const char*, QString> rows[] = {
        {"Ethernet", boxText(Check1)},
        {"Serial", boxText(Check2)},
        {"MMprotocol", boxText(Check3)},
        {"MMadvanced", boxText(Check4)},
        {"MMType", Combo3->currentText()},
        {"RemoteIP", RemoteIP},
        {"Wireless", boxText(Wireless)},
        {"OsprelVer", boxText(OsprelVer)},
        {"CombinedAddress", boxText(CombinedAddress)},
        {"ReceiverModule", boxText(ReceiverModule)},
        {"Alarm_Delay", Text2->text()},
        {"MM_Delay", Text3->text()},
        {"NTPIP_Delay", Text4->text()},
        {"DL_Delay", Text5->text()},
        {"WirelessTimer", boxText(WirelessTimer)},
        {"AudioPlayer", boxText(AudioPlayer)},
        {"AudioPlayerDirect", boxText(AudioPlayerDirect)},
        {"RunMessage", boxText(RunMessage)},
        {"SpeakerAlarms", boxText(Check9)},
        {"MsgAddressEdit", boxText(Check10)},
        {"MsgSendConfirm", boxText(Check11)},
        {"MsgSendComplete", boxText(Check12)},
        {"MsgVolControl", boxText(Check13)},
        {"SortAddressList", boxText(Check14)},
        {"SendMasterTime", boxText(Check15)},
        {"AutoTimeSend", boxText(Check21)},
        {"MessageBeep", boxText(Check16)},
        {"Text24", Text24->text()},
        {"TTSandLiveAudio", boxText(TTSandLiveAudio)},
        {"RSSURL", Text25->text()},
        {"RSSEnable", boxText(Check17)},
        {"RSStest", boxText(Check18)},
        {"RSSCancelEqual", boxText(Check19)},
        {"RSSCancelContains", boxText(Check20)},
    };
    for (const auto& [key, value] : rows) {
        const QString k = QString::fromLatin1(key);
        // TTSandLiveAudio goes under TTS, where Form_Load reads it; every other key here goes
        // under CommMethod.
        storeSetting(k == QLatin1String("TTSandLiveAudio") ? kTts : kCommMethod, k, value);
    }

    SerialLink& serial = mainSerialPort();
    // Closes the shared port that trySerialPort leaves open.
    if (serial.portOpen()) serial.setPortOpen(false);

    // This is the same check as in the destructor: the switches are removed only while they are
    // still this dialog's.
    if (m_switches && &transportSwitches() == m_switches.get()) setTransportSwitches(nullptr);
    // Closes the socket that Form_Load bound.
    udpBroadcast->close();
}

}  // namespace qel
