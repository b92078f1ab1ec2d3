// The alarm editor on a schedule file: which edits reach which bytes, that
// browsing writes nothing, creating and removing records, the tick's rule for
// a "No Alarm" record and the sound preview.
// ctest: RESOURCE_LOCK clock_ports
#include "Alarmentry.h"
#include "childprocess.h"
#include "frmCommunications.h"
#include "inihelpers.h"
#include "navigator.h"
#include "navigatortestkit.h"
#include "schedulerecord.h"
#include "seriallink.h"
#include "sharedstate.h"
#include "soundplayer.h"
#include "testsupport.h"

#include <QApplication>
#include <QDir>
#include <QTest>
#include <optional>

using namespace qel;
using qel::test::sampleFile;
using qel::test::sampleRecord;
using qel::test::ScriptedUi;
using qel::test::TestHome;

namespace {

// Name of the schedule file that openEditor writes in the test home and points data.ini's AlarmDir
// at; fileBytes reads the same file back.
const QString kFile = QStringLiteral("Site.qel");

// The fields of record `number` whose bytes differ between two file images,
// or "<length a -> b>" when the files differ in length.
QStringList changedFields(const QByteArray& before, const QByteArray& after, int number) {
    // Length is checked first because mid on a shorter image yields truncated slices that would
    // report misleading fields; a length change therefore gives one entry, for example adding a
    // fourth record to three gives "<length 3L -> 4L>", where L is kRecordLength.
    if (before.size() != after.size())
        return {QStringLiteral("<length %1 -> %2>").arg(before.size()).arg(after.size())};
    QStringList out;
    // Record numbers are 1-based, so record 1 starts at byte 0 and record 3 at 2 * kRecordLength;
    // each field's offset is relative to that base.
    const int base = (number - 1) * kRecordLength;
    // Fields are visited in enum order, so the returned names come out in that order and the
    // expected lists in the tests must follow it.
    for (int f = 0; f < kRecordFieldCount; ++f) {
        const FieldLayout& l = fieldLayout(RecordField(f));
        if (before.mid(base + l.offset, l.width) != after.mid(base + l.offset, l.width))
            out << QString::fromLatin1(l.name);
    }
    // An empty list means the record's bytes are identical, which the tests compare against
    // QStringList{}.
    return out;
}

// Slices one record by its 1-based number; for a number past the end, mid returns a short or empty
// slice.
ScheduleRecord recordOf(const QByteArray& file, int number) {
    return ScheduleRecord::fromBytes(file.mid((number - 1) * kRecordLength, kRecordLength));
}

// Stands in for the real player: each play or stop is appended as a text line to a log, which the
// preview test compares instead of listening for sound.
class ScriptedPlayer : public SoundPlayer {
public:
    explicit ScriptedPlayer(QStringList* log) : m_log(log) {}
    void play(const QString& path) override { *m_log << QStringLiteral("play ") + path; }
    void stop() override { *m_log << QStringLiteral("stop"); }

private:
    // Not owned; it points at the test's m_played, which must stay alive while the editor can
    // still call the player.
    QStringList* m_log;
};

}  // namespace

// Each test gets a fresh home and scripted UI from init, opens the editor on a schedule file
// through openEditor, drives widgets with real key and mouse events, and compares the file's bytes
// before and after.
class TestAlarmentryRecords : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;
    // Its boxes list records every message the editor shows; most tests require it to stay empty.
    std::unique_ptr<ScriptedUi> m_ui;
    // Filled by ScriptedPlayer during the preview test and cleared in init.
    QStringList m_played;

    // The editor, shown and active, on a schedule file with these bytes.
    Alarmentry* openEditor(const QByteArray& file, const QByteArray& moreSettings = {}) {
        // The schedule file is written before data.ini so that AlarmDir names a file that already
        // exists when the form loads.
        m_home->write(kFile, file);
        // moreSettings is appended verbatim after the [Alarm] section, so callers pass whole ini
        // lines ending in CRLF.
        m_home->write(
            QStringLiteral("data.ini"),
            "[Alarm]\r\nAlarmDir=" + m_home->file(kFile).toUtf8() + "\r\n" + moreSettings);
        Alarmentry* w = form<Alarmentry>();
        w->show();
        // Keyboard tests need the editor to be the active window; activation is requested and then
        // awaited.
        QApplication::setActiveWindow(w);
        // A failed wait only warns, so tests that do not depend on focus still run on platforms
        // without window activation.
        if (!QTest::qWaitForWindowActive(w)) qWarning("the editor is not the active window");
        return w;
    }
    QByteArray fileBytes() const { return m_home->read(kFile); }

