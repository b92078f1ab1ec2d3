/*
 * Asks the operator whether to go ahead with a restore and records the answer in the shared
 * RestoreConfirmed flag: 1 for Yes, 0 for Cancel. layOutConfirmation arranges the label and both
 * buttons in the window. Each click handler passes answerAndClose a lambda that sets the flag.
 */
#include "frmConfigRestore.h"

#include "confirmdialog.h"
#include "sharedstate.h"

#include <QLabel>
#include <QPushButton>

namespace qel {

frmConfigRestore::frmConfigRestore(QWidget* parent)
    : Form(parent),
      Label1(new QLabel(QStringLiteral(
          "Caution!  Do you want to overwrite the previously saved configuration?"))),
      Command1(new QPushButton(QStringLiteral("Yes"))),
      Command2(new QPushButton(QStringLiteral("Cancel"))) {
    setObjectName(QStringLiteral("frmConfigRestore"));
    layOutConfirmation(this, QStringLiteral("Restore Configuration"), Label1, Command2, Command1);
    connect(Command1, &QPushButton::clicked, this, &frmConfigRestore::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &frmConfigRestore::Command2_Click);
}

void frmConfigRestore::Command1_Click() {
    // The flag is written only through answerAndClose, which is also given the window.
    answerAndClose(this, [] { RestoreConfirmed = 1; });
}

void frmConfigRestore::Command2_Click() {
    answerAndClose(this, [] { RestoreConfirmed = 0; });
}

}  // namespace qel
