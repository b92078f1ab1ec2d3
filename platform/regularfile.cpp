#include "regularfile.h"

#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel {

namespace {

// Opens without waiting for the other end of a FIFO and without taking a
// terminal as controlling terminal; hands the file to QFile only when it is
// a regular file.
FileError openRegular(QFile& file, const QString& path, int flags, QIODevice::OpenMode mode) {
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
        case FileError::OpenFailed:
            break;
    }
    return QStringLiteral("cannot be opened");
}

FileError openRegularFileForReading(QFile& file, const QString& path) {
    return openRegular(file, path, O_RDONLY, QIODevice::ReadOnly);
}

FileError openRegularFileForWriting(QFile& file, const QString& path) {
    return openRegular(file, path, O_WRONLY | O_CREAT, QIODevice::WriteOnly);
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
        if (n < 0) return failed(FileError::OpenFailed);
        if (n == 0) break;
        if (bytes.size() + n > maxBytes) return failed(FileError::TooLarge);
        bytes.append(piece, n);
    }
    if (error) *error = FileError::None;
    return bytes;
}

}  // namespace qel
