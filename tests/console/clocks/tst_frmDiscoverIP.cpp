// The discovery window without the network: what it loads from data.ini and
// stores back, the display-rule lists and their enabling, and the clock
// address confirmation.
#include "frmDiscoverIP.h"
#include "inifile.h"
#include "inihelpers.h"
#include "settingcheckbox.h"
#include "sharedstate.h"
#include "testsupport.h"
#include "udplink.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QTest>
#include <memory>

using namespace qel;
using namespace qel::test;

namespace {

// Returns the key's text from data.ini under the test home, or "<missing>" when the key is absent,
// so tests can tell an absent key from one stored with an empty value.
QString stored(const char* section, const char* key) {
    return iniReadValue(dataIniPath(), QLatin1String(section), QLatin1String(key))
        .value_or(QStringLiteral("<missing>"));
}

// Same order as the boxes from rangeBoxes(): the tests compare boxTexts and storedRange element by
// element, and unloadSaves writes box i and expects it under key i.
const char* const kDiscoveryKeys[] = {"start1", "start2", "start3", "start4",
                                      "end1",   "end2",   "end3",   "end4"};

QStringList boxTexts(frmDiscoverIP* w) {
    QStringList out;
    for (QLineEdit* box : w->rangeBoxes()) out << box->text();
    return out;
}

// An absent key shows as "<missing>", so a list of eight empty strings means all eight keys exist
// with empty values.
QStringList storedRange() {
    QStringList out;
    for (const char* key : kDiscoveryKeys) out << stored("Discovery", key);
    return out;
}

}  // namespace

// Each test gets a fresh TestHome and ScriptedUi from init, and the shared RemoteIP and ClockAddr
// globals are reset there, because the form reads and writes them and the tests assert on them.
class TestFrmDiscoverIP : public QObject {
    Q_OBJECT
    std::unique_ptr<TestHome> home;
    // Records each message box the form raises in boxes and answers from answers; an empty boxes
    // proves nothing was asked.
    std::unique_ptr<ScriptedUi> ui;

    // data.ini must be written before the form is created, because the form reads it when it
    // loads; an empty QByteArray gives a file with no sections.
    frmDiscoverIP* open(const QByteArray& dataIni) {
        home->write(QStringLiteral("data.ini"), dataIni);
        return form<frmDiscoverIP>();
    }

    // The lists in the order of the table columns below.
    static QList<QComboBox*> lists(frmDiscoverIP* w) {
        // Index 0 is HourOffset, then Combo1 to Combo11, which is how the indexes column of
        // listsAtLoad_data is read.
        return {w->HourOffset, w->Combo1, w->Combo2, w->Combo3, w->Combo4,  w->Combo5,
                w->Combo6,     w->Combo7, w->Combo8, w->Combo9, w->Combo10, w->Combo11};
    }

private slots:
    void init() {
        home = std::make_unique<TestHome>();
        ui = std::make_unique<ScriptedUi>();
        RemoteIP.clear();
        ClockAddr = QStringLiteral("0");
    }
    void cleanup() {
        // The form is unloaded and its deferred deletes are run while ui and home still exist, so
        // nothing the widgets do on the way out finds them released.
        unloadForm<frmDiscoverIP>();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ui.reset();
        home.reset();
    }

