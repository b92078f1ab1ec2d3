#pragma once
// One record of a schedule or supervision file: 270 bytes, no header, no
// separators. Pure logic: bytes in, fields out.
//
// Text fields are Windows-1252, blank-padded on the right and cut to their
// width in bytes; there is no terminator. Volume is a 16-bit little-endian
// integer; the flag fields are single bytes holding 0 or 1.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

namespace qel {

constexpr int kRecordLength = 270;

// Every field of the record, in file order (43 fields; the spare bytes are
// fields of their own, so that nothing of the record goes unnamed).
enum class RecordField : int {
    Description,
    MasterTime,
    SlaveTime,
    Status,
    AlarmSecond,
    AlarmMinute,
    AlarmHour,
    Volume,
    DaySun,
    DayMon,
    DayTue,
    DayWed,
    DayThu,
    DayFri,
    DaySat,
    Zone1,
    Zone2,
    Zone3,
    Zone4,
    Zone5,
    Zone6,
    SpareByte105,
    SpareByte106,
    Zone7,
    Zone8,
    Zone9,
    Zone10,
    Zone11,
    Zone12,
    SpareByte113,
    SpareByte114,
    Relay1,
    Relay2,
    SpareByte117,
    SpareByte118,
    NoAlarmText,
    SpareText,
    ActiveState,
    AlarmFunction,
    Duration,
    TargetIP,
    ScheduleNo,
    AssignedSched,
};
constexpr int kRecordFieldCount = 43;

enum class FieldType { Text, Int16, Byte };
struct FieldLayout {
    const char* name;
    int offset;
    int width;
    FieldType type;
};
const FieldLayout& fieldLayout(RecordField field);

class ScheduleRecord {
public:
    ScheduleRecord() { m_bytes.fill(0); }  // a record that was never read: all zero bytes
    static ScheduleRecord fromBytes(const QByteArray& bytes);  // short input: zeros after it

    const char* data() const { return m_bytes.data(); }
    char* data() { return m_bytes.data(); }
    QByteArray bytes() const { return QByteArray(m_bytes.data(), kRecordLength); }

    // The text field as stored (blanks kept), decoded from Windows-1252.
    QString text(RecordField field) const;
    // The same without leading and trailing blanks.
    QString trimmed(RecordField field) const;
    // Encodes to Windows-1252 (a character it cannot hold becomes '?'), then
    // cuts to the field's width or fills it with blanks.
    void setText(RecordField field, const QString& value);

    uint8_t byte(RecordField field) const;
    void setByte(RecordField field, uint8_t value);

    int16_t volume() const;
    void setVolume(int16_t value);

    bool operator==(const ScheduleRecord& other) const { return m_bytes == other.m_bytes; }

private:
    std::array<char, kRecordLength> m_bytes;
};

// The seven day flags Sunday to Saturday, the twelve zone flags 1 to 12.
extern const std::array<RecordField, 7> kDayFields;
extern const std::array<RecordField, 12> kZoneFields;

// Records in a file of this many bytes: the length divided by 270, taken to
// the nearest whole number, halves to the even neighbour (405 bytes are 2
// records, 675 bytes 2, 404 bytes 1).
qint64 recordCount(qint64 fileBytes);

// Blanks only, no other whitespace: the fields are blank-padded.
QString trimBlanks(const QString& text);
// The text without the blanks at its end.
QString withoutTrailingBlanks(const QString& text);

// The cells of the alarm list's row for record `number`: "Time", "Day(s)",
// "Description", "Alarm Function", "Alarm Zones", "Vol", "Sched", "Rec Cnt".
QStringList alarmListRow(const ScheduleRecord& record, int number);
// One cell of that row.
QString alarmListCell(const ScheduleRecord& record, int number, int column);
constexpr int kAlarmListColumns = 8;
constexpr int kRecCntColumn = 7;

}  // namespace qel
