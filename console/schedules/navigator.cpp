/*
 * Drives the schedule file behind the alarm editor. It opens the file, moves between records with
 * four navigation buttons, shows a record in the editor's controls, writes edited controls back,
 * and keeps the list view's model filled with every record. The editor hands over its controls
 * once through setAlarmEditor, and every open or show reaches the controls through them. Opening
 * sets the record count and the first record; showing reads one record into the controls under the
 * filling flag; ModifyRecord reads, overlays the editor fields and writes, then refills the list.
 * A failing step keeps its message through fail and returns false, and the GetRecord and
 * OpenUserFile wrappers turn that message into an error box.
 */
#include "navigator.h"

#include "configactions.h"
#include "frmCommunications.h"
#include "programfolder.h"
#include "settingcheckbox.h"
#include "sharedstate.h"
#include "uiservices.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QTimeEdit>
#include <QHeaderView>
#include <QTreeView>

namespace qel {

namespace {

const QString kEditorCaption = QStringLiteral("Velmora Alarm Schedule Editor");
const QString kBadRecordNumber = QStringLiteral("Bad record number");
const QString kNoFileOpen = QStringLiteral("No schedule file is open.");

// Narrows checkBoxValue's result to the single byte that the record stores for a box.
uint8_t boxValue(const QCheckBox* box) {
    return uint8_t(checkBoxValue(box));
}

// Maps a stored byte back to a tri-state: 1 is checked, 2 is partly checked, and any other value,
// including an out-of-range one, is unchecked.
void setBoxValue(QCheckBox* box, uint8_t value) {
    box->setCheckState(value == 1   ? Qt::Checked
                       : value == 2 ? Qt::PartiallyChecked
                                    : Qt::Unchecked);
}

// A time part as stored; what cannot be read shows as 0.
int timePart(const QString& text, int max) {
    bool ok = false;
    const int v = text.toInt(&ok);
    // A non-number, a negative value or a value above max becomes 0. For example, a stored hour of
    // "25" shows as hour 0 instead of failing the whole record.
    return ok && v >= 0 && v <= max ? v : 0;
}

// Sunday comes first, matching the order of kDayFields, which fillEditor and takeEditorFields pair
// with these boxes index by index.
std::array<QCheckBox*, 7> dayBoxes(const AlarmEditorControls& e) {
    return {e.ChkSun, e.ChkMon, e.ChkTue, e.ChkWed, e.ChkThu, e.ChkFri, e.ChkSat};
}

// Zones 1 to 12 in order. The list goes from Check6 straight to Check9, so zone 7 is Check9 at
// index 6, matching kZoneFields index by index.
std::array<QCheckBox*, 12> zoneBoxes(const AlarmEditorControls& e) {
    return {e.Check1, e.Check2,  e.Check3,  e.Check4,  e.Check5,  e.Check6,
            e.Check9, e.Check10, e.Check11, e.Check12, e.Check13, e.Check14};
}

// Sets the flag for the scope's lifetime and then restores its earlier value rather than false, so
// scopes can nest without clearing an outer one.
class FillingScope {
public:
    explicit FillingScope(bool& flag) : m_flag(flag), m_old(flag) { m_flag = true; }
    ~FillingScope() { m_flag = m_old; }

private:
    bool& m_flag;
    bool m_old;
};

// Both paths must exist. Canonical paths resolve links and relative parts, so saving onto the open
// file under another spelling of its path is still recognised. A path that does not exist yet
// never counts as the same file.
bool sameFile(const QString& a, const QString& b) {
    const QFileInfo fa(a), fb(b);
    return fa.exists() && fb.exists() && fa.canonicalFilePath() == fb.canonicalFilePath();
}

}  // namespace

void ShowErrorMessage(const QString& description) {
    msgBox(description, MbCritical, QString::fromLatin1(kAppTitle));
}

Navigator::Navigator(QWidget* parent)
    : QWidget(parent),
      m_alarmList(newAlarmListModel(this)),
      m_supervisionList(newSupervisionListModel(this)) {
    // Lays out First and Previous, then the read-only record number, then Next and Last. All four
    // buttons start disabled until a record is shown.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    static const QStyle::StandardPixmap kIcons[4] = {
        QStyle::SP_MediaSkipBackward, QStyle::SP_MediaSeekBackward, QStyle::SP_MediaSeekForward,
        QStyle::SP_MediaSkipForward};
    static const char* const kNames[4] = {"First", "Previous", "Next", "Last"};
    txtNav = new QLineEdit(this);
    txtNav->setReadOnly(true);
    txtNav->setAlignment(Qt::AlignCenter);
    txtNav->setMaximumWidth(60);
    txtNav->setAccessibleName(QStringLiteral("Record number"));
    for (int i = 0; i < 4; ++i) {
        auto* b = new QPushButton(this);
        b->setIcon(style()->standardIcon(kIcons[i]));
        b->setAccessibleName(QString::fromLatin1(kNames[i]));
        b->setToolTip(QString::fromLatin1(kNames[i]));
        // Any press moves, as a mouse button going down does; Space and
        // Enter press the button too. Never the window's default button:
        // Enter in a field of the host window must not move the record.
        b->setAutoDefault(false);
        // The index captured here is what cmdNav_MouseDown switches on: 0 is First, 1 Previous, 2
        // Next and 3 Last.
        connect(b, &QPushButton::pressed, this, [this, i] { cmdNav_MouseDown(i); });
        cmdNav[i] = b;
    }
    row->addWidget(cmdNav[0]);
    row->addWidget(cmdNav[1]);
    row->addWidget(txtNav);
    row->addWidget(cmdNav[2]);
    row->addWidget(cmdNav[3]);
    for (QPushButton* b : cmdNav) b->setEnabled(false);
}

