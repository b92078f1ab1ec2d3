/*
 * Keys and the wheel compute a new position with keyStep or wheelSteps and clampToRange, then hand
 * the old value to the subclass's stepped hook to repaint and fire. setPosition instead stores the
 * value unclamped and only repaints and announces. An accessibility bridge, installed when the
 * first widget is built, lets assistive tools read the label and set the position through stepTo.
 */
#include "rangewidget.h"

#include "rangemath.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QWheelEvent>

namespace qel::controls {

namespace {

// Lets a screen reader read the position and its label, and set the
// position as a user would (clamped, with the event).
class RangeAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit RangeAccessible(RangeWidget* w) : QAccessibleWidget(w, QAccessible::Slider) {}
    RangeWidget* range() const { return static_cast<RangeWidget*>(widget()); }

    void* interface_cast(QAccessible::InterfaceType t) override {
        // Assistive tools ask for the value interface through this cast; any other interface falls
        // back to the widget's own.
        if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return range()->label();
        return QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return int(range()->position()); }
    // Goes through stepTo, so a value set by assistive technology is clamped and fires like user
    // input.
    void setCurrentValue(const QVariant& v) override { range()->stepTo(v.toInt()); }
    QVariant maximumValue() const override { return int(range()->max()); }
    QVariant minimumValue() const override { return int(range()->min()); }
    QVariant minimumStepSize() const override { return 1; }
};

QAccessibleInterface* rangeAccessibleFactory(const QString&, QObject* object) {
    if (auto* w = qobject_cast<RangeWidget*>(object)) return new RangeAccessible(w);
    // Any other object is left to other factories.
    return nullptr;
}

}  // namespace

RangeWidget::RangeWidget(QWidget* parent) : GdiWidget(parent) {
    // A function-local static runs its initializer once, so the factory is installed only by the
    // first RangeWidget.
    static const bool installed = (QAccessible::installFactory(rangeAccessibleFactory), true);
    Q_UNUSED(installed);
}

void RangeWidget::setPosition(short v) {
    m_position = v;
    update();
    announce();
}

void RangeWidget::announce() {
    // Nothing is built while no assistive technology listens.
    if (!QAccessible::isActive()) return;
    QAccessibleValueChangeEvent event(this, int(m_position));
    QAccessible::updateAccessibility(&event);
}

void RangeWidget::stepTo(int value) {
    const short old = m_position;
    m_position = clampToRange(value, m_min, m_max);
    stepped(old);
}

QString RangeWidget::label() const {
    return valueLabel(m_position, m_scale, m_unitName);
}

void RangeWidget::keyReleaseEvent(QKeyEvent* event) {
    // Holding a key down steps only once, on the final release.
    if (event->isAutoRepeat()) {
        event->accept();
        return;
    }
    event->accept();
    // Every key lands here: a letter clamps and fires too.
    const short old = m_position;
    m_position = clampToRange(std::int32_t(m_position) + keyStep(event->key()), m_min, m_max);
    // A slot reached from stepped may delete this widget; the guard then skips keyUp.
    const QPointer<RangeWidget> alive(this);
    stepped(old);
    if (alive) emit keyUp(event->key(), event->modifiers());
}

void RangeWidget::wheelEvent(QWheelEvent* event) {
    event->accept();
    // Sideways scrolling and the empty begin/end events of touchpads carry
    // no vertical delta: they are not turns of the wheel.
    if (event->angleDelta().y() == 0) return;
    const short old = m_position;
    // A delta under 120 gives 0 steps but still calls stepped, with the position unchanged. A
    // delta of -240 gives -2.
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
