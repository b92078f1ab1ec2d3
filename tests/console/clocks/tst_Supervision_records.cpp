// The supervision window on its record file, on bytes: the entry, adding and
// removing records, the sorted list, the file menu, and a monitor pass end to
// end against simulated clocks.
// ctest: RESOURCE_LOCK clock_ports
// ctest: NETNS
// ctest: TIMEOUT 200
// ctest: COST 50
#include "Supervision.h"
#include "fakeclock.h"
#include "form.h"
#include "frmCommunications.h"
#include "inihelpers.h"
#include "navigator.h"
#include "recordlistmodel.h"
#include "settingcheckbox.h"
#include "sharedstate.h"
#include "testsupport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QUdpSocket>
#include <memory>

using namespace qel;
using qel::test::ScriptedUi;
using qel::test::TestHome;

namespace {

// A supervision record: the description, the last result, and bytes 84-269
// holding a pattern that no supervision operation may touch.
QByteArray record(const QByteArray& description, const QByteArray& result = QByteArray()) {
    // Builds one 270-byte record: a 40-byte description cut or padded with spaces, then a 44-byte
    // result, blank when none is given, then a letter pattern for bytes 84-269. Byte 84 gets 'A' +
    // 84 % 26, which is 'G'. The tests compare the pattern before and after to prove those bytes
    // were left alone.
    QByteArray r = description.leftJustified(40, ' ', true);
    r += result.isEmpty() ? QByteArray(44, ' ') : result.leftJustified(44, ' ', true);
    for (int i = 84; i < 270; ++i) r += char('A' + i % 26);
    return r;
}

// Records are numbered from 1 and sit back to back. For n = 2 the description is bytes 270-309 of
// the file.
QByteArray descriptionOf(const QByteArray& file, int n) {
    return file.mid((n - 1) * 270, 40);
}

// The result follows the description. For n = 2 that is bytes 310-353.
QByteArray resultOf(const QByteArray& file, int n) {
    return file.mid((n - 1) * 270 + 40, 44);
}

// The list file name, relative to the test home folder. openOn writes it there, and list() reads
// it back.
const QString kList = QStringLiteral("list.qel");

}  // namespace

class TestSupervisionRecords : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;
    // Collects every message box the window shows in boxes, and hands out the queued answers in
    // saveFileAnswers and openFileAnswers to the save and open dialogs.
    std::unique_ptr<ScriptedUi> m_ui;

    // Opens the window on list.qel holding these records.
    Supervision* openOn(const QList<QByteArray>& records) {
        // The records are joined in the given order, so record n of the list is the n-th element.
        QByteArray bytes;
        for (const QByteArray& r : records) bytes += r;
        m_home->write(kList, bytes);
        m_home->write(QStringLiteral("data.ini"),
                      "[Supervision]\r\nAlarmDir=" + m_home->file(kList).toUtf8() +
                          "\r\n[CommMethod]\r\nRemoteIP=127.0.0.2\r\n");
        Supervision* w = form<Supervision>();
        // The timer is stopped at once so that it cannot act while a test runs. Each test drives
        // the window by hand.
        w->FrequencyTimer->stop();
        return w;
    }

    // Reads back the list file as it is on disk now.
    QByteArray list() const { return m_home->read(kList); }

    // The window shown and active, so that keys and focus go as they would
    // for the operator.
    static void showActive(Supervision* w) {
        w->show();
        QApplication::setActiveWindow(w);
        // A warning rather than a failure, so the test still runs where the platform refuses to
        // activate the window. Key checks may then fail on their own.
        if (!QTest::qWaitForWindowActive(w)) qWarning("the window is not the active window");
    }

    // The record of the highlighted row; 0 when none is highlighted.
    static int highlighted(Supervision* w) {
        const QModelIndex current = w->listview2->currentIndex();
        // The view can keep a current index with no selected row; only a selected row counts as
        // highlighted. recordAt maps the row to its record number, which differs from the row once
        // the list is sorted.
        if (!w->listview2->selectionModel()->isRowSelected(current.row(), QModelIndex())) return 0;
        return w->Navigator1->supervisionList()->recordAt(current.row());
    }

