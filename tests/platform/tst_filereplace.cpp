// The one writer that replaces files: whole or not at all on a full disk,
// the platform's error for each refusal, modes and links kept.
#include "regularfile.h"
#include "smalldisk.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

using namespace qel;
using qel::test::SmallDisk;

namespace {

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

mode_t modeOf(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

}  // namespace

class TestFileReplace : public QObject {
    Q_OBJECT
private slots:
    void fullDiskKeepsOldFile_data();
    void fullDiskKeepsOldFile();
    void refusals_data();
    void refusals();
    void modesAndLinks();
};

// leave: free bytes after filling; the new file needs more than that.
void TestFileReplace::fullDiskKeepsOldFile_data() {
    QTest::addColumn<qint64>("leave");
    QTest::newRow("nearly full") << qint64(8192);
    QTest::newRow("full") << qint64(0);
}

void TestFileReplace::fullDiskKeepsOldFile() {
    QFETCH(qint64, leave);
    QTemporaryDir dir;
    SmallDisk disk;
    if (const QString why = disk.mount(dir.path(), 256 * 1024); !why.isEmpty())
        QSKIP(qPrintable(why));
    const QString path = dir.filePath("settings.dat");
    QByteArray old;
    for (int i = 0; i < 1000; ++i) old += "old line " + QByteArray::number(i) + '\n';
    writeBytes(path, old);
    QVERIFY(disk.fill(leave));

    QCOMPARE(replaceFile(path, QByteArray(64 * 1024, 'n')), FileError::DiskFull);
    QCOMPARE(fileBytes(path), old);
    // No temporary file is left behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{"filler", "settings.dat"}));
}

// target: a name in the test's folder, which holds a file "file", a folder
// "folder" and a folder "locked" with a file in it; or a path from the root.
void TestFileReplace::refusals_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<FileError>("error");
    QTest::newRow("missing folder") << "none/x.dat" << FileError::PathNotFound;
    QTest::newRow("file as a folder") << "file/x.dat" << FileError::PathNotFound;
    QTest::newRow("folder") << "folder" << FileError::AccessDenied;
    QTest::newRow("read-only folder") << "locked/x.dat" << FileError::AccessDenied;
    QTest::newRow("read-only file") << "file" << FileError::AccessDenied;
    QTest::newRow("device") << "/dev/null" << FileError::NotRegularFile;
}

void TestFileReplace::refusals() {
    QFETCH(QString, target);
    QFETCH(FileError, error);
    QTemporaryDir dir;
    writeBytes(dir.filePath("file"), "kept");
    QVERIFY(QDir(dir.path()).mkdir("folder"));
    QVERIFY(QDir(dir.path()).mkdir("locked"));
    writeBytes(dir.filePath("locked/x.dat"), "kept");
    if (target == "locked/x.dat" || target == "file") {
        if (::geteuid() == 0) QSKIP("root writes what is read-only");
        QFile::setPermissions(dir.filePath("locked"),
                              QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        QFile::setPermissions(dir.filePath("file"), QFileDevice::ReadOwner);
    }
    const QString path = target.startsWith('/') ? target : dir.filePath(target);
    const FileError got = replaceFile(path, "new");
    QFile::setPermissions(dir.filePath("locked"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QCOMPARE(got, error);
    QCOMPARE(fileBytes(dir.filePath("file")), QByteArray("kept"));
    QCOMPARE(fileBytes(dir.filePath("locked/x.dat")), QByteArray("kept"));
    QVERIFY(QFileInfo(dir.filePath("folder")).isDir());
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{"file", "folder", "locked"}));
    QCOMPARE(QDir(dir.filePath("locked")).entryList(QDir::Files | QDir::Hidden),
             QStringList{"x.dat"});
}

// A new file gets the mode asked for; an old one keeps its own whatever the
// umask, unless owner-only is asked; a link stays a link.
void TestFileReplace::modesAndLinks() {
    QTemporaryDir dir;
    const QString fresh = dir.filePath("fresh"), old = dir.filePath("old");
    QCOMPARE(replaceFile(fresh, "1", 0600), FileError::None);
    QCOMPARE(modeOf(fresh), mode_t(0600));
    writeBytes(old, "0");
    QVERIFY(::chmod(QFile::encodeName(old).constData(), 0664) == 0);
    QCOMPARE(replaceFile(old, "2", 0600), FileError::None);
    QCOMPARE(modeOf(old), mode_t(0664));
    QCOMPARE(fileBytes(old), QByteArray("2"));
    QCOMPARE(replaceFile(old, "3", 0666, true), FileError::None);
    QCOMPARE(modeOf(old), mode_t(0600));

    const QString link = dir.filePath("link");
    QVERIFY(QFile::link(old, link));
    QCOMPARE(replaceFile(link, "4"), FileError::None);
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(fileBytes(old), QByteArray("4"));
}

QTEST_GUILESS_MAIN(TestFileReplace)
#include "tst_filereplace.moc"
