#pragma once
// One monitor pass: every listed clock is asked for its time, in file order,
// and its record gets the result.

#include "timepoll.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace qel {

// The window side of a pass (the supervision window; tests script it).
class TimePollHost {
public:
    virtual ~TimePollHost() = default;
    // Sends a request to RemoteIP over UDP whatever the settings say; a
    // failure is reported by the sender.
    virtual void pollSend(const QByteArray& frame) = 0;
    // Lets the console's events run once (replies and ticks arrive so).
    virtual void pollRunEvents() = 0;
    // Waits ms milliseconds with the events running.
    virtual void pollPause(int32_t ms) = 0;
    // False once the pass must end: the window unloaded, the program
    // quitting. Looked at after every wait.
    virtual bool pollGoesOn() = 0;
    // The number of the record being polled (the window's count label).
    virtual void pollShowClock(int32_t recno) = 0;
    // A clock is wrong or silent (the window's alert label).
    virtual void pollShowAlert() = 0;
};

// The record side of a pass (the record store).
class TimePollRecords {
public:
    virtual ~TimePollRecords() = default;
    virtual int32_t pollCount() = 0;
    // The record's description; nothing when it cannot be read (reported).
    virtual std::optional<QString> pollDescription(int32_t recno) = 0;
    // Stores the result in the record, its other bytes as they are; false
    // when the write failed (reported).
    virtual bool pollStore(int32_t recno, const TimePollResult& result) = 0;
    // Lists the records again.
    virtual void pollRelist() = 0;
};

// Waits of a pass, in milliseconds.
constexpr int32_t kPollLookMs = 1000;       // between looks of a wait
constexpr int32_t kPollNextClockMs = 2000;  // after each clock

// The request for one clock: the time-poll frame to the zero-padded clock
// address.
QByteArray timePollRequest(const QString& clockAddr, const QString& clockNumber);

// Runs a pass over the records as counted at its start. ClockAddr becomes
// its zero-padded form (and stays so). Returns false when the pass ended
// early (unloaded, quitting, or a record that could not be read or written).
bool runTimePoll(TimePollHost& host, TimePollRecords& records);

}  // namespace qel
