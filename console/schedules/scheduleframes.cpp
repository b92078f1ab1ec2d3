/*
 * Turns schedule records into download frames. The flag bytes are folded into bit masks. A record
 * whose description starts with "~" becomes a Mode frame, and any other record becomes an alarm
 * record frame. The frame builders and padding come from the included headers; here only the field
 * values they take are gathered.
 */
#include "scheduleframes.h"

#include "alarmfunctions.h"
#include "clockframe.h"

namespace qel {

namespace {

// Bit i is set when fields[i] holds exactly 1; any other byte, such as 2 or 0xFF, counts as clear.
int flagSum(const ScheduleRecord& r, const RecordField* fields, int count) {
    int sum = 0;
    for (int i = 0; i < count; ++i)
        if (r.byte(fields[i]) == 1) sum += 1 << i;
    return sum;
}

}  // namespace

int zoneMaskValue16(const ScheduleRecord& r) {
    return flagSum(r, kZoneFields.data(), 6);
}

int zoneMaskValue712(const ScheduleRecord& r) {
    // Index 6 of kFields is Zone7, so Zone7 is bit 0 here.
    return flagSum(r, kZoneFields.data() + 6, 6);
}

int dayMaskValue(const ScheduleRecord& r) {
    // Monday is the lowest bit, Sunday the highest.
    static const RecordField kOrder[7] = {
        RecordField::DayMon, RecordField::DayTue, RecordField::DayWed, RecordField::DayThu,
        RecordField::DayFri, RecordField::DaySat, RecordField::DaySun};
    const int sum = flagSum(r, kOrder, 7);
    // Monday and Friday set give 1 + 16 = 17, sent as 145; no day set gives 0, not 128.
    return sum ? sum + 128 : 0;
}

int relayValueOf(const ScheduleRecord& r) {
    static const RecordField kRelays[2] = {RecordField::Relay1, RecordField::Relay2};
    return flagSum(r, kRelays, 2);
}

QByteArray ZoneMask16(const ScheduleRecord& r) {
    return ZeroPadded(zoneMaskValue16(r));
}

QByteArray ZoneMask712(const ScheduleRecord& r) {
    return ZeroPadded(zoneMaskValue712(r));
}

QByteArray DayMask(const ScheduleRecord& r) {
    return ZeroPadded(dayMaskValue(r), 3);
}

QByteArray RelayValue(const ScheduleRecord& r) {
    return ZeroPadded(relayValueOf(r));
}

bool isModeRecord(const ScheduleRecord& r) {
    return r.data()[0] == '~';
}

std::array<QString, 4> splitModeRecord(const QString& description) {
    // Character 40 (index 39) and beyond never belong to a part.
    const qsizetype stop = std::min<qsizetype>(description.size(), 39);
    std::array<QString, 4> parts;
    qsizetype pos = 1;  // behind the "~"
    for (int k = 0; k < 4; ++k) {
        const qsizetype start = pos;
        while (pos < stop && description[pos] != QLatin1Char(',')) ++pos;
        parts[k] = withoutTrailingBlanks(description.mid(start, pos - start));
        if (k < 3 && pos < stop && description[pos] == QLatin1Char(',')) ++pos;
    }
    return parts;
}

RecordFrame scheduleRecordFrame(QStringView address, int number, const ScheduleRecord& r) {
    RecordFrame out;
    if (isModeRecord(r)) {
        const auto parts = splitModeRecord(r.text(RecordField::Description));
        // Only the four parts go into the frame; no other field of a Mode record is read.
        out.frame = ModeFrame(address, parts[0], parts[1], parts[2], parts[3], ModeWrite);
        // The Mode address as it goes on the wire: " 32" and "32" are both
        // Mode 32.
        if (out.frame.mid(6, 2) == ModeClockAddress.addr1 &&
            out.frame.mid(8, 2) == ModeClockAddress.addr2) {
            // newClockAddr stays empty unless the address fields of the built frame match
            // ModeClockAddress.
            out.newClockAddr = QString::fromLatin1(BlankPadded(parts[2], 2));
            out.storedClockAddr = QString::fromLatin1(out.frame.mid(10, 9));
        }
        return out;
    }
    AlarmRecordFields f;
    f.recordNumber = QString::number(number);
    f.second = r.trimmed(RecordField::AlarmSecond);
    f.minute = r.trimmed(RecordField::AlarmMinute);
    f.hour = r.trimmed(RecordField::AlarmHour);
    f.relayValue = QString::number(relayValueOf(r));
    f.zoneMask712 = QString::number(zoneMaskValue712(r));
    // A function text that AlarmFunctionCode cannot map for a download is sent as "00".
    f.functionCode = AlarmFunctionCode(r.text(RecordField::AlarmFunction), FunctionRange::Download)
                         .value_or(QStringLiteral("00"));
    f.zoneMask16 = QString::number(zoneMaskValue16(r));
    f.dayMask = QString::number(dayMaskValue(r));
    f.volume = QString::number(r.volume());
    f.assignedSchedule = r.trimmed(RecordField::AssignedSched);
    out.frame = AlarmRecordFrame(address, f);
    return out;
}

int endScheduleCount(int records) {
    // Zero records, or a negative count, give 1; five records give 6.
    return records > 0 ? records + 1 : 1;
}

}  // namespace qel
