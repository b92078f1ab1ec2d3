// The registry file and the module life cycle: registration keys, creation by
// ProgID and CLSID, unregistration, a read-only registry, unload answers and
// the module's exported symbols.
// ctest: LINK qelcom
// ctest: LINK QelComTest
#include "childprocess.h"
#include "creation.h"
#include "registry.h"
#include "specialfiles.h"
#include "testmodule/testmodule.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace qelcom;

namespace {

// Path of the QelComTest library that the tests load, register and inspect. It comes from the
// QEL_TARGET_FILE_QelComTest macro, so no test has to search for the library file.
const QString kModule = QStringLiteral(QEL_TARGET_FILE_QelComTest);

// Yields an empty array when the file cannot be opened, so a registry file that was never created
// compares equal to an empty one.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every value of the tree as "key|name=value" lines, keys in file order.
QStringList flatten(const RegTree& tree) {
    // Lines are collected depth first, so a key's own values come before the lines of its subkeys,
    // following the order of the file.
    QStringList out;
    // The lambda is held in a std::function so that it can call itself for each child key.
    std::function<void(const RegKey&, const QString&)> walk = [&](const RegKey& k,
                                                                  const QString& path) {
        // A key with neither values nor subkeys still gets a bare path line, for example "HKCR\\B"
        // or an emptied "HKCR\\TypeLib". A key that has only subkeys gets no line of its own.
        if (k.values().isEmpty() && k.children().empty()) out << path;
        // The unnamed default value is printed as "@", the same spelling the .reg text uses.
        for (const auto& [name, value] : k.values())
            out << path + u'|' + (name.isEmpty() ? QStringLiteral("@") : name) + u'=' +
                       value.toString();
        for (const auto& c : k.children()) walk(*c, path + u'\\' + c->name());
    };
    // Only hive 0 is walked, and every line it gives is prefixed "HKCR\\", so keys under other
    // hives such as HKLM never show up here. The const_cast only reaches hive(); the walk itself
    // only reads.
    for (const auto& c : const_cast<RegTree&>(tree).hive(0).children())
        walk(*c, QStringLiteral("HKCR\\") + c->name());
    return out;
}

// A child process that, once a byte comes through startFd, sets keys
// prefix0 .. prefix<count-1> one write each through the registry named
// registry; it exits 0 when every write succeeded.
pid_t setKeysInChild(const QString& registry, const QString& prefix, int count, int startFd,
                     int startWriteFd) {
    // The parent gets the child's pid back at once, or -1 when the fork fails. Only the child goes
    // on past this line.
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    // Only the test holds the other end: if it goes, the read ends.
    ::close(startWriteFd);
    char go = 0;
    // The child blocks until the test writes a byte. If every write end is closed first, read
    // returns 0 and the child exits with 2 without touching the registry.
    if (::read(startFd, &go, 1) != 1) ::_exit(2);
    // The variable is set after the fork, so each child writes through its own name for the file
    // while the parent's environment stays as it was.
    qputenv("QELCOM_REGISTRY", registry.toLocal8Bit());
    // Each key is a separate regSetValue call, so the two children's writes can interleave key by
    // key. _exit skips the parent's exit handlers, which the forked copy must not run.
    for (int i = 0; i < count; ++i)
        if (FAILED(regSetValue(prefix + QString::number(i), QString(), RegValue::fromText("1"))))
            ::_exit(1);
    ::_exit(0);
}

// Whether the child ended by itself with 0 within ms; one that did not is
// killed.
bool childSucceeds(pid_t pid, int ms) {
    int status = 0;
    const QDeadlineTimer deadline(ms);
    pid_t ended = 0;
    // Polls every 10 ms without blocking until the child ends or the deadline passes. If waitpid
    // returns -1, the loop also stops, and the pid check below then gives false.
    while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && !deadline.hasExpired())
        QThread::msleep(10);
    // On timeout the child is killed and then reaped, so it does not outlive the test as a zombie.
    if (ended == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return false;
    }
    // A child killed by a signal, or one that exits with 1 (a failed write) or 2 (no start byte),
    // counts as a failure.
    return ended == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// QtTest runs init before and cleanup after each slot. Each slot therefore starts with a new
// temporary folder and an empty registry path.
class TestRegistry : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void fileLayoutAndCase();
    void readingPassesOverDamagedLines_data();
    void readingPassesOverDamagedLines();
    void deleteTakesSubkeys();
    void twoNamesOneLock_data();
    void twoNamesOneLock();
    void readOnlyRefusesEveryWrite();
    void specialFileIsNoRegistry_data();
    void specialFileIsNoRegistry();
    void registerCreateUnregister();
    void unloadAnswers();
    void moduleLoadedOncePerPath();
    void missingModule();
    void exportsOnlyTheFourEntryPoints();

private:
    // Replaced in each init, which deletes the previous test's folder and everything in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Kept as the default registry path even by tests that point QELCOM_REGISTRY elsewhere. They
    // check that this file stays uncreated.
    QString m_file;
};

