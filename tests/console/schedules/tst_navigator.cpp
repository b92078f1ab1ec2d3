// The record store's schedule set on bare controls: opening, browsing,
// writing, listing, copies and the stamps.
// ctest: RESOURCE_LOCK clock_ports
// ctest: NETNS
#include "frmCommunications.h"
#include "navigatortestkit.h"
#include "sharedstate.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace qel;
using namespace qel::test;

// Each slot gets a fresh program folder, scripted message boxes and editor from init, so no file,
// box or control state carries over from one test to the next.
class tst_navigator : public QObject {
    Q_OBJECT
    std::unique_ptr<TestHome> home;
    // Collects every message box the navigator raises, and tests read their text, style and title
    // instead of a dialog appearing.
    std::unique_ptr<ScriptedUi> ui;
    // Owns the navigator and the bare controls it fills; nav() reaches the navigator.
    std::unique_ptr<BareEditor> ed;

    // Writes the bytes into the test program folder under the given name and returns the full
    // path, ready for OpenUserFile.
    QString schedule(const QByteArray& bytes, const QString& name = QStringLiteral("s.qel")) {
        home->write(name, bytes);
        return home->file(name);
    }
    Navigator& nav() { return ed->nav; }
    // Gives the texts of the boxes in the order they were raised, so a test can demand exactly one
    // expected message and nothing else.
    QStringList boxTexts() const {
        QStringList out;
        for (const auto& b : ui->boxes) out << b.text;
        return out;
    }

private slots:
    // CurrentFileTitle is shared state, set back to s.qel so that captions and titles start from
    // the same name in every test.
    void init() {
        home = std::make_unique<TestHome>();
        ui = std::make_unique<ScriptedUi>();
        ed = std::make_unique<BareEditor>();
        CurrentFileTitle = QStringLiteral("s.qel");
    }
    // The editor goes first, then the communications form the open loaded, and the queued
    // DeferredDelete events are delivered now, so objects passed to deleteLater die in this test
    // and not in the next one. The scripted UI and the folder go last.
    void cleanup() {
        ed.reset();
        unloadForm<frmCommunications>();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ui.reset();
        home.reset();
    }

    // A navigator that has opened no file has no records and record 0, and all four buttons are
    // off. The buttons are named in the index order that the presses in buttons_data use.
    void startsWithNothing() {
        Navigator n;
        QCOMPARE(n.No_Of_rec, 0);
        QCOMPARE(n.Current_rec, 0);
        for (QPushButton* b : n.cmdNav) QVERIFY(!b->isEnabled());
        const QStringList names{"First", "Previous", "Next", "Last"};
        for (int i = 0; i < 4; ++i) QCOMPARE(n.cmdNav[i]->accessibleName(), names[i]);
    }

    // presses: the buttons pressed after opening (index 0-3; the handler is
    // called directly, so a disabled button is "pressed" too).
    void buttons_data() {
        QTest::addColumn<int>("records");
        QTest::addColumn<QList<int>>("presses");
        QTest::addColumn<int>("current");
        QTest::addColumn<QList<bool>>("enabled");
        using B = QList<bool>;
        // In an empty file, presses on Next and Last do nothing and Current_rec stays 0.
        QTest::newRow("empty file") << 0 << QList<int>{} << 0 << B{false, false, false, false};
        QTest::newRow("empty file, pressed")
            << 0 << QList<int>{2, 3} << 0 << B{false, false, false, false};
        // One record is current on open, but with nowhere to move, every button is off.
        QTest::newRow("one record") << 1 << QList<int>{} << 1 << B{false, false, false, false};
        QTest::newRow("three, opened") << 3 << QList<int>{} << 1 << B{false, false, true, true};
        QTest::newRow("three, last") << 3 << QList<int>{3} << 3 << B{true, true, false, false};
        QTest::newRow("three, next") << 3 << QList<int>{2} << 2 << B{true, true, true, true};
        // Next moves from 1 to 2 and then to 3. The two further presses stay at 3, so only First
        // and Previous remain on.
        QTest::newRow("three, next past the end")
            << 3 << QList<int>{2, 2, 2, 2} << 3 << B{true, true, false, false};
        QTest::newRow("three, previous before the start")
            << 3 << QList<int>{1, 1} << 1 << B{false, false, true, true};
        // Last goes to 3 and First back to 1, giving the same buttons as a fresh open.
        QTest::newRow("three, last then first")
            << 3 << QList<int>{3, 0} << 1 << B{false, false, true, true};
    }
    void buttons() {
        QFETCH(int, records);
        QFETCH(QList<int>, presses);
        QFETCH(int, current);
        QFETCH(QList<bool>, enabled);
        QVERIFY(nav().OpenUserFile(schedule(sampleFile(records))));
        // The handler is called directly, so a press on a disabled button still reaches it.
        for (int p : presses) nav().cmdNav_MouseDown(p);
        QCOMPARE(nav().Current_rec, current);
        QCOMPARE(nav().txtNav->text(), QString::number(current));
        QCOMPARE(ed->buttons(), enabled);
        // The caption is checked only when a record is current; each sample record n carries the
        // caption "Alarm n".
        if (current) QCOMPARE(ed->TxtCap.text(), QStringLiteral("Alarm %1").arg(current));
        // Moving past either end is silent: no box is raised.
        QVERIFY(ui->boxes.isEmpty());
    }

