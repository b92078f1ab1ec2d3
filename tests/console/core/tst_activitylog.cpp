// The monthly activity log: file names, keys, and events within one second.
#include "activitylog.h"
#include "inihelpers.h"
#include "testsupport.h"

#include <QtTest>

using namespace qel;
using qel::test::FixedClock;
using qel::test::TestHome;

// Each slot builds its own TestHome, so log files from one case never reach the next, and a
// FixedClock pins the moment that ActivityLogFile() and logActivity read.
class TestActivityLog : public QObject {
    Q_OBJECT
private slots:
    void fileName_data();
    void fileName();
    void firstEventOfANewMonthOpensItsFile();
    void eventsInOneSecondLeaveOneEntry();
};

// The month is written without a leading zero, and a blank stands before both the month and the
// year: 9 March 2025 gives "activity_ 3_ 2025.txt" and 31 December gives "activity_ 12_ 2025.txt".
void TestActivityLog::fileName_data() {
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("name");
    QTest::newRow("March") << QDateTime(QDate(2025, 3, 9), QTime(8, 0)) << "activity_ 3_ 2025.txt";
    QTest::newRow("December") << QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59))
                              << "activity_ 12_ 2025.txt";
    QTest::newRow("January") << QDateTime(QDate(2026, 1, 1), QTime(0, 0))
                             << "activity_ 1_ 2026.txt";
}

// Checks both forms: the name for an explicit moment, and the name with no argument, which must
// follow the clock. Both are compared as paths inside the test home.
void TestActivityLog::fileName() {
    QFETCH(QDateTime, when);
    QFETCH(QString, name);
    TestHome home;
    QCOMPARE(ActivityLogFile(when), home.file(name));
    FixedClock clock(when);
    QCOMPARE(ActivityLogFile(), home.file(name));
}

// The two events are one second apart across the year end, so each must land in its own file. Each
// file starts with its own "[Activity Log]" section, lines end in CR LF, and the key is compared
// in upper case.
void TestActivityLog::firstEventOfANewMonthOpensItsFile() {
    TestHome home;
    const QDateTime lastSecond(QDate(2025, 12, 31), QTime(23, 59, 59));
    const QDateTime midnight(QDate(2026, 1, 1), QTime(0, 0, 0));
    FixedClock clock(lastSecond);
    logActivity(activity::ProgramStarted);
    clock.set(midnight);
    logActivity(activity::ClosedDownProgram);

    const QString key1 = activityKey(lastSecond).toUpper();
    const QString key2 = activityKey(midnight).toUpper();
    QCOMPARE(home.read("activity_ 12_ 2025.txt"),
             ("[Activity Log]\r\n" + key1 + "=Program Started\r\n").toLatin1());
    QCOMPARE(home.read("activity_ 1_ 2026.txt"),
             ("[Activity Log]\r\n" + key2 + "=Closed Down Program\r\n").toLatin1());
    // The key gives the date, one blank and the time to the second.
    QVERIFY2(QRegularExpression("^\\S*2025\\S* 23:59:59$").match(key1).hasMatch(),
             qPrintable(key1));
}

// The events come at t, t + 400 ms and t + 1 s. The first two share one key, so the file keeps a
// single entry for t with the later text; the third gets a key of its own.
void TestActivityLog::eventsInOneSecondLeaveOneEntry() {
    TestHome home;
    const QDateTime t(QDate(2025, 3, 9), QTime(10, 15, 30));
    FixedClock clock(t);
    logActivity(activity::ProgramStarted);
    clock.set(t.addMSecs(400));
    logActivity(activity::AlarmDelayChanged + "1500");
    clock.set(t.addSecs(1));
    logActivity(activity::EthernetChanged + "1");

    const QString file = ActivityLogFile();
    QCOMPARE(home.read("activity_ 3_ 2025.txt"),
             ("[Activity Log]\r\n" + activityKey(t).toUpper() +
              "=Alarm schedule delay changed to 1500\r\n" + activityKey(t.addSecs(1)).toUpper() +
              "=Ethernet operation changed to 1\r\n")
                 .toLatin1());
    // ReadIni is given the key in activityKey's own case and must still find the entry that
    // replaced the first event.
    QCOMPARE(ReadIni("Activity Log", activityKey(t), "", file),
             "Alarm schedule delay changed to 1500");
}

QTEST_MAIN(TestActivityLog)
#include "tst_activitylog.moc"