void TestRegistry::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_file = m_dir->filePath("registry.reg");
    qputenv("QELCOM_REGISTRY", m_file.toLocal8Bit());
    // The read-only flag is cleared both here and in cleanup. A test that fails after setting it
    // then cannot make the next test's writes fail.
    qunsetenv("QELCOM_REGISTRY_READONLY");
}

void TestRegistry::cleanup() {
    qunsetenv("QELCOM_REGISTRY_READONLY");
}

void TestRegistry::fileLayoutAndCase() {
    // The long hive name and the short "HKCR" both resolve to the same hive. The file always uses
    // the long name.
    QCOMPARE(regSetValue("HKEY_CLASSES_ROOT\\Some.Thing", "",
                         RegValue::fromText("A \"quoted\" \\ text")),
             S_OK);
    QCOMPARE(regSetValue("HKCR\\Some.Thing\\CLSID", "", RegValue::fromText("{X}")), S_OK);
    QCOMPARE(regSetValue("HKLM\\Software\\Vendor", "Count", RegValue::fromDword(10)), S_OK);
    // A value name that contains a newline is refused. The expected file has no HKEY_USERS
    // section, so the refused write leaves no key behind either.
    QCOMPARE(regSetValue("HKU\\.DEFAULT\\Control Panel", "Two\nLines", RegValue::fromText("x")),
             E_INVALIDARG);
    // An empty key is written as a bare header line with no values under it.
    QCOMPARE(regCreateKey("HKCR\\Some.Thing\\Control"), S_OK);
    // An unknown hive name is refused rather than created.
    QCOMPARE(regSetValue("HKEY_NOWHERE\\Key", "", RegValue::fromText("x")), E_INVALIDARG);

    // The file starts with the header line, and every key is followed by a blank line. Parents
    // made on the way appear as empty sections, like HKLM\Software. Quotes and backslashes are
    // escaped, and dwords are written as eight lowercase hex digits (10 becomes 0000000a).
    QCOMPARE(fileBytes(m_file), QByteArray("Windows Registry Editor Version 5.00\n\n"
                                           "[HKEY_CLASSES_ROOT\\Some.Thing]\n"
                                           "@=\"A \\\"quoted\\\" \\\\ text\"\n\n"
                                           "[HKEY_CLASSES_ROOT\\Some.Thing\\CLSID]\n"
                                           "@=\"{X}\"\n\n"
                                           "[HKEY_CLASSES_ROOT\\Some.Thing\\Control]\n\n"
                                           "[HKEY_LOCAL_MACHINE\\Software]\n\n"
                                           "[HKEY_LOCAL_MACHINE\\Software\\Vendor]\n"
                                           "\"Count\"=dword:0000000a\n\n"));

    // Lookups ignore case; names keep theirs.
    QCOMPARE(regQueryText("hkey_classes_root\\SOME.THING"), QString("A \"quoted\" \\ text"));
    // The value name "COUNT" finds the stored "Count".
    QCOMPARE(regQueryValue("HKLM\\software\\vendor", "COUNT")->dword, 10u);
    QCOMPARE(regSubkeys("HKCR\\some.thing"), QStringList({"CLSID", "Control"}));
    // Writing through "clsid" updates the existing "CLSID" key instead of adding a second one, so
    // the subkey list keeps its original spelling.
    QCOMPARE(regSetValue("HKCR\\SOME.THING\\clsid", "", RegValue::fromText("{Y}")), S_OK);
    QCOMPARE(regSubkeys("HKCR\\Some.Thing"), QStringList({"CLSID", "Control"}));
    QVERIFY(!regQueryValue("HKCR\\Some.Thing", "Other"));
    QVERIFY(!regKeyExists("HKCR\\Other"));

    // Another process's write is seen.
    QFile f(m_file);
    // The file is rewritten directly, as another process would do it. The next query rereads the
    // file, so the old keys are gone, and a file with no header line is still read.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[HKEY_CLASSES_ROOT\\Fresh]\n@=\"new\"\n");
    f.close();
    QCOMPARE(regQueryText("HKCR\\Fresh"), QString("new"));
    QVERIFY(!regKeyExists("HKCR\\Some.Thing"));
}

