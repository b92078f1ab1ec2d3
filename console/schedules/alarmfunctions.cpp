/*
 * Maps alarm function names to the two-digit codes that are sent for them. A name's code is its
 * one-based position in a fixed table, padded with a leading zero. AlarmFunctionNames builds the
 * table once and hands the same list to every caller. AlarmFunctionCode trims spaces off the name,
 * uses the range to decide how far down the table to search, and scans in order for an exact
 * match.
 */
#include "alarmfunctions.h"

namespace qel {

// Returns a reference to a function-local static, so the list is built on the first call and
// shared afterwards. Its order is the code order, so inserting, removing or moving an entry
// changes the code of every entry after it.
const QStringList& AlarmFunctionNames() {
    // The list must hold exactly kAlarmFunctionCount names, because AlarmFunctionCode indexes up
    // to that count without checking the list's size. Names are compared exactly, so callers must
    // match the spelling, case and inner spaces used here. Entries past kDownloadFunctionCount are
    // found only with the whole-table range.
    static const QStringList names = {
        QStringLiteral("Beep26 or relay On"),
        QStringLiteral("Bell, 6 in Elect, 60S or relay Off"),
        QStringLiteral("Bell, 8 in elect, 1Sx1 or 1 sec relay"),
        QStringLiteral("Bell, 8 in elect, 1SX2 or 2 sec relay"),
        QStringLiteral("Bell, 8 in elect, 1Sx3 or 3 sec relay"),
        QStringLiteral("Bell, 8 in elect, 1Sx4 or 4 sec relay"),
        QStringLiteral("Bell, 8 in elect, 1Sx5 or 5 sec relay"),
        QStringLiteral("Bell, 8 in elect, 1Sx6 or 6 sec relay"),
        QStringLiteral("Bell, 8 in elect, 1Sx7 or 7 sec relay"),
        QStringLiteral("Bell, 8 in elect, 1Sx8 or 8 sec relay"),
        QStringLiteral("Bell, 8 in elect, 1Sx9 or 9 sec relay"),
        QStringLiteral("Bell, 8 in elect, 1Sx10 or 10 sec relay"),
        QStringLiteral("Bell, 8 in elect, 3S or 11 sec relay"),
        QStringLiteral("Bell, 8 in elect, 5S or 12 sec relay"),
        QStringLiteral("Bell, 8 in elect, 10S or 13 sec relay"),
        QStringLiteral("Bell, 8 in elect, 15S or 14 sec relay"),
        QStringLiteral("Bell, 8 in elect, 30S or 15 sec relay"),
        QStringLiteral("Bell, 8 in elect, 60S or 16 sec relay"),
        QStringLiteral("Bell, 10 in elect, 30S or 17 sec relay"),
        QStringLiteral("Bell, 10 in elect, 60S or 18 sec relay"),
        QStringLiteral("Bell, Lg, 1Tl,  6S or 19 sec relay"),
        QStringLiteral("Burst, 2T, 3S or 20 sec relay"),
        QStringLiteral("Buzzer1 or 25 sec relay"),
        QStringLiteral("Buzzer3 or 30 sec relay"),
        QStringLiteral("Emergency1 or 35 sec relay"),
        QStringLiteral("Emergency2 or 40 sec relay"),
        QStringLiteral("Chime, high-low, 2n, 3S or 45 sec relay"),
        QStringLiteral("Chime, low 4n, 3S or 50 sec relay"),
        QStringLiteral("Chimes, low-high, 2n, 3S or 55 sec relay"),
        QStringLiteral("Ding Dong, 2n, 3S or 60 sec relay"),
        QStringLiteral("doorbell or 65 sec relay"),
        QStringLiteral("Klaxon1 or 70 sec relay"),
        QStringLiteral("Klaxon3 or 75 sec relay"),
        QStringLiteral("Klaxon6 or 80 sec relay"),
        QStringLiteral("Klaxon9 or 85 sec relay"),
        QStringLiteral("KlaxonLong or 90 sec relay"),
        QStringLiteral("Phone, 3S or 2 min relay"),
        QStringLiteral("Pulse, 3S or 3 min relay"),
        QStringLiteral("Pulse, 6S or 4 min relay"),
        QStringLiteral("Pulse, 10S or 5 min relay"),
        QStringLiteral("Pulse, 15S or 10 min relay"),
        QStringLiteral("Pulse, 30S or 15 min relay"),
        QStringLiteral("Pulse, 57S or 20 min relay"),
        QStringLiteral("Siren, 3S or 25 min relay"),
        QStringLiteral("Tone, High, 5S or 30 min relay"),
        QStringLiteral("Tone, Low, 1S or 35 min relay"),
        QStringLiteral("Tone, Low, 3S or 40 min relay"),
        QStringLiteral("Tone, Low, 5S or 45 min relay"),
        QStringLiteral("Tone, Low, 10S or 50 min relay"),
        QStringLiteral("Tone, Low, 15S or 55 min relay"),
        QStringLiteral("Tone, Low, 30S or 1 hour relay"),
        QStringLiteral("Tone, Low, 61S"),
        QStringLiteral("Tone, Steady Alert, 60S"),
        QStringLiteral("Tone, Warble Alert, 60S"),
        QStringLiteral("West Chime, 4n, 9S"),
        QStringLiteral("West Chime, 8n, 15S"),
        QStringLiteral("West Chime, 12n, 20S"),
        QStringLiteral("West Chime, 16n, 25S"),
        QStringLiteral("Whoop, Fast, 3S"),
        QStringLiteral("Whoop, Fast, 61S"),
        QStringLiteral("Whoop, Slow, 4S"),
        QStringLiteral("Silence"),
        QStringLiteral("Chime, 1n, 2S"),
        QStringLiteral("Chime, high 4n, 3S"),
        QStringLiteral("West Chime 1:00"),
        QStringLiteral("West Chime 2:00"),
        QStringLiteral("West Chime 3:00"),
        QStringLiteral("West Chime 4:00"),
        QStringLiteral("West Chime 5:00"),
        QStringLiteral("West Chime 6:00"),
        QStringLiteral("West Chime 7:00"),
        QStringLiteral("West Chime 8:00"),
        QStringLiteral("West Chime 9:00"),
        QStringLiteral("West Chime 10:00"),
        QStringLiteral("West Chime 11:00"),
        QStringLiteral("West Chime 12:00"),
        QStringLiteral("Display 3333"),
        QStringLiteral("Display 4444"),
        QStringLiteral("Display 5555"),
        QStringLiteral("Display 6666"),
        QStringLiteral("Display 7777"),
        QStringLiteral("Display 8888"),
        QStringLiteral("Display 9999"),
    };
    return names;
}

std::optional<QString> AlarmFunctionCode(QStringView name, FunctionRange range) {
    // Only plain spaces are trimmed from each end, not tabs or other whitespace. b and e end as
    // the bounds of what remains, so a name made only of spaces gives an empty view that matches
    // no entry.
    qsizetype b = 0, e = name.size();
    while (b < e && name[b] == QLatin1Char(' ')) ++b;
    while (e > b && name[e - 1] == QLatin1Char(' ')) --e;
    const QStringView wanted = name.mid(b, e - b);
    const QStringList& names = AlarmFunctionNames();
    // Download stops the scan after entry 76, so a Display name yields no code for a schedule
    // download, while the whole-table range still finds it.
    const int last =
        range == FunctionRange::Download ? kDownloadFunctionCount : kAlarmFunctionCount;
    for (int i = 0; i < last; ++i)
        if (names[i] == wanted) return QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0'));
    // No match, which includes a name that exists only beyond the end of the chosen range.
    return std::nullopt;
}

}  // namespace qel
