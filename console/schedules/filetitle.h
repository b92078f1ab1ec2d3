#pragma once
#include <QString>

namespace qel {

// CurrentFileTitle of a record file: its path without the program folder and
// the "/" after it (at most 255 characters); a file outside the program folder
// keeps its whole path. The record windows show it in their captions.
QString fileTitleOf(const QString& path);

}  // namespace qel
