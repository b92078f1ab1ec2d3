/*
 * Sends one HTTP or HTTPS request through libcurl and keeps its outcome. open checks the URL and
 * method and resets all state, and setCredentials stores a server or proxy pair. send makes a
 * fresh easy handle for each call and lets the header and body callbacks fill a Transfer. It
 * copies the result into the object only when the transfer succeeds. The getters require that
 * stored response and throw otherwise, and responseText decodes the body by charset parameter,
 * byte-order mark, XML declaration or UTF-8, in that order. Every failure is thrown as an Error
 * whose number and text name the cause.
 */
#include "httprequest.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>
#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace qel::automation {

namespace {

void initCurlOnce() {
    // libcurl's global init must run once per process before any handle is made. call_once keeps
    // that true even when request objects are first constructed on several threads.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Limits {
    long connectMs, stallSeconds, totalMs;
};

// Starts from the class defaults and lets QELCOM_HTTP_TIMEOUT_MS only shorten them. An unset,
// non-numeric, zero or negative value changes nothing. The stall limit is in whole seconds,
// rounded up and kept between 1 and its default. A cap of 2500 gives min(connect, 2500) ms,
// min(total, 2500) ms and a 3 s stall limit; a cap of 1 gives a 1 s stall limit.
Limits limits() {
    Limits l{HttpRequest::kConnectTimeoutMs, HttpRequest::kStallTimeoutMs / 1000,
             HttpRequest::kTotalTimeoutMs};
    bool ok = false;
    const int cap = qEnvironmentVariableIntValue("QELCOM_HTTP_TIMEOUT_MS", &ok);
    if (ok && cap > 0) {
        l.connectMs = std::min<long>(l.connectMs, cap);
        l.totalMs = std::min<long>(l.totalMs, cap);
        l.stallSeconds = std::clamp<long>((cap + 999) / 1000, 1, l.stallSeconds);
    }
    return l;
}

// What one transfer collects; filled by libcurl's callbacks.
struct Transfer {
    int status = 0;
    QByteArray reason;
    QByteArray contentType;
    QByteArray body;
    // Set by onBody when it stops the transfer, so failFromCurl can report the size limit instead
    // of libcurl's generic write error.
    bool tooLarge = false;
};

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    QByteArray line(data, qsizetype(n));
    while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
    if (line.startsWith("HTTP/")) {
        // A new response (an interim one, or the next after a redirect):
        // only the last one counts.
        t->contentType.clear();
        const QList<QByteArray> parts = line.split(' ');
        t->status = parts.size() > 1 ? parts[1].toInt() : 0;
        const qsizetype first = line.indexOf(' ');
        const qsizetype second = first < 0 ? -1 : line.indexOf(' ', first + 1);
        t->reason = second < 0 ? QByteArray() : line.mid(second + 1).trimmed();
    } else {
        // colon > 0 skips lines without a header name. The last Content-Type line of the final
        // response is the one kept.
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 &&
            line.left(colon).trimmed().compare("content-type", Qt::CaseInsensitive) == 0)
            t->contentType = line.mid(colon + 1).trimmed();
    }
    return n;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    // The limit is checked before appending, in 64-bit arithmetic, so the body never grows past
    // kMaxBodyBytes. Returning fewer bytes than were given makes libcurl end the transfer with an
    // error.
    if (qint64(t->body.size()) + qint64(n) > HttpRequest::kMaxBodyBytes) {
        t->tooLarge = true;
        return 0;  // stops the transfer
    }
    t->body.append(data, qsizetype(n));
    return n;
}

[[noreturn]] void fail(int32_t number, const char* text) {
    throw Error(number, QString::fromLatin1(text));
}

