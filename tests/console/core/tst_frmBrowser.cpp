// ctest: LABELS webengine
// ctest: TIMEOUT 120
#include "frmBrowser.h"
#include "inihelpers.h"
#include "sharedstate.h"
#include "testsupport.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>

using namespace qel;
using namespace qel::test;

namespace {

// The longest wait, in milliseconds, for a page load or for the caption timer to stop.
constexpr int kLoadTimeout = 20000;

// Fixed pages on a loopback port. "/hold" is answered only on release().
class PageServer : public QObject {
public:
    // Port 0 makes the system choose a free loopback port, and url() reads it back; each socket
    // passes its data to onData and is deleted once it disconnects.
    PageServer() {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several connections, so the loop takes every
            // pending one.
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] { onData(s); });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QString url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }
    int hits(const QByteArray& path) const { return m_hits.value(path); }
    // Requests for /favicon.ico are left out, so the count covers only the paths the tests ask
    // for.
    int pageHits() const {
        int n = 0;
        for (auto it = m_hits.begin(); it != m_hits.end(); ++it)
            if (it.key() != "/favicon.ico") n += it.value();
        return n;
    }
    // std::exchange empties m_held before any answer goes out; sockets that closed meanwhile are
    // null in their QPointer and are skipped.
    void release() {
        for (const QPointer<QTcpSocket>& s : std::exchange(m_held, {}))
            if (s) answer(s, "/hold");
    }

private:
    // Data is collected per socket until the blank line that ends the headers; the path is the
    // second space-separated word, so "GET /a HTTP/1.1" gives "/a".
    void onData(QTcpSocket* s) {
        QByteArray& buf = m_buffers[s];
        buf += s->readAll();
        if (!buf.contains("\r\n\r\n")) return;
        const QByteArray path = buf.split(' ').value(1);
        m_buffers.remove(s);
        ++m_hits[path];
        // A /hold request is counted but gets no answer, so the browser keeps waiting until
        // release() answers it.
        if (path == "/hold")
            m_held.append(s);
        else
            answer(s, path);
    }
    // Known paths get a 200 page whose title is the one from the table, and other paths get a 404
    // with "not here"; no-store makes every visit reach the server again, and the connection is
    // closed after the reply.
    static void answer(QTcpSocket* s, const QByteArray& path) {
        static const QMap<QByteArray, QByteArray> titles = {
            {"/a", "Page A"},       {"/b", "Page B"},           {"/hold", "Held Page"},
            {"/home", "Home Page"}, {"/search", "Search Page"},
        };
        const bool known = titles.contains(path);
        const QByteArray body = known ? "<html><head><title>" + titles[path] +
                                            "</title></head><body>" + path + "</body></html>"
                                      : QByteArray("not here");
        s->write((known ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n") +
                 QByteArray("Content-Type: text/html\r\nCache-Control: no-store\r\n"
                            "Connection: close\r\nContent-Length: ") +
                 QByteArray::number(body.size()) + "\r\n\r\n" + body);
        s->disconnectFromHost();
    }

    QTcpServer m_server;
    QMap<QByteArray, int> m_hits;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QList<QPointer<QTcpSocket>> m_held;
};

// Returns the combo's entries from top to bottom, for comparing the address history.
QStringList listOf(const QComboBox* combo) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    return items;
}

// Clearing the edit text first makes the typed address replace whatever the combo showed.
void typeAndEnter(frmBrowser* w, const QString& text) {
    // Keys go to the combo, the window's focus widget while one types there.
    w->cboAddress->setEditText(QString());
    QTest::keyClicks(w->cboAddress, text);
    QTest::keyClick(w->cboAddress, Qt::Key_Return);
}

// StartingAddress is set before ensureLoaded so that loading sees it; the caller owns the returned
// window.
frmBrowser* openAt(const QString& address) {
    auto* w = new frmBrowser();
    w->StartingAddress = address;
    w->ensureLoaded();
    return w;
}

// Waits until the window has settled: the caption timer has stopped.
bool settled(frmBrowser* w) {
    // Returns false if the timer is still running after kLoadTimeout, which makes the QVERIFY
    // around it fail.
    return QTest::qWaitFor([w] { return !w->timTimer->isActive(); }, kLoadTimeout);
}

}  // namespace