Navigator::~Navigator() = default;

// Stores the editor's controls and attaches the alarm list model to the editor's list view, hiding
// the record-number column. This must run before any open or show, because those reach the
// controls through m_editor.
void Navigator::setAlarmEditor(const AlarmEditorControls& controls) {
    m_editor = controls;
    QTreeView* list = m_editor.listview1;
    list->setModel(m_alarmList);
    list->setColumnHidden(kRecCntColumn, true);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);  // thousands of rows laid out at once
}

// Keeps the message for the caller and returns false, so each failure path can simply return
// fail(...). The message is shown only by wrappers such as GetRecord and OpenUserFile.
bool Navigator::fail(const QString& description) {
    m_error = description;
    return false;
}

void Navigator::cmdNav_MouseDown(int index) {
    // With no records there is nowhere to go. An unknown index also returns before anything is
    // read.
    if (No_Of_rec < 1) return;
    switch (index) {
        case 0:
            Current_rec = 1;
            break;
        case 1:
            // Previous and Next stop at the ends: from record 1, Previous stays at 1, and from
            // record 5 of 5, Next stays at 5.
            Current_rec = std::max(1, Current_rec - 1);
            break;
        case 2:
            Current_rec = std::min(No_Of_rec, Current_rec + 1);
            break;
        case 3:
            Current_rec = No_Of_rec;
            break;
        default:
            return;
    }
    // Pulls a stale Current_rec back into range. For example, a current record of 9 with 5
    // records, after Previous, gives 8, which is clamped to 5.
    Current_rec = std::clamp(Current_rec, 1, No_Of_rec);
    // The supervision set shows its record through its own GetRecord2.
    if (m_openedBy == FileSet::Schedule)
        GetRecord();
    else if (m_openedBy == FileSet::Supervision)
        GetRecord2();
}

void Navigator::SetText(const QString& txt) {
    txtNav->setText(txt);
}

// Also clears m_openedBy, so later navigation presses read nothing until the next open.
void Navigator::CloseFile() {
    m_file.close();
    m_openedBy = FileSet::None;
}

// --- Opening -------------------------------------------------------------

bool Navigator::openSchedule(const QString& path) {
    // The path is remembered before the open is tried, so ReopenFile and CreateBackup use it even
    // when the open fails.
    strReopenfilename = path;
    for (QPushButton* b : cmdNav) b->setEnabled(false);
    // Reset first, so that a failed open leaves no file set marked as open.
    m_openedBy = FileSet::None;
    // On failure the record count, record number, path label and caption are all reset, so nothing
    // from the previous file is still shown as current.
    if (!m_file.open(path)) {
        No_Of_rec = 0;
        Current_rec = 0;
        SetText(QStringLiteral("0"));
        m_editor.Label21->clear();
        m_editor.window->setWindowTitle(kEditorCaption);
        return fail(QStringLiteral("The schedule file %1 could not be opened: %2")
                        .arg(QDir::toNativeSeparators(path), m_file.errorString()));
    }
    m_openedBy = FileSet::Schedule;
    m_editor.Label21->setText(path);
    m_editor.window->setWindowTitle(kEditorCaption + QStringLiteral(" - ") + CurrentFileTitle);
    // The controls are reset to new-record defaults before any record is read, so an empty file
    // shows the values a new record would start from.
    newRecordLook();
    // The stored count is capped at INT32_MAX so that it fits the int32_t record numbers.
    No_Of_rec = int32_t(std::min<qint64>(m_file.count(), INT32_MAX));
    m_editor.cmdAdd->setEnabled(true);
    if (No_Of_rec == 0) {
        Current_rec = 0;
        SetText(QStringLiteral("0"));
        return true;
    }
    Current_rec = 1;
    // The list is filled before the first record is shown, so that showRecord can select that
    // record's row.
    if (!GetAllRecords()) return false;
    return showRecord(0);
}

