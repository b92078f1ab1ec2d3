// The console opens its browser windows whoever runs it: as root the web
// engine starts without its sandbox (it ends the whole process otherwise),
// as anyone else with it. The built program itself runs, driven from outside
// as a user would drive it, with none of the variables the other tests set
// for the engine.
// ctest: LABELS webengine
// ctest: TIMEOUT 300
// ctest: RESOURCE_LOCK clock_ports
// ctest: NETNS
// ctest: LINK QELWireless
// ctest: LINK qel_consoledriver
#include "activitylog.h"
#include "childprocess.h"
#include "testsupport.h"
#include "webenginestart.h"

#include <QFile>
#include <QProcess>
#include <QtTest>
#include <unistd.h>

using namespace qel;
using namespace qel::test;

namespace {

const char kTitle[] = "Opened as anyone";

}  // namespace

class TestWebEngineAsRoot : public QObject {
    Q_OBJECT
private slots:
    void decision_data();
    void decision();
    void environment();
    void browserOfTheProgram_data();
    void browserOfTheProgram();
};

void TestWebEngineAsRoot::decision_data() {
    QTest::addColumn<unsigned>("uid");
    QTest::addColumn<bool>("noSandbox");
    QTest::newRow("root") << 0u << true;
    QTest::newRow("first user") << 1000u << false;
    QTest::newRow("system user") << 1u << false;
}

void TestWebEngineAsRoot::decision() {
    QFETCH(unsigned, uid);
    QFETCH(bool, noSandbox);
    QCOMPARE(webEngineNeedsNoSandbox(uid), noSandbox);
}

void TestWebEngineAsRoot::environment() {
    const QByteArray old = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
    qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    prepareWebEngineStart();
    QCOMPARE(qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"), geteuid() == 0);
    if (geteuid() == 0) QCOMPARE(qgetenv("QTWEBENGINE_DISABLE_SANDBOX"), QByteArray("1"));
    // What the caller set stays.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "0");
    prepareWebEngineStart();
    QCOMPARE(qgetenv("QTWEBENGINE_DISABLE_SANDBOX"), QByteArray("0"));
    if (old.isNull())
        qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    else
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", old);
}

void TestWebEngineAsRoot::browserOfTheProgram_data() {
    QTest::addColumn<bool>("asRoot");
    QTest::newRow("root") << true;
    QTest::newRow("ordinary user") << false;
}

// QELWireless as built: Help > Web Browser shows its page, Exit ends the
// program by itself with 0 after it logged its close.
void TestWebEngineAsRoot::browserOfTheProgram() {
    QFETCH(bool, asRoot);
    // Who runs the program: this user, or an ordinary one root switches to.
    QStringList runAs;
    std::optional<OrdinaryUser> nobody;
    if (asRoot && geteuid() != 0) QSKIP("the test does not run as root");
    if (!asRoot && geteuid() == 0) {
        QString why;
        nobody = ordinaryUser(&why);
        if (!nobody) QSKIP(qPrintable(why));
        runAs = nobody->runAs;
        // The engine's sandbox needs user namespaces open to ordinary users.
        if (runChild(QStringLiteral("setpriv"),
                     runAs.mid(1) + QStringList{"unshare", "-Upn", "true"}, {}, std::nullopt)
                .exitCode != 0)
            QSKIP("ordinary users cannot make the namespaces the engine's sandbox needs here");
        if (runChild(QStringLiteral("setpriv"),
                     runAs.mid(1) + QStringList{"test", "-x",
                                                QStringLiteral(QEL_TARGET_FILE_QELWireless), "-a",
                                                "-r", QEL_TARGET_FILE_qel_consoledriver},
                     {}, std::nullopt)
                .exitCode != 0)
            QSKIP("the built program is not open to other users");
    }

    TestHome home;
    // A page of its own: nothing leaves the machine.
    home.write("data.ini", QByteArray("[Main]\r\nBrowserHomePage=data:text/html,<title>") + kTitle +
                               "</title>\r\n[CommMethod]\r\nRemoteIP=127.0.0.1\r\n");
    for (const char* dir : {"home", "runtime"}) QVERIFY(QDir(home.path()).mkdir(dir));
    QFile::setPermissions(home.file("runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!runAs.isEmpty()) {
        runChild(QStringLiteral("chown"),
                 {QStringLiteral("-R"), QStringLiteral("%1:%2").arg(nobody->uid).arg(nobody->gid),
                  home.path()});
        if (runChild(QStringLiteral("setpriv"),
                     runAs.mid(1) + QStringList{"test", "-w", home.path()}, {}, std::nullopt)
                .exitCode != 0)
            QSKIP("the temporary folder is not open to other users");
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QTWEBENGINE_DISABLE_SANDBOX");
    env.remove("QTWEBENGINE_CHROMIUM_FLAGS");
    env.insert("QELWIRELESS_HOME", home.path());
    env.insert("HOME", home.file("home"));
    env.insert("XDG_RUNTIME_DIR", home.file("runtime"));
    env.remove("XDG_CONFIG_HOME");
    env.remove("XDG_CACHE_HOME");
    env.remove("XDG_DATA_HOME");
    env.insert("QEL_DRIVER_CAPTION", kTitle);
    // A sanitizer build checks that its runtime comes first; the driver comes
    // before it here, and takes over nothing the runtime watches.
    const QString asan = env.value("ASAN_OPTIONS");
    env.insert("ASAN_OPTIONS", (asan.isEmpty() ? asan : asan + ':') + "verify_asan_link_order=0");
    QProcess console;
    console.setProcessEnvironment(env);
    // The driver goes into the program alone, not into setpriv.
    const QStringList command =
        runAs + QStringList{QStringLiteral("env"),
                            QStringLiteral("LD_PRELOAD=" QEL_TARGET_FILE_qel_consoledriver),
                            QStringLiteral(QEL_TARGET_FILE_QELWireless)};
    console.start(command.first(), command.mid(1));
    const ChildRun run = finishChild(console, 0, 120000);
    QCOMPARE(QString::fromUtf8(run.out).trimmed(), QString(kTitle));
    QVERIFY(home.read(QFileInfo(ActivityLogFile()).fileName()).contains("Closed Down Program"));
}

QTEST_GUILESS_MAIN(TestWebEngineAsRoot)
#include "tst_webengineasroot.moc"
