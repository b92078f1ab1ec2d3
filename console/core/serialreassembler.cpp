/*
 * Cuts fixed-length clock replies out of serial bytes. feed looks for a "*", gathers up to
 * kFrameLength bytes in m_pending across calls, and sets a deadline from allowanceMs when a reply
 * starts. expire and msUntilDeadline compare that deadline with the caller's tick, so all three
 * calls must use the same millisecond tick source.
 */
#include "serialreassembler.h"

#include <QString>

namespace qel {

void SerialReassembler::setBaudRate(int baudRate) {
    // Zero or negative rates fall back to 9600, so allowanceMs never divides by zero.
    m_baud = baudRate > 0 ? baudRate : 9600;
}

int SerialReassembler::allowanceMs() const {
    // 34 characters of 10 bits (start, 8 data, stop), rounded up.
    const int bits = (kFrameLength - 1) * 10;
    // Rounds up: at 9600 baud, 340 bits give (340000 + 9599) / 9600 = 36 ms, plus the 40 ms
    // margin, 76 ms.
    return (bits * 1000 + m_baud - 1) / m_baud + kMarginMs;
}

int SerialReassembler::msUntilDeadline(uint32_t now) const {
    if (m_pending.isEmpty()) return -1;
    // The unsigned difference cast to signed stays right across a wrap of the tick counter while
    // the deadline is less than about 24 days away.
    const int32_t left = static_cast<int32_t>(m_deadline - now);
    return left > 0 ? left : 0;
}

void SerialReassembler::expire(uint32_t now) {
    // A deadline equal to now has not run out yet; only a tick past it drops the reply.
    if (!m_pending.isEmpty() && static_cast<int32_t>(m_deadline - now) < 0) m_pending.clear();
}

QList<QByteArray> SerialReassembler::feed(const QByteArray& bytes, uint32_t now) {
    QList<QByteArray> done;
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        if (m_pending.isEmpty()) {
            // Outside a reply everything before the next "*" is dropped, and the reply's time
            // starts at this call's tick.
            const qsizetype star = bytes.indexOf('*', pos);
            if (star < 0) break;  // nothing but noise left
            pos = star;
            startAt(now);
        }
        // Takes only what completes the reply, so a "*" inside a reply is data and the bytes after
        // a full reply start the next pass.
        const qsizetype take = qMin<qsizetype>(kFrameLength - m_pending.size(), bytes.size() - pos);
        m_pending.append(bytes.constData() + pos, take);
        pos += take;
        if (m_pending.size() == kFrameLength) {
            done.append(m_pending);
            m_pending.clear();
        }
    }
    // Expiry runs after the bytes are added, so late bytes that complete a reply still count.
    expire(now);
    return done;
}

int baudRateOfSettings(const QString& settings) {
    bool ok = false;
    // Only the text before the first comma is read: "19200,n,8,1" gives 19200, "fast" gives 9600.
    const int baud = settings.section(QLatin1Char(','), 0, 0).trimmed().toInt(&ok);
    return ok && baud > 0 ? baud : 9600;
}

}  // namespace qel
