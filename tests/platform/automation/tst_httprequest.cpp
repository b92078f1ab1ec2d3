// ctest: LINK qel_automation
#include "httprequest.h"
#include "loopbackhttpserver.h"

#include <QElapsedTimer>
#include <QTest>

using qel::automation::Error;
using qel::automation::HttpRequest;
using qel::test::LoopbackHttpServer;

namespace {

// Runs a request; the error it throws, or number 0.
Error attempt(HttpRequest& r, const QString& url, const QString& user = {},
              const QString& password = {}) {
    // Catches only Error; an HTTP error status such as 401 is not thrown, so callers read status()
    // after a result of number 0.
    try {
        r.open(QStringLiteral("GET"), url, false, user, password);
        r.send();
    } catch (const Error& e) {
        return e;
    }
    return Error(0, QString());
}

// Builds a 200 response with the given body and a Content-Type header defaulting to text/xml.
LoopbackHttpServer::Response page(const QByteArray& body, const QByteArray& type = "text/xml") {
    LoopbackHttpServer::Response r;
    r.headers.append(LoopbackHttpServer::Header{"Content-Type", type});
    r.body = body;
    return r;
}

}  // namespace

class TestHttpRequest : public QObject {
    Q_OBJECT
private slots:
    // QTest runs init before every test function. It clears the proxy variables that some tests
    // set and restores a long timeout, which only boundsAreErrors shortens.
    void init() {
        qel::test::clearProxyVariables();
        qputenv("QELCOM_HTTP_TIMEOUT_MS", "20000");
    }
    // Clears the proxy variables that the last test may have left set.
    void cleanupTestCase() { qel::test::clearProxyVariables(); }

    void decodesByCharsetThenBomThenDeclaration_data();
    void decodesByCharsetThenBomThenDeclaration();
    void givesFinalStatusReasonAndText();
    void membersBeforeTheirTimeFail();
    void serverCredentialsAnswerTheChallenge();
    void proxyCredentialsGoToTheProxyOnly();
    void proxyWithoutCredentialsAnswers407();
    void proxyCredentialsNeverFromTheEnvironment();
    void redirectToAnotherHostDropsServerCredentials();
    void boundsAreErrors_data();
    void boundsAreErrors();
    void otherSchemesFailAtOpen();
    void untrustedCertificateIsAnError();
};

// The rows fix the order of decoding: a charset in the content type first, then a byte order mark,
// then the XML declaration, and UTF-8 when none of them applies.
void TestHttpRequest::decodesByCharsetThenBomThenDeclaration_data() {
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text");
    const QString cafe = QStringLiteral("<a>caf\u00e9</a>");
    QTest::newRow("charset latin-1")
        << QByteArray("text/xml; charset=ISO-8859-1") << QByteArray("<a>caf\xe9</a>") << cafe;
    // The charset is matched without regard to case or quotes, and with no space after the
    // semicolon.
    QTest::newRow("quoted charset")
        << QByteArray("text/xml;charset=\"iso-8859-1\"") << QByteArray("<a>caf\xe9</a>") << cafe;
    // Under windows-1252, byte 0x80 decodes to the euro sign and not to a Latin-1 control
    // character.
    QTest::newRow("windows-1252 euro")
        << QByteArray("text/xml; charset=windows-1252") << QByteArray("<a>\x80</a>")
        << QStringLiteral("<a>\u20ac</a>");
    // The header says UTF-8 and the declaration says ISO-8859-1. The bytes C3 A9 come out as one
    // é, which shows the header won; the declaration stays in the text unchanged.
    QTest::newRow("charset beats declaration")
        << QByteArray("application/rss+xml; charset=utf-8")
        << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>caf\xc3\xa9</a>")
        << QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>caf\u00e9</a>");
    // The byte order mark is dropped from the text.
    QTest::newRow("utf-8 bom") << QByteArray("text/xml")
                               << QByteArray("\xef\xbb\xbf<a>caf\xc3\xa9</a>") << cafe;
    // The length 18 is given because the embedded zero bytes would otherwise end the literal: 2
    // bytes for the mark plus 8 characters at 2 bytes each. There is no content type, so the mark
    // alone selects UTF-16LE.
    QTest::newRow("utf-16le bom") << QByteArray()
                                  << QByteArray("\xff\xfe<\0a\0>\0\xe9\0<\0/\0a\0>\0", 18)
                                  << QStringLiteral("<a>\u00e9</a>");
    QTest::newRow("declaration")
        << QByteArray("text/xml")
        << QByteArray("<?xml version='1.0' encoding='ISO-8859-1'?><a>caf\xe9</a>")
        << QStringLiteral("<?xml version='1.0' encoding='ISO-8859-1'?><a>caf\u00e9</a>");
    // A charset name that is not known is ignored, and decoding falls through to the later rules,
    // here UTF-8.
    QTest::newRow("unknown charset falls through")
        << QByteArray("text/xml; charset=no-such-set") << QByteArray("<a>caf\xc3\xa9</a>") << cafe;
    QTest::newRow("utf-8 by default")
        << QByteArray() << QByteArray("<a>caf\xc3\xa9 \xe2\x82\xac</a>")
        << QStringLiteral("<a>caf\u00e9 \u20ac</a>");
}

