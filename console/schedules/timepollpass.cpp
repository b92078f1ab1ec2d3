#include "timepollpass.h"

#include "clockframe.h"
#include "sharedstate.h"

namespace qel {

QByteArray timePollRequest(const QString& clockAddr, const QString& clockNumber) {
    return TimePollFrame(QString::fromLatin1(ZeroPadded(clockAddr)), clockNumber);
}

bool runTimePoll(TimePollHost& host, TimePollRecords& records) {
    PollReply.clear();
    ClockAddr = QString::fromLatin1(ZeroPadded(ClockAddr));
    // The head of every request is built now: an address typed during the
    // pass counts from the next one.
    const QString address = ClockAddr;
    // The file cannot change during a pass (the window locks its editing), so
    // the count taken now holds to the end.
    const int32_t count = records.pollCount();
    for (int32_t i = 1; i <= count; ++i) {
        const std::optional<QString> description = records.pollDescription(i);
        if (!description) return false;
        const QString number = pollClockNumber(*description);
        PollReply.clear();
        const QByteArray frame = timePollRequest(address, number);
        host.pollSend(frame);
        PollTicks = 0;
        PollWait wait = PollWait::First;
        for (;;) {
            host.pollShowClock(i);
            host.pollRunEvents();
            if (!host.pollGoesOn()) return false;
            const PollStep step = pollWaitStep(wait, PollReply, PollTicks, number);
            if (step == PollStep::Evaluate || step == PollStep::NoResponse) {
                const TimePollResult result =
                    step == PollStep::Evaluate ? evaluateTimePoll(PollReply) : noResponseResult();
                if (result.alert) host.pollShowAlert();
                if (!records.pollStore(i, result)) return false;
                break;
            }
            if (step == PollStep::Resend) {
                host.pollSend(frame);
                PollTicks = 0;
                wait = PollWait::Second;
                continue;
            }
            host.pollPause(kPollLookMs);
            if (!host.pollGoesOn()) return false;
        }
        records.pollRelist();
        host.pollShowClock(i);
        host.pollRunEvents();
        host.pollPause(kPollNextClockMs);
        if (!host.pollGoesOn()) return false;
    }
    return true;
}

}  // namespace qel