private slots:
    // The shared globals are reset before every test because they live for the whole process and
    // otherwise keep values set by an earlier test.
    void init() {
        m_home = std::make_unique<TestHome>();
        m_ui = std::make_unique<ScriptedUi>();
        ClockAddr = QStringLiteral("0");
        RemoteIP = QStringLiteral("127.0.0.1");
        m_played.clear();
    }

    // Forms are unloaded and their deferred deletes flushed before the home is released, because
    // closing the editor can still write the schedule file, as closingKeepsTypedDescription shows.
    void cleanup() {
        unloadForm<Alarmentry>();
        unloadForm<frmCommunications>();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_ui.reset();
        m_home.reset();
    }

    // Each commit control, by mouse or keyboard, on record 1 of 3: the
    // fields it changes, and nothing else in the file.
    void edits_data() {
        // Each action names the widget and how it is used; for checkbox rows the object name comes
        // first, for example "Check14 space".
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("changed");
        QTest::newRow("time from the keyboard") << "time up" << QStringList{"AlarmMinute"};
        QTest::newRow("day box by mouse") << "ChkTue mouse" << QStringList{"DayTue"};
        QTest::newRow("day box by keyboard") << "ChkTue space" << QStringList{"DayTue"};
        QTest::newRow("zone 7 by mouse") << "Check9 mouse" << QStringList{"Zone7"};
        QTest::newRow("zone 12 by keyboard") << "Check14 space" << QStringList{"Zone12"};
        QTest::newRow("relay 2 by keyboard") << "ChannelCheck2 space" << QStringList{"Relay2"};
        QTest::newRow("description, Enter") << "text enter" << QStringList{"Description"};
        // Typing alone commits nothing: the file changes only on Enter or when focus leaves the
        // box.
        QTest::newRow("description, typing only") << "text typing" << QStringList{};
        QTest::newRow("description, leaving it") << "text leave" << QStringList{"Description"};
        QTest::newRow("active state, leaving it") << "toggle leave" << QStringList{"ActiveState"};
        QTest::newRow("volume by keyboard") << "slider right" << QStringList{"Volume"};
        QTest::newRow("alarm function chosen") << "function" << QStringList{"AlarmFunction"};
        QTest::newRow("schedule chosen") << "schedule" << QStringList{"AssignedSched"};
        // Command4 and Command8 are the day-preset buttons; only the days whose bytes actually
        // change are listed.
        QTest::newRow("Mon-Fri preset")
            << "Command4" << QStringList{"DayTue", "DayWed", "DayThu", "DayFri"};
        QTest::newRow("None preset") << "Command8" << QStringList{"DayMon"};
    }
    void edits() {
        QFETCH(QString, action);
        QFETCH(QStringList, changed);
        // Three records are used so the test can show that records 2 and 3 stay untouched; the
        // editor opens on record 1.
        Alarmentry* w = openEditor(sampleFile(3));
        const QByteArray before = fileBytes();
        QCOMPARE(w->Navigator1->Current_rec, 1);

        if (action == "time up") {
            w->AlarmTime->setFocus();
            w->AlarmTime->setCurrentSection(QDateTimeEdit::MinuteSection);
            QTest::keyClick(w->AlarmTime, Qt::Key_Up);
        } else if (action.endsWith(" mouse") || action.endsWith(" space")) {
            // section(' ', 0, 0) takes the text before the first space, so "ChkTue mouse" looks up
            // the checkbox named ChkTue.
            auto* box = w->findChild<QCheckBox*>(action.section(' ', 0, 0));
            QVERIFY(box);
            if (action.endsWith(" mouse")) {
                // The click lands 4 pixels in at mid-height, over the start of the box, rather
                // than at the widget's centre.
                QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
            } else {
                box->setFocus();
                QTest::keyClick(box, Qt::Key_Space);
            }
        } else if (action.startsWith("text")) {
            w->TxtCap->setFocus();
            QTest::keyClicks(w->TxtCap, QStringLiteral("Z"));
            // Return commits the description; moving focus to ChkSun commits it by leaving the
            // box. The "typing only" row does neither.
            if (action == "text enter") QTest::keyClick(w->TxtCap, Qt::Key_Return);
            if (action == "text leave") w->ChkSun->setFocus();
        } else if (action == "toggle leave") {
            w->AlarmToggle->setFocus();
            // Select-all makes the typed text replace the current state instead of being appended
            // to it.
            w->AlarmToggle->lineEdit()->selectAll();
            QTest::keyClicks(w->AlarmToggle, QStringLiteral("Audio Player - Direct"));
            w->TxtCap->setFocus();
        } else if (action == "slider right") {
            w->Slider2->setFocus();
            QTest::keyClick(w->Slider2, Qt::Key_Right);
        } else if (action == "function" || action == "schedule") {
            // setCurrentIndex does not emit activated, so the signal is emitted by hand to run the
            // handler a user's choice would run.
            QComboBox* c = action == "function" ? w->IndivPulse : w->AssignedAlarmSched;
            c->setCurrentIndex(4);
            emit c->activated(4);
        } else {
            w->findChild<QPushButton*>(action)->click();
        }

        const QByteArray after = fileBytes();
        // Only record 1's fields are diffed here; the following line requires every byte after
        // record 1 to be identical, which also catches a length change.
        QCOMPARE(changedFields(before, after, 1), changed);
        QCOMPARE(after.mid(kRecordLength), before.mid(kRecordLength));
        QCOMPARE(w->Navigator1->Current_rec, 1);
        // The first seven characters are enough, because in the description rows a typed "Z"
        // follows "Alarm 1".
        QCOMPARE(w->TxtCap->text().left(7), QStringLiteral("Alarm 1"));
        QVERIFY(m_ui->boxes.isEmpty());
    }

    // A description typed but not yet confirmed is kept when the window
    // closes.
    void closingKeepsTypedDescription() {
        Alarmentry* w = openEditor(sampleFile(2));
        w->TxtCap->setFocus();
        QTest::keyClicks(w->TxtCap, QStringLiteral(" west"));
        // Escape closes the editor; the text typed without Enter must still reach record 1, giving
        // "Alarm 1 west".
        QTest::keyClick(w, Qt::Key_Escape);
        QVERIFY(!w->isLoaded());
        QCOMPARE(recordOf(fileBytes(), 1).trimmed(RecordField::Description),
                 QStringLiteral("Alarm 1 west"));
        QCOMPARE(fileBytes().mid(kRecordLength), sampleRecord(2).bytes());
    }

    // Without a current record the guarded controls write nothing.
    void guardedWithoutRecord() {
        // An empty file leaves no current record, which is what the guarded controls check.
        Alarmentry* w = openEditor(QByteArray());
        QCOMPARE(w->Navigator1->Current_rec, 0);
        w->Slider2->setFocus();
        QTest::keyClick(w->Slider2, Qt::Key_Right);
        for (QComboBox* c : {w->IndivPulse, w->AssignedAlarmSched}) {
            c->setCurrentIndex(3);
            emit c->activated(3);
        }
        // The slider and both combos had their chance to write, yet the file stays empty and no
        // backup is made.
        QCOMPARE(fileBytes(), QByteArray());
        QVERIFY(!QFile::exists(m_home->file("QELAlarm.bak")));
        // Label29 is the hint shown when the file has no records; Label6 holds the record count.
        QVERIFY(w->Label29->isVisible());
        QCOMPARE(w->Label6->text(), QStringLiteral("0"));
    }

    // Create appends a fresh record and leaves the one shown alone.
    void create() {
        Alarmentry* w = openEditor(sampleFile(3));
        // Navigator button indices are 0 first, 1 previous, 2 next and 3 last, as the traces in
        // highlightFollowsTheRecordShown confirm.
        w->Navigator1->cmdNav_MouseDown(2);  // next: record 2
        QCOMPARE(w->Navigator1->Current_rec, 2);
        const QByteArray before = fileBytes();
        w->cmdAdd->click();
        const QByteArray after = fileBytes();
        // The new record is appended as the fourth and the first three are byte-identical to
        // before; record 2, which was shown, is not changed.
        QCOMPARE(after.size(), 4 * kRecordLength);
        QCOMPARE(after.left(3 * kRecordLength), before);
        const ScheduleRecord r = recordOf(after, 4);
        QCOMPARE(r.text(RecordField::AlarmHour), QStringLiteral("0 "));
        QCOMPARE(r.text(RecordField::AlarmMinute), QStringLiteral("0 "));
        QCOMPARE(r.trimmed(RecordField::Description), QString());
        for (RecordField d : kDayFields) QCOMPARE(r.byte(d), uint8_t(1));
        QCOMPARE(r.byte(RecordField::Zone1), uint8_t(1));
        QCOMPARE(r.byte(RecordField::Zone7), uint8_t(0));
        QCOMPARE(r.byte(RecordField::Relay1), uint8_t(1));
        QCOMPARE(r.volume(), int16_t(12));
        QCOMPARE(r.trimmed(RecordField::ActiveState), QStringLiteral("Inactive"));
        QCOMPARE(r.trimmed(RecordField::AssignedSched), QStringLiteral("1"));
        QCOMPARE(w->Navigator1->Current_rec, 4);
        QCOMPARE(w->Navigator1->txtNav->text(), QStringLiteral("4"));
        QCOMPARE(w->Label6->text(), QStringLiteral("4"));
        QCOMPARE(w->listview1->model()->rowCount(), 4);
        // Focus moves to the description box, so the typing below goes straight into the new
        // record.
        QVERIFY(w->TxtCap->hasFocus());
        // The first edit goes to the new record.
        QTest::keyClicks(w->TxtCap, QStringLiteral("Bell"));
        QTest::keyClick(w->TxtCap, Qt::Key_Return);
        QCOMPARE(recordOf(fileBytes(), 4).trimmed(RecordField::Description),
                 QStringLiteral("Bell"));
        QCOMPARE(fileBytes().left(3 * kRecordLength), before);
    }

    // A file holds at most 99 records.
    void createUpToTheLimit() {
        // 98 + 1 reaches the limit of 99; the second click leaves the size unchanged and shows no
        // message.
        Alarmentry* w = openEditor(sampleFile(98));
        w->cmdAdd->click();
        QCOMPARE(fileBytes().size(), 99 * kRecordLength);
        w->cmdAdd->click();
        QCOMPARE(fileBytes().size(), 99 * kRecordLength);
        QCOMPARE(w->Navigator1->No_Of_rec, 99);
        QVERIFY(m_ui->boxes.isEmpty());
    }

    // Moving through the records, by the buttons, the list and its sorting,
    // writes nothing.
    void browsingWritesNothing() {
        Alarmentry* w = openEditor(sampleFile(5));
        const QByteArray before = fileBytes();
        // Starting at record 1: last goes to 5, previous to 4, first to 1, then next twice to 3.
        for (int index : {3, 1, 0, 2, 2}) w->Navigator1->cmdNav[index]->click();
        QCOMPARE(w->Navigator1->Current_rec, 3);
        for (int row : {4, 0, 2}) {
            const QModelIndex item = w->listview1->model()->index(row, 0);
            // scrollTo keeps the row inside the viewport so that visualRect gives a clickable
            // point.
            w->listview1->scrollTo(item);
            const QRect r = w->listview1->visualRect(item);
            QTest::mouseClick(w->listview1->viewport(), Qt::LeftButton, {}, r.center());
        }
        w->listview1->setFocus();
        // The last click selected row 2; in the unsorted list row n holds record n + 1, so Down to
        // row 3 shows record 4.
        QTest::keyClick(w->listview1, Qt::Key_Down);
        QCOMPARE(w->Navigator1->Current_rec, 4);
        // Sorting twice turns it on and off again; any sort setting goes to data.ini, while the
        // schedule file must stay as it was.
        w->SortList->click();
        w->SortList->click();
        QCOMPARE(fileBytes(), before);
        QVERIFY(!QFile::exists(m_home->file("QELAlarm.bak")));
        QVERIFY(m_ui->boxes.isEmpty());
    }

    // A sorted list shows records by time; selecting a row and editing
    // changes that row's record.
    void sortedListSelectsTheRowsRecord() {
        QByteArray file;
        // Records 1, 2 and 3 get hours 9, 7 and 8, so sorted by time the rows hold records 2, 3
        // and 1.
        const int hours[] = {9, 7, 8};
        for (int i = 0; i < 3; ++i) {
            ScheduleRecord r = sampleRecord(i + 1);
            r.setText(RecordField::AlarmHour, QString::number(hours[i]));
            file += r.bytes();
        }
        Alarmentry* w = openEditor(file);
        w->SortList->click();
        // The sort state is kept in data.ini under [Alarm] Sorted.
        QCOMPARE(ReadIni("Alarm", "Sorted", "", dataIniPath()), QStringLiteral("1"));
        RecordListModel* rows = w->Navigator1->alarmList();
        QCOMPARE(rows->recordAt(0), 2);
        QCOMPARE(rows->recordAt(2), 1);
        // The shown record's row is the selected one.
        QCOMPARE(rows->recordAt(w->listview1->currentIndex().row()), 1);

        const QModelIndex top = rows->index(0, 0);
        w->listview1->scrollTo(top);
        QTest::mouseClick(w->listview1->viewport(), Qt::LeftButton, {},
                          w->listview1->visualRect(top).center());
        QCOMPARE(w->Navigator1->Current_rec, 2);
        const QByteArray before = fileBytes();
        // The click on row 0 showed record 2, so toggling Saturday must change only that record's
        // DaySat, and the selection must stay on its row.
        QTest::mouseClick(w->ChkSat, Qt::LeftButton, {}, QPoint(4, w->ChkSat->height() / 2));
        QCOMPARE(changedFields(before, fileBytes(), 2), QStringList{"DaySat"});
        QCOMPARE(changedFields(before, fileBytes(), 1), QStringList{});
        QCOMPARE(rows->recordAt(w->listview1->currentIndex().row()), 2);
    }

    // Enter in a text box or an editable combo, with the third of five
    // records shown, does what the box's own handler does and nothing else:
    // the record shown and its highlighted row stay, and the file changes only
    // as that handler says. A state typed into the state combo is kept when
    // the operator leaves it.
    void enterRunsOnlyItsHandler_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("changed");    // fields of record 3
        QTest::addColumn<QStringList>("elsewhere");  // fields of every other record
        // elsewhere defaults to empty, meaning no other record may change.
        auto row = [](const char* name, const char* box, const char* typed,
                      const QStringList& changed, const QStringList& elsewhere = {}) {
            QTest::newRow(name) << box << typed << changed << elsewhere;
        };
        row("description", "TxtCap", "Bell", {"Description"});
        // Duration, Enter alone in the time box, zone name, clock address and PC command address
        // rows all expect the schedule file untouched.
        row("duration", "IndivDuration", "7", {});
        row("alarm time, Enter alone", "AlarmTime", "", {});
        row("zone name", "zoneName1", "Hall", {});
        row("clock network address", "ClockIP", "127.0.0.3", {});
        row("state", "AlarmToggle", "Audio Player - Direct", {"ActiveState"});
        // "Night bell" is a state not in the list; it is still stored as typed.
        row("state of its own", "AlarmToggle", "Night bell", {"ActiveState"});
        row("alarm function", "IndivPulse", "Bell, 6 in Elect, 60S or relay Off",
            {"AlarmFunction"});
        row("assigned schedule", "AssignedAlarmSched", "7", {"AssignedSched"});
        row("PC command address", "ClockAddress1", "5", {});
        // The active schedule number is written into every record, so ScheduleNo changes in record
        // 3 and in every other record.
        row("active schedule", "ActiveGroup", "4", {"ScheduleNo"}, {"ScheduleNo"});
    }
    void enterRunsOnlyItsHandler() {
        QFETCH(QString, box);
        QFETCH(QString, typed);
        QFETCH(QStringList, changed);
        QFETCH(QStringList, elsewhere);
        AlarmDelay = 1;  // the active schedule's send waits 7 delays
        Alarmentry* w = openEditor(sampleFile(5), "[CommMethod]\r\nRemoteIP=127.0.0.1\r\n");
        // Two presses of next from record 1 show record 3.
        w->Navigator1->cmdNav[2]->click();
        w->Navigator1->cmdNav[2]->click();
        QCOMPARE(w->Navigator1->Current_rec, 3);
        const QByteArray before = fileBytes();

        // The zone-name box is reached through the zoneName array, index 0 for the row named
        // zoneName1; the other boxes are found by object name.
        QWidget* target =
            box == QLatin1String("zoneName1") ? w->zoneName[0] : w->findChild<QWidget*>(box);
        QVERIFY(target);
        target->setFocus();
        QVERIFY(target->hasFocus());
        // Select-all makes the typed text replace the box's current contents.
        if (auto* c = qobject_cast<QComboBox*>(target)) c->lineEdit()->selectAll();
        if (auto* e = qobject_cast<QLineEdit*>(target)) e->selectAll();
        QTest::keyClicks(target, typed);
        // Enter runs first and the record shown is checked immediately; then focus moves away so
        // any focus-out handler has also run before the file is compared.
        QTest::keyClick(target, Qt::Key_Return);
        QCOMPARE(w->Navigator1->Current_rec, 3);
        QCOMPARE(w->Navigator1->txtNav->text(), QStringLiteral("3"));
        w->Slider2->setFocus();  // leaving the box
        QVERIFY(!target->hasFocus());

        QCOMPARE(w->Navigator1->Current_rec, 3);
        // The highlighted row must still map to record 3, not to the row the list had before any
        // relisting.
        QCOMPARE(w->Navigator1->alarmList()->recordAt(w->listview1->currentIndex().row()), 3);
        const QByteArray after = fileBytes();
        for (int n = 1; n <= 5; ++n)
            QCOMPARE(changedFields(before, after, n), n == 3 ? changed : elsewhere);
        if (box == QLatin1String("AlarmToggle"))
            QCOMPARE(recordOf(after, 3).trimmed(RecordField::ActiveState), typed);
        QVERIFY(m_ui->boxes.isEmpty());
    }

    // The highlighted row is the record shown, whatever showed it: the
    // buttons, a jump, a write that lists again, and the editor opened anew.
    void highlightFollowsTheRecordShown() {
        Alarmentry* w = openEditor(sampleFile(5));
        Navigator& store = *w->Navigator1;
        // Returns the record of the current row only while that row is selected, otherwise 0, so a
        // current index without a selection counts as no highlight.
        auto highlighted = [&w] {
            const QModelIndex current = w->listview1->currentIndex();
            const bool selected = w->listview1->selectionModel()->isRowSelected(current.row(), {});
            return selected ? w->Navigator1->alarmList()->recordAt(current.row()) : 0;
        };
        QCOMPARE(highlighted(), 1);
        // From record 1: next to 2, next to 3, last to 5, previous to 4, first to 1, last to 5.
        for (auto [button, shown] : {std::pair{2, 2}, {2, 3}, {3, 5}, {1, 4}, {0, 1}, {3, 5}}) {
            store.cmdNav[button]->click();
            QCOMPARE(store.Current_rec, shown);
            QCOMPARE(highlighted(), shown);
        }
        // GetRecord jumps directly, bypassing the buttons.
        QVERIFY(store.GetRecord(2));
        QCOMPARE(highlighted(), 2);
        // Choosing an alarm function writes the record and lists the file again.
        w->IndivPulse->setCurrentIndex(1);
        emit w->IndivPulse->activated(1);
        QCOMPARE(store.Current_rec, 2);
        QCOMPARE(highlighted(), 2);
        // Giving the list focus must not move its current row.
        w->listview1->setFocus();
        QCOMPARE(highlighted(), 2);
        // Sorted, the record's row moves and the highlight with it.
        w->SortList->click();
        QCOMPARE(highlighted(), 2);
        store.cmdNav[3]->click();
        QCOMPARE(highlighted(), 5);
        // The editor is closed and reopened on the current bytes; a fresh open shows record 1 with
        // its row highlighted.
        unloadForm<Alarmentry>();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        w = openEditor(fileBytes());
        QCOMPARE(w->Navigator1->Current_rec, 1);
        QCOMPARE(highlighted(), 1);
        QVERIFY(m_ui->boxes.isEmpty());
    }

    // Removing a record: the file, the record shown, the count and the hint.
    void remove_data() {
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("current");
        // kept lists the sample numbers left after removal, so the expected file is rebuilt from
        // sampleRecord.
        QTest::addColumn<QList<int>>("kept");  // sample numbers left, in order
        QTest::addColumn<int>("shown");        // 0: none
        // Removing the middle record shows the one that moves into position 3; removing the last
        // shows the new last, position 4; removing the only record leaves none.
        QTest::newRow("middle") << 5 << 3 << QList<int>{1, 2, 4, 5} << 3;
        QTest::newRow("last") << 5 << 5 << QList<int>{1, 2, 3, 4} << 4;
        QTest::newRow("first") << 2 << 1 << QList<int>{2} << 1;
        QTest::newRow("only") << 1 << 1 << QList<int>{} << 0;
    }
    void remove() {
        QFETCH(int, records);
        QFETCH(int, current);
        QFETCH(QList<int>, kept);
        QFETCH(int, shown);
        // A stale work file of an earlier run adds nothing.
        m_home->write(QStringLiteral("Temp.qel"), sampleFile(2));
        Alarmentry* w = openEditor(sampleFile(records));
        // Makes the record to remove the current one; removal acts on the record shown.
        w->Navigator1->GetRecord(current);
        w->cmdRemove->click();

        QByteArray expected;
        for (int n : kept) expected += sampleRecord(n).bytes();
        QCOMPARE(fileBytes(), expected);
        QCOMPARE(w->Navigator1->Current_rec, shown);
        QCOMPARE(w->Label6->text(), QString::number(kept.size()));
        QCOMPARE(w->listview1->model()->rowCount(), kept.size());
        QCOMPARE(w->Label29->isVisible(), kept.isEmpty());
        // shown is a position in the new file, so kept[shown - 1] gives its sample number; for the
        // middle row, position 3 is sample 4, "Alarm 4".
        if (shown) QCOMPARE(w->TxtCap->text(), QStringLiteral("Alarm %1").arg(kept[shown - 1]));
        // Only the schedule file and the stale Temp.qel remain, so removal leaves no work file of
        // its own.
        QCOMPARE(QDir(m_home->path()).entryList({"*.qel*"}, QDir::Files),
                 (QStringList{kFile, "Temp.qel"}));
        QCOMPARE(m_home->read("Temp.qel"), sampleFile(2));
        QVERIFY(m_ui->boxes.isEmpty());
    }

    // A removal that cannot be written says so and keeps the file as it was,
    // without a work file left behind.
    void removeFails_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("disk full") << "full";
        QTest::newRow("read-only folder") << "readonly";
    }
    void removeFails() {
        QFETCH(QString, how);
        Alarmentry* w = openEditor(sampleFile(4));
        w->Navigator1->GetRecord(2);
        const QByteArray before = fileBytes();
        // The limit exists only between emplace and the reset right after the click.
        std::optional<qel::test::FileSizeLimit> limit;
        if (how == "full") {
            limit.emplace(300);
        } else {
            if (qel::test::rowRanAsOrdinaryUser()) return;
            // Owner read and execute without write: the folder can be listed, but nothing can be
            // created, renamed or removed in it.
            QFile::setPermissions(m_home->path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        }
        w->cmdRemove->click();
        // The limit is dropped and write permission restored before the checks, in both rows, so
        // reading the file and the later cleanup can work.
        limit.reset();
        QFile::setPermissions(m_home->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner);
        for (int n = 1; n <= 4; ++n)
            QCOMPARE(changedFields(before, fileBytes(), n).join(","), QString());
        QCOMPARE(fileBytes(), before);
        QCOMPARE(m_ui->boxes.size(), 1);
        QCOMPARE(m_ui->boxes[0].style, int(MbCritical));
        QVERIFY(m_ui->boxes[0].text.contains(kFile));
        // No Site-prefixed work file may be left next to the schedule file.
        QCOMPARE(QDir(m_home->path()).entryList({"Site*"}, QDir::Files), QStringList{kFile});
        // The editor's own state is unchanged too: still 4 records with record 2 shown.
        QCOMPARE(w->Navigator1->No_Of_rec, 4);
        QCOMPARE(w->Navigator1->Current_rec, 2);
        QCOMPARE(w->Label6->text(), QStringLiteral("4"));
    }

    // A file that vanished under the editor: one message, count and list
    // read again, the window goes on.
    void vanishedFile() {
        Alarmentry* w = openEditor(sampleFile(3));
        QFile::remove(m_home->file(kFile));
        // A folder with the file's name makes every later open of it fail.
        QDir(m_home->path()).mkdir(kFile);  // nothing can open it as a file now
        // Toggling Saturday tries to write record 1 and meets the failure.
        w->ChkSat->click();
        QCOMPARE(m_ui->boxes.size(), 1);
        QCOMPARE(m_ui->boxes[0].style, int(MbCritical));
        // After the failure the count and list are read again from the missing file, giving 0 and
        // no rows, while the editor stays loaded.
        QCOMPARE(w->Label6->text(), QStringLiteral("0"));
        QCOMPARE(w->listview1->model()->rowCount(), 0);
        QVERIFY(w->isLoaded());
    }

    // A "No Alarm" record keeps its alarm fields locked through the tick.
    void noAlarmRecordStaysLocked() {
        ScheduleRecord locked = sampleRecord(2);
        locked.setText(RecordField::NoAlarmText, QStringLiteral("No Alarm"));
        Alarmentry* w = openEditor(sampleRecord(1).bytes() + locked.bytes());
        QWidget* const fields[] = {w->AlarmTime, w->ChannelCheck1, w->ChannelCheck2, w->AlarmToggle,
                                   w->IndivPulse};
        // DayofWeek_Timer is the tick, called directly here; on record 1, without "No Alarm", the
        // fields stay enabled.
        w->DayofWeek_Timer();
        for (QWidget* f : fields) QVERIFY(f->isEnabled());
        w->Navigator1->GetRecord(2);
        w->DayofWeek_Timer();
        for (QWidget* f : fields) QVERIFY2(!f->isEnabled(), qPrintable(f->objectName()));
        // Only the alarm fields are locked; adding records stays possible.
        QVERIFY(w->cmdAdd->isEnabled());
        w->Navigator1->GetRecord(1);
        w->DayofWeek_Timer();
        for (QWidget* f : fields) QVERIFY(f->isEnabled());
        // Active schedule 0 hands the window to the date ranges.
        w->ActiveGroup->setEditText(QStringLiteral("0"));
        w->DayofWeek_Timer();
        QVERIFY(!w->cmdAdd->isEnabled() && !w->cmdRemove->isEnabled());
        QVERIFY(w->DTPicker12->isEnabled());
    }

    // Preview plays the function's sound file; a text that names no
    // function plays nothing.
    void preview_data() {
        QTest::addColumn<QString>("function");
        // file is a name in the test home; the player is expected to get its full path there.
        QTest::addColumn<QString>("file");  // empty: nothing played
        QTest::newRow("Tone, Steady Alert") << "Tone, Steady Alert, 60S"
                                            << "0053.mp3";
        QTest::newRow("Display 9999") << "Display 9999"
                                      << "0083.mp3";
        // Surrounding blanks are ignored, so padded text as stored in a record still finds its
        // function.
        QTest::newRow("padded as stored") << "  Silence       "
                                          << "0062.mp3";
        QTest::newRow("first entry") << "Beep26 or relay On"
                                     << "0001.mp3";
        QTest::newRow("empty") << ""
                               << "";
        // A lower-case spelling of the first entry plays nothing, so the match is case-sensitive.
        QTest::newRow("other case") << "beep26 or relay on"
                                    << "";
    }
    void preview() {
        QFETCH(QString, function);
        QFETCH(QString, file);
        // An empty schedule file is enough; preview reads only the function box's text.
        Alarmentry* w = openEditor(QByteArray());
        // The editor takes ownership of the scripted player, which logs into m_played.
        w->setSoundPlayer(std::make_unique<ScriptedPlayer>(&m_played));
        w->IndivPulse->setEditText(function);
        // Command2 is the preview button; at most one play line is expected and no stop.
        w->Command2->click();
        QCOMPARE(m_played,
                 file.isEmpty() ? QStringList{} : QStringList{"play " + m_home->file(file)});
    }
};

// Creates the application and runs every private slot, with init before and cleanup after each
// test function and each data row.
QTEST_MAIN(TestAlarmentryRecords)
#include "tst_Alarmentry_records.moc"
