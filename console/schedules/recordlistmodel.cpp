/*
 * Holds the records as read and two index maps, row to record and record to row, which order()
 * rebuilds whenever the records or the sort settings change. setRecords() resets the whole model.
 * sort() moves the view's persistent indexes through the new maps, so each stays on the record it
 * showed. Cell text comes from the CellText callback, which text() calls for display and order()
 * calls once per record for sort keys.
 */
#include "recordlistmodel.h"

#include <algorithm>
#include <numeric>

namespace qel {

RecordListModel::RecordListModel(QStringList headers, CellText cell, QObject* parent)
    : QAbstractTableModel(parent), m_headers(std::move(headers)), m_cell(std::move(cell)) {}

void RecordListModel::setRecords(QList<ScheduleRecord> records, int sortColumn,
                                 Qt::SortOrder order) {
    // A reset makes the view drop every index, so the maps can be rebuilt without tracking rows.
    beginResetModel();
    m_records = std::move(records);
    m_sortColumn = sortColumn;
    m_sortOrder = order;
    this->order();
    endResetModel();
}

void RecordListModel::clear() {
    setRecords({}, m_sortColumn, m_sortOrder);
}

void RecordListModel::order() {
    const int n = int(m_records.size());
    m_rowRecord.resize(n);
    // Start from file order, with row i showing record index i; the sort below only permutes this
    // list.
    std::iota(m_rowRecord.begin(), m_rowRecord.end(), 0);
    // A column of -1 or past the headers, or fewer than two rows, leaves file order.
    if (m_sortColumn >= 0 && m_sortColumn < columnCount() && n > 1) {
        // Each key made once, not once per comparison.
        QStringList keys;
        keys.reserve(n);
        for (int i = 0; i < n; ++i) keys.append(m_cell(m_records[i], i + 1, m_sortColumn));
        const bool ascending = m_sortOrder == Qt::AscendingOrder;
        // Swapping the comparands for descending keeps ties in file order. Keys "b", "a", "b" give
        // the row order [1,0,2] ascending and [0,2,1] descending. Keys compare as QString, code
        // unit by code unit, trailing blanks included.
        std::stable_sort(m_rowRecord.begin(), m_rowRecord.end(), [&](int a, int b) {
            return ascending ? keys[a] < keys[b] : keys[b] < keys[a];
        });
    }
    m_recordRow.resize(n);
    // Inverts the permutation: row order [1,2,0] gives m_recordRow [2,0,1].
    for (int row = 0; row < n; ++row) m_recordRow[m_rowRecord[row]] = row;
}

void RecordListModel::sort(int column, Qt::SortOrder order) {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Read after layoutAboutToBeChanged and before the maps change, so each index still names its
    // old row.
    const QModelIndexList before = persistentIndexList();
    QList<int> records;  // the record each persistent index showed
    // value() gives -1 for a row outside the old map.
    for (const QModelIndex& i : before) records.append(m_rowRecord.value(i.row(), -1));
    m_sortColumn = column;
    m_sortOrder = order;
    this->order();
    QModelIndexList after;
    for (int k = 0; k < before.size(); ++k)
        after.append(records[k] < 0 ? QModelIndex()
                                    : index(m_recordRow[records[k]], before[k].column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int RecordListModel::recordAt(int row) const {
    // Record index 2 at row 0 gives 3.
    return row >= 0 && row < m_rowRecord.size() ? m_rowRecord[row] + 1 : 0;
}

int RecordListModel::rowOf(int record) const {
    return record >= 1 && record <= m_recordRow.size() ? m_recordRow[record - 1] : -1;
}

QString RecordListModel::text(int row, int column) const {
    if (row < 0 || row >= m_rowRecord.size() || column < 0 || column >= columnCount()) return {};
    const int r = m_rowRecord[row];
    // The callback gets the 1-based number, the same as recordAt(row).
    return m_cell(m_records[r], r + 1, column);
}

int RecordListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_records.size());
}

int RecordListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_headers.size());
}

QVariant RecordListModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    // Fields are blank-padded to their width; the view would elide the
    // padding and show "..." behind every description. The record keeps it.
    return withoutTrailingBlanks(text(index.row(), index.column()));
}

QVariant RecordListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
    // A section past the headers gives an empty string.
    return m_headers.value(section);
}

RecordListModel* newAlarmListModel(QObject* parent) {
    return new RecordListModel(
        {QStringLiteral("Time"), QStringLiteral("Day(s)"), QStringLiteral("Description"),
         QStringLiteral("Alarm Function"), QStringLiteral("Alarm Zones"), QStringLiteral("Vol"),
         QStringLiteral("Sched"), QStringLiteral("Rec Cnt")},
        alarmListCell, parent);
}

RecordListModel* newSupervisionListModel(QObject* parent) {
    static constexpr RecordField kFields[] = {RecordField::Description, RecordField::MasterTime,
                                              RecordField::SlaveTime, RecordField::Status};
    return new RecordListModel(
        {QStringLiteral("Clock# + Description"), QStringLiteral("Master Time"),
         QStringLiteral("Slave Time"), QStringLiteral("Status")},
        [](const ScheduleRecord& r, int, int column) { return r.text(kFields[column]); }, parent);
}

}  // namespace qel
