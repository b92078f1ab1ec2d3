#include "schedulerecord.h"

#include "cp1252.h"

#include <cstring>

namespace qel {

namespace {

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

}  // namespace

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
    std::memcpy(r.m_bytes.data(), bytes.constData(),
                std::min<qsizetype>(bytes.size(), kRecordLength));
    return r;
}

QString ScheduleRecord::text(RecordField field) const {
    const FieldLayout& f = fieldLayout(field);
    return fromCp1252(QByteArray(m_bytes.data() + f.offset, f.width));
}

QString ScheduleRecord::trimmed(RecordField field) const {
    return trimBlanks(text(field));
}

void ScheduleRecord::setText(RecordField field, const QString& value) {
    const FieldLayout& f = fieldLayout(field);
    const QByteArray encoded = toCp1252(value);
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
    const uint16_t v = uint16_t(uint8_t(m_bytes[o])) | uint16_t(uint8_t(m_bytes[o + 1]) << 8);
    return int16_t(v);
}

void ScheduleRecord::setVolume(int16_t value) {
    const int o = fieldLayout(RecordField::Volume).offset;
    const uint16_t v = uint16_t(value);
    m_bytes[o] = char(v & 0xFF);
    m_bytes[o + 1] = char(v >> 8);
}

qint64 recordCount(qint64 fileBytes) {
    if (fileBytes <= 0) return 0;
    const qint64 whole = fileBytes / kRecordLength;
    const qint64 rest = fileBytes % kRecordLength;
    if (rest * 2 > kRecordLength) return whole + 1;
    if (rest * 2 == kRecordLength) return whole + (whole % 2);  // a half goes to the even one
    return whole;
}

QString trimBlanks(const QString& text) {
    qsizetype b = 0, e = text.size();
    while (b < e && text[b] == QLatin1Char(' ')) ++b;
    while (e > b && text[e - 1] == QLatin1Char(' ')) --e;
    return text.mid(b, e - b);
}

QStringList alarmListRow(const ScheduleRecord& r, int number) {
    static const char kDayLetters[] = "SMTWTFS";
    QString days;
    for (int d = 0; d < 7; ++d)
        days += r.byte(kDayFields[d]) == 1 ? QLatin1Char(kDayLetters[d]) : QLatin1Char('.');
    QString zones;
    for (RecordField z : kZoneFields)
        zones += r.byte(z) == 1 ? QStringLiteral("X ") : QStringLiteral(". ");
    const QString time = r.trimmed(RecordField::AlarmHour).rightJustified(2, QLatin1Char(' ')) +
                         QLatin1Char(':') +
                         r.trimmed(RecordField::AlarmMinute).rightJustified(2, QLatin1Char('0'));
    return {time,
            days,
            r.text(RecordField::Description),
            r.text(RecordField::AlarmFunction),
            zones,
            QString::number(r.volume()),
            r.text(RecordField::AssignedSched),
            QString::number(number)};
}

}  // namespace qel
