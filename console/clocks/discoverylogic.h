#pragma once
// The discovery window's rules without widgets: which addresses a scan
// probes, how a reply becomes a list line and a line an address, and the
// frames of the display-rule, second-motor and low-power sends.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <array>
#include <cstdint>
#include <optional>

namespace qel {

constexpr quint16 kClockCommandPort = 16000;
// Only replies on this port carry the clock's name.
inline const QString kNamedDiscoveryPort = QStringLiteral("16001");

// --- The scan -------------------------------------------------------------

using Octets = std::array<int, 4>;

struct ScanRange {
    Octets start{};
    Octets end{};
};

// A range box as the scan reads it: empty counts as 0, anything else must be
// a whole number from 0 to 255 (nothing otherwise).
std::optional<int> octetFromText(const QString& text);
// The discovery port box: a whole number from 1 to 65535.
std::optional<quint16> discoveryPortFromText(const QString& text);

// The addresses a scan walks: four nested counts, outermost octet first, each
// from its start up to its end (none when the start is above the end). Every
// address takes one pause; only the accepted ones are sent a request.
class ScanPlan {
public:
    explicit ScanPlan(const ScanRange& range);
    // How many addresses the scan walks (up to 2^32).
    qint64 size() const { return m_size; }
    Octets octets(qint64 index) const;
    QString address(qint64 index) const;

private:
    ScanRange m_range;
    std::array<qint64, 4> m_counts{};
    qint64 m_size = 0;
};

// The limited broadcast is probed; every other address ending in 255 (a
// subnet broadcast) and every 255.255.255.x is skipped.
bool probedAddress(const Octets& o);
QString addressText(const Octets& o);

// A range this large asks before it starts.
constexpr qint64 kLargeScan = 65536;

// --- Replies and the list -------------------------------------------------

// The request the scan sends, and its echo when it comes back to us.
bool isDiscoveryRequest(const QByteArray& datagram);

// The list line for one reply, or nothing when the datagram is no reply the
// list may hold: it must carry positions 1-31 and a clock address of four
// three-digit octets of at most 255. The name part (from the 20 characters
// at 33-52, blanks where the reply is short) only when withName.
// "IP: " + address + tab + "   MAC: " + MAC pairs [+ "     NAME: " + name].
std::optional<QString> DiscoveryListLine(const QByteArray& datagram, bool withName);
// The dotted address of a list line without leading zeros ("192.168.1.10").
QString addressFromListLine(const QString& line);
// The 20 characters of the name part (positions 57-76); empty without one.
QString nameFromListLine(const QString& line);

// --- Display rule ---------------------------------------------------------

// The 51 offsets -12, -11.5, ..., 13.
QStringList hourOffsetItems();
QStringList occurrenceItems();  // "First" .. "Last"
QStringList weekdayItems();     // "Mon" .. "Sun"
QStringList monthItems();       // "Jan" .. "Dec"
QStringList dayOfMonthItems();  // "0" .. "31"
QStringList hourItems();        // "0" .. "23"
QStringList secondMotorItems();

// The offset as the clock takes it: whole hours below the offset and a flag
// that adds half an hour (1) or an hour (2, offsets above 12).
struct OffsetCode {
    QString hours;
    int32_t halfHourFlag = 0;
};
OffsetCode encodeHourOffset(const QString& itemText);

// One daylight-saving rule from list indexes: "MOW" (M month 1-12, O
// occurrence 1-5, W weekday 1-7) when dayIndex is 0, else (20 + M) and the
// day as two digits.
int DstRuleValue(int monthIndex, int occurrenceIndex, int weekdayIndex, int dayIndex);

struct DisplayRule {
    bool hour24 = false;
    OffsetCode offset;
    bool dst = true;
    int startRule = 0;
    int endRule = 0;
};
// Hour format, offset, half-hour flag, DST switch, the two rules when DST is
// on, and the save to flash.
QList<QByteArray> displayRuleFrames(QStringView address, const DisplayRule& rule);
// The progress bar's step per frame: 14 with DST on (seven frames), else 20.
int displayRuleStep(bool dst);

// Schedule, on hour, off hour, and the save to flash.
QList<QByteArray> secondMotorFrames(QStringView address, int schedule, int onHour, int offHour);
// The low-power switch and the save to flash.
QList<QByteArray> lowPowerFrames(QStringView address, bool on);

}  // namespace qel
