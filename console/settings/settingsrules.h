#pragma once
#include <QString>
#include <cstdint>
#include <optional>

namespace qel {

// The longest pause a typed delay may cause. A delay field keeps whatever the
// operator typed, but the delay used between frames stays within 0 and this,
// so that no typing slip can hang the console in a pause.
constexpr int32_t kMaxFrameDelayMs = 60000;

// The delay in milliseconds that a delay field's text gives: its numeric value
// (numericValue), taken to the nearest whole number, halves to even, then held
// within 0 and kMaxFrameDelayMs.
int32_t delayMilliseconds(const QString& text);

// A field padded for a fixed width: an empty text counts as all zeros, blanks
// around it are dropped, zeros go in front and the last `width` characters
// stay ("7" -> "007", "1234" -> "234", "ab" -> "0ab" for width 3).
QString padFieldText(const QString& text, int width);

// The last `width` characters of `width` zeros followed by the text, as the
// load fills the receiver fields (no trimming).
QString leftZeroFilled(const QString& text, int width);

// A stored text as a check-box value 0, 1 or 2; nothing when the box must
// keep what it holds (no number, or another number).
std::optional<int> checkValueFromText(const QString& text);

// The sounder duration is stored only while its number lies in 1..15.
bool sounderDurationStorable(const QString& text);

}  // namespace qel