// Each row gives raw file bytes and the flattened lines that reading them must yield.
void TestRegistry::readingPassesOverDamagedLines_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("values");
    // CRLF line ends and ';' comment lines are accepted, and "dword:FF" is read as hex, giving
    // 255.
    QTest::newRow("crlf and comments")
        << QByteArray("; note\r\n[HKEY_CLASSES_ROOT\\A]\r\n@=\"1\"\r\n\"N\"=dword:FF\r\n")
        << QStringList{"HKCR\\A|@=1", "HKCR\\A|N=255"};
    // A value line that comes before any key header is dropped. Headers may use the short hive
    // name.
    QTest::newRow("value before any key")
        << QByteArray("@=\"1\"\n[HKCR\\A]\n\"x\"=\"2\"\n") << QStringList{"HKCR\\A|x=2"};
    // The values of a key under an unknown hive are dropped, but the keys that follow are still
    // read. B has no values, so it appears as a bare path.
    QTest::newRow("unknown hive drops its values")
        << QByteArray("[HKEY_OTHER\\A]\n@=\"1\"\n[HKCR\\B]\n") << QStringList{"HKCR\\B"};
    // Each damaged line is dropped on its own, and only the well-formed "k" line survives. The
    // damaged lines are: an unclosed quote, a dword longer than eight hex digits, a non-hex dword,
    // an empty quoted name, an unknown escape, and text after the closing quote.
    QTest::newRow("broken values")
        << QByteArray(
               "[HKCR\\A]\n@=\"open\n\"n\"=dword:123456789\n\"m\"=dword:xyz\n"
               "\"\"=\"empty name\"\n\"bad\\q\"=\"1\"\n@=\"ok\" trailing\n\"k\"=\"v\"\n")
        << QStringList{"HKCR\\A|k=v"};
    // A header without ']' opens no key, so the value after it has no key to belong to.
    QTest::newRow("unclosed key line") << QByteArray("[HKCR\\A\n@=\"1\"\n") << QStringList{};
    // The explicit length 6 keeps the NUL byte in the array. Bytes like these read as an empty
    // tree instead of failing.
    QTest::newRow("not text") << QByteArray("\x00\xff\xfe[\n\x01", 6) << QStringList{};
}

void TestRegistry::readingPassesOverDamagedLines() {
    QFETCH(QByteArray, text);
    QFETCH(QStringList, values);
    auto tree = RegTree::fromText(text);
    // Reading the written text again must give the same lines. This shows that dropped lines are
    // not carried into the output.
    QCOMPARE(flatten(*tree), values);
    // What was read is written back as it reads.
    QCOMPARE(flatten(*RegTree::fromText(tree->toText())), values);
}

void TestRegistry::deleteTakesSubkeys() {
    QCOMPARE(regSetValue("HKCR\\A\\B\\C", "", RegValue::fromText("c")), S_OK);
    QCOMPARE(regSetValue("HKCR\\A2", "", RegValue::fromText("keep")), S_OK);
    // Deletion matches "a" to "A" and removes B and C with it. The sibling A2 shares a name prefix
    // but stays, so keys are matched by whole name.
    QCOMPARE(regDeleteKey("HKCR\\a"), S_OK);
    QVERIFY(!regKeyExists("HKCR\\A\\B"));
    QCOMPARE(regQueryText("HKCR\\A2"), QString("keep"));
    // A second delete of the same key, or of the same value, reports a not-found error rather than
    // success.
    QCOMPARE(regDeleteKey("HKCR\\A"), hresultFromWin32(ERROR_FILE_NOT_FOUND));
    QCOMPARE(regDeleteValue("HKCR\\A2", ""), S_OK);
    QCOMPARE(regDeleteValue("HKCR\\A2", ""), hresultFromWin32(ERROR_FILE_NOT_FOUND));
}

