// The console opens its browser windows whoever runs it: as root the web
// engine starts without its sandbox (it ends the whole process otherwise),
// as anyone else with it. The real start runs in a child process whose
// environment holds none of the variables the other tests set for the engine.
// ctest: LABELS webengine
// ctest: TIMEOUT 180
// ctest: RESOURCE_LOCK clock_ports
// ctest: NETNS
#include "activitylog.h"
#include "frmBrowser.h"
#include "frmMain.h"
#include "sharedstate.h"
#include "testsupport.h"
#include "webenginestart.h"

#include <QApplication>
#include <QProcess>
#include <QtTest>
#include <unistd.h>

using namespace qel;
using namespace qel::test;

namespace {

const char kChild[] = "QEL_TEST_BROWSER_CHILD";
const char kTitle[] = "Opened as anyone";

// What the console's main() does, then Help > Web Browser and Exit, as a
// user would. Prints the browser's caption; ends 0 when all of it ran.
int runConsoleChild(int argc, char** argv) {
    prepareWebEngineStart();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kAppTitle));
    QApplication::setQuitOnLastWindowClosed(false);
    ScriptedUi ui;
    auto* w = new frmMain;
    w->Form_Load();
    w->show();
    w->mnuViewWebBrowser->trigger();
    frmBrowser* browser = nullptr;
    for (QWidget* t : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<frmBrowser*>(t); b && b->isLoaded()) browser = b;
    if (!browser) return 3;
    if (!QTest::qWaitFor([&] { return browser->windowTitle() == QLatin1String(kTitle); }, 60000))
        return 4;
    QTextStream(stdout) << browser->windowTitle() << '\n';
    w->cmdOK_Click();
    delete w;
    return 0;
}

}  // namespace

class TestWebEngineAsRoot : public QObject {
    Q_OBJECT
private slots:
    void decision_data();
    void decision();
    void environment();
    void browserOpensWithoutTestVariables();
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

void TestWebEngineAsRoot::browserOpensWithoutTestVariables() {
    TestHome home;
    // A page of its own: nothing leaves the machine.
    home.write("data.ini", QByteArray("[Main]\r\nBrowserHomePage=data:text/html,<title>") + kTitle +
                               "</title>\r\n[CommMethod]\r\nRemoteIP=127.0.0.1\r\n");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QTWEBENGINE_DISABLE_SANDBOX");
    env.remove("QTWEBENGINE_CHROMIUM_FLAGS");
    env.insert("QELWIRELESS_HOME", home.path());
    env.insert(kChild, "1");
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(120000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()).trimmed(), QString(kTitle));
    // The console went on to its own end.
    QVERIFY(home.read(QFileInfo(ActivityLogFile()).fileName()).contains("Closed Down Program"));
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet(kChild)) return runConsoleChild(argc, argv);
    QApplication app(argc, argv);
    TestWebEngineAsRoot test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_webengineasroot.moc"