[[noreturn]] void failFromCurl(CURLcode code, const Transfer& t) {
    // tooLarge is tested first because onBody's abort arrives as a write error, which would
    // otherwise fall to the internal-error default. fail never returns, so the cases need no
    // break. CURLE_FILESIZE_EXCEEDED comes from libcurl's own size limit set in send.
    if (t.tooLarge) fail(HttpRequest::kErrResponseTooLarge, "The response is larger than 32 MiB");
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            fail(HttpRequest::kErrTimeout, "The operation timed out");
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            fail(HttpRequest::kErrNameNotResolved,
                 "The server name or address could not be resolved");
        case CURLE_COULDNT_CONNECT:
            fail(HttpRequest::kErrCannotConnect,
                 "A connection with the server could not be established");
        case CURLE_FILESIZE_EXCEEDED:
            fail(HttpRequest::kErrResponseTooLarge, "The response is larger than 32 MiB");
        case CURLE_TOO_MANY_REDIRECTS:
            fail(HttpRequest::kErrRedirectFailed,
                 "The redirection failed: more than 10 redirections");
        case CURLE_UNSUPPORTED_PROTOCOL:
            fail(HttpRequest::kErrRedirectFailed,
                 "The redirection failed: it leads to a scheme other than http or https");
        case CURLE_URL_MALFORMAT:
            fail(HttpRequest::kErrInvalidUrl, "The URL is invalid");
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
            fail(HttpRequest::kErrSecureFailure,
                 "A security error occurred: the server's certificate or the secure connection "
                 "could not be verified");
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
            fail(HttpRequest::kErrConnectionError,
                 "The connection with the server was terminated abnormally");
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING:
        case CURLE_HTTP2:
            fail(HttpRequest::kErrInvalidServerResponse,
                 "The server returned an invalid or unrecognized response");
        default:
            fail(HttpRequest::kErrInternal, "An internal error occurred in the request object");
    }
}

// The proxy variable libcurl would use for a URL of this scheme.
QByteArray proxyVariable(const QByteArray& url) {
    QByteArray v;
    // The scheme test looks at the stored encoded URL, and anything other than https falls to the
    // http variables. Only lowercase http_proxy is read for plain http. all_proxy, then ALL_PROXY,
    // is the fallback for both schemes.
    if (url.startsWith("https:")) {
        v = qgetenv("https_proxy");
        if (v.isEmpty()) v = qgetenv("HTTPS_PROXY");
    } else {
        v = qgetenv("http_proxy");  // never HTTP_PROXY, as libcurl
    }
    if (v.isEmpty()) v = qgetenv("all_proxy");
    if (v.isEmpty()) v = qgetenv("ALL_PROXY");
    return v;
}

// The proxy without the user and password a variable may carry: proxy
// credentials come only from setCredentials. Empty when there are none to
// take out (libcurl then reads the variables itself, per redirection).
QByteArray proxyWithoutCredentials(const QByteArray& url) {
    const QByteArray v = proxyVariable(url).trimmed();
    if (v.isEmpty()) return {};
    const qsizetype schemeEnd = v.indexOf("://");
    const qsizetype start = schemeEnd < 0 ? 0 : schemeEnd + 3;
    qsizetype end = v.size();
    for (const char c : {'/', '?', '#'}) {
        const qsizetype i = v.indexOf(c, start);
        if (i >= 0 && i < end) end = i;
    }
    const qsizetype at = v.lastIndexOf('@', end - 1);
    if (at < start) return {};
    return v.left(start) + v.mid(at + 1);
}

// Skips the media type and returns the first charset parameter. The name is matched
// case-insensitively and one pair of matching quotes is removed, so "text/xml; Charset='utf-8'"
// gives utf-8. The result is empty when there is no charset parameter.
QByteArray charsetOf(const QByteArray& contentType) {
    const QList<QByteArray> params = contentType.split(';');
    for (qsizetype i = 1; i < params.size(); ++i) {
        const QByteArray p = params[i].trimmed();
        const qsizetype eq = p.indexOf('=');
        if (eq < 0 || p.left(eq).trimmed().toLower() != "charset") continue;
        QByteArray v = p.mid(eq + 1).trimmed();
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.mid(1, v.size() - 2);
        return v.trimmed();
    }
    return {};
}

