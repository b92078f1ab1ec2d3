// ReadIni and WriteIni: key case, line breaks, the read limit, and what a
// failed write does.
#include "childprocess.h"
#include "inihelpers.h"
#include "testsupport.h"

#include <QtTest>

using namespace qel;
using qel::test::FileSizeLimit;
using qel::test::ScriptedUi;
using qel::test::TestHome;

// Each test runs in its own TestHome, so dataIniPath points into a fresh folder every time.
class TestIniHelpers : public QObject {
    Q_OBJECT
private slots:
    void missingFileGivesDefaultsAndFirstWriteCreatesIt();
    void keysAreStoredUpperAndReadInAnyCase();
    void lineBreaks_data();
    void lineBreaks();
    void readIsCutTo749_data();
    void readIsCutTo749();
    void dataIniPathFollowsTheProgramFolder();
    void failedWriteKeepsOldContentAndIsReportedOnce_data();
    void failedWriteKeepsOldContentAndIsReportedOnce();
};

void TestIniHelpers::missingFileGivesDefaultsAndFirstWriteCreatesIt() {
    TestHome home;
    ScriptedUi ui;
    // Reading a missing file returns the default and does not create the file.
    QCOMPARE(ReadIni("Main", "ClockAddr", "0", dataIniPath()), "0");
    QCOMPARE(ReadIni("CommMethod", "RemoteIP", "255.255.255.255", dataIniPath()),
             "255.255.255.255");
    QVERIFY(!QFile::exists(home.file("data.ini")));

    WriteIni("Main", "ClockAddr", " 5", dataIniPath());
    // The first write creates the file with the section header and the key in upper case, with
    // CRLF line ends; the leading blank of " 5" is kept on disk.
    QCOMPARE(home.read("data.ini"), QByteArray("[Main]\r\nCLOCKADDR= 5\r\n"));
    QCOMPARE(ReadIni("Main", "ClockAddr", "0", dataIniPath()), "5");  // blanks trimmed
    // A write that succeeds shows no message box.
    QVERIFY(ui.boxes.isEmpty());
}

void TestIniHelpers::keysAreStoredUpperAndReadInAnyCase() {
    TestHome home;
    // Key lookup ignores case, and the lower-case write replaces the same line, so the file still
    // holds one RECEIVERMODULE entry.
    WriteIni("Communications", "ReceiverModule", "1", dataIniPath());
    QCOMPARE(ReadIni("Communications", "Receivermodule", "0", dataIniPath()), "1");
    WriteIni("Communications", "receivermodule", "2", dataIniPath());
    QCOMPARE(home.read("data.ini"), QByteArray("[Communications]\r\nRECEIVERMODULE=2\r\n"));
}

void TestIniHelpers::lineBreaks_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("readBack");

    QTest::newRow("one line") << "plain" << QByteArray("plain") << "plain";
    // A line break is stored as "~13", and reading turns each "~13" back into CRLF, so
    // "first\r\nsecond" is stored as "first~13second".
    QTest::newRow("two lines") << "first\r\nsecond" << QByteArray("first~13second")
                               << "first\r\nsecond";
    QTest::newRow("three lines") << "a\r\nb\r\nc" << QByteArray("a~13b~13c") << "a\r\nb\r\nc";
    // A lone LF and a lone CR each become one stored break and read back as CRLF.
    QTest::newRow("lone LF and lone CR") << "a\nb\rc" << QByteArray("a~13b~13c") << "a\r\nb\r\nc";
    // A "~13" typed by hand looks the same as a stored break, so it reads back as a line break.
    QTest::newRow("typed ~13") << "a~13b" << QByteArray("a~13b") << "a\r\nb";
    QTest::newRow("trailing line break") << "a\r\n" << QByteArray("a~13") << "a\r\n";
}

void TestIniHelpers::lineBreaks() {
    QFETCH(QString, value);
    QFETCH(QByteArray, stored);
    QFETCH(QString, readBack);
    TestHome home;
    WriteIni("Main", "Note", value, dataIniPath());
    QCOMPARE(home.read("data.ini"), "[Main]\r\nNOTE=" + stored + "\r\n");
    QCOMPARE(ReadIni("Main", "Note", "", dataIniPath()), readBack);
}

