#pragma once
// A scripted HTTP/1.1 server on a loopback address, running on its own
// thread so that a synchronous client in the test's thread can reach it.
// As a proxy it answers absolute-form requests itself.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QPair>
#include <QString>
#include <memory>

class QThread;

namespace qel::test {

class LoopbackHttpServer {
public:
    using Header = QPair<QByteArray, QByteArray>;

    struct Response {
        int status = 200;
        QByteArray reason = "OK";
        QList<Header> headers;
        QByteArray body;
        int delayMs = 0;              // answers this late
        bool silent = false;          // reads the request and never answers
        bool closeDelimited = false;  // no Content-Length: the body ends with the connection
        QByteArray basicAuth;         // "user:password": 401 unless the request carries it
    };
    static Response redirect(const QByteArray& location, int status = 302);

    struct Request {
        QByteArray method, target, path;
        QList<Header> headers;
        QByteArray header(const QByteArray& name) const;  // "" when absent
        bool hasHeader(const QByteArray& name) const;
    };

    // tls: speaks HTTPS with a self-signed certificate for 127.0.0.1, which
    // no client trusts.
    explicit LoopbackHttpServer(
        const QHostAddress& address = QHostAddress(QStringLiteral("127.0.0.1")), bool tls = false);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    quint16 port() const { return m_port; }
    QString address() const { return m_address.toString(); }
    // "http(s)://<address>:<port><path>"
    QString url(const QString& path) const;

    // Path (without query) → response; anything unscripted gets a 404 page.
    void setResponse(const QByteArray& path, const Response& response);
    // Makes it a proxy: "user:password" is the Proxy-Authorization it wants
    // (407 otherwise); empty wants none.
    void setProxy(const QByteArray& credentials);

    int requestCount(const QByteArray& path) const;
    QList<Request> requests() const;

    // Used by the server's thread.
    struct Shared;

private:
    QHostAddress m_address;
    bool m_tls = false;
    quint16 m_port = 0;
    std::shared_ptr<Shared> m_shared;
    QThread* m_thread = nullptr;
};

// Unsets every proxy variable libcurl reads, so that a test starts direct.
void clearProxyVariables();

// The fixture that declares external entities: a DTD and entities on the
// loopback server at `port`, and a marker file it writes into `dir`. Each
// "@" left in it is where a control character can hide the document type
// from the cleaning.
QByteArray externalEntityFixture(quint16 port, const QString& dir);

}  // namespace qel::test
