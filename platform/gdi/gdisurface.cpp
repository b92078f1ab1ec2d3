/*
 * Draws GDI-style primitives in software on a 32-bit RGB QImage. A Surface keeps device-context
 * state: the selected pen, brush and font, background colour and mode, text colour, alignment and
 * current position. Each select or set call returns the previous value, so callers can restore it.
 * Lines, rectangles, ellipses, fills and block transfers write pixels straight into scanlines,
 * clipping each pixel or span to the image. Only text goes through QPainter, with antialiasing off
 * so output stays pixel-exact, and colours convert through their red, green and blue parts only.
 */
#include "gdisurface.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <algorithm>
#include <cstdlib>
#include <utility>

namespace qel::gdi {

QRgb toQRgb(ColorRef c) {
    return qRgb(redOf(c), greenOf(c), blueOf(c));
}

ColorRef fromQRgb(QRgb c) {
    return rgb(qRed(c), qGreen(c), qBlue(c));
}

ColorRef sysColor(SysColor which) {
    // For each listed SysColor this path returns before the palette is read.
    if (!qGuiApp) {
        // Without an application there is no palette: the classic colours.
        switch (which) {
            case SysColor::ButtonFace:
                return rgb(192, 192, 192);
            case SysColor::ButtonShadow:
                return rgb(128, 128, 128);
            case SysColor::ButtonHighlight:
                return rgb(255, 255, 255);
        }
    }
    const QPalette pal = QGuiApplication::palette();
    switch (which) {
        case SysColor::ButtonFace:
            return fromQRgb(pal.color(QPalette::Button).rgb());
        case SysColor::ButtonShadow:
            return fromQRgb(pal.color(QPalette::Dark).rgb());
        case SysColor::ButtonHighlight:
            return fromQRgb(pal.color(QPalette::Light).rgb());
    }
    // Reached only by a value outside the enumeration.
    return 0;
}

QFont msSansSerif8() {
    QFont f(QStringLiteral("DejaVu Sans"));
    // 8 pt at 96 dpi is 11 pixels; fixed in pixels so the layout does not
    // move with the screen's dpi, as the controls paint at a ratio of 1.
    f.setPixelSize(11);
    f.setStyleStrategy(QFont::NoAntialias);
    return f;
}

Surface::Surface(QImage& image) : m_image(image), m_font(msSansSerif8()) {
    // Every pixel write casts scanlines to QRgb, which needs a format of 32 bits per pixel.
    if (m_image.format() != QImage::Format_RGB32)
        m_image = m_image.convertToFormat(QImage::Format_RGB32);
}

Pen Surface::selectPen(const Pen& pen) {
    Pen old = m_pen;
    m_pen = pen;
    // Restarting the dot pattern makes a newly selected dotted pen begin with a drawn pixel.
    m_dotPhase = 0;
    return old;
}

Brush Surface::selectBrush(const Brush& brush) {
    Brush old = m_brush;
    m_brush = brush;
    return old;
}

QFont Surface::selectFont(const QFont& font) {
    QFont old = m_font;
    m_font = font;
    // Text must stay aliased like the rest of the drawing, whatever font is selected.
    m_font.setStyleStrategy(QFont::NoAntialias);
    return old;
}

ColorRef Surface::setBkColor(ColorRef c) {
    return std::exchange(m_bkColor, c);
}
BkMode Surface::setBkMode(BkMode mode) {
    return std::exchange(m_bkMode, mode);
}
ColorRef Surface::setTextColor(ColorRef c) {
    return std::exchange(m_textColor, c);
}
TextAlign Surface::setTextAlign(TextAlign align) {
    return std::exchange(m_align, align);
}

void Surface::plot(int x, int y, QRgb c) {
    if (x < 0 || y < 0 || x >= m_image.width() || y >= m_image.height()) return;
    reinterpret_cast<QRgb*>(m_image.scanLine(y))[x] = c;
}

// Covers the half-open range [x0, x1) on row y, clipped to the image; an empty or wholly clipped
// range writes nothing.
void Surface::span(int x0, int x1, int y, QRgb c) {
    if (y < 0 || y >= m_image.height()) return;
    x0 = std::max(x0, 0);
    x1 = std::min(x1, m_image.width());
    if (x0 >= x1) return;
    QRgb* line = reinterpret_cast<QRgb*>(m_image.scanLine(y));
    std::fill(line + x0, line + x1, c);
}

// Right and bottom are exclusive: fillArea(0, 0, 3, 2, c) colours six pixels.
void Surface::fillArea(int left, int top, int right, int bottom, QRgb c) {
    top = std::max(top, 0);
    bottom = std::min(bottom, m_image.height());
    for (int y = top; y < bottom; ++y) span(left, right, y, c);
}

// m_dotPhase carries over between calls, so a dotted line keeps its rhythm through successive
// lineTo segments and polyline vertices.
void Surface::drawSegment(QPoint from, QPoint to) {
    if (m_pen.style == Pen::Null) return;
    const QRgb on = toQRgb(m_pen.color);
    const QRgb off = toQRgb(m_bkColor);
    // Bresenham, stopping before the end point.
    int x = from.x(), y = from.y();
    const int dx = std::abs(to.x() - x), dy = -std::abs(to.y() - y);
    const int sx = x < to.x() ? 1 : -1, sy = y < to.y() ? 1 : -1;
    int err = dx + dy;
    // As the end point is never drawn, a segment of zero length draws nothing and joined segments
    // do not draw their shared vertex twice.
    while (x != to.x() || y != to.y()) {
        if (m_pen.style == Pen::Solid) {
            plot(x, y, on);
        } else {
            // One pixel on, one off; the gaps take the background colour
            // unless the background is transparent.
            if (m_dotPhase == 0)
                plot(x, y, on);
            else if (m_bkMode == BkMode::Opaque)
                plot(x, y, off);
            m_dotPhase ^= 1;
        }
        // err tracks the distance from the ideal line. Because dy is negative, a step in x is
        // taken when e2 >= dy and a step in y when e2 <= dx, and both together make a diagonal
        // step.
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

void Surface::lineTo(int x, int y) {
    drawSegment(m_pos, QPoint(x, y));
    m_pos = QPoint(x, y);
}

void Surface::polyline(const QList<QPoint>& points) {
    // Unlike lineTo, polyline leaves the current position unchanged, and its last point, like
    // every end point, stays undrawn.
    m_dotPhase = 0;
    for (qsizetype i = 1; i < points.size(); ++i) drawSegment(points[i - 1], points[i]);
}

void Surface::rectangle(int left, int top, int right, int bottom) {
    if (right < left) std::swap(left, right);
    if (bottom < top) std::swap(top, bottom);
    // With no pen, the fill covers one pixel less on the right and bottom: (0, 0, 10, 10) fills
    // columns and rows 0 to 8.
    if (m_pen.style == Pen::Null) {
        if (m_brush.style != Brush::Null)
            fillArea(left, top, right - 1, bottom - 1, toQRgb(m_brush.color));
        return;
    }
    if (right - left <= 0 || bottom - top <= 0) return;
    if (m_brush.style != Brush::Null)
        fillArea(left + 1, top + 1, right - 1, bottom - 1, toQRgb(m_brush.color));
    const QRgb pen = toQRgb(m_pen.color);
    // The outline takes the outermost pixels of [left, right) by [top, bottom). For (0, 0, 4, 3)
    // that is rows 0 and 2 and columns 0 and 3, around an interior of the two pixels (1, 1) and
    // (2, 1).
    span(left, right, top, pen);
    span(left, right, bottom - 1, pen);
    fillArea(left, top, left + 1, bottom, pen);
    fillArea(right - 1, top, right, bottom, pen);
}

void Surface::ellipse(int left, int top, int right, int bottom) {
    if (right < left) std::swap(left, right);
    if (bottom < top) std::swap(top, bottom);
    const bool pen = m_pen.style != Pen::Null;
    // Without a pen the box shrinks by one pixel, matching the area rectangle fills.
    const int w = right - left - (pen ? 0 : 1), h = bottom - top - (pen ? 0 : 1);
    if (w <= 0 || h <= 0) return;
    // Pixels whose centre lies inside the ellipse inscribed in the box; the
    // outline is every inside pixel with a neighbour outside.
    const double rx = w / 2.0, ry = h / 2.0;
    QList<int> from(h), to(h);
    for (int row = 0; row < h; ++row) {
        const double ny = (row + 0.5 - ry) / ry;
        // The inside pixels of each row are kept as one run from a to b, and a == w marks an empty
        // row, which gets from == to == w. For w = h = 4, row 0 has ny = -0.75, and only columns 1
        // and 2 satisfy nx*nx + ny*ny <= 1, so that row's run is columns 1 to 2.
        int a = w, b = w;
        for (int col = 0; col < w; ++col) {
            const double nx = (col + 0.5 - rx) / rx;
            if (nx * nx + ny * ny <= 1.0) {
                if (a == w) a = col;
                b = col + 1;
            }
        }
        from[row] = a;
        to[row] = a == w ? w : b;
    }
    auto inside = [&](int col, int row) {
        return row >= 0 && row < h && col >= from[row] && col < to[row];
    };
    const QRgb penColor = toQRgb(m_pen.color), brushColor = toQRgb(m_brush.color);
    for (int row = 0; row < h; ++row) {
        for (int col = from[row]; col < to[row]; ++col) {
            // Four-neighbour test: a pixel at the top or bottom of the shape, or at either end of
            // its row's run, is drawn with the pen.
            const bool edge = !inside(col - 1, row) || !inside(col + 1, row) ||
                              !inside(col, row - 1) || !inside(col, row + 1);
            if (pen && edge)
                plot(left + col, top + row, penColor);
            else if (m_brush.style != Brush::Null)
                plot(left + col, top + row, brushColor);
        }
    }
}

void Surface::fillRect(const Rect& r, const Brush& brush) {
    // Uses only the given brush, never the selected pen, and treats right and bottom as exclusive.
    if (brush.style == Brush::Null) return;
    fillArea(r.left, r.top, r.right, r.bottom, toQRgb(brush.color));
}

void Surface::textOut(int x, int y, const QString& text) {
    if (text.isEmpty()) return;
    const QFontMetrics fm(m_font);
    const int w = fm.horizontalAdvance(text);
    // y is the top of the text cell and the baseline sits at y plus the ascent; CenterTop centres
    // only horizontally.
    const int left = m_align == TextAlign::CenterTop ? x - w / 2 : x;
    // An opaque background paints the full advance width by the font height before the glyphs are
    // drawn.
    if (m_bkMode == BkMode::Opaque) fillArea(left, y, left + w, y + fm.height(), toQRgb(m_bkColor));
    QPainter p(&m_image);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, false);
    p.setFont(m_font);
    p.setPen(QColor(toQRgb(m_textColor)));
    p.drawText(QPoint(left, y + fm.ascent()), text);
}

void Surface::bitBlt(int x, int y, int w, int h, const QImage& srcImage, int sx, int sy, Rop rop) {
    const QImage src = srcImage.format() == QImage::Format_RGB32
                           ? srcImage
                           : srcImage.convertToFormat(QImage::Format_RGB32);
    for (int row = 0; row < h; ++row) {
        const int dy = y + row, syy = sy + row;
        // Each pixel is clipped against both images, so parts off either edge are skipped rather
        // than shifted.
        if (dy < 0 || dy >= m_image.height() || syy < 0 || syy >= src.height()) continue;
        QRgb* d = reinterpret_cast<QRgb*>(m_image.scanLine(dy));
        const QRgb* s = reinterpret_cast<const QRgb*>(src.constScanLine(syy));
        for (int col = 0; col < w; ++col) {
            const int dx = x + col, sxx = sx + col;
            if (dx < 0 || dx >= m_image.width() || sxx < 0 || sxx >= src.width()) continue;
            // Raster operations work on the red, green and blue bits only, and alpha is forced
            // opaque on write. SrcInvert of 0x00FF00 onto 0xFF0000 gives 0xFFFF00.
            const QRgb sv = s[sxx] & 0xFFFFFF, dv = d[dx] & 0xFFFFFF;
            QRgb out = sv;
            switch (rop) {
                case Rop::SrcCopy:
                    out = sv;
                    break;
                case Rop::SrcAnd:
                    out = dv & sv;
                    break;
                case Rop::SrcInvert:
                    out = dv ^ sv;
                    break;
                case Rop::DstAndNotSrc:
                    out = dv & ~sv;
                    break;
            }
            d[dx] = 0xFF000000u | (out & 0xFFFFFF);
        }
    }
}

// Pixels equal to the key colour become white and all others black, so a bitBlt of the mask with
// SrcAnd keeps the destination under key pixels and blacks out the rest.
QImage monochromeMask(const QImage& srcImage, ColorRef key) {
    const QImage src = srcImage.convertToFormat(QImage::Format_RGB32);
    QImage mask(src.size(), QImage::Format_RGB32);
    const QRgb k = toQRgb(key) & 0xFFFFFF;
    for (int y = 0; y < src.height(); ++y) {
        const QRgb* s = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        QRgb* m = reinterpret_cast<QRgb*>(mask.scanLine(y));
        for (int x = 0; x < src.width(); ++x)
            m[x] = (s[x] & 0xFFFFFF) == k ? 0xFFFFFFFFu : 0xFF000000u;
    }
    return mask;
}

}  // namespace qel::gdi
