#pragma once
// The supervision window's rules that need no window: the description entry,
// the weekday, the automatic start and the tick counter.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <cstdint>

namespace qel {

// The description as the entry stores it: the number before the first blank
// (taken to the nearest whole number) as the last four characters of "0000"
// followed by its decimal text, sign included, then the text from that blank
// on. With no blank the number is 0 and the whole text follows "0000".
// "12 Lobby" -> "0012 Lobby", "Lobby" -> "0000Lobby", "-12 x" -> "0-12 x".
QString supervisionEntry(const QString& text);

// The weekday, 0 Sunday, 1 Monday .. 6 Saturday.
int DayOfTheWeek_I(const QDate& date);

// The automatic start's choices (the option index stored as Frequency).
enum AutoStartFrequency : int { AutoMonthly = 0, AutoWeekly = 1, AutoDaily = 2 };

struct AutoStartDecision {
    bool start = false;
    QString monitorMarker;  // the month of the last monthly pass, as it now stands
};

// The moment of day at which a pass starts by itself, and the last second that
// still counts as it (a tick may come late).
inline const QTime kAutoStartTime{2, 0, 40};
inline const QTime kAutoStartLatest{2, 0, 59};

// Whether this tick starts a pass. It does when this tick falls within
// 02:00:40-02:00:59 and the previous tick (or the window's load) came before
// 02:00:40 of today, no pass is running, and the frequency allows today:
// Monthly on a Monday of a month other than the marker (the marker becomes
// this month, "06"), Weekly on a Monday, Daily on any day. `frequency` is the
// selected option's index, -1 when none is selected.
AutoStartDecision autoStartDecision(int frequency, const QDateTime& now,
                                    const QDateTime& previousTick, const QString& monitorMarker,
                                    bool passRunning);

// The 100 ms tick counter: 0, 1, .., 200, 0, ..
constexpr uint8_t nextPollTicks(uint8_t ticks) {
    return ticks >= 200 ? 0 : uint8_t(ticks + 1);
}

}  // namespace qel
