#include "regularfile.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

namespace qel {

namespace {

// The files held by write claims, by device and inode.
std::mutex g_claimsMutex;
std::set<std::pair<dev_t, ino_t>> g_claims;

// Opens without waiting for the other end of a FIFO and without taking a
// terminal as controlling terminal; hands the file to QFile only when it is
// a regular file. With take, the open goes on only when take accepts the
// file, before it is emptied.
template <class Take>
FileError openRegular(QFile& file, const QString& path, int flags, QIODevice::OpenMode mode,
                      Take take) {
    file.close();
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty()) return FileError::PathNotFound;
    const int fd = ::open(name.constData(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return fileErrorFromErrno(errno, path);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // A folder reads as it writes: access denied.
        return S_ISDIR(st.st_mode) ? FileError::AccessDenied : FileError::NotRegularFile;
    }
    if (const FileError e = take(st); e != FileError::None) {
        ::close(fd);
        return e;
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status != -1) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    if ((flags & O_ACCMODE) != O_RDONLY && ::ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        return fileErrorFromErrno(error, path);
    }
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return FileError::OpenFailed;
    }
    return FileError::None;
}

}  // namespace

FileError fileErrorFromErrno(int error, const QString& path) {
    switch (error) {
        case ENOENT: {
            // A missing folder on the way is a missing path, as the platform says it.
            const QFileInfo folder(QFileInfo(path).absolutePath());
            return folder.isDir() ? FileError::FileNotFound : FileError::PathNotFound;
        }
        case ENOTDIR:
        case ENAMETOOLONG:
            return FileError::PathNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ETXTBSY:
            return FileError::AccessDenied;
        case ENOSPC:
        case EDQUOT:
            return FileError::DiskFull;
        case ENXIO:
        case ENODEV:
            return FileError::NotRegularFile;
        case EFBIG:
            return FileError::TooLarge;
        default:
            return FileError::OpenFailed;
    }
}

QString fileErrorText(FileError error) {
    switch (error) {
        case FileError::None:
            return QString();
        case FileError::FileNotFound:
            return QStringLiteral("missing");
        case FileError::PathNotFound:
            return QStringLiteral("its folder is missing");
        case FileError::AccessDenied:
            return QStringLiteral("access denied");
        case FileError::DiskFull:
            return QStringLiteral("disk full");
        case FileError::NotRegularFile:
            return QStringLiteral("not a regular file");
        case FileError::TooLarge:
            return QStringLiteral("too large");
        case FileError::SharingViolation:
            return QStringLiteral("being written already");
        case FileError::WriteFault:
            return QStringLiteral("cannot be written");
        case FileError::ReadFault:
            return QStringLiteral("cannot be read");
        case FileError::OpenFailed:
            break;
    }
    return QStringLiteral("cannot be opened");
}

namespace {

FileError takeAny(const struct stat&) {
    return FileError::None;
}

}  // namespace

FileError openRegularFileForReading(QFile& file, const QString& path) {
    return openRegular(file, path, O_RDONLY, QIODevice::ReadOnly, takeAny);
}

FileError openRegularFileForWriting(QFile& file, const QString& path) {
    return openRegular(file, path, O_WRONLY | O_CREAT, QIODevice::WriteOnly, takeAny);
}

FileError openRegularFileForWriting(QFile& file, const QString& path, WriteClaim& claim) {
    claim.release();
    // Taken before the file is emptied: a file held already stays as it is.
    auto take = [&](const struct stat& st) {
        std::lock_guard lock(g_claimsMutex);
        if (!g_claims.insert({st.st_dev, st.st_ino}).second) return FileError::SharingViolation;
        claim.m_held = true;
        claim.m_device = st.st_dev;
        claim.m_inode = st.st_ino;
        return FileError::None;
    };
    const FileError e = openRegular(file, path, O_WRONLY | O_CREAT, QIODevice::WriteOnly, take);
    // Emptying or opening it may fail after the claim was taken.
    if (e != FileError::None) claim.release();
    return e;
}

void WriteClaim::release() {
    std::lock_guard lock(g_claimsMutex);
    if (m_held) g_claims.erase({m_device, m_inode});
    m_held = false;
}

std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes, FileError* error) {
    auto failed = [&](FileError e) -> std::optional<QByteArray> {
        if (error) *error = e;
        return std::nullopt;
    };
    QFile file;
    if (const FileError e = openRegularFileForReading(file, path); e != FileError::None)
        return failed(e);
    if (file.size() > maxBytes) return failed(FileError::TooLarge);
    QByteArray bytes;
    bytes.reserve(file.size());
    // In pieces to the end: the file may have grown since.
    char piece[65536];
    for (;;) {
        const qint64 n = file.read(piece, sizeof piece);
        if (n < 0) return failed(FileError::ReadFault);
        if (n == 0) break;
        if (bytes.size() + n > maxBytes) return failed(FileError::TooLarge);
        bytes.append(piece, n);
    }
    if (error) *error = FileError::None;
    return bytes;
}

