// The serial-port and speed choices of the communications dialog against a
// pseudo-terminal, a busy device and a device that does not exist.
// The dialog binds its socket on the clock port when it loads.
// ctest: RESOURCE_LOCK clock_ports
// ctest: NETNS
#include "clocktransport.h"
#include "frmCommunications.h"
#include "inifile.h"
#include "inihelpers.h"
#include "seriallink.h"
#include "sharedstate.h"
#include "testsupport.h"

#include <QSerialPort>
#include <QTest>
#include <memory>
#include <pty.h>
#include <unistd.h>

using namespace qel;
using namespace qel::test;

namespace {

// A pseudo-terminal pair whose slave side stands in for a serial port.
struct Pty {
    // openpty fills both descriptors and the slave's path. If it fails, path stays empty, which
    // init checks before any test runs.
    int master = -1;
    int slave = -1;
    QString path;
    Pty() {
        char name[256] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) == 0)
            path = QString::fromLocal8Bit(name);
    }
    ~Pty() {
        // Closes the slave end, then the master end, only for descriptors that were opened.
        if (slave >= 0) ::close(slave);
        if (master >= 0) ::close(master);
    }
};

constexpr int kPtyPort = 3;       // Com3: a pseudo-terminal
constexpr int kOtherPtyPort = 5;  // Com5: another one
constexpr int kMissingPort = 4;   // Com4: a path that does not exist

// Returns an empty optional when the key is absent, which is how the tests tell "nothing stored"
// from a stored empty value.
std::optional<QString> stored(const QString& section, const QString& key) {
    return iniReadValue(dataIniPath(), section, key);
}

// The baseline for every test: port closed, Com1, and "9600,n,8,1", which is what a speed row that
// stores nothing expects to remain.
void resetPort() {
    SerialLink& port = mainSerialPort();
    port.setPortOpen(false);
    port.setCommPort(1);
    port.setSettings(QStringLiteral("9600,n,8,1"));
}

}  // namespace

class tst_commserial : public QObject {
    Q_OBJECT
    std::unique_ptr<TestHome> home;
    std::unique_ptr<ScriptedUi> ui;
    std::unique_ptr<Pty> pty, otherPty;

    frmCommunications* loadWithSerial(bool on) {
        // With serial off, data.ini is written empty rather than with Serial=0.
        home->write(QStringLiteral("data.ini"), on ? "[CommMethod]\nSerial=1\n" : "");
        return form<frmCommunications>();
    }
    // A failed port or speed shows one error box, then leaves the dialog on Ethernet with serial
    // unchecked, the port list disabled, and the transport's serial switch off.
    void expectCommFailure() {
        QCOMPARE(ui->boxes.size(), 1);
        QCOMPARE(ui->boxes[0].text, QStringLiteral("Please check your comm settings"));
        QCOMPARE(ui->boxes[0].title, QStringLiteral("ERROR"));
        QCOMPARE(ui->boxes[0].style, int(MbOkOnly | MbExclamation));
        // The console turns to Ethernet and writes nothing to the port.
        frmCommunications* w = form<frmCommunications>();
        QCOMPARE(w->Check2->value(), 0);
        QCOMPARE(w->Check1->value(), 1);
        QVERIFY(!w->Combo1->isEnabled());
        QVERIFY(!transportSwitches().serialOn());
    }

private slots:
    void init() {
        home = std::make_unique<TestHome>();
        ui = std::make_unique<ScriptedUi>();
        pty = std::make_unique<Pty>();
        otherPty = std::make_unique<Pty>();
        QVERIFY(!pty->path.isEmpty() && !otherPty->path.isEmpty());
        // Com3 and Com5 name the two pseudo-terminals. Com4 names a path inside the test home that
        // is never created.
        qputenv("QELWIRELESS_COM3", pty->path.toLocal8Bit());
        qputenv("QELWIRELESS_COM5", otherPty->path.toLocal8Bit());
        qputenv("QELWIRELESS_COM4", (home->path() + "/no-such-device").toLocal8Bit());
        resetPort();
        RemoteIP.clear();
    }
    void cleanup() {
        unloadForm<frmCommunications>();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        resetPort();
        pty.reset();
        otherPty.reset();
        ui.reset();
        home.reset();
    }

    void portOnPseudoTerminal() {
        frmCommunications* w = loadWithSerial(true);
        // List index is the port number minus one, so Com3 is entry 2.
        w->Combo1->setCurrentIndex(kPtyPort - 1);
        w->Combo1_Click(kPtyPort - 1);
        QVERIFY(ui->boxes.isEmpty());
        QCOMPARE(stored("Communications", "CommPort").value_or("<missing>"), QStringLiteral("3"));
        QCOMPARE(mainSerialPort().commPort(), kPtyPort);
        // With serial on, the port that opened stays open for the frames.
        QVERIFY(mainSerialPort().portOpen());
        QCOMPARE(w->Check2->value(), 1);
    }

    void portMissing() {
        frmCommunications* w = loadWithSerial(true);
        w->Combo1_Click(kMissingPort - 1);
        // The chosen port is stored even though opening it then fails.
        QCOMPARE(stored("Communications", "CommPort").value_or("<missing>"), QStringLiteral("4"));
        expectCommFailure();
        QVERIFY(!mainSerialPort().portOpen());
    }

    void portBusy() {
        // Another QSerialPort holds the pseudo-terminal open first, so the dialog's attempt to
        // open it fails.
        QSerialPort other(pty->path);
        QVERIFY2(other.open(QIODevice::ReadWrite), qPrintable(other.errorString()));
        frmCommunications* w = loadWithSerial(true);
        w->Combo1_Click(kPtyPort - 1);
        QCOMPARE(stored("Communications", "CommPort").value_or("<missing>"), QStringLiteral("3"));
        expectCommFailure();
        QVERIFY(!mainSerialPort().portOpen());
    }

