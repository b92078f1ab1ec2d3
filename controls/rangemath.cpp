/*
 * Pure arithmetic behind the knob and the level slider: value labels, clamping, key and wheel
 * steps, the knob's angle mapping both ways, and the slider's pixel mapping and ruler. Where a
 * float or 64-bit value is narrowed, saturate32 and truncSaturated give the nearest end of the
 * 32-bit range rather than a wrapped value.
 */
#include "rangemath.h"

#include <Qt>
#include <algorithm>
#include <cmath>
#include <limits>

namespace qel::controls {

namespace {
constexpr float kPi = 3.1415927f;
}

std::int32_t saturate32(std::int64_t v) {
    return std::int32_t(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                 std::numeric_limits<std::int32_t>::max()));
}

std::int32_t truncSaturated(double v) {
    if (std::isnan(v)) return 0;
    // The comparisons run in double, where both limits are exact, so the cast below only sees
    // values inside the range.
    if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    // Truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
    return std::int32_t(v);
}

int labelDecimals(float scale) {
    if (!(scale > 0.0f)) return 0;  // no logarithm: zero, negative or NaN
    // In single precision, so 0.01 gives exactly 2 and not 3.
    const float n = std::ceil(-std::log10(scale));
    // Example: Scale 0.5 gives ceil(0.30) = 1 decimal and 0.001 gives 3. A Scale of 1 or more
    // gives a non-positive n, which clamps to 0.
    return int(std::clamp(n, 0.0f, 9.0f));
}

QString valueLabel(std::int16_t position, float scale, const QString& unitName) {
    if (scale >= 1.0f) {
        // Example: position 3 and Scale 2.7 give 3 × 2 = 6, so "6 V". A short times an int32
        // always fits in 64 bits, so only the result needs saturating.
        const std::int64_t product = std::int64_t(position) * truncSaturated(scale);
        return QString::number(saturate32(product)) + QLatin1Char(' ') + unitName;
    }
    const int n = labelDecimals(scale);
    // Example: position 3 and Scale 0.5 give one decimal, so "1.5 V".
    return QString::asprintf("%.*f ", n, double(position) * double(scale)) + unitName;
}

std::int16_t clampToRange(std::int32_t value, std::int16_t min, std::int16_t max) {
    const std::int32_t low = std::min<std::int32_t>(value, max);
    // Example with Min 0 and Max 100: 150 gives 100 and -5 gives 0. The cast is in range because
    // low is at most Max and above Min here.
    return min >= low ? min : std::int16_t(low);
}

int keyStep(int qtKey) {
    switch (qtKey) {
        case Qt::Key_PageUp:
            return 10;
        case Qt::Key_PageDown:
            return -10;
        case Qt::Key_Up:
            return 1;
        case Qt::Key_Down:
            return -1;
        default:
            return 0;
    }
}

QPoint pointFromPosition(int position, std::int16_t min, std::int16_t max, QPoint centre,
                         int radius) {
    // Max = Min has no angle of its own: the dot stays at Min's place.
    const float a = max == min ? -kPi / 4.0f
                               : float(position - min) / float(max - min) * kPi * 1.5f - kPi / 4.0f;
    const float r = float(radius);
    // Adding 0.5 before truncating rounds positive offsets to the nearest pixel and moves negative
    // ones toward zero. Example: radius 20 at the middle of the range gives a quarter turn, so dx
    // is 0 and dy is 20.
    const int dx = truncSaturated(r * std::cos(a) + 0.5f);
    const int dy = truncSaturated(r * std::sin(a) + 0.5f);
    // Subtracting puts Min's negative angle below and to the left of the centre, because screen y
    // grows downward.
    return QPoint(centre.x() - dx, centre.y() - dy);
}

std::int16_t positionFromPoint(int x, int y, QPoint centre, std::int16_t min, std::int16_t max) {
    const float dx = float(x - centre.x()), dy = float(y - centre.y());
    const float r = std::sqrt(dx * dx + dy * dy);
    if (r == 0.0f) return min;  // the centre has no angle
    float ratio = 0.0f;
    // Straight above the centre (dx 0, dy < 0) none of the cases applies and ratio stays 0, so Min
    // 0 and Max 100 give 50.
    if (dy >= 0 && dx < 0)
        ratio = (std::acos(dx / r) - 4.712389f) * 0.21220659f;
    else if (dy >= 0)
        ratio = (std::acos(dx / r) + 1.5707964f) * 0.21220659f;
    else if (dx != 0)
        ratio = (1.5707964f - std::acos(dx / r)) * 0.21220659f;
    const double v = double(min) + (double(ratio) + 0.5) * (double(max) - double(min));
    // Dead-zone ratios fall outside the range and are cut here. With Min > Max this test always
    // holds, so the result is Min.
    if (std::min(v, double(max)) <= double(min)) return min;
    if (v < double(max)) return std::int16_t(v);
    return max;
}

int yFromValue(int value, std::int16_t min, std::int16_t max, int height) {
    if (max == min || height <= 35) return 0;
    // Example: Min 0, Max 100 and height 135 give a travel of 100. Value 25 gives 75 × 100 / 100 =
    // 75, Max gives 0 and Min gives 100.
    const std::int64_t num = (std::int64_t(max) - value) * (std::int64_t(height) - 35);
    return saturate32(num / (std::int64_t(max) - min));
}

std::int16_t valueFromY(int y, std::int16_t min, std::int16_t max, std::int16_t position,
                        int height) {
    if (height <= 35) return position;  // no travel to map onto
    // With the same numbers, y 82 gives 100 - 100 × 75 / 100 = 25, the inverse of yFromValue.
    const std::int64_t v =
        max - (std::int64_t(max) - min) * (std::int64_t(y) - 7) / (std::int64_t(height) - 35);
    const std::int64_t m = std::max<std::int64_t>(v, min);
    // With Min > Max this always returns Max, because m is at least Min.
    return m >= max ? max : std::int16_t(m);
}

QList<int> minorTickValues(std::int16_t min, std::int16_t max, std::int16_t rulerTicks) {
    QList<int> values;
    for (int i = 1; i < rulerTicks; ++i)
        values << int(double(i) / rulerTicks * (double(max) - min) + min);
    return values;
}

QString markText(std::int16_t value, float scale) {
    // Example: value -100 and Scale 0.05 give -5.
    return QString::number(truncSaturated(double(value) * double(scale)));
}

}  // namespace qel::controls
