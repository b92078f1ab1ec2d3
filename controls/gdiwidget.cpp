#include "gdiwidget.h"

#include <QPainter>

// Q_INIT_RESOURCE must stand outside any namespace.
static void initTonalisResources() { Q_INIT_RESOURCE(controls); }

namespace qel::controls {

void initControlResources() {
    static const bool done = (initTonalisResources(), true);
    Q_UNUSED(done);
}

GdiWidget::GdiWidget(QWidget* parent) : QWidget(parent) {
    initControlResources();
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
}

QImage GdiWidget::render() {
    QImage img(qMax(width(), 1), qMax(height(), 1), QImage::Format_RGB32);
    img.fill(Qt::black);
    gdi::Surface dc(img);
    draw(dc, clientBounds());
    return img;
}

void GdiWidget::paintEvent(QPaintEvent*) {
    const QImage img = render();
    QPainter p(this);
    p.drawImage(0, 0, img);
}

void GdiWidget::resizeEvent(QResizeEvent* event) {
    layout(clientBounds());
    QWidget::resizeEvent(event);
}

void GdiWidget::grabIfShown() {
    // Capture as the platform means it; a hidden widget cannot hold the
    // mouse, and Qt's own grab during a press serves there.
    if (isVisible())
        grabMouse();
}

}  // namespace qel::controls