// Two processes write at once, one through a link to the registry and one
// through its own name: every key of both is kept, also when the first
// write makes the file. exists: the registry is there before.
void TestRegistry::twoNamesOneLock_data() {
    // When true, the file already exists before the writers start. When false, the first write
    // between the two children creates it.
    QTest::addColumn<bool>("exists");
    QTest::newRow("registry there") << true;
    QTest::newRow("registry made by the writes") << false;
}

void TestRegistry::twoNamesOneLock() {
    QFETCH(bool, exists);
    // Separate folders give the link and the real file different directories and names. The
    // relative link target is resolved from the link's folder "a".
    QVERIFY(QDir(m_dir->path()).mkdir("a"));
    QVERIFY(QDir(m_dir->path()).mkdir("r"));
    const QString real = m_dir->filePath("r/registry.reg");
    const QString link = m_dir->filePath("a/reg.reg");
    QVERIFY(QFile::link("../r/registry.reg", link));
    qputenv("QELCOM_REGISTRY", real.toLocal8Bit());
    // The key written beforehand must survive both children's writes. In the other row, its
    // absence shows that nothing but the children created the file.
    if (exists) QCOMPARE(regSetValue("HKCR\\Before", "", RegValue::fromText("1")), S_OK);

    constexpr int kCount = 30;
    // Both children read the same pipe. "gg" gives each child exactly one byte, so neither starts
    // ahead of the other.
    int start[2];
    QVERIFY(::pipe(start) == 0);
    // Each child holds copies of both ends. The parent closes its read end and then its write end,
    // so a child that gets no byte reads end of file and exits instead of hanging.
    const pid_t viaLink = setKeysInChild(link, "HKCR\\ViaLink.", kCount, start[0], start[1]);
    const pid_t viaName = setKeysInChild(real, "HKCR\\ViaName.", kCount, start[0], start[1]);
    ::close(start[0]);
    // Both go at once, or see the pipe closed when a fork failed.
    const bool started = viaLink > 0 && viaName > 0 && ::write(start[1], "gg", 2) == 2;
    ::close(start[1]);
    // Children are reaped even when starting failed; they then exit with 2 quickly. The 60-second
    // limit applies to each child.
    const bool linkDone = viaLink > 0 && childSucceeds(viaLink, 60000);
    const bool nameDone = viaName > 0 && childSucceeds(viaName, 60000);
    // The checks come only after both children have been reaped, so a failed check never leaves a
    // writer running.
    QVERIFY(started);
    QVERIFY2(linkDone && nameDone, "a writer failed or did not end");

    // The writes through the link left it a symbolic link rather than replacing it with a regular
    // file.
    QVERIFY(QFileInfo(link).isSymLink());
    // Every lost key is collected, so the failure message names all of them.
    QStringList missing;
    for (const char* prefix : {"HKCR\\ViaLink.", "HKCR\\ViaName."})
        for (int i = 0; i < kCount; ++i)
            if (!regKeyExists(prefix + QString::number(i))) missing << prefix + QString::number(i);
    QVERIFY2(missing.isEmpty(), qPrintable("lost: " + missing.join(' ')));
    QCOMPARE(regKeyExists("HKCR\\Before"), exists);
}

void TestRegistry::readOnlyRefusesEveryWrite() {
    QCOMPARE(regSetValue("HKCR\\A", "", RegValue::fromText("1")), S_OK);
    // The raw bytes are kept so that any change to the file at all, not only a changed value,
    // shows up below.
    const QByteArray before = fileBytes(m_file);
    qputenv("QELCOM_REGISTRY_READONLY", "1");
    QCOMPARE(regSetValue("HKCR\\A", "", RegValue::fromText("2")), E_ACCESSDENIED);
    QCOMPARE(regCreateKey("HKCR\\B"), E_ACCESSDENIED);
    QCOMPARE(regDeleteKey("HKCR\\A"), E_ACCESSDENIED);
    const LoadedModule* m = nullptr;
    // Loading the module is not a write, so it works in read-only mode. Only the module's register
    // and unregister calls are refused.
    QCOMPARE(loadModule(kModule, &m), S_OK);
    QCOMPARE(m->registerServer(), E_ACCESSDENIED);
    QCOMPARE(m->unregisterServer(), E_ACCESSDENIED);
    QCOMPARE(fileBytes(m_file), before);
    // Reads still work while writes are refused.
    QCOMPARE(regQueryText("HKCR\\A"), QString("1"));
}