void TestHttpRequest::decodesByCharsetThenBomThenDeclaration() {
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QString, text);
    QCOMPARE(HttpRequest::decodeBody(body, contentType), text);
}

// /moved redirects to /feed, which answers 500 with its own reason phrase and a Latin-1 body.
void TestHttpRequest::givesFinalStatusReasonAndText() {
    LoopbackHttpServer server;
    auto r = page("<a>caf\xe9</a>", "text/xml; charset=ISO-8859-1");
    r.status = 500;
    r.reason = "Feed Generator Broke";
    server.setResponse("/feed", r);
    server.setResponse("/moved", LoopbackHttpServer::redirect("/feed"));

    HttpRequest req;
    // The redirect is followed and the 500 is not thrown, so status, statusText and responseText
    // all come from the final response.
    QCOMPARE(attempt(req, server.url(QStringLiteral("/moved"))).number, 0);
    QCOMPARE(req.status(), 500);
    QCOMPARE(req.statusText(), QStringLiteral("Feed Generator Broke"));
    QCOMPARE(req.responseText(), QStringLiteral("<a>caf\u00e9</a>"));
    const auto seen = server.requests();
    // Exactly two requests were made, the redirect and its target; the second is a plain GET with
    // no Authorization, since no credentials were given.
    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen[1].method, QByteArray("GET"));
    QVERIFY(!seen[1].hasHeader("Authorization"));
}

void TestHttpRequest::membersBeforeTheirTimeFail() {
    HttpRequest req;
    // send before any open throws.
    QVERIFY_THROWS_EXCEPTION(Error, req.send());
    try {
        // Port 1 is never contacted, because status is read before send and throws kErrBeforeSend.
        req.open(QStringLiteral("GET"), QStringLiteral("http://127.0.0.1:1/"));
        (void)req.status();
        QFAIL("status before send");
    } catch (const Error& e) {
        QCOMPARE(e.number, HttpRequest::kErrBeforeSend);
    }
    try {
        // 2 names neither the server nor the proxy, so the call is refused with kErrInvalidArg.
        req.setCredentials(QStringLiteral("u"), QStringLiteral("p"), 2);
        QFAIL("credentials for neither server nor proxy");
    } catch (const Error& e) {
        QCOMPARE(e.number, HttpRequest::kErrInvalidArg);
    }
}

void TestHttpRequest::serverCredentialsAnswerTheChallenge() {
    LoopbackHttpServer server;
    auto r = page("<ok/>");
    r.basicAuth = "reader:s3cret";
    server.setResponse("/private", r);

    HttpRequest req;
    // Without credentials, the 401 challenge comes back as the status, not as an error.
    QCOMPARE(attempt(req, server.url(QStringLiteral("/private"))).number, 0);
    QCOMPARE(req.status(), 401);

    // With credentials given to open, the challenge is answered and the retry gets 200.
    QCOMPARE(attempt(req, server.url(QStringLiteral("/private")), QStringLiteral("reader"),
                     QStringLiteral("s3cret"))
                 .number,
             0);
    QCOMPARE(req.status(), 200);
    QCOMPARE(req.responseText(), QStringLiteral("<ok/>"));

    // The same through setCredentials for the server.
    req.open(QStringLiteral("GET"), server.url(QStringLiteral("/private")));
    req.setCredentials(QStringLiteral("reader"), QStringLiteral("s3cret"), HttpRequest::Server);
    req.send();
    QCOMPARE(req.status(), 200);
}