// Each test builds its own TestHome, and a PageServer wherever it needs pages, so tests share no
// history or settings.
class TestFrmBrowser : public QObject {
    Q_OBJECT
private slots:
    void menuOpensNewWindowAtHomePage();
    void emptyStartOpensNothing();
    void historyKeepsEachAddressOnceNewestFirst();
    void captionWhileLoadingAndStop();
    void homeAndSearch_data();
    void homeAndSearch();
    void backAndForward();
    void badAddress_data();
    void badAddress();
    void resizeRule();
};

void TestFrmBrowser::menuOpensNewWindowAtHomePage() {
    TestHome home;
    PageServer server;
    // The home page is written to data.ini before any window opens, so both menu windows start at
    // /a.
    WriteIni("Main", "BrowserHomePage", server.url("/a"), dataIniPath());

    QPointer<frmBrowser> first = openBrowserWindow();
    QPointer<frmBrowser> second = openBrowserWindow();
    // Each call gives a separate window that is shown, not modal and has no parent.
    QVERIFY(first != second);
    for (frmBrowser* w : {first.data(), second.data()}) {
        QVERIFY(w->isVisible());
        QVERIFY(!w->isModal());
        QVERIFY(!w->parentWidget());
        QTRY_COMPARE_WITH_TIMEOUT(w->windowTitle(), QStringLiteral("Page A"), kLoadTimeout);
        QCOMPARE(listOf(w->cboAddress), QStringList{server.url("/a")});
    }
    // Closing one leaves the other, and the closed one goes away.
    first->close();
    // Closing deletes the window only once events run, hence the retry on the QPointer; the second
    // window is deleted here by hand.
    QTRY_VERIFY(first.isNull());
    QVERIFY(second->isVisible());
    delete second;
}

void TestFrmBrowser::emptyStartOpensNothing() {
    TestHome home;
    PageServer server;
    std::unique_ptr<frmBrowser> w(openAt(QString()));
    QVERIFY(w->isVisible());
    // Gives a load time to start; with no starting address none should, and the server sees no
    // request.
    QTest::qWait(200);
    QCOMPARE(w->windowTitle(), QString());
    QCOMPARE(w->cboAddress->count(), 0);
    QVERIFY(!w->timTimer->isActive());
    QCOMPARE(server.pageHits(), 0);
}

void TestFrmBrowser::historyKeepsEachAddressOnceNewestFirst() {
    TestHome home;
    PageServer server;
    const QString a = server.url("/a"), b = server.url("/b");
    std::unique_ptr<frmBrowser> w(openAt(a));
    QTRY_COMPARE_WITH_TIMEOUT(w->windowTitle(), QStringLiteral("Page A"), kLoadTimeout);
    QCOMPARE(listOf(w->cboAddress), QStringList{a});

    // Counting loadFinished shows that one Enter starts exactly one navigation.
    QSignalSpy loads(w->brwWebBrowser, &QWebEngineView::loadFinished);
    typeAndEnter(w.get(), b);
    QTRY_COMPARE_WITH_TIMEOUT(w->windowTitle(), QStringLiteral("Page B"), kLoadTimeout);
    QVERIFY(settled(w.get()));
    QCOMPARE(loads.count(), 1);  // one Enter, one navigation
    // After opening a and then b, the list is newest first: b, then a.
    QCOMPARE(listOf(w->cboAddress), (QStringList{b, a}));
    QCOMPARE(w->cboAddress->currentText(), b);

    // Choosing the older entry from the list opens it and moves it to the top;
    // the window's own selection of the top entry starts nothing more.
    w->cboAddress->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which comes only from a user's choice, so the test
    // emits it as the combo would.
    emit w->cboAddress->activated(1);
    QTRY_COMPARE_WITH_TIMEOUT(w->windowTitle(), QStringLiteral("Page A"), kLoadTimeout);
    QVERIFY(settled(w.get()));
    // The extra wait lets any second load caused by the window reselecting its top entry show up;
    // /a is hit twice, once at start and once now.
    QTest::qWait(300);
    QCOMPARE(listOf(w->cboAddress), (QStringList{a, b}));
    QCOMPARE(w->cboAddress->currentText(), a);
    QCOMPARE(server.hits("/a"), 2);

    // Typing an address that is already listed opens it once, and the list
    // still holds it once.
    loads.clear();
    typeAndEnter(w.get(), b);
    QTRY_COMPARE_WITH_TIMEOUT(w->windowTitle(), QStringLiteral("Page B"), kLoadTimeout);
    QVERIFY(settled(w.get()));
    QCOMPARE(loads.count(), 1);
    // /b has been requested twice: once at the first typing and once now, with the list still
    // holding each address once.
    QCOMPARE(server.hits("/b"), 2);
    QCOMPARE(listOf(w->cboAddress), (QStringList{b, a}));

    // Typing a listed address and leaving the box opens nothing.
    w->cboAddress->setEditText(a);
    QLineEdit elsewhere;
    elsewhere.show();
    // Focus goes into the combo's edit and then to another widget, and after 300 ms the hit count
    // for /a must still be 2.
    w->cboAddress->lineEdit()->setFocus();
    elsewhere.setFocus();
    QTest::qWait(300);
    QCOMPARE(server.hits("/a"), 2);
    QCOMPARE(listOf(w->cboAddress), (QStringList{b, a}));
}

