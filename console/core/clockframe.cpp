/*
 * Builds the fixed-width ASCII frames the console sends to clocks and reads the fields out of
 * their replies. Most builders start a Frame with "*!", the clock address and a two-digit command
 * code, append fields through its chained methods, and finish with close(), which pads with 'x'
 * and ends in '#'. The free padding helpers build the same fields as standalone byte arrays
 * through appendRight and appendLeft, and every character passes through frameChar. The parsers
 * test marker characters at fixed 1-based positions and cut fields with chars, so a short datagram
 * yields short or empty fields rather than an error.
 */
#include "clockframe.h"

#include <QDate>
#include <QTime>

#include <algorithm>

namespace qel {

namespace {

// Anything outside printable ASCII, every non-Latin character included, becomes '?', so each
// output byte stays in the frame's character range.
char frameChar(char16_t c) {
    return c >= 0x20 && c <= 0x7E ? char(c) : '?';
}

// Appends the last `width` characters of a fill text followed by `text`: the
// fill is (width-1) times `rest` and then `last` (blank-padded: all blanks;
// zero-padded: blanks and a "0"). Writes straight into `out`: frames are sent
// in bursts and each costs one allocation only.
template <typename Text>
void appendRight(QByteArray& out, const Text& text, int width, char rest, char last) {
    // A text at least as long as the width keeps only its tail: "12345" in width 2 gives "45".
    const qsizetype n = text.size();
    if (n >= width) {
        for (qsizetype i = n - width; i < n; ++i) out.append(frameChar(text[i]));
        return;
    }
    // ZeroPadded(-5, 3): n is 2 and pad 1, so no `rest` characters, then '0', then "-5", giving
    // "0-5".
    const qsizetype pad = width - n;  // at least 1
    out.append(pad - 1, rest);
    out.append(last);
    for (qsizetype i = 0; i < n; ++i) out.append(frameChar(text[i]));
}

// The first `width` characters of `text`, filled with `fill`.
void appendLeft(QByteArray& out, QStringView text, int width, char fill) {
    // Longer text is cut at the width; shorter text is filled on the right: "AB" in width 4 gives
    // "AB  ".
    const qsizetype n = std::min<qsizetype>(text.size(), width);
    for (qsizetype i = 0; i < n; ++i) out.append(frameChar(text[i].unicode()));
    out.append(width - n, fill);
}

struct Digits {
    char buf[24];
    int len = 0;
    // Writes the decimal text with its sign: -12 gives "-12", and 0 gives "0" because the loop
    // runs at least once.
    explicit Digits(long long v) {
        // Negating in unsigned arithmetic keeps the lowest long long value from overflowing.
        unsigned long long u = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : v;
        char tmp[24];
        int n = 0;
        do {
            tmp[n++] = char('0' + u % 10);
            u /= 10;
        } while (u);
        if (v < 0) tmp[n++] = '-';
        for (int i = 0; i < n; ++i) buf[i] = tmp[n - 1 - i];
        len = n;
    }
    qsizetype size() const { return len; }
    char16_t operator[](qsizetype i) const { return char16_t(buf[i]); }
};

// Lets the one right-padding template read a QStringView and Digits alike.
struct View {  // a QStringView indexed as char16_t
    QStringView v;
    qsizetype size() const { return v.size(); }
    char16_t operator[](qsizetype i) const { return v[i].unicode(); }
};

// One frame, written field by field into a buffer on the stack; frames go
// out in bursts, so each costs one allocation only (the result). Nothing is
// ever written past the 35th character.
class Frame {
public:
    Frame() = default;
    // "*!" + address + command code.
    Frame(QStringView address, ClockCommand command) {
        // Address "3" with command code 7 gives "*! 307": the address is blank-filled to two
        // characters, the code zero-filled.
        raw("*!");
        right(View{address}, 2, ' ', ' ');
        right(Digits(command), 2, ' ', '0');
    }
    Frame& raw(const char* text) {
        while (*text) put(*text++);
        return *this;
    }
    Frame& raw(char c) {
        put(c);
        return *this;
    }
    Frame& blank(QStringView text, int width) {
        right(View{text.trimmed()}, width, ' ', ' ');
        return *this;
    }
    Frame& zero(QStringView text, int width = 2) {
        right(View{text.trimmed()}, width, ' ', '0');
        return *this;
    }
    // The last `width` characters of `width` zeros followed by the text.
    Frame& zeros(QStringView text, int width) {
        right(View{text.trimmed()}, width, '0', '0');
        return *this;
    }
    Frame& digits(long long value, int width) {
        right(Digits(value), width, '0', '0');
        return *this;
    }
    Frame& left(QStringView text, int width) {
        const qsizetype n = std::min<qsizetype>(text.size(), width);
        for (qsizetype i = 0; i < n; ++i) put(frameChar(text[i].unicode()));
        for (qsizetype i = n; i < width; ++i) put(' ');
        return *this;
    }
    Frame& bytes(const QByteArray& b) {
        for (char c : b) put(frameChar(static_cast<unsigned char>(c)));
        return *this;
    }
    // "x" up to position 34, then "#"; a longer body is cut there.
    QByteArray close() {
        // A body that reached the full length is cut back one place so that '#' always lands last;
        // the result is always kFrameLength characters.
        if (m_len > kFrameLength - 1) m_len = kFrameLength - 1;
        while (m_len < kFrameLength - 1) m_buf[m_len++] = 'x';
        m_buf[m_len++] = '#';
        return take();
    }
    // Returns exactly what was written, with no 'x' fill and no '#', for frames that write their
    // own terminator.
    QByteArray take() const { return QByteArray(m_buf, m_len); }

private:
    void put(char c) {
        // Characters past kFrameLength are dropped silently; this is what keeps the stack buffer
        // from overflowing.
        if (m_len < kFrameLength) m_buf[m_len++] = c;
    }
    // The last `width` characters of a fill text followed by `text`; the fill
    // is (width-1) times `rest` and then `last`.
    template <typename Text>
    void right(const Text& text, int width, char rest, char last) {
        // Same rule as appendRight, written into the buffer: zero("7") gives "07", blank("7", 2)
        // gives " 7", zeros("", 2) gives "00".
        const qsizetype n = text.size();
        if (n >= width) {
            for (qsizetype i = n - width; i < n; ++i) put(frameChar(text[i]));
            return;
        }
        for (qsizetype i = 1; i < width - n; ++i) put(rest);
        put(last);
        for (qsizetype i = 0; i < n; ++i) put(frameChar(text[i]));
    }

