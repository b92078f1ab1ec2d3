// The time poll: evaluation of a reply, the waits' steps, and whole passes
// against a scripted window and store.
#include "sharedstate.h"
#include "testsupport.h"
#include "timepoll.h"
#include "timepollpass.h"

#include <QtTest>

using namespace qel;

namespace {

// "ssmmhh" + a fixed date, as the clocks report time.
QString t(const char* ssmmhh, const char* date = "121226") {
    // The two strings join into the 12 characters a clock reports. For example, t("581410") gives
    // "581410121226", which is 10:14:58 on the default date.
    return QString::fromLatin1(ssmmhh) + QString::fromLatin1(date);
}

// Builds the frame a clock sends back: the prefix, the 4-character clock number, then the master
// and slave times, then "#". With a 4-digit number and two 12-character times, a reply is 35
// characters long.
QString reply(const QString& number, const QString& master, const QString& slave) {
    return QStringLiteral("*!0096") + number + master + slave + QStringLiteral("#");
}

// A window whose pause advances the tick counter as the 100 ms timer would,
// and a clock that answers each request as scripted.
struct ScriptedPass : TimePollHost, TimePollRecords {
    // One entry per record. Record numbers start at 1, so record n reads entry n-1.
    QStringList descriptions;
    QStringList answers;  // per request: R right, W 7 minutes off, O another clock, - silence
    // Every frame passed to pollSend, in order. Its size before each append picks the entry of
    // answers that replies to that frame.
    QList<QByteArray> sent;
    QList<TimePollResult> stored;  // by record, empty status until stored
    QString queued;                // the reply the next events deliver
    // Counts pollShowAlert calls. The passes expect one for each record that ends incorrect or
    // without a response.
    int alerts = 0;
    // Counts pollRelist calls. A finished pass makes one per record.
    int relists = 0;
    int pauses = 0;
    // A negative value never stops the pass. Otherwise pollGoesOn turns false once pauses reaches
    // this count.
    int stopAfterPauses = -1;

    // Answers past the end of the list default to "-", so a short script ends in silence. "R"
    // gives 10:14:58 against 10:15:02, which the evaluation rows class as correct. "O" answers
    // under number 9999, which no record requests.
    void pollSend(const QByteArray& frame) override {
        const QString answer = answers.value(int(sent.size()), QStringLiteral("-"));
        sent.append(frame);
        // Takes the 4 characters after the 6-character prefix, which is where the request carries
        // the clock number. A right or wrong answer echoes that number, so it matches the request.
        const QString number = QString::fromLatin1(frame.mid(6, 4));
        if (answer == QLatin1String("R"))
            queued = reply(number, t("581410"), t("021510"));
        else if (answer == QLatin1String("W"))
            queued = reply(number, t("301410"), t("302110"));
        else if (answer == QLatin1String("O"))
            queued = reply(QStringLiteral("9999"), t("301410"), t("301410"));
    }
    // std::exchange hands the reply over and empties the queue in one step, so a reply is
    // delivered once. With nothing queued, PollReply keeps its previous value.
    void pollRunEvents() override {
        if (!queued.isEmpty()) PollReply = std::exchange(queued, QString());
    }
    // Each pause adds ms/100 ticks, so a 100 ms pause adds 1. Events then run, so a queued reply
    // shows up in PollReply at the first pause after its request.
    void pollPause(int32_t ms) override {
        ++pauses;
        PollTicks = uint8_t(PollTicks + ms / 100);  // 100 ms ticks, far from the wrap
        pollRunEvents();
    }
    bool pollGoesOn() override { return stopAfterPauses < 0 || pauses < stopAfterPauses; }
    void pollShowClock(int32_t) override {}
    void pollShowAlert() override { ++alerts; }

