/*
 * Simulates a clock on the network and on a serial line. It receives frames on a UDP command
 * socket, an optional discovery socket and an optional pseudo-terminal, records each one with its
 * arrival times, and answers some requests. start must run before anything arrives; it first calls
 * stop, which frees every socket and descriptor but keeps the recorded frames. Each channel feeds
 * record, which appends the frame, emits frameReceived and passes it to answer; a reply goes back
 * on the channel the request came in on, optionally after a delay, and emits replySent.
 */
#include "fakeclock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QNetworkDatagram>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QUdpSocket>

#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace qel {

namespace {

// A request is exactly 35 bytes, framed by "*!" and '#', with its two-character code at bytes 4
// and 5.
bool isRequest(const QByteArray& f, const char* code) {
    return f.size() == 35 && f.startsWith("*!") && f.endsWith('#') && f.mid(4, 2) == code;
}

// Right-aligns in a fixed width and keeps the rightmost bytes when too long: right("7", 2, '0') is
// "07", and right("123", 2, '0') is "23".
QByteArray right(const QByteArray& text, int width, char fill) {
    if (text.size() >= width) return text.right(width);
    return QByteArray(width - text.size(), fill) + text;
}

// Left-aligns and cuts the tail when too long: left("ab", 4, ' ') is "ab  ".
QByteArray left(const QByteArray& text, int width, char fill) {
    if (text.size() >= width) return text.left(width);
    return text + QByteArray(width - text.size(), fill);
}

// The kernel's receive stamp of the datagram waiting first on the socket,
// in nanoseconds; 0 when it carries none. Peeks: the datagram stays for Qt
// to read.
qint64 peekKernelStamp(int fd) {
    // Reads one byte only. The datagram may come back truncated, but the control message with the
    // stamp arrives whole, and the peek leaves the datagram queued.
    char byte = 0;
    iovec iov{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec)) + 64];
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    // MSG_DONTWAIT keeps an empty queue from blocking; any error reads as no stamp.
    if (::recvmsg(fd, &msg, MSG_PEEK | MSG_DONTWAIT) < 0) return 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
            timespec ts{};
            std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
            // Example: 3 s and 5 ns give 3000000005.
            return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
        }
    }
    return 0;
}

// "ssmmhhDDMMYY": seconds, minutes, hour and date, as the clocks report time.
QByteArray clockTime(const QDateTime& t) {
    return t.toString(QStringLiteral("ssmmhhddMMyy")).toLatin1();
}

}  // namespace

FakeClock::FakeClock(QObject* parent) : FakeClock(Options(), parent) {}

FakeClock::FakeClock(const Options& options, QObject* parent)
    : QObject(parent), m_options(options) {}

FakeClock::~FakeClock() {
    stop();
}