// A FIFO, a device or a file over the limit is not read: the registry is
// empty at once and a write is refused.
void TestRegistry::specialFileIsNoRegistry_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("device") << "device";
    QTest::newRow("over the limit") << "large";
}

// Each row points the registry at a file that must not be read. For the device, the path is a link
// to /dev/zero placed in the helper's folder.
void TestRegistry::specialFileIsNoRegistry() {
    QFETCH(QString, kind);
    qel::test::SpecialFiles files;
    QString path = files.path(QStringLiteral("zero"));
    if (kind == QLatin1String("fifo")) path = files.fifo();
    // Through a link, so that the lock file beside it is made in the test's folder.
    if (kind == QLatin1String("device")) QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    // A sparse file that starts with a valid key and is 17 << 20 = 17,825,792 bytes long. If the
    // file were read, key A would be found, so its absence shows that it was not.
    if (kind == QLatin1String("large"))
        path = files.sparse("[HKEY_CLASSES_ROOT\\A]\n@=\"x\"\n", 17 << 20);
    qputenv("QELCOM_REGISTRY", path.toLocal8Bit());
    // The results sit behind shared pointers captured by value, so the lambda never refers to this
    // function's locals. They are atomic because they are written inside the lambda and read here.
    auto found = std::make_shared<std::atomic<bool>>(true);
    auto written = std::make_shared<std::atomic<HRESULT>>(S_OK);
    const bool returned = qel::test::returnsWithin(10000, [found, written] {
        *found = regKeyExists(QStringLiteral("HKCR\\A"));
        *written = regSetValue(QStringLiteral("HKCR\\B"), QString(), RegValue::fromText("1"));
    });
    // The path is restored right after the call, before any check that could end the test.
    qputenv("QELCOM_REGISTRY", m_file.toLocal8Bit());
    QVERIFY2(returned, "the registry read blocked");
    QVERIFY(!*found);
    QCOMPARE(written->load(), REGDB_E_READREGDB);
    // The refused write did not fall back to the default registry path.
    QVERIFY(!QFile::exists(m_file));
}

