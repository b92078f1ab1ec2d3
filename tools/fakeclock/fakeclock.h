#pragma once
// A simulated master clock. It listens for frames on a command port and a
// discovery port (UDP) and, when asked, on a pseudo-terminal (the serial
// line); it records every frame with its arrival time and answers Mode reads,
// discovery requests and time polls. It can be silent, slow or wrong on
// purpose.

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

class QUdpSocket;
class QSocketNotifier;
class QTimer;

namespace qel {

class FakeClock : public QObject {
    Q_OBJECT
public:
    enum class Channel { Command, Discovery, Serial };

    struct Frame {
        QByteArray bytes;
        Channel channel = Channel::Command;
        QHostAddress sender;  // UDP only
        quint16 senderPort = 0;
        QDateTime arrival;     // wall clock, UTC
        qint64 arrivalMs = 0;  // monotonic, since start()
        // When the kernel took the datagram in (UDP only; 0 when none), in
        // nanoseconds of the wall clock. Unlike the arrival above it does not
        // depend on when this process got round to reading it.
        qint64 kernelNs = 0;
    };

    // Milliseconds from frame a to frame b: by the kernel's receive stamps
    // when both carry one, else by the arrival times.
    static double gapMs(const Frame& a, const Frame& b);

    struct Options {
        QHostAddress address = QHostAddress(QStringLiteral("127.0.0.2"));
        quint16 port = 16000;           // 0: any free port
        quint16 discoveryPort = 16001;  // 0: none
        // The discovery port on 0.0.0.0, the command port on `address`: the
        // clock hears a broadcast scan, and frames to `address` reach it
        // alone. Linux gives a unicast datagram to the last-bound of several
        // sockets on 0.0.0.0:port, so such a clock starts before the console
        // binds the port, and the replies to the console reach the console.
        bool discoveryOnAnyAddress = false;
        bool pty = false;
        QByteArray name = "Fake Clock";   // up to 20 characters
        QByteArray mac = "0A1B2C3D4E5F";  // 12 hexadecimal characters
        // The address the discovery reply names; the listening address when
        // empty (127.0.0.1 when that is 0.0.0.0).
        QString replyIp;
    };

    explicit FakeClock(QObject* parent = nullptr);
    explicit FakeClock(const Options& options, QObject* parent = nullptr);
    ~FakeClock() override;

    // Binds the ports and opens the pseudo-terminal; false with errorString().
    bool start();
    void stop();
    QString errorString() const { return m_error; }
    // The device a serial link opens to talk to this clock (empty without pty).
    QString ptyPath() const { return m_ptyPath; }
    const Options& options() const { return m_options; }
    // The command port as bound (the free port chosen when it was 0).
    quint16 commandPort() const;

    // Everything received so far, oldest first.
    const QList<Frame>& frames() const { return m_frames; }
    QList<QByteArray> frameBytes() const;
    void clearFrames() { m_frames.clear(); }
    // Runs the event loop until at least n frames have arrived or timeoutMs
    // has passed; true when they have.
    bool waitForFrames(int n, int timeoutMs = 5000);

    // Misbehaviour on purpose.
    void setSilent(bool on) { m_silent = on; }
    void setDelayMs(int ms) { m_delayMs = ms; }
    // Answers only every second request of a kind (the 2nd, 4th, ...).
    void setSecondOnly(bool on) { m_secondOnly = on; }
    // Time poll replies carry a clock time this many seconds off the master
    // time (to reach minute and hour boundaries with setTime).
    void setClockOffsetSecs(int secs) { m_clockOffsetSecs = secs; }
    // 7 minutes off (an offset of 420 s), or right again.
    void setWrongTime(bool on) { m_clockOffsetSecs = on ? kWrongTimeSecs : 0; }
    static constexpr int kWrongTimeSecs = 7 * 60;
    // Time poll replies carry another clock's number.
    void setOtherNumber(bool on) { m_otherNumber = on; }
    // The clock numbers (4 characters) whose time polls this clock answers;
    // it keeps silent for the others. Empty: it answers every number.
    void setAnsweredNumbers(const QSet<QByteArray>& numbers) { m_answeredNumbers = numbers; }

    // The two 9-character values a Mode read of addr1-addr2 returns (both
    // blank-padded to 9); unknown addresses answer "        0" and 9 blanks.
    void setModeValue(const QByteArray& addr1, const QByteArray& addr2, const QByteArray& first,
                      const QByteArray& second);
    // The time the clock reports as master and as its own; now when not set.
    void setTime(const QDateTime& now) { m_fixedNow = now; }

    // The replies this clock makes, for tests that want them literally.
    QByteArray modeReplyFor(const QByteArray& request) const;
    QByteArray discoveryReply() const;
    QByteArray timePollReplyFor(const QByteArray& request) const;

    // Writes bytes on the serial line (the pseudo-terminal), as a clock would.
    void writeSerial(const QByteArray& bytes);

signals:
    void frameReceived(const qel::FakeClock::Frame& frame);
    void replySent(const QByteArray& reply);

private:
    void readUdp(QUdpSocket* socket, Channel channel);
    void readPty();
    void takeSerialFrames(bool flushAll);
    void record(const QByteArray& bytes, Channel channel, const QHostAddress& sender,
                quint16 senderPort, qint64 kernelNs = 0);
    void answer(const Frame& frame);
    void sendReply(const Frame& to, const QByteArray& reply);
    bool shouldAnswer(const QByteArray& kind);
    QDateTime now() const;

    Options m_options;
    QUdpSocket* m_command = nullptr;
    QUdpSocket* m_discovery = nullptr;
    int m_ptyMaster = -1;
    int m_ptySlave = -1;
    QString m_ptyPath;
    QSocketNotifier* m_ptyNotifier = nullptr;
    QTimer* m_serialIdle = nullptr;
    QByteArray m_serialBuffer;
    QElapsedTimer m_started;
    QList<Frame> m_frames;
    QString m_error;

    bool m_silent = false;
    int m_delayMs = 0;
    bool m_secondOnly = false;
    int m_clockOffsetSecs = 0;
    bool m_otherNumber = false;
    QSet<QByteArray> m_answeredNumbers;
    QHash<QByteArray, int> m_requestCounts;
    QHash<QByteArray, QPair<QByteArray, QByteArray>> m_modeValues;
    QDateTime m_fixedNow;
};

}  // namespace qel