    int32_t pollCount() override { return int32_t(descriptions.size()); }
    // leftJustified pads to 40 blanks without cutting. A description of "7" reaches the pass as
    // "7" followed by 39 blanks.
    std::optional<QString> pollDescription(int32_t recno) override {
        return descriptions.at(recno - 1).leftJustified(40, QLatin1Char(' '));
    }
    // On the first store the list grows to one entry per description. Records never stored keep a
    // default result, while a pass that stores nothing leaves the list empty.
    bool pollStore(int32_t recno, const TimePollResult& result) override {
        while (stored.size() < descriptions.size()) stored.append(TimePollResult());
        stored[recno - 1] = result;
        return true;
    }
    void pollRelist() override { ++relists; }
};

}  // namespace

class TestTimePoll : public QObject {
    Q_OBJECT
    test::TestHome home;

private slots:
    void evaluation_data();
    void evaluation();
    void leadingNumbers();
    void waitSteps_data();
    void waitSteps();
    void passes_data();
    void passes();
    void stopEndsPassAtNextWait();
};

// The rows give the rule. Date and hour must match. Within the same minute the seconds do not
// matter. A clock one minute ahead passes only when the master's seconds are above 55 and the
// clock's are below 5. Both seconds fields are read with leadingNumber.
void TestTimePoll::evaluation_data() {
    QTest::addColumn<QString>("master");
    QTest::addColumn<QString>("slave");
    QTest::addColumn<QString>("status");
    // Times are seconds, minutes, hour, then the date.
    QTest::newRow("equal but for the seconds") << t("101410") << t("501410") << kCorrectTime;
    QTest::newRow("equal") << t("101410") << t("101410") << kCorrectTime;
    // The clock is one minute ahead. It passes because 59 is above 55 and 02 is below 5.
    QTest::newRow("59 s past 10:14, clock 2 s past 10:15")
        << t("591410") << t("021510") << kCorrectTime;
    // 50 seconds is not above 55, so the next minute is not accepted.
    QTest::newRow("50 s past 10:14, clock 2 s past 10:15")
        << t("501410") << t("021510") << kIncorrectTime;
    QTest::newRow("56 and 04 just inside") << t("561410") << t("041510") << kCorrectTime;
    // The two rows around this one mark both limits: 56 and 04 pass, while 55 on the master or 05
    // on the clock fail.
    QTest::newRow("55 is not more than 55") << t("551410") << t("041510") << kIncorrectTime;
    QTest::newRow("clock at 5 s is too late") << t("561410") << t("051510") << kIncorrectTime;
    // 10:59:58 against 11:00:01 fails because the hour differs, even though the times are 3
    // seconds apart.
    QTest::newRow("hour change is not covered") << t("585910") << t("010011") << kIncorrectTime;
    // Minutes 14 and 45 are not adjacent, so the seconds are never considered.
    QTest::newRow("minute hole: 10:14:59 and 10:45:02")
        << t("591410") << t("024510") << kIncorrectTime;
    QTest::newRow("clock a minute behind") << t("591410") << t("021310") << kIncorrectTime;
    QTest::newRow("7 minutes off") << t("301410") << t("302110") << kIncorrectTime;
    QTest::newRow("another day") << t("101410") << t("101410", "131226") << kIncorrectTime;
    // " 9" reads as 9, which is not above 55.
    QTest::newRow("blank before the master's seconds digit")
        << t(" 91410") << t("021510") << kIncorrectTime;
    QTest::newRow("master seconds with a letter after the digits")
        << t("5x1410") << t("021510") << kIncorrectTime;
    // A blank or lettered clock seconds field reads as 0, which is below 5. The master seconds
    // "xx" read as 0, which is not above 55.
    QTest::newRow("clock seconds blank read as 0") << t("581410") << t("  1510") << kCorrectTime;
    QTest::newRow("clock seconds letters read as 0") << t("581410") << t("ab1510") << kCorrectTime;
    QTest::newRow("master seconds letters read as 0")
        << t("xx1410") << t("021510") << kIncorrectTime;
}

// Every row uses clock number 0012. Both times come back exactly as sent, and alert is set
// whenever the status is not correct.
void TestTimePoll::evaluation() {
    QFETCH(QString, master);
    QFETCH(QString, slave);
    QFETCH(QString, status);
    const TimePollResult r = evaluateTimePoll(reply(QStringLiteral("0012"), master, slave));
    QCOMPARE(r.masterTime, master);
    QCOMPARE(r.slaveTime, slave);
    QCOMPARE(r.status, status);
    QCOMPARE(r.alert, status != kCorrectTime);
}

