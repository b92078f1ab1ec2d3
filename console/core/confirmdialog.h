#pragma once
#include "form.h"

#include <functional>

class QLabel;
class QPushButton;

namespace qel {

// The look the three configuration confirmations share: one label, and below
// it "Cancel" on the left (pressed by Esc) and the confirming button on the
// right.
void layOutConfirmation(Form* dialog, const QString& caption, QLabel* label, QPushButton* left,
                        QPushButton* right);

// What every confirmation button does: record the answer, let half a second
// pass (the window keeps repainting), then close the dialog.
void answerAndClose(Form* dialog, const std::function<void()>& setAnswer);

}  // namespace qel
