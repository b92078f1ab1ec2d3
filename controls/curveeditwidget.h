#pragma once
// The curve editor: a polyline over the unit square on a black field with a
// dotted grid. Points are dragged with the left button, added by clicking
// where there is none, removed by the right button or by dragging them far
// out; the first and last point always stay.

#include "curve.h"
#include "gdiwidget.h"

namespace qel::controls {

class CurveEditWidget : public GdiWidget {
    Q_OBJECT
    Q_PROPERTY(short HorizontalLines READ horizontalLines WRITE setHorizontalLines)
    Q_PROPERTY(short VerticalLines READ verticalLines WRITE setVerticalLines)
    Q_PROPERTY(bool Static READ isStatic WRITE setStatic)
public:
    explicit CurveEditWidget(QWidget* parent = nullptr);

    short horizontalLines() const { return m_horizontalLines; }
    short verticalLines() const { return m_verticalLines; }
    bool isStatic() const { return m_static; }
    // Each repaints the whole control.
    void setHorizontalLines(short v);
    void setVerticalLines(short v);
    void setStatic(bool v);

    // The host's methods: adding shows at the next repaint and fires
    // nothing; Reset empties the curve (it does not go back to the two
    // default points), drops a held point and repaints.
    void addPoint(float x, float y) { m_curve.addPoint(x, y); }
    float evaluateAt(float fX) const { return m_curve.evaluateAt(fX); }
    void reset();
    // Back to the two points of a new control, (0, 0) and (1, 1).
    void restoreDefaultPoints();
    void getPoint(short nIndex, float& fX, float& fY) const { m_curve.getPoint(nIndex, fX, fY); }
    short getNumberOfPoints() const { return m_curve.getNumberOfPoints(); }

    const Curve& curve() const { return m_curve; }
    gdi::Rect plotRect() const { return m_plot; }
    bool isHolding() const { return m_holding; }

    void draw(gdi::Surface& dc, const gdi::Rect& bounds) override;
    QSize sizeHint() const override { return {101, 101}; }

signals:
    void curveChanged();
    void captureReleased();

protected:
    void layout(const gdi::Rect& bounds) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool plotUsable() const;
    void leftDown(QPoint p);
    void rightDown(QPoint p);
    void drop();

    Curve m_curve;
    short m_horizontalLines = 0;
    short m_verticalLines = 0;
    bool m_static = false;
    gdi::Rect m_plot;
    // The point being dragged; only valid while m_holding. Every removal
    // drops the hold first when it takes this point.
    Curve::Iterator m_held;
    bool m_holding = false;
    float m_lowerBound = 0, m_upperBound = 0;
    float m_leftX = 0, m_rightX = 0;
};

}  // namespace qel::controls
