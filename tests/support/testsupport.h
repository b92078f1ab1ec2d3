#pragma once
// Fixtures shared by the tests: a private program folder and settings store,
// scripted dialogs and outside programs, and replaceable clocks.

#include "ticksource.h"
#include "uiservices.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <atomic>
#include <sys/resource.h>

namespace qel::test {

// A fresh program folder (QELWIRELESS_HOME) and per-user settings store for
// the lifetime of the object. Like a new run, it forgets an earlier failed
// settings write, so the next one shows its message again.
class TestHome {
public:
    TestHome();
    ~TestHome();
    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }
    // Whole file as bytes; empty when missing.
    QByteArray read(const QString& name) const;
    void write(const QString& name, const QByteArray& bytes) const;

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome;
};

// Records every message box, dialog and program start; answers from a queue.
class ScriptedUi : public UiServices {
public:
    struct Box {
        QString text;
        int style;
        QString title;
    };
    ScriptedUi();
    ~ScriptedUi() override;

    QList<Box> boxes;
    QList<int> answers;  // popped front per box; IdOk (or IdYes for yes/no) when empty
    QStringList openFileAnswers, saveFileAnswers;
    QList<QStringList> fileDialogs;  // caption, folder or file offered, filter
    QStringList documentsOpened, urlsOpened;
    QList<QStringList> programsStarted;  // program followed by its arguments
    QStringList availablePrograms;

    int messageBox(const QString& text, int style, const QString& title) override;
    QString getOpenFileName(QWidget*, const QString&, const QString&, const QString&) override;
    QString getSaveFileName(QWidget*, const QString&, const QString&, const QString&) override;
    bool openDocument(const QString& path) override;
    bool openUrl(const QString& url) override;
    bool startProgram(const QString& program, const QStringList& args) override;
    bool programAvailable(const QString& program) override;
};

// A tick counter that tests set and advance; optionally follows real time
// from a starting value (to cross the wrap of the counter).
class FakeTicks : public TickSource {
public:
    explicit FakeTicks(uint32_t start = 0, bool followRealTime = false);
    ~FakeTicks() override;
    uint32_t ticks() override;
    void set(uint32_t value) { m_value = value; }
    void advance(uint32_t ms) { m_value += ms; }

private:
    std::atomic<uint32_t> m_value;
    bool m_follow;
    qint64 m_startReal;
};

// A wall clock fixed at a given local time until set again.
class FixedClock : public WallClock {
public:
    explicit FixedClock(const QDateTime& now);
    ~FixedClock() override;
    QDateTime now() override { return m_now; }
    void set(const QDateTime& now) { m_now = now; }

private:
    QDateTime m_now;
};

// Whether the test runs in a network namespace of its own: scripts/in-netns.sh
// sets QEL_NO_NETNS where it could make none. A test that binds the clock
// ports without a lock skips without one, so it shares them with no test.
bool hasOwnNetwork();

// Makes the offscreen platform show one screen of the given size: call it
// before the application object exists. The folder holds the screen's
// description; keep it until the application ends.
bool useOffscreenScreen(const QTemporaryDir& folder, int width, int height);

// Lets no file of this process grow beyond `bytes` while the object lives
// (a full disk, also for root); a write past it fails instead of ending the
// process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

}  // namespace qel::test
