#pragma once
// Files that are not regular files, for the tests of inputs from outside, and
// a call run under a time limit: a call that would block on a FIFO fails its
// test instead of holding up the run.

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace qel::test {

// A FIFO (nobody at the other end) in a folder of its own, and sparse files
// that claim a size without taking the space.
class SpecialFiles {
public:
    QString fifo() {
        const QString path = m_dir.filePath(QStringLiteral("fifo"));
        ::mkfifo(QFile::encodeName(path).constData(), 0600);
        return path;
    }
    QString sparse(const QByteArray& head, qint64 size) {
        const QString path = m_dir.filePath(QStringLiteral("sparse%1").arg(++m_count));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(head);
        f.resize(size);
        return path;
    }
    QString path(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    int m_count = 0;
};

// Rows of output paths that cannot become a file, with the platform's error
// number for each: columns "target" (QString) and "error" (uint32_t).
inline void addOutputRefusalRows() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<uint32_t>("error");
    QTest::newRow("missing folder") << QStringLiteral("missing/x.wav") << 3u;
    QTest::newRow("folder") << QStringLiteral("folder") << 5u;
    QTest::newRow("FIFO") << QStringLiteral("fifo") << 222u;
    QTest::newRow("device") << QStringLiteral("/dev/null") << 222u;
}

// The path a row names, made in files: "fifo" a FIFO, "folder" a folder, a
// path from the root as it is, anything else a name in files' folder.
inline QString targetPath(SpecialFiles& files, const QString& target) {
    if (target == QLatin1String("fifo")) return files.fifo();
    if (target.startsWith(u'/')) return target;
    const QString path = files.path(target);
    if (target == QLatin1String("folder")) QDir().mkpath(path);
    return path;
}

// Runs call on a thread of its own and waits up to ms for it. False when it
// has not returned: the thread is left blocked where it is (it holds on to
// what the call captured, so capture by value).
inline bool returnsWithin(int ms, std::function<void()> call) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread t([done, call = std::move(call)] {
        call();
        *done = true;
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!*done && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!*done) {
        t.detach();
        return false;
    }
    t.join();
    return true;
}

}  // namespace qel::test
