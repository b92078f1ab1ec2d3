// ctest: LINK qel_gdi
// The drawing rules the controls' coordinates rely on, probed pixel by pixel.
#include "gdisurface.h"

#include <QFontInfo>
#include <QGuiApplication>
#include <QPalette>
#include <QtTest>

using namespace qel::gdi;

namespace {

// Every helper below counts a pixel as untouched exactly when it equals this value, so ink() and
// picture() only work while no test draws it.
constexpr QRgb kPaper = 0xFF203040;  // a colour no test draws

// Gives a fresh RGB32 image, 20 by 20 unless asked otherwise, with every pixel set to kPaper so
// that anything drawn shows up.
QImage paper(int w = 20, int h = 20) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(kPaper);
    return img;
}

// The rows of an image as text, one character a pixel: '.' paper, 'P' pen,
// 'B' brush, 'K' background colour.
QStringList picture(const QImage& img, QRect area, QRgb pen, QRgb brush = 0, QRgb bk = 0) {
    // The area is read with inclusive edges: QRect(0, 0, 6, 6) gives six rows, y 0 to 5, of six
    // characters each. The defaults of 0 match no pixel, because pixel() on an RGB32 image always
    // carries an opaque alpha byte. Any colour that matches none of the four becomes '?'.
    QStringList rows;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        QString row;
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb c = img.pixel(x, y);
            // The tests run in the order written, so a pen that equals the brush shows as 'P',
            // never 'B'.
            row += c == kPaper ? '.' : c == pen ? 'P' : c == brush ? 'B' : c == bk ? 'K' : '?';
        }
        rows << row;
    }
    return rows;
}

// Smallest rectangle holding every pixel that is not paper.
QRect ink(const QImage& img) {
    // A default QRect is null, and uniting a null rectangle with another gives the other. The
    // result therefore stays null, and isEmpty() is true, when nothing was drawn.
    QRect r;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != kPaper) r |= QRect(x, y, 1, 1);
    return r;
}

}  // namespace

// Each private slot is one test case, and a slot ending in _data fills the table of rows that the
// slot of the same name reads with QFETCH, once for each row.
class TestGdiSurface : public QObject {
    Q_OBJECT
private slots:
    void colourByteOrder();
    void systemColoursFollowThePalette();
    void linesLeaveOutTheirEndPoint_data();
    void linesLeaveOutTheirEndPoint();
    void polylineDrawsEveryPointButTheLast();
    void dottedPenGaps_data();
    void dottedPenGaps();
    void rectangles_data();
    void rectangles();
    void smallEllipseHasPenRimAndBrushInside();
    void ellipseWithoutPenIsSmaller();
    void fillRectIgnoresPen();
    void textAlignmentAndBackground_data();
    void textAlignmentAndBackground();
    void dialogFontIsDejaVuSans();
    void bitBltRasterOperations_data();
    void bitBltRasterOperations();
    void bitBltClipsToBothImages();
    void maskFromKeyColour();
};

// rgb() puts red in the lowest byte. Red 0x11, green 0x22 and blue 0x33 pack to 0x00332211, and
// toQRgb() turns that order around into a QRgb.
void TestGdiSurface::colourByteOrder() {
    QCOMPARE(rgb(0x11, 0x22, 0x33), ColorRef(0x00332211));
    QCOMPARE(toQRgb(0x000000FF), qRgb(255, 0, 0));
    QCOMPARE(toQRgb(0x80FF0000), qRgb(0, 0, 255));  // high byte ignored
    QCOMPARE(fromQRgb(qRgb(1, 2, 3)), rgb(1, 2, 3));
}

// sysColor() is read from the application palette: Button gives ButtonFace, Dark gives
// ButtonShadow and Light gives ButtonHighlight. The palette in use before the test is put back at
// the end.
void TestGdiSurface::systemColoursFollowThePalette() {
    QPalette pal = QGuiApplication::palette();
    pal.setColor(QPalette::Button, QColor(10, 20, 30));
    pal.setColor(QPalette::Dark, QColor(40, 50, 60));
    pal.setColor(QPalette::Light, QColor(70, 80, 90));
    // This is taken before setPalette() so that the last line can put back the palette the other
    // tests expect.
    const QPalette old = QGuiApplication::palette();
    QGuiApplication::setPalette(pal);
    QCOMPARE(sysColor(SysColor::ButtonFace), rgb(10, 20, 30));
    QCOMPARE(sysColor(SysColor::ButtonShadow), rgb(40, 50, 60));
    QCOMPARE(sysColor(SysColor::ButtonHighlight), rgb(70, 80, 90));
    QGuiApplication::setPalette(old);
}

