/*
 * Draws the knob as a face picture with one colour keyed out, a dot placed by the range mapping
 * around a centre 3 pixels above the middle, and the value label below. While the left button is
 * held, each move turns the cursor point into a position. A change repaints only the old and new
 * dot areas and the label strip, then reports the new position.
 */
#include "knobwidget.h"

#include "rangemath.h"

#include <QMouseEvent>

namespace qel::controls {

namespace {
// Pixels of this colour in the face picture are left out. kDotRadius is the dot's distance from
// the centre, in pixels.
constexpr gdi::ColorRef kKey = gdi::rgb(255, 255, 0);
constexpr int kDotRadius = 6;
}  // namespace

void drawTransparentBitmap(gdi::Surface& dc, const QImage& bmp, int x, int y, gdi::ColorRef key) {
    const int w = bmp.width(), h = bmp.height();
    // Mask: white where the key colour is, black elsewhere.
    const QImage mask = gdi::monochromeMask(bmp, key);
    // The picture with its key pixels turned black.
    QImage image = bmp.convertToFormat(QImage::Format_RGB32);
    // Wherever the mask is white, the picture is cleared, so its key pixels become black.
    gdi::Surface(image).bitBlt(0, 0, w, h, mask, 0, 0, gdi::Rop::DstAndNotSrc);
    // What lies under it, kept where the key was and black elsewhere, then
    // the picture laid in.
    QImage result = dc.image().copy(x, y, w, h).convertToFormat(QImage::Format_RGB32);
    gdi::Surface out(result);
    // SrcAnd keeps the background only under white mask pixels. SrcInvert then XORs in the
    // picture, which is black exactly there, so key pixels show the background and all others show
    // the picture.
    out.bitBlt(0, 0, w, h, mask, 0, 0, gdi::Rop::SrcAnd);
    out.bitBlt(0, 0, w, h, image, 0, 0, gdi::Rop::SrcInvert);
    dc.bitBlt(x, y, w, h, result, 0, 0, gdi::Rop::SrcCopy);
}

KnobWidget::KnobWidget(QWidget* parent)
    : RangeWidget(parent), m_backColor(gdi::sysColor(gdi::SysColor::ButtonFace)) {
    m_min = -10;
    m_max = 10;
    m_position = 0;
    // The resource is loaded here because the base constructor has already registered it.
    m_face = QImage(QStringLiteral(":/tonalis/knob.xpm")).convertToFormat(QImage::Format_RGB32);
    setAccessibleName(QStringLiteral("Knob"));
    layout(clientBounds());
}

void KnobWidget::setBackColor(uint c) {
    m_backColor = c;
    update();
}

void KnobWidget::layout(const gdi::Rect& bounds) {
    m_bounds = bounds;
    // For 60 by 60 bounds the centre is (30, 27).
    m_centre = QPoint((bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2 - 3);
}

QPoint KnobWidget::pointFromPosition(int p, int r) const {
    return controls::pointFromPosition(p, m_min, m_max, m_centre, r);
}

QPoint KnobWidget::dotCentre() const {
    return pointFromPosition(m_position, kDotRadius);
}

short KnobWidget::positionFromPoint(QPoint p) const {
    return controls::positionFromPoint(p.x(), p.y(), m_centre, m_min, m_max);
}

void KnobWidget::draw(gdi::Surface& dc, const gdi::Rect& bounds) {
    layout(bounds);
    const gdi::Brush back = gdi::solidBrush(m_backColor);
    dc.fillRect(bounds, back);
    dc.selectFont(gdi::msSansSerif8());
    dc.selectPen(gdi::nullPen());
    dc.selectBrush(back);

    const int w = m_face.width(), h = m_face.height();
    const int bx = m_centre.x() - w / 2, by = m_centre.y() - h / 2;
    drawTransparentBitmap(dc, m_face, bx, by, kKey);
    // The bands around the picture's square.
    dc.fillRect({bounds.left, bounds.top, bounds.right, by}, back);
    dc.fillRect({bounds.left, by + h, bounds.right, bounds.bottom}, back);
    dc.fillRect({bounds.left, by, bx, by + h}, back);
    dc.fillRect({bx + w, by, bounds.right, by + h}, back);

    dc.setTextAlign(gdi::TextAlign::CenterTop);
    dc.setBkMode(gdi::BkMode::Transparent);
    drawDot(dc);
    dc.textOut(m_centre.x(), m_centre.y() + h / 2 - 3, label());

    dc.selectPen(gdi::nullPen());
    dc.selectBrush(gdi::nullBrush());
}

void KnobWidget::drawDot(gdi::Surface& dc) {
    // The dot is red while m_focus is set and shadow-coloured otherwise.
    dc.selectBrush(gdi::solidBrush(m_focus ? gdi::rgb(255, 0, 0)
                                           : gdi::sysColor(gdi::SysColor::ButtonShadow)));
    dc.selectPen(gdi::blackPen());
    const QPoint p = dotCentre();
    dc.ellipse(p.x() - 2, p.y() - 2, p.x() + 2, p.y() + 2);
}

void KnobWidget::invalidateDot(short p) {
    const QPoint d = pointFromPosition(p, kDotRadius);
    update(QRect(d.x() - 2, d.y() - 2, 4, 4));
    // A full-width strip from near the face's lower edge down to the bottom, where the value label
    // is drawn.
    const int top = (m_bounds.top + m_face.height() + m_bounds.bottom) / 2 - 4;
    update(QRect(m_bounds.left, top, m_bounds.width(), m_bounds.bottom - top));
}

// Repaints everything and reports the position; the old value is ignored.
void KnobWidget::stepped(short) {
    update();
    firePositionChanged(m_position);
}

void KnobWidget::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    // The press alone changes nothing.
    m_dragging = true;
    grabIfShown();
}

void KnobWidget::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (!m_dragging) return;
    const short old = m_position;
    // Only the cursor's place around the centre counts, never where the press began.
    m_position = positionFromPoint(event->position().toPoint());
    if (m_position == old) return;
    // The old dot is invalidated before the signal; the new one is invalidated after it, and only
    // if no slot destroyed the widget.
    invalidateDot(old);
    const QPointer<KnobWidget> alive(this);
    firePositionChanged(m_position);
    if (alive) invalidateDot(m_position);
}

void KnobWidget::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    // Only the left button ends a drag; other buttons leave it running.
    if (event->button() != Qt::LeftButton) return;
    m_dragging = false;
    releaseMouse();
}

}  // namespace qel::controls
