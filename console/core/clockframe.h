#pragma once
// The clock protocol: fixed 35-character ASCII frames without checksum or
// line end, and the three replies the console reads. Pure logic: texts in,
// bytes out.
//
// Every builder returns exactly kFrameLength bytes (DirectSend
// kDirectLength). A character outside printable ASCII in any field becomes
// '?' before the frame is built, a short field is padded and a long one cut by
// the field's fill style, so nothing a field holds can change the frame's
// length or layout.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringView>
#include <optional>

namespace qel {

constexpr int kFrameLength = 35;
constexpr int kPayloadLength = 28;  // positions 7-34 of an addressed frame
constexpr int kDirectLength = 30;

// --- Fill styles --------------------------------------------------------

// The last `width` characters of `width` blanks followed by the text without
// surrounding blanks: "" -> "  ", "5" -> " 5", "12" -> "12", "123" -> "23".
QByteArray BlankPadded(QStringView text, int width);
QByteArray BlankPadded(long long value, int width);
// The last `width` characters of (width-1) blanks and "0" followed by the text
// without surrounding blanks: "" -> " 0", "5" -> "05", "12" -> "12". Width 3
// is the day-mask form: 0 -> " 00", 145 -> "145".
QByteArray ZeroPadded(QStringView text, int width = 2);
QByteArray ZeroPadded(long long value, int width = 2);
// The last `width` characters of `width` blanks followed by the text as it
// stands (not trimmed): the clock address as a sender holds it.
QByteArray RightJustified(QStringView text, int width);
// The first `width` characters of the text followed by blanks.
QByteArray LeftJustified(QStringView text, int width);
// The text with every character outside printable ASCII replaced by '?'.
QByteArray frameText(QStringView text);

// --- The addressed frame ------------------------------------------------

// Command codes, positions 5-6.
enum ClockCommand : int {
    CmdSaveToFlash = 11,
    CmdReset = 16,
    CmdLoadFccLicense = 19,
    CmdSetDateRangeSchedule = 43,
    CmdSetActiveSchedule = 45,
    CmdSetDateRangeStart = 46,
    CmdSetDateRangeEnd = 47,
    CmdRestoreFactoryDefaults = 71,
    CmdAlarmRecord = 73,
    CmdEndSchedule = 74,
    CmdManualAlarm = 75,
    CmdDiscover = 90,
    CmdTimePoll = 95,
    CmdMode = 99,
};

// "*!" + address (2) + command code (2) + payload filled with "x" to 28 + "#".
// The address is taken as the sender holds it, right-justified with blanks
// when it is not two characters long; a longer payload is cut to 28.
QByteArray ClockFrame(QStringView address, ClockCommand command,
                      const QByteArray& payload = QByteArray());

// Frames without payload.
QByteArray SaveToFlashFrame(QStringView address);             // 11
QByteArray ResetFrame(QStringView address);                   // 16
QByteArray RestoreFactoryDefaultsFrame(QStringView address);  // 71

// 19: the licence identifier is the text trimmed, in upper case, cut to its
// first 9 characters or filled with blanks on the right to 9.
QByteArray FccLicenseId(QStringView licence);
// "1900" + identifier + 17 "x": the 30-character command part.
QByteArray FccLicenseBlock(QStringView licence);
QByteArray LoadFccLicenseFrame(QStringView address, QStringView licence);
// The licence command part alone, for the direct-to-marquee radios.
QByteArray DirectSend(QStringView licence);

// 43: range number and schedule, blank-padded 2.
QByteArray DateRangeScheduleFrame(QStringView address, QStringView range, QStringView schedule);
// 45: schedule number, blank-padded 2.
QByteArray ActiveScheduleFrame(QStringView address, QStringView schedule);
// 46 and 47: range, day, month blank-padded 2, year blank-padded 4.
QByteArray DateRangeStartFrame(QStringView address, QStringView range, QStringView day,
                               QStringView month, QStringView year);
QByteArray DateRangeEndFrame(QStringView address, QStringView range, QStringView day,
                             QStringView month, QStringView year);

// 73: one alarm record. Each field is the value's text; the frame zero-pads
// it to 2 (the day mask to 3). Positions 7-33 in this order.
struct AlarmRecordFields {
    QString recordNumber;
    QString second;
    QString minute;
    QString hour;
    QString relayValue;   // RelayValue
    QString zoneMask712;  // ZoneMask of zones 7-12
    QString functionCode;
    QString zoneMask16;  // ZoneMask of zones 1-6
    QString dayMask;     // DayMask, 3 characters
    QString volume;
    QString assignedSchedule;
};
QByteArray AlarmRecordFrame(QStringView address, const AlarmRecordFields& record);

// 74: the record count value, zero-padded 2.
QByteArray EndScheduleFrame(QStringView address, QStringView count);

// 75: zone masks zero-padded 2, function code zero-padded 2, "01", volume
// as the last two characters of "00" followed by its digits.
QByteArray ManualAlarmFrame(QStringView address, QStringView zoneMask16, QStringView zoneMask712,
                            QStringView functionCode, QStringView volume);

// 90: the fixed discovery request.
inline const QByteArray kDiscoverFrame = QByteArrayLiteral("*!0090000000000000000000000T000000#");
QByteArray DiscoverFrame();

// 95: the polled clock's number, its first 4 characters (blank-filled).
QByteArray TimePollFrame(QStringView address, QStringView clockNumber);

// --- The Mode sub-protocol (99) -----------------------------------------

// Position 29 of a Mode frame.
enum ModeAction : char {
    ModeWrite = 'x',
    ModeRead = '1',
    ModeReplyMark = '2',
    ModeSelect = '5',
};

struct ModeAddress {
    const char* addr1;
    const char* addr2;
};
// The Mode addresses the console sends by itself.
inline constexpr ModeAddress ModeTimeZoneOffset{"21", "01"};
inline constexpr ModeAddress ModeHourFormat{"23", "01"};
inline constexpr ModeAddress ModeDstEnable{"24", "01"};
inline constexpr ModeAddress ModeHalfHourOffset{"33", "01"};
inline constexpr ModeAddress ModeDstStartRule{"45", "20"};
inline constexpr ModeAddress ModeDstEndRule{"45", "21"};
inline constexpr ModeAddress ModeClockAddress{"32", "42"};
inline constexpr ModeAddress ModeCommandRoute{"32", "47"};
inline constexpr ModeAddress ModeSecondMotorSchedule{"37", "77"};
inline constexpr ModeAddress ModeSecondMotorOnHour{"37", "78"};
inline constexpr ModeAddress ModeSecondMotorOffHour{"37", "79"};
inline constexpr ModeAddress ModeLowPower{"37", "80"};
inline constexpr ModeAddress ModeDataOutput{"37", "82"};

// "*!" + address + "99" + Addr1, Addr2 (blank-padded 2) + FirstValue,
// SecondValue (blank-padded 9) + action + "xxxxx" + "#".
QByteArray ModeFrame(QStringView address, QStringView addr1, QStringView addr2,
                     QStringView firstValue, QStringView secondValue, ModeAction action);
QByteArray ModeFrame(QStringView address, ModeAddress mode, QStringView firstValue,
                     QStringView secondValue, ModeAction action = ModeWrite);

// The short value form of a Mode write: a 4-digit value in positions 11-14,
// "x" in 15-34.
QByteArray ModeShortFrame(QStringView address, ModeAddress mode, QStringView value4);

// The route frame (Mode 32-47) that precedes the service window's commands.
enum CommandRoute { RouteMasterOnly, RouteSecondaryOnly };  // "0000", "0002"
QByteArray RouteFrame(QStringView address, CommandRoute route);

// Low power of the analog clocks (Mode 37-80): "0001" on, "0000" off.
QByteArray LowPowerFrame(QStringView address, bool on);

// Data output of the master clock (Mode 37-82): FirstValue "1" starts it,
// blanks stop it.
QByteArray DataOutputFrame(QStringView address, bool start);

// Sent when a discovered clock is chosen: "99", 22 "x", "5", 5 "x".
QByteArray ModeSelectFrame(QStringView address);

// --- Frames without address ---------------------------------------------

// "*" + seconds, minutes, hours, day, month (2 digits each) + year (4) +
// "0000000001000000000#".
QByteArray TimeFrame(int second, int minute, int hour, int day, int month, int year);
QByteArray TimeFrame(const QDateTime& when);
// The fixed test moment, 23:29:55 on 31 December.
inline const QByteArray kTestTimeFrame = QByteArrayLiteral("*552923311220070000000001000000000#");

// "*}" + the 32 logo characters (cut to 32 or filled with blanks) + "#".
// Characters go out as given, "~" included.
QByteArray LogoFrame(QStringView logo);

// --- Replies ------------------------------------------------------------
// Each is recognised by exactly the tests given; a datagram that fails them,
// or is too short to hold the tested positions, gives nothing. Fields are the
// bytes as they stand; a field that reaches past the end of the datagram
// holds what is there.

// "*!" at 1-2, ModeReplyMark at 29 and "#" at 35; nothing else is compared.
struct ModeReply {
    QByteArray firstValue;   // characters 11-19
    QByteArray secondValue;  // characters 20-28
};
std::optional<ModeReply> parseModeReply(const QByteArray& datagram);

// Begins "*$", position 17 is not "x" and position 20 is "." (the discovery
// window's acceptance).
struct DiscoveryReply {
    QByteArray mac;   // characters 4-15, 12 hexadecimal characters
    QByteArray ip;    // characters 17-31, zero-padded octets ("192.168.001.010")
    QByteArray name;  // characters 33-52, blank-padded
    // The MAC as six pairs joined by "-".
    QByteArray macText() const;
};
std::optional<DiscoveryReply> parseDiscoveryReply(const QByteArray& datagram);

// "*!" at 1-2, "#" at 35, a command code (5-6) other than "95", and the
// clock number and both times (7-34) all digits.
struct TimePollReply {
    QByteArray clockNumber;  // characters 7-10
    QByteArray masterTime;   // characters 11-22
    QByteArray clockTime;    // characters 23-34
};
std::optional<TimePollReply> parseTimePollReply(const QByteArray& datagram);

}  // namespace qel