// leadingNumber skips leading blanks, reads digits up to the first non-digit, and gives 0 when no
// digit comes first. The no-response result fills both times with 12 blanks, the width of a
// reported time.
void TestTimePoll::leadingNumbers() {
    QCOMPARE(leadingNumber(QStringLiteral(" 9")), 9);
    QCOMPARE(leadingNumber(QStringLiteral("5x")), 5);
    QCOMPARE(leadingNumber(QStringLiteral("x5")), 0);
    QCOMPARE(leadingNumber(QStringLiteral("  ")), 0);
    QCOMPARE(leadingNumber(QString()), 0);
    const TimePollResult none = noResponseResult();
    QCOMPARE(none.masterTime, QString(12, QLatin1Char(' ')));
    QCOMPARE(none.slaveTime, QString(12, QLatin1Char(' ')));
    QCOMPARE(none.status, kNoResponse);
    QVERIFY(none.alert);
}

// Ticks count 100 ms pauses. A reply carrying the awaited number wins at any tick, even 31.
// Without one, the wait continues through tick 30 and times out at 31. A timeout resends in the
// first wait and ends in no response in the second. A reply from another clock counts as no reply.
void TestTimePoll::waitSteps_data() {
    QTest::addColumn<int>("wait");
    QTest::addColumn<QString>("pollReply");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<int>("step");
    const QString mine = reply(QStringLiteral("0012"), t("101410"), t("101410"));
    const QString other = reply(QStringLiteral("0013"), t("101410"), t("101410"));
    const int first = int(PollWait::First), second = int(PollWait::Second);
    QTest::newRow("first: answer") << first << mine << 3 << int(PollStep::Evaluate);
    QTest::newRow("first: answer at the last look")
        << first << mine << 31 << int(PollStep::Evaluate);
    QTest::newRow("first: nothing yet") << first << QString() << 30 << int(PollStep::Wait);
    QTest::newRow("first: time up") << first << QString() << 31 << int(PollStep::Resend);
    QTest::newRow("first: another clock keeps waiting")
        << first << other << 5 << int(PollStep::Wait);
    QTest::newRow("first: another clock, time up") << first << other << 31 << int(PollStep::Resend);
    QTest::newRow("second: answer") << second << mine << 10 << int(PollStep::Evaluate);
    QTest::newRow("second: nothing yet") << second << QString() << 30 << int(PollStep::Wait);
    QTest::newRow("second: time up") << second << QString() << 31 << int(PollStep::NoResponse);
    QTest::newRow("second: another clock, time up")
        << second << other << 31 << int(PollStep::NoResponse);
}

void TestTimePoll::waitSteps() {
    QFETCH(int, wait);
    QFETCH(QString, pollReply);
    QFETCH(int, ticks);
    QFETCH(int, step);
    QCOMPARE(int(pollWaitStep(PollWait(wait), pollReply, ticks, QStringLiteral("0012"))), step);
}

