#include "recordfile.h"

#include <algorithm>
#include <cstring>

namespace qel {

bool RecordFile::fail(const QString& text) {
    m_error = text;
    return false;
}

bool RecordFile::open(const QString& path) {
    close();
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadWrite)) {
        const QString reason = m_file.errorString();
        // A file the operator may only read can still be shown and sent; its
        // writes fail and say why.
        if (!QFile::exists(path) || !m_file.open(QIODevice::ReadOnly)) {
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
    if (!m_file.seek((n - 1) * kRecordLength) ||
        m_file.write(record.data(), kRecordLength) != kRecordLength || !m_file.flush()) {
        const QString reason = m_file.errorString();
        m_file.unsetError();
        return fail(reason);
    }
    return true;
}

}  // namespace qel
