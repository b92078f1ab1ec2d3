// The alarm editor's File menu: New, Open and Save As, what each leaves
// open, in data.ini and on disk, and what a failure or a cancel keeps.
// ctest: RESOURCE_LOCK clock_ports
// ctest: NETNS
#include "Alarmentry.h"
#include "fakeclock.h"
#include "frmCommunications.h"
#include "inihelpers.h"
#include "navigator.h"
#include "navigatortestkit.h"
#include "sharedstate.h"
#include "smalldisk.h"
#include "testsupport.h"

#include <QDir>
#include <QSignalBlocker>
#include <QTest>
#include <memory>

using namespace qel;
using namespace qel::test;

namespace {

const QString kFile = QStringLiteral("Site.qel");
const QString kFilter = QStringLiteral("QELAlarm files (*.qel);;All Files (*.*)");

// Record n with its schedule number set.
ScheduleRecord recordInSchedule(int n, const QString& schedule) {
    ScheduleRecord r = sampleRecord(n);
    r.setText(RecordField::ScheduleNo, schedule);
    return r;
}

}  // namespace

class TestAlarmentryFile : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<ScriptedUi> m_ui;
    std::unique_ptr<FakeClock> m_clock;

    Alarmentry* openEditor(const QString& name, const QByteArray& file) {
        m_home->write(name, file);
        m_home->write(QStringLiteral("data.ini"),
                      "[CommMethod]\r\nRemoteIP=127.0.0.2\r\n[Main]\r\nClockAddr=3\r\n"
                      "[Alarm]\r\nAlarmDir=" +
                          m_home->file(name).toUtf8() + "\r\n");
        frmCommunications* comm = form<frmCommunications>();
        {
            const QSignalBlocker b1(comm->Check1), b2(comm->Check2);
            comm->Check1->setValue(1);
            comm->Check2->setValue(0);
        }
        Alarmentry* w = form<Alarmentry>();
        w->show();
        AlarmDelay = 10;
        return w;
    }
    static QString alarmDir() {
        return ReadIni(QStringLiteral("Alarm"), QStringLiteral("AlarmDir"), QString(),
                       dataIniPath());
    }
    // The editor is on `path` and its records can be edited.
    void verifyOpenOn(Alarmentry* w, const QString& path, int records) {
        QCOMPARE(CurrentFilePath, path);
        QCOMPARE(w->Navigator1->strReopenfilename, path);
        QCOMPARE(w->Navigator1->openedBy(), Navigator::FileSet::Schedule);
        QCOMPARE(w->Navigator1->No_Of_rec, records);
        QCOMPARE(w->Label6->text(), QString::number(records));
        QCOMPARE(w->Label29->isVisibleTo(w), records == 0);
        QVERIFY(w->windowTitle().endsWith(QFileInfo(path).fileName()));
    }

