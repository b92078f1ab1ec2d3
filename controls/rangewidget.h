#pragma once
// What the knob and the level slider share: the range, position, scale and
// unit name, and the keys and wheel that step the position. Values set in
// code fire nothing and are not clamped; user input clamps and fires.

#include "gdiwidget.h"

#include <QPointer>
#include <QString>
#include <cstdint>

namespace qel::controls {

class RangeWidget : public GdiWidget {
    Q_OBJECT
    Q_PROPERTY(short Min READ min WRITE setMin)
    Q_PROPERTY(short Max READ max WRITE setMax)
    Q_PROPERTY(short Position READ position WRITE setPosition)
    Q_PROPERTY(QString UnitName READ unitName WRITE setUnitName)
    Q_PROPERTY(float Scale READ scale WRITE setScale)
public:
    explicit RangeWidget(QWidget* parent = nullptr);

    short min() const { return m_min; }
    short max() const { return m_max; }
    short position() const { return m_position; }
    QString unitName() const { return m_unitName; }
    float scale() const { return m_scale; }
    // The range, unit and scale show at the next repaint; the position at once.
    void setMin(short v) { m_min = v; }
    void setMax(short v) { m_max = v; }
    void setPosition(short v);
    void setUnitName(const QString& v) { m_unitName = v; }
    void setScale(float v) { m_scale = v; }

    bool focusFlag() const { return m_focus; }
    QString label() const;
    // Sets the position as a user would: clamped, then repainted and fired.
    void stepTo(int value);

signals:
    // A user changed (or, for keys, the wheel and slider presses, touched)
    // the position.
    void positionChanged(short nPosition);
    // A key was released (auto-repeat excluded), after positionChanged; the
    // host maps it to its stock KeyUp event.
    void keyUp(int key, Qt::KeyboardModifiers modifiers);

protected:
    // After a key or the wheel set the position from old: repaint and fire.
    virtual void stepped(short old) = 0;
    // Tells assistive technology that the position changed.
    void announce();
    void firePositionChanged(short p) {
        announce();
        emit positionChanged(p);
    }

    void keyReleaseEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

    short m_min = 0;
    short m_max = 0;
    short m_position = 0;
    QString m_unitName;
    float m_scale = 1.0f;
    bool m_focus = false;
    bool m_dragging = false;
};

}  // namespace qel::controls
