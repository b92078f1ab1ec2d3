// comhost: registration commands with their codes and exit status, registry
// queries, and scripts with the exact lines they print.
// ctest: LINK comhost
// ctest: LINK QelComTest
// ctest: LINK Tonalis
#include "childprocess.h"
#include "smalldisk.h"

#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Paths of the built comhost program, the test COM module and the Tonalis module, taken from
// build-defined macros; kHost is started as a child process and the other two are passed to it as
// arguments.
const QString kHost = QStringLiteral(QEL_TARGET_FILE_comhost);
const QString kModule = QStringLiteral(QEL_TARGET_FILE_QelComTest);
const QString kControls = QStringLiteral(QEL_TARGET_FILE_Tonalis);

// Result of one child run: the exit code, which stays -1 unless set, and the collected output
// decoded as UTF-8, compared line for line by the tests.
struct Run {
    int exitCode = -1;
    QString out;
};

}  // namespace

class TestComHost : public QObject {
    Q_OBJECT
private slots:
    void init();
    void registration();
    void readOnlyRegistry();
    void registrationOnFullDisk_data();
    void registrationOnFullDisk();
    void script_data();
    void script();
    void scriptFromFile();
    void snapshot();

private:
    Run host(const QStringList& args, const QByteArray& input = {},
             const QStringList& extraEnv = {},
             std::source_location where = std::source_location::current());
    // Replaced before each test function, so every test has its own directory holding registry.reg
    // and any files its scripts write.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// QtTest calls this before every test function; replacing the pointer deletes the previous
// directory, so registrations made by one test never reach the next and each test starts with no
// registry file.
void TestComHost::init() {
    m_dir = std::make_unique<QTemporaryDir>();
}

// Each test compares the exit code; a host that crashes fails at once.
Run TestComHost::host(const QStringList& args, const QByteArray& input, const QStringList& extraEnv,
                      std::source_location where) {
    // Each run gets the system environment with QELCOM_REGISTRY pointed at this test's file and
    // QELCOM_REGISTRY_READONLY removed, so an outer setting cannot change the result; extraEnv
    // entries are then applied as NAME=VALUE.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QELCOM_REGISTRY", m_dir->filePath("registry.reg"));
    env.remove("QELCOM_REGISTRY_READONLY");
    // Splits at the first '=' only, so "A=b=c" sets A to "b=c".
    for (const QString& e : extraEnv) env.insert(e.section('=', 0, 0), e.section('=', 1));
    p.setProcessEnvironment(env);
    p.start(kHost, args);
    // Closing the write channel after the input lets a child that reads its script from standard
    // input reach the end of it.
    p.write(input);
    p.closeWriteChannel();
    // The caller's source location is passed on with the child, so a failure noticed while
    // finishing the run can point at the test line that started it.
    const qel::test::ChildRun ended = qel::test::finishChild(p, std::nullopt, 30000, where);
    return {ended.exitCode, QString::fromUtf8(ended.out)};
}

// The steps depend on each other: register creates the keys the queries read, and each regdelete
// or unregister is repeated to see the second one fail once the first has removed its target.
void TestComHost::registration() {
    Run r = host({"register", kModule});
    QCOMPARE(r.out, QString("0x00000000 The operation completed successfully.\n"));
    QCOMPARE(r.exitCode, 0);
    // A key path with no value name prints the key's default value.
    r = host({"regquery", "HKCR\\ComTest.Widget\\CurVer"});
    QCOMPARE(r.out, QString("ComTest.Widget.1\n"));
    QCOMPARE(r.exitCode, 0);
    // Key and value names in lower case still match the registered ones, so lookups ignore case.
    r = host({"regquery", "hkcr\\clsid\\{0B7C31A2-5D2E-4F43-9D11-7A6B4C3E2F02}\\InprocServer32",
              "threadingmodel"});
    QCOMPARE(r.out, QString("both\n"));
    // A missing value and a missing key both give exit code 1, while an existing key without a
    // default value prints an empty line.
    QCOMPARE(host({"regquery", "HKCR\\ComTest.Widget", "Nope"}).exitCode, 1);
    QCOMPARE(host({"regquery", "HKCR\\Nope"}).exitCode, 1);
    QCOMPARE(host({"regquery", "HKCR\\TypeLib"}).out, QString("\n"));  // no default value

    // Deleting a key removes its subkeys too, as the CLSID query under it then fails.
    QCOMPARE(host({"regdelete", "HKCR\\ComTest.Widget"}).exitCode, 0);
    QCOMPARE(host({"regquery", "HKCR\\ComTest.Widget\\CLSID"}).exitCode, 1);
    r = host({"regdelete", "HKCR\\ComTest.Widget"});
    QCOMPARE(r.out, QString("0x80070002 The system cannot find the file specified.\n"));
    QCOMPARE(r.exitCode, 1);

    // Unregistering still succeeds after part of the module's keys were deleted by hand.
    r = host({"unregister", kModule});
    QCOMPARE(r.out, QString("0x00000000 The operation completed successfully.\n"));
    QCOMPARE(r.exitCode, 0);
    r = host({"unregister", kModule});
    // The type library is gone already.
    QCOMPARE(r.out, QString("0x8002801D Library not registered.\n"));
    QCOMPARE(r.exitCode, 1);
    r = host({"register", m_dir->filePath("none.so")});
    QCOMPARE(r.out, QString("0x8007007E The specified module could not be found.\n"));
    QCOMPARE(r.exitCode, 1);
    // An unknown command exits with 2, kept apart from the 1 of an operation that failed.
    QCOMPARE(host({"bogus"}).exitCode, 2);
}

// The read-only flag goes in through extraEnv, because host removes any inherited copy; the
// register then fails and no registry file is created.
void TestComHost::readOnlyRegistry() {
    Run r = host({"register", kModule}, {}, {"QELCOM_REGISTRY_READONLY=1"});
    QCOMPARE(r.out, QString("0x80070005 Access is denied.\n"));
    QCOMPARE(r.exitCode, 1);
    QVERIFY(!QFile::exists(m_dir->filePath("registry.reg")));
}

// A registration or unregistration that does not fit keeps every library
// registered before and says the disk is full. leave: free bytes after
// filling; the registry is bigger than that. key: one the module registers.
void TestComHost::registrationOnFullDisk_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("key");
    QTest::addColumn<qint64>("leave");
    const QString widget = "HKCR\\ComTest.Widget\\CurVer";
    // Rows for both commands, each with a few bytes left and with no bytes left.
    QTest::newRow("register, nearly full") << "register" << kModule << widget << qint64(4096);
    QTest::newRow("register, full") << "register" << kModule << widget << qint64(0);
    QTest::newRow("unregister, nearly full") << "unregister" << kModule << widget << qint64(4096);
    QTest::newRow("unregister controls, full")
        << "unregister" << kControls << "HKCR\\TONALIS.KnobCtrl.1\\CLSID" << qint64(0);
}

