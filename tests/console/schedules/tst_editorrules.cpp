// The alarm editor's pure helpers: which controls its tick enables, the date
// form of data.ini and the file title of the captions.
#include "datetext.h"
#include "editorrules.h"
#include "filetitle.h"
#include "testsupport.h"

#include <QTest>

using namespace qel;

class TestEditorRules : public QObject {
    Q_OBJECT

private slots:
    // Each row's expected string holds one digit per control group, in the order of the comment
    // above the rows, with 1 for enabled. For example, "schedule 3, days" has only Monday ticked
    // (index 1, since Sunday is index 0) and group "3", so every group but date ranges is on:
    // "1110". With no day ticked, only the alarm fields go off. Group "0" turns on only date
    // ranges, and so does " 0 " after trimming, but "00" and "" do not.
    void enabled_data() {
        QTest::addColumn<QString>("days");  // Sunday first
        QTest::addColumn<QString>("activeGroup");
        QTest::addColumn<bool>("noAlarm");
        // alarm fields, time and function, record editing, date ranges
        QTest::addColumn<QString>("expected");
        QTest::newRow("schedule 3, days") << "0100000"
                                          << "3" << false << "1110";
        QTest::newRow("schedule 3, no day") << "0000000"
                                            << "3" << false << "0110";
        QTest::newRow("date ranges, no day") << "0000000"
                                             << "0" << false << "0001";
        QTest::newRow("date ranges, days") << "1111111"
                                           << "0" << false << "1001";
        QTest::newRow("padded 0") << "1000000"
                                  << " 0 " << false << "1001";
        QTest::newRow("00 is no date-range mode") << "1000000"
                                                  << "00" << false << "1110";
        QTest::newRow("empty schedule") << "1000000"
                                        << "" << false << "1110";
        // A day value of 2 counts as ticked, just as 1 does, so the alarm fields stay on.
        QTest::newRow("grey day counts") << "0000002"
                                         << "3" << false << "1110";
        // A No Alarm record leaves only record editing on in a numbered schedule, and only date
        // ranges in date-range mode.
        QTest::newRow("No Alarm record") << "1111111"
                                         << "3" << true << "0010";
        QTest::newRow("No Alarm, date ranges") << "1111111"
                                               << "0" << true << "0001";
    }
    // Turns the day string into the seven integers editorEnabled takes, then prints the four
    // returned flags back as digits, so each row compares as a single string.
    void enabled() {
        QFETCH(QString, days);
        QFETCH(QString, activeGroup);
        QFETCH(bool, noAlarm);
        QFETCH(QString, expected);
        std::array<int, 7> values{};
        // digitValue turns each character into its number, so "0000002" gives Saturday the value
        // 2.
        for (int d = 0; d < 7; ++d) values[d] = days[d].digitValue();
        const EditorEnabled e = editorEnabled(values, activeGroup, noAlarm);
        const QString got = QString::number(e.alarmFields) + QString::number(e.timeAndFunction) +
                            QString::number(e.recordEditing) + QString::number(e.dateRanges);
        QCOMPARE(got, expected);
    }

    // Only month/day/four-digit-year text is read. Surrounding spaces and leading zeros are
    // accepted, but the written form drops them, as " 03/04/2024 " becomes "3/4/2024".
    void dates_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("date");  // invalid: no date
        QTest::addColumn<QString>("written");
        QTest::newRow("1/1/2020") << "1/1/2020" << QDate(2020, 1, 1) << "1/1/2020";
        QTest::newRow("12/31/2000") << "12/31/2000" << QDate(2000, 12, 31) << "12/31/2000";
        QTest::newRow("leading zeros") << " 03/04/2024 " << QDate(2024, 3, 4) << "3/4/2024";
        QTest::newRow("day first is no date") << "31/12/2000" << QDate() << "";
        QTest::newRow("no such day") << "2/30/2024" << QDate() << "";
        QTest::newRow("two-digit year") << "1/1/20" << QDate() << "";
        QTest::newRow("iso") << "2020-01-01" << QDate() << "";
        QTest::newRow("words") << "not a date" << QDate() << "";
        QTest::newRow("empty") << "" << QDate() << "";
    }
    void dates() {
        QFETCH(QString, text);
        QFETCH(QDate, date);
        QFETCH(QString, written);
        const std::optional<QDate> read = dateFromText(text);
        // An invalid QDate in a row means the text must not read as a date at all.
        QCOMPARE(read.has_value(), date.isValid());
        if (date.isValid()) {
            QCOMPARE(*read, date);
            // Round trip: the date read back must be written in the data.ini form given in the
            // row.
            QCOMPARE(dateText(*read), written);
        }
    }

    // Paths under the program folder are shown relative to it. Any other path is shown whole.
    void fileTitle() {
        const qel::test::TestHome home;
        QCOMPARE(fileTitleOf(home.file("NewFile.QEL")), QStringLiteral("NewFile.QEL"));
        QCOMPARE(fileTitleOf(home.file("sub/A.qel")), QStringLiteral("sub/A.qel"));
        // Outside the program folder, and a folder whose name merely begins
        // like it: the whole path.
        QCOMPARE(fileTitleOf(QStringLiteral("/srv/site/B.qel")), QStringLiteral("/srv/site/B.qel"));
        QCOMPARE(fileTitleOf(home.path() + "x/C.qel"), home.path() + "x/C.qel");
        const QString longName = QString(300, QLatin1Char('n'));
        // A 300-character name is cut to a title of 255 characters.
        QCOMPARE(fileTitleOf(home.file(longName)).size(), 255);
    }
};

// Runs under a QCoreApplication, since these helpers create no widgets.
QTEST_GUILESS_MAIN(TestEditorRules)
#include "tst_editorrules.moc"