private slots:
    void init() {
        m_home = std::make_unique<TestHome>();
        m_ui = std::make_unique<ScriptedUi>();
        ClockAddr = QStringLiteral("3");
        FakeClock::Options o;
        o.discoveryPort = 0;
        m_clock = std::make_unique<FakeClock>(o);
        QVERIFY2(m_clock->start(), qPrintable(m_clock->errorString()));
    }
    void cleanup() {
        unloadForm<Alarmentry>();
        unloadForm<frmCommunications>();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_clock.reset();
        m_ui.reset();
        m_home.reset();
    }

    // New empties NewFile.QEL in one step, keeping its old bytes in the
    // backup, from NewFile.QEL itself or from another file.
    void newFile_data() {
        QTest::addColumn<QString>("openName");
        QTest::newRow("from NewFile.QEL") << "NewFile.QEL";
        QTest::newRow("from another file") << "Site.qel";
    }
    void newFile() {
        QFETCH(QString, openName);
        const QString newFile = m_home->file(QStringLiteral("NewFile.QEL"));
        m_home->write(QStringLiteral("NewFile.QEL"), sampleFile(3));
        Alarmentry* w = openEditor(openName, sampleFile(openName == "Site.qel" ? 2 : 3));
        w->mnuNewFile->trigger();
        QVERIFY(m_ui->boxes.isEmpty());
        QCOMPARE(m_home->read(QStringLiteral("NewFile.QEL")), QByteArray());
        QCOMPARE(m_home->read(QStringLiteral("QELAlarm.bak")), sampleFile(3));
        verifyOpenOn(w, newFile, 0);
        QCOMPARE(alarmDir(), newFile);
        QCOMPARE(w->Navigator1->alarmList()->rowCount(), 0);
        if (openName == "Site.qel") QCOMPARE(m_home->read(kFile), sampleFile(2));
    }

    // New that cannot keep the backup: one message, NewFile.QEL and the
    // backup as they were, the editor still on its file. A NewFile.QEL that
    // cannot be read whole (memory it cannot reach) is never the backup.
    void newFileFails_data() {
        QTest::addColumn<bool>("unreadable");
        QTest::addColumn<QString>("message");
        QTest::newRow("backup is a folder") << false << "QELAlarm.bak: access denied";
        QTest::newRow("NewFile.QEL cannot be read whole") << true << "NewFile.QEL: cannot be read";
    }
    void newFileFails() {
        QFETCH(bool, unreadable);
        QFETCH(QString, message);
        if (unreadable) {
            QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"), m_home->file("NewFile.QEL")));
            m_home->write(QStringLiteral("QELAlarm.bak"), sampleFile(1));
        } else {
            m_home->write(QStringLiteral("NewFile.QEL"), sampleFile(3));
            QVERIFY(QDir(m_home->path()).mkdir(QStringLiteral("QELAlarm.bak")));
        }
        Alarmentry* w = openEditor(kFile, sampleFile(2));
        w->mnuNewFile_Click();
        QCOMPARE(m_ui->boxes.size(), 1);
        QVERIFY2(m_ui->boxes[0].text.endsWith(message), qPrintable(m_ui->boxes[0].text));
        if (unreadable) {
            QCOMPARE(m_home->read(QStringLiteral("QELAlarm.bak")), sampleFile(1));
            QVERIFY(QFileInfo(m_home->file("NewFile.QEL")).isSymLink());
        } else {
            QCOMPARE(m_home->read(QStringLiteral("NewFile.QEL")), sampleFile(3));
        }
        verifyOpenOn(w, m_home->file(kFile), 2);
        QCOMPARE(alarmDir(), m_home->file(kFile));
    }

    // New on a nearly full disk: the good backup stays, NewFile.QEL too,
    // and the operator is told why.
    void newFileOnFullDisk() {
        SmallDisk disk;
        if (const QString why = disk.mount(m_home->path(), 256 * 1024); !why.isEmpty())
            QSKIP(qPrintable(why));
        m_home->write(QStringLiteral("NewFile.QEL"), sampleFile(40));
        m_home->write(QStringLiteral("QELAlarm.bak"), sampleFile(1));
        Alarmentry* w = openEditor(kFile, sampleFile(2));
        QVERIFY(disk.fill(4096));
        w->mnuNewFile_Click();
        QCOMPARE(m_ui->boxes.size(), 1);
        QVERIFY(m_ui->boxes[0].text.contains(m_home->file(QStringLiteral("QELAlarm.bak"))));
        QVERIFY(m_ui->boxes[0].text.contains(QStringLiteral("disk full")));
        QCOMPARE(m_home->read(QStringLiteral("QELAlarm.bak")), sampleFile(1));
        QCOMPARE(m_home->read(QStringLiteral("NewFile.QEL")), sampleFile(40));
        verifyOpenOn(w, m_home->file(kFile), 2);
        QCOMPARE(QDir(m_home->path()).entryList({"*.bak*", "*.QEL*"}, QDir::Files | QDir::Hidden),
                 (QStringList{"NewFile.QEL", "QELAlarm.bak", kFile}));
    }

    // The open dialog, cancelled: the file that was open stays open.
    void openCancelled() {
        Alarmentry* w = openEditor(kFile, sampleFile(2));
        w->mnuFileOpen->trigger();
        QCOMPARE(m_ui->fileDialogs.size(), 1);
        QCOMPARE(m_ui->fileDialogs[0], (QStringList{QStringLiteral("Open Existing Alarm File"),
                                                    m_home->path(), kFilter}));
        verifyOpenOn(w, m_home->file(kFile), 2);
        QVERIFY(w->Navigator1->GetRecord(2));
        QVERIFY(m_ui->boxes.isEmpty());
    }

    // Open while the active schedule is "0": the new file's records take
    // "0" and "0" is sent, whatever record 1 of the new file showed.
    void openFromZero() {
        Alarmentry* w = openEditor(kFile, sampleFile(1));
        const QString other = QDir(m_home->path()).filePath(QStringLiteral("sub/Other.QEL"));
        QVERIFY(QDir(m_home->path()).mkdir(QStringLiteral("sub")));
        m_home->write(QStringLiteral("sub/Other.QEL"),
                      recordInSchedule(1, QStringLiteral("5")).bytes() +
                          recordInSchedule(2, QStringLiteral("6")).bytes());
        w->ActiveGroup->setEditText(QStringLiteral("0"));
        m_ui->openFileAnswers << other;
        w->mnuFileOpen_Click();
        verifyOpenOn(w, other, 2);
        QCOMPARE(CurrentFileTitle, QStringLiteral("sub/Other.QEL"));
        QCOMPARE(w->ActiveGroup->currentText(), QStringLiteral("0"));
        QVERIFY(m_clock->waitForFrames(1, 3000));
        QCOMPARE(m_clock->frames()[0].bytes, "*!0345 0" + QByteArray(26, 'x') + "#");
        const QByteArray bytes = m_home->read(QStringLiteral("sub/Other.QEL"));
        for (int i = 0; i < 2; ++i) QCOMPARE(bytes.mid(i * kRecordLength + 266, 2), "0 ");
        QVERIFY(m_ui->boxes.isEmpty());
    }

    // Save As: the copy replaces the chosen file (never emptied first) and
    // the editor moves to it only when the copy succeeded.
    void saveAs_data() {
        QTest::addColumn<QString>("answer");    // relative to the home, "" = cancel
        QTest::addColumn<QString>("expected");  // the file the editor is on afterwards
        QTest::addColumn<int>("boxes");
        QTest::newRow("another file") << "Copy.qel"
                                      << "Copy.qel" << 0;
        // Copy.qel exists: asked about before it is replaced.
        QTest::newRow("no extension typed") << "Copy"
                                            << "Copy.qel" << 1;
        QTest::newRow("onto the open file") << "Site.qel"
                                            << "Site.qel" << 0;
        QTest::newRow("cancelled") << ""
                                   << "Site.qel" << 0;
        QTest::newRow("folder that cannot hold it") << "Site.qel.d/x/Copy.qel"
                                                    << "Site.qel" << 1;
    }
    void saveAs() {
        QFETCH(QString, answer);
        QFETCH(QString, expected);
        QFETCH(int, boxes);
        m_home->write(QStringLiteral("Copy.qel"), "old bytes");
        m_home->write(QStringLiteral("Site.qel.d"), "a file, not a folder");
        Alarmentry* w = openEditor(kFile, sampleFile(2));
        if (!answer.isEmpty()) m_ui->saveFileAnswers << m_home->file(answer);
        w->mnuFileSave->trigger();
        QCOMPARE(m_ui->fileDialogs.size(), 1);
        QCOMPARE(m_ui->fileDialogs[0],
                 (QStringList{QStringLiteral("Save Alarm File"),
                              m_home->file(QStringLiteral("Alarm")), kFilter}));
        QCOMPARE(m_ui->boxes.size(), boxes);
        verifyOpenOn(w, m_home->file(expected), 2);
        QCOMPARE(m_home->read(kFile), sampleFile(2));
        QCOMPARE(m_home->read(QStringLiteral("Copy.qel")),
                 expected == "Copy.qel" ? sampleFile(2) : QByteArray("old bytes"));
        // Edits go to the file the editor is on.
        w->dayPreset_Click(8);
        QVERIFY(m_home->read(expected) != sampleFile(2));
    }
};

QTEST_MAIN(TestAlarmentryFile)
#include "tst_Alarmentry_file.moc"
