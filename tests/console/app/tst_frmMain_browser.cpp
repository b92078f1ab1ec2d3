// The main window's "&Web Browser": each use opens one more modeless browser
// window without an owner, and exit closes them all.
// ctest: LABELS webengine
// ctest: TIMEOUT 120
// ctest: RESOURCE_LOCK clock_ports
// ctest: NETNS
#include "frmBrowser.h"
#include "frmMain.h"
#include "pause.h"
#include "testsupport.h"

#include <QApplication>
#include <QtTest>

using namespace qel;
using namespace qel::test;

class TestMainBrowser : public QObject {
    Q_OBJECT
private slots:
    void twoWindows();
};

void TestMainBrowser::twoWindows() {
    TestHome home;
    ScriptedUi ui;
    // Nothing listens there: the page fails at once, without leaving the machine.
    home.write("data.ini",
               "[Main]\r\nBrowserHomePage=http://127.0.0.1:9/\r\n"
               "[CommMethod]\r\nRemoteIP=127.0.0.1\r\n");
    auto* w = new frmMain;
    w->Form_Load();
    w->show();

    auto browsers = [] {
        QList<frmBrowser*> out;
        for (QWidget* t : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<frmBrowser*>(t); b && b->isLoaded()) out << b;
        return out;
    };
    w->mnuViewWebBrowser->trigger();
    w->mnuViewWebBrowser->trigger();  // returns at once: the windows are modeless
    const QList<frmBrowser*> open = browsers();
    QCOMPARE(open.size(), 2);
    QVERIFY(open[0] != open[1]);
    for (frmBrowser* b : open) {
        QVERIFY(b->isVisible());
        QVERIFY(!b->isModal());
        QVERIFY(!b->parentWidget());
        QCOMPARE(b->StartingAddress, QString("http://127.0.0.1:9/"));
    }

    w->cmdOK_Click();
    QVERIFY(w->isUnloaded());
    QVERIFY(browsers().isEmpty());
    delete w;
    clearApplicationQuitting();
}

QTEST_MAIN(TestMainBrowser)
#include "tst_frmMain_browser.moc"