    // GetRecord(2) fills every editor control from sample record 2, sets Label6 to the record
    // count and Label21 to the full path, and fills the list with one row per record.
    void showsARecord() {
        QVERIFY(nav().OpenUserFile(schedule(sampleFile(3))));
        QVERIFY(nav().GetRecord(2));
        QCOMPARE(ed->TxtCap.text(), QStringLiteral("Alarm 2"));
        QCOMPARE(ed->AlarmTime.time(), QTime(8, 2, 12));
        QVERIFY(ed->days[2].isChecked());
        QVERIFY(!ed->days[1].isChecked());
        QVERIFY(ed->zones[2].isChecked());
        QVERIFY(!ed->zones[0].isChecked());
        QVERIFY(ed->ChannelCheck1.isChecked());
        QVERIFY(!ed->ChannelCheck2.isChecked());
        QCOMPARE(ed->IndivPulse.currentText(), QStringLiteral("Silence"));
        QCOMPARE(ed->IndivDuration.text(), QStringLiteral("d2"));
        QCOMPARE(ed->AssignedAlarmSched.currentText(), QStringLiteral("2"));
        QCOMPARE(ed->Slider2.value(), 4);
        QCOMPARE(ed->Label6.text(), QStringLiteral("3"));
        QCOMPARE(ed->Label21.text(), home->file(QStringLiteral("s.qel")));
        QCOMPARE(ed->window.windowTitle(), QStringLiteral("Velmora Alarm Schedule Editor - s.qel"));
        QCOMPARE(ed->list().rowCount(), 3);
        // The list is unsorted here, so row 2 holds record 3, whose number kRecCntColumn shows.
        QCOMPARE(ed->list().text(2, kRecCntColumn), QStringLiteral("3"));
        // The time column pads a one-digit hour with a leading space.
        QCOMPARE(ed->list().text(0, 0), QStringLiteral(" 7:01"));
        QVERIFY(ed->cmdAdd.isEnabled());
        QVERIFY(ed->cmdRemove.isEnabled());
    }

    // Buttons, GetRecord and ReopenFile read only; every change of the
    // editor's controls they make is marked as filling.
    void browsingWritesNothing() {
        const QByteArray bytes = sampleFile(3);
        const QString path = schedule(bytes);
        int changes = 0, unmarked = 0;
        // Counts every watched signal, and separately those raised while the navigator is not
        // marked as filling.
        auto watch = [&] {
            ++changes;
            if (!nav().filling()) ++unmarked;
        };
        connect(&ed->TxtCap, &QLineEdit::textChanged, this, watch);
        connect(&ed->AlarmTime, &QTimeEdit::timeChanged, this, watch);
        connect(&ed->Slider2, &QSlider::valueChanged, this, watch);
        connect(&ed->IndivPulse, &QComboBox::currentTextChanged, this, watch);
        // A change of the list's current row counts as a control change too.
        connect(ed->listview1.selectionModel(), &QItemSelectionModel::currentChanged, this, watch);
        for (QCheckBox& b : ed->days) connect(&b, &QCheckBox::stateChanged, this, watch);
        QVERIFY(nav().OpenUserFile(path));
        for (int p : {3, 1, 0, 2, 2}) nav().cmdNav_MouseDown(p);
        QVERIFY(nav().GetRecord(1));
        QVERIFY(nav().ReopenFile(2));
        QVERIFY(nav().GetRecord());
        // Requiring more than ten signals shows that the watched controls really changed, so the
        // zero count of unmarked changes is not empty.
        QVERIFY(changes > 10);
        QCOMPARE(unmarked, 0);
        QVERIFY(!nav().filling());
        // The file is byte for byte as written, and no backup exists, because only a write makes
        // one.
        QCOMPARE(home->read(QStringLiteral("s.qel")), bytes);
        QVERIFY(!QFile::exists(home->file(QStringLiteral("QELAlarm.bak"))));
    }

