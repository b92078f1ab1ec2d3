// The discovery window's scan and clock selection against simulated clocks
// on 127.0.0.2 and 127.0.0.3: which addresses get a request on which port,
// what the list shows, what a pick changes and sends, and how a scan ends.
// ctest: NETNS
// ctest: TIMEOUT 300
#include "childprocess.h"
#include "clockframe.h"
#include "clocktransport.h"
#include "discoverylogic.h"
#include "fakeclock.h"
#include "frmCommunications.h"
#include "frmDiscoverIP.h"
#include "inifile.h"
#include "inihelpers.h"
#include "seriallink.h"
#include "settingcheckbox.h"
#include "sharedstate.h"
#include "testsupport.h"
#include "udplink.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QTest>
#include <QTimer>
#include <memory>

using namespace qel;
using namespace qel::test;

namespace {

std::unique_ptr<FakeClock> startClock(const char* address, const char* name, const char* mac,
                                      bool pty = false, bool wildcard = false) {
    FakeClock::Options o;
    o.address = QHostAddress(QLatin1String(address));
    o.name = name;
    o.mac = mac;
    o.pty = pty;
    o.discoveryOnAnyAddress = wildcard;
    auto clock = std::make_unique<FakeClock>(o);
    if (!clock->start()) qWarning("%s", qPrintable(clock->errorString()));
    return clock;
}

QList<QByteArray> framesOn(const FakeClock& clock, FakeClock::Channel channel) {
    QList<QByteArray> out;
    for (const FakeClock::Frame& f : clock.frames())
        if (f.channel == channel) out << f.bytes;
    return out;
}

QStringList lines(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

}  // namespace

class TestDiscoveryScan : public QObject {
    Q_OBJECT
    std::unique_ptr<TestHome> home;
    std::unique_ptr<ScriptedUi> ui;
    std::unique_ptr<FakeClock> two, three;

    void setSwitches(bool ethernet, bool serial) {
        frmCommunications* comm = form<frmCommunications>();
        const QSignalBlocker b1(comm->Check1), b2(comm->Check2);
        comm->Check1->setValue(ethernet ? 1 : 0);
        comm->Check2->setValue(serial ? 1 : 0);
    }

    frmDiscoverIP* openWindow(const QString& from, const QString& to,
                              const QString& port = QStringLiteral("16001")) {
        frmDiscoverIP* w = form<frmDiscoverIP>();
        const QStringList a = from.split(QLatin1Char('.')), b = to.split(QLatin1Char('.'));
        for (int k = 0; k < 4; ++k) {
            w->rangeBoxes()[k]->setText(a.value(k));
            w->rangeBoxes()[k + 4]->setText(b.value(k));
        }
        w->DiscoveryPort->setText(port);
        return w;
    }

    // Runs the scan as the button does; returns how long it took.
    static qint64 scan(frmDiscoverIP* w) {
        QElapsedTimer t;
        t.start();
        w->Command5_Click();
        return t.elapsed();
    }

private slots:
    void initTestCase() {
        if (!hasOwnNetwork()) QSKIP("binds the clock ports: needs a network of its own");
    }
    void init() {
        home = std::make_unique<TestHome>();
        ui = std::make_unique<ScriptedUi>();
        home->write(QStringLiteral("data.ini"), "[CommMethod]\r\nRemoteIP=127.0.0.9\r\n");
        two = startClock("127.0.0.2", "Clock Two", "0A1B2C3D4E02", true);
        three = startClock("127.0.0.3", "Clock Three", "0A1B2C3D4E03");
        QVERIFY(two->ptyPath().size() && three->commandPort());
        qputenv("QELWIRELESS_COM1", two->ptyPath().toLocal8Bit());
        SerialLink& port = mainSerialPort();
        port.setPortOpen(false);
        port.setCommPort(1);
        ClockAddr = QStringLiteral("0");
        ClockName.clear();
        setSwitches(true, false);
    }
    void cleanup() {
        unloadForm<frmDiscoverIP>();
        unloadForm<frmCommunications>();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        mainSerialPort().setPortOpen(false);
        two.reset();
        three.reset();
        ui.reset();
        home.reset();
        qunsetenv("QELWIRELESS_COM1");
    }