bool Navigator::OpenUserFile(const QString& path) {
    // An empty path is refused quietly, with no error box.
    if (path.isEmpty()) return false;
    if (openSchedule(path)) return true;
    ShowErrorMessage(m_error);
    return false;
}

void Navigator::newRecordLook() {
    // New-record defaults: zone 1 and relay 1 on, no days, volume 12 and assigned schedule "1 ".
    // The alarm state follows the communications window's settings.
    FillingScope filling(m_filling);
    const AlarmEditorControls& e = m_editor;
    e.TxtCap->clear();
    e.AlarmTime->setTime(QTime(0, 0, 0));
    for (QCheckBox* b : dayBoxes(e)) setBoxValue(b, 0);
    const auto zones = zoneBoxes(e);
    for (int z = 0; z < 12; ++z) setBoxValue(zones[z], z == 0 ? 1 : 0);
    setBoxValue(e.ChannelCheck1, 1);
    setBoxValue(e.ChannelCheck2, 0);
    e.Slider2->setValue(12);
    frmCommunications* comm = form<frmCommunications>();
    QString toggle;
    // When AudioPlayer is 1, Check9 chooses between the wireless audio player and the wireless
    // speaker. Otherwise AudioPlayerDirect chooses between the direct player and Inactive.
    if (comm->AudioPlayer->value() == 1)
        toggle = comm->Check9->value() == 0 ? QStringLiteral("Audio Player - Wireless")
                                            : QStringLiteral("Wireless Speaker Alarm");
    else
        toggle = comm->AudioPlayerDirect->value() == 1 ? QStringLiteral("Audio Player - Direct")
                                                       : QStringLiteral("Inactive");
    e.AlarmToggle->setCurrentText(toggle);
    // With Wireless on, the function and duration start empty. Otherwise the function starts as "0
    // " and the duration keeps whatever text it had.
    if (comm->Wireless->value() == 1) {
        e.IndivPulse->setCurrentText(QString());
        e.IndivDuration->clear();
    } else {
        e.IndivPulse->setCurrentText(QStringLiteral("0 "));
    }
    e.AssignedAlarmSched->setCurrentText(QStringLiteral("1 "));
}

// --- Showing a record ------------------------------------------------------

bool Navigator::showRecord(int32_t recno) {
    // A recno of 0 means the current record; any other number must lie in 1..No_Of_rec.
    const int32_t wanted = recno != 0 ? recno : Current_rec;
    if (!m_file.isOpen()) return fail(kNoFileOpen);
    if (wanted < 1 || wanted > No_Of_rec) return fail(kBadRecordNumber);
    ScheduleRecord r;
    // Current_rec and the controls change only after the read succeeds, so a failed read leaves
    // the previous record on display.
    if (!m_file.read(wanted, r)) return fail(m_file.errorString());
    Current_rec = wanted;
    m_record = r;
    SetText(QString::number(Current_rec));
    fillEditor(r);
    const AlarmEditorControls& e = m_editor;
    // A record whose No Alarm field reads "No Alarm" after trimming locks the time, relays, state
    // and function controls. Any other text enables them.
    const bool locked = r.trimmed(RecordField::NoAlarmText) == QLatin1String("No Alarm");
    for (QWidget* w : std::initializer_list<QWidget*>{e.AlarmTime, e.ChannelCheck1, e.ChannelCheck2,
                                                      e.AlarmToggle, e.IndivPulse})
        w->setEnabled(!locked);
    e.cmdAdd->setEnabled(true);
    if (No_Of_rec >= 1) e.cmdRemove->setEnabled(true);
    setNavButtons();
    selectShownRow(m_editor.listview1, m_alarmList);
    return true;
}

// Same as showRecord, but reports a failure in an error box.
bool Navigator::GetRecord(int32_t recno) {
    if (showRecord(recno)) return true;
    ShowErrorMessage(m_error);
    return false;
}