    void loadRange_data() {
        QTest::addColumn<QByteArray>("dataIni");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QStringList>("keys");  // Discovery start1 .. end4 after the load
        QTest::addColumn<QString>("portKey");

        // Eight empty strings: each range box, or each Discovery key present but empty.
        const QStringList empty(8, QString());
        QTest::newRow("no Discovery section")
            << QByteArray() << empty << "16001" << empty << "16001";
        // IPstart1 and IPend1 under CommMethod do not fill the boxes at load; the Discovery keys
        // are still written empty.
        QTest::newRow("the range keys wait for the boxes")
            << QByteArray("[CommMethod]\nIPstart1=10\nIPend1=10\n") << empty << "16001" << empty
            << "16001";
        // With start1 empty, the other stored values are dropped: all eight range keys are
        // rewritten empty and Port goes back from 17000 to 16001.
        QTest::newRow("start1 empty: all nine reset")
            << QByteArray(
                   "[Discovery]\nstart1=\nstart2=168\nstart3=1\nstart4=0\nend1=192\n"
                   "end2=168\nend3=1\nend4=255\nPort=17000\n")
            << empty << "16001" << empty << "16001";
        // Values are not checked at load: the "x" in end4 reaches the box and stays stored.
        const QStringList range{"192", "168", "1", "0", "192", "168", "1", "x"};
        QTest::newRow("a stored range, as stored")
            << QByteArray(
                   "[Discovery]\nstart1=192\nstart2=168\nstart3=1\nstart4=0\nend1=192\n"
                   "end2=168\nend3=1\nend4=x\nPort=16000\n")
            << range << "16000" << range << "16000";
    }
    void loadRange() {
        QFETCH(QByteArray, dataIni);
        QFETCH(QStringList, boxes);
        QFETCH(QString, port);
        QFETCH(QStringList, keys);
        QFETCH(QString, portKey);
        frmDiscoverIP* w = open(dataIni);
        QCOMPARE(boxTexts(w), boxes);
        QCOMPARE(w->DiscoveryPort->text(), port);
        QCOMPARE(storedRange(), keys);
        QCOMPARE(stored("Discovery", "Port"), portKey);
        // The load leaves the scan labels and progress bar hidden, the result list empty and no
        // question asked.
        QVERIFY(w->Label11->isHidden());
        QVERIFY(w->Label13->isHidden());
        QVERIFY(w->ProgressBar1->isHidden());
        QCOMPARE(w->List1->count(), 0);
        QVERIFY(ui->boxes.isEmpty());
        // The socket takes the port when a scan starts, not at load.
        QVERIFY(!w->udpBroadcast->isBound());
    }

    void remoteIpAtLoad_data() {
        QTest::addColumn<QByteArray>("dataIni");
        QTest::addColumn<QString>("remoteIp");
        QTest::newRow("absent") << QByteArray() << "255.255.255.255";
        QTest::newRow("present but empty")
            << QByteArray("[CommMethod]\nRemoteIP=\n") << "255.255.255.255";
        QTest::newRow("stored") << QByteArray("[CommMethod]\nRemoteIP=127.0.0.9\n") << "127.0.0.9";
    }
    void remoteIpAtLoad() {
        QFETCH(QByteArray, dataIni);
        QFETCH(QString, remoteIp);
        frmDiscoverIP* w = open(dataIni);
        QCOMPARE(RemoteIP, remoteIp);
        QCOMPARE(w->Text1->text(), remoteIp);
        QCOMPARE(stored("CommMethod", "RemoteIP"), remoteIp);
    }

    void text1TypingStoresEachKey() {
        frmDiscoverIP* w = open(QByteArray());
        // Clearing the box already stores the value: the key then exists and is empty, not
        // missing.
        w->Text1->clear();
        QCOMPARE(stored("CommMethod", "RemoteIP"), QString());
        // Each key press updates RemoteIP and data.ini at once, with no focus change needed.
        QTest::keyClick(w->Text1, Qt::Key_1);
        QCOMPARE(RemoteIP, QStringLiteral("1"));
        QCOMPARE(stored("CommMethod", "RemoteIP"), QStringLiteral("1"));
        QTest::keyClick(w->Text1, Qt::Key_0);
        QCOMPARE(RemoteIP, QStringLiteral("10"));
        QCOMPARE(stored("CommMethod", "RemoteIP"), QStringLiteral("10"));
    }

