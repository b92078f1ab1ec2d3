// The supervision window's pure rules: the description entry, the weekday,
// the automatic start and the tick counter.
#include "supervisionrules.h"
#include "testsupport.h"

#include <QtTest>

using namespace qel;

class TestSupervisionRules : public QObject {
    Q_OBJECT

private slots:
    void entry_data();
    void entry();
    void weekday();
    void autoStart_data();
    void autoStart();
    void tickCounter();
};

// supervisionEntry takes the text before the first blank as a number, rounds it to a whole number
// and pads it with zeros to four characters, keeping only the last four; the rest from the blank
// on is appended unchanged.
void TestSupervisionRules::entry_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::newRow("number and name") << "12 Lobby"
                                     << "0012 Lobby";
    QTest::newRow("name alone") << "Lobby"
                                << "0000Lobby";
    // 12345 gives "12345" and only its last four characters, "2345", are kept.
    QTest::newRow("five digits keep the last four") << "12345 Hall"
                                                    << "2345 Hall";
    // The sign counts as one of the four characters: "-12" pads to "0-12", "-123" is already four,
    // and "-12345" keeps "2345".
    QTest::newRow("negative number keeps its sign") << "-12 x"
                                                    << "0-12 x";
    QTest::newRow("negative, five digits") << "-12345 x"
                                           << "2345 x";
    QTest::newRow("negative, three digits") << "-123 x"
                                            << "-123 x";
    QTest::newRow("negative 30 digits") << "-123456789012345678901234567890 x"
                                        << "7890 x";
    // -1.6 rounds to -2, padded to "00-2"; -0.4 rounds to zero and loses its sign, giving "0000".
    QTest::newRow("negative fraction to the nearest") << "-1.6 x"
                                                      << "00-2 x";
    QTest::newRow("minus zero") << "-0.4 x"
                                << "0000 x";
    QTest::newRow("30 digits") << "123456789012345678901234567890 x"
                               << "7890 x";
    QTest::newRow("fraction to the nearest") << "12.6 Hall"
                                             << "0013 Hall";
    // 12.5 goes to the even neighbour 12, not to 13.
    QTest::newRow("half to even") << "12.5 Hall"
                                  << "0012 Hall";
    // A first word that is not a number counts as 0 and is dropped, while the text from the blank
    // on stays.
    QTest::newRow("no number before the blank") << "Main Hall"
                                                << "0000 Hall";
    // With the blank first, the number part is empty and gives "0000"; the whole text follows,
    // blank included.
    QTest::newRow("leading blank") << " 12 Lobby"
                                   << "0000 12 Lobby";
    QTest::newRow("four digits") << "0042 Gym"
                                 << "0042 Gym";
    QTest::newRow("blanks after the number kept") << "7  Gym"
                                                  << "0007  Gym";
    // Text with no blank counts wholly as the number part, so "Lobby" above becomes "0000" plus
    // the name, and empty text gives "0000" alone.
    QTest::newRow("empty") << ""
                           << "0000";
}

void TestSupervisionRules::entry() {
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QCOMPARE(supervisionEntry(typed), stored);
}

void TestSupervisionRules::weekday() {
    // Sunday counts as 0 and Saturday as 6.
    QCOMPARE(DayOfTheWeek_I(QDate(2026, 6, 7)), 0);  // Sunday
    QCOMPARE(DayOfTheWeek_I(QDate(2026, 6, 1)), 1);  // Monday
    QCOMPARE(DayOfTheWeek_I(QDate(2026, 6, 6)), 6);  // Saturday
}