// The directory becomes a 256 KiB disk, and the registry is seeded with an unrelated library whose
// value alone is 6000 bytes. A normal register then sets the baseline before the disk is filled,
// and the command under test must fail without touching the file or the key's value.
void TestComHost::registrationOnFullDisk() {
    QFETCH(QString, command);
    QFETCH(QString, module);
    QFETCH(QString, key);
    QFETCH(qint64, leave);
    qel::test::SmallDisk disk;
    // A non-empty string is the reason the small disk could not be mounted; the test is skipped
    // rather than failed.
    if (const QString why = disk.mount(m_dir->path(), 256 * 1024); !why.isEmpty())
        QSKIP(qPrintable(why));
    const QString registry = m_dir->filePath("registry.reg");
    QFile f(registry);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[HKEY_CLASSES_ROOT\\Other.Library]\n@=\"" + QByteArray(6000, 'o') + "\"\n");
    f.close();
    // Registering before filling gives a baseline file that holds both the seeded library and the
    // module's keys.
    QCOMPARE(host({"register", module}).exitCode, 0);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    // Checked non-empty further down, so the final comparison cannot pass on two empty outputs.
    const QString value = host({"regquery", key}).out;

    QVERIFY(disk.fill(leave));
    // The new registry, smaller or not, has no room beside the old one.
    Run r = host({command, module});
    QCOMPARE(r.out, QString("0x80070070 There is not enough space on the disk.\n"));
    QCOMPARE(r.exitCode, 1);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
    QVERIFY(!value.isEmpty());
    QCOMPARE(host({"regquery", key}).out, value);
}

