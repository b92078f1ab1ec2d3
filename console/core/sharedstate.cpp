/*
 * Turns operator and stored text into numbers, keeps the main window's placement in a per-user INI
 * store in twips, and converts twips to pixels at the primary screen's logical resolution.
 * placeFromSettings reads the stored position, moves the window there, then calls fitOnScreen.
 * fitOnScreen shrinks the window through sizeWithinScreen and moves it so that its frame lies
 * inside the available area of the screen under its position.
 */
#include "sharedstate.h"

#include <QGuiApplication>
#include <QMargins>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace qel {

double numericValue(const QString& text) {
    QString s = text;
    // Blanks anywhere are removed first, so "1 2" reads as 12.
    s.remove(QRegularExpression(QStringLiteral("[ \\t\\r\\n]")));
    // Anchored at the start only: "12abc" gives 12, "-.5x" gives -0.5, "abc" gives 0.
    static const QRegularExpression number(
        QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?"));
    const auto m = number.match(s);
    if (!m.hasMatch()) return 0;
    bool ok = false;
    const double v = m.captured(0).toDouble(&ok);
    // An exponent too large for a double, such as "1e999", gives 0 instead of infinity.
    return ok && std::isfinite(v) ? v : 0;
}

int32_t wholeNumber(const QString& text) {
    const double v = std::nearbyint(numericValue(text));  // default rounding: halves to even
    // Values outside the int32 range saturate instead of overflowing the cast: "3e9" gives
    // 2147483647.
    if (v >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (v <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

std::optional<double> numberFromText(const QString& text) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);  // C locale, no group separators
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<int32_t> wholeFromText(const QString& text, int32_t min, int32_t max) {
    const auto v = numberFromText(text);
    if (!v) return std::nullopt;
    const double r = std::nearbyint(*v);  // default rounding: halves to even
    // Infinity and NaN were refused already, so the bounds test is enough before the cast.
    if (r < min || r > max) return std::nullopt;
    return static_cast<int32_t>(r);
}

namespace {

std::unique_ptr<QSettings> placementStore() {
    // Each call builds its own store object; QSettings writes pending values when it is destroyed
    // at the end of the caller.
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QStringLiteral("Velmora"), QString::fromLatin1(kAppTitle));
}

double twipsPerPixel() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchX() : 96.0;
    // At 96 dpi one pixel is 1440 / 96 = 15 twips; no screen or a non-positive dpi counts as 96.
    return 1440.0 / (dpi > 0 ? dpi : 96.0);
}

double readNumber(QSettings& s, const char* key, double def) {
    bool ok = false;
    // Read as text, so a stored value that is no number gives the default.
    const double v = s.value(QLatin1String(key), def).toString().toDouble(&ok);
    return ok ? v : def;
}

}  // namespace

Placement readPlacement() {
    const auto store = placementStore();
    QSettings& s = *store;
    s.beginGroup(QStringLiteral("Settings"));
    return Placement{readNumber(s, "MainLeft", 1000), readNumber(s, "MainTop", 1000)};
}

void writePlacement(double left, double top, double width, double height) {
    const auto store = placementStore();
    QSettings& s = *store;
    s.beginGroup(QStringLiteral("Settings"));
    // Stored as single-precision numbers (seven significant digits), the way
    // the placement always was.
    auto text = [](double v) { return QString::number(double(float(v)), 'g', 7); };
    s.setValue(QStringLiteral("MainLeft"), text(left));
    s.setValue(QStringLiteral("MainTop"), text(top));
    s.setValue(QStringLiteral("MainWidth"), text(width));
    s.setValue(QStringLiteral("MainHeight"), text(height));
}

int twipsToPixels(double twips) {
    // Rounded to the nearest pixel: 1000 twips at 15 twips per pixel is 66.67, so 67.
    return int(std::lround(twips / twipsPerPixel()));
}
double pixelsToTwips(int pixels) {
    return pixels * twipsPerPixel();
}

namespace {

const QScreen* screenOf(const QWidget* window) {
    // The screen under the window's top left corner, else the window's own screen, else the
    // primary one; the result can still be null.
    if (const QScreen* s = QGuiApplication::screenAt(window->pos())) return s;
    if (const QScreen* s = window->screen()) return s;
    return QGuiApplication::primaryScreen();
}

// The frame around a window: as the window system drew it once the window
// has been shown, else what title bars and borders commonly take.
QMargins frameOf(const QWidget* window) {
    // Only a created, visible window has a frame geometry the window system has measured.
    if (window->testAttribute(Qt::WA_WState_Created) && window->isVisible()) {
        const QRect outer = window->frameGeometry(), inner = window->geometry();
        return QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                        outer.right() - inner.right(), outer.bottom() - inner.bottom());
    }
    return QMargins(8, 32, 8, 8);
}

QSize sizeNow(const QWidget* window) {
    // WA_Resized is set once the window has been resized explicitly; before that its size hint
    // counts, raised to its minimum.
    return window->testAttribute(Qt::WA_Resized)
               ? window->size()
               : window->sizeHint().expandedTo(window->minimumSize());
}

}  // namespace

QSize sizeWithinScreen(const QWidget* window, QSize wanted) {
    const QScreen* screen = screenOf(window);
    if (!screen) return wanted;
    const QMargins frame = frameOf(window);
    const QSize room = screen->availableGeometry().size().shrunkBy(frame);
    // The minimum wins over the room, so a window whose minimum exceeds the screen stays larger
    // than it.
    return wanted.boundedTo(room).expandedTo(window->minimumSize());
}

void fitOnScreen(QWidget* window) {
    const QScreen* screen = screenOf(window);
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QMargins frame = frameOf(window);
    const QSize wanted = sizeNow(window);
    const QSize size = sizeWithinScreen(window, wanted);
    if (size != wanted) window->resize(size);
    // The position is the frame's top left corner.
    const QSize outer = size.grownBy(frame);
    const QPoint at = window->pos();
    // Clamps each coordinate between the area's start and its end minus the outer size; the max
    // comes last, so a window wider than the area keeps its left edge on screen. Example: area
    // 0..1919, outer width 800, x 1500 gives min(1500, 1120) = 1120.
    const QPoint in(std::max(area.left(), std::min(at.x(), area.right() + 1 - outer.width())),
                    std::max(area.top(), std::min(at.y(), area.bottom() + 1 - outer.height())));
    // A window already inside is not moved, so no move event is sent for nothing.
    if (in != at) window->move(in);
}

void placeFromSettings(QWidget* window) {
    const Placement p = readPlacement();
    // Stored twips become pixels before the move; fitOnScreen then corrects a place stored on a
    // larger screen.
    window->move(twipsToPixels(p.left), twipsToPixels(p.top));
    fitOnScreen(window);
}

}  // namespace qel
