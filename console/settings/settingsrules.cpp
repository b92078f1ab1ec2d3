/*
 * Turns setting texts typed by the operator into delays, padded fields, check-box values and a
 * sounder-duration test, using the numeric parsers from the shared state.
 */
#include "settingsrules.h"

#include "sharedstate.h"

#include <algorithm>
#include <cmath>

namespace qel {

int32_t delayMilliseconds(const QString& text) {
    // A typed 90000 gives 60000, and a negative number gives 0.
    return std::clamp<int32_t>(wholeNumber(text), 0, kMaxFrameDelayMs);
}

QString padFieldText(const QString& text, int width) {
    const QString pad(width, QLatin1Char('0'));
    QString s = text.isEmpty() ? pad : text;
    // Only blanks are trimmed, as the operator typed them.
    qsizetype b = 0, e = s.size();
    while (b < e && s[b] == QLatin1Char(' ')) ++b;
    while (e > b && s[e - 1] == QLatin1Char(' ')) --e;
    s = s.mid(b, e - b);
    // Putting width zeros in front first means right(width) always returns width characters. It
    // pads short texts and cuts long ones from the left.
    return (pad + s).right(width);
}

QString leftZeroFilled(const QString& text, int width) {
    return (QString(width, QLatin1Char('0')) + text).right(width);
}

std::optional<int> checkValueFromText(const QString& text) {
    return wholeFromText(text, 0, 2);
}

bool sounderDurationStorable(const QString& text) {
    const double v = numericValue(text);
    // Both bounds are strict, so 0 and 16 are refused while fractions such as 0.5 or 15.9 pass.
    return v > 0 && v < 16;
}

}  // namespace qel
