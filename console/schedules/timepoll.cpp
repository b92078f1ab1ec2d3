/*
 * Judges a clock's reply and steps the wait for it. Both times are cut from the reply by fixed
 * positions and compared without their seconds. A reply counts only when positions 7-10 carry the
 * clock's four-character number, and the wait ends on that match or on the tick limit.
 */
#include "timepoll.h"

namespace qel {

int leadingNumber(const QString& text) {
    int i = 0;
    while (i < text.size() && text.at(i) == QLatin1Char(' ')) ++i;
    int value = 0;
    // At most nine digits are read, so the value fits an int: "1234567890" gives 123456789.
    for (int digits = 0; i < text.size() && text.at(i).isDigit() && digits < 9; ++i, ++digits)
        value = value * 10 + text.at(i).digitValue();
    return value;
}

TimePollResult evaluateTimePoll(const QString& r) {
    // Positions counted from 1, as the reply's layout is given.
    auto chars = [&r](int from, int to) { return r.mid(from - 1, to - from + 1); };
    TimePollResult result;
    result.masterTime = chars(11, 22);
    result.slaveTime = chars(23, 34);
    // These spans leave out each time's first two characters, the seconds, so 30 and 41 seconds
    // with all else equal count as correct.
    if (chars(13, 22) == chars(25, 34)) {
        result.status = kCorrectTime;
        return result;
    }
    // The clock has just passed into the next minute: its minute must be the
    // master's plus one, or any minute of the same hour would pass.
    const bool nextMinute = leadingNumber(chars(25, 26)) == (leadingNumber(chars(13, 14)) + 1) % 60;
    if (leadingNumber(chars(11, 12)) > 55 && leadingNumber(chars(23, 24)) < 5 &&
        chars(15, 22) == chars(27, 34) && nextMinute) {
        result.status = kCorrectTime;
        return result;
    }
    result.status = kIncorrectTime;
    result.alert = true;
    return result;
}

TimePollResult noResponseResult() {
    TimePollResult result;
    result.masterTime = QString(12, QLatin1Char(' '));
    result.slaveTime = QString(12, QLatin1Char(' '));
    result.status = kNoResponse;
    result.alert = true;
    return result;
}

QString pollClockNumber(const QString& description) {
    return description.left(4).leftJustified(4, QLatin1Char(' '));
}

bool replyIsFor(const QString& reply, const QString& clockNumber) {
    // mid(6, 4) is positions 7-10 counted from 1, and an empty reply matches no clock.
    return !reply.isEmpty() && reply.mid(6, 4) == clockNumber;
}

PollStep pollWaitStep(PollWait wait, const QString& pollReply, int pollTicks,
                      const QString& clockNumber) {
    if (replyIsFor(pollReply, clockNumber)) return PollStep::Evaluate;
    if (pollTicks > kPollTickLimit)
        return wait == PollWait::First ? PollStep::Resend : PollStep::NoResponse;
    return PollStep::Wait;
}

}  // namespace qel
