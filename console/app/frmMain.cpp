#include "frmMain.h"

#include "Alarmentry.h"
#include "activitylog.h"
#include "clocktransport.h"
#include "configactions.h"
#include "form.h"
#include "frmAbout.h"
#include "frmBrowser.h"
#include "frmCommands.h"
#include "frmCommunications.h"
#include "frmDiscoverIP.h"
#include "inihelpers.h"
#include "pause.h"
#include "programfolder.h"
#include "regularfile.h"
#include "seriallink.h"
#include "settingsrules.h"
#include "sharedstate.h"
#include "Supervision.h"
#include "uiservices.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <cmath>
#include <optional>

namespace qel {
namespace {

const QString kMain = QStringLiteral("Main");
const QString kCommMethod = QStringLiteral("CommMethod");
const QString kCommunications = QStringLiteral("Communications");
const QString kBroadcast = QStringLiteral("255.255.255.255");

QString readSetting(const QString& section, const QString& key, const QString& def) {
    return ReadIni(section, key, def, dataIniPath());
}

// The stored text as a 16-bit whole number; nothing when it is no number or
// out of range.
std::optional<int32_t> wholeOf(const QString& text) {
    return wholeFromText(text, INT16_MIN, INT16_MAX);
}

// A number's text with the blank where a minus sign would stand: "1000"
// becomes " 1000", "0.5" becomes " .5".
std::optional<QString> numberText(const QString& text) {
    const auto v = numberFromText(text);
    if (!v) return std::nullopt;
    QString s;
    if (*v == std::trunc(*v) && std::fabs(*v) < 1e15)
        s = QString::number(qint64(*v));
    else
        s = QString::number(*v, 'g', 15).toUpper();
    if (s.startsWith(QLatin1String("0.")))
        s.remove(0, 1);
    else if (s.startsWith(QLatin1String("-0.")))
        s.remove(1, 1);
    return s.startsWith(QLatin1Char('-')) ? s : QLatin1Char(' ') + s;
}

// The last n characters of n zeros followed by the value.
QString zeroFilled(const QString& value, int n) {
    return (QString(n, QLatin1Char('0')) + value).right(n);
}

void intoBox(SettingCheckBox* box, const QString& section, const QString& key, const QString& def) {
    // A value the box refuses leaves it as it was.
    box->setValueFromText(readSetting(section, key, def));
}

// A small clock face for the window's picture.
QPixmap clockPicture(int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(size / 2.0, size / 2.0);
    const double r = size / 2.0 - 2;
    p.setPen(QPen(QColor(0x20, 0x30, 0x60), 2));
    p.setBrush(Qt::white);
    p.drawEllipse(c, r, r);
    for (int i = 0; i < 12; ++i) {
        const double a = i * M_PI / 6;
        p.drawLine(c + QPointF(std::sin(a), -std::cos(a)) * (r * 0.8),
                   c + QPointF(std::sin(a), -std::cos(a)) * (r * 0.92));
    }
    p.setPen(QPen(QColor(0x20, 0x30, 0x60), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c, c + QPointF(std::sin(5 * M_PI / 3), -std::cos(5 * M_PI / 3)) * (r * 0.5));
    p.drawLine(c, c + QPointF(std::sin(M_PI / 3), -std::cos(M_PI / 3)) * (r * 0.75));
    return pm;
}

QRect twipsRect(double left, double top, double width, double height) {
    return QRect(twipsToPixels(left), twipsToPixels(top), twipsToPixels(width),
                 twipsToPixels(height));
}

}  // namespace

frmMain::frmMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(caption());
    buildControls();
    buildMenus();
    // The communications dialog's "Discover IP Address" opens the discovery
    // window over the dialog; the dialog sits below the clocks and cannot.
    setDiscoveryOpener([](frmCommunications& owner) { form<frmDiscoverIP>()->showModal(&owner); });
}

frmMain::~frmMain() = default;

SerialLink& frmMain::MSComm1() {
    return mainSerialPort();
}

QString frmMain::userGuidePath() {
    return programFile(QStringLiteral("KX400 Wireless Clock User Guide.pdf"));
}

void frmMain::buildControls() {
    auto* central = new QWidget(this);
    setCentralWidget(central);

    Image1 = new QLabel(central);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(twipsRect(240, 240, 960, 960));
    Image1->setPixmap(clockPicture(Image1->width()));
    Image1->setAccessibleName(QStringLiteral("Clock"));

    Label2 = new QLabel(caption(), central);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(twipsRect(1440, 360, 5400, 600));
    QFont title = Label2->font();
    title.setPointSizeF(title.pointSizeF() * 1.6);
    title.setBold(true);
    Label2->setFont(title);

    Label1 = new QLabel(
        QStringLiteral("This program is used to configure Velmora wireless clock systems.   Use "
                       "the drop down menu above to configure various parameters.  For more "
                       "information, refer to the User Manual.   "),
        central);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label1->setGeometry(twipsRect(1440, 1200, 5400, 1500));

    // No caption and no border: only those who know it find it.
    Label3 = new QLabel(central);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setGeometry(twipsRect(0, 3030, 1035, 855));
    Label3->installEventFilter(this);  // its double click

    cmdOK = new QPushButton(QStringLiteral("E&xit"), central);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setAccessibleName(QStringLiteral("Exit"));
    cmdOK->setGeometry(twipsRect(5640, 3240, 1200, 420));
    connect(cmdOK, &QPushButton::clicked, this, &frmMain::cmdOK_Click);

    sbStatusBar = new QStatusBar(this);
    sbStatusBar->setObjectName(QStringLiteral("sbStatusBar"));
    setStatusBar(sbStatusBar);

    central->setMinimumSize(twipsToPixels(7080), twipsToPixels(4000));
}

void frmMain::buildMenus() {
    QMenuBar* bar = menuBar();
    mnuEntry = bar->addAction(QStringLiteral("&Alarm Schedule"));
    mnuEntry->setObjectName(QStringLiteral("mnuEntry"));
    mnuEntry->setVisible(false);  // start-up shows it
    connect(mnuEntry, &QAction::triggered, this, &frmMain::mnuEntry_Click);

    mnuSetup = bar->addAction(QStringLiteral("&Setup"));
    mnuSetup->setObjectName(QStringLiteral("mnuSetup"));
    connect(mnuSetup, &QAction::triggered, this, &frmMain::mnuSetup_Click);

    mnuSupervision = bar->addAction(QStringLiteral("&Monitor"));
    mnuSupervision->setObjectName(QStringLiteral("mnuSupervision"));
    connect(mnuSupervision, &QAction::triggered, this, &frmMain::mnuSupervision_Click);

    mnuHelp = bar->addMenu(QStringLiteral("&Help"));
    mnuHelp->setObjectName(QStringLiteral("mnuHelp"));

    // There is no help file: both entries stay greyed.
    mnuHelpContents = mnuHelp->addAction(QStringLiteral("&Contents"));
    mnuHelpContents->setObjectName(QStringLiteral("mnuHelpContents"));
    mnuHelpContents->setEnabled(false);
    connect(mnuHelpContents, &QAction::triggered, this, &frmMain::mnuHelpContents_Click);

    mnuHelpSearchForHelpOn = mnuHelp->addAction(QStringLiteral("&Search For Help On..."));
    mnuHelpSearchForHelpOn->setObjectName(QStringLiteral("mnuHelpSearchForHelpOn"));
    mnuHelpSearchForHelpOn->setEnabled(false);
    connect(mnuHelpSearchForHelpOn, &QAction::triggered, this,
            &frmMain::mnuHelpSearchForHelpOn_Click);

    mnuUserGuide = mnuHelp->addAction(QStringLiteral("User Guide"));
    mnuUserGuide->setObjectName(QStringLiteral("mnuUserGuide"));
    connect(mnuUserGuide, &QAction::triggered, this, &frmMain::mnuUserGuide_Click);

    mnuViewWebBrowser = mnuHelp->addAction(QStringLiteral("&Web Browser"));
    mnuViewWebBrowser->setObjectName(QStringLiteral("mnuViewWebBrowser"));
    connect(mnuViewWebBrowser, &QAction::triggered, this, &frmMain::mnuViewWebBrowser_Click);

    mnuHelpBar0 = mnuHelp->addSeparator();
    mnuHelpBar0->setObjectName(QStringLiteral("mnuHelpBar0"));

    mnuHelpAbout = mnuHelp->addAction(QStringLiteral("&About "));
    mnuHelpAbout->setObjectName(QStringLiteral("mnuHelpAbout"));
    connect(mnuHelpAbout, &QAction::triggered, this, &frmMain::mnuHelpAbout_Click);
}

// ---- Start-up --------------------------------------------------------------

void frmMain::Form_Load() {
    placeFromSettings(this);
    logActivity(activity::ProgramStarted);
    readSettings();
}

void frmMain::readSettings() {
    SerialLink& port = MSComm1();
    auto comms = [] { return form<frmCommunications>(); };

    // The port gets its stored number before anything can open it, so that
    // the service window's load opens the port the operator chose.
    applyStoredPortNumber();

    // 1-2: the service window's first use loads it, and through it the
    // communications dialog.
    form<frmCommands>()->Text5->setText(
        readSetting(QStringLiteral("Alarm"), QStringLiteral("Send Packets"), QStringLiteral("1")));
    // The service window's load has already told the operator when the port
    // would not open; once is enough.
    const bool portFailedAtLoad = comms()->Check2->value() == 1 && !port.portOpen();
    if (const auto v = wholeOf(form<frmCommands>()->Text5->text())) SendPackets = int16_t(*v);

    // 3
    if (comms()->Wireless->value() == 0) {
        comms()->WirelessTimer->setValue(0);
        comms()->AudioPlayer->setValue(0);
        comms()->RunMessage->setValue(0);
    }
    // 4-8
    intoBox(comms()->ExpandedMenu, kCommMethod, QStringLiteral("ExpandedMenu"),
            QStringLiteral("0"));
    mnuEntry->setVisible(true);
    ClockAddr = readSetting(kMain, QStringLiteral("ClockAddr"), QStringLiteral("0"));
    intoBox(comms()->TTSandLiveAudio, QStringLiteral("TTS"), QStringLiteral("TTSandLiveAudio"),
            QStringLiteral("0"));
    WriteIni(kMain, QStringLiteral("ClockAddr"), ClockAddr, dataIniPath());
    // 9-11
    intoBox(comms()->Check1, kCommMethod, QStringLiteral("Ethernet"), QStringLiteral("1"));
    intoBox(comms()->Check2, kCommMethod, QStringLiteral("Serial"), QStringLiteral("0"));
    applyStoredPortNumber();
    // 12-14
    intoBox(comms()->OsprelVer, kCommMethod, QStringLiteral("OsprelVer"), QStringLiteral("1"));
    intoBox(comms()->CombinedAddress, kCommMethod, QStringLiteral("CombinedAddress"),
            QStringLiteral("0"));
    intoBox(comms()->ReceiverModule, kCommMethod, QStringLiteral("Receivermodule"),
            QStringLiteral("0"));
    // 15-18: the delays, as numbers with the sign's blank.
    const std::pair<QLineEdit*, std::pair<const char*, const char*>> delays[] = {
        {comms()->Text2, {"Alarm_Delay", "1000"}},
        {comms()->Text3, {"MM_Delay", "1000"}},
        {comms()->Text4, {"NTPIP_Delay", "1500"}},
        {comms()->Text5, {"DL_Delay", "1000"}},
    };
    for (const auto& [field, keyDef] : delays) {
        const auto text = numberText(readSetting(kCommMethod, QString::fromLatin1(keyDef.first),
                                                 QString::fromLatin1(keyDef.second)));
        if (text) field->setText(*text);
    }
    // 19-22
    intoBox(comms()->Check3, kCommMethod, QStringLiteral("MMprotocol"), QStringLiteral("False"));
    intoBox(comms()->Check4, kCommMethod, QStringLiteral("MMadvanced"), QStringLiteral("0"));
    // Giving the list a text is no choice: no handler runs.
    comms()->Combo3->setEditText(
        readSetting(kCommMethod, QStringLiteral("MMType"), QStringLiteral("QEL - All")));
    RemoteIP = readSetting(kCommMethod, QStringLiteral("RemoteIP"), kBroadcast);
    // 23-36
    const std::pair<SettingCheckBox*, std::pair<const char*, const char*>> boxes[] = {
        {comms()->Check9, {"SpeakerAlarms", "0"}},
        {comms()->Check10, {"MsgAddressEdit", "0"}},
        {comms()->Check11, {"MsgSendConfirm", "1"}},
        {comms()->Check12, {"MsgSendComplete", "1"}},
        {comms()->Check13, {"MsgVolControl", "0"}},
        {comms()->Check14, {"SortAddressList", "0"}},
        {comms()->Check15, {"SendMasterTime", "1"}},
        {comms()->Check16, {"MessageBeep", "0"}},
        {comms()->Check21, {"AutoTimeSend", "0"}},
        {comms()->Check22, {"MasterSupervision", "0"}},
        {comms()->Check23, {"MessageConfigurationVisible", "0"}},
        {comms()->Check24, {"MsgAddressSelection", "0"}},
        {comms()->Check25, {"CombineAudioTextTest", "0"}},
        {comms()->Check4, {"AdvFeatures", "1"}},  // the value that stays
    };
    for (const auto& [box, keyDef] : boxes)
        intoBox(box, kCommMethod, QString::fromLatin1(keyDef.first),
                QString::fromLatin1(keyDef.second));
    // 37-55
    comms()->Text6->setText(zeroFilled(
        readSetting(kCommMethod, QStringLiteral("PagerAddress"), QStringLiteral("5827")), 4));
    comms()->Text7->setText(zeroFilled(
        readSetting(kCommMethod, QStringLiteral("PagerFunction"), QStringLiteral("43")), 2));
    const std::pair<QLineEdit*, const char*> relayTexts[] = {
        {comms()->Text8, "Relay 1 ON"},   {comms()->Text9, "43"}, {comms()->Text10, "0"},
        {comms()->Text11, "Relay 2 ON"},  {comms()->Text12, "0"}, {comms()->Text13, "43"},
        {comms()->Text14, "Relay 1 OFF"}, {comms()->Text15, "0"}, {comms()->Text16, "43"},
        {comms()->Text17, "Relay 2 OFF"}, {comms()->Text18, "0"}, {comms()->Text19, "43"},
        {comms()->Text20, "0"},           {comms()->Text21, "0"}, {comms()->Text22, "0"},
        {comms()->Text23, "0"},           {comms()->Text24, "3"},
    };
    for (const auto& [field, def] : relayTexts)
        field->setText(readSetting(kCommMethod, field->objectName(), QString::fromLatin1(def)));
    // 56-61
    const std::pair<SettingCheckBox*, const char*> relayBoxes[] = {
        {comms()->Check5, "Button1"},    {comms()->Check6, "Button2"},
        {comms()->Check7, "Button3"},    {comms()->Check8, "Button4"},
        {comms()->Check17, "RSSEnable"}, {comms()->Check18, "RSStest"},
    };
    for (const auto& [box, key] : relayBoxes)
        intoBox(box, kCommMethod, QString::fromLatin1(key), QStringLiteral("0"));
    // 62-67
    comms()->Text25->setText(readSetting(kCommMethod, QStringLiteral("RSSURL"), QString()));
    intoBox(comms()->Check19, kCommMethod, QStringLiteral("RSSCancelEqual"), QStringLiteral("0"));
    intoBox(comms()->Check20, kCommMethod, QStringLiteral("RSSCancelContains"),
            QStringLiteral("1"));
    comms()->Text26->setText(readSetting(kCommMethod, QStringLiteral("RSSCancelText"), QString()));
    comms()->Text27->setText(
        readSetting(kCommMethod, QStringLiteral("FCCLicense"), QString()).toUpper());
    comms()->Text28->setText(readSetting(kCommMethod, QStringLiteral("VelmoraLogo"),
                                         QStringLiteral("~QEL~Orvalinex~~~~~~~KX400~~~~~~")));

    // The shared delays follow their fields.
    AlarmDelay = delayMilliseconds(comms()->Text2->text());
    MMDelay = delayMilliseconds(comms()->Text3->text());
    NTPIPDelay = delayMilliseconds(comms()->Text4->text());
    DLDelay = delayMilliseconds(comms()->Text5->text());

    // The serial port: stored speed, closed, DTR and RTS on. (The receive
    // thresholds of the old serial control have no counterpart: the link
    // reports every arrival and reads everything waiting.)
    const QString settings =
        readSetting(kCommunications, QStringLiteral("Baud"), QStringLiteral("9600")) +
        QStringLiteral(",n,8,1");
    port.setSettings(settings);
    if (port.portOpen()) port.setPortOpen(false);
    port.setSettings(settings);
    port.setDtrEnable(true);
    port.setRtsEnable(true);

    RemoteIP = readSetting(kCommMethod, QStringLiteral("RemoteIP"), kBroadcast);
    if (RemoteIP.isEmpty()) {
        RemoteIP = kBroadcast;
        WriteIni(kCommMethod, QStringLiteral("RemoteIP"), RemoteIP, dataIniPath());
    }

    // Serial on: reopened at 9600 baud on the stored port. A port that will
    // not open is reported once and its number stays stored as it is.
    if (comms()->Check2->value() == 1) {
        port.setSettings(QStringLiteral("9600,n,8,1"));
        if (comms()->Check2->value() == 1 && !port.portOpen()) {
            applyStoredPortNumber();
            if (!port.setPortOpen(true) && !portFailedAtLoad)
                msgBox(QStringLiteral("Please check your comm settings"), MbOkOnly | MbExclamation,
                       QStringLiteral("ERROR"));
        }
    }
}

void frmMain::applyStoredPortNumber() {
    SerialLink& port = MSComm1();
    if (port.portOpen()) return;  // an open port keeps its number
    if (const auto n =
            wholeOf(readSetting(kCommunications, QStringLiteral("CommPort"), QStringLiteral("1"))))
        port.setCommPort(*n);
}

// ---- Menus and the service entry -------------------------------------------

void frmMain::mnuEntry_Click() {
    form<Alarmentry>()->showModal(this);
}

void frmMain::mnuSetup_Click() {
    form<frmDiscoverIP>()->showModal(this);
}

void frmMain::mnuSupervision_Click() {
    form<Supervision>()->showModal(this);
}

void frmMain::mnuHelpContents_Click() {
    msgBox(QStringLiteral("Unable to display Help Contents. There is no Help associated with "
                          "this project."),
           MbOkOnly | MbInformation, caption());
}

void frmMain::mnuHelpSearchForHelpOn_Click() {
    mnuHelpContents_Click();
}

void frmMain::mnuUserGuide_Click() {
    // Whatever the desktop opens PDF files with; a missing file says nothing.
    ui().openDocument(userGuidePath());
}

void frmMain::mnuViewWebBrowser_Click() {
    openBrowserWindow();
}

void frmMain::mnuHelpAbout_Click() {
    showAboutBox(this);
}

void frmMain::Label3_DblClick() {
    form<frmCommands>()->showModal(this);
    if (m_unloaded || applicationQuitting()) return;

    const uint8_t action = ConfigAction;
    if (action != ConfigFactoryDefaults && action != ConfigRestoreBackup) return;
    carryOutConfigAction();
    // The action took effect when the file is gone or equals the saved copy.
    bool done = false;
    if (action == ConfigFactoryDefaults) {
        done = !QFileInfo::exists(dataIniPath());
    } else {
        const auto ini = readRegularFile(dataIniPath(), kMaxWholeFileBytes);
        const auto bak =
            readRegularFile(programFile(QStringLiteral("data.bak")), kMaxWholeFileBytes);
        done = ini && bak && *ini == *bak;
    }
    if (done) reloadSettings();

    form<frmCommands>()->showModal(this);
}

void frmMain::reloadSettings() {
    // The file as the action left it: read whole, or the reload stops here
    // and the settings in use stay.
    const bool present = QFileInfo::exists(dataIniPath());
    const QString what = present ? QStringLiteral("The configuration could not be restored.")
                                 : QStringLiteral("The factory defaults could not be restored.");
    auto report = [&](const QString& error) {
        msgBox(what + QStringLiteral("\ndata.ini: ") + error, MbOkOnly | MbExclamation,
               QString::fromLatin1(kAppTitle));
    };
    std::optional<QByteArray> bytes;
    if (present) {
        FileError readError = FileError::None;
        bytes = readRegularFile(dataIniPath(), kMaxWholeFileBytes, &readError);
        if (!bytes) {
            report(fileErrorText(readError));
            return;
        }
    }
    // The live settings store writes its values back as it unloads: those
    // are the old ones, and the operator's confirmed choice must hold.
    unloadForm<frmCommands>();
    unloadForm<frmCommunications>();
    QString error;
    if (bytes) {
        if (const FileError e = replaceFile(dataIniPath(), *bytes); e != FileError::None)
            error = fileErrorText(e);
    } else {
        QFile again(dataIniPath());
        if (again.exists() && !again.remove()) error = again.errorString();
    }
    if (!error.isEmpty()) report(error);
    readSettings();
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Label3 && event->type() == QEvent::MouseButtonDblClick) {
        Label3_DblClick();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- Shutdown --------------------------------------------------------------

QList<Form*> frmMain::loadedWindows() {
    // Unloaded at shutdown in the reverse order of their loads.
    return Form::loadedForms();
}

void frmMain::unloadWindowsOnce() {
    const QList<Form*> windows = loadedWindows();
    QList<QPointer<Form>> guarded(windows.begin(), windows.end());
    for (auto it = guarded.rbegin(); it != guarded.rend(); ++it)
        if (*it && (*it)->isLoaded()) (*it)->unload();
}

void frmMain::unloadAllWindows() {
    // A window's unload may load another again; those go too. The bound only
    // keeps two windows that keep reloading each other from hanging the exit.
    for (int round = 0; round < 100; ++round) {
        const QList<Form*> windows = loadedWindows();
        if (windows.isEmpty()) return;
        windows.last()->unload();
    }
}

void frmMain::storePlacement() {
    // A minimised window keeps the placement of the last normal exit.
    if (isMinimized()) return;
    const QRect r = frameGeometry();
    writePlacement(pixelsToTwips(r.x()), pixelsToTwips(r.y()), pixelsToTwips(r.width()),
                   pixelsToTwips(r.height()));
}

void frmMain::closeSerialPort() {
    if (MSComm1().portOpen()) MSComm1().setPortOpen(false);
}

void frmMain::cmdOK_Click() {
    if (m_unloaded) return;
    logActivity(activity::ClosedDownProgram);
    unloadWindowsOnce();
    storePlacement();
    closeSerialPort();
    WriteIni(kMain, QStringLiteral("ClockAddr"), ClockAddr, dataIniPath());
    close();
}

void frmMain::Form_Unload() {
    unloadAllWindows();
    storePlacement();
    closeSerialPort();
}

void frmMain::closeEvent(QCloseEvent* event) {
    event->accept();
    if (m_unloaded) return;
    m_unloaded = true;
    Form_Unload();
    emit unloaded();
    // The process ends with this window; pauses still waiting end too.
    quitApplication();
}

}  // namespace qel
