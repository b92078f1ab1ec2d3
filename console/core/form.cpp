#include "form.h"

#include <QCloseEvent>

namespace qel {

Form::Form(QWidget* parent) : QDialog(parent) {}

void Form::ensureLoaded() {
    if (m_loaded) return;
    // Loaded before Form_Load runs, so that the load may use its own controls
    // through form<T>() without loading a second copy.
    m_loaded = true;
    Form_Load();
}

void Form::unload() {
    if (!m_loaded) return;
    Form_Unload();
    m_loaded = false;
    hide();
    emit unloaded();
    deleteLater();
}

void Form::showModal(QWidget* owner) {
    ensureLoaded();
    if (owner && owner != parentWidget()) setParent(owner, windowFlags());
    setWindowModality(Qt::ApplicationModal);
    exec();
}

void Form::closeEvent(QCloseEvent* event) {
    event->accept();
    unload();
}

void Form::reject() { unload(); }

}  // namespace qel
