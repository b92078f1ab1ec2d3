/*
 * Implements the shared test fixtures, several of which install themselves in a process-wide hook
 * on construction and remove it on destruction. TestHome points QELWIRELESS_HOME and the
 * user-scope QSettings paths at a temporary folder. FileSizeLimit lowers the soft file size limit.
 * ScriptedUi, FakeTicks and FixedClock stand in for dialogs, the tick counter and the wall clock,
 * and useOffscreenScreen writes a screen description for the offscreen platform.
 */
#include "testsupport.h"

#include "inihelpers.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <csignal>

namespace qel::test {

// Both INI and native formats are redirected, so either format lands in the folder.
TestHome::TestHome() : m_oldHome(qgetenv("QELWIRELESS_HOME")) {
    qputenv("QELWIRELESS_HOME", m_dir.path().toLocal8Bit());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.path() + "/usersettings");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       m_dir.path() + "/usersettings");
    // A fresh folder is a fresh run: a write failure is reported again.
    resetIniWriteFailure();
}

TestHome::~TestHome() {
    // An empty earlier value cannot be told from an unset one, so both end up unset.
    if (m_oldHome.isEmpty())
        qunsetenv("QELWIRELESS_HOME");
    else
        qputenv("QELWIRELESS_HOME", m_oldHome);
}

QByteArray TestHome::read(const QString& name) const {
    QFile f(file(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void TestHome::write(const QString& name, const QByteArray& bytes) const {
    QFile f(file(name));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &m_old);
    // With SIGXFSZ ignored, a write past the limit returns EFBIG; only the soft limit changes
    // below, and the hard limit is kept.
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = m_old;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &m_old);
    std::signal(SIGXFSZ, m_oldHandler);
}

ScriptedUi::ScriptedUi() {
    setUiServices(this);
}
ScriptedUi::~ScriptedUi() {
    // Clears the hook instead of restoring an earlier one, so two instances should not overlap.
    setUiServices(nullptr);
}

int ScriptedUi::messageBox(const QString& text, int style, const QString& title) {
    boxes.append({text, style, title});
    // E.g. with answers {IdNo}, the first box returns IdNo and the next falls back to the default
    // chosen from the low three style bits.
    if (!answers.isEmpty()) return answers.takeFirst();
    const int buttons = style & 0x7;
    return (buttons == MbYesNo || buttons == MbYesNoCancel) ? IdYes : IdOk;
}

QString ScriptedUi::getOpenFileName(QWidget*, const QString& caption, const QString& dir,
                                    const QString& filter) {
    // Each dialog is recorded; an empty queue answers an empty string, as a cancelled dialog
    // would.
    fileDialogs.append({caption, dir, filter});
    return openFileAnswers.isEmpty() ? QString() : openFileAnswers.takeFirst();
}

QString ScriptedUi::getSaveFileName(QWidget*, const QString& caption, const QString& dir,
                                    const QString& filter) {
    fileDialogs.append({caption, dir, filter});
    return saveFileAnswers.isEmpty() ? QString() : saveFileAnswers.takeFirst();
}

bool ScriptedUi::openDocument(const QString& path) {
    documentsOpened.append(path);
    return true;
}

bool ScriptedUi::openUrl(const QString& url) {
    urlsOpened.append(url);
    return true;
}

bool ScriptedUi::startProgram(const QString& program, const QStringList& args) {
    programsStarted.append(QStringList{program} + args);
    return true;
}

bool ScriptedUi::programAvailable(const QString& program) {
    return availablePrograms.contains(program);
}

namespace {
qint64 realMs() {
    // One timer for the whole process, started on first use.
    static QElapsedTimer t;
    if (!t.isValid()) t.start();
    return t.elapsed();
}
}  // namespace

FakeTicks::FakeTicks(uint32_t start, bool followRealTime)
    : m_value(start), m_follow(followRealTime), m_startReal(realMs()) {
    setTickSource(this);
}
FakeTicks::~FakeTicks() {
    setTickSource(nullptr);
}

uint32_t FakeTicks::ticks() {
    if (!m_follow) return m_value;
    // Unsigned arithmetic wraps: start 0xFFFFFF00 followed for 300 ms reads 0x2C; set and advance
    // still shift the base.
    return m_value + static_cast<uint32_t>(realMs() - m_startReal);
}

FixedClock::FixedClock(const QDateTime& now) : m_now(now) {
    setWallClock(this);
}
FixedClock::~FixedClock() {
    setWallClock(nullptr);
}

bool useOffscreenScreen(const QTemporaryDir& folder, int width, int height) {
    const QString config = folder.filePath(QStringLiteral("screen.json"));
    QFile f(config);
    // Returns false when the description cannot be written, and QT_QPA_PLATFORM is then left
    // unchanged.
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(QStringLiteral(R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": %1,
                "height": %2, "logicalDpi": 96, "logicalBpp": 32, "dpr": 1}]})")
                .arg(width)
                .arg(height)
                .toUtf8());
    f.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
    return true;
}

bool hasOwnNetwork() {
    // Any value, even an empty one, counts as set.
    return !qEnvironmentVariableIsSet("QEL_NO_NETNS");
}

}  // namespace qel::test
