/*
 * Turns mouse input into edits of the curve and paints the curve through the drawing surface. A
 * left press picks or adds a point and starts a hold; moves drag the held point within bounds set
 * at the press and fire curveChanged; the left release ends the hold. m_held is an iterator into
 * the curve, so every path that removes or clears points drops the hold first when the held point
 * can go.
 */
#include "curveeditwidget.h"

#include "rangemath.h"

#include <QMouseEvent>
#include <QPointer>
#include <algorithm>

namespace qel::controls {

CurveEditWidget::CurveEditWidget(QWidget* parent) : GdiWidget(parent) {
    setAccessibleName(QStringLiteral("Curve editor"));
    layout(clientBounds());
}

void CurveEditWidget::setHorizontalLines(short v) {
    m_horizontalLines = v;
    update();
}

void CurveEditWidget::setVerticalLines(short v) {
    m_verticalLines = v;
    update();
}

void CurveEditWidget::setStatic(bool v) {
    m_static = v;
    // The plot's inset depends on Static, so the geometry is worked out again before the repaint.
    layout(clientBounds());
    update();
}

void CurveEditWidget::reset() {
    // Clearing would leave m_held pointing at nothing, so the hold ends first.
    drop();
    m_curve.clear();
    update();
}

void CurveEditWidget::restoreDefaultPoints() {
    drop();
    m_curve.resetToDefault();
    update();
}

void CurveEditWidget::drop() {
    if (m_holding) releaseMouse();
    m_holding = false;
}

void CurveEditWidget::layout(const gdi::Rect& b) {
    // Static leaves 1 pixel at top and left and 2 at right and bottom; otherwise 4 on every side.
    // Bounds of 101 by 101 give a plot from (4, 4) to (97, 97).
    m_plot = m_static ? gdi::Rect{b.left + 1, b.top + 1, b.right - 2, b.bottom - 2}
                      : gdi::Rect{b.left + 4, b.top + 4, b.right - 4, b.bottom - 4};
}

bool CurveEditWidget::plotUsable() const {
    // The mouse handlers divide by both extents, so both must be positive.
    return m_plot.width() > 0 && m_plot.height() > 0;
}

void CurveEditWidget::draw(gdi::Surface& dc, const gdi::Rect& b) {
    layout(b);
    // Sunken frame.
    dc.selectPen(gdi::solidPen(gdi::sysColor(gdi::SysColor::ButtonShadow)));
    dc.moveTo(b.right - 1, b.top);
    dc.lineTo(b.left, b.top);
    dc.lineTo(b.left, b.bottom - 1);
    dc.selectPen(gdi::solidPen(gdi::sysColor(gdi::SysColor::ButtonHighlight)));
    dc.lineTo(b.right - 1, b.bottom - 1);
    dc.lineTo(b.right - 1, b.top);

    dc.selectPen(gdi::nullPen());
    dc.selectBrush(gdi::solidBrush(gdi::rgb(0, 0, 0)));
    dc.rectangle(b.left + 1, b.top + 1, b.right, b.bottom);

    // The grid divides the whole bounds, not the plot.
    dc.selectPen(gdi::dotPen(gdi::rgb(100, 100, 100)));
    dc.setBkColor(gdi::rgb(0, 0, 0));
    dc.setBkMode(gdi::BkMode::Opaque);
    // Line i of n sits at i/n of the height, computed in 64 bits. With 4 lines and a height of 101
    // the lines fall at y 25, 50 and 75. A count below 2 draws no lines.
    for (int i = 1; i < m_horizontalLines; ++i) {
        const int y = saturate32(std::int64_t(b.bottom - b.top) * i / m_horizontalLines) + b.top;
        dc.moveTo(b.left + 1, y);
        dc.lineTo(b.right - 1, y);
    }
    for (int i = 1; i < m_verticalLines; ++i) {
        const int x = saturate32(std::int64_t(b.right - b.left) * i / m_verticalLines) + b.left;
        dc.moveTo(x, b.top + 1);
        dc.lineTo(x, b.bottom - 1);
    }

    dc.selectPen(gdi::solidPen(gdi::rgb(120, 200, 160)));
    QList<QPoint> line;
    for (const CurvePoint& p : m_curve.points()) line << screenPosition(p, m_plot);
    dc.polyline(line);

    if (!m_static) {
        dc.selectPen(gdi::nullPen());
        dc.selectBrush(gdi::solidBrush(gdi::rgb(255, 255, 255)));
        for (const QPoint& s : line) dc.rectangle(s.x() - 3, s.y() - 3, s.x() + 4, s.y() + 4);
    }
    dc.selectPen(gdi::nullPen());
    dc.selectBrush(gdi::nullBrush());
}

void CurveEditWidget::mousePressEvent(QMouseEvent* event) {
    event->accept();
    // Static blocks every mouse action; so does a plot with no room.
    if (m_static || !plotUsable()) return;
    if (event->button() == Qt::LeftButton)
        leftDown(event->position().toPoint());
    else if (event->button() == Qt::RightButton)
        rightDown(event->position().toPoint());
}

void CurveEditWidget::leftDown(QPoint p) {
    const gdi::Rect& pl = m_plot;
    Curve::Iterator held = m_curve.hitTest(p.x(), p.y(), pl);
    // Nothing was hit, so a point is added here. y is clamped but x is not: a click left of the
    // first point lands just after it at x 0, and a click right of the last point is appended.
    if (held == m_curve.end()) {
        const float y =
            std::clamp(float(pl.bottom - p.y()) / float(pl.bottom - pl.top), 0.0f, 1.0f);
        const float x = float(p.x() - pl.left) / float(pl.right - pl.left);
        held = m_curve.addPoint(x, y);
        if (held == m_curve.end()) return;
    }
    m_held = held;
    m_holding = true;
    grabIfShown();
    // The bounds pin an end point's x (0 for the first, 1 for the last) and keep a middle point
    // between its neighbours; m_leftX and m_rightX mark the strip that each move repaints.
    if (!m_curve.isFirst(held)) {
        m_leftX = std::prev(held)->x;
        if (m_curve.isLast(held)) {
            m_lowerBound = m_upperBound = m_rightX = 1.0f;
        } else {
            m_lowerBound = m_leftX;
            m_upperBound = m_rightX = std::next(held)->x;
        }
    } else {
        // The first point keeps x = 0.
        m_lowerBound = m_upperBound = m_leftX = 0.0f;
        m_rightX = m_curve.isLast(held) ? 1.0f : std::next(held)->x;
    }
    update();
}

void CurveEditWidget::rightDown(QPoint p) {
    const Curve::Iterator hit = m_curve.hitTest(p.x(), p.y(), m_plot);
    if (hit == m_curve.end() || m_curve.isFirst(hit) || m_curve.isLast(hit)) return;
    // Removing the held point would leave m_held dangling, so the hold ends first.
    if (m_holding && hit == m_held) drop();
    m_curve.remove(hit);
    update();
    emit curveChanged();
}

void CurveEditWidget::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (m_static || !m_holding || !plotUsable()) return;
    const QPoint p = event->position().toPoint();
    const gdi::Rect& pl = m_plot;
    // A held middle point is removed once the cursor is more than 50 pixels outside the plot on
    // any side; an end point stays and is clamped instead.
    const bool far = p.x() < pl.left - 50 || p.x() > pl.right + 50 || p.y() < pl.top - 50 ||
                     p.y() > pl.bottom + 50;
    if (far && !m_curve.isFirst(m_held) && !m_curve.isLast(m_held)) {
        const Curve::Iterator gone = m_held;
        drop();
        m_curve.remove(gone);
        update();
        emit curveChanged();
        return;
    }
    float x = float(p.x() - pl.left) / float(pl.right - pl.left);
    x = std::min(std::max(x, m_lowerBound), m_upperBound);  // the upper bound wins
    const float y = std::clamp(float(pl.bottom - p.y()) / float(pl.bottom - pl.top), 0.0f, 1.0f);
    m_held->x = x;
    m_held->y = y;
    const int w = pl.right - pl.left;
    // The neighbours' strip is widened by the 3 and 4 pixel reach of the handles. With plot left
    // 4, width 93 and neighbours at 0.5 and 1, the strip runs from x 47 to 101.
    const int x0 = truncSaturated(pl.left + double(w) * m_leftX) - 3;
    const int x1 = truncSaturated(pl.left + double(w) * m_rightX) + 4;
    update(QRect(x0, pl.top - 3, x1 - x0, pl.bottom + 4 - (pl.top - 3)));
    // Fires on every move while holding, even when the point lands where it already was.
    emit curveChanged();
}

void CurveEditWidget::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (m_static || event->button() != Qt::LeftButton) return;
    // With no hold, the release still reports captureReleased, unless the plot has no room.
    if (!m_holding && !plotUsable()) return;
    const bool wasHolding = m_holding;
    drop();
    // A slot on curveChanged may destroy the widget; the guard stops captureReleased from firing
    // on a deleted object.
    const QPointer<CurveEditWidget> alive(this);
    if (wasHolding) emit curveChanged();
    if (alive) emit captureReleased();
}

}  // namespace qel::controls
