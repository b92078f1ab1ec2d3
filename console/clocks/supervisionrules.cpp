#include "supervisionrules.h"

#include "sharedstate.h"

#include <QRegularExpression>
#include <cmath>

namespace qel {

namespace {

// The last four characters of "0000" followed by the number a text starts
// with, as decimal text with its sign (blanks ignored, as the console reads
// typed numbers): -12 gives "0-12".
QString lastFourCharacters(const QString& token) {
    QString s = token;
    s.remove(QRegularExpression(QStringLiteral("\\s")));
    static const QRegularExpression number(
        QStringLiteral("^([+-]?)(\\d*)(\\.\\d*)?([eE][+-]?\\d+)?"));
    const auto m = number.match(s);
    const QString integerDigits = m.captured(2);
    QString text;
    if (integerDigits.size() > 15 && m.captured(4).isEmpty()) {
        // Too long for a double to hold each digit: the digits as typed
        // decide (a fraction cannot change the last four).
        text =
            (m.captured(1) == QLatin1String("-") ? QStringLiteral("-") : QString()) + integerDigits;
    } else {
        const double value = std::nearbyint(numericValue(s));  // halves to even
        // Beyond what 64 bits hold only the last digits matter; keep them.
        const double kept = std::fmod(value, 1e15);
        text = QString::number(qint64(kept));
    }
    return (QStringLiteral("0000") + text).right(4);
}

}  // namespace

QString supervisionEntry(const QString& text) {
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    if (blank < 0) return QStringLiteral("0000") + text;
    return lastFourCharacters(text.left(blank)) + text.mid(blank);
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
