#pragma once
#include "form.h"

class QLabel;
class QPushButton;

namespace qel {

// Asks before data.ini is copied over the saved configuration. The answer
// goes to SaveConfirmed.
class frmConfigSave : public Form {
    Q_OBJECT
public:
    explicit frmConfigSave(QWidget* parent = nullptr);

    QLabel* Label1;
    QPushButton* Command1;  // "Yes"
    QPushButton* Command2;  // "Cancel"

private:
    void Command1_Click();
    void Command2_Click();
};

}  // namespace qel
