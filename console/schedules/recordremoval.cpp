#include "recordremoval.h"

#include "schedulerecord.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace qel {

bool removeRecordFromFile(const QString& path, int64_t n, QString* error) {
    QFile source(path);
    auto failed = [&](const QString& what, const QString& why) {
        *error = QDir::toNativeSeparators(what) + QStringLiteral(": ") + why;
        return false;
    };
    if (!source.open(QIODevice::ReadOnly)) return failed(path, source.errorString());
    const QByteArray bytes = source.readAll();
    if (source.error() != QFile::NoError) return failed(path, source.errorString());
    source.close();
    const qint64 count = recordCount(bytes.size());
    QByteArray kept;
    kept.reserve(qsizetype(std::max<qint64>(count - 1, 0) * kRecordLength));
    for (qint64 i = 1; i <= count; ++i) {
        if (i == n) continue;
        QByteArray record = bytes.mid((i - 1) * kRecordLength, kRecordLength);
        record.append(QByteArray(kRecordLength - record.size(), '\0'));
        kept.append(record);
    }
    // A fresh work file beside the list: nothing of an older one survives,
    // and the rename never crosses file systems.
    QSaveFile work(path);
    work.setDirectWriteFallback(false);
    // Unbuffered, so that a short write (disk full) shows here: a buffered
    // QSaveFile loses that error at commit and renames a torn file into place.
    if (!work.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        work.write(kept) != kept.size() || !work.commit()) {
        const QString why = work.error() != QFileDevice::NoError
                                ? work.errorString()
                                : QStringLiteral("the disk is full or the file too large");
        work.cancelWriting();
        return failed(path, why);
    }
    return true;
}

}  // namespace qel
