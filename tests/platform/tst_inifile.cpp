// The settings-file reader and writer: matching, layout of the rewritten file,
// Windows-1252 text, file permissions, and files that cannot be read whole.
#include "inifile.h"
#include "testsupport.h"
#include "watchdog.h"

#include <QFile>
#include <QtTest>
#include <sys/stat.h>

using namespace qel;
using qel::test::TestHome;

// Each slot pair below is data-driven in the Qt Test way: the _data slot builds rows, and the slot
// of the same name runs once per row and fetches the columns by name.
class TestIniFile : public QObject {
    Q_OBJECT
private slots:
    void read_data();
    void read();
    void write_data();
    void write();
    void newFileIsPrivateAndOldKeepsItsPermissions();
    void lineBreaksAreRefused_data();
    void lineBreaksAreRefused();
    void unreadableFileIsKept_data();
    void unreadableFileIsKept();
};

void TestIniFile::read_data() {
    QTest::addColumn<QByteArray>("content");  // empty: no file
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("value");

    // There are two sections with CRLF line ends, and the rows below look names up in both of
    // them, in other spellings and in the wrong section.
    const QByteArray file = "[Main]\r\nCLOCKADDR=12\r\n[CommMethod]\r\nREMOTEIP=127.0.0.5\r\n";
    QTest::newRow("missing file") << QByteArray() << "Main"
                                  << "ClockAddr" << false << "";
    QTest::newRow("missing section") << file << "Alarm"
                                     << "ClockAddr" << false << "";
    QTest::newRow("missing key") << file << "Main"
                                 << "Other" << false << "";
    // RemoteIP exists, but only under CommMethod, so a lookup in Main must stay inside the section
    // it matched.
    QTest::newRow("key of another section") << file << "Main"
                                            << "RemoteIP" << false << "";
    QTest::newRow("names ignore case") << file << "COMMMETHOD"
                                       << "remoteip" << true << "127.0.0.5";
    // Semicolon lines are skipped and the section name is trimmed inside its brackets. Key and
    // value lose the blanks around them, so "  7  " reads as "7".
    QTest::newRow("LF line ends, blanks around =")
        << QByteArray("; hand edited\n[ Main ]\n  ClockAddr  =   7  \n\nOther=x\n") << "main"
        << "clockaddr" << true << "7";
    QTest::newRow("last line without line end") << QByteArray("[Main]\r\nClockAddr=3") << "Main"
                                                << "ClockAddr" << true << "3";
    QTest::newRow("empty value") << QByteArray("[Main]\r\nClockAddr=\r\n") << "Main"
                                 << "ClockAddr" << true << "";
    // A and a are the same key once case is ignored, so the earlier line is returned: 1, not 2.
    QTest::newRow("first of two keys wins") << QByteArray("[Main]\r\nA=1\r\na=2\r\n") << "Main"
                                            << "A" << true << "1";
    // These bytes are Windows-1252, not Latin-1. Latin-1 would turn 0x80, 0x93 and 0x94 into
    // control characters instead of the characters in the expected string.
    QTest::newRow("Windows-1252 text")
        << QByteArray("[Main]\r\nName=Caf\xe9 \x80 \x93ok\x94\r\n") << "Main"
        << "Name" << true << QString::fromUtf8("Café € “ok”");
}

void TestIniFile::read() {
    QFETCH(QByteArray, content);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(bool, found);
    QFETCH(QString, value);
    TestHome home;
    // An empty row means there is no file at all, so an existing but empty file is not one of the
    // cases.
    if (!content.isEmpty()) home.write("data.ini", content);

    // A missing file, section or key gives an empty optional, not an empty string. The "empty
    // value" row tells the two apart.
    const std::optional<QString> got = iniReadValue(home.file("data.ini"), section, key);
    QCOMPARE(got.has_value(), found);
    if (found) QCOMPARE(*got, value);
}

void TestIniFile::write_data() {
    QTest::addColumn<QByteArray>("before");  // empty: no file
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");

    // Main ends with a blank line before Alarm, which lets the rows show where a new key goes
    // relative to that blank line.
    const QByteArray two = "[Main]\r\nA=1\r\nB=2\r\n\r\n[Alarm]\r\nC=3\r\n";
    QTest::newRow("creates the file") << QByteArray() << "Main"
                                      << "KEY"
                                      << "v" << QByteArray("[Main]\r\nKEY=v\r\n");
    // The match ignores case, but the rewritten line takes the caller's spelling, so "A=1" becomes
    // "a=9".
    QTest::newRow("replaces in place, whatever the case")
        << two << "main"
        << "a"
        << "9" << QByteArray("[Main]\r\na=9\r\nB=2\r\n\r\n[Alarm]\r\nC=3\r\n");
    // D goes right after B, before the blank line, not at the end of the file.
    QTest::newRow("appends the key after the last one of its section")
        << two << "Main"
        << "D"
        << "4" << QByteArray("[Main]\r\nA=1\r\nB=2\r\nD=4\r\n\r\n[Alarm]\r\nC=3\r\n");
    QTest::newRow("appends the key to the last section")
        << two << "ALARM"
        << "E"
        << "5" << QByteArray("[Main]\r\nA=1\r\nB=2\r\n\r\n[Alarm]\r\nC=3\r\nE=5\r\n");
    // A section that does not exist yet is added after the last line, with no blank line before
    // it.
    QTest::newRow("adds the section at the end")
        << two << "IP"
        << "F"
        << "6" << QByteArray("[Main]\r\nA=1\r\nB=2\r\n\r\n[Alarm]\r\nC=3\r\n[IP]\r\nF=6\r\n");
    // Every line end is rewritten as CRLF. Lines that are not touched, the comment and the blanks
    // around = are kept as they were.
    QTest::newRow("hand-edited LF file, blanks around =")
        << QByteArray("[Main]\n A = 1 \n; note\nB=2\n") << "Main"
        << "B"
        << "7" << QByteArray("[Main]\r\n A = 1 \r\n; note\r\nB=7\r\n");
    QTest::newRow("a key in another section is not touched")
        << two << "Alarm"
        << "A"
        << "8" << QByteArray("[Main]\r\nA=1\r\nB=2\r\n\r\n[Alarm]\r\nC=3\r\nA=8\r\n");
    // Ω has no Windows-1252 byte, so it is written as '?'.
    QTest::newRow("Windows-1252 text")
        << QByteArray() << "Main"
        << "N" << QString::fromUtf8("Café € Ω") << QByteArray("[Main]\r\nN=Caf\xe9 \x80 ?\r\n");
    // fromLatin1 gives U+0081, U+008D and U+009D. Windows-1252 has no character for these, and
    // each one is written back as its single byte.
    QTest::newRow("bytes Windows-1252 leaves undefined pass through")
        << QByteArray() << "Main"
        << "N" << QString::fromLatin1("\x81\x8d\x9d") << QByteArray("[Main]\r\nN=\x81\x8d\x9d\r\n");
}