    // One request to each address; the two clocks' replies listed, the
    // requests that came back to our own socket not.
    void scanLists_data() {
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("named");
        QTest::newRow("named port 16001") << "16001" << true;
        QTest::newRow("command port 16000") << "16000" << false;
    }
    void scanLists() {
        QFETCH(QString, port);
        QFETCH(bool, named);
        frmDiscoverIP* w =
            openWindow(QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.4"), port);
        w->List1->addItem(QStringLiteral("from before"));
        const qint64 took = scan(w);
        QVERIFY2(took >= 40, qPrintable(QString::number(took)));  // four pauses of 10 ms

        QStringList expected{*DiscoveryListLine(two->discoveryReply(), named),
                             *DiscoveryListLine(three->discoveryReply(), named)};
        QTRY_COMPARE(w->List1->count(), 2);
        QTest::qWait(200);
        QStringList got = lines(w->List1);
        got.sort();
        expected.sort();
        QCOMPARE(got, expected);
        QVERIFY(got[0].contains(named ? "NAME: Clock Two" : "MAC: 0A-1B-2C-3D-4E-02"));

        const auto channel = named ? FakeClock::Channel::Discovery : FakeClock::Channel::Command;
        QCOMPARE(framesOn(*two, channel), QList<QByteArray>{kDiscoverFrame});
        QCOMPARE(framesOn(*three, channel), QList<QByteArray>{kDiscoverFrame});
        QCOMPARE(two->frames().size(), 1);
        QVERIFY(w->Label11->isHidden() && w->Label13->isHidden());
        QCOMPARE(w->Label13->text(), QStringLiteral("127.0.0.4"));
        QVERIFY(w->Command5->isEnabled());
        QVERIFY(ui->boxes.isEmpty());
        // Names reach ClockName only when a clock is picked.
        QCOMPARE(ClockName, QString());
    }

    void ethernetOffSendsNothing() {
        setSwitches(false, true);
        frmDiscoverIP* w = openWindow(QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.4"));
        const qint64 took = scan(w);
        QVERIFY2(took >= 40, qPrintable(QString::number(took)));
        QTest::qWait(200);
        QVERIFY(two->frames().isEmpty() && three->frames().isEmpty());
        QCOMPARE(w->List1->count(), 0);
        QVERIFY(ui->boxes.isEmpty());
    }

    // A pick while the scan runs goes out on the command port, and the rest
    // of the range is still probed on the discovery port.
    void pickMidScan() {
        auto late = startClock("127.0.0.30", "Clock Thirty", "0A1B2C3D4E30");
        frmDiscoverIP* w = openWindow(QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.40"));
        ClockAddr = QStringLiteral("5");
        bool pickedWhileScanning = false;
        connect(w->List1->model(), &QAbstractItemModel::rowsInserted, w, [&] {
            if (w->List1->count() != 1) return;
            QTimer::singleShot(0, w, [&] {
                pickedWhileScanning = w->scanning();
                w->List1->setCurrentRow(0);
            });
        });
        scan(w);
        QVERIFY(pickedWhileScanning);
        QTRY_COMPARE(w->List1->count(), 3);

        const QByteArray select = "*! 599xxxxxxxxxxxxxxxxxxxxxx5xxxxx#";
        QCOMPARE(ModeSelectFrame(ClockAddr), select);
        QTRY_COMPARE(framesOn(*two, FakeClock::Channel::Command), QList<QByteArray>{select});
        for (FakeClock* c : {two.get(), three.get(), late.get()})
            QCOMPARE(framesOn(*c, FakeClock::Channel::Discovery),
                     QList<QByteArray>{kDiscoverFrame});
        QVERIFY(framesOn(*three, FakeClock::Channel::Command).isEmpty());
        QVERIFY(framesOn(*late, FakeClock::Channel::Command).isEmpty());

        QCOMPARE(RemoteIP, QStringLiteral("127.0.0.2"));
        QCOMPARE(w->Text1->text(), QStringLiteral("127.0.0.2"));
        QCOMPARE(form<frmCommunications>()->Text1->text(), QStringLiteral("127.0.0.2"));
        QCOMPARE(iniReadValue(dataIniPath(), "CommMethod", "RemoteIP").value_or("<missing>"),
                 QStringLiteral("127.0.0.2"));
        QCOMPARE(ClockName, QStringLiteral("Clock Two           "));
        QCOMPARE(w->hostname->text(), ClockName);
        QVERIFY(ui->boxes.isEmpty());
    }

    // The selection frame by the communications dialog's two boxes, serial
    // first, each by its own transport.
    void pickFrame_data() {
        QTest::addColumn<bool>("ethernet");
        QTest::addColumn<bool>("serial");
        QTest::newRow("neither") << false << false;
        QTest::newRow("Ethernet UDP") << true << false;
        QTest::newRow("Serial Communications") << false << true;
        QTest::newRow("both") << true << true;
    }
    void pickFrame() {
        QFETCH(bool, ethernet);
        QFETCH(bool, serial);
        setSwitches(ethernet, serial);
        if (serial) QVERIFY(mainSerialPort().setPortOpen(true));
        frmDiscoverIP* w = form<frmDiscoverIP>();
        ClockAddr = QStringLiteral("5");
        w->List1->addItem(*DiscoveryListLine(two->discoveryReply(), true));
        w->List1->setCurrentRow(0);
        // Each frame sent has arrived (the clock takes a serial frame once the
        // line is quiet), and nothing more follows.
        two->waitForFrames(int(ethernet) + int(serial));
        QTest::qWait(300);

        const QByteArray select = "*! 599xxxxxxxxxxxxxxxxxxxxxx5xxxxx#";
        const QList<QByteArray> none;
        QCOMPARE(framesOn(*two, FakeClock::Channel::Command),
                 ethernet ? QList<QByteArray>{select} : none);
        QCOMPARE(framesOn(*two, FakeClock::Channel::Serial),
                 serial ? QList<QByteArray>{select} : none);
        QCOMPARE(RemoteIP, QStringLiteral("127.0.0.2"));
        QVERIFY(ui->boxes.isEmpty());
    }

    // A click on another line picks it once; a click on the chosen line
    // picks it again.
    void pickByMouse() {
        frmDiscoverIP* w = form<frmDiscoverIP>();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->List1->addItem(*DiscoveryListLine(two->discoveryReply(), true));
        w->List1->addItem(*DiscoveryListLine(three->discoveryReply(), true));
        auto click = [w](int row) {
            QTest::mouseClick(w->List1->viewport(), Qt::LeftButton, {},
                              w->List1->visualItemRect(w->List1->item(row)).center());
        };
        click(1);
        QCOMPARE(RemoteIP, QStringLiteral("127.0.0.3"));
        click(1);
        click(0);
        QCOMPARE(RemoteIP, QStringLiteral("127.0.0.2"));
        QTRY_COMPARE(framesOn(*three, FakeClock::Channel::Command).size(), 2);
        QTRY_COMPARE(framesOn(*two, FakeClock::Channel::Command).size(), 1);
        QTest::qWait(100);
        QCOMPARE(framesOn(*three, FakeClock::Channel::Command).size(), 2);
        QCOMPARE(framesOn(*two, FakeClock::Channel::Command).size(), 1);
    }

    // A scan started with the button ends with the focus back on it; the
    // list it passes on the way picks nothing. Only a click picks.
    void scanEndPicksNothing() {
        three->setSilent(true);
        frmDiscoverIP* w = openWindow(QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.12"));
        w->show();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QTest::mouseClick(w->Command5, Qt::LeftButton);  // returns when the scan is over
        QCOMPARE(w->List1->count(), 1);
        QVERIFY(w->Command5->hasFocus());
        QTest::qWait(200);
        QVERIFY(framesOn(*two, FakeClock::Channel::Command).isEmpty());
        QCOMPARE(RemoteIP, QStringLiteral("127.0.0.9"));
        QCOMPARE(w->Text1->text(), QStringLiteral("127.0.0.9"));
        // The keyboard brings the focus to the list: still no pick.
        w->List1->setFocus(Qt::TabFocusReason);
        QTest::qWait(100);
        QVERIFY(framesOn(*two, FakeClock::Channel::Command).isEmpty());
        QCOMPARE(RemoteIP, QStringLiteral("127.0.0.9"));

        QTest::mouseClick(w->List1->viewport(), Qt::LeftButton, {},
                          w->List1->visualItemRect(w->List1->item(0)).center());
        QCOMPARE(RemoteIP, QStringLiteral("127.0.0.2"));
        QTRY_COMPARE(framesOn(*two, FakeClock::Channel::Command).size(), 1);
        QTest::qWait(100);
        QCOMPARE(framesOn(*two, FakeClock::Channel::Command).size(), 1);
    }

    // Moving the selection with the keys picks the line it lands on.
    void pickByKeys() {
        frmDiscoverIP* w = form<frmDiscoverIP>();
        w->show();
        QVERIFY(QTest::qWaitForWindowActive(w));
        w->List1->addItem(*DiscoveryListLine(two->discoveryReply(), true));
        w->List1->addItem(*DiscoveryListLine(three->discoveryReply(), true));
        w->List1->setFocus(Qt::TabFocusReason);
        QCOMPARE(RemoteIP, QStringLiteral("127.0.0.9"));
        QTest::keyClick(w->List1, Qt::Key_Down);
        QCOMPARE(RemoteIP, QStringLiteral("127.0.0.3"));
        QTRY_COMPARE(framesOn(*three, FakeClock::Channel::Command).size(), 1);
        QTest::qWait(100);
        QVERIFY(framesOn(*two, FakeClock::Channel::Command).isEmpty());
    }

    // Whether a line carries a name, and whether a pick takes one, goes by
    // the port box reading exactly "16001", not by the port the socket is
    // bound to ("016001" binds 16001 too).
    void namesByPortBox_data() {
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("named");
        QTest::newRow("16001") << "16001" << true;
        QTest::newRow("016001, bound to 16001") << "016001" << false;
        QTest::newRow("16001 and a blank") << "16001 " << false;
    }
    void namesByPortBox() {
        QFETCH(QString, port);
        QFETCH(bool, named);
        frmDiscoverIP* w =
            openWindow(QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.2"), port);
        scan(w);
        QCOMPARE(w->udpBroadcast->localPort(), quint16(16001));
        QTRY_COMPARE(w->List1->count(), 1);
        QCOMPARE(lines(w->List1), QStringList{*DiscoveryListLine(two->discoveryReply(), named)});
        ClockName = QStringLiteral("Earlier");
        w->List1->setCurrentRow(0);
        QCOMPARE(RemoteIP, QStringLiteral("127.0.0.2"));
        QCOMPARE(ClockName,
                 named ? QStringLiteral("Clock Two           ") : QStringLiteral("Earlier"));
        QCOMPARE(w->hostname->text(), named ? ClockName : QString());
    }

    // With the port box at "16001" a line without a name empties the name;
    // on another port it stays as it was.
    void pickWithoutName_data() {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("name");
        QTest::newRow("16001") << "16001"
                               << "";
        QTest::newRow("16000") << "16000"
                               << "Earlier";
    }
    void pickWithoutName() {
        QFETCH(QString, port);
        QFETCH(QString, name);
        frmDiscoverIP* w = form<frmDiscoverIP>();
        w->DiscoveryPort->setText(port);
        ClockName = QStringLiteral("Earlier");
        w->List1->addItem(*DiscoveryListLine(three->discoveryReply(), false));
        w->List1->setCurrentRow(0);
        QCOMPARE(RemoteIP, QStringLiteral("127.0.0.3"));
        QCOMPARE(ClockName, name);
        QCOMPARE(w->hostname->text(), QString());
        QTRY_COMPARE(framesOn(*three, FakeClock::Channel::Command).size(), 1);
    }

    // A broadcast scan lists the clock that listens on every address, and
    // the pick's frame reaches that clock alone.
    void broadcastScan() {
        auto wildcard = startClock("127.0.0.4", "Everywhere", "0A1B2C3D4E04", false, true);
        QVERIFY(wildcard->commandPort());
        frmDiscoverIP* w =
            openWindow(QStringLiteral("255.255.255.255"), QStringLiteral("255.255.255.255"));
        scan(w);
        QTRY_COMPARE(w->List1->count(), 1);
        QTest::qWait(200);
        QCOMPARE(lines(w->List1),
                 QStringList{*DiscoveryListLine(wildcard->discoveryReply(), true)});
        QCOMPARE(framesOn(*wildcard, FakeClock::Channel::Discovery),
                 QList<QByteArray>{kDiscoverFrame});
        QVERIFY(two->frames().isEmpty() && three->frames().isEmpty());

        w->List1->setCurrentRow(0);
        QCOMPARE(RemoteIP, QStringLiteral("127.0.0.4"));
        QTRY_COMPARE(framesOn(*wildcard, FakeClock::Channel::Command).size(), 1);
        QTest::qWait(100);
        QVERIFY(two->frames().isEmpty() && three->frames().isEmpty());
    }

    // Boxes are checked before the first request: one message, no scan.
    void refusedBoxes_data() {
        QTest::addColumn<int>("box");  // 0-7 the range, 8 the port
        QTest::addColumn<QString>("text");
        QTest::newRow("octet 256") << 3 << "256";
        QTest::newRow("octet abc") << 5 << "abc";
        QTest::newRow("octet -1") << 0 << "-1";
        QTest::newRow("port 0") << 8 << "0";
        QTest::newRow("port abc") << 8 << "abc";
        QTest::newRow("port 70000") << 8 << "70000";
        QTest::newRow("port empty") << 8 << "";
    }
    void refusedBoxes() {
        QFETCH(int, box);
        QFETCH(QString, text);
        frmDiscoverIP* w = openWindow(QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.4"));
        (box < 8 ? w->rangeBoxes()[box] : w->DiscoveryPort)->setText(text);
        w->List1->addItem(QStringLiteral("from before"));
        scan(w);
        QCOMPARE(ui->boxes.size(), 1);
        QCOMPARE(ui->boxes[0].style, int(MbExclamation));
        QVERIFY(ui->boxes[0].text.contains(QStringLiteral("65535")));
        QTest::qWait(100);
        QVERIFY(two->frames().isEmpty() && three->frames().isEmpty());
        QCOMPARE(w->List1->count(), 1);
        QVERIFY(!w->udpBroadcast->isBound());
    }

    void largeRangeAsksFirst() {
        frmDiscoverIP* w = openWindow(QStringLiteral("10.0.0.0"), QStringLiteral("10.1.255.255"));
        ui->answers = {IdNo};
        scan(w);
        QCOMPARE(ui->boxes.size(), 1);
        QCOMPARE(ui->boxes[0].style, int(MbYesNo | MbQuestion));
        QVERIFY(ui->boxes[0].text.contains(QStringLiteral("131072")));
        QVERIFY(!w->scanning());
        QVERIFY(!w->udpBroadcast->isBound());
    }

    void secondPressRefused() {
        frmDiscoverIP* w = openWindow(QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.10"));
        bool disabled = false, stillScanning = false;
        QTimer::singleShot(30, w, [&] {
            disabled = !w->Command5->isEnabled();
            w->Command5_Click();  // returns at once
            stillScanning = w->scanning();
        });
        scan(w);
        QVERIFY(disabled && stillScanning);
        // Both answers listed, then nothing more is asked.
        QTRY_COMPARE(w->List1->count(), 2);
        QTest::qWait(200);
        QCOMPARE(framesOn(*two, FakeClock::Channel::Discovery).size(), 1);
        QCOMPARE(framesOn(*three, FakeClock::Channel::Discovery).size(), 1);
        QCOMPARE(w->List1->count(), 2);
    }

    // Stop, or closing the window, ends a scan at its next pause.
    void scanEnds_data() {
        QTest::addColumn<bool>("unload");
        QTest::newRow("Stop") << false;
        QTest::newRow("window closed") << true;
    }
    void scanEnds() {
        QFETCH(bool, unload);
        frmDiscoverIP* w = openWindow(QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.250"));
        QPointer<frmDiscoverIP> guard(w);
        // Once both clocks have answered, far below the range's end.
        connect(w->List1->model(), &QAbstractItemModel::rowsInserted, w, [&] {
            if (w->List1->count() != 2) return;
            QTimer::singleShot(0, w, [&] {
                if (unload)
                    w->cmdOK->click();
                else
                    w->cmdStopScan->click();
            });
        });
        scan(w);
        QVERIFY(guard);
        QVERIFY(!guard->Label13->text().isEmpty());
        QVERIFY(guard->Label13->text() != QStringLiteral("127.0.0.250"));
        QCOMPARE(guard->isLoaded(), !unload);
        if (unload) {
            QCOMPARE(iniReadValue(dataIniPath(), "Discovery", "end4").value_or("<missing>"),
                     QStringLiteral("250"));
            return;
        }
        QVERIFY(!w->scanning());
        QVERIFY(w->Label11->isHidden() && w->cmdStopScan->isHidden());
        QVERIFY(w->Command5->isEnabled());
        QCOMPARE(w->List1->count(), 2);
    }

    // A send that fails is told once and ends the scan.
    void failedSendEndsScan() {
        // `ip` fails where the test may not change routes; a crash still fails.
        if (runChild(QStringLiteral("ip"),
                     {QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("unreachable"),
                      QStringLiteral("198.51.100.0/24")},
                     {}, std::nullopt)
                .exitCode != 0)
            QSKIP("cannot add a route here");
        frmDiscoverIP* w =
            openWindow(QStringLiteral("198.51.100.1"), QStringLiteral("198.51.100.100"));
        scan(w);
        QCOMPARE(w->Label13->text(), QStringLiteral("198.51.100.1"));
        QCOMPARE(ui->boxes.size(), 1);
        QCOMPARE(ui->boxes[0].style, int(MbCritical));
        QCOMPARE(ui->boxes[0].title, QString::number(EHOSTUNREACH));
        QVERIFY(!w->scanning());
        QVERIFY(w->Label11->isHidden());
    }

    // A /23 range: requests to addresses without a host wait for address
    // resolution and fill the socket's send buffer; the scan waits for room
    // and asks the whole range, up to the clock near its top end.
    void largeRangeReachesItsTop() {
        auto ip = [](const QStringList& args) {
            return runChild(QStringLiteral("ip"), args, {}, std::nullopt).exitCode == 0;
        };
        // The clock's address is local; requests to it come from 127.0.0.1,
        // so that its replies reach the console's socket and not its own.
        if (!ip({"addr", "add", "10.77.1.200/32", "dev", "lo"}))
            QSKIP("cannot add an address here");
        auto dropAddress = qScopeGuard([&] { ip({"addr", "del", "10.77.1.200/32", "dev", "lo"}); });
        QVERIFY(ip({"route", "replace", "local", "10.77.1.200", "dev", "lo", "table", "local",
                    "proto", "kernel", "scope", "host", "src", "127.0.0.1"}));
        auto far = startClock("10.77.1.200", "Far Clock", "0A1B2C3D4EC8");
        QVERIFY(far->commandPort());
        frmDiscoverIP* w = openWindow(QStringLiteral("10.77.0.0"), QStringLiteral("10.77.1.254"));
        scan(w);
        QCOMPARE(ui->boxes.size(), 0);
        QCOMPARE(w->Label13->text(), QStringLiteral("10.77.1.254"));
        QTRY_COMPARE(w->List1->count(), 1);
        QCOMPARE(lines(w->List1), QStringList{*DiscoveryListLine(far->discoveryReply(), true)});
        QCOMPARE(framesOn(*far, FakeClock::Channel::Discovery), QList<QByteArray>{kDiscoverFrame});
    }

    // Stop ends a scan that waits for room in a full send buffer, quietly.
    void stopWhileTheBufferIsFull() {
        frmDiscoverIP* w = openWindow(QStringLiteral("10.78.0.0"), QStringLiteral("10.78.3.254"));
        QTimer watch;
        QString stoppedAt;
        connect(&watch, &QTimer::timeout, w, [&] {
            if (!stoppedAt.isEmpty() || !isFullSendBuffer(w->udpBroadcast->errorNumber())) return;
            stoppedAt = w->Label13->text();
            w->cmdStopScan->click();
        });
        watch.start(1);
        scan(w);
        QVERIFY2(!stoppedAt.isEmpty(), "the send buffer never filled");
        QCOMPARE(w->Label13->text(), stoppedAt);
        QVERIFY(ui->boxes.isEmpty());
        QVERIFY(!w->scanning());
        QVERIFY(w->Command5->isEnabled() && w->cmdStopScan->isHidden());
    }

    void socketErrorEvent() {
        frmDiscoverIP* w = form<frmDiscoverIP>();
        w->udpBroadcast_Error(ENETDOWN, QStringLiteral("Network is down"));
        QCOMPARE(ui->boxes.size(), 1);
        QCOMPARE(ui->boxes[0].text, QStringLiteral("Network is down"));
        QCOMPARE(ui->boxes[0].style, int(MbCritical));
        QCOMPARE(ui->boxes[0].title, QStringLiteral("udpBroadcast"));
        QVERIFY(w->isLoaded());
    }

    // Browse and a double click open the address box's text, owned by the
    // window.
    void browse() {
        frmDiscoverIP* w = form<frmDiscoverIP>();
        QList<QPair<QWidget*, QString>> opened;
        auto saved = frmDiscoverIP::browserOpener();
        frmDiscoverIP::browserOpener() = [&](QWidget* owner, const QString& address) {
            opened.append({owner, address});
        };
        w->Text1->setText(QStringLiteral("127.0.0.8"));
        w->Command3->click();
        w->List1->addItem(*DiscoveryListLine(two->discoveryReply(), true));
        w->List1->setCurrentRow(0);
        emit w->List1->itemDoubleClicked(w->List1->item(0));
        frmDiscoverIP::browserOpener() = saved;
        QCOMPARE(opened.size(), 2);
        QCOMPARE(opened[0].first, w);
        QCOMPARE(opened[0].second, QStringLiteral("127.0.0.8"));
        QCOMPARE(opened[1].second, QStringLiteral("127.0.0.2"));
    }
};

QTEST_MAIN(TestDiscoveryScan)
#include "tst_discoveryscan.moc"
