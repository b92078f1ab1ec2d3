// ctest: LINK qel_feedreader
// ctest: LINK qel_automation
#include "directobjects.h"
#include "feedreadercore.h"
#include "loopbackhttpserver.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace qel::feedreader;
using qel::test::LoopbackHttpServer;

namespace {

// Drives FeedReaderCore::ReadFeed end to end against a loopback HTTP server, with DirectObjects
// supplying the request, document and regular expression objects and some of them marked missing
// per row. The request counts pin down the retries: one request when the body loads, four when
// none of the attempts yields a loadable body, and three when the first request object is missing.
// The tests also cover the feed type written back through lType, item lists held across reads,
// server and proxy credentials, timeouts, an external entity, and very large or hostile bodies.
QByteArray fixture(const QString& path) {
    QFile f(QStringLiteral(QEL_SOURCE_DIR "/tests/") + path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

LoopbackHttpServer::Response serve(const QByteArray& body, int status = 200,
                                   const QByteArray& reason = "OK") {
    LoopbackHttpServer::Response r;
    r.status = status;
    r.reason = reason;
    // Every response carries Content-Type text/xml, whatever its status.
    r.headers.append(LoopbackHttpServer::Header{"Content-Type", "text/xml"});
    r.body = body;
    return r;
}

}  // namespace

class TestReadFeed : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test function. requestErrorsAreRecorded lowers the timeout to 300 ms and
    // the proxy test sets http_proxy; this resets both for the next test.
    void init() {
        qel::test::clearProxyVariables();
        qputenv("QELCOM_HTTP_TIMEOUT_MS", "20000");
    }
    // Leaves no proxy variable from the proxy test behind once all tests have run.
    void cleanupTestCase() { qel::test::clearProxyVariables(); }

    void readsAndRetries_data();
    void readsAndRetries();
    void missingObjects_data();
    void missingObjects();
    void heldItemsSurviveTheNextRead();
    void serverCredentialsReachTheOrigin();
    void proxyCredentialsOnlyThroughWinHttp();
    void requestErrorsAreRecorded();
    void externalEntityNeverFetched();
    void heavyAndHostileBodies_data();
    void heavyAndHostileBodies();
};

void TestReadFeed::readsAndRetries_data() {
    QTest::addColumn<QString>("body");  // fixture under tests/
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("lTypeIn");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("feedType");
    QTest::addColumn<QString>("feedTypeString");
    QTest::addColumn<int>("items");
    QTest::addColumn<int>("requests");
    const QString rss = QStringLiteral("feedreader/fixtures/rss20.xml");
    const QString atom = QStringLiteral("feedreader/fixtures/atom10.xml");
    QTest::newRow("rss 200") << rss << 200 << 0 << true << 1 << "RSS" << 3 << 1;
    QTest::newRow("rdf 200") << QStringLiteral("feedreader/fixtures/rdf.xml") << 200 << 0 << true
                             << 2 << "RDF" << 2 << 1;
    QTest::newRow("atom 200") << atom << 200 << 0 << true << 3 << "Atom" << 2 << 1;
    // A 404 HTML page does not load as XML, so every attempt is made: four requests, false,
    // unknown type and an empty list.
    QTest::newRow("404 page not xml") << QStringLiteral("feedreader/fixtures/not-found.html") << 404
                                      << 0 << false << 0 << "Unknown / None" << 0 << 4;
    // A 500 body that loads is parsed on the first request, keeping type RSS and three items, yet
    // ReadFeed returns false.
    QTest::newRow("500 well-formed") << rss << 500 << 0 << false << 1 << "RSS" << 3 << 1;
    // A feed that loads but has no items returns false after one request and leaves the type
    // unknown.
    QTest::newRow("no items") << QStringLiteral("feedreader/fixtures/no-items.xml") << 200 << 0
                              << false << 0 << "Unknown / None" << 0 << 1;
    // Asking for RSS (1) of an Atom body keeps RSS, returns true and finds no items; a requested
    // type is not corrected.
    QTest::newRow("rss asked of atom") << atom << 200 << 1 << true << 1 << "RSS" << 0 << 1;
    // A body with an undefined entity fails to load like the HTML page and uses all four requests.
    QTest::newRow("undefined entity") << QStringLiteral("feedreader/fixtures/undefined-entity.xml")
                                      << 200 << 0 << false << 0 << "Unknown / None" << 0 << 4;
}

void TestReadFeed::readsAndRetries() {
    QFETCH(QString, body);
    QFETCH(int, status);
    QFETCH(int, lTypeIn);
    QFETCH(bool, result);
    QFETCH(int, feedType);
    QFETCH(QString, feedTypeString);
    QFETCH(int, items);
    QFETCH(int, requests);

    LoopbackHttpServer server;
    const QByteArray bytes = fixture(body);
    QVERIFY(!bytes.isEmpty());
    // The reason phrase follows the status so that LastHTTPStatusText can be checked against the
    // same rule.
    server.setResponse("/feed", serve(bytes, status, status == 200 ? "OK" : "Trouble"));

    DirectObjects objects;
    FeedReaderCore reader(objects);
    auto lType = eFeedType(lTypeIn);
    QCOMPARE(
        reader.ReadFeed(server.url(QStringLiteral("/feed")), QString(), QString(), lType, false),
        result);
    QCOMPARE(int(reader.FeedType), feedType);
    QCOMPARE(int(lType), feedType);  // written back
    QCOMPARE(reader.FeedTypeString(), feedTypeString);
    // Every row leaves a list, possibly empty, even when the read fails.
    QVERIFY(reader.FeedItems());
    QCOMPARE(reader.FeedItems()->items().size(), items);
    QCOMPARE(reader.LastHTTPStatus, status);
    QCOMPARE(reader.LastHTTPStatusText, QLatin1String(status == 200 ? "OK" : "Trouble"));
    // None of these rows records an error, not even the 404 and 500 ones; the HTTP outcome is
    // reported through LastHTTPStatus.
    QCOMPARE(reader.LastErrorCode, 0);
    QCOMPARE(server.requestCount("/feed"), requests);
}

void TestReadFeed::missingObjects_data() {
    QTest::addColumn<QString>("missing");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("requests");
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<bool>("haveItems");  // a (possibly empty) list exists
    // Without the first request object another one fetches the feed with one request. Without the
    // regular expression no request is made and no list exists. Without the document no request is
    // made either, but an empty list is left.
    QTest::newRow("first request object") << "WinHttp.WinHttpRequest.5" << true << 1 << 200 << true;
    QTest::newRow("regular expression") << "VBScript.RegExp" << false << 0 << 0 << false;
    QTest::newRow("document") << "MSXML.DomDocument" << false << 0 << 0 << true;
}

void TestReadFeed::missingObjects() {
    QFETCH(QString, missing);
    QFETCH(bool, result);
    QFETCH(int, requests);
    QFETCH(int, httpStatus);
    QFETCH(bool, haveItems);

    LoopbackHttpServer server;
    server.setResponse("/feed", serve(fixture(QStringLiteral("feedreader/fixtures/rss20.xml"))));
    DirectObjects objects;
    // The ProgID is lower-cased, the form used for every entry of missing in these tests.
    objects.missing.insert(missing.toLower());
    FeedReaderCore reader(objects);
    eFeedType lType = AutoDetect;
    QCOMPARE(
        reader.ReadFeed(server.url(QStringLiteral("/feed")), QString(), QString(), lType, false),
        result);
    // The error stays recorded, also after a later success in the same call.
    QCOMPARE(reader.LastErrorCode, FeedReaderCore::kErrCannotCreate);
    QCOMPARE(reader.LastErrorDesc, QStringLiteral("Error creating object '%1'").arg(missing));
    QCOMPARE(server.requestCount("/feed"), requests);
    QCOMPARE(reader.LastHTTPStatus, httpStatus);
    QCOMPARE(bool(reader.FeedItems()), haveItems);
    // A list after a failed read is empty; after a successful one it holds rss20's three items.
    if (haveItems) QCOMPARE(reader.FeedItems()->items().size(), result ? 3 : 0);
    if (!reader.hasRegExp()) {
        // Only the regular-expression row lacks it, and StripHTML then throws RunTimeError.
        QVERIFY_THROWS_EXCEPTION(RunTimeError, reader.StripHTML(QStringLiteral("<b>x</b>")));
    }
}

void TestReadFeed::heldItemsSurviveTheNextRead() {
    LoopbackHttpServer server;
    server.setResponse("/rss", serve(fixture(QStringLiteral("feedreader/fixtures/rss20.xml"))));
    server.setResponse("/atom", serve(fixture(QStringLiteral("feedreader/fixtures/atom10.xml"))));
    DirectObjects objects;
    FeedReaderCore reader(objects);
    QVERIFY(!reader.FeedItems());
    eFeedType lType = AutoDetect;
    QVERIFY(reader.ReadFeed(server.url(QStringLiteral("/rss")), {}, {}, lType, false));
    // FeedItems hands out a shared pointer, so a list held by the caller keeps its items after the
    // reader moves on to the next feed's list.
    const std::shared_ptr<FeedItemList> held = reader.FeedItems();
    lType = AutoDetect;
    // The second read passes true, which keeps the markup in the Atom description, "<p>Hello</p>".
    QVERIFY(reader.ReadFeed(server.url(QStringLiteral("/atom")), {}, {}, lType, true));
    QCOMPARE(held->items().size(), 3);
    QCOMPARE(held->items()[0].Title, QStringLiteral("Bell schedule changes"));
    QCOMPARE(reader.FeedItems()->items().size(), 2);
    QCOMPARE(reader.FeedItems()->items()[0].Description, QStringLiteral("<p>Hello</p>"));
}

void TestReadFeed::serverCredentialsReachTheOrigin() {
    LoopbackHttpServer server;
    auto r = serve(fixture(QStringLiteral("feedreader/fixtures/rss20.xml")));
    r.basicAuth = "reader:s3cret";
    server.setResponse("/feed", r);
    // Through the first object (SetCredentials) and through the second (Open).
    for (const QString& missing : {QString(), QStringLiteral("winhttp.winhttprequest.5")}) {
        DirectObjects objects;
        objects.missing.insert(missing);
        FeedReaderCore reader(objects);
        eFeedType lType = AutoDetect;
        QVERIFY(reader.ReadFeed(server.url(QStringLiteral("/feed")), QStringLiteral("reader"),
                                QStringLiteral("s3cret"), lType, false));
        QCOMPARE(server.requests().constLast().header("Authorization"),
                 "Basic " + QByteArray("reader:s3cret").toBase64());
    }
}

void TestReadFeed::proxyCredentialsOnlyThroughWinHttp() {
    LoopbackHttpServer proxy;
    // Turns the loopback server into a proxy that demands proxyman:pr0xy.
    proxy.setProxy("proxyman:pr0xy");
    proxy.setResponse("/feed", serve(fixture(QStringLiteral("feedreader/fixtures/rss20.xml"))));
    qputenv("http_proxy", proxy.url(QString()).toLatin1());
    const QString url = QStringLiteral("http://127.0.0.2:9/feed");

    DirectObjects objects;
    FeedReaderCore reader(objects);
    reader.ProxyUser = QStringLiteral("proxyman");
    reader.ProxyPass = QStringLiteral("pr0xy");
    eFeedType lType = AutoDetect;
    QVERIFY(reader.ReadFeed(url, {}, {}, lType, false));
    // The credentials answer the proxy's challenge, on a second request.
    const int first = proxy.requestCount("/feed");
    QVERIFY(first >= 1);
    QCOMPARE(proxy.requests().constLast().header("Proxy-Authorization"),
             "Basic " + QByteArray("proxyman:pr0xy").toBase64());
    // The proxy credentials travel in Proxy-Authorization only, not in Authorization.
    QVERIFY(!proxy.requests().constLast().hasHeader("Authorization"));

    // Without the first object nobody offers the proxy credentials: every
    // other object gets the proxy's refusal, which is not XML.
    DirectObjects others;
    others.missing.insert(QStringLiteral("winhttp.winhttprequest.5"));
    FeedReaderCore second(others);
    second.ProxyUser = QStringLiteral("proxyman");
    second.ProxyPass = QStringLiteral("pr0xy");
    lType = AutoDetect;
    QVERIFY(!second.ReadFeed(url, {}, {}, lType, false));
    QCOMPARE(second.LastHTTPStatus, 407);
    // The three remaining attempts each get 407, so the count rises by exactly 3, and none of the
    // new requests carries Proxy-Authorization.
    QCOMPARE(proxy.requestCount("/feed"), first + 3);
    for (qsizetype i = first; i < proxy.requests().size(); ++i)
        QVERIFY(!proxy.requests()[i].hasHeader("Proxy-Authorization"));
}

void TestReadFeed::requestErrorsAreRecorded() {
    // 300 ms makes each unanswered attempt time out quickly; init restores 20000 before the next
    // test.
    qputenv("QELCOM_HTTP_TIMEOUT_MS", "300");
    LoopbackHttpServer server;
    LoopbackHttpServer::Response silent;
    // A silent response leaves the request unanswered.
    silent.silent = true;
    server.setResponse("/silent", silent);
    DirectObjects objects;
    FeedReaderCore reader(objects);
    eFeedType lType = AutoDetect;
    QVERIFY(!reader.ReadFeed(server.url(QStringLiteral("/silent")), QStringLiteral("reader"),
                             QStringLiteral("s3cret"), lType, false));
    // All four attempts time out. The recorded error is the timeout, its description must not
    // contain the password, and no HTTP status was received.
    QCOMPARE(reader.LastErrorCode, qel::automation::HttpRequest::kErrTimeout);
    QVERIFY(!reader.LastErrorDesc.contains(QLatin1String("s3cret")));
    QCOMPARE(reader.LastHTTPStatus, 0);
    QCOMPARE(server.requestCount("/silent"), 4);
}

void TestReadFeed::externalEntityNeverFetched() {
    LoopbackHttpServer server;
    QTemporaryDir dir;
    // The fixture is built from this server's port and the temporary directory and names
    // marker.txt.
    QByteArray body = qel::test::externalEntityFixture(server.port(), dir.path());
    QVERIFY(body.contains("marker.txt"));
    body.replace('@', '\x01');  // hides the declaration from the cleaning
    server.setResponse("/feed", serve(body));

    DirectObjects objects;
    FeedReaderCore reader(objects);
    eFeedType lType = AutoDetect;
    // With the declaration hidden from cleaning, the body does not load, so all four attempts are
    // made; every request the server saw was for /feed, so nothing the entity refers to was
    // fetched from it.
    QVERIFY(!reader.ReadFeed(server.url(QStringLiteral("/feed")), {}, {}, lType, true));
    QCOMPARE(server.requestCount("/feed"), 4);
    QCOMPARE(server.requests().size(), 4);  // nothing but the feed itself
    QCOMPARE(reader.FeedItems()->items().size(), 0);
}

namespace {

// The first line is a 38-character XML declaration plus its newline; "long document type" cuts
// these 39 characters with mid(39).
QByteArray rssWith(const QByteArray& items) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel>"
           "<title>T</title>\n" +
           items + "</channel></rss>\n";
}

// The description defaults to "d", which rows without their own description expect as
// firstDescription.
QByteArray item(const QByteArray& title, const QByteArray& description = "d") {
    return "<item><title>" + title + "</title><description>" + description +
           "</description></item>\n";
}

}  // namespace

