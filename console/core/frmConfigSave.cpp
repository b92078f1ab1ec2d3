/*
 * Asks the operator before the saved configuration is overwritten and records the answer in the
 * shared SaveConfirmed flag: 1 for Yes, 0 for Cancel. layOutConfirmation arranges the window, and
 * each click handler passes answerAndClose a lambda that sets the flag.
 */
#include "frmConfigSave.h"

#include "confirmdialog.h"
#include "sharedstate.h"

#include <QLabel>
#include <QPushButton>

namespace qel {

frmConfigSave::frmConfigSave(QWidget* parent)
    : Form(parent),
      Label1(new QLabel(QStringLiteral(
          "Caution!  Do you want to overwrite the previously saved configuration?"))),
      Command1(new QPushButton(QStringLiteral("Yes"))),
      Command2(new QPushButton(QStringLiteral("Cancel"))) {
    setObjectName(QStringLiteral("frmConfigSave"));
    layOutConfirmation(this, QStringLiteral("Save Configuration"), Label1, Command2, Command1);
    connect(Command1, &QPushButton::clicked, this, &frmConfigSave::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &frmConfigSave::Command2_Click);
}

void frmConfigSave::Command1_Click() {
    // The flag is written only through answerAndClose, which is also given the window.
    answerAndClose(this, [] { SaveConfirmed = 1; });
}

void frmConfigSave::Command2_Click() {
    answerAndClose(this, [] { SaveConfirmed = 0; });
}

}  // namespace qel
