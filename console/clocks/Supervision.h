#pragma once
#include "form.h"
#include "supervisionview.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <array>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QRadioButton;
class QTimer;
class QTreeView;

namespace qel {

class Navigator;
class SettingCheckBox;
class UdpLink;

// The clock monitor, "Clock Supervision/Monitor": a list of clocks to watch
// in a supervision file, their entry, and monitor passes that ask every clock
// for its time (by hand, or by themselves at 02:00:40 monthly, weekly or
// daily). Shown modally by the main window's "&Monitor".
class Supervision : public Form, public SupervisionView {
    Q_OBJECT
public:
    explicit Supervision(QWidget* parent = nullptr);
    ~Supervision() override;

    static QString caption() { return QStringLiteral("Clock Supervision/Monitor"); }
    // The caption with a file open: this followed by the file's title.
    static QString fileCaptionPrefix() { return QStringLiteral("Velmora Supervision/Monitor - "); }

    QLabel* Label5;        // heading
    QTreeView* listview2;  // rows: Navigator1->supervisionList()
    QLineEdit* TxtCap;
    QLabel* lblCap;
    QLabel* Label20;
    QLabel* Label8;   // "Clock #:"
    QLabel* Label6;   // record count; the record being polled during a pass
    QLabel* Label21;  // path of the open file
    QLabel* Label29;  // shown while the file has no records
    QPushButton* cmdAdd2;
    QPushButton* cmdRemove;
    SettingCheckBox* SortList;
    QLineEdit* ClockIP;
    QLabel* Label1;
    QComboBox* ClockAddress1;
    QLabel* Label13;
    QPushButton* Command3;                 // "Start Monitor"
    QPushButton* Command4;                 // "Stop Monitor"
    QLabel* Label16;                       // "Monitoring Enabled"
    QLabel* Label4;                        // the alert
    QPushButton* Command1;                 // "Clear Alert"
    QPushButton* Command2;                 // "Open Activity Log"
    QLabel* Label3;                        // "Auto-Start Monitor"
    std::array<QRadioButton*, 3> Option1;  // "Monthly", "Weekly", "Daily"
    QPushButton* cmdExit;
    Navigator* Navigator1;  // the open supervision file
    UdpLink* udpBroadcast;
    QTimer* FrequencyTimer;  // 1000 ms: the automatic start
    QTimer* DataTimer;       // 100 ms: PollTicks

    QMenuBar* menuBar;
    QMenu* SupervisionFile;  // "File"
    QAction* mnuNewSupervisionFile;
    QAction* mnuOpenSupervisionFile;
    QAction* mnuSaveSupervisionFile;

    // Handlers, public so that tests can run them as the event would.
    void cmdExit_Click();
    void ClockAddress1_Change();
    void ClockIP_Change();
    void SortList_Click();
    void cmdAdd2_Click();
    void cmdRemove_Click();
    // Enter (13) stores the description; other keys type as usual. Returns
    // whether the key was taken.
    bool TxtCap_KeyPress(int keyAscii);
    void listview2_Click();
    void Command3_Click();  // Start Monitor
    void Command4_Click();  // Stop Monitor
    void Command1_Click();  // Clear Alert
    void Command2_Click();  // Open Activity Log
    void Option1_Click(int index);
    void FrequencyTimer_Timer();
    void DataTimer_Timer();
    void udpBroadcast_DataArrival();
    void mnuNewSupervisionFile_Click();
    void mnuOpenSupervisionFile_Click();
    void mnuSaveSupervisionFile_Click();

    // The file dialogs: the chosen path, or "" when cancelled. Open makes the
    // path CurrentFilePath; the save dialog's path gets ".qel" when it has no
    // extension, and becomes CurrentFilePath only once the copy is made.
    QString Showopenbox();
    QString ShowNewSave();

    // Records a file takes at most.
    static constexpr int32_t kMaxRecords = 9999;

    static int DayOfTheWeek_I(const QDate& date);

    // The index of the selected frequency option; -1 when none is.
    int selectedFrequency() const;
    // Whether a monitor pass is running.
    bool passRunning() const { return m_passRunning; }

signals:
    // A monitor pass begins (by hand or by itself).
    void monitorPassStarted();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void Form_Load() override;
    void Form_Unload() override;

    // SupervisionView: the record store's way to this window's controls.
    QWidget* supervisionWindow() override { return this; }
    QLineEdit* supervisionEntry() override { return TxtCap; }
    QTreeView* supervisionList() override { return listview2; }
    QLabel* supervisionCount() override { return Label6; }
    QLabel* supervisionPath() override { return Label21; }
    QPushButton* supervisionAdd() override { return cmdAdd2; }
    QPushButton* supervisionRemove() override { return cmdRemove; }
    bool supervisionSorted() override;

    // The pass runs in this window's handlers.
    void pollSend(const QByteArray& frame) override;
    void pollRunEvents() override;
    void pollPause(int32_t ms) override;
    bool pollGoesOn() override;
    void pollShowClock(int32_t recno) override;
    void pollShowAlert() override;

private:
    void buildControls();
    void connectHandlers();
    // Entry, editing and file commands are locked while a pass runs.
    void setEditingEnabled(bool on);
    void takeClockAddress();
    // "Unexpected error. Err " number " : " text, OK, the application title.
    void unexpectedError(int number, const QString& text);
    // Label29 and the list as the record count asks.
    void showEmptyState();
    // ReopenFile2, its failure reported.
    bool reopen(int32_t showrec);
    static constexpr int kFileAccessError = 75;
    // Label16 shown, Start Monitor and Exit disabled.
    void showRunning();

    bool m_passRunning = false;
    bool m_sendFailureReported = false;  // in this pass
    QDateTime m_previousTick;            // the previous automatic-start tick, or the load
};

}  // namespace qel
