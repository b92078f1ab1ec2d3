#pragma once
// Base of the three controls: a widget that paints through the drawing
// surface into an image at a pixel ratio of 1 and shows that image, so the
// same drawing serves the window, offscreen snapshots and the tests.

#include "gdisurface.h"

#include <QImage>
#include <QWidget>

namespace qel::controls {

class GdiWidget : public QWidget {
    Q_OBJECT
public:
    explicit GdiWidget(QWidget* parent = nullptr);

    // The control as it would show at its current size.
    QImage render();
    // Draws the whole control into bounds; also remembers the geometry that
    // the mouse handling works from.
    virtual void draw(gdi::Surface& dc, const gdi::Rect& bounds) = 0;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Works out the geometry for bounds without drawing, so input arriving
    // before the first paint uses the right places.
    virtual void layout(const gdi::Rect& bounds) = 0;
    gdi::Rect clientBounds() const { return {0, 0, width(), height()}; }
    void grabIfShown();
};

// Registers the module's images (knob face, toolbox pictures); safe to call again.
void initControlResources();

}  // namespace qel::controls