// A request is the 6-character prefix, the first 4 characters of the record's description, 24 x's
// and "#", 35 bytes in all. A description of "7" is padded with blanks to become "7   ".
void TestTimePoll::passes_data() {
    QTest::addColumn<QStringList>("descriptions");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QList<QByteArray>>("requests");
    QTest::addColumn<QStringList>("statuses");
    QTest::addColumn<int>("alerts");
    const QByteArray r12 =
        "*!0795"
        "0012"
        "xxxxxxxxxxxxxxxxxxxxxxxx#";
    const QByteArray r13 =
        "*!0795"
        "0013"
        "xxxxxxxxxxxxxxxxxxxxxxxx#";
    QTest::newRow("answer in the first wait")
        << QStringList{"0012 Lobby"} << QStringList{"R"} << QList<QByteArray>{r12}
        << QStringList{kCorrectTime} << 0;
    // A silent first wait makes the pass send the same request again, and the answer to the resend
    // is the one evaluated.
    QTest::newRow("answer only to the resend")
        << QStringList{"0012 Lobby"} << QStringList{"-", "R"} << QList<QByteArray>{r12, r12}
        << QStringList{kCorrectTime} << 0;
    QTest::newRow("silence") << QStringList{"0012 Lobby"} << QStringList{"-", "-"}
                             << QList<QByteArray>{r12, r12} << QStringList{kNoResponse} << 1;
    QTest::newRow("another clock's number, then silence")
        << QStringList{"0012 Lobby"} << QStringList{"O", "-"} << QList<QByteArray>{r12, r12}
        << QStringList{kNoResponse} << 1;
    QTest::newRow("another clock's number, then the answer")
        << QStringList{"0012 Lobby"} << QStringList{"O", "R"} << QList<QByteArray>{r12, r12}
        << QStringList{kCorrectTime} << 0;
    QTest::newRow("7 minutes off") << QStringList{"0012 Lobby"} << QStringList{"W"}
                                   << QList<QByteArray>{r12} << QStringList{kIncorrectTime} << 1;
    QTest::newRow("empty file") << QStringList() << QStringList() << QList<QByteArray>()
                                << QStringList() << 0;
    QTest::newRow("short description")
        << QStringList{"7"} << QStringList{"R"}
        << QList<QByteArray>{"*!0795" "7   " "xxxxxxxxxxxxxxxxxxxxxxxx#"}
        << QStringList{kCorrectTime} << 0;
    // The second clock gets two requests and stays silent, so only it raises an alert.
    QTest::newRow("two clocks, the second silent")
        << QStringList{"0012 Lobby", "0013 Hall"} << QStringList{"R", "-", "-"}
        << QList<QByteArray>{r12, r13, r13} << QStringList{kCorrectTime, kNoResponse} << 1;
}

// PollReply starts as "stale". With no records the pass still leaves it empty. ClockAddr " 7" ends
// as "07".
void TestTimePoll::passes() {
    QFETCH(QStringList, descriptions);
    QFETCH(QStringList, answers);
    QFETCH(QList<QByteArray>, requests);
    QFETCH(QStringList, statuses);
    QFETCH(int, alerts);
    ScriptedPass pass;
    pass.descriptions = descriptions;
    pass.answers = answers;
    ClockAddr = QStringLiteral(" 7");
    PollReply = QStringLiteral("stale");
    QVERIFY(runTimePoll(pass, pass));
    QCOMPARE(ClockAddr, QStringLiteral("07"));  // kept in its padded form
    QCOMPARE(pass.sent, requests);
    QCOMPARE(pass.stored.size(), statuses.size());
    for (int i = 0; i < statuses.size(); ++i) {
        QCOMPARE(pass.stored[i].status, statuses[i]);
        if (statuses[i] == kNoResponse) QCOMPARE(pass.stored[i].masterTime, QString(12, ' '));
    }
    QCOMPARE(pass.alerts, alerts);
    // One relist per record, after each record's result is stored.
    QCOMPARE(pass.relists, int(descriptions.size()));
    if (descriptions.isEmpty()) QVERIFY(PollReply.isEmpty());
}

// No answers are scripted, so the first clock's first wait only pauses. pollGoesOn turns false
// after the second pause, and runTimePoll returns false with one request sent, nothing stored and
// nothing relisted.
void TestTimePoll::stopEndsPassAtNextWait() {
    ScriptedPass pass;
    pass.descriptions = QStringList{"0012 Lobby", "0013 Hall"};
    pass.stopAfterPauses = 2;  // stopped during the first clock's first wait
    ClockAddr = QStringLiteral("0");
    QVERIFY(!runTimePoll(pass, pass));
    QCOMPARE(pass.sent.size(), 1);
    QVERIFY(pass.stored.isEmpty());
    QCOMPARE(pass.relists, 0);
}

QTEST_GUILESS_MAIN(TestTimePoll)
#include "tst_timepoll.moc"
