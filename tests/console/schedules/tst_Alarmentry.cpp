// The alarm schedule editor: what its load reads and writes, what its unload
// stores, the sound preview and the window's controls.
// ctest: RESOURCE_LOCK clock_ports
#include "Alarmentry.h"
#include "frmCommunications.h"
#include "inihelpers.h"
#include "seriallink.h"
#include "sharedstate.h"
#include "soundplayer.h"
#include "testsupport.h"
#include "udplink.h"

#include <QCoreApplication>
#include <QMap>
#include <QSignalBlocker>
#include <QTemporaryDir>
#include <QTest>

using namespace qel;
using qel::test::ScriptedUi;
using qel::test::TestHome;

namespace {

// Every "section/KEY" of data.ini with its value (names folded to upper case).
QMap<QString, QString> iniEntries(const QByteArray& bytes) {
    // Splits on '\n' and trims each line, which also drops the '\r' of CRLF files. Section and key
    // are upper-cased. Lines without '=', or with '=' first, are skipped.
    QMap<QString, QString> out;
    QString section;
    for (const QByteArray& raw : bytes.split('\n')) {
        const QString line = QString::fromLatin1(raw).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            section = line.mid(1, line.indexOf(QLatin1Char(']')) - 1).toUpper();
        } else if (const int eq = line.indexOf(QLatin1Char('=')); eq > 0) {
            const QString key = section + QLatin1Char('/') + line.left(eq).trimmed().toUpper();
            // When a key occurs more than once, the first value wins.
            if (!out.contains(key)) out.insert(key, line.mid(eq + 1).trimmed());
        }
    }
    return out;
}

// The entries that are new or changed from `before` to `after`, as "S/K=v".
QStringList writtenEntries(const QByteArray& before, const QByteArray& after) {
    // Keys removed between the two files are not reported. The result follows QMap key order,
    // which is why load sorts its expected list.
    const QMap<QString, QString> a = iniEntries(before), b = iniEntries(after);
    QStringList out;
    for (auto it = b.begin(); it != b.end(); ++it)
        if (!a.contains(it.key()) || a.value(it.key()) != it.value())
            out << it.key() + QLatin1Char('=') + it.value();
    return out;
}

// A player that records what it was asked.
class ScriptedPlayer : public SoundPlayer {
public:
    // The log belongs to the test, so calls recorded by the player remain readable after the
    // window is gone.
    explicit ScriptedPlayer(QStringList* log) : m_log(log) {}
    void play(const QString& path) override { *m_log << QStringLiteral("play ") + path; }
    void stop() override { *m_log << QStringLiteral("stop"); }

private:
    QStringList* m_log;
};

// Resolves a name from load's value list: a global, the window title, the ranges frame, an array
// element, or a named child control. An unknown name or kind yields a marker string, so the
// failing comparison shows which name failed.
QString valueOf(Alarmentry* w, const QString& name) {
    if (name == QLatin1String("RemoteIP")) return RemoteIP;
    if (name == QLatin1String("CurrentFilePath")) return CurrentFilePath;
    if (name == QLatin1String("CurrentFileTitle")) return CurrentFileTitle;
    if (name == QLatin1String("caption")) return w->windowTitle();
    if (name == QLatin1String("rangesEnabled")) return QString::number(w->Frame3->isEnabled());
    if (name.startsWith(QLatin1String("SchedAssignarray")))
        return QString::number(w->SchedAssignarray[name.mid(16).toInt()]);
    if (name.startsWith(QLatin1String("DT12(")))
        return w->DT12[name.mid(5).chopped(1).toInt()].toString(Qt::ISODate);
    QObject* c = w->findChild<QObject*>(name);
    if (!c) return QStringLiteral("<no control %1>").arg(name);
    // SettingCheckBox is tested first and reported by its numeric value, as in SortList=1.
    if (auto* box = qobject_cast<SettingCheckBox*>(c)) return QString::number(box->value());
    if (auto* combo = qobject_cast<QComboBox*>(c)) return combo->currentText();
    if (auto* edit = qobject_cast<QLineEdit*>(c)) return edit->text();
    if (auto* date = qobject_cast<QDateEdit*>(c)) return date->date().toString(Qt::ISODate);
    if (auto* l = qobject_cast<QLabel*>(c)) return l->text();
    return QStringLiteral("<unknown kind>");
}

}  // namespace

