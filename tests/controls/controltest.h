#pragma once
// Helpers for the control tests: an event log fed by the controls' signals,
// and synthetic wheel and auto-repeat key events.

#include "curveeditwidget.h"
#include "rangewidget.h"

#include <QApplication>
#include <QKeyEvent>
#include <QStringList>
#include <QTest>
#include <QWheelEvent>

namespace qel::controls::test {

// Every event a control fires, in order, as "Name arg ...".
struct EventLog {
    QStringList lines;

    void watch(RangeWidget* w) {
        QObject::connect(w, &RangeWidget::positionChanged, w,
                         [this](short p) { lines << QStringLiteral("PositionChanged %1").arg(p); });
        QObject::connect(w, &RangeWidget::keyUp, w, [this](int key, Qt::KeyboardModifiers m) {
            lines << QStringLiteral("KeyUp %1 %2").arg(key).arg(int(m));
        });
    }
    void watch(CurveEditWidget* w) {
        QObject::connect(w, &CurveEditWidget::curveChanged, w,
                         [this] { lines << QStringLiteral("CurveChanged"); });
        QObject::connect(w, &CurveEditWidget::captureReleased, w,
                         [this] { lines << QStringLiteral("CaptureReleased"); });
    }
    QStringList take() { return std::exchange(lines, {}); }
};

// A control of the given size, shown on the (offscreen) screen.
template <class W>
W* shownControl(int width, int height) {
    auto* w = new W;
    w->resize(width, height);
    w->show();
    if (!QTest::qWaitForWindowExposed(w)) qWarning("control window not exposed");
    return w;
}

inline void sendWheel(QWidget* w, int deltaY) {
    const QPointF at(w->width() / 2, w->height() / 2);
    QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, deltaY), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

inline void sendRepeatedKeyRelease(QWidget* w, int key) {
    QKeyEvent e(QEvent::KeyRelease, key, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(w, &e);
}

inline void sendFocus(QWidget* w, bool in) {
    QFocusEvent e(in ? QEvent::FocusIn : QEvent::FocusOut, Qt::OtherFocusReason);
    QApplication::sendEvent(w, &e);
}

}  // namespace qel::controls::test
