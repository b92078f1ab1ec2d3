#pragma once
#include "form.h"

class QLabel;
class QPushButton;

namespace qel {

// Asks before the console goes back to factory settings. The answer goes to
// DefaultsConfirmed.
class RestoreDefaults : public Form {
    Q_OBJECT
public:
    explicit RestoreDefaults(QWidget* parent = nullptr);

    QLabel* Label1;
    QPushButton* Command1;  // "Cancel"
    QPushButton* Command2;  // "OK"

private:
    void Command1_Click();
    void Command2_Click();
};

}  // namespace qel
