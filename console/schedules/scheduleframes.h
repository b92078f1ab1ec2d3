#pragma once
// The frames of a schedule download, built from records. Pure logic.

#include "schedulerecord.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <array>
#include <optional>

namespace qel {

// Zones 1-6 (Zone1 adds 1 ... Zone6 32) and zones 7-12 (Zone7 adds 1 ...
// Zone12 32); only bytes equal to 1 count.
int zoneMaskValue16(const ScheduleRecord& record);
int zoneMaskValue712(const ScheduleRecord& record);
// DayMon 1 ... DaySat 32, DaySun 64, and 128 on top when any day is set.
int dayMaskValue(const ScheduleRecord& record);
// Relay1 1, Relay2 2.
int relayValueOf(const ScheduleRecord& record);

// The same in their frame forms: zero-padded 2, the day mask " 00" or
// "129".."255".
QByteArray ZoneMask16(const ScheduleRecord& record);
QByteArray ZoneMask712(const ScheduleRecord& record);
QByteArray DayMask(const ScheduleRecord& record);
QByteArray RelayValue(const ScheduleRecord& record);

// A record whose description starts with "~" is a Mode write of the clock.
bool isModeRecord(const ScheduleRecord& record);
// The four parts behind the "~": Addr1, Addr2, FirstValue, SecondValue, each
// without trailing blanks. A part runs to the next ","; characters 40 and
// beyond of the description never belong to a part.
std::array<QString, 4> splitModeRecord(const QString& description);

// One record's frame in a download.
struct RecordFrame {
    QByteArray frame;
    // Set by a Mode 32-42 record (the clock's own address): the address the
    // frames after this one carry (blank-padded 2), and the 9-character
    // FirstValue as sent, which is what the settings keep.
    std::optional<QString> newClockAddr;
    QString storedClockAddr;
};
// "73" for an ordinary record, "99" for a Mode record; `address` as the
// sender holds it, `number` the record number.
RecordFrame scheduleRecordFrame(QStringView address, int number, const ScheduleRecord& record);

// The "74" count value: the record count + 1, or 1 for an empty file.
int endScheduleCount(int records);

}  // namespace qel
