// The one writer that replaces files: whole or not at all on a full disk,
// the platform's error for each refusal, whoever runs; modes, owners and
// links kept; any name the folder takes.
#include "childprocess.h"
#include "regularfile.h"
#include "smalldisk.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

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

struct stat statOf(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st;
}

mode_t modeOf(const QString& path) {
    return statOf(path).st_mode & 07777;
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
    void setIdBitsKept_data();
    void setIdBitsKept();
    void danglingLinks();
    void ownerKept();
    void longNames_data();
    void longNames();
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
// "folder", a folder "locked" with a file in it and a link "dangling" into a
// missing folder; or a path from the root. asUser: run by an ordinary user,
// root's rights being other.
void TestFileReplace::refusals_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<FileError>("error");
    QTest::addColumn<bool>("asUser");
    QTest::newRow("missing folder") << "none/x.dat" << FileError::PathNotFound << false;
    QTest::newRow("file as a folder") << "file/x.dat" << FileError::PathNotFound << false;
    QTest::newRow("link into a missing folder") << "dangling" << FileError::PathNotFound << false;
    QTest::newRow("name too long") << QString(256, 'n') << FileError::PathNotFound << false;
    QTest::newRow("folder") << "folder" << FileError::AccessDenied << false;
    QTest::newRow("read-only file") << "file" << FileError::AccessDenied << false;
    QTest::newRow("read-only file, ordinary user") << "file" << FileError::AccessDenied << true;
    QTest::newRow("read-only folder") << "locked/x.dat" << FileError::AccessDenied << true;
    QTest::newRow("device") << "/dev/null" << FileError::NotRegularFile << false;
}

void TestFileReplace::refusals() {
    QFETCH(QString, target);
    QFETCH(FileError, error);
    QFETCH(bool, asUser);
    if (asUser && test::rowRanAsOrdinaryUser()) return;
    QTemporaryDir dir;
    writeBytes(dir.filePath("file"), "kept");
    QVERIFY(QDir(dir.path()).mkdir("folder"));
    QVERIFY(QDir(dir.path()).mkdir("locked"));
    writeBytes(dir.filePath("locked/x.dat"), "kept");
    QVERIFY(QFile::link("none/x.dat", dir.filePath("dangling")));
    QFile::setPermissions(dir.filePath("locked"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    QFile::setPermissions(dir.filePath("file"), QFileDevice::ReadOwner);
    const QString path = target.startsWith('/') ? target : dir.filePath(target);
    const FileError got = replaceFile(path, "new");
    QFile::setPermissions(dir.filePath("locked"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QCOMPARE(got, error);
    QCOMPARE(fileBytes(dir.filePath("file")), QByteArray("kept"));
    QCOMPARE(fileBytes(dir.filePath("locked/x.dat")), QByteArray("kept"));
    QVERIFY(QFileInfo(dir.filePath("folder")).isDir());
    QVERIFY(QFileInfo(dir.filePath("dangling")).isSymLink());
    QCOMPARE(QDir(dir.path())
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System),
             (QStringList{"dangling", "file", "folder", "locked"}));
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

// An ordinary user replacing its own set-id file keeps the bits, which a
// write by anyone but root clears.
void TestFileReplace::setIdBitsKept_data() {
    QTest::addColumn<mode_t>("mode");
    QTest::newRow("set-user-id") << mode_t(04755);
    QTest::newRow("set-group-id") << mode_t(02755);
    QTest::newRow("both") << mode_t(06755);
}

void TestFileReplace::setIdBitsKept() {
    QFETCH(mode_t, mode);
    if (test::rowRanAsOrdinaryUser()) return;
    QTemporaryDir dir;
    const QString path = dir.filePath("tool");
    writeBytes(path, "0");
    QVERIFY(::chmod(QFile::encodeName(path).constData(), mode) == 0);
    QCOMPARE(modeOf(path), mode);
    QCOMPARE(replaceFile(path, "1"), FileError::None);
    QCOMPARE(fileBytes(path), QByteArray("1"));
    QCOMPARE(modeOf(path), mode);
}

// A link whose file is not there yet: the file is made where it leads, and
// the link stays, also through a second link.
void TestFileReplace::danglingLinks() {
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("sub"));
    QVERIFY(QFile::link("sub/data.ini", dir.filePath("data.ini")));
    QVERIFY(QFile::link("data.ini", dir.filePath("again.ini")));
    QCOMPARE(replaceFile(dir.filePath("again.ini"), "1", 0600), FileError::None);
    QVERIFY(QFileInfo(dir.filePath("again.ini")).isSymLink());
    QVERIFY(QFileInfo(dir.filePath("data.ini")).isSymLink());
    QCOMPARE(fileBytes(dir.filePath("sub/data.ini")), QByteArray("1"));
    QCOMPARE(modeOf(dir.filePath("sub/data.ini")), mode_t(0600));
    QCOMPARE(QDir(dir.path())
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System),
             (QStringList{"again.ini", "data.ini", "sub"}));

    // A link into itself leads nowhere.
    QVERIFY(QFile::link("loop", dir.filePath("loop")));
    QCOMPARE(replaceFile(dir.filePath("loop"), "2"), FileError::PathNotFound);
    QVERIFY(QFileInfo(dir.filePath("loop")).isSymLink());
}

// Root saving another user's file leaves it that user's.
void TestFileReplace::ownerKept() {
    if (::geteuid() != 0) QSKIP("only root gives a file away");
    QTemporaryDir dir;
    const QString path = dir.filePath("theirs");
    writeBytes(path, "0");
    const uid_t uid = 65534;
    const gid_t gid = 65533;
    QVERIFY(::chown(QFile::encodeName(path).constData(), uid, gid) == 0);
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
    QCOMPARE(replaceFile(path, "1"), FileError::None);
    QCOMPARE(fileBytes(path), QByteArray("1"));
    QCOMPARE(statOf(path).st_uid, uid);
    QCOMPARE(statOf(path).st_gid, gid);
    QCOMPARE(modeOf(path), mode_t(0640));
}

// Names up to the longest a folder takes: the temporary file beside them
// must fit as well, and never take the place of another.
void TestFileReplace::longNames_data() {
    QTest::addColumn<int>("length");
    QTest::newRow("254") << 254;
    QTest::newRow("255") << 255;
}

void TestFileReplace::longNames() {
    QFETCH(int, length);
    QTemporaryDir dir;
    const QString path = dir.filePath(QString(length, 'n'));
    QCOMPARE(replaceFile(path, "1"), FileError::None);
    QCOMPARE(replaceFile(path, "2"), FileError::None);
    QCOMPARE(fileBytes(path), QByteArray("2"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QString(length, 'n')});
}

QTEST_GUILESS_MAIN(TestFileReplace)
#include "tst_filereplace.moc"