// Reads an encoding only when the body starts exactly with "<?xml" and the declaration closes
// within 1024 bytes; a BOM or leading space means none. The pattern needs whitespace before
// "encoding" and the same quote at both ends: <?xml version="1.0" encoding='ISO-8859-1'?> gives
// ISO-8859-1.
QByteArray declaredEncoding(const QByteArray& body) {
    if (!body.startsWith("<?xml")) return {};
    const qsizetype end = body.indexOf("?>");
    if (end < 0 || end > 1024) return {};
    static const QRegularExpression re(
        QStringLiteral(R"(\sencoding\s*=\s*(["'])([A-Za-z0-9._:-]+)\1)"));
    const auto m = re.match(QString::fromLatin1(body.left(end)));
    return m.hasMatch() ? m.captured(2).toLatin1() : QByteArray();
}

// An encoding name the decoder doesn't know leaves ok false and returns an empty string, so the
// caller moves on to its next guess.
QString decodeWith(const QByteArray& name, const QByteArray& body, bool* ok) {
    QStringDecoder d(name.constData());
    *ok = d.isValid();
    return *ok ? QString(d.decode(body)) : QString();
}

}  // namespace

HttpRequest::HttpRequest() {
    // Each request object ensures the global init before send can create a handle.
    initCurlOnce();
}
HttpRequest::~HttpRequest() = default;

void HttpRequest::open(const QString& method, const QString& url, bool, const QString& user,
                       const QString& password) {
    // Everything is reset before validation. An open that throws therefore leaves the object
    // unopened, with no credentials or response, and setCredentials and send then fail with the
    // "not opened" error.
    m_opened = false;
    m_haveResponse = false;
    m_serverCredentials = m_proxyCredentials = false;
    m_serverUser.clear();
    m_serverPassword.clear();
    m_proxyUser.clear();
    m_proxyPassword.clear();
    m_body.clear();

    const QUrl u(url.trimmed(), QUrl::StrictMode);
    if (!u.isValid() || u.host().isEmpty()) {
        if (u.isValid() && !u.scheme().isEmpty() && u.scheme() != u"http" && u.scheme() != u"https")
            fail(kErrUnrecognizedScheme,
                 "The URL does not use a recognized protocol (http or https)");
        fail(kErrInvalidUrl, "The URL is invalid");
    }
    const QString scheme = u.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        fail(kErrUnrecognizedScheme, "The URL does not use a recognized protocol (http or https)");
    // Only letters and hyphens are accepted, so a method with a space, digit or line break is
    // rejected. The stored method is upper-cased, so "get" becomes GET.
    if (method.isEmpty() || method.contains(QRegularExpression(QStringLiteral("[^A-Za-z-]"))))
        fail(kErrInvalidArg, "The request method is invalid");

    m_method = method.toUpper().toLatin1();
    m_url = u.toEncoded();
    m_opened = true;
    // This runs after m_opened is set, because setCredentials refuses an unopened request.
    if (!user.isEmpty() || !password.isEmpty()) setCredentials(user, password, Server);
}

void HttpRequest::setCredentials(const QString& user, const QString& password, int target) {
    if (!m_opened) fail(kErrBeforeOpen, "The request has not been opened");
    // Server and Proxy pick the set (0 and 1 in the error text). A later call replaces the earlier
    // pair, and empty strings still count as given.
    if (target == Server) {
        m_serverUser = user.toUtf8();
        m_serverPassword = password.toUtf8();
        m_serverCredentials = true;
    } else if (target == Proxy) {
        m_proxyUser = user.toUtf8();
        m_proxyPassword = password.toUtf8();
        m_proxyCredentials = true;
    } else {
        fail(kErrInvalidArg, "The credentials must be for the server (0) or the proxy (1)");
    }
}

void HttpRequest::send() {
    if (!m_opened) fail(kErrBeforeOpen, "The request has not been opened");
    // The previous response is dropped first, so after a failed send the getters throw the "not
    // sent" error rather than return an old result.
    m_haveResponse = false;
    m_body.clear();

    // The unique_ptr frees the handle on every way out, including the Errors thrown below.
    // Transfer lives on this frame and the callbacks get its address, so it is used only during
    // curl_easy_perform.
    std::unique_ptr<CURL, void (*)(CURL*)> h(curl_easy_init(), curl_easy_cleanup);
    if (!h) fail(kErrInternal, "An internal error occurred in the request object");
    CURL* c = h.get();
    Transfer t;
    const Limits l = limits();

    curl_easy_setopt(c, CURLOPT_URL, m_url.constData());
    // Limiting both the first request and redirects to http and https makes a redirect to any
    // other scheme end with CURLE_UNSUPPORTED_PROTOCOL. failFromCurl reports that as a failed
    // redirection.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, long(kMaxRedirects));
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    // Keeps libcurl from using signals for its timeouts, which matters when requests run on
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, l.connectMs);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, l.totalMs);
    // A transfer averaging under 1 byte per second for stallSeconds is aborted as a timeout.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, l.stallSeconds);
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(kMaxBodyBytes));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // The headers of a proxy's CONNECT reply are kept from onHeader, so that reply's status line
    // cannot become the request's status.
    curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "qelautomation/1.0");
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    // GET and HEAD use libcurl's own modes, and HEAD awaits no body. Any other method is sent by
    // name with no request body set.
    if (m_method == "GET") {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else if (m_method == "HEAD") {
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, m_method.constData());
    }
    // Credentials answer a challenge (any scheme the peer offers); libcurl
    // keeps server credentials from a host that a redirect leads to.
    if (m_serverCredentials) {
        curl_easy_setopt(c, CURLOPT_USERNAME, m_serverUser.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, m_serverPassword.constData());
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, long(CURLAUTH_ANY));
    }
    const QByteArray proxy = proxyWithoutCredentials(m_url);
    // A non-empty value overrides libcurl's own use of the environment. When it is empty, libcurl
    // reads the proxy variables itself.
    if (!proxy.isEmpty()) curl_easy_setopt(c, CURLOPT_PROXY, proxy.constData());
    if (m_proxyCredentials) {
        curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, m_proxyUser.constData());
        curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, m_proxyPassword.constData());
        curl_easy_setopt(c, CURLOPT_PROXYAUTH, long(CURLAUTH_ANY));
    }

    const CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) failFromCurl(rc, t);
    // A transfer can end without error yet with no readable status line, leaving 0. Anything below
    // 100 is treated as an invalid response.
    if (t.status < 100)
        fail(kErrInvalidServerResponse, "The server returned an invalid or unrecognized response");

    // The response is stored only here, after every check, so the object never holds part of a
    // failed transfer.
    m_status = t.status;
    m_reason = t.reason;
    m_contentType = t.contentType;
    m_body = std::move(t.body);
    m_haveResponse = true;
}

