#pragma once
#include "form.h"

class QLabel;
class QPushButton;

namespace qel {

// Asks before the saved configuration is restored. The answer
// goes to RestoreConfirmed.
class frmConfigRestore : public Form {
    Q_OBJECT
public:
    explicit frmConfigRestore(QWidget* parent = nullptr);

    QLabel* Label1;
    QPushButton* Command1;  // "Yes"
    QPushButton* Command2;  // "Cancel"

private:
    void Command1_Click();
    void Command2_Click();
};

}  // namespace qel
