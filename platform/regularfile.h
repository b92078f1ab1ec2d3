#pragma once
// Files that come from outside: opened without blocking, and only when they
// are regular files. A FIFO would block the caller forever and a device such
// as /dev/zero never ends, so both are refused before anything is read.
// And the one way a file is replaced: whole or not at all.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>
#include <optional>
#include <sys/types.h>

namespace qel {

// Why a file could not be used. The values are the platform's error numbers,
// so that the speech and COM stand-ins report what happened.
enum class FileError : uint32_t {
    None = 0,
    FileNotFound = 2,
    PathNotFound = 3,
    AccessDenied = 5,
    WriteFault = 29,   // any other reason a write did not reach the disk
    ReadFault = 30,    // any other reason a file could not be read whole
    OpenFailed = 110,  // any other reason the file cannot be opened
    DiskFull = 112,
    NotRegularFile = 222,  // a FIFO, a device, a socket
    TooLarge = 223,
    // This process is writing the file already.
    SharingViolation = 32,
};

// The error for an errno of a failed open of path.
FileError fileErrorFromErrno(int error, const QString& path);
// The error for an errno of a failed write, sync or rename: as for an open,
// and a write fault for any other reason.
FileError fileErrorOfWrite(int error, const QString& path);
// Short English text for logs.
QString fileErrorText(FileError error);

// Writes all of size bytes at offset of fd, going on after an interrupted
// or partial write; 0, or the errno of the write that failed (ENOSPC for
// one that wrote nothing).
int writeAllAt(int fd, const char* bytes, qint64 size, qint64 offset);

// Opens an existing regular file for reading into file.
FileError openRegularFileForReading(QFile& file, const QString& path);
// The whole of a regular file of at most maxBytes; nothing, with the
// reason in error, when it cannot be read whole.
std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes,
                                          FileError* error = nullptr);
// Creates path, or empties it when it is a regular file, and opens it for
// writing into file.
FileError openRegularFileForWriting(QFile& file, const QString& path);

// A file this process writes in place, held from its open until release():
// two writers of one file would tear it.
class WriteClaim {
public:
    WriteClaim() = default;
    ~WriteClaim() { release(); }
    WriteClaim(const WriteClaim&) = delete;
    WriteClaim& operator=(const WriteClaim&) = delete;
    void release();

private:
    friend FileError openRegularFileForWriting(QFile&, const QString&, WriteClaim&);
    bool m_held = false;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};
// The same, and claim holds the file until it is released. A file that a
// claim holds already, by whatever name (links followed, the file itself
// compared), is refused with SharingViolation and left as it is.
FileError openRegularFileForWriting(QFile& file, const QString& path, WriteClaim& claim);

// Replaces path with bytes, or leaves it as it was. The bytes go unbuffered
// to a temporary file beside it; every write is checked, the file synced and
// then renamed over path, so a full disk or a crash never leaves a torn
// file. On failure the temporary file is removed and the old file is
// untouched. A link stays a link: the file it leads to is replaced, or made
// when only it is missing (its folder missing: path not found). A file with
// no write bit is refused, also for root; so is one the caller may not
// write. A new file gets newFileMode (less the umask); an existing one keeps
// its own mode, unless ownerOnly makes either its owner's alone, and its
// owner and group where the process may give them. Any name that fits the
// folder can be replaced.
FileError replaceFile(const QString& path, const QByteArray& bytes, mode_t newFileMode = 0666,
                      bool ownerOnly = false);

// The file a replace of path writes: where its links lead, through every
// link on the way, whether or not it exists yet; empty when they go round.
// Every name of one file leads to one name in one folder, so a lock file
// beside it is one lock for all of them.
QString replacedFile(const QString& path);

}  // namespace qel