bool FakeClock::start() {
    stop();
    // The arrival milliseconds in recorded frames count from here.
    m_started.start();
    auto bindSocket = [this](const QHostAddress& address, quint16 port,
                             Channel channel) -> QUdpSocket* {
        auto* s = new QUdpSocket(this);
        // Share the port with the console's own socket on 0.0.0.0.
        if (!s->bind(address, port, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
            m_error = QStringLiteral("Cannot bind %1:%2: %3")
                          .arg(address.toString())
                          .arg(port)
                          .arg(s->errorString());
            delete s;
            return nullptr;
        }
        // Each datagram carries the time the kernel took it in.
        int on = 1;
        ::setsockopt(int(s->socketDescriptor()), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
        // The lambda hands readUdp the socket and its channel, so replies go back out on the
        // socket the request came in on.
        connect(s, &QUdpSocket::readyRead, this, [this, s, channel] { readUdp(s, channel); });
        return s;
    };
    // Each failure path calls stop, so no half-built state survives, and m_error keeps the reason.
    if (!(m_command = bindSocket(m_options.address, m_options.port, Channel::Command))) {
        stop();
        return false;
    }
    const QHostAddress discoveryAddress =
        m_options.discoveryOnAnyAddress ? QHostAddress(QHostAddress::AnyIPv4) : m_options.address;
    // The discovery socket is bound only for a nonzero discovery port, and not when it would
    // repeat the command socket's exact address and port; in that case discovery requests arrive
    // on the command socket and are answered from it.
    if (m_options.discoveryPort &&
        (m_options.discoveryPort != m_options.port || m_options.discoveryOnAnyAddress) &&
        !(m_discovery =
              bindSocket(discoveryAddress, m_options.discoveryPort, Channel::Discovery))) {
        stop();
        return false;
    }
    if (m_options.pty) {
        char name[256] = {};
        if (::openpty(&m_ptyMaster, &m_ptySlave, name, nullptr, nullptr) != 0) {
            m_error = QStringLiteral("Cannot open a pseudo-terminal");
            stop();
            return false;
        }
        // Raw line: no echo, no line-end translation; bytes pass unchanged.
        termios t{};
        ::tcgetattr(m_ptySlave, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(m_ptySlave, TCSANOW, &t);
        ::fcntl(m_ptyMaster, F_SETFL, ::fcntl(m_ptyMaster, F_GETFL) | O_NONBLOCK);
        m_ptyPath = QString::fromLocal8Bit(name);
        // The master is watched for readable bytes. It was made nonblocking, so readPty's drain
        // loop ends once nothing is left.
        m_ptyNotifier = new QSocketNotifier(m_ptyMaster, QSocketNotifier::Read, this);
        connect(m_ptyNotifier, &QSocketNotifier::activated, this, &FakeClock::readPty);
        m_serialIdle = new QTimer(this);
        m_serialIdle->setSingleShot(true);
        // Bytes still left undivided 100 ms after the last read are flushed as frames by
        // takeSerialFrames(true).
        m_serialIdle->setInterval(100);
        connect(m_serialIdle, &QTimer::timeout, this, [this] { takeSerialFrames(true); });
    }
    return true;
}

void FakeClock::stop() {
    // Every member is reset to its closed value, so stop may run again, and start begins with it;
    // recorded frames are kept.
    delete m_command;
    m_command = nullptr;
    delete m_discovery;
    m_discovery = nullptr;
    delete m_ptyNotifier;
    m_ptyNotifier = nullptr;
    delete m_serialIdle;
    m_serialIdle = nullptr;
    if (m_ptyMaster >= 0) ::close(m_ptyMaster);
    if (m_ptySlave >= 0) ::close(m_ptySlave);
    m_ptyMaster = m_ptySlave = -1;
    m_ptyPath.clear();
    m_serialBuffer.clear();
}

quint16 FakeClock::commandPort() const {
    return m_command ? m_command->localPort() : 0;
}

QList<QByteArray> FakeClock::frameBytes() const {
    QList<QByteArray> out;
    for (const Frame& f : m_frames) out.append(f.bytes);
    return out;
}

bool FakeClock::waitForFrames(int n, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    // Runs the event loop in steps of at most 20 ms, so frames arrive through the usual slots
    // while waiting.
    while (m_frames.size() < n && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    // True once n frames in total have been recorded by the deadline, counting frames recorded
    // before the call.
    return m_frames.size() >= n;
}

void FakeClock::setModeValue(const QByteArray& addr1, const QByteArray& addr2,
                             const QByteArray& first, const QByteArray& second) {
    // The key is the two addresses as two zero-padded digits each, and the values are
    // right-aligned to 9 bytes. Example: ("1", "2", "5", "") stores "0102" with "        5" and
    // nine spaces.
    m_modeValues.insert(right(addr1, 2, '0') + right(addr2, 2, '0'),
                        {right(first, 9, ' '), right(second, 9, ' ')});
}

QDateTime FakeClock::now() const {
    // A fixed time, when set, replaces the current time in every answer.
    return m_fixedNow.isValid() ? m_fixedNow : QDateTime::currentDateTime();
}

void FakeClock::readUdp(QUdpSocket* socket, Channel channel) {
    // record emits signals whose slots may stop the clock and delete this socket; the guard ends
    // the loop when that happens.
    QPointer<QUdpSocket> guard(socket);
    while (guard && socket->hasPendingDatagrams()) {
        // The stamp is peeked before receiveDatagram, which takes the datagram off the queue.
        const qint64 kernelNs = peekKernelStamp(int(socket->socketDescriptor()));
        const QNetworkDatagram d = socket->receiveDatagram();
        if (!d.isValid()) break;
        QHostAddress sender = d.senderAddress();
        bool ok = false;
        // IPv4-mapped IPv6 senders become plain IPv4 addresses, so recorded senders compare, and
        // are replied to, as IPv4.
        const quint32 v4 = sender.toIPv4Address(&ok);
        if (ok) sender = QHostAddress(v4);
        record(d.data(), channel, sender, quint16(d.senderPort()), kernelNs);
    }
}

// Reads until the nonblocking master has nothing left, then cuts whole frames. Leftover bytes
// restart the idle timer, so the flush comes 100 ms after the last bytes, not the first.
void FakeClock::readPty() {
    char buf[512];
    for (;;) {
        const ssize_t n = ::read(m_ptyMaster, buf, sizeof buf);
        if (n <= 0) break;
        m_serialBuffer.append(buf, int(n));
    }
    takeSerialFrames(false);
    if (!m_serialBuffer.isEmpty() && m_serialIdle) m_serialIdle->start();
}

// The serial line is a byte stream: every frame that begins with "*" is 35
// bytes long; anything else (the 30-byte direct form, noise) is taken as one
// frame up to the next "*" or when the line goes quiet.
void FakeClock::takeSerialFrames(bool flushAll) {
    // Example: a buffer of "AB*" followed by 34 more bytes gives the frame "AB", then one 35-byte
    // frame. A lone "*12" waits until the idle flush records it as it is.
    while (!m_serialBuffer.isEmpty()) {
        if (m_serialBuffer.startsWith('*')) {
            if (m_serialBuffer.size() < 35) {
                if (!flushAll) return;
                record(m_serialBuffer, Channel::Serial, {}, 0);
                m_serialBuffer.clear();
                return;
            }
            const QByteArray frame = m_serialBuffer.left(35);
            m_serialBuffer.remove(0, 35);
            record(frame, Channel::Serial, {}, 0);
            continue;
        }
        const qsizetype star = m_serialBuffer.indexOf('*');
        // Text with no '*' after it may still be growing, so it waits unless flushing.
        if (star < 0 && !flushAll) return;
        const qsizetype len = star < 0 ? m_serialBuffer.size() : star;
        const QByteArray other = m_serialBuffer.left(len);
        m_serialBuffer.remove(0, len);
        record(other, Channel::Serial, {}, 0);
    }
}

// Kernel stamps are used only when both frames carry one, as UDP frames do; serial frames fall
// back to elapsed milliseconds.
double FakeClock::gapMs(const Frame& a, const Frame& b) {
    if (a.kernelNs && b.kernelNs) return double(b.kernelNs - a.kernelNs) / 1e6;
    return double(b.arrivalMs - a.arrivalMs);
}

void FakeClock::record(const QByteArray& bytes, Channel channel, const QHostAddress& sender,
                       quint16 senderPort, qint64 kernelNs) {
    Frame f;
    f.kernelNs = kernelNs;
    f.bytes = bytes;
    f.channel = channel;
    f.sender = sender;
    f.senderPort = senderPort;
    f.arrival = QDateTime::currentDateTimeUtc();
    f.arrivalMs = m_started.elapsed();
    // Appended before the signal and the answer, so listeners and replies already find it in
    // m_frames.
    m_frames.append(f);
    emit frameReceived(f);
    answer(f);
}

bool FakeClock::shouldAnswer(const QByteArray& kind) {
    // Counts each request kind even while silent. With secondOnly, the first request of a kind
    // goes unanswered, the second is answered, and so on.
    const int count = ++m_requestCounts[kind];
    if (m_silent) return false;
    return !m_secondOnly || count % 2 == 0;
}

QByteArray FakeClock::modeReplyFor(const QByteArray& request) const {
    // Takes bytes 6 to 9 of the request. Spaces become '0' to match setModeValue's keys, while the
    // reply repeats the address as it was received.
    const QByteArray address = request.mid(7 - 1, 4);
    QByteArray key = address;
    key.replace(' ', '0');
    // Without a stored value, the reply carries a right-aligned 0 and a blank second field.
    const auto values = m_modeValues.value(key, {QByteArray("        0"), QByteArray(9, ' ')});
    return "*!" + request.mid(2, 2) + "99" + address + values.first + values.second + "2xxxxx#";
}

QByteArray FakeClock::discoveryReply() const {
    // Without a configured reply IP, the bound address is used; a binding on the any-address
    // reports loopback instead.
    QString ip = m_options.replyIp;
    if (ip.isEmpty())
        ip = m_options.address == QHostAddress::AnyIPv4 ? QStringLiteral("127.0.0.1")
                                                        : m_options.address.toString();
    QByteArray padded;
    for (const QString& octet : ip.split(QLatin1Char('.'))) {
        if (!padded.isEmpty()) padded += '.';
        padded += right(octet.toLatin1(), 3, '0');
    }
    // The fields are left-aligned to 12, 15 and 20 bytes and separated by single spaces.
    return "*$ " + left(m_options.mac, 12, '0') + ' ' + left(padded, 15, ' ') + ' ' +
           left(m_options.name, 20, ' ');
}

QByteArray FakeClock::timePollReplyFor(const QByteArray& request) const {
    QByteArray number = request.mid(6, 4);
    // m_otherNumber flips the first digit between 9 and 8: 1234 answers as 9234, and 9234 as 8234.
    if (m_otherNumber) {
        // Another clock's number: the same width, one digit different.
        number = number.isEmpty() ? QByteArray("9999") : number;
        number[0] = number[0] == '9' ? '8' : '9';
    }
    const QDateTime master = now();
    // The reply carries both the master time and this clock's own, offset by m_clockOffsetSecs.
    const QDateTime mine = master.addSecs(m_clockOffsetSecs);
    // A code other than the poll's own marks the answer.
    return "*!" + request.mid(2, 2) + "96" + number + clockTime(master) + clockTime(mine) + '#';
}

void FakeClock::answer(const Frame& f) {
    const QByteArray& r = f.bytes;
    // This request is answered only when byte 28 is '1'; requests matching no branch go
    // unanswered.
    if (isRequest(r, "99") && r.at(28) == '1') {
        if (shouldAnswer("mode")) sendReply(f, modeReplyFor(r));
    } else if (isRequest(r, "90")) {
        if (shouldAnswer("discovery")) sendReply(f, discoveryReply());
    } else if (isRequest(r, "95")) {
        // An empty list answers every number. shouldAnswer is reached only for numbers that are
        // answered, so other numbers are not counted.
        const bool mine = m_answeredNumbers.isEmpty() || m_answeredNumbers.contains(r.mid(6, 4));
        if (mine && shouldAnswer("poll")) sendReply(f, timePollReplyFor(r));
    }
}

void FakeClock::sendReply(const Frame& to, const QByteArray& reply) {
    // The lambda copies the frame and the reply, so a delayed send still has them. The socket is
    // looked up when the lambda runs, so a reply delayed past stop finds no socket and is dropped.
    auto go = [this, to, reply] {
        if (to.channel == Channel::Serial) {
            writeSerial(reply);
        } else {
            QUdpSocket* s = to.channel == Channel::Discovery ? m_discovery : m_command;
            if (!s) return;
            s->writeDatagram(reply, to.sender, to.senderPort);
        }
        emit replySent(reply);
    };
    if (m_delayMs > 0)
        QTimer::singleShot(m_delayMs, this, go);
    else
        go();
}

void FakeClock::writeSerial(const QByteArray& bytes) {
    if (m_ptyMaster < 0) return;
    qsizetype done = 0;
    // Writes in a loop because the master may take only part of the bytes; a write that takes
    // nothing or fails ends the loop and leaves the rest unsent.
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_ptyMaster, bytes.constData() + done, bytes.size() - done);
        if (n <= 0) break;
        done += n;
    }
}

}  // namespace qel
