/*
 * Runs a scripted HTTP/1.1 server on a QThread of its own, with a QTcpServer or QSslServer and an
 * event loop, while the test thread scripts replies and reads back what arrived. Each accepted
 * socket gets a Connection that cuts its bytes into requests and records each one in the
 * mutex-guarded Shared state. It then replies with a 407, the scripted Response for the path, or a
 * 404 page, and swaps in a 401 where the Response wants basic credentials. The constructor blocks
 * until the port is known; the destructor stops the loop and joins the thread.
 */
#include "loopbackhttpserver.h"

#include <QEventLoop>
#include <QFile>
#include <QMutexLocker>
#include <QPointer>
#include <QSemaphore>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>

namespace qel::test {

struct LoopbackHttpServer::Shared {
    mutable QMutex mutex;
    QMap<QByteArray, Response> responses;
    QList<Request> requests;
    bool proxy = false;
    QByteArray proxyCredentials;
};

namespace {

using Shared = LoopbackHttpServer::Shared;
using Response = LoopbackHttpServer::Response;
using Request = LoopbackHttpServer::Request;
using Header = LoopbackHttpServer::Header;

// E.g. "user:pw" gives "Basic dXNlcjpwdw=="; headers are compared to it byte for byte.
QByteArray basic(const QByteArray& credentials) {
    return "Basic " + credentials.toBase64();
}

// E.g. status 200, reason OK and body "hi" give "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi";
// close-delimited replies send no length, so the body ends only when the socket closes.
QByteArray render(const Response& r) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + r.reason + "\r\n";
    for (const auto& h : r.headers) out += h.first + ": " + h.second + "\r\n";
    if (r.closeDelimited)
        out += "Connection: close\r\n";
    else
        out += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
    out += "\r\n";
    out += r.body;
    return out;
}

// One accepted connection: parses requests one after another.
class Connection : public QObject {
public:
    Connection(QTcpSocket* socket, std::shared_ptr<Shared> shared)
        : QObject(socket), m_socket(socket), m_shared(std::move(shared)) {
        connect(socket, &QTcpSocket::readyRead, this, [this] { onRead(); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    void onRead() {
        m_buffer += m_socket->readAll();
        // Loops because one read may hold several pipelined requests, or only part of one, which
        // then waits in m_buffer.
        for (;;) {
            // After a silent reply, all later bytes on this connection are dropped, neither parsed
            // nor recorded.
            if (m_silent) {
                m_buffer.clear();
                return;
            }
            const qsizetype end = m_buffer.indexOf("\r\n\r\n");
            if (end < 0) return;
            const QList<QByteArray> lines = m_buffer.left(end).split('\n');
            Request req;
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            req.method = first.value(0);
            req.target = first.value(1);
            qsizetype bodyLength = 0;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].trimmed();
                const qsizetype colon = line.indexOf(':');
                if (colon <= 0) continue;
                req.headers.append(
                    Header{line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
            }
            // A missing or non-numeric Content-Length reads as 0, so the request is taken as
            // having no body.
            bodyLength = req.header("Content-Length").toLongLong();
            // E.g. headers ending at index 40 with Content-Length 10 need 54 buffered bytes.
            if (m_buffer.size() < end + 4 + bodyLength) return;
            // Consumed before answering so the next pass starts at the next request; the body
            // itself is not kept.
            m_buffer.remove(0, end + 4 + bodyLength);
            const QUrl u = QUrl::fromEncoded(req.target);
            req.path =
                req.target.startsWith('/') ? req.target : u.path(QUrl::FullyEncoded).toLatin1();
            if (const qsizetype q = req.path.indexOf('?'); q >= 0) req.path.truncate(q);
            answer(req);
        }
    }

    void answer(const Request& req) {
        Response r;
        {
            QMutexLocker lock(&m_shared->mutex);
            m_shared->requests.append(req);
            // Checked before scripted responses, so a proxy with credentials refuses even known
            // paths until the header matches.
            if (m_shared->proxy && !m_shared->proxyCredentials.isEmpty() &&
                req.header("Proxy-Authorization") != basic(m_shared->proxyCredentials)) {
                r.status = 407;
                r.reason = "Proxy Authentication Required";
                r.headers.append(Header{"Proxy-Authenticate", "Basic realm=\"proxy\""});
                r.body = "proxy credentials wanted";
            } else if (auto it = m_shared->responses.constFind(req.path);
                       it != m_shared->responses.constEnd()) {
                // Copied while locked so that rendering and any delay run without the mutex.
                r = *it;
            } else {
                r.status = 404;
                r.reason = "Not Found";
                r.headers.append(Header{"Content-Type", "text/html"});
                r.body = "<html><body><p>Not found<br></body>";
            }
        }
        // The challenge replaces the whole response, delayMs, silent and closeDelimited included,
        // so it goes out at once with a Content-Length.
        if (!r.basicAuth.isEmpty() && req.header("Authorization") != basic(r.basicAuth)) {
            Response challenge;
            challenge.status = 401;
            challenge.reason = "Unauthorized";
            challenge.headers.append(Header{"WWW-Authenticate", "Basic realm=\"feed\""});
            challenge.body = "credentials wanted";
            r = challenge;
        }
        // Nothing is written; the socket stays open until the client closes it.
        if (r.silent) {
            m_silent = true;
            return;
        }
        QPointer<QTcpSocket> socket = m_socket;
        auto send = [socket, r] {
            if (!socket) return;
            socket->write(render(r));
            if (r.closeDelimited) socket->disconnectFromHost();
        };
        // With the socket as context the timer fires on the server thread and is dropped if the
        // socket is deleted first.
        if (r.delayMs > 0)
            QTimer::singleShot(r.delayMs, m_socket, send);
        else
            send();
    }

    QTcpSocket* m_socket;
    std::shared_ptr<Shared> m_shared;
    QByteArray m_buffer;
    bool m_silent = false;
};

}  // namespace

QByteArray LoopbackHttpServer::Request::header(const QByteArray& name) const {
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
    return {};
}

bool LoopbackHttpServer::Request::hasHeader(const QByteArray& name) const {
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

// Any status but 301, e.g. 307, gets the reason "Found"; the body is empty.
LoopbackHttpServer::Response LoopbackHttpServer::redirect(const QByteArray& location, int status) {
    Response r;
    r.status = status;
    r.reason = status == 301 ? "Moved Permanently" : "Found";
    r.headers.append(Header{"Location", location});
    return r;
}

// Blocks until the thread has tried to listen, so port() is set on return; a failed listen leaves
// it 0.
LoopbackHttpServer::LoopbackHttpServer(const QHostAddress& address, bool tls)
    : m_address(address), m_tls(tls), m_shared(std::make_shared<Shared>()) {
    QSemaphore ready;
    std::shared_ptr<Shared> shared = m_shared;
    quint16* port = &m_port;
    // Capturing ready by reference holds only because the constructor waits for its release before
    // returning.
    m_thread = QThread::create([shared, address, tls, port, &ready] {
        std::unique_ptr<QTcpServer> server;
        if (tls) {
            const QString dir =
                QStringLiteral(QEL_SOURCE_DIR "/tests/platform/automation/fixtures/");
            QFile cert(dir + QStringLiteral("selfsigned.crt")),
                key(dir + QStringLiteral("selfsigned.key"));
            QSslConfiguration config = QSslConfiguration::defaultConfiguration();
            // If either file cannot be opened, the server still starts, without a local
            // certificate.
            if (cert.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly)) {
                config.setLocalCertificate(QSslCertificate(cert.readAll()));
                config.setPrivateKey(QSslKey(key.readAll(), QSsl::Rsa));
            }
            auto ssl = std::make_unique<QSslServer>();
            ssl->setSslConfiguration(config);
            server = std::move(ssl);
        } else {
            server = std::make_unique<QTcpServer>();
        }
        QTcpServer* srv = server.get();
        // Port 0 lets the system pick a free port, stored before the semaphore is released.
        if (srv->listen(address, 0)) *port = srv->serverPort();
        QObject::connect(srv, &QTcpServer::pendingConnectionAvailable, srv, [srv, shared] {
            while (QTcpSocket* s = srv->nextPendingConnection()) new Connection(s, shared);
        });
        ready.release();
        // QThread::quit() ends this loop too (or makes it return at once).
        QEventLoop loop;
        loop.exec();
        // Sockets are children of the server and go with it.
    });
    m_thread->start();
    ready.acquire();
}

// Quitting lets the lambda return and destroy the server before the thread object is deleted.
LoopbackHttpServer::~LoopbackHttpServer() {
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

QString LoopbackHttpServer::url(const QString& path) const {
    return QStringLiteral("%1://%2:%3%4")
        .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"), address())
        .arg(m_port)
        .arg(path);
}

void LoopbackHttpServer::setResponse(const QByteArray& path, const Response& response) {
    QMutexLocker lock(&m_shared->mutex);
    m_shared->responses.insert(path, response);
}

void LoopbackHttpServer::setProxy(const QByteArray& credentials) {
    QMutexLocker lock(&m_shared->mutex);
    m_shared->proxy = true;
    m_shared->proxyCredentials = credentials;
}

// Exact match on the query-less path; requests answered with 404, 401 or 407, and silent ones,
// count too.
int LoopbackHttpServer::requestCount(const QByteArray& path) const {
    QMutexLocker lock(&m_shared->mutex);
    int n = 0;
    for (const auto& r : m_shared->requests) n += r.path == path;
    return n;
}

QList<LoopbackHttpServer::Request> LoopbackHttpServer::requests() const {
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->requests;
}

void clearProxyVariables() {
    for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy",
                          "ALL_PROXY", "no_proxy", "NO_PROXY"})
        qunsetenv(v);
}

// The marker is written first and a failed write goes unreported; @PORT@ and @MARKER@ become the
// port and the marker's path, and an unreadable fixture gives an empty array.
QByteArray externalEntityFixture(quint16 port, const QString& dir) {
    const QString marker = dir + QStringLiteral("/marker.txt");
    QFile m(marker);
    if (m.open(QIODevice::WriteOnly)) m.write("MARKER-7f3a");
    QFile f(
        QStringLiteral(QEL_SOURCE_DIR "/tests/platform/automation/fixtures/external-entity.xml"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QByteArray text = f.readAll();
    text.replace("@PORT@", QByteArray::number(port));
    text.replace("@MARKER@", marker.toUtf8());
    return text;
}

}  // namespace qel::test