    // A listing leaves the slider alone, and a write changes only the
    // editor's fields of its own record: the hidden bytes stay as stored.
    void writeKeepsTheRestOfTheRecord() {
        // Records are 270 bytes long, so record 2 occupies bytes 270 to 539 of the file.
        const QByteArray before = sampleFile(3);
        QVERIFY(nav().OpenUserFile(schedule(before)));
        QVERIFY(nav().GetRecord(2));
        // Listing every record refreshes the list without moving Slider2 off record 2's volume.
        QVERIFY(nav().GetAllRecords());
        QCOMPARE(ed->Slider2.value(), 4);  // still record 2's volume
        ed->TxtCap.setText(QStringLiteral("Changed"));
        ed->days[0].setChecked(true);
        QVERIFY(nav().ModifyRecord());
        ScheduleRecord expected = sampleRecord(2);
        expected.setText(RecordField::Description, QStringLiteral("Changed"));
        expected.setByte(RecordField::DaySun, 1);
        const QByteArray after = home->read(QStringLiteral("s.qel"));
        // Only the description and Sunday bytes differ from the stored record 2. Every other byte,
        // including those no control shows, comes back unchanged.
        QCOMPARE(after.mid(270, 270), expected.bytes());
        QCOMPARE(after.left(270), before.left(270));
        QCOMPARE(after.mid(540), before.mid(540));
        // The backup holds the file as it was before the write.
        QCOMPARE(home->read(QStringLiteral("QELAlarm.bak")), before);
        QCOMPARE(ed->Slider2.value(), 4);
        // List row 1 shows record 2, with its description padded to 40 characters.
        QCOMPARE(ed->list().text(1, 2), QStringLiteral("Changed").leftJustified(40));
    }

    // Current_rec set one past the last record makes ModifyRecord append. Bytes that no control
    // fills start from zero rather than being copied from the record that was shown.
    void appendedRecordStartsFromZeros() {
        QVERIFY(nav().OpenUserFile(schedule(sampleFile(3))));
        QVERIFY(nav().GetRecord(3));
        nav().No_Of_rec += 1;
        nav().Current_rec = nav().No_Of_rec;
        ed->TxtCap.setText(QStringLiteral("New"));
        QVERIFY(nav().ModifyRecord());
        const QByteArray after = home->read(QStringLiteral("s.qel"));
        // The file grows by one record, from 810 to 1080 bytes, and the new record starts at
        // offset 810.
        QCOMPARE(after.size(), 4 * 270);
        ScheduleRecord added = ScheduleRecord::fromBytes(after.mid(810));
        QCOMPARE(added.trimmed(RecordField::Description), QStringLiteral("New"));
        QCOMPARE(added.bytes().mid(40, 44), QByteArray(44, '\0'));   // supervision fields
        QCOMPARE(added.bytes().mid(117, 19), QByteArray(19, '\0'));  // spare, NoAlarmText, spare
        QCOMPARE(added.bytes().mid(251, 15), QByteArray(15, '\0'));  // TargetIP
        QCOMPARE(added.byte(RecordField::SpareByte105), 0);
        QCOMPARE(ed->list().rowCount(), 4);
        QCOMPARE(ed->Label6.text(), QStringLiteral("4"));
    }

    // With record 0 current, ModifyRecord reports success but writes nothing and adds no list row.
    void writeWithNoCurrentRecord() {
        const QByteArray bytes = sampleFile(2);
        QVERIFY(nav().OpenUserFile(schedule(bytes)));
        nav().Current_rec = 0;
        ed->TxtCap.setText(QStringLiteral("x"));
        QVERIFY(nav().ModifyRecord());
        QCOMPARE(home->read(QStringLiteral("s.qel")), bytes);
        QCOMPARE(ed->list().rowCount(), 2);
    }

