/*
 * Rewrites a record file without one record: the whole file is read with readRegularFile, and the
 * kept records are written back through replaceFile.
 */
#include "recordremoval.h"

#include "configactions.h"
#include "regularfile.h"
#include "schedulerecord.h"

#include <QDir>

namespace qel {

bool removeRecordFromFile(const QString& path, int64_t n, QString* error) {
    auto failed = [&](const QString& what, const QString& why) {
        *error = QDir::toNativeSeparators(what) + QStringLiteral(": ") + why;
        return false;
    };
    FileError readError = FileError::None;
    const std::optional<QByteArray> read = readRegularFile(path, kMaxWholeFileBytes, &readError);
    if (!read) return failed(path, fileErrorText(readError));
    const QByteArray& bytes = *read;
    const qint64 count = recordCount(bytes.size());
    QByteArray kept;
    kept.reserve(qsizetype(std::max<qint64>(count - 1, 0) * kRecordLength));
    for (qint64 i = 1; i <= count; ++i) {
        // An n outside 1..count skips nothing, so the file is rewritten with every record.
        if (i == n) continue;
        QByteArray record = bytes.mid((i - 1) * kRecordLength, kRecordLength);
        // A 405-byte file has 2 records; record 2 has 135 bytes and gets 135 zeros. Bytes past the
        // last counted record, as in a 404-byte file, are dropped.
        record.append(QByteArray(kRecordLength - record.size(), '\0'));
        kept.append(record);
    }
    if (const FileError e = replaceFile(path, kept); e != FileError::None)
        return failed(path, fileErrorText(e));
    return true;
}

}  // namespace qel