void TestSupervisionRules::autoStart_data() {
    QTest::addColumn<int>("frequency");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QDateTime>("previous");
    QTest::addColumn<QString>("marker");
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("start");
    QTest::addColumn<QString>("markerAfter");
    // All times are built as local QDateTime values.
    auto at = [](int y, int mo, int d, int h, int mi, int s) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
    };
    // 1 June 2026 and 6 July 2026 are Mondays; 2 June a Tuesday.
    const QDateTime mon = at(2026, 6, 1, 2, 0, 40), monBefore = at(2026, 6, 1, 2, 0, 39);
    // Frequency 0 starts on the first Monday of a month and stores that month as two digits, "06",
    // as the marker.
    QTest::newRow("monthly, first Monday of June")
        << 0 << mon << monBefore << "" << false << true << "06";
    QTest::newRow("monthly, a later Monday of June")
        << 0 << at(2026, 6, 8, 2, 0, 40) << at(2026, 6, 8, 2, 0, 39) << "06" << false << false
        << "06";
    // A marker from the month before does not block July, and it becomes "07".
    QTest::newRow("monthly, first Monday of July")
        << 0 << at(2026, 7, 6, 2, 0, 40) << at(2026, 7, 6, 2, 0, 39) << "06" << false << true
        << "07";
    QTest::newRow("monthly, a Tuesday")
        << 0 << at(2026, 6, 2, 2, 0, 40) << at(2026, 6, 2, 2, 0, 39) << "" << false << false << "";
    QTest::newRow("weekly, Monday") << 1 << mon << monBefore << "" << false << true << "";
    QTest::newRow("weekly, Tuesday")
        << 1 << at(2026, 6, 2, 2, 0, 40) << at(2026, 6, 2, 2, 0, 39) << "" << false << false << "";
    QTest::newRow("daily, a Tuesday")
        << 2 << at(2026, 6, 2, 2, 0, 40) << at(2026, 6, 2, 2, 0, 39) << "" << false << true << "";
    // A start is due when the window from 02:00:40 to 02:00:59 is reached since the previous tick,
    // even if the tick at :40 itself was missed.
    QTest::newRow("daily, 02:00:41 after 02:00:39 (the tick at 40 was missed)")
        << 2 << at(2026, 6, 2, 2, 0, 41) << at(2026, 6, 2, 2, 0, 39) << "" << false << true << "";
    QTest::newRow("daily, second tick within the minute")
        << 2 << at(2026, 6, 2, 2, 0, 41) << at(2026, 6, 2, 2, 0, 40) << "" << false << false << "";
    QTest::newRow("daily, 02:00:59 is the last chance")
        << 2 << at(2026, 6, 2, 2, 0, 59) << at(2026, 6, 2, 1, 59, 0) << "" << false << true << "";
    QTest::newRow("daily, 02:01:00 too late")
        << 2 << at(2026, 6, 2, 2, 1, 0) << at(2026, 6, 2, 2, 0, 39) << "" << false << false << "";
    // Both ticks fall after 02:00:40, so the window was already entered before the previous tick
    // and no start is due.
    QTest::newRow("daily, loaded at 02:00:45")
        << 2 << at(2026, 6, 2, 2, 0, 46) << at(2026, 6, 2, 2, 0, 45) << "" << false << false << "";
    QTest::newRow("daily, previous tick yesterday")
        << 2 << at(2026, 6, 2, 2, 0, 40) << at(2026, 6, 1, 2, 0, 50) << "" << false << true << "";
    // A pass already running blocks the start, and a monthly marker is left as it was.
    QTest::newRow("daily, during a pass")
        << 2 << at(2026, 6, 2, 2, 0, 40) << at(2026, 6, 2, 2, 0, 39) << "" << true << false << "";
    QTest::newRow("monthly, during a pass keeps the marker")
        << 0 << mon << monBefore << "05" << true << false << "05";
    // Frequencies other than 0, 1 and 2 never start.
    QTest::newRow("no option selected") << -1 << mon << monBefore << "" << false << false << "";
    QTest::newRow("stored 7") << 7 << mon << monBefore << "" << false << false << "";
}

void TestSupervisionRules::autoStart() {
    QFETCH(int, frequency);
    QFETCH(QDateTime, now);
    QFETCH(QDateTime, previous);
    QFETCH(QString, marker);
    QFETCH(bool, running);
    QFETCH(bool, start);
    QFETCH(QString, markerAfter);
    const AutoStartDecision d = autoStartDecision(frequency, now, previous, marker, running);
    QCOMPARE(d.start, start);
    QCOMPARE(d.monitorMarker, markerAfter);
}

void TestSupervisionRules::tickCounter() {
    uint8_t ticks = 0;
    // The counter goes up by one per poll from 1 to 200.
    for (int i = 1; i <= 200; ++i) {
        ticks = nextPollTicks(ticks);
        QCOMPARE(int(ticks), i);
    }
    // After 200 it goes back to 0, well before a uint8_t would overflow at 255.
    QCOMPARE(int(nextPollTicks(ticks)), 0);
}

QTEST_GUILESS_MAIN(TestSupervisionRules)
#include "tst_supervisionrules.moc"