void TestIniFile::write() {
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);
    TestHome home;
    if (!before.isEmpty()) home.write("data.ini", before);

    QString error;
    // If the write fails, its error text becomes the test's failure message.
    QVERIFY2(iniWriteValue(home.file("data.ini"), section, key, value, &error), qPrintable(error));
    QCOMPARE(home.read("data.ini"), after);
    // Nothing is left beside it.
    QCOMPARE(QDir(home.path()).entryList(QDir::Files), QStringList{"data.ini"});
}

void TestIniFile::newFileIsPrivateAndOldKeepsItsPermissions() {
    TestHome home;
    const QString created = home.file("data.ini");
    QVERIFY(iniWriteValue(created, "Main", "A", "1"));
    // The 0x7777 mask keeps only the read, write and execute flags of Qt's four permission groups.
    // A newly created file must be readable and writable by its owner alone.
    QCOMPARE(QFile::permissions(created) & 0x7777,
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                 QFileDevice::WriteUser);

    const QString shared = home.file("activity_ 1_ 2026.txt");
    home.write("activity_ 1_ 2026.txt", "[Activity Log]\r\n");
    const QFileDevice::Permissions rw_r_r = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ReadUser | QFileDevice::WriteUser |
                                            QFileDevice::ReadGroup | QFileDevice::ReadOther;
    // The existing file is set to rw-r--r-- first. After the rewrite it must still have those
    // bits, not the private mode a new file gets.
    QVERIFY(QFile::setPermissions(shared, rw_r_r));
    QVERIFY(iniWriteValue(shared, "Activity Log", "K", "v"));
    QCOMPARE(QFile::permissions(shared) & 0x7777, rw_r_r);
}

// Each row puts a CR or LF into one of the three names. Written out, it would break the line, and
// in the value row it would also add an [IP] section.
void TestIniFile::lineBreaksAreRefused_data() {
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::newRow("value") << "Main"
                           << "A"
                           << "x\r\n[IP]\r\nB=1";
    QTest::newRow("lone LF in value") << "Main"
                                      << "A"
                                      << "x\nB=1";
    QTest::newRow("key") << "Main"
                         << "A\rB"
                         << "1";
    QTest::newRow("section") << "Main]\n[IP"
                             << "A"
                             << "1";
}

void TestIniFile::lineBreaksAreRefused() {
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    TestHome home;
    const QByteArray before = "[Main]\r\nA=old\r\n";
    home.write("data.ini", before);

    QString error;
    QVERIFY(!iniWriteValue(home.file("data.ini"), section, key, value, &error));
    QVERIFY(!error.isEmpty());
    // A refused write reports why and leaves the file exactly as it was, byte for byte.
    QCOMPARE(home.read("data.ini"), before);
}

// A FIFO would block the reader; memory the process cannot reach fails
// part-way. Neither is read as settings nor rewritten from what came back.
void TestIniFile::unreadableFileIsKept_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error");
    QTest::newRow("FIFO") << "fifo"
                          << "not a regular file";
    QTest::newRow("read fails part-way") << "cut"
                                         << "cannot be read";
}

void TestIniFile::unreadableFileIsKept() {
    QFETCH(QString, kind);
    QFETCH(QString, error);
    TestHome home;
    const QString ini = home.file("data.ini");
    // mkfifo makes a FIFO that only the owner can access. In the other row, a symbolic link to
    // /proc/self/mem stands in for a file whose read fails part-way.
    if (kind == "fifo")
        QVERIFY(::mkfifo(QFile::encodeName(ini).constData(), 0600) == 0);
    else
        QVERIFY(QFile::link("/proc/self/mem", ini));
    // Opening a FIFO for reading blocks until a writer opens it, so the read and the write both
    // run while the watchdog is in scope.
    const qel::test::Watchdog limit("the settings file's read", 30);
    QCOMPARE(iniReadValue(ini, "Main", "A"), std::nullopt);
    QString why;
    QVERIFY(!iniWriteValue(ini, "Main", "A", "1", &why));
    QCOMPARE(why, error);
    // After the refused write the path is still a FIFO, or still a link to /proc/self/mem, so
    // nothing has replaced it with a regular file.
    const QFileInfo after(ini);
    QCOMPARE(after.isSymLink(), kind == "cut");
    QCOMPARE(after.isFile(), kind == "cut");
}

QTEST_MAIN(TestIniFile)
#include "tst_inifile.moc"
