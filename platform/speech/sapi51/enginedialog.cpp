/*
 * Builds a modal, read-only window that lists the engine's acoustic model, dictionary, language
 * model and input device, each in a labelled field, with a single Close button. The call returns
 * once the user closes the window.
 */
#include "enginedialog.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

namespace qelspeech {

qelcom::HRESULT showEngineProperties(uintptr_t owner, const QString& title,
                                     const EngineDescription& engine) {
    // Without a widget application no window can be shown, so the call fails before any widget is
    // made.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return qelcom::E_FAIL;
    QWidget* parent = owner ? QWidget::find(WId(owner)) : nullptr;
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("EngineProperties"));
    dialog.setWindowTitle(title.isEmpty() ? QStringLiteral("Engine Properties") : title);
    auto* form = new QFormLayout;
    // Read-only fields rather than labels: the keyboard reaches them, and a
    // path can be selected and copied.
    const std::pair<const char*, QString> rows[] = {
        {"&Acoustic model:", engine.modelFolder},
        {"&Dictionary:", engine.dictionary},
        {"&Language model:", engine.languageModel},
        {"&Input device:", engine.inputDevice},
    };
    for (const auto& [caption, value] : rows) {
        auto* field = new QLineEdit(value);
        field->setReadOnly(true);
        field->setMinimumWidth(360);
        auto* label = new QLabel(QString::fromLatin1(caption));
        label->setBuddy(field);
        // The accessible name is the caption without its mnemonic ampersand and its trailing
        // colon: "&Acoustic model:" becomes "Acoustic model".
        field->setAccessibleName(label->text().remove(u'&').chopped(1));
        form->addRow(label, field);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Giving the layout the dialog as parent makes the form, its rows and the buttons the dialog's
    // children, gone with it on return.
    auto* layout = new QVBoxLayout(&dialog);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // With Close as the default, Enter closes the window through rejected, as Escape does.
    buttons->button(QDialogButtonBox::Close)->setDefault(true);
    dialog.exec();
    return qelcom::S_OK;
}

}  // namespace qelspeech
