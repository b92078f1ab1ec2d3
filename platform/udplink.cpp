/*
 * Gives each window a UDP link whose datagrams go out through sendto on one socket per local
 * address and port. UdpPortHub::join finds or creates the hub for that key, binds it with address
 * sharing and broadcast on, and records the link. leave drops the link and tears the hub down when
 * its last link goes. The hub reads incoming datagrams and copies them into the pending queue of
 * each link still on it. A host name set as the remote host is looked up in the background, and
 * sendData waits for the answer in a nested event loop. Failures stay on the link as a Linux error
 * number and text.
 */
#include "udplink.h"

#include "nestedwait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostInfo>
#include <QMap>
#include <QNetworkDatagram>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QUdpSocket>

#include <cerrno>
#include <cstring>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace qel {

namespace {

// Linux error numbers for Qt's socket errors.
int errnoFor(QAbstractSocket::SocketError e) {
    // Folds Qt's error kinds into the numbers the link reports; any kind not listed, unknown
    // errors included, reads as EIO.
    switch (e) {
        case QAbstractSocket::ConnectionRefusedError:
            return ECONNREFUSED;
        case QAbstractSocket::RemoteHostClosedError:
            return ECONNRESET;
        case QAbstractSocket::HostNotFoundError:
            return EDESTADDRREQ;
        case QAbstractSocket::SocketAccessError:
            return EACCES;
        case QAbstractSocket::SocketResourceError:
            return ENOBUFS;
        case QAbstractSocket::SocketTimeoutError:
            return ETIMEDOUT;
        case QAbstractSocket::DatagramTooLargeError:
            return EMSGSIZE;
        case QAbstractSocket::NetworkError:
            return ENETUNREACH;
        case QAbstractSocket::AddressInUseError:
            return EADDRINUSE;
        case QAbstractSocket::SocketAddressNotAvailableError:
            return EADDRNOTAVAIL;
        case QAbstractSocket::UnsupportedSocketOperationError:
            return EOPNOTSUPP;
        case QAbstractSocket::TemporaryError:
            return EAGAIN;
        case QAbstractSocket::OperationError:
            return EINVAL;
        default:
            return EIO;
    }
}

QString describe(int number) {
    return QString::fromLocal8Bit(std::strerror(number));
}

}  // namespace

// The one socket of a local address and port, shared by every link bound to it.
class UdpPortHub : public QObject {
public:
    using Key = QPair<quint32, quint16>;

