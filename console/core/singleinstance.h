#pragma once
#include <QString>
#include <memory>

class QLockFile;

namespace qel {

// Keeps a second copy of the console from running beside the first: a lock
// file per user and program folder, held while the program runs. A copy that
// ended without releasing it does not block the next start.
class SingleInstance {
public:
    // The default lock lives in the user's runtime (or temporary) folder.
    SingleInstance();
    explicit SingleInstance(const QString& lockPath);
    ~SingleInstance();

    // True when this is the only running copy; it then holds the lock until
    // destroyed. False when another copy holds it; nothing is created then.
    bool acquire();
    bool held() const { return m_held; }

    // The lock file for the current program folder.
    static QString defaultLockPath();

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
    bool m_held = false;
};

// Start-up's first step: true when this copy may run; otherwise tells the
// operator "The program is already running" and returns false.
bool claimSingleInstance(SingleInstance& instance);

}  // namespace qel