void TestRegistry::registerCreateUnregister() {
    // A shared parent with a foreign class in it, and a foreign ProgID of the same name.
    QCOMPARE(regSetValue("HKCR\\CLSID\\{11111111-2222-3333-4444-555555555555}", "",
                         RegValue::fromText("Other")),
             S_OK);
    const LoadedModule* m = nullptr;
    QCOMPARE(loadModule(kModule, &m), S_OK);
    // All four entry points must have been resolved before any of them is called.
    QVERIFY(m->registerServer && m->unregisterServer && m->getClassObject && m->canUnloadNow);
    QCOMPARE(m->registerServer(), S_OK);

    const QString path = m->path;
    // The lines are in file order: first the foreign class that was there beforehand, then each
    // class's keys, then the ProgIDs. Part has no version-independent ProgID and no
    // ThreadingModel. Only Widget and Control get a CurVer key.
    const QStringList expected = {
        "HKCR\\CLSID\\{11111111-2222-3333-4444-555555555555}|@=Other",
        "HKCR\\CLSID\\{0B7C31A2-5D2E-4F43-9D11-7A6B4C3E2F01}|@=Widget Class",
        "HKCR\\CLSID\\{0B7C31A2-5D2E-4F43-9D11-7A6B4C3E2F01}\\ProgID|@=ComTest.Widget.1",
        "HKCR\\CLSID\\{0B7C31A2-5D2E-4F43-9D11-7A6B4C3E2F01}\\VersionIndependentProgID|@=ComTest."
        "Widget",
        "HKCR\\CLSID\\{0B7C31A2-5D2E-4F43-9D11-7A6B4C3E2F01}\\InprocServer32|@=" + path,
        "HKCR\\CLSID\\{0B7C31A2-5D2E-4F43-9D11-7A6B4C3E2F01}\\InprocServer32|ThreadingModel="
        "Apartment",
        "HKCR\\CLSID\\{0B7C31A2-5D2E-4F43-9D11-7A6B4C3E2F02}|@=Gadget Class",
        "HKCR\\CLSID\\{0B7C31A2-5D2E-4F43-9D11-7A6B4C3E2F02}\\ProgID|@=ComTest.Gadget.1",
        "HKCR\\CLSID\\{0B7C31A2-5D2E-4F43-9D11-7A6B4C3E2F02}\\VersionIndependentProgID|@=ComTest."
        "Gadget",
        "HKCR\\CLSID\\{0B7C31A2-5D2E-4F43-9D11-7A6B4C3E2F02}\\InprocServer32|@=" + path,
        "HKCR\\CLSID\\{0B7C31A2-5D2E-4F43-9D11-7A6B4C3E2F02}\\InprocServer32|ThreadingModel=both",
        "HKCR\\CLSID\\{0B7C31A2-5D2E-4F43-9D11-7A6B4C3E2F03}|@=Part Class",
        "HKCR\\CLSID\\{0B7C31A2-5D2E-4F43-9D11-7A6B4C3E2F03}\\ProgID|@=ComTest.Part.1",
        "HKCR\\CLSID\\{0B7C31A2-5D2E-4F43-9D11-7A6B4C3E2F03}\\InprocServer32|@=" + path,
        "HKCR\\CLSID\\{0B7C31A2-5D2E-4F43-9D11-7A6B4C3E2F04}|@=Test Control",
        "HKCR\\CLSID\\{0B7C31A2-5D2E-4F43-9D11-7A6B4C3E2F04}\\ProgID|@=ComTest.Control.1",
        "HKCR\\CLSID\\{0B7C31A2-5D2E-4F43-9D11-7A6B4C3E2F04}\\VersionIndependentProgID|@=ComTest."
        "Control",
        "HKCR\\CLSID\\{0B7C31A2-5D2E-4F43-9D11-7A6B4C3E2F04}\\InprocServer32|@=" + path,
        "HKCR\\CLSID\\{0B7C31A2-5D2E-4F43-9D11-7A6B4C3E2F04}\\InprocServer32|ThreadingModel="
        "Apartment",
        "HKCR\\CLSID\\{0B7C31A2-5D2E-4F43-9D11-7A6B4C3E2F05}|@=Test Control Page",
        "HKCR\\CLSID\\{0B7C31A2-5D2E-4F43-9D11-7A6B4C3E2F05}\\ProgID|@=ComTest.ControlPage.1",
        "HKCR\\CLSID\\{0B7C31A2-5D2E-4F43-9D11-7A6B4C3E2F05}\\InprocServer32|@=" + path,
        "HKCR\\ComTest.Widget.1|@=Widget Class",
        "HKCR\\ComTest.Widget.1\\CLSID|@={0B7C31A2-5D2E-4F43-9D11-7A6B4C3E2F01}",
        "HKCR\\ComTest.Widget|@=Widget Class",
        "HKCR\\ComTest.Widget\\CLSID|@={0B7C31A2-5D2E-4F43-9D11-7A6B4C3E2F01}",
        "HKCR\\ComTest.Widget\\CurVer|@=ComTest.Widget.1",
        "HKCR\\ComTest.Gadget.1|@=Gadget Class",
        "HKCR\\ComTest.Gadget.1\\CLSID|@={0B7C31A2-5D2E-4F43-9D11-7A6B4C3E2F02}",
        "HKCR\\ComTest.Gadget|@=Gadget Class",
        "HKCR\\ComTest.Gadget\\CLSID|@={0B7C31A2-5D2E-4F43-9D11-7A6B4C3E2F02}",
        "HKCR\\ComTest.Part.1|@=Part Class",
        "HKCR\\ComTest.Part.1\\CLSID|@={0B7C31A2-5D2E-4F43-9D11-7A6B4C3E2F03}",
        "HKCR\\ComTest.Control.1|@=Test Control",
        "HKCR\\ComTest.Control.1\\CLSID|@={0B7C31A2-5D2E-4F43-9D11-7A6B4C3E2F04}",
        "HKCR\\ComTest.Control|@=Test Control",
        "HKCR\\ComTest.Control\\CLSID|@={0B7C31A2-5D2E-4F43-9D11-7A6B4C3E2F04}",
        "HKCR\\ComTest.Control\\CurVer|@=ComTest.Control.1",
        "HKCR\\ComTest.ControlPage.1|@=Test Control Page",
        "HKCR\\ComTest.ControlPage.1\\CLSID|@={0B7C31A2-5D2E-4F43-9D11-7A6B4C3E2F05}",
    };
    const QStringList typeLib = {
        "HKCR\\TypeLib\\{0B7C31A2-5D2E-4F43-9D11-7A6B4C3E2F00}\\1.0|@=QelComTest 1.0 Type Library",
        "HKCR\\TypeLib\\{0B7C31A2-5D2E-4F43-9D11-7A6B4C3E2F00}\\1.0\\0\\linux|@=" + path,
        "HKCR\\TypeLib\\{0B7C31A2-5D2E-4F43-9D11-7A6B4C3E2F00}\\1.0\\FLAGS|@=0",
    };
    // The first 22 lines are the whole CLSID section: 1 foreign line plus 5, 5, 3, 5 and 3 for the
    // classes. The type-library keys fall between that section and the ProgID keys in file order.
    QCOMPARE(flatten(*registrySnapshot()), expected.mid(0, 22) + typeLib + expected.mid(22));
    // Registering twice yields the same snapshot, with no duplicate keys or values.
    QCOMPARE(m->registerServer(), S_OK);  // again: the same keys
    QCOMPARE(flatten(*registrySnapshot()), expected.mid(0, 22) + typeLib + expected.mid(22));

    // Each case gives the name passed to createInstance, the expected result, and the text Kind()
    // must return.
    struct Case {
        const char* name;
        HRESULT result;
        const char* kind;
    };
    // Covered here: ProgIDs looked up regardless of case, a lowercase CLSID string, a registered
    // class the module does not serve, an unknown ProgID, an unregistered CLSID, and a name
    // containing a backslash.
    for (const Case& c :
         {Case{"ComTest.Widget", S_OK, "widget"}, Case{"comtest.widget.1", S_OK, "widget"},
          Case{"ComTest.Gadget", S_OK, "gadget"},
          Case{"{0b7c31a2-5d2e-4f43-9d11-7a6b4c3e2f02}", S_OK, "gadget"},
          Case{"ComTest.Part.1", CLASS_E_CLASSNOTAVAILABLE, ""},
          Case{"ComTest.Missing", CO_E_CLASSSTRING, ""},
          Case{"{0B7C31A2-5D2E-4F43-9D11-7A6B4C3E2F09}", REGDB_E_CLASSNOTREG, ""},
          Case{"Bad\\Name", CO_E_CLASSSTRING, ""}}) {
        ComPtr<comtest::ITestKind> object;
        QCOMPARE(createInstance(QString::fromUtf8(c.name), &object), c.result);
        // An object is handed out only when creation succeeds.
        QCOMPARE(bool(object), SUCCEEDED(c.result));
        if (object) {
            Bstr kind;
            QCOMPARE(object->Kind(kind.out()), S_OK);
            QCOMPARE(kind.toQString(), QString::fromUtf8(c.kind));
        }
    }

    // A version-independent ProgID follows CurVer.
    QCOMPARE(regSetValue("HKCR\\ComTest.Widget.1\\CLSID", "",
                         RegValue::fromText(guidToString(comtest::kGadgetClsid))),
             S_OK);
    CLSID clsid;
    // The lookup follows CurVer to ComTest.Widget.1, whose CLSID now names Gadget. It does not use
    // ComTest.Widget's own CLSID subkey.
    QCOMPARE(clsidFromProgId("ComTest.Widget", &clsid), S_OK);
    QVERIFY(clsid == comtest::kGadgetClsid);
    // A ProgID taken over by another class is that class's to remove.
    QCOMPARE(m->unregisterServer(), S_OK);
    // The first two lines are the foreign class and the emptied TypeLib key, as in the final
    // snapshot below. ComTest.Widget.1 is kept because its CLSID no longer names Widget.
    QCOMPARE(
        flatten(*registrySnapshot()).mid(2),
        QStringList({"HKCR\\ComTest.Widget.1|@=Widget Class",
                     "HKCR\\ComTest.Widget.1\\CLSID|@={0B7C31A2-5D2E-4F43-9D11-7A6B4C3E2F02}"}));
    // The kept key is removed so that registering starts again from the module's own keys.
    QCOMPARE(regDeleteKey("HKCR\\ComTest.Widget.1"), S_OK);
    QCOMPARE(m->registerServer(), S_OK);

    QCOMPARE(m->unregisterServer(), S_OK);
    // The shared parents stay.
    QCOMPARE(flatten(*registrySnapshot()),
             QStringList(
                 {"HKCR\\CLSID\\{11111111-2222-3333-4444-555555555555}|@=Other", "HKCR\\TypeLib"}));
    QVERIFY(regKeyExists("HKCR\\TypeLib"));
    // A second unregister finds no type library and reports that, while CLSID still stays.
    QCOMPARE(m->unregisterServer(), TYPE_E_LIBNOTREGISTERED);
    QVERIFY(regKeyExists("HKCR\\CLSID"));
}

