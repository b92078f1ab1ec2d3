#pragma once
#include <QByteArray>
#include <QList>
#include <cstdint>

namespace qel {

// Cuts clock replies out of the serial byte stream. A reply starts at "*" and
// is 35 characters long; bytes before a "*" are dropped. The rest of a reply
// must arrive within the time that 34 characters take at the line's speed
// plus a margin; a reply still short then is dropped. Bytes after a complete
// reply are kept for the next one. Times are tick counts in milliseconds.
class SerialReassembler {
public:
    static constexpr int kFrameLength = 35;
    static constexpr int kMarginMs = 40;

    explicit SerialReassembler(int baudRate = 9600) { setBaudRate(baudRate); }

    void setBaudRate(int baudRate);
    int baudRate() const { return m_baud; }
    // The time allowed from the "*" to the last character of a reply.
    int allowanceMs() const;

    // Bytes read from the port at tick `now`. They join a reply still being
    // gathered even when its time ran out meanwhile (they were waiting in the
    // port); a reply that stays short past its time is dropped. Returns the
    // replies completed, oldest first.
    QList<QByteArray> feed(const QByteArray& bytes, uint32_t now);
    // Time passes with no bytes: drops a reply whose time has run out.
    void expire(uint32_t now);

    bool gathering() const { return !m_pending.isEmpty(); }
    // Milliseconds until the reply being gathered runs out (0 when it already
    // has); -1 when none is being gathered.
    int msUntilDeadline(uint32_t now) const;
    void clear() { m_pending.clear(); }

private:
    void startAt(uint32_t now) { m_deadline = now + uint32_t(allowanceMs()); }

    int m_baud = 9600;
    QByteArray m_pending;  // starts with "*" when not empty
    uint32_t m_deadline = 0;
};

// The baud rate of a settings text such as "9600,n,8,1"; 9600 when unreadable.
int baudRateOfSettings(const QString& settings);

}  // namespace qel