void HttpRequest::requireResponse() const {
    // Throws after any open, before the first send and after a failed send.
    if (!m_haveResponse) fail(kErrBeforeSend, "The request has not been sent");
}

int HttpRequest::status() const {
    requireResponse();
    return m_status;
}

QString HttpRequest::statusText() const {
    requireResponse();
    // The reason-phrase bytes are taken as Latin-1.
    return QString::fromLatin1(m_reason);
}

QByteArray HttpRequest::responseBody() const {
    requireResponse();
    // The raw bytes, with no decoding.
    return m_body;
}

QString HttpRequest::responseText() const {
    requireResponse();
    return decodeBody(m_body, m_contentType);
}

// Tries the Content-Type charset, then a byte-order mark, then an XML declaration, then UTF-8. A
// charset the decoder doesn't know is skipped rather than failing: such a header on a body that
// starts with a UTF-16 BOM decodes as UTF-16.
QString HttpRequest::decodeBody(const QByteArray& body, const QByteArray& contentType) {
    bool ok = false;
    const QByteArray charset = charsetOf(contentType);
    if (!charset.isEmpty()) {
        QString s = decodeWith(charset, body, &ok);
        if (ok) return s;
    }
    // Without a hint this looks at a byte-order mark only.
    if (const auto bom = QStringConverter::encodingForData(body))
        return QStringDecoder(*bom).decode(body);
    const QByteArray declared = declaredEncoding(body);
    if (!declared.isEmpty()) {
        QString s = decodeWith(declared, body, &ok);
        if (ok) return s;
    }
    // The last resort. Invalid UTF-8 sequences become replacement characters rather than an error.
    return QStringDecoder(QStringConverter::Utf8).decode(body);
}

}  // namespace qel::automation
