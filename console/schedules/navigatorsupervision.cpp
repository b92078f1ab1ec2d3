// The supervision set of the record store: the twins of the schedule set
// that read and write the supervision window, and the time poll.
#include "navigator.h"

#include "configactions.h"
#include "programfolder.h"
#include "recordlistmodel.h"
#include "sharedstate.h"
#include "supervisionview.h"
#include "timepollpass.h"
#include "uiservices.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>

namespace qel {

namespace {

const QString kSupervisionCaption = QStringLiteral("Velmora Supervision/Monitor - ");
const QString kNoFileOpen = QStringLiteral("No supervision file is open.");
const QString kBadRecordNumber = QStringLiteral("Bad record number");
const QString kNoWindow = QStringLiteral("No supervision window is set.");

// True only when both paths exist and resolve to the same canonical path, so a target that does
// not exist yet never matches and SaveFileAs2 copies onto it.
bool sameFile(const QString& a, const QString& b) {
    const QFileInfo fa(a), fb(b);
    return fa.exists() && fb.exists() && fa.canonicalFilePath() == fb.canonicalFilePath();
}

}  // namespace

// The record side of a pass: the records of this store's open file.
class Navigator::PollRecords : public TimePollRecords {
public:
    explicit PollRecords(Navigator& store) : m_store(store) {}
    // The count as the store last set it, not the file's size now, so the pass covers the records
    // listed when it began.
    int32_t pollCount() override { return m_store.No_Of_rec; }
    // Reads the record afresh from the file; on a failure it shows the box itself and returns no
    // value.
    std::optional<QString> pollDescription(int32_t recno) override {
        ScheduleRecord r;
        if (!m_store.m_file.isOpen() || !m_store.m_file.read(recno, r)) {
            report();
            return std::nullopt;
        }
        return r.text(RecordField::Description);
    }
    bool pollStore(int32_t recno, const TimePollResult& result) override {
        // The record as stored now, with this pass's three fields changed.
        ScheduleRecord r;
        if (!m_store.m_file.isOpen() || !m_store.m_file.read(recno, r)) return report();
        r.setText(RecordField::MasterTime, result.masterTime);
        r.setText(RecordField::SlaveTime, result.slaveTime);
        r.setText(RecordField::Status, result.status);
        if (!m_store.m_file.write(recno, r)) return report();
        return true;
    }
    void pollRelist() override {
        // A failed relist is shown with the store's own reason, since GetAllRecords2 leaves the
        // message to its caller.
        if (!m_store.GetAllRecords2()) report(m_store.m_error);
    }

private:
    // As the poll reports a failure: the description, the critical icon,
    // the error number as title (75, a file access error).
    bool report(const QString& why = QString()) {
        // Picks the text in order: the caller's reason, then the file's last error while it is
        // open, then the no-file message.
        const QString text = !why.isEmpty()            ? why
                             : m_store.m_file.isOpen() ? m_store.m_file.errorString()
                                                       : kNoFileOpen;
        msgBox(text, MbCritical, QStringLiteral("75"));
        return false;
    }
    Navigator& m_store;
};

// A null view detaches the window, and every later supervision operation then fails with
// kNoWindow.
void Navigator::setSupervisionWindow(SupervisionView* view) {
    m_supervision = view;
    if (!view) return;
    QTreeView* list = view->supervisionList();
    list->setModel(m_supervisionList);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);  // thousands of rows laid out at once
}

void Navigator::SetText2(const QString& txt) {
    SetText(txt);
}

// Both sets share one RecordFile, so closing through either set closes the file for both.
void Navigator::CloseFile2() {
    CloseFile();
}

// The path is kept even when the open fails, so ReopenFile2 tries the same file again. The buttons
// are disabled and the owner is cleared first, so a failed open leaves nothing to navigate;
// RecordFile::open closes any previous file before trying.
bool Navigator::openSupervision(const QString& path) {
    if (!m_supervision) return fail(kNoWindow);
    SupervisionView& w = *m_supervision;
    strReopenfilename2 = path;
    for (QPushButton* b : cmdNav) b->setEnabled(false);
    m_openedBy = FileSet::None;
    if (!m_file.open(path)) {
        No_Of_rec = 0;
        Current_rec = 0;
        SetText(QStringLiteral("0"));
        w.supervisionAdd()->setEnabled(false);
        w.supervisionRemove()->setEnabled(false);
        return fail(QStringLiteral("The supervision file %1 could not be opened: %2")
                        .arg(QDir::toNativeSeparators(path), m_file.errorString()));
    }
    m_openedBy = FileSet::Supervision;
    w.supervisionPath()->setText(path);
    w.supervisionWindow()->setWindowTitle(kSupervisionCaption + CurrentFileTitle);
    w.supervisionEntry()->clear();
    w.supervisionAdd()->setEnabled(true);
    // Clamped because No_Of_rec is 32-bit while the file's count is 64-bit.
    No_Of_rec = int32_t(std::min<qint64>(m_file.count(), INT32_MAX));
    if (No_Of_rec == 0) {
        Current_rec = 0;
        SetText(QStringLiteral("0"));
        return true;
    }
    Current_rec = 1;
    // The list is filled before the record is shown, so selectShownRow can find the shown record's
    // row.
    if (!GetAllRecords2()) return false;
    return showRecord2(0);
}

