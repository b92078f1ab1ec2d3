/*
 * Runs outside programs from tests and judges how each ended. finishChild is the shared end of
 * every run: it waits, kills a child that overruns, collects both outputs, and fails the running
 * test with the child's standard error when anything went wrong. runChild and exportedSymbols
 * start their child and then hand it to finishChild. rowRanAsOrdinaryUser uses ordinaryUser's
 * setpriv prefix to run the current row again in this same program as "nobody", then looks for
 * that row's PASS line in its output.
 */
#include "childprocess.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <pwd.h>
#include <unistd.h>

namespace qel::test {

ChildRun finishChild(QProcess& child, std::optional<int> expectedCode, int timeoutMs,
                     std::source_location where) {
    ChildRun r;
    // A child still starting is waited on first, so that a failure to start is visible in error()
    // before it is read.
    if (child.state() == QProcess::Starting) child.waitForStarted();
    const bool started = child.error() != QProcess::FailedToStart;
    const bool finished =
        started && (child.state() == QProcess::NotRunning || child.waitForFinished(timeoutMs));
    // An overrunning child is killed and reaped so its output can be read and the QProcess is not
    // left running.
    if (!finished && child.state() != QProcess::NotRunning) {
        child.kill();
        child.waitForFinished();
    }
    r.out = child.readAllStandardOutput();
    r.err = child.readAllStandardError();
    // -1 stands for a crash, since exitCode() after a signal is not a code the program chose.
    r.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    // Without abort_on_error, a sanitizer that halts exits with an ordinary
    // code: its report is what tells it apart.
    static const QRegularExpression report(
        QStringLiteral("SUMMARY: \\w*Sanitizer|"
                       "ERROR: \\w*Sanitizer"));
    const bool sanitizer = report.match(QString::fromLocal8Bit(r.err)).hasMatch();
    r.clean = finished && child.exitStatus() == QProcess::NormalExit && !sanitizer;

    QString problem;
    // Only the first problem in this order is reported. For example, a child killed after a
    // timeout reports the timeout and not the signal, and the expected code is checked only once
    // the end was otherwise clean.
    if (!started)
        problem = QStringLiteral("did not start: %1").arg(child.errorString());
    else if (!finished)
        problem = QStringLiteral("did not end within %1 s").arg(timeoutMs / 1000);
    else if (child.exitStatus() != QProcess::NormalExit)
        problem = QStringLiteral("ended on a signal (%1)").arg(child.exitCode());
    else if (sanitizer)
        problem = QStringLiteral("ended after a sanitizer's report");
    else if (expectedCode && r.exitCode != *expectedCode)
        problem = QStringLiteral("exited with %1, not %2").arg(r.exitCode).arg(*expectedCode);
    if (!problem.isEmpty()) {
        const QString text = QStringLiteral("%1 %2; its standard error:\n%3")
                                 .arg(child.program(), problem, QString::fromLocal8Bit(r.err));
        // qFail records the failure at the caller's line and returns here, so the run is still
        // returned.
        QTest::qFail(qPrintable(text), where.file_name(), int(where.line()));
    }
    return r;
}

ChildRun runChild(const QString& program, const QStringList& args, const QByteArray& input,
                  std::optional<int> expectedCode, int timeoutMs, std::source_location where) {
    QProcess child;
    child.start(program, args);
    // Input is written only to a started child, and closing the channel gives it end-of-file so a
    // child reading to the end can finish.
    if (child.waitForStarted()) {
        child.write(input);
        child.closeWriteChannel();
    }
    return finishChild(child, expectedCode, timeoutMs, where);
}

std::optional<OrdinaryUser> ordinaryUser(QString* why) {
    auto none = [&](const char* reason) -> std::optional<OrdinaryUser> {
        *why = QString::fromLatin1(reason);
        return std::nullopt;
    };
    QFile map(QStringLiteral("/proc/self/uid_map"));
    if (::geteuid() != 0) return none("the test does not run as root");
    // The identity map "0 0 4294967295" maps every uid unchanged; any other map means a user
    // namespace.
    if (!map.open(QIODevice::ReadOnly) || map.readAll().simplified() != "0 0 4294967295")
        return none("the test runs as the root of a user namespace: no ordinary user to become");
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody) return none("no user \"nobody\" to run as");
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        return none("setpriv is not installed");
    // --clear-groups drops root's supplementary groups along with the uid and gid.
    return OrdinaryUser{
        {QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(nobody->pw_uid),
         QStringLiteral("--regid=%1").arg(nobody->pw_gid), QStringLiteral("--clear-groups")},
        nobody->pw_uid,
        nobody->pw_gid};
}