    void portWithSerialOffIsOnlySet() {
        frmCommunications* w = loadWithSerial(false);
        // With serial off the port is only recorded, so the missing device raises no error and
        // nothing is opened.
        w->Combo1_Click(kMissingPort - 1);
        QVERIFY(ui->boxes.isEmpty());
        QCOMPARE(stored("Communications", "CommPort").value_or("<missing>"), QStringLiteral("4"));
        QCOMPARE(mainSerialPort().commPort(), kMissingPort);
        QVERIFY(!mainSerialPort().portOpen());
        QCOMPARE(w->Check1->value(), 1);
    }

    void noPortChosen() {
        frmCommunications* w = loadWithSerial(true);
        // Index -1 stores CommPort as empty and counts as a comm failure.
        w->Combo1_Click(-1);
        QCOMPARE(stored("Communications", "CommPort").value_or("<missing>"), QString());
        expectCommFailure();
    }

    // Another port chosen while the port is open moves the open port there,
    // whether serial is on or not.
    void portChangedWhileOpen_data() {
        QTest::addColumn<bool>("serial");
        QTest::newRow("serial on") << true;
        QTest::newRow("serial off") << false;
    }
    void portChangedWhileOpen() {
        QFETCH(bool, serial);
        frmCommunications* w = loadWithSerial(serial);
        // The port starts open on Com5. After the click, the bytes written appear on Com3's master
        // end, so the open port really moved.
        QVERIFY(mainSerialPort().setCommPort(kOtherPtyPort));
        QVERIFY(mainSerialPort().setPortOpen(true));
        w->Combo1_Click(kPtyPort - 1);
        QVERIFY(ui->boxes.isEmpty());
        QCOMPARE(mainSerialPort().commPort(), kPtyPort);
        QVERIFY(mainSerialPort().portOpen());
        QVERIFY(mainSerialPort().output("*!"));
        QByteArray got(2, '\0');
        QCOMPARE(::read(pty->master, got.data(), 2), 2);
        QCOMPARE(got, QByteArray("*!"));
        QCOMPARE(w->Check2->value(), serial ? 1 : 0);
    }

    // Rows use list index 0 for 2400, 1 for 4800 and 3 for 19200. The settings keep "n,8,1" after
    // the new speed. Index -1 stores no Baud and leaves the baseline settings.
    void speed_data() {
        QTest::addColumn<bool>("serial");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("listIndex");
        QTest::addColumn<QString>("baud");      // stored; empty: nothing stored
        QTest::addColumn<QString>("settings");  // the port's settings afterwards
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("open");
        QTest::newRow("19200 with serial off") << false << kMissingPort << 3 << "19200"
                                               << "19200,n,8,1" << false << false;
        // With serial on and an existing device, the port is open afterwards. The missing device
        // fails and stays closed, and the row with no speed chosen opens nothing.
        QTest::newRow("4800 with serial on") << true << kPtyPort << 1 << "4800"
                                             << "4800,n,8,1" << false << true;
        QTest::newRow("2400 with serial on, device missing") << true << kMissingPort << 0 << "2400"
                                                             << "2400,n,8,1" << true << false;
        QTest::newRow("no speed chosen") << true << kPtyPort << -1 << ""
                                         << "9600,n,8,1" << false << false;
    }
    void speed() {
        QFETCH(bool, serial);
        QFETCH(int, port);
        QFETCH(int, listIndex);
        QFETCH(QString, baud);
        QFETCH(QString, settings);
        QFETCH(bool, fails);
        QFETCH(bool, open);
        frmCommunications* w = loadWithSerial(serial);
        QVERIFY(mainSerialPort().setCommPort(port));
        w->Combo2_Click(listIndex);
        if (baud.isEmpty())
            QVERIFY(!stored("Communications", "Baud"));
        else
            QCOMPARE(stored("Communications", "Baud").value_or("<missing>"), baud);
        QCOMPARE(mainSerialPort().settings(), settings);
        QCOMPARE(mainSerialPort().portOpen(), open);
        if (fails)
            expectCommFailure();
        else
            QVERIFY(ui->boxes.isEmpty());
    }

    // A new speed applies to the open port at once.
    void speedOnOpenPort() {
        frmCommunications* w = loadWithSerial(true);
        QVERIFY(mainSerialPort().setCommPort(kPtyPort));
        QVERIFY(mainSerialPort().setPortOpen(true));
        // Index 3 applies 19200 to the port without closing it.
        w->Combo2_Click(3);
        QVERIFY(ui->boxes.isEmpty());
        QVERIFY(mainSerialPort().portOpen());
        QCOMPARE(mainSerialPort().settings(), QStringLiteral("19200,n,8,1"));
    }

    void unloadClosesOpenPort() {
        loadWithSerial(true);
        QVERIFY(mainSerialPort().setCommPort(kPtyPort));
        QVERIFY(mainSerialPort().setPortOpen(true));
        // Unloading closes the port but leaves Serial=1 in data.ini. The second unload, with the
        // port already closed, must show no box.
        form<frmCommunications>()->unload();
        QVERIFY(!mainSerialPort().portOpen());
        QCOMPARE(iniReadValue(dataIniPath(), "CommMethod", "Serial").value_or("<missing>"),
                 QStringLiteral("1"));
        // A closed port is left alone.
        form<frmCommunications>()->unload();
        QVERIFY(!mainSerialPort().portOpen());
        QVERIFY(ui->boxes.isEmpty());
    }
};

QTEST_MAIN(tst_commserial)
#include "tst_commserial.moc"