void Navigator::fillEditor(const ScheduleRecord& r) {
    FillingScope filling(m_filling);
    const AlarmEditorControls& e = m_editor;
    e.TxtCap->setText(r.trimmed(RecordField::Description));
    e.AlarmTime->setTime(QTime(timePart(r.trimmed(RecordField::AlarmHour), 23),
                               timePart(r.trimmed(RecordField::AlarmMinute), 59),
                               timePart(r.trimmed(RecordField::AlarmSecond), 59)));
    const auto days = dayBoxes(e);
    for (int d = 0; d < 7; ++d) setBoxValue(days[d], r.byte(kDayFields[d]));
    const auto zones = zoneBoxes(e);
    for (int z = 0; z < 12; ++z) setBoxValue(zones[z], r.byte(kZoneFields[z]));
    setBoxValue(e.ChannelCheck1, r.byte(RecordField::Relay1));
    setBoxValue(e.ChannelCheck2, r.byte(RecordField::Relay2));
    // On a non-editable combo box, setCurrentText only selects an item with matching text. Stored
    // text that is not in the list leaves the previous selection in place.
    e.AlarmToggle->setCurrentText(r.trimmed(RecordField::ActiveState));
    e.IndivPulse->setCurrentText(r.trimmed(RecordField::AlarmFunction));
    e.IndivDuration->setText(r.trimmed(RecordField::Duration));
    e.ActiveGroup->setCurrentText(r.trimmed(RecordField::ScheduleNo));
    e.AssignedAlarmSched->setCurrentText(r.trimmed(RecordField::AssignedSched));
    e.Slider2->setValue(r.volume());
}

void Navigator::selectShownRow(QTreeView* list, RecordListModel* rows) {
    // The row that holds the record, wherever sorting has put it: an operator
    // who removes "the selected record" removes the one shown.
    FillingScope filling(m_filling);
    // rowOf maps a record number to its model row, whatever the sort order. A current record
    // outside 1..No_Of_rec, such as 0 for an empty file, clears the selection instead.
    const int row = Current_rec >= 1 && Current_rec <= No_Of_rec ? rows->rowOf(Current_rec) : -1;
    if (row >= 0) {
        list->setCurrentIndex(rows->index(row, 0));
    } else {
        list->clearSelection();
        list->setCurrentIndex(QModelIndex());
    }
}

// Each end's pair of buttons is switched off when the current record is at that end and on when it
// is away from it. With record 1 of 1 all four go off; with record 3 of 5 all four go on.
void Navigator::setNavButtons() {
    if (Current_rec == 1) {
        cmdNav[0]->setEnabled(false);
        cmdNav[1]->setEnabled(false);
    }
    if (Current_rec == No_Of_rec) {
        cmdNav[2]->setEnabled(false);
        cmdNav[3]->setEnabled(false);
    }
    if (Current_rec < No_Of_rec) {
        cmdNav[2]->setEnabled(true);
        cmdNav[3]->setEnabled(true);
    }
    if (Current_rec >= 2 && Current_rec <= No_Of_rec) {
        cmdNav[0]->setEnabled(true);
        cmdNav[1]->setEnabled(true);
    }
}

// --- Writing -----------------------------------------------------------------

void Navigator::takeEditorFields(ScheduleRecord& r) const {
    const AlarmEditorControls& e = m_editor;
    r.setText(RecordField::Description, e.TxtCap->text());
    const QTime t = e.AlarmTime->time();
    r.setText(RecordField::AlarmSecond, QString::number(t.second()));
    r.setText(RecordField::AlarmMinute, QString::number(t.minute()));
    r.setText(RecordField::AlarmHour, QString::number(t.hour()));
    const auto days = dayBoxes(e);
    for (int d = 0; d < 7; ++d) r.setByte(kDayFields[d], boxValue(days[d]));
    const auto zones = zoneBoxes(e);
    for (int z = 0; z < 12; ++z) r.setByte(kZoneFields[z], boxValue(zones[z]));
    r.setByte(RecordField::Relay1, boxValue(e.ChannelCheck1));
    r.setByte(RecordField::Relay2, boxValue(e.ChannelCheck2));
    r.setText(RecordField::ActiveState, e.AlarmToggle->currentText());
    r.setText(RecordField::AlarmFunction, e.IndivPulse->currentText());
    r.setText(RecordField::Duration, e.IndivDuration->text());
    r.setText(RecordField::ScheduleNo, e.ActiveGroup->currentText());
    r.setText(RecordField::AssignedSched, e.AssignedAlarmSched->currentText());
    r.setVolume(int16_t(e.Slider2->value()));
}