// Each row is a script fed on standard input with the exact output expected; assignments and calls
// without a result print nothing, and a result prints its type and value.
void TestComHost::script_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("output");
    const QString w = "w = new ComTest.Widget\n";
    // Shows that property names ignore case (w.name) and that quotes, backslashes and newlines in
    // a string literal come back escaped as they were typed.
    QTest::newRow("properties")
        << w + "w.Name\nw.Name = \"a \\\"b\\\" \\\\ c\\nd\"\nw.name\n"
               "w.Level = -10\nw.Level\nw.Ratio = 0.9\nw.Ratio\n"
        << "str \"widget\"\nstr \"a \\\"b\\\" \\\\ c\\nd\"\ni2 -10\nr4 0.9\n";
    // Add(2) printing 12 beside Add(2, 3) printing 5 shows an omitted argument taking a default;
    // method names ignore case, and Touch runs with or without parentheses.
    QTest::newRow("methods and defaults") << w + "w.Add(2)\nw.ADD(2, 3)\nw.Touch()\nw.Touch\n"
                                                 "w.Describe(\"t\", 2.5, 1, True)\n"
                                          << "i4 12\ni4 5\nstr \"t/2.5/1/1\"\n";
    // Results of properties and methods are objects that can be chained or kept in a variable;
    // Item(2) and Item(3) give "two" and "three".
    QTest::newRow("chains and collections") << w + "w.Items.Count\nw.Items.Item(2)\n"
                                                   "v = w.Items\nv.Item(3)\nw.Sibling.Name\n"
                                            << "i4 3\nstr \"two\"\nstr \"three\"\nstr \"widget\"\n";
    // A name after & is passed by reference: Twice turns n from 4 into 8 and then 16, turns t from
    // "ab" into "abab", and creates a as "seen"; the literal "x" is passed by value.
    QTest::newRow("by reference")
        << w + "n = 4\nt = \"ab\"\nw.Twice(&n, &t, &a)\nn\nt\na\nw.Twice(&n, \"x\")\nn\n"
        << "i4 8\nstr \"abab\"\nstr \"seen\"\ni4 16\n";
    // Integer literals print as i4 and decimals as r8, and a variable name ignores case, so X
    // prints the 3 stored in x.
    QTest::newRow("literals") << "True\nFalse\nnothing\n2.5\n-7\n\"\"\nx = 3\nx\nX\n"
                              << "bool True\nbool False\nnothing\nr8 2.5\ni4 -7\nstr \"\"\ni4 3\n"
                                 "i4 3\n";
    // An object prints as "object"; v = w refers to the same widget, so putting 5 through v shows
    // as the string "5" through w.
    QTest::newRow("objects") << w + "w\nv = w\nv.Name = 5\nw.Name\n"
                             << "object\nstr \"5\"\n";
    // Each failing line prints one error and the script goes on, so the final w.Add(1) still
    // prints 11. 99999999999 exceeds the 32-bit range and 40000 exceeds the 16-bit range of Level,
    // and an unclosed call or string is a syntax error.
    QTest::newRow("errors and then on")
        << w + "w.Fail(-2147467259, True)\nw.Fail(-2147024809, False)\nw.Nope\nw.Add()\n"
               "w.Add(1, 2, 3)\nw.Add(\"x\")\nw.Add(99999999999)\nw.Level = 40000\n"
               "x = new Nope.Thing\ny\nnothing.Name\nw.Add(1\n\"open\nw.Add(1)\n"
        << "error 0x80004005 ComTest.Widget: Widget failed on purpose\n"
           "error 0x80070057 The parameter is incorrect.\n"
           "error 0x80020006 Unknown name.\n"
           "error 0x8002000F Parameter not optional.\n"
           "error 0x8002000E Invalid number of parameters.\n"
           "error 0x80020005 Type mismatch.\n"
           "error 0x8002000A Out of present range.\n"
           "error 0x8002000A Out of present range.\n"
           "error 0x800401F3 Invalid class string\n"
           "error 0x80020006 Unknown name: y\n"
           "error 0x80004003 Invalid pointer\n"
           "error 0x80004005 Syntax error\n"
           "error 0x80004005 Syntax error\n"
           "i4 11\n";
    // new runs the control's InitNew, so Caption starts as "Test"; save writes the control to a
    // file and load creates another from it with the same Level and Caption.
    const QString c = "c = new ComTest.Control\n";
    QTest::newRow("new runs InitNew; save and load")
        << c + "c.Caption\nc.Level = -3\nc.Caption = \"a b\"\nsave c %DIR%/c.txt\n"
               "d = load ComTest.Control \"%DIR%/c.txt\"\nd.Level\nd.Caption\n"
        << "str \"Test\"\ni2 -3\nstr \"a b\"\n";
    // An event fired at once prints before the next line's output, while Ping(6, True) prints its
    // event only during the wait, after Level printed 0.
    QTest::newRow("events now and after a wait")
        << c + "advise c\nc.Ping(5)\nc.Ping(6, True)\nc.Level\nwait 50\n"
        << "event Changed 5\ni2 0\nevent Changed 6\n";
    // An advised object lives while its events are printed; unadvise lets
    // the script release it.
    QTest::newRow("unadvise releases")
        << w + c +
               "advise c\nc.Ping(1)\nunadvise c\nc.Ping(2)\nw.Controls\nc = nothing\n"
               "w.Controls\nd = new ComTest.Control\nadvise d\nadvise d\nd = nothing\n"
               "w.Controls\nunadvise w\n"
        << "event Changed 1\ni4 1\ni4 0\ni4 1\nerror 0x80040200 Not advised\n";
    // The widget supports none of save, snapshot or advise. The control fails on a zero width, on
    // missing directories, on a path that is a directory, and on nothing put into a number.
    QTest::newRow("host command failures")
        << w +
               "save w %DIR%/w.txt\nsnapshot w 3 3 %DIR%/w.png\nadvise w\n"
               "e = load ComTest.Control %DIR%/missing.txt\n" +
               c +
               "snapshot c 0 3 %DIR%/c.png\nsave c %DIR%/no/such/dir.txt\n"
               "snapshot c 3 3 %DIR%/no/such/dir.png\nsnapshot c 3 3 %DIR%\n"
               "c.Ratio = nothing\n"
        << "error 0x80004002 No such interface supported\n"
           "error 0x80004002 No such interface supported\n"
           "error 0x80004002 No such interface supported\n"
           "error 0x80030002 Cannot read %DIR%/missing.txt\n"
           "error 0x80070057 The parameter is incorrect.\n"
           "error 0x80030003 Cannot write %DIR%/no/such/dir.txt\n"
           "error 0x80030003 Cannot write %DIR%/no/such/dir.png\n"
           "error 0x80030005 Cannot write %DIR%\n"
           "error 0x80020005 Type mismatch.\n";
    // Empty lines, lines of blanks and lines starting with an apostrophe produce no output.
    QTest::newRow("blank lines and comments") << "\n  \n' a comment\n1\n"
                                              << "i4 1\n";
}