    void outOfRange_data() {
        QTest::addColumn<int>("recno");
        QTest::addColumn<bool>("writable");  // one past the end appends
        QTest::newRow("past the end") << 4 << true;
        QTest::newRow("far past") << 99 << false;
        QTest::newRow("negative") << -1 << false;
    }
    // A failed GetRecord raises the critical "Bad record number" box and leaves the current
    // record, its number, its caption and the buttons as they were.
    void outOfRange() {
        QFETCH(int, recno);
        QFETCH(bool, writable);
        const QByteArray bytes = sampleFile(3);
        QVERIFY(nav().OpenUserFile(schedule(bytes)));
        QVERIFY(nav().GetRecord(2));
        const QList<bool> buttons = ed->buttons();
        QVERIFY(!nav().GetRecord(recno));
        QCOMPARE(boxTexts(), QStringList{"Bad record number"});
        QCOMPARE(ui->boxes[0].style, int(MbCritical));
        QCOMPARE(ui->boxes[0].title, QStringLiteral("Velmora Clock System"));
        QCOMPARE(nav().Current_rec, 2);
        QCOMPARE(nav().txtNav->text(), QStringLiteral("2"));
        QCOMPARE(ed->TxtCap.text(), QStringLiteral("Alarm 2"));
        QCOMPARE(ed->buttons(), buttons);
        // Record 4 of 3 is the append position, so a write there is valid and only the read is
        // checked.
        if (writable) return;
        // A write out of range fails and writes nothing.
        nav().Current_rec = recno;
        QVERIFY(!nav().ModifyRecord());
        QCOMPARE(nav().errorDescription(), QStringLiteral("Bad record number"));
        QCOMPARE(home->read(QStringLiteral("s.qel")), bytes);
    }

    // A record whose NoAlarmText is "No Alarm", with leading spaces, disables five alarm controls
    // and leaves the caption editable. Moving to record 2, which lacks that text, enables them
    // again.
    void noAlarmLocks() {
        ScheduleRecord locked = sampleRecord(1);
        locked.setText(RecordField::NoAlarmText, QStringLiteral("  No Alarm"));
        QVERIFY(nav().OpenUserFile(schedule(locked.bytes() + sampleRecord(2).bytes())));
        const QList<QWidget*> five{&ed->AlarmTime, &ed->ChannelCheck1, &ed->ChannelCheck2,
                                   &ed->AlarmToggle, &ed->IndivPulse};
        for (QWidget* w : five) QVERIFY(!w->isEnabled());
        QVERIFY(ed->TxtCap.isEnabled());
        QVERIFY(nav().GetRecord(2));
        for (QWidget* w : five) QVERIFY(w->isEnabled());
    }