    // Every way of closing saves the same; nothing is checked or asked.
    void unloadSaves_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Exit") << "exit";
        QTest::newRow("close box") << "close";
        QTest::newRow("Esc") << "escape";
    }
    void unloadSaves() {
        QFETCH(QString, how);
        frmDiscoverIP* w = open(QByteArray());
        // Texts that are not numbers, such as "abc" and "7 x", are kept so the test shows they are
        // stored exactly as typed.
        const QStringList texts{"10", "", "abc", "7 x", "10", "0", "0", "255"};
        for (int i = 0; i < 8; ++i) w->rangeBoxes()[i]->setText(texts[i]);
        w->DiscoveryPort->setText(QStringLiteral("160x"));
        RemoteIP = QStringLiteral("127.0.0.7");
        // The three ways of closing: the Exit button, closing the window, and Esc on the form.
        if (how == u"exit")
            w->cmdOK->click();
        else if (how == u"close")
            w->close();
        else
            QTest::keyClick(w, Qt::Key_Escape);
        QVERIFY(!w->isLoaded());
        QCOMPARE(storedRange(), texts);
        QCOMPARE(stored("Discovery", "Port"), QStringLiteral("160x"));
        QCOMPARE(stored("CommMethod", "RemoteIP"), QStringLiteral("127.0.0.7"));
        QVERIFY(ui->boxes.isEmpty());
    }

    void setAllTo255ThenClose() {
        frmDiscoverIP* w = open(QByteArray());
        // Command2 puts 255 into all eight range boxes; cmdOK_Click is then called directly rather
        // than through the button.
        w->Command2->click();
        QCOMPARE(boxTexts(w), QStringList(8, QStringLiteral("255")));
        w->cmdOK_Click();
        QCOMPARE(storedRange(), QStringList(8, QStringLiteral("255")));
        // The other range keys follow only a box that loses the focus.
        QCOMPARE(stored("CommMethod", "IPstart1"), QStringLiteral("<missing>"));
    }

    void rangeBoxStoresOnFocusLoss() {
        frmDiscoverIP* w = open(QByteArray());
        // Focus-out only happens on a shown, active window, so the test waits for activation
        // before moving the focus.
        w->show();
        QVERIFY(QTest::qWaitForWindowActive(w));
        w->Text5->setFocus();
        // Text5 holds IPstart3; nothing is stored while it keeps the focus.
        w->Text5->setText(QStringLiteral("12a"));
        QCOMPARE(stored("CommMethod", "IPstart3"), QStringLiteral("<missing>"));
        w->Text9->setFocus();
        QCOMPARE(stored("CommMethod", "IPstart3"), QStringLiteral("12a"));
        // Leaving Text9, which was never typed in, stores its empty text as IPend3, so the key
        // exists with an empty value.
        w->Text1->setFocus();
        QCOMPARE(stored("CommMethod", "IPend3"), QString());
    }

    // The display-rule and second-motor lists after the load: HourOffset,
    // Combo1 .. Combo11 by index; the two boxes; which rule lists are enabled.
    void listsAtLoad_data() {
        QTest::addColumn<QByteArray>("dataIni");
        QTest::addColumn<QList<int>>("indexes");
        QTest::addColumn<int>("dst");
        QTest::addColumn<int>("hour24");
        QTest::addColumn<QList<bool>>("enabled");  // Combo1 .. Combo8

        using I = QList<int>;
        using B = QList<bool>;
        // With no keys: HourOffset index 12, Combo1 1, Combo2 6, Combo3 2, Combo5 6, Combo6 10,
        // Combo11 9; Check1 is on and Check2 off.
        const I defaults{12, 1, 6, 2, 0, 6, 10, 0, 0, 0, 0, 9};
        const B all(8, true);
        QTest::newRow("defaults") << QByteArray() << defaults << 1 << 0 << all;
        // At load an unchecked Check1 does not disable the lists, while clicking it off does (see
        // boxesAndDayListsStoreAtOnce).
        QTest::newRow("daylight saving stored off: the lists stay enabled")
            << QByteArray("[CommMethod]\nDSTenabled=0\n") << defaults << 0 << 0 << all;
        // DSTstartDOM=15 puts Combo7 at index 15 and disables Combo1 and Combo2; Hour1224=1 turns
        // Check2 on.
        QTest::newRow("fixed start day: its weekday lists off")
            << QByteArray("[CommMethod]\nDSTstartDOM=15\nHour1224=1\n")
            << I{12, 1, 6, 2, 0, 6, 10, 15, 0, 0, 0, 9} << 1 << 1
            << B{false, false, true, true, true, true, true, true};
        // DSTendDOM=1 puts Combo8 at index 1 and disables Combo4 and Combo5, even with Check1 off.
        QTest::newRow("fixed end day with daylight saving off")
            << QByteArray("[CommMethod]\nDSTenabled=0\nDSTendDOM=1\n")
            << I{12, 1, 6, 2, 0, 6, 10, 0, 1, 0, 0, 9} << 0 << 0
            << B{true, true, true, false, false, true, true, true};
        // Key to list: TZhouroffset HourOffset, DSTstartoccur/DOW/Mon Combo1 to Combo3,
        // DSTendoccur/DOW/Mon Combo4 to Combo6, secmotorsh Combo9, secmotoreh Combo10, secmotor
        // Combo11.
        QTest::newRow("stored values")
            << QByteArray(
                   "[CommMethod]\nTZhouroffset=35\nDSTstartoccur=4\nDSTstartDOW=0\n"
                   "DSTstartMon=11\nDSTendoccur=3\nDSTendDOW=1\nDSTendMon=0\n"
                   "secmotorsh=23\nsecmotoreh=7\nsecmotor=0\n")
            << I{35, 4, 0, 11, 3, 1, 0, 0, 0, 23, 7, 0} << 1 << 0 << all;
        // Values past a list's end, negative or not numbers give that list its default;
        // DSTstartDOM=32 therefore leaves Combo1 and Combo2 enabled, and Hour1224=7 leaves Check2
        // off.
        QTest::newRow("outside the lists: the defaults")
            << QByteArray(
                   "[CommMethod]\nTZhouroffset=51\nDSTstartoccur=abc\nDSTendMon=-1\n"
                   "secmotor=11\nsecmotorsh=24\nDSTstartDOM=32\nHour1224=7\n")
            << defaults << 1 << 0 << all;
    }
    void listsAtLoad() {
        QFETCH(QByteArray, dataIni);
        QFETCH(QList<int>, indexes);
        QFETCH(int, dst);
        QFETCH(int, hour24);
        QFETCH(QList<bool>, enabled);
        frmDiscoverIP* w = open(dataIni);
        QList<int> got;
        for (QComboBox* list : lists(w)) got << list->currentIndex();
        QCOMPARE(got, indexes);
        QCOMPARE(w->Check1->value(), dst);
        QCOMPARE(w->Check2->value(), hour24);
        const QList<QComboBox*> rules{w->Combo1, w->Combo2, w->Combo3, w->Combo4,
                                      w->Combo5, w->Combo6, w->Combo7, w->Combo8};
        QList<bool> on;
        for (QComboBox* list : rules) on << list->isEnabled();
        QCOMPARE(on, enabled);
        // All the lists allow only a choice from their items; none can be typed in.
        for (QComboBox* list : lists(w)) QVERIFY(!list->isEditable());
        QVERIFY(ui->boxes.isEmpty());
    }

    void defaultsShown() {
        frmDiscoverIP* w = open(QByteArray());
        QCOMPARE(w->HourOffset->currentText(), QStringLiteral("-6"));
        QCOMPARE(w->Combo1->currentText(), QStringLiteral("Second"));
        QCOMPARE(w->Combo2->currentText(), QStringLiteral("Sun"));
        QCOMPARE(w->Combo3->currentText(), QStringLiteral("Mar"));
        QCOMPARE(w->Combo6->currentText(), QStringLiteral("Nov"));
        QCOMPARE(w->Combo11->currentText(),
                 QStringLiteral("off Sat/Sun plus other days in hour hour range"));
        QCOMPARE(w->Address1->text(), QStringLiteral("0"));
        // The boxes whose value the load changed have stored it again.
        QCOMPARE(stored("CommMethod", "DSTenabled"), QStringLiteral("1"));
        QCOMPARE(stored("CommMethod", "DSTstartDOM"), QStringLiteral("0"));
        // Hour1224 stays absent because its default, off, is what the box already showed.
        QCOMPARE(stored("CommMethod", "Hour1224"), QStringLiteral("<missing>"));
    }

    void boxesAndDayListsStoreAtOnce() {
        frmDiscoverIP* w = open(QByteArray());
        // Turning Check1 off stores 0 at once and disables Combo1, Combo5, Combo7 and Combo8;
        // turning it back on restores them.
        w->Check1->click();
        QCOMPARE(stored("CommMethod", "DSTenabled"), QStringLiteral("0"));
        for (QComboBox* list : {w->Combo1, w->Combo5, w->Combo7, w->Combo8})
            QVERIFY(!list->isEnabled());
        w->Check1->click();
        QCOMPARE(stored("CommMethod", "DSTenabled"), QStringLiteral("1"));
        QVERIFY(w->Combo1->isEnabled());
        w->Check2->click();
        QCOMPARE(stored("CommMethod", "Hour1224"), QStringLiteral("1"));

        // Unlike the other lists, Combo8 stores as soon as its index changes; a day of 31 disables
        // Combo4 and Combo5 but not Combo6 or Combo1, and day 0 enables them again.
        w->Combo8->setCurrentIndex(31);
        QCOMPARE(stored("CommMethod", "DSTendDOM"), QStringLiteral("31"));
        QVERIFY(!w->Combo4->isEnabled() && !w->Combo5->isEnabled());
        QVERIFY(w->Combo6->isEnabled() && w->Combo1->isEnabled());
        w->Combo8->setCurrentIndex(0);
        QVERIFY(w->Combo4->isEnabled() && w->Combo5->isEnabled());
    }

    void listsStoreOnFocusLoss_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("index");
        // Each index differs from that list's default, e.g. Combo6 goes from 10 to 0.
        QTest::newRow("HourOffset") << "HourOffset"
                                    << "TZhouroffset" << 35;
        QTest::newRow("Combo1") << "Combo1"
                                << "DSTstartoccur" << 4;
        QTest::newRow("Combo6") << "Combo6"
                                << "DSTendMon" << 0;
        QTest::newRow("Combo9") << "Combo9"
                                << "secmotorsh" << 23;
        QTest::newRow("Combo10") << "Combo10"
                                 << "secmotoreh" << 5;
        QTest::newRow("Combo11") << "Combo11"
                                 << "secmotor" << 10;
    }
    void listsStoreOnFocusLoss() {
        QFETCH(QString, list);
        QFETCH(QString, key);
        QFETCH(int, index);
        frmDiscoverIP* w = open(QByteArray());
        w->show();
        QVERIFY(QTest::qWaitForWindowActive(w));
        auto* combo = w->findChild<QComboBox*>(list);
        QVERIFY(combo);
        // Setting the index while the list has the focus stores nothing; moving the focus to
        // Address1 writes the index as a number under the list's key.
        combo->setFocus();
        combo->setCurrentIndex(index);
        QCOMPARE(stored("CommMethod", qPrintable(key)), QStringLiteral("<missing>"));
        w->Address1->setFocus();
        QCOMPARE(stored("CommMethod", qPrintable(key)), QString::number(index));
    }

    void addressAsksNothingAtOpen() {
        // ClockAddr=5 in data.ini is neither shown nor overwritten: Address1 shows the "0" set
        // into the ClockAddr global by init.
        frmDiscoverIP* w = open("[Main]\nClockAddr=5\n");
        QCOMPARE(w->Address1->text(), QStringLiteral("0"));
        QVERIFY(ui->boxes.isEmpty());
        QCOMPARE(stored("Main", "ClockAddr"), QStringLiteral("5"));
    }

    void addressConfirmation_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("clockAddr");
        // Yes stores "7" in data.ini and sets the ClockAddr global to " 7", with a leading blank;
        // No puts "0" back in the box and writes nothing.
        QTest::newRow("Yes") << int(IdYes) << "7"
                             << "7"
                             << " 7";
        QTest::newRow("No") << int(IdNo) << "0"
                            << "<missing>"
                            << "0";
    }
    void addressConfirmation() {
        QFETCH(int, answer);
        QFETCH(QString, text);
        QFETCH(QString, stored);
        QFETCH(QString, clockAddr);
        frmDiscoverIP* w = open(QByteArray());
        // The answer is queued before the key press, because the question is asked during the key
        // press itself.
        ui->answers = {answer};
        // Selecting first makes the 7 replace the "0" instead of making "07".
        w->Address1->selectAll();
        QTest::keyClick(w->Address1, Qt::Key_7);
        QCOMPARE(ui->boxes.size(), 1);
        QCOMPARE(ui->boxes[0].text,
                 QStringLiteral("Are you sure you want to change the clock address?"));
        QCOMPARE(ui->boxes[0].title, QStringLiteral("Clock Address"));
        QCOMPARE(ui->boxes[0].style, int(MbYesNo | MbExclamation));
        QCOMPARE(w->Address1->text(), text);
        // The leading :: reaches the file's stored() helper, which the QString named stored
        // fetched above hides in this scope.
        QCOMPARE(::stored("Main", "ClockAddr"), stored);
        QCOMPARE(ClockAddr, clockAddr);
    }

    // Every control the operator uses has a name a screen reader can say.
    void accessibleNames() {
        frmDiscoverIP* w = open(QByteArray());
        for (QWidget* c : w->findChildren<QWidget*>()) {
            // A QComboBox's own line edit is its child and is skipped, since the name belongs on
            // the combo box itself.
            const bool operable =
                qobject_cast<QAbstractButton*>(c) || qobject_cast<QComboBox*>(c) ||
                qobject_cast<QListWidget*>(c) ||
                (qobject_cast<QLineEdit*>(c) && !qobject_cast<QComboBox*>(c->parent()));
            if (operable)
                QVERIFY2(!c->accessibleName().isEmpty(),
                         qPrintable(c->objectName() + " " + c->metaObject()->className()));
        }
        QCOMPARE(w->windowTitle(), QStringLiteral("Velmora Clock IP Discovery"));
        QCOMPARE(w->cmdOK->accessibleName(), QStringLiteral("Exit"));
    }
};

// QTEST_MAIN builds a QApplication, which the widgets need.
QTEST_MAIN(TestFrmDiscoverIP)
#include "tst_frmDiscoverIP.moc"