int writeAllAt(int fd, const char* bytes, qint64 size, qint64 offset) {
    for (qint64 done = 0; done < size;) {
        const ssize_t n = ::pwrite(fd, bytes + done, size_t(size - done), off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return ENOSPC;
        done += n;
    }
    return 0;
}

FileError fileErrorOfWrite(int error, const QString& path) {
    const FileError e = fileErrorFromErrno(error, path);
    return e == FileError::OpenFailed ? FileError::WriteFault : e;
}

namespace {

// Where a replace of path writes: what a link points to, through every link
// on the way, whether or not the end exists yet. Empty when the links go
// round.
QByteArray replaceTarget(const QString& path) {
    QByteArray name = QFile::encodeName(path);
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(name.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) return name;
        QByteArray to(qsizetype(PATH_MAX), Qt::Uninitialized);
        const ssize_t n = ::readlink(name.constData(), to.data(), size_t(to.size()));
        if (n < 0) return name;
        if (n >= to.size()) return QByteArray();
        to.truncate(n);
        if (!to.startsWith('/')) {
            const qsizetype slash = name.lastIndexOf('/');
            to.prepend(slash < 0 ? QByteArray() : name.left(slash + 1));
        }
        name = to;
    }
    return QByteArray();
}

// A name for the temporary file beside name, its last part short enough for
// any folder (and a random tail, tried until one is free).
QByteArray temporaryName(const QByteArray& name) {
    const qsizetype slash = name.lastIndexOf('/');
    const QByteArray folder = name.left(slash + 1);
    const QByteArray tail =
        '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36).rightJustified(7, '0');
    return folder + name.mid(slash + 1).left(NAME_MAX - tail.size()) + tail;
}

}  // namespace

QString replacedFile(const QString& path) {
    return QFile::decodeName(replaceTarget(path));
}

FileError replaceFile(const QString& path, const QByteArray& bytes, mode_t newFileMode,
                      bool ownerOnly) {
    if (QFile::encodeName(path).isEmpty()) return FileError::PathNotFound;
    // A link stays a link: what it points to is replaced, or made when
    // missing.
    const QByteArray name = replaceTarget(path);
    if (name.isEmpty()) return FileError::PathNotFound;
    const QString target = QFile::decodeName(name);
    struct stat old {};
    const bool existed = ::stat(name.constData(), &old) == 0;
    // Never a device or a FIFO renamed away, nor a folder.
    if (existed && !S_ISREG(old.st_mode))
        return S_ISDIR(old.st_mode) ? FileError::AccessDenied : FileError::NotRegularFile;
    // A read-only file is not replaced, as the platform refuses it: by its
    // mode, which holds for root too, and by the caller's rights.
    if (existed && (old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return FileError::AccessDenied;
    if (existed && ::access(name.constData(), W_OK) != 0) return fileErrorOfWrite(errno, target);
    const mode_t mode = ownerOnly ? (S_IRUSR | S_IWUSR)
                        : existed ? (old.st_mode & 07777)
                                  : newFileMode;

    // Beside the target, so that the rename never crosses file systems.
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temp = temporaryName(name);
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST) return fileErrorOfWrite(errno, target);
    }
    if (fd < 0) return FileError::OpenFailed;
    auto failed = [&](int error) {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.constData());
        return fileErrorOfWrite(error, target);
    };
    // The old owner and group where this process may give them (root, or an
    // owner choosing among its groups); the mode after, as a change of
    // owner clears the set-id bits.
    if (existed && ::fchown(fd, old.st_uid, old.st_gid) != 0 &&
        ::fchown(fd, uid_t(-1), old.st_gid) != 0) {
        // Neither: the file is this process's own, as a new one would be.
    }
    if (const int error = writeAllAt(fd, bytes.constData(), bytes.size(), 0); error != 0)
        return failed(error);
    // The old mode exactly, whatever the umask took from it; after the
    // bytes, as a write by anyone but root clears the set-id bits too.
    if ((existed || ownerOnly) && ::fchmod(fd, mode) != 0) return failed(errno);
    // A full disk may show only here, when the blocks are really allocated.
    if (::fsync(fd) != 0) return failed(errno);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) return failed(errno);
    if (::rename(temp.constData(), name.constData()) != 0) return failed(errno);
    // The new name reaches the disk with its folder.
    const int folder = ::open(QFile::encodeName(QFileInfo(target).absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return FileError::None;
}

}  // namespace qel