void TestHttpRequest::proxyCredentialsGoToTheProxyOnly() {
    LoopbackHttpServer proxy;
    // The proxy demands its own credentials, and its /feed also demands server credentials; origin
    // listens on a second loopback address.
    proxy.setProxy("proxyman:pr0xy");
    auto r = page("<via-proxy/>");
    r.basicAuth = "reader:s3cret";
    proxy.setResponse("/feed", r);
    LoopbackHttpServer origin(QHostAddress(QStringLiteral("127.0.0.3")));
    origin.setResponse("/feed", page("<direct/>"));

    // http_proxy routes every request through the proxy, except the origin's address, which
    // no_proxy exempts.
    qputenv("http_proxy", proxy.url(QString()).toLatin1());
    qputenv("no_proxy", "127.0.0.3");

    // Through the proxy: each credential to its own header.
    HttpRequest req;
    // Only the proxy is reached for this URL, and it answers /feed itself.
    req.open(QStringLiteral("GET"), QStringLiteral("http://127.0.0.2:9/feed"), false,
             QStringLiteral("reader"), QStringLiteral("s3cret"));
    req.setCredentials(QStringLiteral("proxyman"), QStringLiteral("pr0xy"), HttpRequest::Proxy);
    req.send();
    QCOMPARE(req.status(), 200);
    QCOMPARE(req.responseText(), QStringLiteral("<via-proxy/>"));
    const auto last = proxy.requests().constLast();
    // The proxy receives the target in absolute form, with the full URL.
    QCOMPARE(last.target, QByteArray("http://127.0.0.2:9/feed"));
    // Both credentials go out in one request, each in its own header.
    QCOMPARE(last.header("Proxy-Authorization"),
             "Basic " + QByteArray("proxyman:pr0xy").toBase64());
    QCOMPARE(last.header("Authorization"), "Basic " + QByteArray("reader:s3cret").toBase64());

    // A host the proxy is bypassed for never sees the proxy credentials.
    req.open(QStringLiteral("GET"), origin.url(QStringLiteral("/feed")));
    req.setCredentials(QStringLiteral("proxyman"), QStringLiteral("pr0xy"), HttpRequest::Proxy);
    req.send();
    QCOMPARE(req.responseText(), QStringLiteral("<direct/>"));
    const auto direct = origin.requests();
    // A single request reached the origin, and it carried neither header.
    QCOMPARE(direct.size(), 1);
    QVERIFY(!direct[0].hasHeader("Proxy-Authorization"));
    QVERIFY(!direct[0].hasHeader("Authorization"));
}

void TestHttpRequest::proxyWithoutCredentialsAnswers407() {
    LoopbackHttpServer proxy;
    proxy.setProxy("proxyman:pr0xy");
    proxy.setResponse("/feed", page("<via-proxy/>"));
    qputenv("http_proxy", proxy.url(QString()).toLatin1());

    // Server credentials are not offered to the proxy.
    HttpRequest req;
    // Credentials given to open are server credentials, even when they are the proxy's, so the
    // proxy's 407 comes back as the status.
    QCOMPARE(attempt(req, QStringLiteral("http://127.0.0.2:9/feed"), QStringLiteral("proxyman"),
                     QStringLiteral("pr0xy"))
                 .number,
             0);
    QCOMPARE(req.status(), 407);
    QCOMPARE(req.statusText(), QStringLiteral("Proxy Authentication Required"));
    // None of the proxy's requests, including any retry, carried Proxy-Authorization.
    for (const auto& seen : proxy.requests()) QVERIFY(!seen.hasHeader("Proxy-Authorization"));
}