bool rowRanAsOrdinaryUser(std::source_location where) {
    // Non-root callers, including the rerun as "nobody" itself, get false and run the row, which
    // keeps the rerun from recursing.
    if (::geteuid() != 0) return false;
    const auto skip = [&](const QString& why) {
        QTest::qSkip(qPrintable(why), where.file_name(), int(where.line()));
        return true;
    };
    QString why;
    const std::optional<OrdinaryUser> user = ordinaryUser(&why);
    if (!user) return skip(why);
    // Runs test(1) as the user, where exit 0 means the condition holds. There is no expected code,
    // so a false condition leads to a skip rather than a failure.
    const auto userPasses = [&](const QStringList& testArgs) {
        return runChild(user->runAs[0],
                        user->runAs.mid(1) + QStringList{QStringLiteral("test")} + testArgs, {},
                        std::nullopt, 30000, where)
                   .exitCode == 0;
    };
    const QString self = QCoreApplication::applicationFilePath();
    if (!userPasses({QStringLiteral("-x"), self}))
        return skip(QStringLiteral("the test program is not open to other users"));
    // One folder of the user's own is its temporary folder, home and runtime
    // folder, wherever root's are; root clears it afterwards, whatever the
    // row left in it.
    QTemporaryDir own;
    // The folder is handed to the user and then checked as that user for write and entry.
    if (!own.isValid() ||
        ::chown(QFile::encodeName(own.path()).constData(), user->uid, user->gid) != 0 ||
        !userPasses({QStringLiteral("-w"), own.path(), QStringLiteral("-a"), QStringLiteral("-x"),
                     own.path()}))
        return skip(QStringLiteral("the temporary folder is not open to other users"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"TMPDIR", "HOME", "XDG_RUNTIME_DIR"})
        env.insert(QString::fromLatin1(name), own.path());
    // The XDG folders are removed so that they fall back on the new HOME instead of root's.
    for (const char* name :
         {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
        env.remove(QString::fromLatin1(name));

    const QString function = QString::fromLatin1(QTest::currentTestFunction());
    const QString tag = QString::fromUtf8(QTest::currentDataTag());
    QProcess child;
    child.setProcessEnvironment(env);
    // The "function:tag" argument makes QtTest run only this row in the child.
    child.start(user->runAs[0], user->runAs.mid(1) + QStringList{self, function + u':' + tag});
    const ChildRun run = finishChild(child, std::nullopt, 120000, where);
    // QtTest reports a passed row as a line starting "PASS   : " and ending "::function(tag)", and
    // that line is matched here.
    const QString passed = QStringLiteral("::%1(%2)").arg(function, tag);
    const QStringList lines = QString::fromUtf8(run.out).split(u'\n');
    const bool passedThere = std::any_of(lines.begin(), lines.end(), [&](const QString& line) {
        return line.startsWith(QLatin1String("PASS   : ")) && line.endsWith(passed);
    });
    // A child that did not end cleanly has failed the row already.
    if (run.clean && !passedThere) {
        const QString text = QStringLiteral("the row did not pass as an ordinary user:\n%1%2")
                                 .arg(QString::fromUtf8(run.out), QString::fromLocal8Bit(run.err));
        QTest::qFail(qPrintable(text), where.file_name(), int(where.line()));
    }
    return true;
}

std::optional<QStringList> exportedSymbols(const QString& file, std::source_location where) {
    // A missing nm gives no list instead of failing the test. Any other nm failure fails it
    // through the expected code 0.
    if (QStandardPaths::findExecutable(QStringLiteral("nm")).isEmpty()) return std::nullopt;
    // Only global symbols: a sanitizer build leaves some local ones in the
    // dynamic table.
    const ChildRun nm =
        runChild(QStringLiteral("nm"),
                 {QStringLiteral("-D"), QStringLiteral("--defined-only"),
                  QStringLiteral("--extern-only"), QStringLiteral("--format=just-symbols"), file},
                 {}, 0, 30000, where);
    // SkipEmptyParts drops the empty piece after the final newline.
    QStringList symbols = QString::fromLatin1(nm.out).split(u'\n', Qt::SkipEmptyParts);
    symbols.sort();
    return symbols;
}

}  // namespace qel::test