private slots:
    void init() {
        m_home = std::make_unique<TestHome>();
        m_ui = std::make_unique<ScriptedUi>();
        // Reset before each test because it is shared state. The end-to-end pass checks it reads
        // "00" afterwards.
        ClockAddr = QStringLiteral(" 0");
    }

    void cleanup() {
        unloadForm<Supervision>();
        unloadForm<frmCommunications>();
        // Forms removed with deleteLater are destroyed here, before the home folder they use is
        // deleted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_ui.reset();
        m_home.reset();
    }

    // No data.ini is written here, so the window falls back to NewSupervision.QEL in the home
    // folder and starts with zero records and the empty-list label shown.
    void freshProgramFolder() {
        Supervision* w = form<Supervision>();
        QVERIFY(QFileInfo::exists(m_home->file(QStringLiteral("NewSupervision.QEL"))));
        QCOMPARE(w->Navigator1->No_Of_rec, 0);
        QVERIFY(w->Label29->isVisibleTo(w));
        QCOMPARE(w->Label6->text(), QStringLiteral("0"));
        QCOMPARE(w->Label21->text(), m_home->file(QStringLiteral("NewSupervision.QEL")));
        QVERIFY(w->cmdAdd2->isEnabled() && !w->cmdRemove->isEnabled());

        // Create, then type the clock: the record holds the entry's form.
        w->cmdAdd2->click();
        QVERIFY(!w->Label29->isVisibleTo(w));
        w->TxtCap->setText(QStringLiteral("12 Lobby"));
        // Enter in the entry box writes the record.
        QTest::keyClick(w->TxtCap, Qt::Key_Return);
        const QByteArray file = m_home->read(QStringLiteral("NewSupervision.QEL"));
        QCOMPARE(file.size(), 270);
        // The clock number before the space is padded with zeros to four characters: "12 Lobby"
        // becomes "0012 Lobby".
        QCOMPARE(descriptionOf(file, 1), QByteArray("0012 Lobby").leftJustified(40, ' '));
        QCOMPARE(resultOf(file, 1), QByteArray(44, ' '));
        // A record created by the window has zeros in bytes 84-269. The letter pattern appears
        // only in records the test writes itself.
        QCOMPARE(file.mid(84), QByteArray(186, '\0'));  // a new record starts from zeros
        QCOMPARE(w->TxtCap->text(), QString());
        QCOMPARE(w->Navigator1->supervisionList()->rowCount(), 1);
        // The backup holds the file as it was before the write.
        QVERIFY(QFileInfo::exists(m_home->file(QStringLiteral("supervision.bak"))));
    }

    // An entry changes the description and blanks the result, nothing else.
    void entryKeepsOtherBytes() {
        Supervision* w = openOn({record("0001 A", "old result"), record("0002 B", "old")});
        // Shows record 2, so that the entry replaces record 2 and not the first record.
        w->Navigator1->GetRecord2(2);
        w->TxtCap->setText(QStringLiteral("-7 Gym"));
        // 13 is the Return key code. The handler must report that it took the key.
        QVERIFY(w->TxtCap_KeyPress(13));
        const QByteArray file = list();
        QCOMPARE(file.left(270), record("0001 A", "old result"));
        // "-7 Gym" is padded to "00-7 Gym". The result goes blank and the letter pattern is
        // unchanged; record 1 stays byte for byte as it was.
        QCOMPARE(file.mid(270), record("00-7 Gym"));
        QCOMPARE(w->Navigator1->Current_rec, 2);
    }

    // The move buttons show each record's description; the list rows carry
    // the record numbers.
    void navigation() {
        // Button indexes, as the highlight test walks them: 0 first, 1 previous, 2 next, 3 last.
        Supervision* w = openOn({record("0001 A"), record("0002 B"), record("0003 C")});
        QCOMPARE(w->TxtCap->text(), QStringLiteral("0001 A"));
        // On the first record, "first" is disabled and "last" is enabled; on the last record they
        // swap.
        QVERIFY(!w->Navigator1->cmdNav[0]->isEnabled() && w->Navigator1->cmdNav[3]->isEnabled());
        w->Navigator1->cmdNav_MouseDown(3);
        QCOMPARE(w->Navigator1->Current_rec, 3);
        QCOMPARE(w->TxtCap->text(), QStringLiteral("0003 C"));
        QCOMPARE(w->Navigator1->txtNav->text(), QStringLiteral("3"));
        QVERIFY(w->Navigator1->cmdNav[0]->isEnabled() && !w->Navigator1->cmdNav[3]->isEnabled());
        // Row 1, column 0 is record 2's description as stored, 40 characters with the trailing
        // spaces kept.
        QCOMPARE(w->Navigator1->supervisionList()->text(1, 0), QString("0002 B").leftJustified(40));
        QCOMPARE(w->Label6->text(), QStringLiteral("3"));
        QCOMPARE(list(), record("0001 A") + record("0002 B") +
                             record("0003 C"));  // browsing writes nothing
    }

    // Enter in a text box or the editable combo, with the third of four
    // records shown, does what the box's own handler does and nothing else:
    // the record shown and its highlighted row stay, an entry goes into that
    // record, and so does the next one.
    void enterRunsOnlyItsHandler_data() {
        // Only the entry box changes record 3. Enter in either address box must leave the file
        // exactly as it was.
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("third");  // record 3 afterwards
        QTest::newRow("entry") << "TxtCap"
                               << "13 Main Hall" << record("0013 Main Hall");
        QTest::newRow("clock network address") << "ClockIP"
                                               << "127.0.0.3" << record("0013 Hall", "r3");
        QTest::newRow("PC command address") << "ClockAddress1"
                                            << "5" << record("0013 Hall", "r3");
    }
    void enterRunsOnlyItsHandler() {
        QFETCH(QString, box);
        QFETCH(QString, typed);
        QFETCH(QByteArray, third);
        const QList<QByteArray> before = {record("0011 Gate", "r1"), record("0012 Lobby", "r2"),
                                          record("0013 Hall", "r3"), record("0014 Yard", "r4")};
        Supervision* w = openOn(before);
        showActive(w);
        // Two clicks on "next" from record 1 reach record 3.
        w->Navigator1->cmdNav[2]->click();
        w->Navigator1->cmdNav[2]->click();
        QCOMPARE(w->Navigator1->Current_rec, 3);
        // Maps the row's name to the widget. Anything other than the two named boxes is the PC
        // command address combo.
        QWidget* target = box == QLatin1String("TxtCap")    ? static_cast<QWidget*>(w->TxtCap)
                          : box == QLatin1String("ClockIP") ? static_cast<QWidget*>(w->ClockIP)
                                                            : w->ClockAddress1;
        auto enter = [target](const QString& text) {
            target->setFocus();
            // The combo's own line edit is selected, and a plain line edit selected, so the typed
            // text replaces what the box held.
            if (auto* c = qobject_cast<QComboBox*>(target)) c->lineEdit()->selectAll();
            if (auto* e = qobject_cast<QLineEdit*>(target)) e->selectAll();
            QTest::keyClicks(target, text);
            QTest::keyClick(target, Qt::Key_Return);
        };
        enter(typed);
        QCOMPARE(w->Navigator1->Current_rec, 3);
        QCOMPARE(w->Navigator1->txtNav->text(), QStringLiteral("3"));
        QCOMPARE(highlighted(w), 3);
        // Only the third record may differ from before.
        QCOMPARE(list(), before[0] + before[1] + third + before[3]);
        // The entry box clears after writing. A second entry must still go to record 3, not to a
        // record the first entry moved to.
        if (target == w->TxtCap) {
            QCOMPARE(w->TxtCap->text(), QString());
            enter(QStringLiteral("13 Main Hall East"));
            QCOMPARE(w->Navigator1->Current_rec, 3);
            QCOMPARE(highlighted(w), 3);
            QCOMPARE(list(), before[0] + before[1] + record("0013 Main Hall East") + before[3]);
        }
        // None of the three handlers may show a message box.
        QVERIFY(m_ui->boxes.isEmpty());
    }

    // The highlighted row is the record shown, whatever showed it, sorted or
    // not.
    void highlightFollowsTheRecordShown() {
        Supervision* w =
            openOn({record("0030 C"), record("0010 A"), record("0020 B"), record("0040 D")});
        QCOMPARE(highlighted(w), 1);
        Navigator& store = *w->Navigator1;
        // Each pair is a button and the record it must show: next to 2, next to 3, last to 4,
        // previous to 3, first to 1.
        for (auto [button, shown] : {std::pair{2, 2}, {2, 3}, {3, 4}, {1, 3}, {0, 1}}) {
            store.cmdNav[button]->click();
            QCOMPARE(store.Current_rec, shown);
            QCOMPARE(highlighted(w), shown);
        }
        QVERIFY(store.GetRecord2(3));
        QCOMPARE(highlighted(w), 3);
        // After sorting, record 3 ("0020 B") sits on row 1. The highlight must move with the
        // record, not stay on the row.
        w->SortList->click();
        QCOMPARE(highlighted(w), 3);
        store.cmdNav[3]->click();
        QCOMPARE(highlighted(w), 4);
        w->TxtCap->setText(QStringLiteral("40 Dock"));
        QVERIFY(w->TxtCap_KeyPress(13));
        QCOMPARE(highlighted(w), 4);
        // "40 Dock" becomes "0040 Dock" in record 4, which was the record shown.
        QCOMPARE(descriptionOf(list(), 4), QByteArray("0040 Dock").leftJustified(40));
    }

    // A list that cannot be opened is reported; nothing is written anywhere.
    void unopenableFileReported() {
        // AlarmDir names the home folder itself, which cannot be opened as a list file.
        m_home->write(QStringLiteral("data.ini"),
                      "[Supervision]\r\nAlarmDir=" + m_home->path().toUtf8() + "\r\n");
        Supervision* w = form<Supervision>();
        // Exactly one box is shown, and it names the path that failed.
        QCOMPARE(m_ui->boxes.size(), 1);
        QVERIFY(m_ui->boxes[0].text.contains(m_home->path()));
        QCOMPARE(w->Navigator1->No_Of_rec, 0);
        QVERIFY(!w->cmdAdd2->isEnabled());
        // The handler is called directly because the disabled button would ignore a click. Even
        // then no record is added.
        w->cmdAdd2_Click();
        QCOMPARE(w->Navigator1->No_Of_rec, 0);
        QVERIFY(w->Label29->isVisibleTo(w));
    }

    void removal_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("removed");
        QTest::addColumn<QList<int>>("left");  // the records that stay, by old number
        QTest::addColumn<int>("shown");
        // shown is the record displayed afterwards. Removing the middle of three shows the record
        // that moved into place 2; removing the last shows the new last, 2; removing the only
        // record leaves 0.
        QTest::newRow("middle") << 3 << 2 << QList<int>{1, 3} << 2;
        QTest::newRow("last") << 3 << 3 << QList<int>{1, 2} << 2;
        QTest::newRow("first") << 3 << 1 << QList<int>{2, 3} << 1;
        QTest::newRow("only") << 1 << 1 << QList<int>{} << 0;
    }

    void removal() {
        QFETCH(int, count);
        QFETCH(int, removed);
        QFETCH(QList<int>, left);
        QFETCH(int, shown);
        QList<QByteArray> records;
        for (int i = 1; i <= count; ++i)
            records << record(QByteArray::number(i).rightJustified(4, '0') + " Clock",
                              "result " + QByteArray::number(i));
        // A leftover work file of an earlier run, longer than the result.
        m_home->write(QStringLiteral("temp2.qel"), QByteArray(270 * 5, 'Z'));
        // The list must end up exactly as the kept records. None of the 1350 'Z' bytes of the
        // leftover work file may remain in it.
        Supervision* w = openOn(records);
        w->Navigator1->GetRecord2(removed);
        w->cmdRemove->click();
        QByteArray expected;
        for (int i : left) expected += records[i - 1];
        QCOMPARE(list(), expected);
        QCOMPARE(w->Navigator1->No_Of_rec, int(left.size()));
        QCOMPARE(w->Navigator1->Current_rec, shown);
        QCOMPARE(w->Navigator1->supervisionList()->rowCount(), int(left.size()));
        QCOMPARE(w->Label6->text(), QString::number(left.size()));
        // The empty-list label shows exactly when no record is left.
        QCOMPARE(w->Label29->isVisibleTo(w), left.isEmpty());
    }

    // With sorting on, a click and Remove take the clicked row's own record.
    void sortedListKeepsRecordNumbers() {
        Supervision* w = openOn({record("0030 C"), record("0010 A"), record("0020 B")});
        // Turns sorting on. Row 0 then holds "0010 A", which is record 2 of the file.
        w->SortList->setValue(1);
        QCOMPARE(w->Navigator1->supervisionList()->text(0, 0).left(4), QStringLiteral("0010"));
        // A click on the top row.
        const QRect top = w->listview2->visualRect(w->Navigator1->supervisionList()->index(0, 0));
        // A real mouse click on the row's centre, so selection goes through the view as it would
        // for the operator.
        QTest::mouseClick(w->listview2->viewport(), Qt::LeftButton, {}, top.center());
        QCOMPARE(w->Navigator1->Current_rec, 2);
        QCOMPARE(w->TxtCap->text(), QStringLiteral("0010 A"));
        w->cmdRemove->click();
        // Record 2, the clicked row's record, is the one removed, not record 1 at row 0.
        QCOMPARE(list(), record("0030 C") + record("0020 B"));
    }

    void newTwice() {
        Supervision* w = openOn({record("0001 A")});
        const QString fresh = m_home->file(QStringLiteral("NewSupervisionFile.QEL"));
        // Creates NewSupervisionFile.QEL with one blank 270-byte record, makes it the current file
        // and stores it as AlarmDir in data.ini.
        w->mnuNewSupervisionFile->trigger();
        QCOMPARE(CurrentFilePath, fresh);
        QCOMPARE(w->windowTitle(),
                 QStringLiteral("Velmora Supervision/Monitor - NewSupervisionFile.QEL"));
        QCOMPARE(m_home->read(QStringLiteral("NewSupervisionFile.QEL")).size(), 270);
        QCOMPARE(ReadIni("Supervision", "AlarmDir", "", dataIniPath()), fresh);
        // The file already exists, so the second trigger appends a second blank record: 540 bytes.
        w->mnuNewSupervisionFile->trigger();
        const QByteArray twice = m_home->read(QStringLiteral("NewSupervisionFile.QEL"));
        QCOMPARE(twice.size(), 540);
        QCOMPARE(descriptionOf(twice, 2), QByteArray(40, ' '));
        // The previously open list is never written by New.
        QCOMPARE(list(), record("0001 A"));  // the old file untouched
    }

    void saveAs_data() {
        // An empty answer is queued as a null path, which the window takes as a cancelled dialog.
        QTest::addColumn<QString>("answer");  // the save dialog's answer ("" cancels)
        QTest::addColumn<bool>("moves");
        QTest::newRow("to a new file") << "copy.qel" << true;
        // An answer without the extension is saved with ".qel" added: "copy" becomes copy.qel.
        QTest::newRow("without extension") << "copy" << true;
        QTest::newRow("onto itself") << kList << false;
        QTest::newRow("cancelled") << "" << false;
        // The folder does not exist, so the save fails with one message box and the window keeps
        // its file.
        QTest::newRow("into a missing folder: reported") << "missing/copy.qel" << false;
    }

    void saveAs() {
        QFETCH(QString, answer);
        QFETCH(bool, moves);
        const QByteArray bytes = record("0001 A", "r1") + record("0002 B", "r2");
        Supervision* w = openOn({record("0001 A", "r1"), record("0002 B", "r2")});
        // Queued before the trigger, because the dialog takes its answer the moment it opens.
        m_ui->saveFileAnswers << (answer.isEmpty() ? QString() : m_home->file(answer));
        w->mnuSaveSupervisionFile->trigger();
        // Saving never changes the source file.
        QCOMPARE(list(), bytes);
        const QString target =
            m_home->file(answer.endsWith(QLatin1String(".qel")) ? answer : answer + ".qel");
        if (moves) {
            QCOMPARE(m_home->read(QFileInfo(target).fileName()), bytes);
            QCOMPARE(CurrentFilePath, target);
            QCOMPARE(w->windowTitle(),
                     Supervision::fileCaptionPrefix() + QFileInfo(target).fileName());
        } else {
            QCOMPARE(CurrentFilePath, m_home->file(kList));
        }
        QCOMPARE(m_ui->boxes.size(), answer.startsWith(QLatin1String("missing")) ? 1 : 0);
        QCOMPARE(w->Navigator1->No_Of_rec, 2);
        // The window goes on with the file it names.
        w->Navigator1->GetRecord2(1);
        w->TxtCap->setText(QStringLiteral("5 E"));
        w->TxtCap_KeyPress(13);
        QCOMPARE(descriptionOf(m_home->read(QFileInfo(CurrentFilePath).fileName()), 1),
                 QByteArray("0005 E").leftJustified(40, ' '));
    }

    void cancelledOpenKeepsFile() {
        Supervision* w = openOn({record("0001 A")});
        // A cancelled open dialog leaves the current file, its record count and where entries are
        // written unchanged.
        m_ui->openFileAnswers << QString();
        w->mnuOpenSupervisionFile->trigger();
        QCOMPARE(CurrentFilePath, m_home->file(kList));
        QCOMPARE(w->Navigator1->No_Of_rec, 1);
        w->Navigator1->GetRecord2(1);
        w->TxtCap->setText(QStringLiteral("9 Nine"));
        w->TxtCap_KeyPress(13);
        QCOMPARE(descriptionOf(list(), 1), QByteArray("0009 Nine").leftJustified(40, ' '));
    }

    void openAnother() {
        m_home->write(QStringLiteral("other.QEL"), record("0042 X") + record("0043 Y"));
        Supervision* w = openOn({});
        // Opening with no records shows the empty-list label, which must hide once the other
        // file's two records load.
        QVERIFY(w->Label29->isVisibleTo(w));
        m_ui->openFileAnswers << m_home->file(QStringLiteral("other.QEL"));
        w->mnuOpenSupervisionFile->trigger();
        QCOMPARE(CurrentFilePath, m_home->file(QStringLiteral("other.QEL")));
        QCOMPARE(w->Navigator1->No_Of_rec, 2);
        QVERIFY(!w->Label29->isVisibleTo(w));
        QCOMPARE(w->windowTitle(), QStringLiteral("Velmora Supervision/Monitor - other.QEL"));
        // Exit stores the open file as AlarmDir, so the next start opens it.
        w->cmdExit_Click();
        QCOMPARE(ReadIni("Supervision", "AlarmDir", "", dataIniPath()),
                 m_home->file(QStringLiteral("other.QEL")));
    }

    // Three clocks: 0001 right (at 127.0.0.2), then the operator points the
    // window at 127.0.0.3, where 0002 answers 7 minutes off and 0003 is
    // silent.
    void monitorPassEndToEnd() {
        FakeClock::Options o;
        o.discoveryPort = 0;
        o.address = QHostAddress(QStringLiteral("127.0.0.2"));
        FakeClock right(o);
        o.address = QHostAddress(QStringLiteral("127.0.0.3"));
        FakeClock wrong(o);
        // A fixed time, so that the time fields in the results are known exactly.
        const QDateTime now(QDate(2026, 12, 12), QTime(10, 14, 30));
        right.setTime(now);
        wrong.setTime(now);
        right.setAnsweredNumbers({"0001"});
        wrong.setAnsweredNumbers({"0002"});
        wrong.setWrongTime(true);
        QVERIFY2(right.start(), qPrintable(right.errorString()));
        QVERIFY2(wrong.start(), qPrintable(wrong.errorString()));

        Supervision* w =
            openOn({record("0001 Lobby", "stale"), record("0002 Hall"), record("0003 Gym")});
        const QByteArray before = list();
        // Once 0001 has been answered, the target address changes, so the requests for 0002 and
        // 0003 go to 127.0.0.3.
        connect(&right, &FakeClock::replySent, w,
                [w] { w->ClockIP->setText(QStringLiteral("127.0.0.3")); });
        // Mid-pass, the operator tries to edit: nothing changes.
        connect(&wrong, &FakeClock::frameReceived, w, [w] {
            w->Navigator1->GetRecord2(1);
            w->TxtCap->setText(QStringLiteral("7 Changed"));
            w->TxtCap_KeyPress(13);
            w->cmdAdd2_Click();
            w->cmdRemove_Click();
            w->mnuNewSupervisionFile_Click();
        });
        w->Command3->click();  // returns when the pass is over

        const QByteArray req = "xxxxxxxxxxxxxxxxxxxxxxxx#";
        // Exactly one request reaches the first clock, for 0001.
        QCOMPARE(right.frameBytes(), QList<QByteArray>{"*!0095"
                                                       "0001" +
                                                       req});
        // 0003 is asked twice, the request and its resend, because no answer comes.
        QCOMPARE(wrong.frameBytes(), (QList<QByteArray>{"*!0095"
                                                        "0002" +
                                                            req,
                                                        "*!0095"
                                                        "0003" +
                                                            req,
                                                        "*!0095"
                                                        "0003" +
                                                            req}));
        const QByteArray file = list();
        // The size is unchanged, so the New file and Add attempts added nothing. The descriptions
        // and the letter pattern are unchanged too.
        QCOMPARE(file.size(), before.size());
        for (int i = 1; i <= 3; ++i) {
            QCOMPARE(descriptionOf(file, i), descriptionOf(before, i));
            QCOMPARE(file.mid((i - 1) * 270 + 84, 186), before.mid((i - 1) * 270 + 84, 186));
        }
        // The 44-byte result is two 12-character time fields and a 20-character status.
        QCOMPARE(resultOf(file, 1), QByteArray("301410121226"
                                               "301410121226"
                                               "Correct Time        "));
        // The clock set to report a wrong time gives a second time field that differs from the
        // first.
        QCOMPARE(resultOf(file, 2), QByteArray("301410121226"
                                               "302110121226"
                                               "Incorrect Time      "));
        // Without an answer both time fields are blank: 24 spaces before the status.
        QCOMPARE(resultOf(file, 3), QByteArray(24, ' ') + QByteArray("No Response         "));
        QVERIFY(w->Label4->isVisibleTo(w));
        QVERIFY(!w->Label16->isVisibleTo(w));
        // After the pass, Start and the entry box are enabled again.
        QVERIFY(w->Command3->isEnabled() && w->TxtCap->isEnabled());
        QCOMPARE(ClockAddr, QStringLiteral("00"));
        // Row 2, column 3 of the list shows the status written to record 3.
        QCOMPARE(w->Navigator1->supervisionList()->text(2, 3).trimmed(),
                 QStringLiteral("No Response"));
        QCOMPARE(CurrentFilePath, m_home->file(kList));
    }

    // A datagram shaped like clock 0015's answer, with anything but digits
    // in its times, sent from elsewhere while 0015 is asked, is no answer:
    // the clock that never answered reads "No Response" and its record holds
    // nothing of the datagram.
    void forgedReplyDropped() {
        FakeClock::Options o;
        o.discoveryPort = 0;
        // Answers only 0014, so 0015 is never answered by a clock.
        FakeClock clock(o);
        clock.setTime(QDateTime(QDate(2026, 12, 12), QTime(10, 14, 30)));
        clock.setAnsweredNumbers({"0014"});
        QVERIFY2(clock.start(), qPrintable(clock.errorString()));
        QUdpSocket forger;
        QVERIFY(forger.bind(QHostAddress(QStringLiteral("127.0.0.5")), 0));
        const QByteArray head = "*!00960015";
        const QList<QByteArray> forged = {
            head + QByteArray("\x01\x02\x1b\r\n\t\x7f\x08\x0c\x0b\x03\x04", 12) + "023110311226#",
            head + "553010311226" + QByteArray(12, '\xff') + "#",
            head + "5530103112" + QByteArray(2, '\0') + "023110311226#",
        };
        Supervision* w = openOn({record("0014 Lobby", "stale"), record("0015 Hall", "stale")});
        int forgeries = 0;
        connect(&clock, &FakeClock::frameReceived, w, [&](const FakeClock::Frame& f) {
            // Bytes 6-9 of a request are the clock number: "*!0095" is six bytes, then "0015".
            // Only requests for 0015 trigger the forgeries.
            if (f.bytes.mid(6, 4) != "0015") return;
            for (const QByteArray& d : forged)
                QCOMPARE(forger.writeDatagram(d, QHostAddress::LocalHost, 16000), d.size());
            ++forgeries;
        });
        w->Command3->click();    // returns when the pass is over
        // Two requests for 0015, the request and its resend, each followed by all three forged
        // datagrams.
        QCOMPARE(forgeries, 2);  // the request and its resend
        const QByteArray file = list();
        QCOMPARE(resultOf(file, 1).mid(24).trimmed(), QByteArray("Correct Time"));
        QCOMPARE(resultOf(file, 2), QByteArray(24, ' ') + QByteArray("No Response         "));
        // Record 2's letter pattern is unchanged, so no forged byte landed past the result either.
        QCOMPARE(file.mid(270 + 84), record("0015 Hall").mid(84));
    }

    // Closing the window mid-pass ends the pass; the file keeps what was
    // done before.
    void unloadEndsPass() {
        FakeClock::Options o;
        o.discoveryPort = 0;
        FakeClock silent(o);
        // A clock that never answers, so the pass is still waiting when the window closes.
        silent.setSilent(true);
        QVERIFY(silent.start());
        Supervision* w = openOn({record("0001 A"), record("0002 B")});
        // Closes the window 1.5 s into the pass, while the first clock's answer is awaited.
        QTimer::singleShot(1500, w, [w] { w->close(); });
        w->Command3_Click();
        QVERIFY(!w->isLoaded());
        // Only the first request is sent; the pass ends before any resend.
        QCOMPARE(silent.frameBytes().size(), 1);
        // Both results stay blank: nothing was finished before the close.
        QCOMPARE(list(), record("0001 A") + record("0002 B"));
    }

    // A target the link cannot use is reported once a pass, not per request:
    // the clock's request and its resend both fail.
    void badTargetReportedOnce() {
        Supervision* w = openOn({record("0001 A")});
        // 300 is no valid octet, so every send in the pass fails.
        w->ClockIP->setText(QStringLiteral("300.1.1.1"));
        w->Command3_Click();
        // One critical box for the whole pass, though both the request and its resend failed.
        QCOMPARE(m_ui->boxes.size(), 1);
        QCOMPARE(m_ui->boxes[0].style, int(MbCritical));
        QCOMPARE(resultOf(list(), 1), QByteArray(24, ' ') + QByteArray("No Response         "));
    }

    // "Stop Monitor" during a pass hides the running mark and frees Start
    // and Exit, and the pass still goes on to its last clock; Start then
    // shows the running pass again rather than beginning another.
    void stopLetsThePassFinish() {
        FakeClock::Options o;
        o.discoveryPort = 0;
        FakeClock clock(o);
        QVERIFY(clock.start());
        Supervision* w = openOn({record("0001 A", "stale"), record("0002 B", "stale")});
        int passes = 0;
        // Counts pass starts. The second Start click must not add one.
        connect(w, &Supervision::monitorPassStarted, w, [&] { ++passes; });
        bool stopped = false, restarted = false;
        connect(&clock, &FakeClock::replySent, w, [&] {
            // Acts only on the first reply, while the pass still has a clock to ask.
            if (clock.frames().size() != 1) return;
            w->Command4->click();
            // After Stop, the running mark hides and Start and Exit enable, while passRunning()
            // still reports the pass.
            stopped = !w->Label16->isVisibleTo(w) && w->Command3->isEnabled() &&
                      w->cmdExit->isEnabled() && w->passRunning();
            // Start during a running pass shows it again, disabling Start and Exit, instead of
            // beginning a new pass.
            w->Command3->click();
            restarted =
                w->Label16->isVisibleTo(w) && !w->Command3->isEnabled() && !w->cmdExit->isEnabled();
            w->Command4->click();
        });
        w->Command3_Click();
        QVERIFY(stopped && restarted);
        QCOMPARE(passes, 1);
        // One request for each of the two clocks, so the pass went on after Stop.
        QCOMPARE(clock.frameBytes().size(), 2);
        const QByteArray file = list();
        for (int i : {1, 2})
            QVERIFY2(resultOf(file, i).contains("Correct Time"), resultOf(file, i));
        QVERIFY(!w->passRunning());
        QVERIFY(!w->Label16->isVisibleTo(w));
        QVERIFY(w->Command3->isEnabled() && w->cmdExit->isEnabled());
    }
};

// A full QApplication is needed because the tests create and show widgets.
QTEST_MAIN(TestSupervisionRecords)
#include "tst_Supervision_records.moc"
