// One copy of the console per user and program folder.
#include "childprocess.h"
#include "singleinstance.h"
#include "sharedstate.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>
#include <optional>

using namespace qel;
using namespace qel::test;

class TestSingleInstance : public QObject {
    Q_OBJECT
private slots:
    void secondCopyRefused();
    void lockOfEndedCopy();
    void otherProgramFolder();
};

void TestSingleInstance::secondCopyRefused() {
    TestHome home;
    ScriptedUi ui;
    std::optional<SingleInstance> first(std::in_place);
    QVERIFY(claimSingleInstance(*first));
    QVERIFY(ui.boxes.isEmpty());

    SingleInstance second;
    QVERIFY(!claimSingleInstance(second));
    QCOMPARE(ui.boxes.size(), 1);
    QCOMPARE(ui.boxes[0].text, QString("The program is already running"));
    QCOMPARE(ui.boxes[0].style, int(MbOkOnly | MbCritical));
    QCOMPARE(ui.boxes[0].title, QString::fromLatin1(kAppTitle));
    // The refused copy touched nothing: no settings, no log, no placement.
    QCOMPARE(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
    QVERIFY(QFile::exists(SingleInstance::defaultLockPath()));

    // Once the first copy has ended, the next start runs.
    first.reset();
    SingleInstance third;
    QVERIFY(claimSingleInstance(third));
    QCOMPARE(ui.boxes.size(), 1);
}

// A copy that ended without releasing its lock (killed, crashed) does not
// block the next start.
void TestSingleInstance::lockOfEndedCopy() {
    TestHome home;
    ScriptedUi ui;
    QProcess ended;
    ended.start("/bin/true");
    QVERIFY(finishChild(ended).clean);
    const qint64 deadPid = ended.processId() ? ended.processId() : 999999;
    QFile lock(SingleInstance::defaultLockPath());
    QVERIFY(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
    lock.write(QByteArray::number(deadPid) + "\nQELWireless\n\n");
    lock.close();

    SingleInstance next;
    QVERIFY(claimSingleInstance(next));
    QVERIFY(ui.boxes.isEmpty());
}

void TestSingleInstance::otherProgramFolder() {
    ScriptedUi ui;
    TestHome a;
    SingleInstance inA;
    QVERIFY(claimSingleInstance(inA));
    TestHome b;
    SingleInstance inB;
    QVERIFY(claimSingleInstance(inB));
    QVERIFY(ui.boxes.isEmpty());
}

QTEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
