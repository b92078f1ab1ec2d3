#pragma once
// The alarm function table: what an alarm does when it fires. The code of an
// entry is its position, "01" to "83"; "00" stands for no entry where a code
// must be sent.

#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

namespace qel {

constexpr int kAlarmFunctionCount = 83;
constexpr int kDownloadFunctionCount = 76;  // the "Display" entries 77-83 are not downloaded

enum class FunctionRange {
    WholeTable,  // entries 1-83: sound preview, manual alarm
    Download,    // entries 1-76: schedule download
};

// The 83 names in table order.
const QStringList& AlarmFunctionNames();

// The two-digit code of the name (leading and trailing blanks ignored; case
// and inner blanks count), or nothing when the name is not in the range.
std::optional<QString> AlarmFunctionCode(QStringView name, FunctionRange range);

}  // namespace qel