// Each row draws one line and pictures the area 0..5 by 0..5. The start pixel is drawn and the end
// pixel is left out: going from (1,2) to (5,2) paints x 1 to 4.
void TestGdiSurface::linesLeaveOutTheirEndPoint_data() {
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<QStringList>("rows");  // area (0,0)-(5,5)
    QTest::newRow("right") << QPoint(1, 2) << QPoint(5, 2)
                           << QStringList{"......", "......", ".PPPP.",
                                          "......", "......", "......"};
    // In reverse, (5,2) to (1,2) paints x 5 down to 2. The end point is left out whichever way the
    // line runs.
    QTest::newRow("left") << QPoint(5, 2) << QPoint(1, 2)
                          << QStringList{"......", "......", "..PPPP",
                                         "......", "......", "......"};
    QTest::newRow("down") << QPoint(3, 0) << QPoint(3, 4)
                          << QStringList{"...P..", "...P..", "...P..",
                                         "...P..", "......", "......"};
    // The diagonal from (0,0) to (4,4) paints four pixels and stops short of (4,4).
    QTest::newRow("diagonal") << QPoint(0, 0) << QPoint(4, 4)
                              << QStringList{"P.....", ".P....", "..P...",
                                             "...P..", "......", "......"};
    // A line of zero length has no pixel before its end point, so it draws nothing at all.
    QTest::newRow("single point draws nothing")
        << QPoint(2, 2) << QPoint(2, 2)
        << QStringList{"......", "......", "......", "......", "......", "......"};
}

// After lineTo() the current position is the end point, even though that pixel was not drawn.
void TestGdiSurface::linesLeaveOutTheirEndPoint() {
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    QFETCH(QStringList, rows);
    QImage img = paper();
    Surface dc(img);
    dc.selectPen(solidPen(rgb(255, 0, 0)));
    dc.moveTo(from.x(), from.y());
    dc.lineTo(to.x(), to.y());
    QCOMPARE(dc.currentPosition(), to);
    QCOMPARE(picture(img, QRect(0, 0, 6, 6), qRgb(255, 0, 0)), rows);
}

// Each segment leaves out its own end point. The corner (3,0) is drawn as the start of the second
// segment, and only the final point (3,3) stays blank.
void TestGdiSurface::polylineDrawsEveryPointButTheLast() {
    QImage img = paper();
    Surface dc(img);
    dc.selectPen(blackPen());
    dc.polyline({QPoint(0, 0), QPoint(3, 0), QPoint(3, 3)});
    QCOMPARE(picture(img, QRect(0, 0, 5, 4), qRgb(0, 0, 0)),
             (QStringList{"PPPP.", "...P.", "...P.", "....."}));
}

// The row compared is y = 2, from x 0 to 8. 'P' is the pen, 'K' the background colour and '.'
// untouched paper.
void TestGdiSurface::dottedPenGaps_data() {
    QTest::addColumn<bool>("transparent");
    QTest::addColumn<QString>("row");
    QTest::newRow("opaque: gaps in the background colour") << false << "PKPKPKPK.";
    QTest::newRow("transparent: gaps untouched") << true << "P.P.P.P..";
}

// The line at y = 1 covers x 0 to 6, which is seven pixels ending on a dot. If the dot pattern
// carried over, the line at y = 2 would begin with a gap, so its leading 'P' shows that the
// pattern starts again. That second line covers x 0 to 7 and leaves x = 8 as paper.
void TestGdiSurface::dottedPenGaps() {
    QFETCH(bool, transparent);
    QFETCH(QString, row);
    QImage img = paper();
    Surface dc(img);
    dc.selectPen(dotPen(rgb(100, 100, 100)));
    dc.setBkColor(rgb(0, 0, 0));
    dc.setBkMode(transparent ? BkMode::Transparent : BkMode::Opaque);
    for (int y : {1, 2}) {  // each figure starts with a dot
        dc.moveTo(0, y);
        dc.lineTo(y == 1 ? 7 : 8, y);
    }
    // No brush is drawn here, so the brush colour is one that appears nowhere in the expected row.
    QCOMPARE(picture(img, QRect(0, 2, 9, 1), qRgb(100, 100, 100), 0xFF123456, qRgb(0, 0, 0)),
             QStringList{row});
}