void TestReadFeed::heavyAndHostileBodies_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("items");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QString>("lastTitle");
    QTest::addColumn<QString>("firstDescription");

    // libxml2 compares and appends each attribute against all before it.
    QByteArray attributes;
    for (int i = 0; i < 100'000; ++i) attributes += " a" + QByteArray::number(i) + "=\"\"";
    // item("x").mid(6) drops the six characters of "<item>", so the opening tag with its
    // attributes takes its place. The body does not load: four requests and no items.
    QTest::newRow("many attributes do not load")
        << rssWith("<item" + attributes + ">" + item("x").mid(6)) << false << 0 << 4 << QString()
        << QString();

    // A 200,000-character data URI sits escaped inside the description; once unescaped and
    // stripped, the whole tag goes and "See  here" keeps both spaces.
    const QByteArray image =
        "&lt;img src=\"data:image/png;base64," + QByteArray(200'000, 'Q') + "\"&gt;";
    QTest::newRow("inline image in a description")
        << rssWith(item("a", "&lt;p&gt;See " + image + " here&lt;/p&gt;") + item("b")) << true << 2
        << 1 << QStringLiteral("b") << QStringLiteral("See  here");

    // A 100,000-character system identifier. mid(39) removes rssWith's own declaration, leaving
    // one declaration, then the DOCTYPE, then the feed, which loads with one request.
    QTest::newRow("long document type")
        << "<?xml version=\"1.0\"?>\n<!DOCTYPE rss SYSTEM \"http://example.com/" +
               QByteArray(100'000, 'd') + ".dtd\">\n" + rssWith(item("only")).mid(39)
        << true << 1 << 1 << QStringLiteral("only") << QStringLiteral("d");

    // Each folds into Latin-1 when case is ignored.
    QTest::newRow("characters folding into latin-1")
        << rssWith(item(
               QStringLiteral("A\u0178B\u212AC\u212BD\u017FE\u1E9EF\u039CG\u03BCH\u00ff").toUtf8()))
        << true << 1 << 1 << QStringLiteral("ABCDEFGH\u00ff") << QStringLiteral("d");

    QByteArray many;
    int count = 0;
    // Items are appended until the body reaches 31,000,000 bytes; count ends as the number of
    // items, so the last title is "Item count-1".
    while (many.size() < 31'000'000)
        many += item("Item " + QByteArray::number(count++),
                     "&lt;p&gt;Text with a &lt;b&gt;word&lt;/b&gt; in bold.&lt;/p&gt;");
    // The whole body loads with one request, and the first description has its escaped tags
    // stripped to plain text.
    QTest::newRow("31 MB") << rssWith(many) << true << count << 1
                           << QStringLiteral("Item %1").arg(count - 1)
                           << QStringLiteral("Text with a word in bold.");
}

// Each gives what a small feed of its kind gives; none runs into a limit of
// the regular expression or makes the load take longer than a few seconds.
void TestReadFeed::heavyAndHostileBodies() {
    QFETCH(QByteArray, body);
    QFETCH(bool, result);
    QFETCH(int, items);
    QFETCH(int, requests);
    QFETCH(QString, lastTitle);
    QFETCH(QString, firstDescription);

    LoopbackHttpServer server;
    server.setResponse("/feed", serve(body));
    // Drops the test's own reference to the body once it has been handed to the server.
    body.clear();
    DirectObjects objects;
    FeedReaderCore reader(objects);
    eFeedType lType = AutoDetect;
    QCOMPARE(reader.ReadFeed(server.url(QStringLiteral("/feed")), {}, {}, lType, false), result);
    // Even the body that does not load records no error and status 200; the failure shows in the
    // result and the item count.
    QCOMPARE(reader.LastErrorCode, 0);
    QCOMPARE(reader.LastHTTPStatus, 200);
    QCOMPARE(server.requestCount("/feed"), requests);
    // A loaded body is detected as RSS, while the one that does not load stays at AutoDetect.
    QCOMPARE(int(reader.FeedType), result ? int(RSS) : int(AutoDetect));
    const QList<FeedItemData>& got = reader.FeedItems()->items();
    QCOMPARE(got.size(), items);
    if (items == 0) return;
    QCOMPARE(got.constLast().Title, lastTitle);
    QCOMPARE(got.constFirst().Description, firstDescription);
}

QTEST_GUILESS_MAIN(TestReadFeed)
#include "tst_readfeed.moc"
