#include "recordfile.h"

#include "regularfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace qel {

bool RecordFile::fail(const QString& text) {
    m_error = text;
    return false;
}

bool RecordFile::failWith(int error) {
    return fail(fileErrorText(fileErrorOfWrite(error, m_path)));
}

bool RecordFile::open(const QString& path) {
    close();
    m_file.setFileName(path);
    // Unbuffered: a write goes straight to the file, and a failed one is
    // seen and undone there.
    if (!m_file.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        const QString reason = m_file.errorString();
        // A file the operator may only read can still be shown and sent; its
        // writes fail and say why.
        if (!QFile::exists(path) || !m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            m_file.setFileName(QString());
            return fail(reason);
        }
    }
    m_path = path;
    m_error.clear();
    return true;
}

void RecordFile::close() {
    if (m_file.isOpen()) m_file.close();
    m_path.clear();
}

qint64 RecordFile::count() const {
    return m_file.isOpen() ? recordCount(m_file.size()) : 0;
}

bool RecordFile::read(qint64 n, ScheduleRecord& record) {
    QList<ScheduleRecord> one;
    if (!readRange(n, 1, one)) return false;
    record = one.first();
    return true;
}

bool RecordFile::readRange(qint64 first, qint64 howMany, QList<ScheduleRecord>& records) {
    records.clear();
    if (!m_file.isOpen()) return fail(QStringLiteral("No record file is open."));
    if (howMany <= 0) return true;
    if (first < 1 || first + howMany - 1 > count())
        return fail(QStringLiteral("Bad record number"));
    if (!m_file.seek((first - 1) * kRecordLength)) return fail(m_file.errorString());
    const QByteArray bytes = m_file.read(howMany * kRecordLength);
    if (m_file.error() != QFileDevice::NoError) {
        const QString reason = m_file.errorString();
        m_file.unsetError();
        return fail(reason);
    }
    records.resize(howMany);  // zero records: a short tail reads as zeros
    for (qint64 i = 0; i < howMany; ++i) {
        const qint64 from = i * kRecordLength;
        const qint64 n = std::clamp<qint64>(bytes.size() - from, 0, kRecordLength);
        std::memcpy(records[i].data(), bytes.constData() + from, n);
    }
    return true;
}

bool RecordFile::write(qint64 n, const ScheduleRecord& record) {
    if (!m_file.isOpen()) return fail(QStringLiteral("No record file is open."));
    if (n < 1 || n > count() + 1) return fail(QStringLiteral("Bad record number"));
    if (!m_file.isWritable()) return fail(fileErrorText(FileError::AccessDenied));
    const int fd = m_file.handle();
    const qint64 size = m_file.size();
    const qint64 at = (n - 1) * kRecordLength;
    // What the record replaces, to put back should the write fail part-way.
    QByteArray old(std::clamp<qint64>(size - at, 0, kRecordLength), Qt::Uninitialized);
    if (!old.isEmpty()) {
        const ssize_t got = ::pread(fd, old.data(), size_t(old.size()), off_t(at));
        if (got != old.size()) return failWith(got < 0 ? errno : EIO);
    }
    if (const int error = writeAllAt(fd, record.data(), kRecordLength, at); error != 0) {
        // No torn record: nothing past the old end, and the old bytes again,
        // in blocks the file already had. The first failure is the one told.
        [[maybe_unused]] const bool cut = at + kRecordLength <= size || ::ftruncate(fd, size) == 0;
        writeAllAt(fd, old.constData(), old.size(), at);
        return failWith(error);
    }
    return true;
}

}  // namespace qel
