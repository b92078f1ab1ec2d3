/*
 * Draws a vertical slider: a sunken 16 pixel groove on the left holding the thumb, a ruler of
 * marks to its right, and the value label in the bottom 14 rows. Each value maps through
 * yFromValue to the top of a 20 row band holding the thumb. A press jumps the thumb to the cursor
 * and a drag follows it; each change repaints the old and new bands and the label row, then
 * reports the position.
 */
#include "levelsliderwidget.h"

#include "rangemath.h"

#include <QMouseEvent>

namespace qel::controls {

LevelSliderWidget::LevelSliderWidget(QWidget* parent) : RangeWidget(parent) {
    m_min = 0;
    m_max = 100;
    m_position = 50;
    setAccessibleName(QStringLiteral("Level slider"));
    layout(clientBounds());
}

int LevelSliderWidget::yFromValue(int v) const {
    return controls::yFromValue(v, m_min, m_max, m_bounds.bottom);
}

short LevelSliderWidget::valueFromY(int y) const {
    return controls::valueFromY(y, m_min, m_max, m_position, m_bounds.bottom);
}

void LevelSliderWidget::draw(gdi::Surface& dc, const gdi::Rect& bounds) {
    layout(bounds);
    const int H = bounds.bottom;
    const gdi::Brush shadow = gdi::solidBrush(gdi::sysColor(gdi::SysColor::ButtonShadow));
    const gdi::Brush face = gdi::solidBrush(gdi::sysColor(gdi::SysColor::ButtonFace));

    // Groove.
    dc.selectPen(gdi::nullPen());
    dc.selectBrush(shadow);
    // The groove runs down to 14 rows above the bottom, white on the bottom and right and black on
    // the top and left, so it looks sunken.
    dc.rectangle(0, 0, 16, H - 14);
    dc.selectPen(gdi::whitePen());
    dc.moveTo(0, H - 15);
    dc.lineTo(15, H - 15);
    dc.lineTo(15, 0);
    dc.selectPen(gdi::blackPen());
    dc.lineTo(0, 0);
    dc.lineTo(0, H - 14);

    // Ruler background, thumb, label area.
    dc.selectBrush(face);
    dc.selectPen(gdi::nullPen());
    dc.rectangle(16, 0, bounds.right + 1, H + 1);
    const int t = yFromValue(m_position);
    // The thumb fills rows t+1 to t+19 of its band, so its grip lies 10 rows down, level with the
    // ruler ticks.
    drawThumb(dc, 1, t + 1, 15, t + 19);
    dc.selectBrush(face);
    dc.selectPen(gdi::nullPen());
    // Painted after the thumb, so a thumb near the bottom is cut off above the label row.
    dc.rectangle(0, H - 14, 17, H + 1);

    dc.selectFont(gdi::msSansSerif8());
    dc.setBkMode(gdi::BkMode::Transparent);
    dc.setTextAlign(gdi::TextAlign::LeftTop);
    dc.textOut(bounds.left, H - 14, label());

    dc.selectPen(gdi::blackPen());
    drawMark(dc, m_min, 22, markText(m_min, m_scale));
    drawMark(dc, m_max, 22, markText(m_max, m_scale));
    // The zero mark needs a range that strictly spans zero; for 0 to 100 the Min mark already
    // stands at zero.
    if (m_max > 0 && m_min < 0) drawMark(dc, 0, 22, QStringLiteral("0"));
    for (int v : minorTickValues(m_min, m_max, m_rulerTicks)) {
        const int y = yFromValue(v) + 10;
        dc.moveTo(16, y);
        dc.lineTo(19, y);
    }

    dc.selectPen(gdi::nullPen());
    dc.selectBrush(gdi::nullBrush());
}

void LevelSliderWidget::drawMark(gdi::Surface& dc, short value, int tickEnd, const QString& text) {
    const int y = yFromValue(value);
    dc.moveTo(16, y + 10);
    dc.lineTo(tickEnd, y + 10);
    // The text sits 6 rows above the tick, 2 pixels past its end.
    dc.textOut(24, y + 4, text);
}

void LevelSliderWidget::drawThumb(gdi::Surface& dc, int l, int t, int r, int b) {
    const int m = (t + b) / 2;
    dc.selectPen(gdi::nullPen());
    dc.rectangle(l, t, r, b);
    // selectBrush returns the brush it replaced; restoring it afterwards leaves the body brush
    // selected for later calls.
    const gdi::Brush selected = dc.selectBrush(gdi::solidBrush(
        m_focus ? gdi::rgb(160, 0, 0) : gdi::sysColor(gdi::SysColor::ButtonShadow)));
    dc.rectangle(l + 4, m - 1, r - 3, m + 3);
    dc.selectBrush(selected);

    dc.selectPen(gdi::whitePen());
    dc.moveTo(l, b - 1);
    dc.lineTo(l, t);
    dc.lineTo(r - 1, t);
    dc.selectPen(gdi::blackPen());
    dc.lineTo(r - 1, b);
    dc.lineTo(l, b);

    dc.selectPen(gdi::solidPen(gdi::sysColor(gdi::SysColor::ButtonShadow)));
    dc.moveTo(l + 3, m - 2);
    dc.lineTo(r - 3, m - 2);
    dc.selectPen(gdi::whitePen());
    dc.moveTo(l + 3, m + 2);
    dc.lineTo(r - 3, m + 2);
}

void LevelSliderWidget::updatePosition(short old, short now) {
    const int yo = yFromValue(old), yn = yFromValue(now);
    update(QRect(0, yo, 16, 20));
    update(QRect(0, yn, 16, 20));
    // The bottom row holds the label, which is repainted as well.
    update(QRect(0, m_bounds.bottom - 14, m_bounds.right, 14));
    firePositionChanged(now);
}

void LevelSliderWidget::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    const short old = m_position;
    grabIfShown();
    m_dragging = true;
    m_position = valueFromY(event->position().toPoint().y());
    // Fires on every press, changed or not.
    updatePosition(old, m_position);
}

void LevelSliderWidget::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (!m_dragging) return;
    const short old = m_position;
    m_position = valueFromY(event->position().toPoint().y());
    // A move fires only when the value changes, unlike a press.
    if (m_position != old) updatePosition(old, m_position);
}

void LevelSliderWidget::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    // Only the left button ends the drag.
    if (event->button() != Qt::LeftButton) return;
    releaseMouse();
    m_dragging = false;
}

}  // namespace qel::controls
