/*
 * Maps the 270 record bytes to named fields through one layout table and gives the alarm list its
 * cell texts. Every accessor finds its field with fieldLayout() and works on the bytes in place.
 * Text goes through Windows-1252, flags are single bytes, and volume is two bytes, low byte first.
 * recordCount() rounds a file length to records, and the trimming helpers remove blanks only.
 */
#include "schedulerecord.h"

#include "cp1252.h"

#include <cstring>

namespace qel {

namespace {

// Indexed by int(RecordField), so the rows must stay in the enum's order. Each offset is the
// previous offset plus its width, from 0 up to AssignedSched at 268 + 2 = 270, with no gap or
// overlap. The four spare rows share one name but are separate entries.
constexpr FieldLayout kLayout[kRecordFieldCount] = {
    {"Description", 0, 40, FieldType::Text},     {"MasterTime", 40, 12, FieldType::Text},
    {"SlaveTime", 52, 12, FieldType::Text},      {"Status", 64, 20, FieldType::Text},
    {"AlarmSecond", 84, 2, FieldType::Text},     {"AlarmMinute", 86, 2, FieldType::Text},
    {"AlarmHour", 88, 2, FieldType::Text},       {"Volume", 90, 2, FieldType::Int16},
    {"DaySun", 92, 1, FieldType::Byte},          {"DayMon", 93, 1, FieldType::Byte},
    {"DayTue", 94, 1, FieldType::Byte},          {"DayWed", 95, 1, FieldType::Byte},
    {"DayThu", 96, 1, FieldType::Byte},          {"DayFri", 97, 1, FieldType::Byte},
    {"DaySat", 98, 1, FieldType::Byte},          {"Zone1", 99, 1, FieldType::Byte},
    {"Zone2", 100, 1, FieldType::Byte},          {"Zone3", 101, 1, FieldType::Byte},
    {"Zone4", 102, 1, FieldType::Byte},          {"Zone5", 103, 1, FieldType::Byte},
    {"Zone6", 104, 1, FieldType::Byte},          {"SpareByte", 105, 1, FieldType::Byte},
    {"SpareByte", 106, 1, FieldType::Byte},      {"Zone7", 107, 1, FieldType::Byte},
    {"Zone8", 108, 1, FieldType::Byte},          {"Zone9", 109, 1, FieldType::Byte},
    {"Zone10", 110, 1, FieldType::Byte},         {"Zone11", 111, 1, FieldType::Byte},
    {"Zone12", 112, 1, FieldType::Byte},         {"SpareByte", 113, 1, FieldType::Byte},
    {"SpareByte", 114, 1, FieldType::Byte},      {"Relay1", 115, 1, FieldType::Byte},
    {"Relay2", 116, 1, FieldType::Byte},         {"SpareByte", 117, 1, FieldType::Byte},
    {"SpareByte", 118, 1, FieldType::Byte},      {"NoAlarmText", 119, 15, FieldType::Text},
    {"SpareText", 134, 2, FieldType::Text},      {"ActiveState", 136, 25, FieldType::Text},
    {"AlarmFunction", 161, 55, FieldType::Text}, {"Duration", 216, 35, FieldType::Text},
    {"TargetIP", 251, 15, FieldType::Text},      {"ScheduleNo", 266, 2, FieldType::Text},
    {"AssignedSched", 268, 2, FieldType::Text},
};

// The field without surrounding blanks, right-aligned in its width with
// `fill` (a longer text is not cut: the fields are that wide anyway).
void appendRightAligned(QString& out, const ScheduleRecord& r, RecordField field, QChar fill) {
    const FieldLayout& f = fieldLayout(field);
    const char* p = r.data() + f.offset;
    int b = 0, e = f.width;
    while (b < e && p[b] == ' ') ++b;
    while (e > b && p[e - 1] == ' ') --e;
    // Pads on the left: hour "9 " becomes " 9" with a blank fill, and minute "5 " becomes "05"
    // with a "0" fill.
    for (int k = e - b; k < f.width; ++k) out += fill;
    // fromRawData wraps the bytes without copying; the wrapper lives only for the decode call.
    out += fromCp1252(QByteArray::fromRawData(p + b, e - b));
}

}  // namespace

// Sunday first, matching the letters "SMTWTFS" of the Day(s) column; dayMaskValue keeps its own
// Monday-first order.
const std::array<RecordField, 7> kDayFields = {
    RecordField::DaySun, RecordField::DayMon, RecordField::DayTue, RecordField::DayWed,
    RecordField::DayThu, RecordField::DayFri, RecordField::DaySat};
const std::array<RecordField, 12> kZoneFields = {
    RecordField::Zone1, RecordField::Zone2,  RecordField::Zone3,  RecordField::Zone4,
    RecordField::Zone5, RecordField::Zone6,  RecordField::Zone7,  RecordField::Zone8,
    RecordField::Zone9, RecordField::Zone10, RecordField::Zone11, RecordField::Zone12};

const FieldLayout& fieldLayout(RecordField field) {
    return kLayout[int(field)];
}

ScheduleRecord ScheduleRecord::fromBytes(const QByteArray& bytes) {
    ScheduleRecord r;
    // Copies at most 270 bytes. A shorter input leaves the rest as the zeros the constructor set;
    // a longer input loses its tail.
    std::memcpy(r.m_bytes.data(), bytes.constData(),
                std::min<qsizetype>(bytes.size(), kRecordLength));
    return r;
}

QString ScheduleRecord::text(RecordField field) const {
    const FieldLayout& f = fieldLayout(field);
    return fromCp1252(QByteArray::fromRawData(m_bytes.data() + f.offset, f.width));
}

QString ScheduleRecord::trimmed(RecordField field) const {
    return trimBlanks(text(field));
}

void ScheduleRecord::setText(RecordField field, const QString& value) {
    const FieldLayout& f = fieldLayout(field);
    const QByteArray encoded = toCp1252(value);
    // The cut is in bytes after encoding: "Lunch" written to the 40-byte Description gives 5 bytes
    // and 35 blanks.
    const int n = std::min<int>(int(encoded.size()), f.width);
    std::memcpy(m_bytes.data() + f.offset, encoded.constData(), n);
    std::memset(m_bytes.data() + f.offset + n, ' ', f.width - n);
}

uint8_t ScheduleRecord::byte(RecordField field) const {
    return uint8_t(m_bytes[fieldLayout(field).offset]);
}

void ScheduleRecord::setByte(RecordField field, uint8_t value) {
    m_bytes[fieldLayout(field).offset] = char(value);
}

int16_t ScheduleRecord::volume() const {
    const int o = fieldLayout(RecordField::Volume).offset;
    // Bytes 0x2C 0x01 read as 300, and 0xFF 0xFF read as -1 through the cast to int16_t.
    const uint16_t v = uint16_t(uint8_t(m_bytes[o])) | uint16_t(uint8_t(m_bytes[o + 1]) << 8);
    return int16_t(v);
}

void ScheduleRecord::setVolume(int16_t value) {
    const int o = fieldLayout(RecordField::Volume).offset;
    // A negative value is stored as its two's-complement bits, so -1 writes 0xFF 0xFF.
    const uint16_t v = uint16_t(value);
    m_bytes[o] = char(v & 0xFF);
    m_bytes[o + 1] = char(v >> 8);
}

qint64 recordCount(qint64 fileBytes) {
    // An empty or negative length holds no record.
    if (fileBytes <= 0) return 0;
    const qint64 whole = fileBytes / kRecordLength;
    const qint64 rest = fileBytes % kRecordLength;
    // 676 bytes are 2 whole records and 136 bytes, more than half, so they count as 3.
    if (rest * 2 > kRecordLength) return whole + 1;
    // 945 bytes are 3 records and a half; 3 is odd, so they count as 4.
    if (rest * 2 == kRecordLength) return whole + (whole % 2);  // a half goes to the even one
    return whole;
}

QString trimBlanks(const QString& text) {
    qsizetype b = 0, e = text.size();
    while (b < e && text[b] == QLatin1Char(' ')) ++b;
    while (e > b && text[e - 1] == QLatin1Char(' ')) --e;
    return text.mid(b, e - b);
}

QString withoutTrailingBlanks(const QString& text) {
    qsizetype e = text.size();
    while (e > 0 && text[e - 1] == QLatin1Char(' ')) --e;
    return text.left(e);
}

QString alarmListCell(const ScheduleRecord& r, int number, int column) {
    switch (column) {
        case 0: {  // the hour right-aligned with a blank, the minute with a "0"
            // Made for every record when the list is sorted by time: few allocations.
            QString time;
            time.reserve(5);
            // The blank fill makes " 7:05" sort before "12:00" when the list is sorted by this
            // text.
            appendRightAligned(time, r, RecordField::AlarmHour, QLatin1Char(' '));
            time += QLatin1Char(':');
            appendRightAligned(time, r, RecordField::AlarmMinute, QLatin1Char('0'));
            return time;
        }
        case 1: {
            static const char kDayLetters[] = "SMTWTFS";
            QString days(7, QLatin1Char('.'));
            // Only a byte of exactly 1 shows its letter: Monday and Friday set give ".M...F.".
            for (int d = 0; d < 7; ++d)
                if (r.byte(kDayFields[d]) == 1) days[d] = QLatin1Char(kDayLetters[d]);
            return days;
        }
        case 2:
            return r.text(RecordField::Description);
        case 3:
            return r.text(RecordField::AlarmFunction);
        case 4: {
            // Twelve marks at even positions with blanks between them: zones 1 and 3 set give "X .
            // X . . . . . . . . . ".
            QString zones(24, QLatin1Char(' '));
            for (int z = 0; z < 12; ++z)
                zones[2 * z] = r.byte(kZoneFields[z]) == 1 ? QLatin1Char('X') : QLatin1Char('.');
            return zones;
        }
        case 5:
            return QString::number(r.volume());
        case 6:
            return r.text(RecordField::AssignedSched);
        case kRecCntColumn:
            // The 1-based record number, not a field of the record.
            return QString::number(number);
        default:
            // A column outside 0..7 gives an empty cell.
            return {};
    }
}

QStringList alarmListRow(const ScheduleRecord& r, int number) {
    QStringList row;
    row.reserve(kAlarmListColumns);
    for (int c = 0; c < kAlarmListColumns; ++c) row.append(alarmListCell(r, number, c));
    return row;
}

}  // namespace qel
