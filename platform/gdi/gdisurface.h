#pragma once
// A small device context over a QImage with the Windows drawing rules the
// controls' coordinates assume: no antialiasing, lines without their end
// point, filled shapes without their right and bottom edge (one pixel less
// again without a pen), dotted pens whose gaps take the background colour,
// and bit-block transfers with raster operations.

#include <QFont>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <cstdint>

namespace qel::gdi {

// 0x00BBGGRR, as the platform stores colours.
using ColorRef = std::uint32_t;

constexpr ColorRef rgb(int r, int g, int b) {
    return ColorRef(r & 0xFF) | (ColorRef(g & 0xFF) << 8) | (ColorRef(b & 0xFF) << 16);
}
constexpr int redOf(ColorRef c) {
    return int(c & 0xFF);
}
constexpr int greenOf(ColorRef c) {
    return int((c >> 8) & 0xFF);
}
constexpr int blueOf(ColorRef c) {
    return int((c >> 16) & 0xFF);
}
// The high byte (system colour flag and the like) is ignored.
QRgb toQRgb(ColorRef c);
ColorRef fromQRgb(QRgb c);

// Button face, shadow and highlight come from the application palette
// (Button, Dark, Light) so the controls follow the desktop's colours.
enum class SysColor { ButtonFace, ButtonShadow, ButtonHighlight };
ColorRef sysColor(SysColor which);

// A rectangle as the platform gives it: right and bottom lie outside.
struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    QRect toQRect() const { return QRect(left, top, right - left, bottom - top); }
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct Pen {
    enum Style { Solid, Dot, Null };
    Style style = Solid;
    ColorRef color = 0;
};
struct Brush {
    enum Style { Solid, Null };
    Style style = Solid;
    ColorRef color = 0;
};

inline Pen solidPen(ColorRef c) {
    return {Pen::Solid, c};
}
inline Pen dotPen(ColorRef c) {
    return {Pen::Dot, c};
}
inline Brush solidBrush(ColorRef c) {
    return {Brush::Solid, c};
}
// Stock objects.
inline Pen blackPen() {
    return {Pen::Solid, rgb(0, 0, 0)};
}
inline Pen whitePen() {
    return {Pen::Solid, rgb(255, 255, 255)};
}
inline Pen nullPen() {
    return {Pen::Null, 0};
}
inline Brush nullBrush() {
    return {Brush::Null, 0};
}

// "MS Sans Serif" 8 pt, the dialog and control font, as DejaVu Sans at the
// pixel height it has at 96 dpi.
QFont msSansSerif8();

enum class BkMode { Transparent, Opaque };
enum class TextAlign { LeftTop, CenterTop };

enum class Rop : std::uint32_t {
    SrcCopy = 0x00CC0020,
    SrcAnd = 0x008800C6,
    SrcInvert = 0x00660046,
    DstAndNotSrc = 0x00220326,
};

class Surface {
public:
    // Draws into image, which must stay alive and keep its size; it is
    // converted to 32-bit RGB if it is in another format.
    explicit Surface(QImage& image);

    QImage& image() { return m_image; }
    int width() const { return m_image.width(); }
    int height() const { return m_image.height(); }

    Pen selectPen(const Pen& pen);
    Brush selectBrush(const Brush& brush);
    QFont selectFont(const QFont& font);
    ColorRef setBkColor(ColorRef c);
    BkMode setBkMode(BkMode mode);
    ColorRef setTextColor(ColorRef c);
    TextAlign setTextAlign(TextAlign align);

    // Starts a new figure: a dotted pen begins again with a dot.
    void moveTo(int x, int y) {
        m_pos = QPoint(x, y);
        m_dotPhase = 0;
    }
    QPoint currentPosition() const { return m_pos; }
    // From the current position to (x, y), leaving (x, y) out; (x, y)
    // becomes the current position.
    void lineTo(int x, int y);
    void polyline(const QList<QPoint>& points);
    // Outline in the pen, inside in the brush, both within
    // (left, top)..(right - 1, bottom - 1); without a pen only the brush
    // fills (left, top)..(right - 2, bottom - 2).
    void rectangle(int left, int top, int right, int bottom);
    void ellipse(int left, int top, int right, int bottom);
    // Fills (left, top)..(right - 1, bottom - 1); no pen involved.
    void fillRect(const Rect& r, const Brush& brush);
    void textOut(int x, int y, const QString& text);
    void bitBlt(int x, int y, int w, int h, const QImage& src, int sx, int sy, Rop rop);

    QRgb pixel(int x, int y) const { return m_image.pixel(x, y); }

private:
    void plot(int x, int y, QRgb c);
    void span(int x0, int x1, int y, QRgb c);  // x0..x1 - 1
    void fillArea(int left, int top, int right, int bottom, QRgb c);
    void drawSegment(QPoint from, QPoint to);

    QImage& m_image;
    QPoint m_pos;
    Pen m_pen = blackPen();
    Brush m_brush = solidBrush(rgb(255, 255, 255));
    QFont m_font;
    ColorRef m_bkColor = rgb(255, 255, 255);
    ColorRef m_textColor = rgb(0, 0, 0);
    BkMode m_bkMode = BkMode::Opaque;
    TextAlign m_align = TextAlign::LeftTop;
    int m_dotPhase = 0;
};

// A one-bit mask of src as a copy to a monochrome bitmap makes it, with
// key as the background colour: white where src is key, black elsewhere.
QImage monochromeMask(const QImage& src, ColorRef key);

}  // namespace qel::gdi
