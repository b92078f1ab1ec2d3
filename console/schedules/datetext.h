#pragma once
#include <QDate>
#include <QString>
#include <optional>

namespace qel {

// Dates as the alarm editor keeps them in data.ini: month/day/four-digit year
// without leading zeros ("1/1/2020", "12/31/2000"), whatever the locale, as the
// window's "Mon/Day/Year" labels read.
QString dateText(const QDate& date);
// The date a stored text names; nothing for text in another form or a day
// that does not exist. Blanks around it and leading zeros are allowed.
std::optional<QDate> dateFromText(const QString& text);

}  // namespace qel
