#pragma once
// The rows of a record window's list (a report view): one row per record of
// the file, in file order or sorted by one column's text. The records are
// kept as read; a cell's text is made only when the view asks for it, so
// listing a file of thousands of records costs little more than reading it.

#include "schedulerecord.h"

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>
#include <functional>

namespace qel {

class RecordListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The text of one cell of record `number` (1-based).
    using CellText = std::function<QString(const ScheduleRecord&, int number, int column)>;

    RecordListModel(QStringList headers, CellText cell, QObject* parent = nullptr);

    // Replaces the rows, sorted by a column's text (-1: in file order, row i
    // holding record i + 1).
    void setRecords(QList<ScheduleRecord> records, int sortColumn = -1,
                    Qt::SortOrder order = Qt::AscendingOrder);
    void clear();

    // Rows ordered by the text of a column (stable; ties keep file order).
    // The view calls it when sorting is on; -1 puts the rows back in file order.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // The record a row shows (its "Rec Cnt"); 0 for no such row.
    int recordAt(int row) const;
    // The row that shows a record; -1 when none does.
    int rowOf(int record) const;
    // A cell's text as the record holds it; the view shows it without its
    // trailing blanks.
    QString text(int row, int column) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    void order();

    QStringList m_headers;
    CellText m_cell;
    QList<ScheduleRecord> m_records;
    QList<int> m_rowRecord;  // row -> record index (0-based)
    QList<int> m_recordRow;  // record index -> row
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};

// The alarm editor's list: "Time", "Day(s)", "Description", "Alarm
// Function", "Alarm Zones", "Vol", "Sched" and the hidden "Rec Cnt".
RecordListModel* newAlarmListModel(QObject* parent);

// The supervision window's list: "Clock# + Description", "Master Time",
// "Slave Time" and "Status", each field as stored.
RecordListModel* newSupervisionListModel(QObject* parent);

}  // namespace qel