void TestHttpRequest::proxyCredentialsNeverFromTheEnvironment() {
    LoopbackHttpServer proxy;
    proxy.setProxy("proxyman:pr0xy");
    proxy.setResponse("/feed", page("<via-proxy/>"));
    // mid(7) removes the 7 characters of the scheme prefix from the proxy URL and keeps host and
    // port, so that user info can be put in front.
    const QString address = proxy.url(QString()).mid(7);
    // Each pass clears the proxy variables first, so only the one variable under test is set.
    for (const char* var : {"http_proxy", "all_proxy"}) {
        qel::test::clearProxyVariables();
        // The user info inside the proxy URL is never used as proxy credentials.
        qputenv(var, "http://proxyman:pr0xy@" + address.toLatin1() + '/');
        const qsizetype before = proxy.requests().size();
        HttpRequest req;
        QCOMPARE(attempt(req, QStringLiteral("http://127.0.0.2:9/feed")).number, 0);
        QCOMPARE(req.status(), 407);
        const auto seen = proxy.requests();
        // Exactly one new request: the 407 is not retried with credentials taken from the
        // environment.
        QCOMPARE(seen.size(), before + 1);
        QVERIFY(!seen.constLast().hasHeader("Proxy-Authorization"));

        // Credentials set for the proxy explicitly on the same object do get through.
        req.open(QStringLiteral("GET"), QStringLiteral("http://127.0.0.2:9/feed"));
        req.setCredentials(QStringLiteral("proxyman"), QStringLiteral("pr0xy"), HttpRequest::Proxy);
        req.send();
        QCOMPARE(req.status(), 200);
    }
}

void TestHttpRequest::redirectToAnotherHostDropsServerCredentials() {
    LoopbackHttpServer first;
    LoopbackHttpServer other(QHostAddress(QStringLiteral("127.0.0.3")));
    other.setResponse("/feed", page("<elsewhere/>"));
    // The first server requires credentials and redirects to a different host.
    auto moved = LoopbackHttpServer::redirect(other.url(QStringLiteral("/feed")).toLatin1());
    moved.basicAuth = "reader:s3cret";
    first.setResponse("/feed", moved);

    HttpRequest req;
    QCOMPARE(attempt(req, first.url(QStringLiteral("/feed")), QStringLiteral("reader"),
                     QStringLiteral("s3cret"))
                 .number,
             0);
    QCOMPARE(req.status(), 200);
    QCOMPARE(req.responseText(), QStringLiteral("<elsewhere/>"));
    // The credentials given to open reach the first host.
    QCOMPARE(first.requests().constLast().header("Authorization"),
             "Basic " + QByteArray("reader:s3cret").toBase64());
    QCOMPARE(other.requests().size(), 1);
    // They are dropped on the hop to the other host, which saw one request with no Authorization.
    QVERIFY(!other.requests()[0].hasHeader("Authorization"));
}

// Each row names the path, the Error number expected, and how many requests the server should log
// for that path.
void TestHttpRequest::boundsAreErrors_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("requests");
    QTest::newRow("silent server") << QByteArray("/silent") << HttpRequest::kErrTimeout << 1;
    QTest::newRow("oversized body, announced")
        << QByteArray("/big") << HttpRequest::kErrResponseTooLarge << 1;
    QTest::newRow("oversized body, unannounced")
        << QByteArray("/bigstream") << HttpRequest::kErrResponseTooLarge << 1;
    // A self-redirect is followed until the redirect limit is reached: the first request plus
    // kMaxRedirects follow-ups, and then kErrRedirectFailed.
    QTest::newRow("redirect loop")
        << QByteArray("/loop") << HttpRequest::kErrRedirectFailed << HttpRequest::kMaxRedirects + 1;
    // A redirect to a non-HTTP scheme fails after the single request that produced it.
    QTest::newRow("redirect to a file")
        << QByteArray("/tofile") << HttpRequest::kErrRedirectFailed << 1;
    // The empty path selects a closed port further down, so the server logs no request.
    QTest::newRow("closed port") << QByteArray() << HttpRequest::kErrCannotConnect << 0;
}

