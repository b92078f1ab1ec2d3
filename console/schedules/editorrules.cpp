/*
 * Decides which editor control groups are enabled from three inputs: the shown record's day boxes,
 * the active schedule text and whether the record is a No Alarm record. The logic is pure and
 * touches no widgets.
 */
#include "editorrules.h"

#include <algorithm>

namespace qel {

EditorEnabled editorEnabled(const std::array<int, 7>& days, const QString& activeGroup,
                            bool noAlarmRecord) {
    const bool anyDay = std::any_of(days.begin(), days.end(), [](int v) { return v != 0; });
    const bool dateRangeMode = activeGroup.trimmed() == QLatin1String("0");
    EditorEnabled e;
    e.alarmFields = anyDay && !noAlarmRecord;
    e.timeAndFunction = !dateRangeMode && !noAlarmRecord;
    e.recordEditing = !dateRangeMode;
    e.dateRanges = dateRangeMode;
    return e;
}

}  // namespace qel
