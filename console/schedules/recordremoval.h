#pragma once
#include <QString>
#include <cstdint>

namespace qel {

// Removes record n from the record file at path: every other record, in
// order, goes into a fresh work file beside it, which then replaces the file
// in one rename. On any failure the file stays as it was; false with the
// reason in error. A partial last record is kept as it reads (its missing
// bytes zero).
bool removeRecordFromFile(const QString& path, int64_t n, QString* error);

}  // namespace qel