    char m_buf[kFrameLength];
    qsizetype m_len = 0;
};

bool at(const QByteArray& d, int position, char c) {
    // Positions are 1-based; a datagram too short to reach the position never matches.
    return d.size() >= position && d.at(position - 1) == c;
}

// Characters from..to (1-based, inclusive), or what of them the datagram holds.
QByteArray chars(const QByteArray& d, int from, int to) {
    // mid stops at the end of the data, so a field running past it comes back shortened.
    if (d.size() < from) return QByteArray();
    return d.mid(from - 1, to - from + 1);
}

// Characters from..to (1-based) are all there and all ASCII digits.
bool digitsAt(const QByteArray& d, int from, int to) {
    // A datagram that ends before `to` fails, even when the characters it does hold are digits.
    if (d.size() < to) return false;
    for (int i = from - 1; i < to; ++i)
        if (d.at(i) < '0' || d.at(i) > '9') return false;
    return true;
}

}  // namespace

QByteArray frameText(QStringView text) {
    QByteArray out;
    out.reserve(text.size());
    for (QChar c : text) out.append(frameChar(c.unicode()));
    return out;
}

QByteArray BlankPadded(QStringView text, int width) {
    QByteArray out;
    appendRight(out, View{text.trimmed()}, width, ' ', ' ');
    return out;
}

QByteArray BlankPadded(long long value, int width) {
    QByteArray out;
    appendRight(out, Digits(value), width, ' ', ' ');
    return out;
}

QByteArray ZeroPadded(QStringView text, int width) {
    QByteArray out;
    appendRight(out, View{text.trimmed()}, width, ' ', '0');
    return out;
}

QByteArray ZeroPadded(long long value, int width) {
    QByteArray out;
    appendRight(out, Digits(value), width, ' ', '0');
    return out;
}

// Unlike BlankPadded the text is not trimmed, so its own leading and trailing blanks count against
// the width.
QByteArray RightJustified(QStringView text, int width) {
    QByteArray out;
    appendRight(out, View{text}, width, ' ', ' ');
    return out;
}

QByteArray LeftJustified(QStringView text, int width) {
    QByteArray out;
    appendLeft(out, text, width, ' ');
    return out;
}

QByteArray ClockFrame(QStringView address, ClockCommand command, const QByteArray& payload) {
    // Payloads come from the builders; a stray byte outside printable ASCII
    // would still be refused here.
    return Frame(address, command).bytes(payload.left(kPayloadLength)).close();
}

QByteArray SaveToFlashFrame(QStringView address) {
    return Frame(address, CmdSaveToFlash).close();
}
QByteArray ResetFrame(QStringView address) {
    return Frame(address, CmdReset).close();
}
QByteArray RestoreFactoryDefaultsFrame(QStringView address) {
    return Frame(address, CmdRestoreFactoryDefaults).close();
}

QByteArray FccLicenseId(QStringView licence) {
    return LeftJustified(licence.trimmed().toString().toUpper(), 9);
}

QByteArray FccLicenseBlock(QStringView licence) {
    // "1900", the nine-character licence, then 'x' fill up to kDirectLength; this block carries no
    // "*!" header, address or command code.
    QByteArray out = "1900" + FccLicenseId(licence);
    out.append(kDirectLength - out.size(), 'x');
    return out;
}

QByteArray LoadFccLicenseFrame(QStringView address, QStringView licence) {
    // The licence goes in after "00", trimmed, upper-cased and blank-filled to nine: " abc "
    // becomes "ABC      ".
    return Frame(address, CmdLoadFccLicense).raw("00").bytes(FccLicenseId(licence)).close();
}

QByteArray DirectSend(QStringView licence) {
    return FccLicenseBlock(licence);
}

QByteArray DateRangeScheduleFrame(QStringView address, QStringView range, QStringView schedule) {
    return Frame(address, CmdSetDateRangeSchedule).blank(range, 2).blank(schedule, 2).close();
}

QByteArray ActiveScheduleFrame(QStringView address, QStringView schedule) {
    return Frame(address, CmdSetActiveSchedule).blank(schedule, 2).close();
}

QByteArray DateRangeStartFrame(QStringView address, QStringView range, QStringView day,
                               QStringView month, QStringView year) {
    return Frame(address, CmdSetDateRangeStart)
        .blank(range, 2)
        .blank(day, 2)
        .blank(month, 2)
        .blank(year, 4)
        .close();
}

QByteArray DateRangeEndFrame(QStringView address, QStringView range, QStringView day,
                             QStringView month, QStringView year) {
    return Frame(address, CmdSetDateRangeEnd)
        .blank(range, 2)
        .blank(day, 2)
        .blank(month, 2)
        .blank(year, 4)
        .close();
}

QByteArray AlarmRecordFrame(QStringView address, const AlarmRecordFields& r) {
    // Each field is zero-filled to two characters except the three-character day mask; the " 0"
    // and " 1" pairs are written as they stand between relayValue and zoneMask712.
    return Frame(address, CmdAlarmRecord)
        .zero(r.recordNumber)
        .zero(r.second)
        .zero(r.minute)
        .zero(r.hour)
        .zero(r.relayValue)
        .raw(" 0")
        .raw(" 1")
        .zero(r.zoneMask712)
        .zero(r.functionCode)
        .zero(r.zoneMask16)
        .zero(r.dayMask, 3)
        .zero(r.volume)
        .zero(r.assignedSchedule)
        .close();
}

QByteArray EndScheduleFrame(QStringView address, QStringView count) {
    return Frame(address, CmdEndSchedule).zero(count).close();
}

QByteArray ManualAlarmFrame(QStringView address, QStringView zoneMask16, QStringView zoneMask712,
                            QStringView functionCode, QStringView volume) {
    return Frame(address, CmdManualAlarm)
        .zero(zoneMask16)
        .zero(zoneMask712)
        .zero(functionCode)
        .raw("01")
        .zeros(volume, 2)  // "00" fill: an empty volume is "00", not " 0"
        .close();
}

QByteArray DiscoverFrame() {
    return kDiscoverFrame;
}

QByteArray TimePollFrame(QStringView address, QStringView clockNumber) {
    return Frame(address, CmdTimePoll).left(clockNumber, 4).close();
}

QByteArray ModeFrame(QStringView address, QStringView addr1, QStringView addr2,
                     QStringView firstValue, QStringView secondValue, ModeAction action) {
    // Six header characters and two two-character addresses put the values at positions 11-19 and
    // 20-28 and the action at 29, the places parseModeReply reads.
    return Frame(address, CmdMode)
        .blank(addr1, 2)
        .blank(addr2, 2)
        .blank(firstValue, 9)
        .blank(secondValue, 9)
        .raw(char(action))
        .close();
}

QByteArray ModeFrame(QStringView address, ModeAddress mode, QStringView firstValue,
                     QStringView secondValue, ModeAction action) {
    return Frame(address, CmdMode)
        .raw(mode.addr1)
        .raw(mode.addr2)
        .blank(firstValue, 9)
        .blank(secondValue, 9)
        .raw(char(action))
        .close();
}

QByteArray ModeShortFrame(QStringView address, ModeAddress mode, QStringView value4) {
    QByteArray v;
    // The value is filled with zeros to four characters: "1" gives "0001", while "12345" keeps
    // only "2345".
    appendRight(v, View{value4.trimmed()}, 4, '0', '0');
    return Frame(address, CmdMode).raw(mode.addr1).raw(mode.addr2).bytes(v).close();
}

QByteArray RouteFrame(QStringView address, CommandRoute route) {
    return ModeShortFrame(address, ModeCommandRoute, route == RouteMasterOnly ? u"0000" : u"0002");
}

QByteArray LowPowerFrame(QStringView address, bool on) {
    return ModeShortFrame(address, ModeLowPower, on ? u"0001" : u"0000");
}

QByteArray DataOutputFrame(QStringView address, bool start) {
    // Starting sends "1" as the first value, blank-filled to nine places; stopping sends nine
    // blanks.
    return ModeFrame(address, ModeDataOutput, start ? u"1" : u"", u"", ModeWrite);
}

QByteArray ModeSelectFrame(QStringView address) {
    // Twenty-two 'x' characters take the places of the two addresses and two values, so the select
    // mark lands at position 29, where ModeFrame puts its action.
    return Frame(address, CmdMode).raw("xxxxxxxxxxxxxxxxxxxxxx").raw(char(ModeSelect)).close();
}

QByteArray TimeFrame(int second, int minute, int hour, int day, int month, int year) {
    // No address or command code: '*', five two-digit fields and a four-digit year, then a fixed
    // tail that already ends in '#', hence take() rather than close(). Each field keeps its last
    // digits, so year 12345 would give "2345".
    return Frame()
        .raw('*')
        .digits(second, 2)
        .digits(minute, 2)
        .digits(hour, 2)
        .digits(day, 2)
        .digits(month, 2)
        .digits(year, 4)
        .raw("0000000001000000000#")
        .take();
}

QByteArray TimeFrame(const QDateTime& when) {
    const QDate d = when.date();
    const QTime t = when.time();
    return TimeFrame(t.second(), t.minute(), t.hour(), d.day(), d.month(), d.year());
}

QByteArray LogoFrame(QStringView logo) {
    // The logo is cut or blank-filled to 32 characters between "*}" and '#', and take() keeps that
    // terminator as written.
    return Frame().raw("*}").left(logo, 32).raw('#').take();
}

std::optional<ModeReply> parseModeReply(const QByteArray& d) {
    if (!(at(d, 1, '*') && at(d, 2, '!') && at(d, 29, ModeReplyMark) && at(d, 35, '#')))
        return std::nullopt;
    // The two nine-character values come from positions 11-19 and 20-28, exactly where ModeFrame
    // writes them.
    return ModeReply{chars(d, 11, 19), chars(d, 20, 28)};
}

QByteArray DiscoveryReply::macText() const {
    QByteArray out;
    // Joins the text in pairs: "0011AB" gives "00-11-AB"; an odd length leaves a single character
    // last.
    for (int i = 0; i < mac.size(); i += 2) {
        if (i) out += '-';
        out += mac.mid(i, 2);
    }
    return out;
}

std::optional<DiscoveryReply> parseDiscoveryReply(const QByteArray& d) {
    // Position 17 must be present and not 'x', and a '.' must stand at 20; the later fields are
    // cut by chars and may be short or empty when the datagram is.
    if (!(at(d, 1, '*') && at(d, 2, '$') && d.size() >= 17 && !at(d, 17, 'x') && at(d, 20, '.')))
        return std::nullopt;
    return DiscoveryReply{chars(d, 4, 15), chars(d, 17, 31), chars(d, 33, 52)};
}

std::optional<TimePollReply> parseTimePollReply(const QByteArray& d) {
    // A "95" in positions 5-6, where a sent frame carries its command code, rejects the datagram
    // before any digits are checked.
    if (!(at(d, 1, '*') && at(d, 2, '!') && at(d, 35, '#')) || chars(d, 5, 6) == "95")
        return std::nullopt;
    // A clock sends its number and both times in digits: anything else is not
    // a clock's answer and must not reach the supervision file.
    if (!digitsAt(d, 7, 34)) return std::nullopt;
    // The four-character clock number sits at 7-10, where TimePollFrame writes it, followed by two
    // twelve-digit fields.
    return TimePollReply{chars(d, 7, 10), chars(d, 11, 22), chars(d, 23, 34)};
}

}  // namespace qel
