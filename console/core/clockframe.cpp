#include "clockframe.h"

#include <QDate>
#include <QTime>

namespace qel {

namespace {

bool printable(char16_t c) {
    return c >= 0x20 && c <= 0x7E;
}

QStringView trimmed(QStringView text) {
    return text.trimmed();
}

// The last `width` characters of `fill` followed by `text`; `fill` is
// exactly `width` characters long.
QByteArray lastOf(const QByteArray& fill, const QByteArray& text, int width) {
    if (text.size() >= width) return text.right(width);
    return fill.right(width - text.size()) + text;
}

QByteArray fixedWidth(const QByteArray& bytes, int width, char fill) {
    if (bytes.size() >= width) return bytes.left(width);
    return bytes + QByteArray(width - bytes.size(), fill);
}

QByteArray code(ClockCommand command) {
    return ZeroPadded(static_cast<long long>(command));
}

bool at(const QByteArray& d, int position, char c) {
    return d.size() >= position && d.at(position - 1) == c;
}

// Characters from..to (1-based, inclusive), or what of them the datagram holds.
QByteArray chars(const QByteArray& d, int from, int to) {
    if (d.size() < from) return QByteArray();
    return d.mid(from - 1, to - from + 1);
}

}  // namespace

QByteArray frameText(QStringView text) {
    QByteArray out;
    out.reserve(text.size());
    for (QChar c : text) out.append(printable(c.unicode()) ? char(c.unicode()) : '?');
    return out;
}

QByteArray BlankPadded(QStringView text, int width) {
    return lastOf(QByteArray(width, ' '), frameText(trimmed(text)), width);
}

QByteArray BlankPadded(long long value, int width) {
    return BlankPadded(QString::number(value), width);
}

QByteArray ZeroPadded(QStringView text, int width) {
    QByteArray fill(width, ' ');
    fill[width - 1] = '0';
    return lastOf(fill, frameText(trimmed(text)), width);
}

QByteArray ZeroPadded(long long value, int width) {
    return ZeroPadded(QString::number(value), width);
}

QByteArray RightJustified(QStringView text, int width) {
    return lastOf(QByteArray(width, ' '), frameText(text), width);
}

QByteArray LeftJustified(QStringView text, int width) {
    return fixedWidth(frameText(text.left(width)), width, ' ');
}

QByteArray ClockFrame(QStringView address, ClockCommand command, const QByteArray& payload) {
    QByteArray frame;
    frame.reserve(kFrameLength);
    frame += "*!";
    frame += RightJustified(address, 2);
    frame += code(command);
    // Payloads come from the builders below; a stray byte outside printable
    // ASCII would still be refused here.
    QByteArray body = fixedWidth(payload, kPayloadLength, 'x');
    for (char& c : body)
        if (!printable(static_cast<unsigned char>(c))) c = '?';
    frame += body;
    frame += '#';
    return frame;
}

QByteArray SaveToFlashFrame(QStringView address) {
    return ClockFrame(address, CmdSaveToFlash);
}
QByteArray ResetFrame(QStringView address) {
    return ClockFrame(address, CmdReset);
}
QByteArray RestoreFactoryDefaultsFrame(QStringView address) {
    return ClockFrame(address, CmdRestoreFactoryDefaults);
}

QByteArray FccLicenseId(QStringView licence) {
    return LeftJustified(licence.trimmed().toString().toUpper(), 9);
}

QByteArray FccLicenseBlock(QStringView licence) {
    return fixedWidth(code(CmdLoadFccLicense) + "00" + FccLicenseId(licence), kDirectLength, 'x');
}

QByteArray LoadFccLicenseFrame(QStringView address, QStringView licence) {
    return ClockFrame(address, CmdLoadFccLicense, FccLicenseBlock(licence).mid(2));
}

QByteArray DirectSend(QStringView licence) {
    return FccLicenseBlock(licence);
}

QByteArray DateRangeScheduleFrame(QStringView address, QStringView range, QStringView schedule) {
    return ClockFrame(address, CmdSetDateRangeSchedule,
                      BlankPadded(range, 2) + BlankPadded(schedule, 2));
}

QByteArray ActiveScheduleFrame(QStringView address, QStringView schedule) {
    return ClockFrame(address, CmdSetActiveSchedule, BlankPadded(schedule, 2));
}

namespace {
QByteArray dateRangeDay(QStringView range, QStringView day, QStringView month, QStringView year) {
    return BlankPadded(range, 2) + BlankPadded(day, 2) + BlankPadded(month, 2) +
           BlankPadded(year, 4);
}
}  // namespace

QByteArray DateRangeStartFrame(QStringView address, QStringView range, QStringView day,
                               QStringView month, QStringView year) {
    return ClockFrame(address, CmdSetDateRangeStart, dateRangeDay(range, day, month, year));
}

QByteArray DateRangeEndFrame(QStringView address, QStringView range, QStringView day,
                             QStringView month, QStringView year) {
    return ClockFrame(address, CmdSetDateRangeEnd, dateRangeDay(range, day, month, year));
}

QByteArray AlarmRecordFrame(QStringView address, const AlarmRecordFields& r) {
    QByteArray p;
    p.reserve(kPayloadLength);
    p += ZeroPadded(r.recordNumber);
    p += ZeroPadded(r.second);
    p += ZeroPadded(r.minute);
    p += ZeroPadded(r.hour);
    p += ZeroPadded(r.relayValue);
    p += " 0";
    p += " 1";
    p += ZeroPadded(r.zoneMask712);
    p += ZeroPadded(r.functionCode);
    p += ZeroPadded(r.zoneMask16);
    p += ZeroPadded(r.dayMask, 3);
    p += ZeroPadded(r.volume);
    p += ZeroPadded(r.assignedSchedule);
    return ClockFrame(address, CmdAlarmRecord, p);
}

QByteArray EndScheduleFrame(QStringView address, QStringView count) {
    return ClockFrame(address, CmdEndSchedule, ZeroPadded(count));
}

QByteArray ManualAlarmFrame(QStringView address, QStringView zoneMask16, QStringView zoneMask712,
                            QStringView functionCode, QStringView volume) {
    return ClockFrame(address, CmdManualAlarm,
                      ZeroPadded(zoneMask16) + ZeroPadded(zoneMask712) + ZeroPadded(functionCode) +
                          "01" + ZeroPadded(volume));
}

QByteArray DiscoverFrame() {
    return kDiscoverFrame;
}

QByteArray TimePollFrame(QStringView address, QStringView clockNumber) {
    return ClockFrame(address, CmdTimePoll, LeftJustified(clockNumber, 4));
}

QByteArray ModeFrame(QStringView address, QStringView addr1, QStringView addr2,
                     QStringView firstValue, QStringView secondValue, ModeAction action) {
    QByteArray p;
    p.reserve(kPayloadLength);
    p += BlankPadded(addr1, 2);
    p += BlankPadded(addr2, 2);
    p += BlankPadded(firstValue, 9);
    p += BlankPadded(secondValue, 9);
    p += char(action);
    return ClockFrame(address, CmdMode, p);
}

QByteArray ModeFrame(QStringView address, ModeAddress mode, QStringView firstValue,
                     QStringView secondValue, ModeAction action) {
    return ModeFrame(address, QString::fromLatin1(mode.addr1), QString::fromLatin1(mode.addr2),
                     firstValue, secondValue, action);
}

QByteArray ModeShortFrame(QStringView address, ModeAddress mode, QStringView value4) {
    return ClockFrame(
        address, CmdMode,
        QByteArray(mode.addr1) + mode.addr2 + ZeroPadded(value4, 4).replace(' ', '0'));
}

QByteArray RouteFrame(QStringView address, CommandRoute route) {
    return ModeShortFrame(address, ModeCommandRoute, route == RouteMasterOnly ? u"0000" : u"0002");
}

QByteArray LowPowerFrame(QStringView address, bool on) {
    return ModeShortFrame(address, ModeLowPower, on ? u"0001" : u"0000");
}

QByteArray DataOutputFrame(QStringView address, bool start) {
    return ModeFrame(address, ModeDataOutput, start ? u"1" : u"", u"", ModeWrite);
}

QByteArray ModeSelectFrame(QStringView address) {
    return ClockFrame(address, CmdMode, QByteArray(22, 'x') + char(ModeSelect));
}

QByteArray TimeFrame(int second, int minute, int hour, int day, int month, int year) {
    QByteArray f;
    f.reserve(kFrameLength);
    f += '*';
    f += ZeroPadded(second);
    f += ZeroPadded(minute);
    f += ZeroPadded(hour);
    f += ZeroPadded(day);
    f += ZeroPadded(month);
    f += ZeroPadded(year, 4).replace(' ', '0');
    f += "0000000001000000000#";
    return f;
}

QByteArray TimeFrame(const QDateTime& when) {
    const QDate d = when.date();
    const QTime t = when.time();
    return TimeFrame(t.second(), t.minute(), t.hour(), d.day(), d.month(), d.year());
}

QByteArray LogoFrame(QStringView logo) {
    return "*}" + LeftJustified(logo, 32) + '#';
}

std::optional<ModeReply> parseModeReply(const QByteArray& d) {
    if (!(at(d, 1, '*') && at(d, 2, '!') && at(d, 29, ModeReplyMark) && at(d, 35, '#')))
        return std::nullopt;
    return ModeReply{chars(d, 11, 19), chars(d, 20, 28)};
}

QByteArray DiscoveryReply::macText() const {
    QByteArray out;
    for (int i = 0; i < mac.size(); i += 2) {
        if (i) out += '-';
        out += mac.mid(i, 2);
    }
    return out;
}

std::optional<DiscoveryReply> parseDiscoveryReply(const QByteArray& d) {
    if (!(at(d, 1, '*') && at(d, 2, '$') && d.size() >= 17 && !at(d, 17, 'x') && at(d, 20, '.')))
        return std::nullopt;
    return DiscoveryReply{chars(d, 4, 15), chars(d, 17, 31), chars(d, 33, 52)};
}

std::optional<TimePollReply> parseTimePollReply(const QByteArray& d) {
    if (!(at(d, 1, '*') && at(d, 2, '!') && at(d, 35, '#')) || chars(d, 5, 6) == "95")
        return std::nullopt;
    return TimePollReply{chars(d, 7, 10), chars(d, 11, 22), chars(d, 23, 34)};
}

}  // namespace qel
