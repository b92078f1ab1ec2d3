#include "registry.h"

#include "regularfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDeadlineTimer>
#include <QStandardPaths>
#include <QThread>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qelcom {

namespace {

struct FileStamp {
    bool exists = false;
    bool regular = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    bool operator==(const FileStamp& o) const {
        return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
               mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

FileStamp stampOf(const QString& path) {
    FileStamp s;
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        s.exists = true;
        s.regular = S_ISREG(st.st_mode);
        s.dev = st.st_dev;
        s.ino = st.st_ino;
        s.size = st.st_size;
        s.mtime = st.st_mtim;
    }
    return s;
}

// The last tree read, kept while the file stays as it was.
std::mutex g_cacheMutex;
QString g_cachePath;
FileStamp g_cacheStamp;
std::shared_ptr<const RegTree> g_cacheTree;

// A registry of every module here is a few kilobytes.
constexpr qint64 kMaxRegistryBytes = 16 * 1024 * 1024;

// Reads the file; false when it exists but cannot be read, or is not a
// regular file under the limit.
bool readTree(const QString& path, std::unique_ptr<RegTree>* out, FileStamp* stamp) {
    *stamp = stampOf(path);
    if (!stamp->exists) {
        *out = std::make_unique<RegTree>();
        return true;
    }
    const auto text = qel::readRegularFile(path, kMaxRegistryBytes);
    if (!text) return false;
    *out = RegTree::fromText(*text);
    return true;
}

// Held while the registry is read, changed and replaced. The lock file stays
// empty, so a full disk shows at the write as a full disk; the kernel lets go
// of the lock when its process ends, so none is ever stale.
class RegistryLock {
public:
    ~RegistryLock() {
        if (m_fd >= 0) ::close(m_fd);
    }
    HRESULT take(const QString& path, int ms) {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (m_fd < 0) return hresultFromWin32(uint32_t(qel::fileErrorFromErrno(errno, path)));
        const QDeadlineTimer deadline(ms);
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || deadline.hasExpired())
                return hresultFromWin32(ERROR_LOCK_VIOLATION);
            QThread::msleep(10);
        }
        return S_OK;
    }

private:
    int m_fd = -1;
};

}  // namespace

QString registryPath() {
    const QString env = qEnvironmentVariable("QELCOM_REGISTRY");
    if (!env.isEmpty()) return env;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/qelcom/registry.reg");
}

bool registryReadOnly() {
    return qEnvironmentVariable("QELCOM_REGISTRY_READONLY") == u"1";
}

std::shared_ptr<const RegTree> registrySnapshot() {
    const QString path = registryPath();
    std::lock_guard lock(g_cacheMutex);
    if (g_cacheTree && g_cachePath == path && g_cacheStamp == stampOf(path)) return g_cacheTree;
    std::unique_ptr<RegTree> tree;
    FileStamp stamp;
    if (!readTree(path, &tree, &stamp)) {
        g_cacheTree.reset();
        return std::make_shared<const RegTree>();
    }
    g_cachePath = path;
    g_cacheStamp = stamp;
    g_cacheTree = std::move(tree);
    return g_cacheTree;
}

bool regKeyExists(const QString& key) {
    return registrySnapshot()->find(key) != nullptr;
}

std::optional<RegValue> regQueryValue(const QString& key, const QString& name) {
    auto tree = registrySnapshot();
    const RegKey* k = tree->find(key);
    if (!k) return std::nullopt;
    const RegValue* v = k->value(name);
    if (!v) return std::nullopt;
    return *v;
}

QString regQueryText(const QString& key, const QString& name) {
    auto v = regQueryValue(key, name);
    return v && v->type == RegValue::Text ? v->text : QString();
}

QStringList regSubkeys(const QString& key) {
    auto tree = registrySnapshot();
    const RegKey* k = tree->find(key);
    return k ? k->childNames() : QStringList();
}

HRESULT regEdit(const std::function<HRESULT(RegTree&)>& edit) {
    if (registryReadOnly()) return E_ACCESSDENIED;
    const QString path = registryPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Named after the file the writer replaces, so that every name of one
    // registry takes the same lock.
    const QString target = qel::replacedFile(path);
    if (target.isEmpty()) return hresultFromWin32(uint32_t(qel::FileError::PathNotFound));
    // A device or a FIFO is no registry, and gets no lock file beside it.
    if (const FileStamp s = stampOf(target); s.exists && !s.regular) return REGDB_E_READREGDB;
    RegistryLock lock;
    if (const HRESULT locked = lock.take(target + QStringLiteral(".lock"), 10000); FAILED(locked))
        return locked;
    std::unique_ptr<RegTree> tree;
    FileStamp stamp;
    if (!readTree(path, &tree, &stamp)) return REGDB_E_READREGDB;
    const HRESULT h = edit(*tree);
    if (FAILED(h)) return h;
    // The platform's reason: a full disk must not pass for a damaged registry.
    if (const qel::FileError e = qel::replaceFile(path, tree->toText()); e != qel::FileError::None)
        return hresultFromWin32(uint32_t(e));
    std::lock_guard cache(g_cacheMutex);
    g_cachePath = path;
    g_cacheStamp = stampOf(path);
    g_cacheTree = std::move(tree);
    return h;
}

HRESULT regSetValue(const QString& key, const QString& name, const RegValue& value) {
    return regEdit([&](RegTree& t) {
        RegKey* k = t.create(key);
        if (!k || !k->setValue(name, value)) return E_INVALIDARG;
        return S_OK;
    });
}

HRESULT regCreateKey(const QString& key) {
    return regEdit([&](RegTree& t) { return t.create(key) ? S_OK : E_INVALIDARG; });
}

HRESULT regDeleteKey(const QString& key) {
    return regEdit(
        [&](RegTree& t) { return t.remove(key) ? S_OK : hresultFromWin32(ERROR_FILE_NOT_FOUND); });
}

HRESULT regDeleteValue(const QString& key, const QString& name) {
    return regEdit([&](RegTree& t) {
        RegKey* k = t.find(key);
        return k && k->removeValue(name) ? S_OK : hresultFromWin32(ERROR_FILE_NOT_FOUND);
    });
}

}  // namespace qelcom
