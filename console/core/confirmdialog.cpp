/*
 * Builds and closes the configuration confirmations: layOutConfirmation sets up one label over two
 * centred buttons in a fixed-size window, and answerAndClose records the operator's answer before
 * closing.
 */
#include "confirmdialog.h"

#include "pause.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qel {

void layOutConfirmation(Form* dialog, const QString& caption, QLabel* label, QPushButton* left,
                        QPushButton* right) {
    dialog->setWindowTitle(caption);
    dialog->setEscapeButton(left);
    dialog->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint);
    label->setWordWrap(true);
    label->setMinimumWidth(320);
    for (QPushButton* b : {left, right}) {
        // The screen-reader name is the caption without the access key's '&', so "&Yes" is read as
        // "Yes".
        b->setAccessibleName(b->text().remove(QLatin1Char('&')));
        b->setMinimumWidth(90);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(left);
    buttons->addSpacing(24);
    buttons->addWidget(right);
    buttons->addStretch();
    auto* column = new QVBoxLayout(dialog);
    column->addWidget(label);
    column->addSpacing(12);
    column->addLayout(buttons);
    column->setSizeConstraint(QLayout::SetFixedSize);
}

void answerAndClose(Form* dialog, const std::function<void()>& setAnswer) {
    setAnswer();
    Pause(500);
    // The pause lets other handlers run, and one of them may already have unloaded the dialog.
    if (dialog->isLoaded()) dialog->unload();
}

}  // namespace qel
