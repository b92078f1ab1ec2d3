/*
 * Draws the library's pictures with QPainter: SpeechPicture maps a picture number to a size and to
 * a speaker or microphone drawing, and PictureWindow keeps one such image and paints it over its
 * rectangle. Shapes are given as fractions of the smaller side, so one drawing serves both 16 x 15
 * and 32 x 32.
 */
#include "pictures.h"

#include <QPainter>
#include <QPainterPath>

namespace vocalith {

namespace {

// A loudspeaker with sound waves (speak) or a microphone (listen), on a
// light face with a dark frame, in a square of side s.
void drawSpeaker(QPainter& p, qreal s) {
    p.setBrush(QColor(40, 60, 120));
    QPainterPath body;
    body.moveTo(0.12 * s, 0.38 * s);
    body.lineTo(0.30 * s, 0.38 * s);
    body.lineTo(0.52 * s, 0.18 * s);
    body.lineTo(0.52 * s, 0.82 * s);
    body.lineTo(0.30 * s, 0.62 * s);
    body.lineTo(0.12 * s, 0.62 * s);
    body.closeSubpath();
    p.drawPath(body);
    p.setBrush(Qt::NoBrush);
    // Pen width is s/16 but at least 1: s = 15 gives 1, s = 32 gives 2.
    p.setPen(QPen(QColor(40, 60, 120), qMax<qreal>(1, s / 16)));
    for (int i = 1; i <= 2; ++i) {
        const qreal r = 0.14 * s * i;
        // Angles are in sixteenths of a degree: each arc runs from -50 degrees over 100, opening
        // to the right. The radii are 0.14s and 0.28s, e.g. 4.48 and 8.96 for s = 32.
        p.drawArc(QRectF(0.56 * s - r, 0.5 * s - r, 2 * r, 2 * r), -50 * 16, 100 * 16);
    }
}

void drawMicrophone(QPainter& p, qreal s) {
    p.setBrush(QColor(120, 40, 40));
    p.drawRoundedRect(QRectF(0.38 * s, 0.12 * s, 0.24 * s, 0.46 * s), 0.12 * s, 0.12 * s);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(120, 40, 40), qMax<qreal>(1, s / 16)));
    // Starts at 180 degrees and sweeps 180, the lower half: the cradle under the capsule.
    p.drawArc(QRectF(0.28 * s, 0.28 * s, 0.44 * s, 0.44 * s), 180 * 16, 180 * 16);
    p.drawLine(QPointF(0.5 * s, 0.72 * s), QPointF(0.5 * s, 0.86 * s));
    p.drawLine(QPointF(0.36 * s, 0.86 * s), QPointF(0.64 * s, 0.86 * s));
}

QImage draw(QSize size, bool speak) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(236, 236, 228));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // For 16 x 15, s is 15, so the drawing fills a 15-pixel square and the last column keeps the
    // background.
    const qreal s = qMin(size.width(), size.height());
    if (speak)
        drawSpeaker(p, s);
    else
        drawMicrophone(p, s);
    // Antialiasing off for a crisp one-pixel frame; the -1 adjustment keeps the outline inside the
    // image.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor(90, 90, 90));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(QPoint(), size).adjusted(0, 0, -1, -1));
    return image;
}

}  // namespace

QImage SpeechPicture(int id) {
    switch (id) {
        case 101:
            return draw(QSize(16, 15), true);
        case 103:
            return draw(QSize(16, 15), false);
        case 203:
            return draw(QSize(32, 32), true);
        case 208:
            return draw(QSize(32, 32), false);
        default:
            return {};
    }
}

PictureWindow::PictureWindow(int pictureId, const QString& accessibleName)
    : m_picture(SpeechPicture(pictureId)) {
    setAccessibleName(accessibleName);
}

void PictureWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(Qt::black);
    p.setBrush(Qt::white);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    // drawImage stretches the picture to the window's rectangle.
    p.drawImage(rect(), m_picture);
}

}  // namespace vocalith
