/*
 * Tests the About window: the version caption built from three numbers, the caption shown once the
 * window loads, the system-information button, and the OK button. ScriptedUi says which programs
 * are installed and records each message box and started program, so sysInfo can check what the
 * click did without starting anything. The button either starts one installed program or shows an
 * OK-only message box, and in both cases the window stays loaded. Each test makes its own TestHome
 * and unloads or checks the window before it ends.
 */
#include "frmAbout.h"
#include "sharedstate.h"
#include "testsupport.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace qel;
using namespace qel::test;

class TestFrmAbout : public QObject {
    Q_OBJECT
private slots:
    void versionText_data();
    void versionText();
    void loadShowsRelease();
    void sysInfo_data();
    void sysInfo();
    void okUnloads();
};

void TestFrmAbout::versionText_data() {
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<int>("revision");
    QTest::addColumn<QString>("text");
    // The caption is "Version " followed by the three numbers joined with dots, with no padding,
    // so 12, 7 and 105 give "Version 12.7.105".
    QTest::newRow("current release") << 1 << 0 << 35 << "Version 1.0.35";
    QTest::newRow("all zero") << 0 << 0 << 0 << "Version 0.0.0";
    QTest::newRow("several digits") << 12 << 7 << 105 << "Version 12.7.105";
}

void TestFrmAbout::versionText() {
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(int, revision);
    QFETCH(QString, text);
    QCOMPARE(aboutVersionText(major, minor, revision), text);
}

void TestFrmAbout::loadShowsRelease() {
    TestHome home;
    frmAbout* box = form<frmAbout>();
    QCOMPARE(box->windowTitle(), QStringLiteral("About Velmora Wireless Clock System"));
    // The release this build is.
    QCOMPARE(box->lblVersion->text(), QStringLiteral("Version 1.0.35"));
    box->unload();
}

void TestFrmAbout::sysInfo_data() {
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QString>("started");  // empty: the message instead
    QTest::newRow("none installed") << QStringList{} << QString();
    QTest::newRow("one installed") << QStringList{"kinfocenter"} << "kinfocenter";
    // The expected program is the second in this list, so the window's own order of preference
    // decides which one starts, not the order listed here.
    QTest::newRow("first in order wins")
        << QStringList{"gnome-system-monitor", "hardinfo"} << "hardinfo";
    // A program the window does not look for counts as nothing installed, so the message box
    // appears.
    QTest::newRow("unrelated program") << QStringList{"wordpad"} << QString();
}

void TestFrmAbout::sysInfo() {
    QFETCH(QStringList, installed);
    QFETCH(QString, started);
    TestHome home;
    ScriptedUi ui;
    ui.availablePrograms = installed;
    frmAbout* box = form<frmAbout>();
    box->cmdSysInfo->click();
    // An empty started value means the message case: no program is started, and exactly one
    // OK-only box appears, titled kAppTitle.
    if (started.isEmpty()) {
        QCOMPARE(ui.programsStarted.size(), 0);
        QCOMPARE(ui.boxes.size(), 1);
        QCOMPARE(ui.boxes[0].text,
                 QStringLiteral("System Information Is Unavailable At This Time"));
        QCOMPARE(ui.boxes[0].style, int(MbOkOnly));
        QCOMPARE(ui.boxes[0].title, QString::fromLatin1(kAppTitle));
    } else {
        QCOMPARE(ui.boxes.size(), 0);
        // programsStarted holds one argument list per start; here it must hold a single list that
        // contains only the program name.
        QCOMPARE(ui.programsStarted, QList<QStringList>{QStringList{started}});
    }
    QVERIFY(box->isLoaded());  // the box stays open either way
    box->unload();
}

void TestFrmAbout::okUnloads() {
    TestHome home;
    QPointer<frmAbout> box = form<frmAbout>();
    box->show();
    box->cmdOK->click();
    QVERIFY(!formLoaded<frmAbout>());
    // formLoaded is already false right after the click, but the object is deleted only once
    // events run, so the check retries.
    QTRY_VERIFY(box.isNull());
}

QTEST_MAIN(TestFrmAbout)
#include "tst_frmAbout.moc"
