/*
 * A confirmation window for restoring factory defaults: the constructor lays out the warning and
 * two buttons through layOutConfirmation, and each button hands answerAndClose a step that stores
 * the answer in the shared DefaultsConfirmed.
 */
#include "RestoreDefaults.h"

#include "confirmdialog.h"
#include "sharedstate.h"

#include <QLabel>
#include <QPushButton>

namespace qel {

RestoreDefaults::RestoreDefaults(QWidget* parent)
    : Form(parent),
      Label1(new QLabel(
          QStringLiteral("Caution! You are about to restore all parameters to factory defaults.  "
                         "If you are not sure about this, click on Cancel."))),
      Command1(new QPushButton(QStringLiteral("Cancel"))),
      Command2(new QPushButton(QStringLiteral("OK"))) {
    setObjectName(QStringLiteral("RestoreDefaults"));
    layOutConfirmation(this, QStringLiteral("Restore Defaults"), Label1, Command1, Command2);
    // Command1 is Cancel and stores 0, Command2 is OK and stores 1; swapping these connections
    // would invert the stored answer.
    connect(Command1, &QPushButton::clicked, this, &RestoreDefaults::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &RestoreDefaults::Command2_Click);
}

void RestoreDefaults::Command1_Click() {
    answerAndClose(this, [] { DefaultsConfirmed = 0; });
}

void RestoreDefaults::Command2_Click() {
    answerAndClose(this, [] { DefaultsConfirmed = 1; });
}

}  // namespace qel
