/*
 * Helpers for the clock discovery scan and the display-rule commands. A ScanPlan turns a start/end
 * octet range into a numbered list of addresses, and probedAddress filters out those that are not
 * probed. Discovery reply datagrams become fixed-column list lines, and the address and name can
 * be read back from those lines. The remaining functions fill combo boxes and build the frame
 * lists sent to a clock; every frame list ends with a save-to-flash frame.
 */
#include "discoverylogic.h"

#include "clockframe.h"
#include "cp1252.h"
#include "sharedstate.h"

#include <QRegularExpression>
#include <cmath>

namespace qel {

// --- The scan -------------------------------------------------------------

std::optional<int> octetFromText(const QString& text) {
    // Blank text counts as octet 0. Other text must be a whole number from 0 to 255, or the result
    // is nullopt.
    if (text.trimmed().isEmpty()) return 0;
    const auto v = wholeFromText(text, 0, 255);
    if (!v) return std::nullopt;
    return *v;
}

std::optional<quint16> discoveryPortFromText(const QString& text) {
    const auto v = wholeFromText(text, 1, 65535);
    if (!v) return std::nullopt;
    return quint16(*v);
}

ScanPlan::ScanPlan(const ScanRange& range) : m_range(range) {
    m_size = 1;
    for (int k = 0; k < 4; ++k) {
        m_counts[k] = range.end[k] >= range.start[k] ? range.end[k] - range.start[k] + 1 : 0;
        m_size *= m_counts[k];
    }
}

// Decodes the index in mixed radix with the last octet changing fastest. With the counts above,
// index 254 gives 1+0 for octet 3, then 254/254=1 gives 0+1 for octet 2, so the address is
// 10.0.1.1. The index must be below the size, and no count may be 0.
Octets ScanPlan::octets(qint64 index) const {
    Octets o{};
    for (int k = 3; k >= 0; --k) {
        o[k] = m_range.start[k] + int(index % m_counts[k]);
        index /= m_counts[k];
    }
    return o;
}

QString ScanPlan::address(qint64 index) const {
    return addressText(octets(index));
}

// The all-255 broadcast is probed. Any other address ending in 255 is skipped, as is any address
// whose first three octets are all 255.
bool probedAddress(const Octets& o) {
    if (o[0] == 255 && o[1] == 255 && o[2] == 255 && o[3] == 255) return true;
    return o[3] < 255 && (o[0] < 255 || o[1] < 255 || o[2] < 255);
}

QString addressText(const Octets& o) {
    return QStringLiteral("%1.%2.%3.%4").arg(o[0]).arg(o[1]).arg(o[2]).arg(o[3]);
}

// --- Replies and the list -------------------------------------------------

bool isDiscoveryRequest(const QByteArray& d) {
    // Matches a discovery request frame: at least 35 bytes, starting "*!", with '#' at position
    // 34.
    return d.size() >= 35 && d.startsWith("*!") && d.at(34) == '#';
}

namespace {

constexpr int kLineIpAt = 4;     // 0-based: "IP: " comes first
constexpr int kLineNameAt = 56;  // 0-based position 57
constexpr int kNameLength = 20;

bool paddedAddress(const QByteArray& ip) {
    static const QRegularExpression form(
        QStringLiteral("^(\\d{3})\\.(\\d{3})\\.(\\d{3})\\.(\\d{3})$"));
    const auto m = form.match(QString::fromLatin1(ip));
    if (!m.hasMatch()) return false;
    for (int k = 1; k <= 4; ++k)
        if (m.captured(k).toInt() > 255) return false;
    return true;
}

}  // namespace

// Drops requests, datagrams under 31 bytes and replies whose IP is not padded. The padded IP fills
// columns 4 to 18. The name column at 56 then holds only when the MAC text is 17 characters long.
std::optional<QString> DiscoveryListLine(const QByteArray& datagram, bool withName) {
    if (isDiscoveryRequest(datagram) || datagram.size() < 31) return std::nullopt;
    const auto reply = parseDiscoveryReply(datagram);
    if (!reply || !paddedAddress(reply->ip)) return std::nullopt;
    QString line = QStringLiteral("IP: ") + QString::fromLatin1(reply->ip) + QLatin1Char('\t') +
                   QStringLiteral("   MAC: ") + fromCp1252(reply->macText());
    if (withName) {
        const QString name = fromCp1252(reply->name).leftJustified(kNameLength, QLatin1Char(' '));
        line += QStringLiteral("     NAME: ") + name;
    }
    return line;
}

QString addressFromListLine(const QString& line) {
    QStringList parts;
    for (int k = 0; k < 4; ++k)
        parts << QString::number(wholeNumber(line.mid(kLineIpAt + 4 * k, 3)));
    return parts.join(QLatin1Char('.'));
}

// Returns the 20-character name field, with its padding spaces kept.
QString nameFromListLine(const QString& line) {
    return line.mid(kLineNameAt, kNameLength);
}

// --- Display rule ---------------------------------------------------------

QStringList hourOffsetItems() {
    // Builds 51 items from -12 to 13 in half-hour steps, such as "-11.5", "0" and "13".
    QStringList out;
    for (int i = 0; i <= 50; ++i) out << QString::number(-12 + i / 2.0);
    return out;
}

QStringList occurrenceItems() {
    return {QStringLiteral("First"), QStringLiteral("Second"), QStringLiteral("Third"),
            QStringLiteral("Fourth"), QStringLiteral("Last")};
}

QStringList weekdayItems() {
    return {QStringLiteral("Mon"), QStringLiteral("Tue"), QStringLiteral("Wed"),
            QStringLiteral("Thu"), QStringLiteral("Fri"), QStringLiteral("Sat"),
            QStringLiteral("Sun")};
}

QStringList monthItems() {
    return {QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"),
            QStringLiteral("Apr"), QStringLiteral("May"), QStringLiteral("Jun"),
            QStringLiteral("Jul"), QStringLiteral("Aug"), QStringLiteral("Sep"),
            QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec")};
}

QStringList dayOfMonthItems() {
    QStringList out;
    // Item 0 leads the list; DstRuleValue reads day 0 as the weekday form of the rule.
    for (int d = 0; d <= 31; ++d) out << QString::number(d);
    return out;
}

QStringList hourItems() {
    QStringList out;
    for (int h = 0; h <= 23; ++h) out << QString::number(h);
    return out;
}

QStringList secondMotorItems() {
    return {QStringLiteral("always on"),
            QStringLiteral("off all day Monday"),
            QStringLiteral("off all day Tuesday"),
            QStringLiteral("off all day Wednesday"),
            QStringLiteral("off all day Thursday"),
            QStringLiteral("off all day Friday"),
            QStringLiteral("off all day Saturday"),
            QStringLiteral("off all day Sunday"),
            QStringLiteral("off all day Sunday plus other days in hour range"),
            QStringLiteral("off Sat/Sun plus other days in hour hour range"),
            QStringLiteral("off everyday during hour hour range")};
}

OffsetCode encodeHourOffset(const QString& itemText) {
    OffsetCode code;
    const double x = numberFromText(itemText).value_or(0);
    if (x != std::floor(x)) {
        // Whole hours below the offset, for negative offsets too (-5.5 is
        // -6 and a half hour), so the flag always adds.
        code.halfHourFlag = 1;
        code.hours = QString::number(std::floor(x));
    } else {
        code.hours = itemText.trimmed();
    }
    // "13" gives hours "12" with flag 2, while "12.5" gives hours 12 with flag 1 and is not
    // raised.
    if (numberFromText(code.hours).value_or(0) >= 13) {
        code.hours = QStringLiteral("12");
        code.halfHourFlag = 2;
    }
    return code;
}

// Weekday form: March, second occurrence, Sunday (indexes 2, 1, 6) gives 300+20+7=327. Day form:
// month 3, day 15 gives 2315.
int DstRuleValue(int monthIndex, int occurrenceIndex, int weekdayIndex, int dayIndex) {
    const int month = monthIndex + 1;
    if (dayIndex == 0) return month * 100 + (occurrenceIndex + 1) * 10 + (weekdayIndex + 1);
    return (20 + month) * 100 + dayIndex;
}

// The frame order is hour format, zone offset, half-hour flag, DST enable, then both DST rules
// only when DST is on, and save last. That makes 5 frames without DST and 7 with it.
QList<QByteArray> displayRuleFrames(QStringView address, const DisplayRule& rule) {
    const QString none;
    QList<QByteArray> out;
    out << ModeFrame(address, ModeHourFormat, rule.hour24 ? u"24" : u"12", none);
    out << ModeFrame(address, ModeTimeZoneOffset, rule.offset.hours, none);
    out << ModeFrame(address, ModeHalfHourOffset, QString::number(rule.offset.halfHourFlag), none);
    out << ModeFrame(address, ModeDstEnable, rule.dst ? u"10" : u"0", none);
    if (rule.dst) {
        out << ModeFrame(address, ModeDstStartRule, QString::number(rule.startRule), none);
        out << ModeFrame(address, ModeDstEndRule, QString::number(rule.endRule), none);
    }
    out << SaveToFlashFrame(address);
    return out;
}

int displayRuleStep(bool dst) {
    // Gives each frame's share of the progress in integer percent: 14 for the 7 DST frames and 20
    // for the 5 others.
    return dst ? 100 / 7 : 100 / 5;
}

// Builds the schedule, on-hour, off-hour and save frames, in that order.
QList<QByteArray> secondMotorFrames(QStringView address, int schedule, int onHour, int offHour) {
    const QString none;
    return {ModeFrame(address, ModeSecondMotorSchedule, QString::number(schedule), none),
            ModeFrame(address, ModeSecondMotorOnHour, QString::number(onHour), none),
            ModeFrame(address, ModeSecondMotorOffHour, QString::number(offHour), none),
            SaveToFlashFrame(address)};
}

QList<QByteArray> lowPowerFrames(QStringView address, bool on) {
    return {LowPowerFrame(address, on), SaveToFlashFrame(address)};
}

}  // namespace qel