void TestRegistry::unloadAnswers() {
    const LoadedModule* m = nullptr;
    QCOMPARE(loadModule(kModule, &m), S_OK);
    // With no objects and no locks, the module may be unloaded.
    QCOMPARE(m->canUnloadNow(), S_OK);
    ComPtr<IClassFactory> factory;
    QCOMPARE(m->getClassObject(&comtest::kWidgetClsid, &IClassFactory::kIid, factory.outVoid()),
             S_OK);
    void* out = nullptr;
    // Part is registered but not served by the module, matching the createInstance case above.
    QCOMPARE(m->getClassObject(&comtest::kPartClsid, &IClassFactory::kIid, &out),
             CLASS_E_CLASSNOTAVAILABLE);
    QCOMPARE(m->getClassObject(nullptr, &IClassFactory::kIid, &out), E_POINTER);
    // Holding a class factory alone does not keep the module loaded. A live object does.
    QCOMPARE(m->canUnloadNow(), S_OK);
    ComPtr<comtest::ITestKind> object;
    QCOMPARE(factory->CreateInstance(nullptr, comtest::ITestKind::kIid, object.outVoid()), S_OK);
    QCOMPARE(m->canUnloadNow(), S_FALSE);
    object.reset();
    QCOMPARE(m->canUnloadNow(), S_OK);
    QCOMPARE(factory->LockServer(1), S_OK);
    factory.reset();
    // The lock count belongs to the module, not to one factory, so the unlock below goes through a
    // newly fetched factory.
    QCOMPARE(m->canUnloadNow(), S_FALSE);  // the lock outlives the factory reference
    QCOMPARE(m->getClassObject(&comtest::kWidgetClsid, &IClassFactory::kIid, factory.outVoid()),
             S_OK);
    QCOMPARE(factory->LockServer(0), S_OK);
    QCOMPARE(m->canUnloadNow(), S_OK);
}