    // The new-record look of an empty file follows the communications settings.
    void emptyFileLook_data() {
        QTest::addColumn<int>("audioPlayer");
        QTest::addColumn<int>("direct");
        QTest::addColumn<int>("speakers");  // the dialog's Check9
        QTest::addColumn<int>("wireless");
        QTest::addColumn<QString>("toggle");
        QTest::addColumn<QString>("pulse");
        QTest::addColumn<QString>("duration");
        // Without a wireless master clock the dialog turns the player off.
        QTest::newRow("player, speakers") << 1 << 0 << 1 << 1 << "Wireless Speaker Alarm"
                                          << ""
                                          << "";
        QTest::newRow("player") << 1 << 1 << 0 << 1 << "Audio Player - Wireless"
                                << ""
                                << "";
        QTest::newRow("direct") << 0 << 1 << 1 << 0 << "Audio Player - Direct"
                                << "0 "
                                << "kept";
        QTest::newRow("none") << 0 << 0 << 0 << 0 << "Inactive"
                              << "0 "
                              << "kept";
        QTest::newRow("none, wireless") << 0 << 0 << 0 << 1 << "Inactive"
                                        << ""
                                        << "";
    }
    void emptyFileLook() {
        QFETCH(int, audioPlayer);
        QFETCH(int, direct);
        QFETCH(int, speakers);
        QFETCH(int, wireless);
        QFETCH(QString, toggle);
        QFETCH(QString, pulse);
        QFETCH(QString, duration);
        // data.ini is written before the open, so the communications settings the open loads are
        // these values.
        home->write(QStringLiteral("data.ini"),
                    QStringLiteral("[CommMethod]\nAudioPlayer=%1\nAudioPlayerDirect=%2\n"
                                   "SpeakerAlarms=%3\nWireless=%4\n")
                        .arg(audioPlayer)
                        .arg(direct)
                        .arg(speakers)
                        .arg(wireless)
                        .toLatin1());
        // Controls are set away from their defaults first, so the checks below prove that the open
        // resets them; only IndivDuration keeps its text, and only in the rows that expect "kept".
        ed->TxtCap.setText(QStringLiteral("old"));
        ed->IndivDuration.setText(QStringLiteral("kept"));
        ed->Slider2.setValue(3);
        for (QCheckBox& b : ed->days) b.setChecked(true);
        ed->zones[5].setChecked(true);
        const QString path = home->file(QStringLiteral("fresh.qel"));  // missing: created
        QVERIFY(nav().OpenUserFile(path));
        // The missing file is created empty, not left absent.
        QCOMPARE(QFileInfo(path).size(), 0);
        QCOMPARE(ed->AlarmToggle.currentText(), toggle);
        QCOMPARE(ed->IndivPulse.currentText(), pulse);
        QCOMPARE(ed->IndivDuration.text(), duration);
        QCOMPARE(ed->TxtCap.text(), QString());
        QCOMPARE(ed->AlarmTime.time(), QTime(0, 0, 0));
        for (QCheckBox& b : ed->days) QVERIFY(!b.isChecked());
        QVERIFY(ed->zones[0].isChecked());
        QVERIFY(!ed->zones[5].isChecked());
        QVERIFY(ed->ChannelCheck1.isChecked());
        // An empty file shows volume 12, zone 0 and schedule "1 " with a trailing space.
        QCOMPARE(ed->Slider2.value(), 12);
        QCOMPARE(ed->AssignedAlarmSched.currentText(), QStringLiteral("1 "));
        QCOMPARE(nav().No_Of_rec, 0);
        QCOMPARE(nav().Current_rec, 0);
        QCOMPARE(nav().txtNav->text(), QStringLiteral("0"));
        QVERIFY(ed->cmdAdd.isEnabled());
    }

    // Rows keep their record numbers; ReopenFile selects by them.
    void reopenInASortedList() {
        // Records 1 to 3 get the hours 12, 8 and 10, so sorting by time puts record 2 first and
        // record 1 last.
        QByteArray bytes;
        for (int hour : {12, 8, 10}) {
            ScheduleRecord r = sampleRecord(hour);
            r.setText(RecordField::AlarmHour, QString::number(hour));
            bytes += r.bytes();
        }
        ed->listview1.setSortingEnabled(true);
        ed->listview1.sortByColumn(0, Qt::AscendingOrder);
        QVERIFY(nav().OpenUserFile(schedule(bytes)));
        QCOMPARE(ed->list().text(0, kRecCntColumn), QStringLiteral("2"));
        for (int rec : {1, 2, 3}) {
            // ReopenFile selects the row whose record-number column equals rec, not row rec - 1.
            QVERIFY(nav().ReopenFile(rec));
            QCOMPARE(nav().Current_rec, rec);
            QCOMPARE(ed->currentListRecord(), rec);
        }
        QCOMPARE(ed->list().text(2, kRecCntColumn), QStringLiteral("1"));
    }

    // After a good open, a failed open of a path in missing folders reports the path in a critical
    // box and leaves no file open. A later write then fails with its own message, and the bad path
    // is never created.
    void fileThatCannotBeOpened() {
        QVERIFY(nav().OpenUserFile(schedule(sampleFile(3))));
        const QString bad = home->file(QStringLiteral("no/such/folder/x.qel"));
        QVERIFY(!nav().OpenUserFile(bad));
        QCOMPARE(ui->boxes.size(), 1);
        QVERIFY(ui->boxes[0].text.contains(bad));
        QCOMPARE(ui->boxes[0].style, int(MbCritical));
        QCOMPARE(nav().No_Of_rec, 0);
        QCOMPARE(nav().Current_rec, 0);
        QCOMPARE(nav().openedBy(), Navigator::FileSet::None);
        QCOMPARE(ed->buttons(), (QList<bool>{false, false, false, false}));
        nav().Current_rec = 1;
        QVERIFY(!nav().ModifyRecord());
        QCOMPARE(nav().errorDescription(), QStringLiteral("No schedule file is open."));
        QVERIFY(!QFile::exists(bad));
    }

