#pragma once
// The record store control: it owns the open record file of a window, moves
// records between that file and the window's edit controls, and shows the
// current record number with four buttons to move through the file.
//
// It serves two windows with two sets of operations over one file: the
// schedule set (the alarm editor's controls, below) and the supervision set
// (names ending in "2"). The host window hands over the controls a set reads
// and writes; the store never includes the host's header.

#include "recordfile.h"
#include "recordlistmodel.h"
#include "schedulerecord.h"

#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTimeEdit;
class QTreeView;

namespace qel {

class SupervisionView;
class UdpLink;

// The alarm editor's controls that the schedule set reads and writes. The
// editor fills every pointer; they must outlive the store's use of them.
struct AlarmEditorControls {
    QWidget* window = nullptr;  // its caption names the open file
    QLabel* Label21 = nullptr;  // the open file's path
    QLabel* Label6 = nullptr;   // record count
    QLabel* Label15 = nullptr;  // download progress

    QLineEdit* TxtCap = nullptr;  // Description
    QTimeEdit* AlarmTime = nullptr;
    QCheckBox* ChkSun = nullptr;
    QCheckBox* ChkMon = nullptr;
    QCheckBox* ChkTue = nullptr;
    QCheckBox* ChkWed = nullptr;
    QCheckBox* ChkThu = nullptr;
    QCheckBox* ChkFri = nullptr;
    QCheckBox* ChkSat = nullptr;
    // Zones 1-6 and 7-12.
    QCheckBox* Check1 = nullptr;
    QCheckBox* Check2 = nullptr;
    QCheckBox* Check3 = nullptr;
    QCheckBox* Check4 = nullptr;
    QCheckBox* Check5 = nullptr;
    QCheckBox* Check6 = nullptr;
    QCheckBox* Check9 = nullptr;
    QCheckBox* Check10 = nullptr;
    QCheckBox* Check11 = nullptr;
    QCheckBox* Check12 = nullptr;
    QCheckBox* Check13 = nullptr;
    QCheckBox* Check14 = nullptr;
    QCheckBox* ChannelCheck1 = nullptr;  // relays
    QCheckBox* ChannelCheck2 = nullptr;
    QComboBox* AlarmToggle = nullptr;  // ActiveState
    QComboBox* IndivPulse = nullptr;   // AlarmFunction
    QLineEdit* IndivDuration = nullptr;
    QComboBox* ActiveGroup = nullptr;  // ScheduleNo; the active schedule of a download
    QComboBox* AssignedAlarmSched = nullptr;
    QSlider* Slider2 = nullptr;  // Volume
    QPushButton* cmdAdd = nullptr;
    QPushButton* cmdRemove = nullptr;
    // The alarm list (report view): the store gives it its rows, the
    // alarmList() model, and hides the "Rec Cnt" column.
    QTreeView* listview1 = nullptr;

    // The download: the editor's socket (its remote host is kept as set), the
    // clock address box, and whether the editor is still loaded (checked
    // after every pause).
    UdpLink* udpBroadcast = nullptr;
    QComboBox* ClockAddress1 = nullptr;
    std::function<bool()> isLoaded;
};

// The critical message box with the application title: how the record
// operations report a failure.
void ShowErrorMessage(const QString& description);

class Navigator : public QWidget {
    Q_OBJECT
public:
    explicit Navigator(QWidget* parent = nullptr);  // UserControl_Initialize
    ~Navigator() override;

    int32_t No_Of_rec = 0;       // records in the open file
    int32_t Current_rec = 0;     // the record shown, 1-based; 0 = none
    QString strReopenfilename;   // the schedule file
    QString strReopenfilename2;  // the supervision file

    QLineEdit* txtNav;
    std::array<QPushButton*, 4> cmdNav;  // first, previous, next, last

    // Which set opened the file: the buttons show records through it.
    enum class FileSet { None, Schedule, Supervision };
    FileSet openedBy() const { return m_openedBy; }

    // True while the store itself sets the editor's controls (showing a
    // record, the new-record look): the editor's commit handlers do nothing
    // then, so browsing never writes.
    bool filling() const { return m_filling; }