void TestIniHelpers::readIsCutTo749_data() {
    QTest::addColumn<bool>("stored");  // else passed as the default
    QTest::newRow("stored value") << true;
    QTest::newRow("default") << false;
}

void TestIniHelpers::readIsCutTo749() {
    QFETCH(bool, stored);
    TestHome home;
    QString value;
    // 800 characters running a to z over and over; the result is cut to the first 749 whether it
    // comes from the file or from the default.
    for (int i = 0; i < 800; ++i) value += QChar('a' + i % 26);
    if (stored) WriteIni("Main", "Long", value, dataIniPath());
    QCOMPARE(ReadIni("Main", "Long", stored ? "" : value, dataIniPath()), value.left(749));
}

void TestIniHelpers::dataIniPathFollowsTheProgramFolder() {
    TestHome first;
    const QString a = dataIniPath();
    // The path is data.ini in the current TestHome folder, and while the inner TestHome exists its
    // folder is used.
    QCOMPARE(a, first.file("data.ini"));
    {
        TestHome second;
        QCOMPARE(dataIniPath(), second.file("data.ini"));
    }
}

void TestIniHelpers::failedWriteKeepsOldContentAndIsReportedOnce_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("disk full half-way") << "full";
    QTest::newRow("folder cannot be written") << "readonly";
    QTest::newRow("file cannot be read") << "unreadable";
}

void TestIniHelpers::failedWriteKeepsOldContentAndIsReportedOnce() {
    QFETCH(QString, how);
    TestHome home;
    ScriptedUi ui;
    // A file bigger than the size limit below, so that its rewrite breaks off.
    QByteArray old = "[Main]\r\nCLOCKADDR=12\r\n[Notes]\r\n";
    for (int i = 0; i < 100; ++i) old += "NOTE" + QByteArray::number(i) + "=something\r\n";
    home.write("data.ini", old);

    std::optional<FileSizeLimit> limit;
    if (how == "full") {
        // The limit holds until limit.reset(), so the rewrite breaks off partway.
        limit.emplace(512);  // the file is about 1.6 kB
    } else if (how == "readonly") {
        if (qel::test::rowRanAsOrdinaryUser()) return;
        // The folder can be read and entered but not written, so no new file can be made in it.
        QFile::setPermissions(home.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    } else {
        if (qel::test::rowRanAsOrdinaryUser()) return;
        // The file can be written but not read.
        QFile::setPermissions(home.file("data.ini"), QFileDevice::WriteOwner);
    }

    // Both writes fail, yet only one message box appears, as checked below.
    WriteIni("Main", "ClockAddr", "34", dataIniPath());
    WriteIni("CommMethod", "RemoteIP", "127.0.0.9", dataIniPath());
    // Limit and permissions are put back before the file is read and compared with the old bytes.
    limit.reset();
    QFile::setPermissions(home.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile::setPermissions(home.file("data.ini"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    QCOMPARE(home.read("data.ini"), old);
    QVERIFY(iniWriteFailed());
    QCOMPARE(ui.boxes.size(), 1);
    QVERIFY(ui.boxes[0].text.contains("data.ini"));
    QCOMPARE(ui.boxes[0].style, int(MbExclamation));
    // No temporary file is left behind.
    QCOMPARE(QDir(home.path()).entryList(QDir::Files), QStringList{"data.ini"});

    // Once the folder can be written again, writes go on as before.
    WriteIni("Main", "ClockAddr", "34", dataIniPath());
    QCOMPARE(ReadIni("Main", "ClockAddr", "0", dataIniPath()), "34");
    QCOMPARE(ReadIni("Notes", "Note99", "", dataIniPath()), "something");
    QCOMPARE(ui.boxes.size(), 1);
}

QTEST_MAIN(TestIniHelpers)
#include "tst_inihelpers.moc"