    void saveAs() {
        const QByteArray bytes = sampleFile(3);
        const QString path = schedule(bytes);
        QVERIFY(nav().OpenUserFile(path));
        // To a new file (and over an older one), byte for byte.
        const QString other = home->file(QStringLiteral("copy.qel"));
        // The older 9000-byte copy must end up exactly 810 bytes, so the save replaces the whole
        // target and does not write over its start.
        home->write(QStringLiteral("copy.qel"), QByteArray(9000, 'z'));
        QVERIFY(nav().SaveFileAs(other));
        QCOMPARE(home->read(QStringLiteral("copy.qel")), bytes);
        QCOMPARE(nav().strReopenfilename, path);  // the store stays on its file
        // Onto the open file, by another spelling of its path: nothing copied.
        QVERIFY(nav().SaveFileAs(home->path() + QStringLiteral("/./s.qel")));
        QCOMPARE(home->read(QStringLiteral("s.qel")), bytes);
        QVERIFY(ui->boxes.isEmpty());
        // The store still reads after a save, because it stayed on its own file.
        QVERIFY(nav().GetRecord(3));
        // An unwritable target: reported, returned, the open file untouched.
        QVERIFY(!nav().SaveFileAs(home->file(QStringLiteral("missing/copy.qel"))));
        QCOMPARE(ui->boxes.size(), 1);
        QCOMPARE(ui->boxes[0].style, int(MbCritical));
        QVERIFY(!nav().SaveFileAs(home->path()));  // a folder
        QCOMPARE(ui->boxes.size(), 2);
        QCOMPARE(home->read(QStringLiteral("s.qel")), bytes);
        QVERIFY(nav().GetRecord(1));
    }

    // The schedule sits in another temporary folder, while the backup must appear in the program
    // folder and not beside the schedule.
    void backupGoesToTheProgramFolder() {
        // The schedule lives elsewhere; the backup beside data.ini.
        QTemporaryDir elsewhere;
        const QString path = elsewhere.filePath(QStringLiteral("far.qel"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(sampleFile(2));
        }
        QVERIFY(nav().OpenUserFile(path));
        QVERIFY(nav().CreateBackup());
        QCOMPARE(home->read(QStringLiteral("QELAlarm.bak")), sampleFile(2));
        QVERIFY(!QFile::exists(elsewhere.filePath(QStringLiteral("QELAlarm.bak"))));
    }

    // SetScheduleNumber writes the ActiveGroup text into every record's ScheduleNo field, and
    // RecordIP writes the shared RemoteIP into every record's TargetIP field.
    void stamps_data() {
        QTest::addColumn<QString>("active");
        QTest::addColumn<QString>("remoteIP");
        QTest::newRow("schedule 7") << "7"
                                    << "192.168.1.20";
        QTest::newRow("empty active schedule") << "  "
                                               << "255.255.255.255";
    }
    void stamps() {
        QFETCH(QString, active);
        QFETCH(QString, remoteIP);
        const QByteArray before = sampleFile(3);
        QVERIFY(nav().OpenUserFile(schedule(before)));
        ed->ActiveGroup.setCurrentText(active);
        QVERIFY(nav().SetScheduleNumber());
        RemoteIP = remoteIP;
        QVERIFY(nav().RecordIP());
        const QByteArray after = home->read(QStringLiteral("s.qel"));
        for (int i = 1; i <= 3; ++i) {
            ScheduleRecord expected = sampleRecord(i);
            // An active group of only spaces trims to empty, so ScheduleNo keeps its stored text.
            if (!active.trimmed().isEmpty()) expected.setText(RecordField::ScheduleNo, active);
            expected.setText(RecordField::TargetIP, remoteIP);
            QCOMPARE(after.mid((i - 1) * 270, 270), expected.bytes());
        }
    }
};

// Needs a full QApplication, because the editor's controls are widgets.
QTEST_MAIN(tst_navigator)
#include "tst_navigator.moc"