bool Navigator::ModifyRecord() {
    // A Current_rec of 0 means no record is shown, so only the list and count are refreshed.
    if (Current_rec != 0) {
        if (!m_file.isOpen()) return fail(kNoFileOpen);
        const qint64 stored = m_file.count();
        // Current_rec may be at most one past both the stored count and No_Of_rec. Equal to them
        // rewrites the last record; one past is the only new position allowed.
        if (Current_rec < 1 || Current_rec > stored + 1 || Current_rec > No_Of_rec + 1)
            return fail(kBadRecordNumber);
        CreateBackup();  // a failed backup does not stop the edit
        // Only this set's fields change: the rest of the record stays as
        // stored, and a new record starts from zeros.
        ScheduleRecord r;
        // A record past the stored count is not read, so it starts from a default-constructed
        // ScheduleRecord.
        if (Current_rec <= stored && !m_file.read(Current_rec, r))
            return fail(m_file.errorString());
        takeEditorFields(r);
        if (!m_file.write(Current_rec, r)) return fail(m_file.errorString());
        m_record = r;
    }
    // The list and count are refreshed whether or not a record was written.
    return GetAllRecords();
}

// Reads, changes and writes records 1..No_Of_rec one at a time. The first failing read or write
// stops the pass, and the records before it stay rewritten.
bool Navigator::rewriteAll(const std::function<void(ScheduleRecord&)>& change) {
    if (!m_file.isOpen()) return fail(kNoFileOpen);
    for (int32_t i = 1; i <= No_Of_rec; ++i) {
        ScheduleRecord r;
        if (!m_file.read(i, r)) return fail(m_file.errorString());
        change(r);
        if (!m_file.write(i, r)) return fail(m_file.errorString());
    }
    return true;
}

bool Navigator::RecordIP() {
    const QString ip = RemoteIP;
    // RemoteIP is captured once, so every record gets the same address.
    return rewriteAll([&ip](ScheduleRecord& r) { r.setText(RecordField::TargetIP, ip); });
}

bool Navigator::SetScheduleNumber() {
    const QString active = trimBlanks(m_editor.ActiveGroup->currentText());
    return rewriteAll([&active](ScheduleRecord& r) {
        // An empty active schedule text leaves every record's schedule field unchanged, yet each
        // record is still read and written back.
        if (!active.isEmpty()) r.setText(RecordField::ScheduleNo, active);
    });
}

// --- Listing -------------------------------------------------------------------

bool Navigator::GetAllRecords() {
    // The count label is set before the early return, so an empty file shows a total of 0.
    m_editor.Label6->setText(QString::number(No_Of_rec));
    if (No_Of_rec < 1) return true;  // the callers that reach 0 clear the list themselves
    QList<ScheduleRecord> records;
    // A failed read empties the list model, so it never keeps showing records from before.
    if (!m_file.isOpen() || !m_file.readRange(1, No_Of_rec, records)) {
        m_alarmList->clear();
        return fail(m_file.isOpen() ? m_file.errorString() : kNoFileOpen);
    }
    const QTreeView* list = m_editor.listview1;
    const QHeaderView* header = list->header();
    // The header's sort-indicator column is passed only while sorting is enabled; otherwise -1 is
    // passed as the column.
    m_alarmList->setRecords(std::move(records),
                            list->isSortingEnabled() ? header->sortIndicatorSection() : -1,
                            header->sortIndicatorOrder());
    selectShownRow(m_editor.listview1, m_alarmList);
    return true;
}

bool Navigator::ReopenFile(int32_t showrec) {
    // Current_rec is cleared first, and the remembered path is opened again, which shows record 1
    // when the file has records. A showrec outside the new range keeps that view; for example, 9
    // after the file shrank to 5 records.
    Current_rec = 0;
    if (!openSchedule(strReopenfilename)) return false;
    if (showrec < 1 || showrec > No_Of_rec) return true;
    return showRecord(showrec);
}

// --- Copies --------------------------------------------------------------------

bool Navigator::CreateBackup() {
    // Copies the whole open file to QELAlarm.bak through programFile. With no remembered path
    // there is nothing to copy.
    if (strReopenfilename.isEmpty()) return fail(kNoFileOpen);
    QString error;
    if (!copyWhole(strReopenfilename, programFile(QStringLiteral("QELAlarm.bak")), &error, false))
        return fail(error);
    return true;
}

bool Navigator::SaveFileAs(const QString& path) {
    // Only a file opened as the schedule set can be saved under another name. The error is both
    // shown in a box and kept.
    if (!m_file.isOpen() || m_openedBy != FileSet::Schedule) {
        ShowErrorMessage(kNoFileOpen);
        return fail(kNoFileOpen);
    }
    // Saving onto the open file itself counts as success, and nothing is copied.
    if (sameFile(path, strReopenfilename)) return true;
    QString error;
    if (!copyWhole(strReopenfilename, path, &error, false)) {
        ShowErrorMessage(error);
        return fail(error);
    }
    return true;
}

}  // namespace qel