void TestHttpRequest::boundsAreErrors() {
    QFETCH(QByteArray, path);
    QFETCH(int, number);
    QFETCH(int, requests);
    // Overrides the 20 s from init so that the silent row ends quickly.
    qputenv("QELCOM_HTTP_TIMEOUT_MS", "500");

    LoopbackHttpServer server;
    LoopbackHttpServer::Response silent;
    silent.silent = true;
    server.setResponse("/silent", silent);
    // One byte over the limit, sent once with its length announced and once ended only by closing
    // the connection, so the limit has to hold while the body is still being read.
    auto big = page(QByteArray(HttpRequest::kMaxBodyBytes + 1, 'x'));
    server.setResponse("/big", big);
    big.closeDelimited = true;
    server.setResponse("/bigstream", big);
    server.setResponse("/loop", LoopbackHttpServer::redirect("/loop"));
    server.setResponse("/tofile", LoopbackHttpServer::redirect("file:///etc/hostname"));

    // Credentials in the URL and as arguments never reach the error text.
    QString url = server.url(QString::fromLatin1(path));
    // Port 1 on the loopback address, for a connection that is refused.
    if (path.isEmpty()) url = QStringLiteral("http://127.0.0.1:1/feed");
    // Puts user info into the URL, next to the credential arguments.
    url.replace(QStringLiteral("http://"), QStringLiteral("http://urluser:urlpass@"));
    HttpRequest req;
    QElapsedTimer clock;
    clock.start();
    const Error e = attempt(req, url, QStringLiteral("arguser"), QStringLiteral("argpass"));
    QCOMPARE(e.number, number);
    QVERIFY(!e.description.isEmpty());
    // The description must not reveal either pair of credentials or the loopback address.
    for (const char* secret : {"urlpass", "urluser", "argpass", "arguser", "127.0.0.1"})
        QVERIFY2(!e.description.contains(QLatin1String(secret)), qPrintable(e.description));
    // The bound of 400 ms, below the 500 ms timeout, shows the silent request waited for the
    // timeout and was not cut short.
    if (path == "/silent") QVERIFY(clock.elapsed() >= 400);
    QCOMPARE(server.requestCount(path), requests);
    // After any of these failures no response is kept, so status throws.
    QVERIFY_THROWS_EXCEPTION(Error, req.status());
}

// Only open is called, so each scheme is refused before any connection is made.
void TestHttpRequest::otherSchemesFailAtOpen() {
    HttpRequest req;
    for (const char* url :
         {"file:///etc/hostname", "ftp://127.0.0.1/feed", "gopher://127.0.0.1/"}) {
        try {
            req.open(QStringLiteral("GET"), QString::fromLatin1(url));
            QFAIL(url);
        } catch (const Error& e) {
            QCOMPARE(e.number, HttpRequest::kErrUnrecognizedScheme);
        }
    }
    try {
        // Text that does not parse as a URL gets kErrInvalidUrl, a different code from an unknown
        // scheme.
        req.open(QStringLiteral("GET"), QStringLiteral("not a url"));
        QFAIL("accepted");
    } catch (const Error& e) {
        QCOMPARE(e.number, HttpRequest::kErrInvalidUrl);
    }
}

void TestHttpRequest::untrustedCertificateIsAnError() {
    // With the second argument set, the server presents a certificate the client does not accept.
    LoopbackHttpServer server(QHostAddress(QStringLiteral("127.0.0.1")), true);
    server.setResponse("/feed", page("<secret/>"));
    HttpRequest req;
    const Error e = attempt(req, server.url(QStringLiteral("/feed")), QStringLiteral("reader"),
                            QStringLiteral("s3cret"));
    QCOMPARE(e.number, HttpRequest::kErrSecureFailure);
    QVERIFY(!e.description.contains(QLatin1String("s3cret")));
    // No HTTP request reached the server, so the credentials were never sent.
    QCOMPARE(server.requests().size(), 0);
}

QTEST_GUILESS_MAIN(TestHttpRequest)
#include "tst_httprequest.moc"
