#pragma once
#include "form.h"
#include "settingcheckbox.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeView>
#include <array>
#include <cstdint>
#include <memory>

namespace qel {

class Navigator;
class SoundPlayer;
class UdpLink;

// The alarm schedule editor: one schedule file open at a time, one record
// shown in the edit controls and every record in the list; every edit of a
// record control is written to the file at once.
class Alarmentry : public Form {
    Q_OBJECT
public:
    explicit Alarmentry(QWidget* parent = nullptr);
    ~Alarmentry() override;

    // Record edit area.
    QGroupBox* AlarmEntryFrame;
    QLabel* Label7;  // "Alarm Schedule Editor"
    QLabel* lblCap;  // "Alarm Description"
    QLineEdit* TxtCap;
    QLabel* Label20;  // "(Press Enter to confirm entry.)"
    QLabel* Label9;   // "Alarm Time"
    QTimeEdit* AlarmTime;
    QLabel* Label10;  // "Alarm Function"
    QComboBox* IndivPulse;
    QPushButton* Command2;  // "Preview Sound"
    QPushButton* Command9;  // "Stop Sound"
    QLineEdit* IndivDuration;
    QComboBox* AlarmToggle;
    QLabel* Label4;  // "Assigned Alarm Schedule"
    QComboBox* AssignedAlarmSched;
    QLabel* Label3;  // "Volume"
    QSlider* Slider2;
    QGroupBox* Frame1;  // "Alarm Relay"
    SettingCheckBox* ChannelCheck1;
    SettingCheckBox* ChannelCheck2;
    QGroupBox* Frame4;  // "Alarm Zones"
    // Zones 1 to 12: Check1-Check6 and Check9-Check14, named by Text1-Text12.
    std::array<SettingCheckBox*, 12> zoneBox{};
    std::array<QLineEdit*, 12> zoneName{};
    SettingCheckBox *Check1, *Check2, *Check3, *Check4, *Check5, *Check6;
    SettingCheckBox *Check9, *Check10, *Check11, *Check12, *Check13, *Check14;
    QGroupBox* Frame2;  // the days
    SettingCheckBox *ChkSun, *ChkMon, *ChkTue, *ChkWed, *ChkThu, *ChkFri, *ChkSat;
    std::array<SettingCheckBox*, 7> dayBox{};  // Sunday first
    // Day presets: "Everyday", "Mon-Fri", "Sat-Sun", "Mon/Wed/Fri", "Tue/Thu", "None".
    QPushButton *Command3, *Command4, *Command5, *Command6, *Command7, *Command8;
    QPushButton* cmdAdd;
    QPushButton* cmdRemove;
    QPushButton* cmdExit;
    QLabel* Label29;        // hint while the file has no records
    QLabel* Label8;         // "Total: "
    QLabel* Label6;         // record count
    QLabel* Label21;        // path of the open file
    Navigator* Navigator1;  // the open schedule file

    // The list of all records.
    QTreeView* listview1;
    SettingCheckBox* SortList;  // "Sort Alarm List"

    // Addressing.
    SettingCheckBox* Advanced;
    QLabel* Label13;  // "Clock Address"
    QComboBox* ClockAddress1;
    QLabel* Label1;  // "Clock Network Address"
    QLineEdit* ClockIP;

    // Schedules.
    QLabel* Label2;  // active schedule
    QComboBox* ActiveGroup;
    QLabel* Label11;

    // Date ranges.
    QGroupBox* Frame3;
    QLabel* Label17;  // "Date Range to Use"
    QComboBox* DateRangeNumber;
    QLabel* Label31;  // "Schedule to Activate"
    QComboBox* SchedAssign;
    QLabel *Label22, *Label26;  // start date and its "Mon/Day/Year"
    QDateEdit* DTPicker12;
    QLabel *Label23, *Label27;  // end date and its "Mon/Day/Year"
    QDateEdit* DTPicker13;
    QLabel* Label34;
    QPushButton* SendDates;
    QLabel* Label18;
    QLabel* Label25;

    // Sending.
    QPushButton* Command1;   // "Send Schedule to the Clock"
    QPushButton* Command10;  // "Send Manual Alarm"
    QLabel* Label12;         // "Sending Alarm Record:"
    QLabel* Label15;         // progress

