#include "supervisionrules.h"

#include "sharedstate.h"

#include <QRegularExpression>
#include <cmath>

namespace qel {

namespace {

// The last four digits of the magnitude of the number a text starts with
// (blanks ignored, as the console reads typed numbers).
QString lastFourDigits(const QString& token) {
    QString s = token;
    s.remove(QRegularExpression(QStringLiteral("\\s")));
    static const QRegularExpression number(
        QStringLiteral("^[+-]?(\\d*)(\\.\\d*)?([eE][+-]?\\d+)?"));
    const auto m = number.match(s);
    const QString integerDigits = m.captured(1);
    // Too long for a double to hold each digit: the digits as typed decide (a
    // fraction of such a number cannot change its last four digits' meaning).
    if (integerDigits.size() > 15 && m.captured(3).isEmpty()) return integerDigits.right(4);
    const double value = std::fabs(std::nearbyint(numericValue(s)));  // halves to even
    const double last = std::fmod(value, 10000.0);
    return QString::number(qint64(last)).rightJustified(4, QLatin1Char('0'));
}

}  // namespace

QString supervisionEntry(const QString& text) {
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    if (blank < 0) return QStringLiteral("0000") + text;
    return lastFourDigits(text.left(blank)) + text.mid(blank);
}

int DayOfTheWeek_I(const QDate& date) {
    return date.dayOfWeek() % 7;  // Qt: Monday 1 .. Sunday 7
}

AutoStartDecision autoStartDecision(int frequency, const QDateTime& now,
                                    const QDateTime& previousTick, const QString& monitorMarker,
                                    bool passRunning) {
    AutoStartDecision d;
    d.monitorMarker = monitorMarker;
    const QDate today = now.date();
    const QTime time = now.time();
    const bool inWindow = time >= kAutoStartTime && time < kAutoStartLatest.addSecs(1);
    // Compared as local date and time of day, as the operator reads them.
    const bool previousBefore =
        !previousTick.isValid() || previousTick.date() < today ||
        (previousTick.date() == today && previousTick.time() < kAutoStartTime);
    if (!inWindow || !previousBefore || passRunning) return d;
    const bool monday = DayOfTheWeek_I(today) == 1;
    const QString month = now.toString(QStringLiteral("MM"));
    switch (frequency) {
        case AutoMonthly:
            if (monday && month != monitorMarker) {
                d.monitorMarker = month;
                d.start = true;
            }
            break;
        case AutoWeekly:
            d.start = monday;
            break;
        case AutoDaily:
            d.start = true;
            break;
        default:
            break;
    }
    return d;
}

}  // namespace qel
