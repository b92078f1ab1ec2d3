/*
 * Converts between QDate and the month/day/year text kept in data.ini. dateText pads only the
 * year; dateFromText parses the text with a regular expression and then applies QDate's own
 * validity check.
 */
#include "datetext.h"

#include <QRegularExpression>

namespace qel {

QString dateText(const QDate& date) {
    return QStringLiteral("%1/%2/%3")
        .arg(date.month())
        .arg(date.day())
        .arg(date.year(), 4, 10, QLatin1Char('0'));
}

std::optional<QDate> dateFromText(const QString& text) {
    static const QRegularExpression form(
        QStringLiteral("^\\s*(\\d{1,2})/(\\d{1,2})/(\\d{4})\\s*$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const QDate date(m.captured(3).toInt(), m.captured(1).toInt(), m.captured(2).toInt());
    // A day that does not exist, such as 2/30/2021, matches the pattern but is rejected here.
    if (!date.isValid()) return std::nullopt;
    return date;
}

}  // namespace qel
