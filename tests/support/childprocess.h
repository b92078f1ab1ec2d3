#pragma once
// Outside programs run from tests. How a child ended is always checked: one
// that ends on a signal (a crash, an abort) or after a sanitizer's report
// fails the running test whatever the test compares next, and the failure
// shows the child's standard error.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>
#include <source_location>
#include <sys/types.h>

namespace qel::test {

struct ChildRun {
    bool clean = false;  // ended by itself, without a signal or a sanitizer's report
    int exitCode = -1;
    QByteArray out, err;
};

// Waits for a started child and checks its end: cleanly, and with
// `expectedCode` unless that is empty. Otherwise the running test fails at
// the caller's line.
ChildRun finishChild(QProcess& child, std::optional<int> expectedCode = 0, int timeoutMs = 120000,
                     std::source_location where = std::source_location::current());

// Starts `program` with `args`, gives it `input` on its standard input and
// finishes it as finishChild does.
ChildRun runChild(const QString& program, const QStringList& args, const QByteArray& input = {},
                  std::optional<int> expectedCode = 0, int timeoutMs = 120000,
                  std::source_location where = std::source_location::current());

// An ordinary user a test run as root can run a program as: "nobody",
// through setpriv (runAs goes before the program and its arguments).
struct OrdinaryUser {
    QStringList runAs;
    uid_t uid = 0;
    gid_t gid = 0;
};
// Empty, with why for QSKIP, where there is none: the test does not run as
// the root of the whole machine (the root of a user namespace cannot become
// anyone else), there is no "nobody", or no setpriv.
std::optional<OrdinaryUser> ordinaryUser(QString* why);

// For a row that needs an ordinary user's rights, root reading and writing
// whatever it likes. Run by root, the row runs again in this test program as
// that user, with a temporary folder and home of the user's own, and fails
// here unless it passed there; where that cannot be done it skips with why.
// True when the row is done so and the caller returns at once; false for
// anyone else, who runs the row itself.
bool rowRanAsOrdinaryUser(std::source_location where = std::source_location::current());

// The global symbols a shared object exports (nm -D), sorted; none when nm
// is not installed.
std::optional<QStringList> exportedSymbols(
    const QString& file, std::source_location where = std::source_location::current());

}  // namespace qel::test