// %DIR% is replaced in both script and expected output, so error messages that quote paths match
// exactly. The module is registered first because new looks classes up in this test's empty
// registry, and the exit code is 1 exactly when an error line is expected.
void TestComHost::script() {
    QFETCH(QString, script);
    QFETCH(QString, output);
    script.replace("%DIR%", m_dir->path());
    output.replace("%DIR%", m_dir->path());
    QCOMPARE(host({"register", kModule}).exitCode, 0);
    Run r = host({"run"}, script.toUtf8());
    QCOMPARE(r.out, output);
    QCOMPARE(r.exitCode, output.contains("error 0x") ? 1 : 0);
}

// A script can also come from a file named after run, where the ProgID with a version suffix works
// too; a missing script file exits with 2, like bad usage, not 1.
void TestComHost::scriptFromFile() {
    QCOMPARE(host({"register", kModule}).exitCode, 0);
    QFile f(m_dir->filePath("script.txt"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("w = new ComTest.Widget.1\nw.Add(1, 1)\n");
    f.close();
    QCOMPARE(host({"run", f.fileName()}).out, QString("i4 2\n"));
    QCOMPARE(host({"run", m_dir->filePath("missing.txt")}).exitCode, 2);
}

// A successful snapshot prints nothing and writes a PNG of the asked size; the last pixel of the
// 30 by 20 image, at (29, 19), has the colour set through Color.
void TestComHost::snapshot() {
    QCOMPARE(host({"register", kModule}).exitCode, 0);
    const QString file = m_dir->filePath("shot.png");
    Run r =
        host({"run"},
             ("c = new ComTest.Control\nc.Color = 255\nsnapshot c 30 20 " + file + "\n").toUtf8());
    QCOMPARE(r.out, QString());
    QCOMPARE(r.exitCode, 0);
    QImage shot(file);
    QCOMPARE(shot.size(), QSize(30, 20));
    QCOMPARE(shot.pixelColor(29, 19), QColor(255, 0, 0));
}

// The host under test runs as a child process, so this test needs no GUI application of its own.
QTEST_GUILESS_MAIN(TestComHost)
#include "tst_comhost.moc"
