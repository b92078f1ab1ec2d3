#pragma once
// A small disk of the test's own: a tmpfs mounted over a folder in a private
// mount namespace of the calling thread, so that a write meets a truly full
// disk (ENOSPC), also for root, and nothing outside the test sees it.
// Programs started from this thread see it too.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace qel::test {

class SmallDisk {
public:
    SmallDisk() = default;
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    ~SmallDisk() {
        if (!m_folder.isEmpty()) ::umount2(m_folder.constData(), MNT_DETACH);
    }

    // Mounts a tmpfs of `bytes` over folder (hiding what was there). Empty
    // on success, else why none could be made, for QSKIP.
    QString mount(const QString& folder, qint64 bytes) {
        if (const QString why = enterPrivateMounts(); !why.isEmpty()) return why;
        const QByteArray target = QFile::encodeName(folder);
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0777";
        if (::mount("tmpfs", target.constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                    options.constData()) != 0)
            return QStringLiteral("no tmpfs can be mounted: ") +
                   QString::fromLocal8Bit(std::strerror(errno));
        m_folder = target;
        return {};
    }

    // Takes all the free space but `leave` bytes (whole pages) with a file
    // named "filler". False when the disk never filled.
    bool fill(qint64 leave) {
        const QByteArray path = m_folder + "/filler";
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        static const QByteArray chunk(65536, 'f');
        qint64 size = 0;
        for (;;) {
            const ssize_t n = ::write(fd, chunk.constData(), size_t(chunk.size()));
            if (n > 0) size += n;
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
        }
        const bool full = errno == ENOSPC && size >= leave;
        const bool shrunk = full && ::ftruncate(fd, size - leave) == 0;
        ::close(fd);
        return shrunk;
    }

private:
    // A mount namespace of this thread's own, its mounts kept from the
    // machine's: as root directly, otherwise inside a user namespace (which
    // only a single-threaded process may enter).
    static QString enterPrivateMounts() {
        thread_local bool entered = false;
        if (entered) return {};
        if (::unshare(CLONE_NEWNS) != 0) {
            const uid_t uid = ::geteuid();
            const gid_t gid = ::getegid();
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
                return QStringLiteral("no private mount namespace: ") +
                       QString::fromLocal8Bit(std::strerror(errno));
            writeProc("/proc/self/setgroups", "deny");
            writeProc("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1");
            writeProc("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1");
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return QStringLiteral("mounts cannot be made private: ") +
                   QString::fromLocal8Bit(std::strerror(errno));
        entered = true;
        return {};
    }
    static void writeProc(const char* path, const QByteArray& text) {
        const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
        if (fd < 0) return;
        [[maybe_unused]] const ssize_t n = ::write(fd, text.constData(), size_t(text.size()));
        ::close(fd);
    }

    QByteArray m_folder;
};

}  // namespace qel::test