void TestFrmBrowser::captionWhileLoadingAndStop() {
    TestHome home;
    PageServer server;
    std::unique_ptr<frmBrowser> w(openAt(server.url("/a")));
    QTRY_COMPARE_WITH_TIMEOUT(w->windowTitle(), QStringLiteral("Page A"), kLoadTimeout);

    // The server holds /hold unanswered, so the caption stays "Working..." until release().
    typeAndEnter(w.get(), server.url("/hold"));
    QTRY_COMPARE_WITH_TIMEOUT(w->windowTitle(), QStringLiteral("Working..."), kLoadTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(server.hits("/hold"), 1, kLoadTimeout);
    // The caption must still be "Working..." 100 ms later, not dropped early.
    QTest::qWait(100);
    QCOMPARE(w->windowTitle(), QStringLiteral("Working..."));
    server.release();
    QTRY_COMPARE_WITH_TIMEOUT(w->windowTitle(), QStringLiteral("Held Page"), kLoadTimeout);
    QVERIFY(settled(w.get()));

    // Stop ends the wait at once; the caption is what the page then holds.
    typeAndEnter(w.get(), server.url("/hold"));
    QTRY_COMPARE_WITH_TIMEOUT(server.hits("/hold"), 2, kLoadTimeout);
    QCOMPARE(w->windowTitle(), QStringLiteral("Working..."));
    // Stop takes effect at once: the timer is checked without any wait, and the caption is no
    // longer "Working...".
    w->toolbarButton("Stop")->trigger();
    QVERIFY(!w->timTimer->isActive());
    QVERIFY(w->windowTitle() != QStringLiteral("Working..."));
    QTest::qWait(200);
    QVERIFY(w->windowTitle() != QStringLiteral("Working..."));
    // Answers the request left over from the stopped load.
    server.release();
}

void TestFrmBrowser::homeAndSearch_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("title");
    QTest::newRow("Home") << "Home"
                          << "Home Page";
    QTest::newRow("Search") << "Search"
                            << "Search Page";
}

void TestFrmBrowser::homeAndSearch() {
    QFETCH(QString, button);
    QFETCH(QString, title);
    TestHome home;
    PageServer server;
    WriteIni("Main", "BrowserHomePage", server.url("/home"), dataIniPath());
    WriteIni("Main", "BrowserSearchPage", server.url("/search"), dataIniPath());
    std::unique_ptr<frmBrowser> w(openAt(server.url("/a")));
    QTRY_COMPARE_WITH_TIMEOUT(w->windowTitle(), QStringLiteral("Page A"), kLoadTimeout);

    QAction* action = w->toolbarButton(button);
    QVERIFY(action);
    // Each toolbar button's tooltip is its own name, and it has an icon.
    QCOMPARE(action->toolTip(), button);
    QVERIFY(!action->icon().isNull());
    action->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(w->windowTitle(), title, kLoadTimeout);
}

void TestFrmBrowser::backAndForward() {
    TestHome home;
    PageServer server;
    std::unique_ptr<frmBrowser> w(openAt(server.url("/a")));
    QTRY_COMPARE_WITH_TIMEOUT(w->windowTitle(), QStringLiteral("Page A"), kLoadTimeout);
    QVERIFY(settled(w.get()));

    // Nowhere to go: nothing happens and the caption does not hang on
    // "Working...".
    for (const char* key : {"Back", "Forward"}) {
        w->toolbarButton(key)->trigger();
        QVERIFY(settled(w.get()));
        QCOMPARE(w->windowTitle(), QStringLiteral("Page A"));
    }
    QCOMPARE(server.pageHits(), 1);

    typeAndEnter(w.get(), server.url("/b"));
    QTRY_COMPARE_WITH_TIMEOUT(w->windowTitle(), QStringLiteral("Page B"), kLoadTimeout);
    w->toolbarButton("Back")->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(w->windowTitle(), QStringLiteral("Page A"), kLoadTimeout);
    QCOMPARE(w->cboAddress->currentText(), server.url("/a"));
    w->toolbarButton("Forward")->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(w->windowTitle(), QStringLiteral("Page B"), kLoadTimeout);
    QVERIFY(settled(w.get()));
    // Forward at the end of history changes nothing and the timer still settles.
    w->toolbarButton("Forward")->trigger();
    QVERIFY(settled(w.get()));
    QCOMPARE(w->windowTitle(), QStringLiteral("Page B"));
}