void TestRegistry::moduleLoadedOncePerPath() {
    const LoadedModule* a = nullptr;
    const LoadedModule* b = nullptr;
    QCOMPARE(loadModule(kModule, &a), S_OK);
    const QString link = m_dir->filePath("link.so");
    QVERIFY(QFile::link(kModule, link));
    QCOMPARE(loadModule(link, &b), S_OK);
    // A link to the same file yields the same LoadedModule, so modules are identified by the file
    // they resolve to, not by the path string.
    QCOMPARE(a, b);
}

void TestRegistry::missingModule() {
    const LoadedModule* m = nullptr;
    QCOMPARE(loadModule(m_dir->filePath("none.so"), &m), hresultFromWin32(ERROR_MOD_NOT_FOUND));
    // On failure the output pointer stays null.
    QCOMPARE(m, nullptr);
    QFile junk(m_dir->filePath("junk.so"));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("not a library");
    junk.close();
    QCOMPARE(regSetValue(clsidKey(comtest::kWidgetClsid) + "\\InprocServer32", "",
                         RegValue::fromText(junk.fileName())),
             S_OK);
    void* out = nullptr;
    // A registered server file that is not a library fails with the same code as a missing one,
    // and lastModuleError keeps the loader's message.
    QCOMPARE(createInstance(comtest::kWidgetClsid, IUnknown::kIid, &out),
             hresultFromWin32(ERROR_MOD_NOT_FOUND));
    QVERIFY(!lastModuleError().isEmpty());
}

void TestRegistry::exportsOnlyTheFourEntryPoints() {
    const auto symbols = qel::test::exportedSymbols(kModule);
    // When nm cannot be run, the helper returns no list and the test is skipped rather than
    // failed.
    if (!symbols) QSKIP("nm is not available");
    // The names must be exactly these four, in this order.
    QCOMPARE(*symbols, QStringList({"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                    "DllUnregisterServer"}));
}

// The moc include is needed because a Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestRegistry)
#include "tst_registry.moc"
