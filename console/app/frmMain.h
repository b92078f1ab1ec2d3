#pragma once
#include <QList>
#include <QMainWindow>
#include <QPointer>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QStatusBar;

namespace qel {

class Form;
class SerialLink;

// The console's main window: start-up, the menus, the hidden service entry
// and shutdown. The program starts with it and ends with it.
class frmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit frmMain(QWidget* parent = nullptr);
    ~frmMain() override;

    static QString caption() { return QStringLiteral("Velmora Wireless Clock System"); }

    // The program's only serial port, shared by every window.
    SerialLink& MSComm1();

    QLabel* Label1;  // introduction
    QLabel* Label2;  // title
    QLabel* Label3;  // the unmarked service entry
    QLabel* Image1;
    QStatusBar* sbStatusBar;
    QPushButton* cmdOK;  // "E&xit"

    QAction* mnuEntry;        // "&Alarm Schedule"
    QAction* mnuSetup;        // "&Setup"
    QAction* mnuSupervision;  // "&Monitor"
    QMenu* mnuHelp;           // "&Help"
    QAction* mnuHelpContents;
    QAction* mnuHelpSearchForHelpOn;
    QAction* mnuUserGuide;
    QAction* mnuViewWebBrowser;
    QAction* mnuHelpBar0;
    QAction* mnuHelpAbout;

    // Start-up: placement, "Program Started", the settings read into the
    // shared values and the live settings store, the serial port. The
    // single-instance check comes before the window exists.
    void Form_Load();
    // Whether the window has been unloaded (the process is ending).
    bool isUnloaded() const { return m_unloaded; }

    // Handlers, public so that tests can run them as a click would.
    void cmdOK_Click();
    void mnuEntry_Click();
    void mnuSetup_Click();
    void mnuSupervision_Click();
    void mnuHelpContents_Click();
    void mnuHelpSearchForHelpOn_Click();
    void mnuUserGuide_Click();
    void mnuViewWebBrowser_Click();
    void mnuHelpAbout_Click();
    void Label3_DblClick();

    // The file "User Guide" opens.
    static QString userGuidePath();

signals:
    void unloaded();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void buildMenus();
    void Form_Unload();

    // The settings read of start-up, from the first read to the serial
    // port's final set-up.
    void readSettings();
    void applyStoredPortNumber();
    // After a restore or a factory reset: the live settings store takes the
    // values of the file as the action left it.
    void reloadSettings();

    // Windows in the order they were loaded, oldest first.
    QList<Form*> loadedWindows();
    void unloadWindowsOnce();
    void unloadAllWindows();

    void storePlacement();
    void closeSerialPort();

    bool m_unloaded = false;
};

}  // namespace qel
