// Cutting clock replies out of the serial byte stream, from arrival timelines.
#include "serialreassembler.h"
#include "testsupport.h"

#include <QTest>

using namespace qel;

namespace {

// at is the tick count in ms when the bytes were read. It is unsigned 32-bit, so timelines can
// cross the counter's wrap.
struct Arrival {
    uint32_t at;
    QByteArray bytes;
};
using Timeline = QList<Arrival>;

// 35 bytes, starting with '*' and ending with '#'. initTestCase checks the length of both replies.
const QByteArray kReply = "*! 599211        12    456782xxxxx#";
const QByteArray kOther =
    "*!1299"
    "3723"
    "000000001"
    "000000000"
    "2xxxxx#";

// Plays a timeline the way the window does: a timer drops a reply whose time
// has run out before the next bytes are read.
QList<QByteArray> play(SerialReassembler& r, const Timeline& timeline) {
    QList<QByteArray> out;
    for (const Arrival& a : timeline) {
        // Before each read, a frame still gathering whose deadline has passed is expired first.
        // Late bytes then begin a new search instead of completing a stale frame.
        const int left = r.msUntilDeadline(a.at);
        if (r.gathering() && left == 0) r.expire(a.at);
        out += r.feed(a.bytes, a.at);
    }
    return out;
}

}  // namespace

Q_DECLARE_METATYPE(Timeline)

class TestSerialReassembler : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QCOMPARE(kReply.size(), 35);
        QCOMPARE(kOther.size(), 35);
    }

    void timelines_data() {
        QTest::addColumn<int>("baud");
        QTest::addColumn<Timeline>("timeline");
        QTest::addColumn<QList<QByteArray>>("frames");

        QTest::newRow("whole frame") << 9600 << Timeline{{0, kReply}} << QList<QByteArray>{kReply};
        QTest::newRow("split frame")
            << 9600 << Timeline{{0, kReply.left(1)}, {10, kReply.mid(1, 20)}, {36, kReply.mid(21)}}
            << QList<QByteArray>{kReply};
        QTest::newRow("two frames back to back")
            << 9600 << Timeline{{0, kReply + kOther}} << QList<QByteArray>{kReply, kOther};
        QTest::newRow("second frame split across reads")
            << 9600 << Timeline{{0, kReply + kOther.left(5)}, {30, kOther.mid(5)}}
            << QList<QByteArray>{kReply, kOther};
        // Bytes before the '*' are discarded, including a '#' and a line break, so only the real
        // reply is returned.
        QTest::newRow("garbage before star")
            << 9600 << Timeline{{0, "ab#x"}, {5, "\r\n" + kReply.left(10)}, {30, kReply.mid(10)}}
            << QList<QByteArray>{kReply};
        // At 500 ms the 20-byte start is well past its allowance, so it is expired before kOther
        // arrives and is returned whole.
        QTest::newRow("short frame dropped, next frame whole")
            << 9600 << Timeline{{0, kReply.left(20)}, {500, kOther}} << QList<QByteArray>{kOther};
        // 34 of 35 bytes never complete a frame, so nothing is returned even though no expiry runs
        // after the last arrival.
        QTest::newRow("short frame alone")
            << 9600 << Timeline{{0, kReply.left(34)}} << QList<QByteArray>{};
        // 35 characters take about 146 ms at 2400 baud and 73 ms at 4800.
        QTest::newRow("2400 baud, characters as they come")
            << 2400
            << Timeline{{0, kReply.left(12)}, {50, kReply.mid(12, 12)}, {145, kReply.mid(24)}}
            << QList<QByteArray>{kReply};
        // 75 ms stays within the 4800 baud allowance, whose lower bound in
        // allowanceFollowsBaudRate is 81 ms.
        QTest::newRow("4800 baud, rest after 75 ms")
            << 4800 << Timeline{{0, kReply.left(1)}, {75, kReply.mid(1)}}
            << QList<QByteArray>{kReply};
        // 400 ms is far beyond the 9600 baud allowance. The lone '*' is expired, and the rest,
        // which holds no '*', is discarded.
        QTest::newRow("9600 baud, rest far too late")
            << 9600 << Timeline{{0, kReply.left(1)}, {400, kReply.mid(1)}} << QList<QByteArray>{};
        // Elapsed time is 20 - 0xFFFFFFF0 mod 2^32 = 36 ms, which is inside the 9600 baud
        // allowance of at least 46 ms. The frame must survive the wrap.
        QTest::newRow("tick counter wraps")
            << 9600 << Timeline{{0xFFFFFFF0u, kReply.left(9)}, {20, kReply.mid(9)}}
            << QList<QByteArray>{kReply};
    }

    void timelines() {
        QFETCH(int, baud);
        QFETCH(Timeline, timeline);
        QFETCH(QList<QByteArray>, frames);
        qel::test::TestHome home;
        SerialReassembler r(baud);
        QCOMPARE(play(r, timeline), frames);
    }

    void allowanceFollowsBaudRate_data() {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("maximum");
        // The rest of a frame (34 characters) must fit, with some margin.
        QTest::newRow("19200") << "19200,n,8,1" << 18 + 10 << 100;
        QTest::newRow("9600") << "9600,n,8,1" << 36 + 10 << 120;
        QTest::newRow("4800") << "4800,n,8,1" << 71 + 10 << 200;
        QTest::newRow("2400") << "2400,n,8,1" << 142 + 10 << 300;
        QTest::newRow("unreadable gives 9600") << "fast" << 36 + 10 << 120;
    }

    void allowanceFollowsBaudRate() {
        QFETCH(QString, settings);
        QFETCH(int, minimum);
        QFETCH(int, maximum);
        // The baud rate is taken from the settings string. Text that cannot be read yields 9600,
        // as the last row expects.
        const SerialReassembler r(baudRateOfSettings(settings));
        QVERIFY2(r.allowanceMs() >= minimum && r.allowanceMs() <= maximum,
                 qPrintable(QString::number(r.allowanceMs())));
    }
};

QTEST_MAIN(TestSerialReassembler)
#include "tst_serialreassembler.moc"
