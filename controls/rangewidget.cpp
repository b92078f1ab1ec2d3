#include "rangewidget.h"

#include "rangemath.h"

#include <QKeyEvent>
#include <QWheelEvent>

namespace qel::controls {

RangeWidget::RangeWidget(QWidget* parent) : GdiWidget(parent) {}

void RangeWidget::setPosition(short v) {
    m_position = v;
    update();
}

QString RangeWidget::label() const {
    return valueLabel(m_position, m_scale, m_unitName);
}

void RangeWidget::keyReleaseEvent(QKeyEvent* event) {
    if (event->isAutoRepeat()) {
        event->accept();
        return;
    }
    event->accept();
    // Every key lands here: a letter clamps and fires too.
    const short old = m_position;
    m_position = clampToRange(std::int32_t(m_position) + keyStep(event->key()), m_min, m_max);
    const QPointer<RangeWidget> alive(this);
    stepped(old);
    if (alive) emit keyUp(event->key(), event->modifiers());
}

void RangeWidget::wheelEvent(QWheelEvent* event) {
    event->accept();
    const short old = m_position;
    m_position =
        clampToRange(std::int32_t(m_position) + wheelSteps(event->angleDelta().y()), m_min, m_max);
    stepped(old);
}

void RangeWidget::focusInEvent(QFocusEvent* event) {
    m_focus = true;
    update();
    QWidget::focusInEvent(event);
}

void RangeWidget::focusOutEvent(QFocusEvent* event) {
    m_focus = false;
    update();
    QWidget::focusOutEvent(event);
}

}  // namespace qel::controls