    static UdpPortHub* join(UdpLink* link, quint16 port, const QHostAddress& address, int& error) {
        const Key key{address.toIPv4Address(), port};
        // Port 0 never matches a hub, so each such bind gets a fresh socket on a port the system
        // picks.
        UdpPortHub* hub = port ? hubs().value(key) : nullptr;
        if (!hub) {
            // Held by unique_ptr until the bind succeeds, so a failed bind frees it and records
            // nothing.
            auto fresh = std::make_unique<UdpPortHub>();
            if (!fresh->m_socket.bind(address, port,
                                      QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
                error = errnoFor(fresh->m_socket.error());
                return nullptr;
            }
            // Broadcast is switched on at the descriptor so that the kernel accepts sends to a
            // broadcast address.
            int on = 1;
            ::setsockopt(int(fresh->m_socket.socketDescriptor()), SOL_SOCKET, SO_BROADCAST, &on,
                         sizeof on);
            hub = fresh.release();
            // The hub is filed under the port actually bound. For example, a bind to port 0 that
            // gets 50123 is stored as (address, 50123), so a later bind naming 50123 joins it.
            hub->m_key = Key{key.first, hub->m_socket.localPort()};
            hubs().insert(hub->m_key, hub);
        }
        hub->m_links.append(link);
        return hub;
    }

    // The last link out removes the hub from the map at once, so a new bind makes a fresh socket.
    // Deletion waits for the event loop, so a hub that is still inside readAll stays intact until
    // it returns.
    void leave(UdpLink* link) {
        m_links.removeAll(link);
        if (m_links.isEmpty()) {
            hubs().remove(m_key);
            deleteLater();
            m_socket.close();
        }
    }

    quint16 localPort() const { return m_socket.localPort(); }

    // Sends one unconnected datagram; 0 or the Linux error number. Straight
    // to the kernel: the number is the system's own, and a burst of frames
    // costs no more than the system call.
    int send(const QByteArray& bytes, const QHostAddress& host, quint16 port) {
        // The destination is built by hand for sendto, with the port and IPv4 value in network
        // byte order.
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(host.toIPv4Address());
        const int fd = int(m_socket.socketDescriptor());
        bool retried = false;
        for (;;) {
            const ssize_t n = ::sendto(fd, bytes.constData(), size_t(bytes.size()), 0,
                                       reinterpret_cast<const sockaddr*>(&to), sizeof to);
            // A short count means the datagram did not go out whole and is reported as EMSGSIZE.
            // EINTR simply tries again.
            if (n == bytes.size()) return 0;
            if (n >= 0) return EMSGSIZE;
            const int e = errno;
            if (e == EINTR) continue;
            // A refusal reported here belongs to an earlier datagram (no one
            // was listening where it went); this one has not gone yet.
            if (e == ECONNREFUSED && !retried) {
                retried = true;
                continue;
            }
            return e;
        }
    }

    UdpPortHub() {
        connect(&m_socket, &QUdpSocket::readyRead, this, &UdpPortHub::readAll);
        connect(&m_socket, &QUdpSocket::errorOccurred, this,
                [this](QAbstractSocket::SocketError e) {
                    const int n = errnoFor(e);
                    // Every link on the hub hears a socket error. They are reached through
                    // QPointer copies, so a handler that deletes a link leaves a null for the rest
                    // rather than a dangling pointer.
                    for (const QPointer<UdpLink>& l : linksNow())
                        if (l) emit l->error(n, describe(n));
                });
    }

private:
    static QMap<Key, UdpPortHub*>& hubs() {
        static QMap<Key, UdpPortHub*> map;
        return map;
    }

    // A snapshot: handlers may call leave, which edits m_links while the caller loops, and
    // QPointer turns links deleted meanwhile into null.
    QList<QPointer<UdpLink>> linksNow() const {
        QList<QPointer<UdpLink>> out;
        for (UdpLink* l : m_links) out.append(l);
        return out;
    }

    void readAll() {
        while (m_socket.hasPendingDatagrams()) {
            const QNetworkDatagram d = m_socket.receiveDatagram();
            if (!d.isValid()) break;
            QHostAddress sender = d.senderAddress();
            bool ok = false;
            const quint32 v4 = sender.toIPv4Address(&ok);
            // A sender that arrives as an IPv4-mapped IPv6 address is handed on in plain IPv4
            // form.
            if (ok) sender = QHostAddress(v4);
            // A handler may close or delete links while we deliver.
            for (const QPointer<UdpLink>& l : linksNow())
                if (l && l->m_hub == this) l->deliver(d.data(), sender);
        }
    }

    QUdpSocket m_socket;
    QList<UdpLink*> m_links;
    Key m_key;
};

UdpLink::UdpLink(QObject* parent) : QObject(parent) {}

// The lookup is ended first so its answer can no longer reach this link; then the hub is left.
UdpLink::~UdpLink() {
    endNameLookup();
    close();
}

// Any earlier binding is dropped first, so a link sits on at most one hub. m_localPort takes the
// hub's real port, which differs from the request when 0 was asked for.
bool UdpLink::bind(quint16 localPort, const QHostAddress& address) {
    close();
    int error = 0;
    m_hub = UdpPortHub::join(this, localPort, address, error);
    if (!m_hub) {
        setError(error, describe(error));
        return false;
    }
    m_localPort = m_hub->localPort();
    return true;
}

// This also empties the received queue. m_closes counts closes, so a wait in progress can tell
// that the link was closed under it.
void UdpLink::close() {
    if (m_hub) m_hub->leave(this);
    m_hub = nullptr;
    m_pending.clear();
    ++m_closes;
}

// Aborting by id stops a pending answer; nameLookedUp also ignores answers whose id no longer
// matches.
void UdpLink::endNameLookup() {
    if (m_lookupId >= 0) QHostInfo::abortHostLookup(m_lookupId);
    m_lookupId = -1;
    m_nameState = NameState::None;
    m_nameError = 0;
    m_nameErrorText.clear();
    m_nameErrorTold = false;
}

bool UdpLink::nameFailed() {
    // Told once; every later frame to that name fails as a repeat.
    setError(m_nameError, m_nameErrorText, m_nameErrorTold);
    m_nameErrorTold = true;
    return false;
}

// Only the first IPv4 address counts. A name with only IPv6 addresses fails as EHOSTUNREACH with
// the text no IPv4 address: "name".
void UdpLink::nameLookedUp(const QHostInfo& info) {
    if (info.lookupId() != m_lookupId) return;  // for a name set before
    m_lookupId = -1;
    for (const QHostAddress& a : info.addresses()) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol) {
            m_remoteHost = a;
            m_nameState = NameState::Found;
            return;
        }
    }
    m_nameState = NameState::Failed;
    m_nameError = EHOSTUNREACH;
    const QString why =
        info.error() == QHostInfo::NoError ? QStringLiteral("no IPv4 address") : info.errorString();
    m_nameErrorText = QStringLiteral("%1: \"%2\"").arg(why, m_remoteHostText);
}

