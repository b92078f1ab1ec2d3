#pragma once
// The rotary knob: a face picture with a dot that travels 270 degrees
// clockwise from the lower left (Min) over the top to the lower right (Max),
// and the value label below. Turned by dragging, the wheel and keys.

#include "rangewidget.h"

#include <QImage>

namespace qel::controls {

class KnobWidget : public RangeWidget {
    Q_OBJECT
    Q_PROPERTY(uint BackColor READ backColor WRITE setBackColor)
public:
    explicit KnobWidget(QWidget* parent = nullptr);

    // A colour as the platform stores it, used as plain RGB (the high byte
    // is ignored); the button face colour at creation.
    uint backColor() const { return m_backColor; }
    void setBackColor(uint c);

    QPoint centre() const { return m_centre; }
    QPoint dotCentre() const;
    // Where the dot of position p stands, at distance r from the centre.
    QPoint pointFromPosition(int p, int r) const;
    short positionFromPoint(QPoint p) const;

    void draw(gdi::Surface& dc, const gdi::Rect& bounds) override;
    QSize sizeHint() const override { return {60, 60}; }

protected:
    void layout(const gdi::Rect& bounds) override;
    void stepped(short old) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void drawDot(gdi::Surface& dc);
    void invalidateDot(short p);

    uint m_backColor;
    gdi::Rect m_bounds;
    QPoint m_centre;
    QImage m_face;
};

// Draws bmp at (x, y) with every pixel of colour key left out, by the
// platform's mask-and-invert blits.
void drawTransparentBitmap(gdi::Surface& dc, const QImage& bmp, int x, int y, gdi::ColorRef key);

}  // namespace qel::controls