// With a pen, rectangle(1, 1, 6, 5) covers x 1 to 5 and y 1 to 4, so its right and bottom edges
// are exclusive. The pen draws the rim and the brush fills what is inside.
void TestGdiSurface::rectangles_data() {
    QTest::addColumn<bool>("withPen");
    QTest::addColumn<bool>("withBrush");
    QTest::addColumn<QStringList>("rows");  // rectangle (1,1)-(6,5), area (0,0)-(6,5)
    QTest::newRow("pen and brush") << true << true << QStringList{".......", ".PPPPP.", ".PBBBP.",
                                                                  ".PBBBP.", ".PPPPP.", "......."};
    // Without a pen, the brush fill loses another column on the right and another row at the
    // bottom: it covers x 1 to 4 and y 1 to 3.
    QTest::newRow("no pen: one smaller again")
        << false << true
        << QStringList{".......", ".BBBB..", ".BBBB..", ".BBBB..", ".......", "......."};
    // A null brush draws only the rim and leaves the paper inside untouched.
    QTest::newRow("null brush keeps the inside")
        << true << false
        << QStringList{".......", ".PPPPP.", ".P...P.", ".P...P.", ".PPPPP.", "......."};
}

void TestGdiSurface::rectangles() {
    QFETCH(bool, withPen);
    QFETCH(bool, withBrush);
    QFETCH(QStringList, rows);
    QImage img = paper();
    Surface dc(img);
    dc.selectPen(withPen ? blackPen() : nullPen());
    dc.selectBrush(withBrush ? solidBrush(rgb(0, 0, 255)) : nullBrush());
    dc.rectangle(1, 1, 6, 5);
    QCOMPARE(picture(img, QRect(0, 0, 7, 6), qRgb(0, 0, 0), qRgb(0, 0, 255)), rows);
}

// ellipse(2, 2, 6, 6) inks only x 2 to 5 and y 2 to 5, with the far edges exclusive as for
// rectangles. The picture starts at (1,1), so its outer ring must stay paper.
void TestGdiSurface::smallEllipseHasPenRimAndBrushInside() {
    QImage img = paper();
    Surface dc(img);
    dc.selectPen(blackPen());
    dc.selectBrush(solidBrush(rgb(255, 0, 0)));
    dc.ellipse(2, 2, 6, 6);
    QCOMPARE(picture(img, QRect(1, 1, 6, 6), qRgb(0, 0, 0), qRgb(255, 0, 0)),
             (QStringList{"......", "..PP..", ".PBBP.", ".PBBP.", "..PP..", "......"}));
}

// The box from 2 to 12 would span x 2 to 11 with a pen. With no pen, the ink covers x 2 to 10,
// which is nine pixels: one fewer on the right and at the bottom.
void TestGdiSurface::ellipseWithoutPenIsSmaller() {
    QImage img = paper();
    Surface dc(img);
    dc.selectPen(nullPen());
    dc.selectBrush(solidBrush(rgb(255, 0, 0)));
    dc.ellipse(2, 2, 12, 12);
    QCOMPARE(ink(img), QRect(2, 2, 9, 9));
}

// fillRect() takes left, top, right and bottom. {2, 3, 7, 5} fills x 2 to 6 and y 3 to 4, which is
// QRect(2, 3, 5, 2). It uses the brush it is given whatever pen is selected, and a null brush
// changes nothing.
void TestGdiSurface::fillRectIgnoresPen() {
    QImage img = paper();
    Surface dc(img);
    dc.selectPen(nullPen());
    dc.fillRect({2, 3, 7, 5}, solidBrush(rgb(1, 2, 3)));
    QCOMPARE(ink(img), QRect(2, 3, 5, 2));
    QCOMPARE(img.pixel(2, 3), qRgb(1, 2, 3));
    dc.fillRect({0, 0, 5, 5}, nullBrush());
    QCOMPARE(ink(img), QRect(2, 3, 5, 2));
}

void TestGdiSurface::textAlignmentAndBackground_data() {
    QTest::addColumn<bool>("centred");
    QTest::addColumn<bool>("transparent");
    QTest::newRow("left, top, transparent") << false << true;
    QTest::newRow("centre, top, transparent") << true << true;
    QTest::newRow("left, top, opaque") << false << false;
}

// The text is drawn at (60,10) on a 120 by 40 image, and its ink box is measured. The top of the
// glyphs must lie within three pixels below y = 10. Left-aligned text starts within two pixels of
// x = 60, and centred text has its middle within two pixels of 60.
void TestGdiSurface::textAlignmentAndBackground() {
    QFETCH(bool, centred);
    QFETCH(bool, transparent);
    QImage img = paper(120, 40);
    Surface dc(img);
    dc.setTextAlign(centred ? TextAlign::CenterTop : TextAlign::LeftTop);
    dc.setBkMode(transparent ? BkMode::Transparent : BkMode::Opaque);
    dc.setBkColor(rgb(0, 255, 0));
    dc.setTextColor(rgb(0, 0, 0));
    dc.textOut(60, 10, QStringLiteral("HHH"));
    const QRect box = ink(img);
    QVERIFY(!box.isEmpty());
    // The failure message gives the top that was measured.
    QVERIFY2(box.top() >= 10 && box.top() <= 13, qPrintable(QString::number(box.top())));
    if (centred)
        QVERIFY(qAbs(box.center().x() - 60) <= 2);
    else
        QVERIFY(box.left() >= 60 && box.left() <= 62);
    // Only black and, when opaque, the background colour: no antialiasing.
    bool sawBackground = false;
    // Every pixel inside the ink box must be paper, black text or the green background colour.
    // Green must show up exactly when the background mode is opaque.
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QRgb c = img.pixel(x, y);
            QVERIFY(c == kPaper || c == qRgb(0, 0, 0) || c == qRgb(0, 255, 0));
            sawBackground |= c == qRgb(0, 255, 0);
        }
    QCOMPARE(sawBackground, !transparent);
}