void TestFrmBrowser::badAddress_data() {
    QTest::addColumn<QString>("address");  // empty: a loopback port nobody listens on
    QTest::addColumn<bool>("staysOnPage");
    QTest::newRow("nobody listening") << QString() << false;
    // The last two rows must keep Page A; with nobody listening the caption may change, and only
    // its match with LocationName is checked.
    QTest::newRow("port out of range") << "http://127.0.0.1:99999999/" << true;
    QTest::newRow("unclosed bracket") << "http://[::1/" << true;
    // Not a bad address, but like one it loads nothing new.
    QTest::newRow("jump within the page") << "#end" << true;
}

void TestFrmBrowser::badAddress() {
    QFETCH(QString, address);
    QFETCH(bool, staysOnPage);
    TestHome home;
    PageServer server;
    if (address.isEmpty()) {
        // closed stops listening when it is destroyed at the end of this block, so the port it
        // held refuses the browser's connection.
        QTcpServer closed;  // a loopback port that was free a moment ago
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        address = QStringLiteral("http://127.0.0.1:%1/x").arg(closed.serverPort());
    } else if (address.startsWith('#')) {
        // "#end" is added to the /a address, a jump within the same page that sends no new
        // request, so /a stays at one hit.
        address = server.url("/a") + address;
    }
    std::unique_ptr<frmBrowser> w(openAt(server.url("/a")));
    QTRY_COMPARE_WITH_TIMEOUT(w->windowTitle(), QStringLiteral("Page A"), kLoadTimeout);
    QVERIFY(settled(w.get()));

    typeAndEnter(w.get(), address);
    QVERIFY(settled(w.get()));
    QVERIFY(w->windowTitle() != QStringLiteral("Working..."));
    // Whatever the case, the caption equals LocationName once the timer has stopped.
    QCOMPARE(w->windowTitle(), w->LocationName());
    if (staysOnPage) QCOMPARE(w->windowTitle(), QStringLiteral("Page A"));
    QCOMPARE(server.hits("/a"), 1);

    // The window still works afterwards.
    typeAndEnter(w.get(), server.url("/b"));
    QTRY_COMPARE_WITH_TIMEOUT(w->windowTitle(), QStringLiteral("Page B"), kLoadTimeout);
}

void TestFrmBrowser::resizeRule() {
    TestHome home;
    std::unique_ptr<frmBrowser> w(openAt(QString()));
    // The pixel position of the lower edge of the address strip, the top of the space left for the
    // browser.
    const int stripBottom = w->picAddress->y() + w->picAddress->height();
    // Works in twips and converts back to pixels, matching the rounding of the window's own
    // layout; for example, a width of 700 pixels minus 100 twips.
    const auto expect = [](int pixels, double lessTwips) {
        return twipsToPixels(pixelsToTwips(pixels) - lessTwips);
    };

    w->resize(700, 500);
    QCOMPARE(w->cboAddress->width(), expect(700, 100));
    QCOMPARE(w->brwWebBrowser->width(), expect(700, 100));
    // The browser's height is the window height less the strip's bottom edge and 100 twips, all
    // subtracted in twips before converting.
    QCOMPARE(w->brwWebBrowser->height(),
             twipsToPixels(pixelsToTwips(500) - pixelsToTwips(stripBottom) - 100));

    // Too low for the browser: its height stays, the widths still follow.
    const int height = w->brwWebBrowser->height();
    // At a height equal to the strip's bottom edge there is no room for the browser, so its height
    // keeps the earlier value while the widths still change.
    w->resize(300, stripBottom);
    QCOMPARE(w->brwWebBrowser->height(), height);
    QCOMPARE(w->brwWebBrowser->width(), expect(300, 100));
    QCOMPARE(w->cboAddress->width(), expect(300, 100));
}

QTEST_MAIN(TestFrmBrowser)
#include "tst_frmBrowser.moc"
