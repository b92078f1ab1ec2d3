#pragma once
// The one open record file of a store: records of 270 bytes, read and written
// by number (1-based).

#include "schedulerecord.h"

#include <QFile>
#include <QList>
#include <QString>

namespace qel {

class RecordFile {
public:
    RecordFile() = default;
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    // Opens the file for reading and writing, creating it empty when missing;
    // closes the file open before. false, with errorString(), when it cannot
    // be opened: then no file is open.
    bool open(const QString& path);
    void close();
    bool isOpen() const { return m_file.isOpen(); }
    QString path() const { return m_path; }

    // Records in the file now (the count rule of the format); 0 when closed.
    qint64 count() const;

    // Record n (1..count); the missing bytes of a partial last record read as
    // zero.
    bool read(qint64 n, ScheduleRecord& record);
    // Records first..first+howMany-1 in one read.
    bool readRange(qint64 first, qint64 howMany, QList<ScheduleRecord>& records);
    // Record n (1..count+1; count+1 appends). The bytes are in the file when
    // it returns; a write that fails leaves the file as it was, as far as it
    // can be put back, and says why.
    bool write(qint64 n, const ScheduleRecord& record);

    QString errorString() const { return m_error; }

private:
    bool fail(const QString& text);
    // The reason for an errno, in the platform's words.
    bool failWith(int error);

    QFile m_file;
    QString m_path;
    QString m_error;
};

}  // namespace qel
