#pragma once
#include <QString>
#include <array>

namespace qel {

// Which control groups of the alarm editor are enabled, as its 300 ms tick
// sets them.
struct EditorEnabled {
    bool alarmFields = false;      // ChannelCheck1, ChannelCheck2, AlarmToggle
    bool timeAndFunction = false;  // AlarmTime, IndivPulse
    bool recordEditing = false;    // preview, zones, days, presets, Create, Remove
    bool dateRanges = false;       // the date-range group and its labels
};

// The day boxes' values (Sunday first), the ActiveGroup text and whether the
// shown record is a "No Alarm" record. A record without days has no alarm
// fields; active schedule "0" hands the window to the date ranges; a "No
// Alarm" record keeps its alarm fields locked.
EditorEnabled editorEnabled(const std::array<int, 7>& days, const QString& activeGroup,
                            bool noAlarmRecord);

}  // namespace qel