    // Other.
    UdpLink* udpBroadcast;
    QTimer* DayofWeek;    // 300 ms: which controls are enabled
    QTimer* CreateTimer;  // 500 ms: blinks the empty-file hint
    QStatusBar* StatusBar1;
    std::array<QLabel*, 3> statusPanel{};  // fixed text, date, time
    QMenu* AlarmMenu;                      // "File"
    QAction* mnuNewFile;
    QAction* mnuFileOpen;
    QAction* mnuFileSave;

    // The date-range table read at load: entries 1 to 20 from data.ini,
    // 0 and 21 stay 0.
    std::array<int16_t, 22> SchedAssignarray{};
    std::array<QDate, 22> DT12{};
    std::array<QDate, 22> DT13{};

    // Handlers, public so that other windows and tests can run them as the
    // operator's action would.
    // Record editing: every edit goes to the file at once.
    void AlarmTime_Change();
    void AlarmToggle_Validate();
    void recordBox_MouseUp();  // a day, zone or relay box
    void TxtCap_LostFocus();
    void TxtCap_Enter();
    void Slider2_Click();
    void AssignedAlarmSched_Click();
    void IndivPulse_Click();
    void dayPreset_Click(int button);  // Command3_Click .. Command8_Click: 3-8
    void cmdAdd_Click();
    void cmdRemove_Click();
    void listview1_Click();
    void Advanced_Click();
    void SortList_Click();
    void ClockAddress1_Click();
    void ClockIP_Click();
    void cmdExit_Click();
    void zoneName_Change(int zone);  // Text1_Change .. Text12_Change; zone 1-12
    void Command2_Click();           // Preview Sound
    void Command9_Click();           // Stop Sound
    void DayofWeek_Timer();
    void CreateTimer_Timer();

    // File menu.
    void mnuNewFile_Click();
    void mnuFileOpen_Click();
    void mnuFileSave_Click();
    // The open dialog: the chosen path (CurrentFilePath set from it), or ""
    // when cancelled.
    QString Showopenbox();
    // The save dialog: the chosen path with ".qel" added when no extension
    // was typed, or "" when cancelled. The file is left as it is.
    QString ShowNewSave();

    // Date ranges and sending.
    void DateRangeNumber_Click();
    void SchedAssign_Click();
    void DTPicker12_Change();
    void DTPicker13_Change();
    void ActiveGroup_Click();
    void SendDates_Click();
    void Command1_Click();   // Send Schedule
    void Command10_Click();  // Send Manual Alarm
    // True while a sender waits: the rest of the window is locked.
    bool sending() const { return m_sendLock > 0; }

    // The player the preview uses; the window makes a Qt Multimedia one on
    // first use unless one is given.
    void setSoundPlayer(std::unique_ptr<SoundPlayer> player);

protected:
    void Form_Load() override;
    void Form_Unload() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Writes the edit controls into the current record, then shows it again;
    // write only leaves the list as ModifyRecord makes it.
    void commit();
    void writeOnly();
    // A store operation failed: say why, then show what the file holds now.
    void storeFailed();
    // Values the store or this window set are no edits of the operator.
    bool settingByCode() const;
    bool noAlarmRecordShown() const;
    void buildControls();
    void connectHandlers();
    void loadStoredSettings();
    void enableDateRangeGroup(bool on);
    class SendLock;
    void applySendLock(bool locked);
    // After a pause: whether the sender may go on.
    bool mayGoOn() const;
    int rangeNumber() const;
    // One range frame of the batch: sent, or the error shown when its date
    // cannot be read.
    void sendRangeDate(const QString& address, int n, bool start);
    void sendDateRanges();  // the batch; Send Schedule runs it inside its own lock
    void playSound(const QString& fileName);
    SoundPlayer& player();

    bool m_loading = false;        // the pickers' change handlers store nothing while loading
    bool m_settingByCode = false;  // Create's reset and the presets' boxes
    bool m_captionEdited = false;  // TxtCap typed in since the last commit
    bool m_toggleEdited = false;   // AlarmToggle likewise
    int m_sendLock = 0;            // senders waiting (Send Schedule runs the batch inside)
    std::unique_ptr<SoundPlayer> m_player;
};

}  // namespace qel
