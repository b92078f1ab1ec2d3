#pragma once
// The vertical level slider: a sunken 16-pixel groove at the left with a
// raised thumb (Max at the top), a ruler with Min, Max and zero marks and
// minor ticks, and the value label under the groove.

#include "rangewidget.h"

namespace qel::controls {

class LevelSliderWidget : public RangeWidget {
    Q_OBJECT
    Q_PROPERTY(short RulerTicks READ rulerTicks WRITE setRulerTicks)
public:
    explicit LevelSliderWidget(QWidget* parent = nullptr);

    short rulerTicks() const { return m_rulerTicks; }
    void setRulerTicks(short v) { m_rulerTicks = v; }

    // The thumb offset of a value and the value of a mouse y, for the
    // height of the last layout.
    int yFromValue(int v) const;
    short valueFromY(int y) const;

    void draw(gdi::Surface& dc, const gdi::Rect& bounds) override;
    QSize sizeHint() const override { return {60, 135}; }

protected:
    void layout(const gdi::Rect& bounds) override { m_bounds = bounds; }
    void stepped(short old) override { updatePosition(old, m_position); }
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void drawThumb(gdi::Surface& dc, int l, int t, int r, int b);
    void drawMark(gdi::Surface& dc, short value, int tickEnd, const QString& text);
    void updatePosition(short old, short now);

    short m_rulerTicks = 10;
    gdi::Rect m_bounds;
};

}  // namespace qel::controls
