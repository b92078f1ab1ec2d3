#pragma once
// The arithmetic of the knob and the level slider, kept apart from their
// widgets so it can be checked from tables: value label, clamping, the
// knob's angle mapping and the slider's pixel mapping and ruler.

#include <QList>
#include <QPoint>
#include <QString>
#include <cstdint>

namespace qel::controls {

// A 64-bit result cut to the 32-bit range.
std::int32_t saturate32(std::int64_t v);
// A float's integer part (toward zero) in 32 bits; NaN gives 0, values
// beyond the range the nearest end.
std::int32_t truncSaturated(double v);

// "6 V", "1.5 V", "7 ": from Scale 1 on the integer product with the
// integer part of Scale, below it as many decimals as Scale needs (0 when
// Scale is not positive, at most 9).
QString valueLabel(std::int16_t position, float scale, const QString& unitName);
// Number of decimals the label shows for a Scale below 1.
int labelDecimals(float scale);

// Min when Min is not below the smaller of value and Max (so always Min when
// Min > Max), else that smaller value. Value is a 32-bit sum, so keys and the
// wheel never wrap around.
std::int16_t clampToRange(std::int32_t value, std::int16_t min, std::int16_t max);
// Page Up/Down and the arrows: the step a key adds (0 for any other key).
int keyStep(int qtKey);
// A wheel delta in notches of 120, toward zero.
inline int wheelSteps(int angleDeltaY) {
    return angleDeltaY / 120;
}

// Knob: the dial point of a position at distance radius from the centre;
// Min at the lower left, Max at the lower right, 270 degrees clockwise over
// the top. With Max = Min the point stands at Min's place.
QPoint pointFromPosition(int position, std::int16_t min, std::int16_t max, QPoint centre,
                         int radius);
// Knob: the position a mouse point gives; the sector below the centre is a
// dead zone (left half Min, right half Max); the centre itself gives Min.
std::int16_t positionFromPoint(int x, int y, QPoint centre, std::int16_t min, std::int16_t max);

// Level slider of height h: the thumb offset of a value (Max at 0, Min at
// h - 35), 0 when Max = Min or when h leaves no travel (h <= 35).
int yFromValue(int value, std::int16_t min, std::int16_t max, int height);
// Level slider: the value of a mouse y, cut to the range; without travel
// (h <= 35) the position stays.
std::int16_t valueFromY(int y, std::int16_t min, std::int16_t max, std::int16_t position,
                        int height);
// The values of the minor ticks between Min and Max, rulerTicks - 1 of them.
QList<int> minorTickValues(std::int16_t min, std::int16_t max, std::int16_t rulerTicks);
// The text of an end or zero mark: value times Scale, truncated.
QString markText(std::int16_t value, float scale);

}  // namespace qel::controls
