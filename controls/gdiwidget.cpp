#include "gdiwidget.h"

#include <QGuiApplication>
#include <QPainter>

// Q_INIT_RESOURCE must stand outside any namespace.
static void initTonalisResources() {
    Q_INIT_RESOURCE(controls);
}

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
    // Capture as the platform means it. A hidden widget cannot hold the
    // mouse, nor can one on the offscreen platform; Qt's own grab during a
    // press serves there.
    if (isVisible() && QGuiApplication::platformName() != QLatin1String("offscreen")) grabMouse();
}

}  // namespace qel::controls