bool Navigator::OpenUserFile2(const QString& path) {
    // An empty path gives false with no message.
    if (path.isEmpty()) return false;
    if (openSupervision(path)) return true;
    ShowErrorMessage(m_error);
    return false;
}

bool Navigator::showRecord2(int32_t recno) {
    // Zero means the current record: with Current_rec 3, showRecord2(0) shows record 3.
    const int32_t wanted = recno != 0 ? recno : Current_rec;
    if (!m_supervision) return fail(kNoWindow);
    if (!m_file.isOpen()) return fail(kNoFileOpen);
    // On any failure Current_rec and m_record keep their old values.
    if (wanted < 1 || wanted > No_Of_rec) return fail(kBadRecordNumber);
    ScheduleRecord r;
    if (!m_file.read(wanted, r)) return fail(m_file.errorString());
    Current_rec = wanted;
    m_record = r;
    SetText(QString::number(Current_rec));
    m_supervision->supervisionEntry()->setText(r.trimmed(RecordField::Description));
    m_supervision->supervisionAdd()->setEnabled(true);
    if (No_Of_rec >= 1) m_supervision->supervisionRemove()->setEnabled(true);
    setNavButtons();
    selectShownRow(m_supervision->supervisionList(), m_supervisionList);
    return true;
}

bool Navigator::GetRecord2(int32_t recno) {
    if (showRecord2(recno)) return true;
    ShowErrorMessage(m_error);
    return false;
}

bool Navigator::ModifyRecord2() {
    if (!m_supervision) return fail(kNoWindow);
    // With no record shown nothing is written; the list is only filled again.
    if (Current_rec != 0) {
        if (!m_file.isOpen()) return fail(kNoFileOpen);
        const qint64 stored = m_file.count();
        // One past the end appends. With 5 records stored and No_Of_rec 5, Current_rec 6 appends
        // and Current_rec 7 fails.
        if (Current_rec < 1 || Current_rec > stored + 1 || Current_rec > No_Of_rec + 1)
            return fail(kBadRecordNumber);
        CreateBackup2();  // a failed backup does not stop the edit
        ScheduleRecord r;
        // An appended record starts from a fresh ScheduleRecord; only a stored one is read first.
        if (Current_rec <= stored && !m_file.read(Current_rec, r))
            return fail(m_file.errorString());
        r.setText(RecordField::Description, m_supervision->supervisionEntry()->text());
        // The poll's three result fields are blanked, so an edited description carries no earlier
        // result.
        r.setText(RecordField::MasterTime, QString());
        r.setText(RecordField::SlaveTime, QString());
        r.setText(RecordField::Status, QString());
        if (!m_file.write(Current_rec, r)) return fail(m_file.errorString());
        m_record = r;
    }
    return GetAllRecords2();
}

bool Navigator::GetAllRecords2() {
    if (!m_supervision) return fail(kNoWindow);
    // The count label is set before the early return, so an empty file still shows 0.
    m_supervision->supervisionCount()->setText(QString::number(No_Of_rec));
    if (No_Of_rec < 1) return true;  // the callers that reach 0 clear the list themselves
    QList<ScheduleRecord> records;
    if (!m_file.isOpen() || !m_file.readRange(1, No_Of_rec, records)) {
        m_supervisionList->clear();
        return fail(m_file.isOpen() ? m_file.errorString() : kNoFileOpen);
    }
    // Sorted ascending by the first column's text, which puts the four-digit
    // clock numbers in order; equal texts keep file order.
    m_supervisionList->setRecords(std::move(records), m_supervision->supervisionSorted() ? 0 : -1);
    selectShownRow(m_supervision->supervisionList(), m_supervisionList);
    return true;
}

bool Navigator::ReopenFile2(int32_t showrec) {
    Current_rec = 0;
    if (!openSupervision(strReopenfilename2)) return false;
    // A showrec out of range is not an error: the first record stays shown and the call succeeds.
    if (showrec < 1 || showrec > No_Of_rec) return true;
    return showRecord2(showrec);
}

bool Navigator::CreateBackup2() {
    // Only the remembered path is checked, so a backup runs whenever a path has been set, even
    // after a failed open.
    if (strReopenfilename2.isEmpty()) return fail(kNoFileOpen);
    QString error;
    if (!copyWhole(strReopenfilename2, programFile(QStringLiteral("supervision.bak")), &error,
                   false))
        return fail(error);
    return true;
}

bool Navigator::SaveFileAs2(const QString& path) {
    // Only a file that the supervision set opened can be saved here.
    if (!m_file.isOpen() || m_openedBy != FileSet::Supervision) return fail(kNoFileOpen);
    if (sameFile(path, strReopenfilename2)) return true;
    QString error;
    if (!copyWhole(strReopenfilename2, path, &error, false)) return fail(error);
    return true;
}

bool Navigator::SendAllRecords2() {
    if (!m_supervision || m_openedBy != FileSet::Supervision) return fail(kNoFileOpen);
    // The record side lives only for this call and holds a reference to the store.
    PollRecords records(*this);
    return runTimePoll(*m_supervision, records);
}

}  // namespace qel
