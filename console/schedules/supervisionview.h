#pragma once
// What the record store's supervision set reaches of the supervision window:
// its controls, and the window side of a monitor pass. The window implements
// it, so that the store never includes the window's header.

#include "timepollpass.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;
class QWidget;

namespace qel {

class SupervisionView : public TimePollHost {
public:
    // The window itself: its caption names the open file.
    virtual QWidget* supervisionWindow() = 0;
    virtual QLineEdit* supervisionEntry() = 0;     // TxtCap: the record's description
    virtual QTreeView* supervisionList() = 0;      // listview2: one row per record
    virtual QLabel* supervisionCount() = 0;        // Label6: the record count
    virtual QLabel* supervisionPath() = 0;         // Label21: the open file's path
    virtual QPushButton* supervisionAdd() = 0;     // cmdAdd2
    virtual QPushButton* supervisionRemove() = 0;  // cmdRemove
    // Whether the list is sorted by its first column (the clock numbers).
    virtual bool supervisionSorted() = 0;
};

}  // namespace qel