    // The record read or written last: the one shown while Current_rec is 1
    // or more.
    const ScheduleRecord& record() const { return m_record; }

    // Why the last operation that returns false failed (those operations
    // leave the message to their caller).
    QString errorDescription() const { return m_error; }

    // --- The schedule set ----------------------------------------------
    void setAlarmEditor(const AlarmEditorControls& controls);
    // The rows of listview1: record numbers of rows, rows of records, texts.
    RecordListModel* alarmList() const { return m_alarmList; }

    // Opens (or creates) the schedule file and shows its first record. A file
    // that cannot be opened is reported here, and no file is left open.
    bool OpenUserFile(const QString& path);
    // Shows record recno (0: the current one) in the editor; a number outside
    // 1..No_Of_rec is reported ("Bad record number") and changes nothing.
    bool GetRecord(int32_t recno = 0);
    // Writes the editor's fields into record Current_rec (No_Of_rec + 1
    // appends); the record's other bytes stay as stored. Then lists again.
    bool ModifyRecord();
    // Opens the file again and shows and selects record showrec.
    bool ReopenFile(int32_t showrec);
    void CloseFile();
    void SetText(const QString& txt);
    // Fills the editor's list, one row per record.
    bool GetAllRecords();
    // The schedule download to the clock (see navigatordownload.cpp).
    void SendAllRecords();
    // Copies the open file to "QELAlarm.bak" in the program folder.
    bool CreateBackup();
    // Copies the open file to path; the store stays on the open file. Onto the
    // open file it copies nothing; a failed copy is reported here.
    bool SaveFileAs(const QString& path);
    // Stamps RemoteIP into every record.
    bool RecordIP();
    // Stamps the active schedule (ActiveGroup) into every record.
    bool SetScheduleNumber();

    // --- The supervision set ---------------------------------------------
    // The supervision window whose controls this set reads and writes.
    // Its list shows this store's supervision rows.
    void setSupervisionWindow(SupervisionView* view);
    // The rows of the supervision list: record numbers of rows, texts.
    RecordListModel* supervisionList() const { return m_supervisionList; }

    // Opens (or creates) the supervision file, lists it and shows its first
    // record's description. A file that cannot be opened is reported here,
    // and no file is left open.
    bool OpenUserFile2(const QString& path);
    // Shows record recno's description (0: the current record).
    bool GetRecord2(int32_t recno = 0);
    // Writes the entry box into record Current_rec's description and blanks
    // its last result; the record's other bytes stay as stored. Then lists.
    bool ModifyRecord2();
    // Opens the file again and shows and selects record showrec.
    bool ReopenFile2(int32_t showrec);
    void CloseFile2();
    void SetText2(const QString& txt);
    // Fills the window's list, one row per record.
    bool GetAllRecords2();
    // The time poll: one monitor pass over the open file.
    bool SendAllRecords2();
    // Copies the open file to "supervision.bak" in the program folder.
    bool CreateBackup2();
    // Copies the open file to path; onto the open file it copies nothing.
    bool SaveFileAs2(const QString& path);

    // A navigation button was pressed.
    void cmdNav_MouseDown(int index);

    bool isSending() const { return m_sending; }

private:
    class PollRecords;
    bool openSupervision(const QString& path);
    bool showRecord2(int32_t recno);
    bool fail(const QString& description);
    bool openSchedule(const QString& path);
    bool showRecord(int32_t recno);
    void newRecordLook();
    void fillEditor(const ScheduleRecord& r);
    void takeEditorFields(ScheduleRecord& r) const;
    void setNavButtons();
    // Highlights the row of the record shown (none when no record is shown).
    void selectShownRow(QTreeView* list, RecordListModel* rows);
    // Reads every record, changes it and writes it back.
    bool rewriteAll(const std::function<void(ScheduleRecord&)>& change);

    AlarmEditorControls m_editor;
    RecordListModel* m_alarmList;
    RecordFile m_file;
    ScheduleRecord m_record;  // the record last read, both sets
    FileSet m_openedBy = FileSet::None;
    SupervisionView* m_supervision = nullptr;
    RecordListModel* m_supervisionList;
    bool m_filling = false;
    bool m_sending = false;
    QString m_error;
};

}  // namespace qel
