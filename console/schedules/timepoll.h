#pragma once
// The supervision time poll: what a clock's answer means, and when a wait for
// it ends. Pure logic; the pass itself runs in timepollpass.h.

#include <QString>
#include <cstdint>

namespace qel {

inline const QString kCorrectTime = QStringLiteral("Correct Time");
inline const QString kIncorrectTime = QStringLiteral("Incorrect Time");
inline const QString kNoResponse = QStringLiteral("No Response");

// What a poll stores in a supervision record.
struct TimePollResult {
    QString masterTime;  // 12 characters: seconds, minutes, hour and date
    QString slaveTime;   // the polled clock's time, same form
    QString status;      // kCorrectTime, kIncorrectTime or kNoResponse
    bool alert = false;  // the window's alert label must show
};

// Evaluates an accepted reply (characters 11-22 the master clock's time,
// 23-34 the polled clock's). The clock is right when the times agree but for
// the seconds, or when the master is in the last seconds of a minute (more
// than 55) and the clock has just entered the next one (less than 5 seconds,
// minute one more, same hour and date).
TimePollResult evaluateTimePoll(const QString& reply);
// The result for a clock that answered neither request.
TimePollResult noResponseResult();

// The leading decimal digits of a text, blanks first skipped; 0 without any.
int leadingNumber(const QString& text);

// The four characters a poll sends and a reply must carry at 7-10: the first
// four of the record's description, blank-filled.
QString pollClockNumber(const QString& description);
// Whether the reply is the answer for that clock.
bool replyIsFor(const QString& reply, const QString& clockNumber);

// A clock gets this many 100 ms ticks per request before the wait gives up.
constexpr int kPollTickLimit = 30;

// The two waits of one clock: after the request, and after its one resend.
enum class PollWait { First, Second };
// What the wait does next.
enum class PollStep {
    Evaluate,    // the clock answered: evaluate the reply, store the result
    Resend,      // first wait over: send once more, then the second wait
    NoResponse,  // second wait over: store "No Response"
    Wait,        // pause a second and look again
};
// One look of a wait, made after the events have run: the shared reply and
// tick counter as they stand. A reply for another clock is no answer and
// changes nothing: the wait goes on until its time is up.
PollStep pollWaitStep(PollWait wait, const QString& pollReply, int pollTicks,
                      const QString& clockNumber);

}  // namespace qel