void TestGdiSurface::dialogFontIsDejaVuSans() {
    // QFontInfo reports the font that was actually matched, so this needs DejaVu Sans to be
    // installed, and it must come out 11 pixels tall.
    QCOMPARE(QFontInfo(msSansSerif8()).family(), QStringLiteral("DejaVu Sans"));
    QCOMPARE(QFontInfo(msSansSerif8()).pixelSize(), 11);
}

void TestGdiSurface::bitBltRasterOperations_data() {
    // The raster operation is stored as its quint32 value and turned back into a Rop by bitBlt's
    // caller below.
    QTest::addColumn<quint32>("rop");
    QTest::addColumn<QRgb>("dst");
    QTest::addColumn<QRgb>("src");
    QTest::addColumn<QRgb>("result");
    // A worked example with these two colours: SRCAND gives F0&CC=C0, 0F&FF=0F and AA&0F=0A.
    // SRCINVERT gives F0^CC=3C, 0F^FF=F0 and AA^0F=A5. Dst and not src gives F0&33=30, 0F&00=00
    // and AA&F0=A0.
    const QRgb d = qRgb(0xF0, 0x0F, 0xAA), s = qRgb(0xCC, 0xFF, 0x0F);
    QTest::newRow("SRCCOPY") << quint32(Rop::SrcCopy) << d << s << s;
    QTest::newRow("SRCAND") << quint32(Rop::SrcAnd) << d << s << qRgb(0xC0, 0x0F, 0x0A);
    QTest::newRow("SRCINVERT") << quint32(Rop::SrcInvert) << d << s << qRgb(0x3C, 0xF0, 0xA5);
    QTest::newRow("dst and not src")
        << quint32(Rop::DstAndNotSrc) << d << s << qRgb(0x30, 0x00, 0xA0);
}

// A 2 by 2 copy to (1,1) changes (1,1) through (2,2) only. The corners (0,0) and (3,3) must keep
// the destination colour.
void TestGdiSurface::bitBltRasterOperations() {
    QFETCH(quint32, rop);
    QFETCH(QRgb, dst);
    QFETCH(QRgb, src);
    QFETCH(QRgb, result);
    QImage img = paper(4, 4);
    img.fill(dst);
    QImage from(2, 2, QImage::Format_RGB32);
    from.fill(src);
    Surface dc(img);
    dc.bitBlt(1, 1, 2, 2, from, 0, 0, Rop(rop));
    QCOMPARE(img.pixel(1, 1), result);
    QCOMPARE(img.pixel(2, 2), result);
    QCOMPARE(img.pixel(0, 0), dst);
    QCOMPARE(img.pixel(3, 3), dst);
}

// The source is 3 by 3 and is placed at x = -2. Its columns land on x -2 to 0, so only x = 0 is on
// the image. Its rows land on y 2 to 4, and the image ends at y = 3, which gives QRect(0, 2, 1,
// 2).
void TestGdiSurface::bitBltClipsToBothImages() {
    QImage img = paper(4, 4);
    QImage from(3, 3, QImage::Format_RGB32);
    from.fill(qRgb(9, 9, 9));
    Surface dc(img);
    dc.bitBlt(-2, 2, 10, 10, from, 0, 0, Rop::SrcCopy);
    QCOMPARE(ink(img), QRect(0, 2, 1, 2));
}

// Only an exact match with the key colour becomes white in the mask. A pixel one step off in green
// becomes black.
void TestGdiSurface::maskFromKeyColour() {
    QImage src(2, 1, QImage::Format_RGB32);
    src.setPixel(0, 0, qRgb(255, 255, 0));
    src.setPixel(1, 0, qRgb(255, 254, 0));
    const QImage mask = monochromeMask(src, rgb(255, 255, 0));
    QCOMPARE(mask.pixel(0, 0), qRgb(255, 255, 255));
    QCOMPARE(mask.pixel(1, 0), qRgb(0, 0, 0));
}

QTEST_MAIN(TestGdiSurface)
#include "tst_gdisurface.moc"
