/*
 * Keeps a second copy from running with a QLockFile whose name comes from a hash of the program
 * folder. A SingleInstance holds the lock for its lifetime. acquire tries once without waiting,
 * and claimSingleInstance wraps it and tells the operator when another copy holds the lock.
 */
#include "singleinstance.h"

#include "programfolder.h"
#include "sharedstate.h"
#include "uiservices.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

namespace qel {

SingleInstance::SingleInstance() : SingleInstance(defaultLockPath()) {}

SingleInstance::SingleInstance(const QString& lockPath) : m_path(lockPath) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultLockPath() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // Without a runtime folder the temporary folder is used.
    if (dir.isEmpty()) dir = QDir::tempPath();
    // One copy per program folder, as one copy per installed program.
    const QByteArray folder = QDir(programFolder()).canonicalPath().toUtf8();
    // The first 16 hex characters of the folder's SHA-1; a folder whose canonical path cannot be
    // found hashes its path as given.
    const QString tag = QString::fromLatin1(
        QCryptographicHash::hash(folder.isEmpty() ? programFolder().toUtf8() : folder,
                                 QCryptographicHash::Sha1)
            .toHex()
            .left(16));
    return dir + QStringLiteral("/QELWireless-") + tag + QStringLiteral(".lock");
}

bool SingleInstance::acquire() {
    // A second call while held keeps the same lock.
    if (m_held) return true;
    m_lock = std::make_unique<QLockFile>(m_path);
    // Only a lock whose owner is gone counts as stale, however old it is.
    m_lock->setStaleLockTime(0);
    // A timeout of 0 makes a single attempt that never waits for the other copy.
    m_held = m_lock->tryLock(0);
    // On failure the lock object is dropped, so held() stays false and nothing is kept.
    if (!m_held) m_lock.reset();
    return m_held;
}

bool claimSingleInstance(SingleInstance& instance) {
    if (instance.acquire()) return true;
    msgBox(QStringLiteral("The program is already running"), MbOkOnly | MbCritical,
           QString::fromLatin1(kAppTitle));
    return false;
}

}  // namespace qel
