#pragma once
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

class QHostInfo;

namespace qel {

class UdpPortHub;

// One window's UDP link (the socket control in UDP mode). Linux hands a
// unicast datagram to only one of several sockets bound to one port, so all
// links on a local port share one socket (a hub); every datagram that arrives
// on the port reaches every link bound to it. Each link has its own remote
// host and port; broadcast is allowed and sends are unconnected.
class UdpLink : public QObject {
    Q_OBJECT
public:
    explicit UdpLink(QObject* parent = nullptr);
    ~UdpLink() override;

    // Binds the link to a local port (joining that port's hub). false, with
    // the error set, when the port cannot be bound.
    bool bind(quint16 localPort, const QHostAddress& address = QHostAddress::AnyIPv4);
    void close();
    bool isBound() const { return m_hub != nullptr; }
    quint16 localPort() const { return m_localPort; }

    void setRemotePort(quint16 port) { m_remotePort = port; }
    quint16 remotePort() const { return m_remotePort; }
    // Dotted IPv4 text, or a host name. false, with the error set, when it
    // cannot be used; nothing then goes to the previous host. A name is
    // looked up once, in the background, when it is set; setting the same
    // text again (as senders do before every frame) keeps the result.
    bool setRemoteHost(const QString& host);
    QString remoteHost() const { return m_remoteHostText; }

    // Sends one datagram to the remote host and port. false, with the error
    // set. While the name set last is still being looked up, waits for it
    // with events running, at most kNameLookupMs.
    static constexpr int kNameLookupMs = 5000;
    bool sendData(const QByteArray& bytes);
    // Takes the oldest received datagram (empty when none is waiting). At most
    // kMaxPending wait: a link that never reads (a window that only sends)
    // keeps the newest, so a clock streaming all day cannot exhaust memory.
    static constexpr int kMaxPending = 1000;
    QByteArray getData();
    QHostAddress lastSender() const { return m_lastSender; }
    int pendingCount() const { return int(m_pending.size()); }

    int errorNumber() const { return m_errorNumber; }
    QString errorDescription() const { return m_errorText; }
    // Whether the last failure only repeats one already given: a name that
    // could not be looked up fails every frame, and is told once.
    bool errorIsRepeat() const { return m_errorIsRepeat; }

signals:
    // A datagram has arrived; bytesTotal is its length.
    void dataArrival(qint64 bytesTotal);
    // An error of the socket outside a call (the call itself returns false).
    void error(int number, const QString& description);

private slots:
    // A slot by name: a lookup aborted or outliving this link then leaves no
    // call object behind.
    void nameLookedUp(const QHostInfo& info);

private:
    friend class UdpPortHub;
    void deliver(const QByteArray& datagram, const QHostAddress& sender);
    void setError(int number, const QString& text, bool repeat = false);
    void endNameLookup();
    bool waitForName();
    // The kept failure of the name set last.
    bool nameFailed();

    UdpPortHub* m_hub = nullptr;
    quint16 m_localPort = 0;
    quint16 m_remotePort = 0;
    QString m_remoteHostText;
    QHostAddress m_remoteHost;
    bool m_remoteHostIsLiteral = false;
    // A name set as the remote host: looked up once, the outcome kept.
    enum class NameState { None, LookingUp, Found, Failed };
    NameState m_nameState = NameState::None;
    int m_lookupId = -1;
    int m_nameError = 0;
    QString m_nameErrorText;
    bool m_nameErrorTold = false;
    int m_closes = 0;
    struct Datagram {
        QByteArray data;
        QHostAddress sender;
    };
    QList<Datagram> m_pending;
    QHostAddress m_lastSender;
    int m_errorNumber = 0;
    QString m_errorText;
    bool m_errorIsRepeat = false;
};

}  // namespace qel