bool UdpLink::setRemoteHost(const QString& host) {
    // Senders set the same host before every frame; take it once.
    if (host == m_remoteHostText) {
        if (m_remoteHostIsLiteral && !m_remoteHost.isNull()) return true;
        if (m_nameState == NameState::Failed) return nameFailed();
        if (m_nameState != NameState::None) return true;  // found, or still looking
    }
    // For a new host, any lookup in flight is abandoned and the old address forgotten, so a
    // failure below leaves no host to send to.
    endNameLookup();
    m_remoteHostText = host;
    m_remoteHost.clear();
    m_remoteHostIsLiteral = false;
    const QString text = host.trimmed();
    QHostAddress address;
    static const QRegularExpression numeric(QStringLiteral("^[0-9.]+$"));
    if (!text.isEmpty() && !address.setAddress(text) && !numeric.match(text).hasMatch()) {
        // A name: looked up in the background, so that a slow name server
        // never holds up the console; the first send waits for it.
        m_nameState = NameState::LookingUp;
        m_lookupId = QHostInfo::lookupHost(text, this, SLOT(nameLookedUp(QHostInfo)));
        return true;
    }
    // Empty text gives EDESTADDRREQ, while an IPv6 literal or bad dotted text gives EINVAL. The
    // kept text is cleared, so the same text set again is parsed again and fails again as a fresh
    // error.
    if (address.isNull() || address.protocol() != QAbstractSocket::IPv4Protocol) {
        m_remoteHostText.clear();
        const int n = text.isEmpty() ? EDESTADDRREQ : EINVAL;
        setError(n, describe(n) + QStringLiteral(": \"%1\"").arg(host));
        return false;
    }
    m_remoteHost = address;
    m_remoteHostIsLiteral = true;
    return true;
}

// Runs a nested event loop until the lookup ends, kNameLookupMs pass, or the application quits.
// true means the name state is settled: found, failed, or turned into a timeout failure. false
// means the link was deleted or closed while waiting.
bool UdpLink::waitForName() {
    QPointer<UdpLink> guard(this);
    const int closes = m_closes;
    QEventLoop loop;
    QTimer bound;
    bound.setSingleShot(true);
    connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    QTimer poll;  // the lookup's answer is a queued call to this link
    connect(&poll, &QTimer::timeout, &loop, [&loop, this] {
        if (m_nameState != NameState::LookingUp) loop.quit();
    });
    connect(qApp, &QCoreApplication::aboutToQuit, &loop, &QEventLoop::quit);
    bound.start(kNameLookupMs);
    poll.start(10);
    {
        const NestedWait wait;
        loop.exec();
    }
    // If the link was deleted during the wait, none of its members may be touched, so no error is
    // set.
    if (!guard) return false;
    if (m_closes != closes) {
        // The window went away meanwhile: the frame is dropped quietly.
        setError(EBADF, describe(EBADF), true);
        return false;
    }
    // If the lookup was still running when the loop ended, it is aborted and kept as a timeout
    // failure, which the caller's Failed check then reports.
    if (m_nameState == NameState::LookingUp) {
        QHostInfo::abortHostLookup(m_lookupId);
        m_lookupId = -1;
        m_nameState = NameState::Failed;
        m_nameError = ETIMEDOUT;
        m_nameErrorText =
            QStringLiteral("Host name lookup timed out: \"%1\"").arg(m_remoteHostText);
    }
    return true;
}

bool UdpLink::sendData(const QByteArray& bytes) {
    // The order matters: a pending lookup is waited for first, so the Failed check below sees a
    // timeout or a failed answer from that wait.
    if (m_nameState == NameState::LookingUp && !waitForName()) return false;
    if (m_nameState == NameState::Failed) return nameFailed();
    if (m_remoteHost.isNull()) {
        setError(EDESTADDRREQ, describe(EDESTADDRREQ));
        return false;
    }
    // Like the socket control: a send on an unbound link binds it first.
    if (!m_hub && !bind(m_localPort)) return false;
    const int n = m_hub->send(bytes, m_remoteHost, m_remotePort);
    if (n) {
        setError(n, describe(n));
        return false;
    }
    return true;
}

// This also records the sender, so lastSender belongs to the datagram just taken; an empty queue
// leaves it unchanged.
QByteArray UdpLink::getData() {
    if (m_pending.isEmpty()) return QByteArray();
    Datagram d = m_pending.takeFirst();
    m_lastSender = d.sender;
    return d.data;
}

void UdpLink::deliver(const QByteArray& datagram, const QHostAddress& sender) {
    // At kMaxPending the oldest datagram is dropped before the new one goes in, so at most 1000
    // wait. The signal carries the length of the datagram just arrived.
    if (m_pending.size() >= kMaxPending) m_pending.removeFirst();
    m_pending.append({datagram, sender});
    emit dataArrival(datagram.size());
}

// This overwrites the last error; a later successful send does not clear it.
void UdpLink::setError(int number, const QString& text, bool repeat) {
    m_errorNumber = number;
    m_errorText = text;
    m_errorIsRepeat = repeat;
}

}  // namespace qel
