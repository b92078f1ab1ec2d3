#include "form.h"

#include "nestedwait.h"

#include <QCloseEvent>
#include <QPushButton>

namespace qel {
namespace {

// Loaded windows in load order; a window leaves it when it unloads.
QList<QPointer<Form>>& loadOrder() {
    static QList<QPointer<Form>> forms;
    return forms;
}

}  // namespace

QList<Form*> Form::loadedForms() {
    QList<Form*> out;
    for (const QPointer<Form>& f : loadOrder())
        if (f && f->isLoaded()) out.append(f.data());
    return out;
}

Form::Form(QWidget* parent) : QDialog(parent) {}

void Form::ensureLoaded() {
    // An unloaded object is on its way out; form<T>() makes a fresh one.
    if (m_loaded || m_gone) return;
    // Loaded before Form_Load runs, so that the load may use its own controls
    // through form<T>() without loading a second copy.
    m_loaded = true;
    loadOrder().removeAll(QPointer<Form>());
    loadOrder().append(this);
    Form_Load();
}

void Form::unload() {
    // Form_Unload may pause, and a handler run meanwhile may unload again.
    if (!m_loaded || m_unloading) return;
    m_unloading = true;
    Form_Unload();
    m_unloading = false;
    m_loaded = false;
    m_gone = true;
    loadOrder().removeAll(this);
    hide();
    emit unloaded();
    // A handler of this window may still wait in a pause or a modal box.
    deleteAfterWaits(this);
}

void Form::showModal(QWidget* owner) {
    ensureLoaded();
    if (!m_loaded) return;
    // The owner is lent for this showing only: a window that stays loaded
    // (the settings store) must not go when its owner is unloaded.
    QPointer<QWidget> previous = parentWidget();
    const bool lent = owner && owner != previous;
    if (lent) setParent(owner, windowFlags());
    setWindowModality(Qt::ApplicationModal);
    {
        const NestedWait wait;
        exec();
    }
    if (lent && parentWidget() == owner) setParent(previous, windowFlags());
}

void Form::closeEvent(QCloseEvent* event) {
    event->accept();
    unload();
}

void Form::setEscapeButton(QPushButton* button) {
    m_escapeButton = button;
}

void Form::reject() {
    if (m_escapeButton && m_escapeButton->isEnabled()) m_escapeButton->click();
}

}  // namespace qel