class TestAlarmentry : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<ScriptedUi> m_ui;
    QStringList m_played;  // what a scripted player was asked, outliving the window

private slots:
    // Each test gets a fresh program folder and scripted UI, with the clock address and the remote
    // host reset and no current file.
    void init() {
        m_home = std::make_unique<TestHome>();
        m_ui = std::make_unique<ScriptedUi>();
        ClockAddr = QStringLiteral("0");
        RemoteIP = QStringLiteral("127.0.0.1");
        CurrentFilePath.clear();
        CurrentFileTitle.clear();
    }

    void cleanup() {
        unloadForm<Alarmentry>();
        unloadForm<frmCommunications>();
        // Deferred deletions still pending after the unloads are carried out here, before the
        // scripted UI and the test home are reset.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The serial port is closed, so no test starts with it left open.
        mainSerialPort().setPortOpen(false);
        m_ui.reset();
        m_home.reset();
    }

    // What a data.ini gives the controls, and the only keys the load writes.
    void load_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QStringList>("values");  // name=value
        QTest::addColumn<QStringList>("written");

        // '@' in expected values stands for the test home and '%' for a temporary folder outside
        // it. With no data.ini, the load only writes ALARM/SORTED=0.
        QTest::newRow("no data.ini") << QByteArray()
                                     << QStringList{"ClockAddress1=0",
                                                    "ActiveGroup=1",
                                                    "Advanced=0",
                                                    "DateRangeNumber= 1",
                                                    "SchedAssign=1",
                                                    "SortList=0",
                                                    "Text1=Zone 1",
                                                    "Text12=Zone 12",
                                                    "RemoteIP=255.255.255.255",
                                                    "ClockIP=255.255.255.255",
                                                    "CurrentFilePath=@/NewFile.QEL",
                                                    "CurrentFileTitle=NewFile.QEL",
                                                    "rangesEnabled=0",
                                                    "DTPicker12=2020-01-01",
                                                    "DTPicker13=2020-01-01",
                                                    "SchedAssignarray20=1",
                                                    "Label21=@/NewFile.QEL"}
                                     << QStringList{"ALARM/SORTED=0"};
        // An empty AlarmDir is replaced by NewFile.QEL in the program folder, and that path is
        // written back.
        QTest::newRow("empty AlarmDir")
            << QByteArray("[Alarm]\r\nAlarmDir=\r\n")
            << QStringList{"CurrentFilePath=@/NewFile.QEL", "CurrentFileTitle=NewFile.QEL"}
            << QStringList{"ALARM/ALARMDIR=@/NewFile.QEL", "ALARM/SORTED=0"};
        // For a file outside the program folder, the title and the window caption carry its full
        // path.
        QTest::newRow("file outside the program folder")
            << QByteArray("[Alarm]\r\nAlarmDir=%/Site.qel\r\n")
            << QStringList{"CurrentFilePath=%/Site.qel", "CurrentFileTitle=%/Site.qel",
                           "caption=Velmora Alarm Schedule Editor - %/Site.qel"}
            << QStringList{"ALARM/SORTED=0"};
        QTest::newRow("blank RemoteIP")
            << QByteArray("[CommMethod]\r\nRemoteIP=   \r\n")
            << QStringList{"RemoteIP=255.255.255.255", "ClockIP=255.255.255.255"}
            << QStringList{"COMMMETHOD/REMOTEIP=255.255.255.255", "ALARM/SORTED=0"};
        // Dates are m/d/yyyy. DT125 is no date, so it takes the start date 2024-03-04. SchedAssign
        // shows element 5 because DateRangeNumber is 5. Zone 4 has no label and keeps its default.
        // With Sorted stored, the load writes nothing.
        QTest::newRow("stored values, a start date that is no date")
            << QByteArray(
                   "[Main]\r\nClockAddr=12\r\n[CommMethod]\r\nRemoteIP=127.0.0.9\r\n"
                   "[Alarm]\r\nActiveGroup=0\r\nAdvanced=1\r\nBegAlarmDate=3/4/2024\r\n"
                   "EndAlarmDate=12/31/2000\r\nDateRangeNumber=5\r\n"
                   "SchedAssignarray5=7\r\nSchedAssignarray6=4\r\nDT125=not a date\r\n"
                   "DT126=6/1/2021\r\nSorted=1\r\nZoneLabel3=Bells\r\n")
            << QStringList{"ClockAddress1=12",
                           "ActiveGroup=0",
                           "Advanced=1",
                           "DTPicker12=2024-03-04",
                           "DTPicker13=2000-12-31",
                           "DateRangeNumber=5",
                           "SchedAssign=7",
                           "SchedAssignarray6=4",
                           "DT12(5)=2024-03-04",
                           "DT12(6)=2021-06-01",
                           "SortList=1",
                           "rangesEnabled=1",
                           "Text3=Bells",
                           "Text4=Zone 4",
                           "RemoteIP=127.0.0.9",
                           "ClockIP=127.0.0.9"}
            << QStringList{};
        // "x" for Sorted reads as 0 and is written back. "yes" for Advanced reads as 0. The month
        // 13 is rejected, leaving the 2020-01-01 default.
        QTest::newRow("Sorted not a number")
            << QByteArray("[Alarm]\r\nSorted=x\r\nAdvanced=yes\r\nBegAlarmDate=13/13/2013\r\n")
            << QStringList{"SortList=0", "Advanced=0", "DTPicker12=2020-01-01"}
            << QStringList{"ALARM/SORTED=0"};
        // 22 is out of range and falls back to " 1", so SchedAssign shows element 1, which is 3.
        QTest::newRow("DateRangeNumber 22")
            << QByteArray("[Alarm]\r\nDateRangeNumber=22\r\nSchedAssignarray1=3\r\n")
            << QStringList{"DateRangeNumber= 1", "SchedAssign=3"} << QStringList{"ALARM/SORTED=0"};
        // 21 is accepted as the top of the range. Element 21 is not stored, so SchedAssign shows
        // 0.
        QTest::newRow("DateRangeNumber 21")
            << QByteArray("[Alarm]\r\nDateRangeNumber=21\r\n")
            << QStringList{"DateRangeNumber=21", "SchedAssign=0"} << QStringList{"ALARM/SORTED=0"};
    }
    void load() {
        QFETCH(QByteArray, ini);
        QFETCH(QStringList, values);
        QFETCH(QStringList, written);
        const QTemporaryDir outside;
        // The rows write '%' for the temporary folder. Its real path is put in before the file is
        // written.
        ini.replace('%', outside.path().toUtf8());
        if (!ini.isEmpty()) m_home->write(QStringLiteral("data.ini"), ini);
        form<frmCommunications>();  // the settings store loads first
        // The snapshot is taken after frmCommunications has loaded, so only what Alarmentry's load
        // writes is compared.
        const QByteArray before = m_home->read(QStringLiteral("data.ini"));

        Alarmentry* w = form<Alarmentry>();
        QVERIFY(w->isLoaded());
        for (const QString& v : values) {
            const QString name = v.section(QLatin1Char('='), 0, 0);
            const QString expected = v.section(QLatin1Char('='), 1)
                                         .replace(QLatin1Char('@'), m_home->path())
                                         .replace(QLatin1Char('%'), outside.path());
            // Comparing "name=value" strings makes a failure message show which control differed.
            QCOMPARE(name + '=' + valueOf(w, name), name + '=' + expected);
        }
        for (QString& e : written) e.replace(QLatin1Char('@'), m_home->path());
        // writtenEntries lists keys in QMap order, so the expected list is sorted to match.
        written.sort();
        QCOMPARE(writtenEntries(before, m_home->read(QStringLiteral("data.ini"))), written);
        QVERIFY(m_ui->boxes.isEmpty());
    }

    // Exit stores the window's settings in the date form of the labels.
    void exitStores() {
        Alarmentry* w = form<Alarmentry>();
        w->ClockAddress1->setEditText(QStringLiteral("5"));
        w->ActiveGroup->setEditText(QStringLiteral("7"));
        w->DTPicker12->setDate(QDate(2024, 3, 4));
        w->DTPicker13->setDate(QDate(2000, 12, 31));
        w->DateRangeNumber->setEditText(QStringLiteral("12"));
        w->SortList->setValue(1);
        w->cmdExit->click();
        QVERIFY(!w->isLoaded());
        // The global gets a leading blank for this one-digit address, while data.ini stores the
        // bare 5.
        QCOMPARE(ClockAddr, QStringLiteral(" 5"));
        const QMap<QString, QString> ini = iniEntries(m_home->read(QStringLiteral("data.ini")));
        // Dates are stored as m/d/yyyy without leading zeros, so 4 March 2024 becomes 3/4/2024.
        const QMap<QString, QString> expected = {
            {"MAIN/CLOCKADDR", "5"},
            {"ALARM/ACTIVEGROUP", "7"},
            {"ALARM/ADVANCED", "0"},
            {"ALARM/BEGALARMDATE", "3/4/2024"},
            {"ALARM/ENDALARMDATE", "12/31/2000"},
            {"ALARM/DATERANGENUMBER", "12"},
            {"ALARM/SORTED", "1"},
            {"ALARM/ALARMDIR", m_home->file("NewFile.QEL")},
        };
        for (auto it = expected.begin(); it != expected.end(); ++it)
            QCOMPARE(it.key() + '=' + ini.value(it.key()), it.key() + '=' + it.value());
    }

    // Zone names and the clock address go to data.ini as they change; the
    // address box points the window's socket at once.
    void settingsAsTheyChange() {
        Alarmentry* w = form<Alarmentry>();
        // zoneName is zero-based, so element 11 is zone 12. The typed text is appended to "Zone
        // 12" and must already be in data.ini.
        QTest::keyClicks(w->zoneName[11], QStringLiteral(" west"));
        QCOMPARE(ReadIni("Alarm", "ZoneLabel12", "<none>", dataIniPath()),
                 QStringLiteral("Zone 12 west"));
        w->ClockAddress1->setEditText(QStringLiteral("12"));
        // setEditText does not run the click handler, so the test calls it directly.
        w->ClockAddress1_Click();
        QCOMPARE(ClockAddr, QStringLiteral("12"));
        w->ClockIP->setText(QStringLiteral("127.0.0.7"));
        // setText does not emit editingFinished, so the signal is emitted by hand to run the
        // handler.
        emit w->ClockIP->editingFinished();
        QCOMPARE(RemoteIP, QStringLiteral("127.0.0.7"));
        QCOMPARE(w->udpBroadcast->remoteHost(), QStringLiteral("127.0.0.7"));
        QCOMPARE(ReadIni("CommMethod", "RemoteIP", "<none>", dataIniPath()),
                 QStringLiteral("127.0.0.7"));
    }

    // Stop stops what plays and plays the silence file.
    void stopSound() {
        Alarmentry* w = form<Alarmentry>();
        m_played.clear();
        w->setSoundPlayer(std::make_unique<ScriptedPlayer>(&m_played));
        w->Command9->click();
        // The stop must come before the silence file plays. That file is 0062.mp3 in the program
        // folder.
        QCOMPARE(m_played, (QStringList{"stop", "play " + m_home->file("0062.mp3")}));
    }

    // The real player: a missing file and a file that is no sound are each
    // reported once, and the player goes on.
    void realPlayerFailures() {
        MediaSoundPlayer player;
        QStringList failures;
        player.setFailureHandler([&](const QString& path, const QString&) { failures << path; });
        player.play(m_home->file("0053.mp3"));
        // 0053.mp3 was never created, and its failure must already be reported when play returns.
        QCOMPARE(failures, QStringList{m_home->file("0053.mp3")});
        // 4096 'z' bytes are not a sound. That failure arrives later from the player, hence the
        // wait of up to 10 s.
        m_home->write(QStringLiteral("0054.mp3"), QByteArray(4096, 'z'));
        player.play(m_home->file("0054.mp3"));
        QTRY_COMPARE_WITH_TIMEOUT(failures.size(), 2, 10000);
        QCOMPARE(failures.last(), m_home->file("0054.mp3"));
        // The extra 300 ms show that the failure is not reported a second time.
        QTest::qWait(300);
        QCOMPARE(failures.size(), 2);
        player.stop();
    }

    // Every control the operator uses has a name a screen reader can say.
    void accessibleNames() {
        Alarmentry* w = form<Alarmentry>();
        const QList<std::pair<QWidget*, const char*>> named = {
            {w->TxtCap, "Alarm Description"},
            {w->AlarmTime, "Alarm Time"},
            {w->IndivPulse, "Alarm Function"},
            {w->cmdAdd, "Create New Alarm Record"},
            {w->cmdExit, "Exit"},
            {w->Check9, "Zone 7"},
            {w->ChkSat, "Sat"},
            {w->ClockIP, "Clock Network Address"},
            {w->DTPicker12, "Alarm Schedule Start Date"},
        };
        for (const auto& [widget, name] : named) QCOMPARE(widget->accessibleName(), name);
        for (QWidget* c : w->findChildren<QWidget*>()) {
            // Children whose names start with "qt_" belong to Qt itself and are skipped.
            if (c->objectName().startsWith(QLatin1String("qt_"))) continue;  // Qt's own parts
            if (qobject_cast<QAbstractButton*>(c) || qobject_cast<QLineEdit*>(c) ||
                qobject_cast<QComboBox*>(c) || qobject_cast<QAbstractSpinBox*>(c) ||
                qobject_cast<QAbstractSlider*>(c) || qobject_cast<QTreeView*>(c)) {
                // The edit inside a combo box or spin box is skipped, since its parent carries the
                // name.
                if (c->parentWidget() && (qobject_cast<QComboBox*>(c->parentWidget()) ||
                                          qobject_cast<QAbstractSpinBox*>(c->parentWidget())))
                    continue;  // the edit inside a combo or picker
                // A scroll bar whose grandparent is a scroll area belongs to a list and is
                // skipped.
                if (qobject_cast<QAbstractSlider*>(c) && c->parentWidget() != nullptr &&
                    qobject_cast<QAbstractScrollArea*>(c->parentWidget()->parentWidget()))
                    continue;  // a list's scroll bar
                QVERIFY2(!c->accessibleName().isEmpty(),
                         qPrintable(QString::fromLatin1(c->metaObject()->className()) + ' ' +
                                    c->objectName()));
            }
        }
        // The window's minimum size of 10110 by 6030 twips, converted to pixels.
        QCOMPARE(w->minimumSize(), QSize(twipsToPixels(10110), twipsToPixels(6030)));
        // Column 7, "Rec Cnt", exists in the model but is hidden from view.
        QVERIFY(w->listview1->isColumnHidden(7));
        QCOMPARE(w->listview1->model()->headerData(7, Qt::Horizontal).toString(),
                 QStringLiteral("Rec Cnt"));
        QCOMPARE(w->listview1->columnWidth(3), twipsToPixels(3950));
        QCOMPARE(w->IndivDuration->text(), QStringLiteral("Text1"));
        // The toggle box must offer exactly four entries.
        QCOMPARE(w->AlarmToggle->count(), 4);
    }
};

QTEST_MAIN(TestAlarmentry)
#include "tst_Alarmentry.moc"
