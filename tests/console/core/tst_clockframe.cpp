// Frame builders and reply recognisers, from tables of exact bytes.
#include "clockframe.h"
#include "testsupport.h"

#include <QtTest>

using namespace qel;

namespace {

// x(n) and sp(n) build runs of n filler bytes or n blanks, which keeps the long expected frames
// below readable.
QByteArray x(int n) {
    return QByteArray(n, 'x');
}
QByteArray sp(int n) {
    return QByteArray(n, ' ');
}

// Every recogniser's view of one datagram, in one line.
QByteArray describe(const QByteArray& d) {
    // An expected string that names one recogniser therefore also asserts that the other two
    // returned nothing. An empty string means all three rejected the datagram.
    QList<QByteArray> parts;
    if (auto m = parseModeReply(d)) parts << "mode[" + m->firstValue + "|" + m->secondValue + "]";
    if (auto r = parseDiscoveryReply(d))
        parts << "disc[" + r->macText() + "|" + r->ip + "|" + r->name + "]";
    if (auto p = parseTimePollReply(d))
        parts << "poll[" + p->clockNumber + "|" + p->masterTime + "|" + p->clockTime + "]";
    return parts.join(' ');
}

}  // namespace

// The TestHome member lives as long as the test object, so every slot runs with the same home in
// place.
class TestClockFrame : public QObject {
    Q_OBJECT
    test::TestHome home;

private slots:
    void fillStyles_data();
    void fillStyles();
    void frames_data();
    void frames();
    void replies_data();
    void replies();
};

// Both pad styles drop blanks around the text, keep only the last characters of text longer than
// the width, and turn any non-ASCII or control character into '?'. They differ on short text:
// BlankPadded fills with blanks on the left, while ZeroPadded first puts one '0' in front and then
// fills with blanks.
void TestClockFrame::fillStyles_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<QByteArray>("blank");
    QTest::addColumn<QByteArray>("zero");
    QTest::newRow("empty") << "" << 2 << QByteArray("  ") << QByteArray(" 0");
    QTest::newRow("only blanks") << "   " << 2 << QByteArray("  ") << QByteArray(" 0");
    QTest::newRow("one digit") << "5" << 2 << QByteArray(" 5") << QByteArray("05");
    QTest::newRow("two digits") << "12" << 2 << QByteArray("12") << QByteArray("12");
    QTest::newRow("too long keeps the end") << "123" << 2 << QByteArray("23") << QByteArray("23");
    QTest::newRow("blanks around") << " 7 " << 2 << QByteArray(" 7") << QByteArray("07");
    QTest::newRow("address 0") << "0" << 2 << QByteArray(" 0") << QByteArray("00");
    QTest::newRow("day mask none") << "0" << 3 << QByteArray("  0") << QByteArray(" 00");
    QTest::newRow("day mask all") << "255" << 3 << QByteArray("255") << QByteArray("255");
    // Worked through ZeroPadded at width 9: "-6" is shorter than the width, so it becomes "0-6",
    // and six blanks in front bring it to "      0-6".
    QTest::newRow("value -6") << "-6" << 9 << QByteArray("       -6") << QByteArray("      0-6");
    QTest::newRow("value too long")
        << "1234567890" << 9 << QByteArray("234567890") << QByteArray("234567890");
    // The é is one QString character, so it yields a single '?', and the result stays two bytes
    // wide.
    QTest::newRow("non-ASCII replaced")
        << QString::fromUtf8("é5") << 2 << QByteArray("?5") << QByteArray("?5");
    QTest::newRow("control char replaced")
        << QString("1\n2") << 3 << QByteArray("1?2") << QByteArray("1?2");
}

// Each text is checked against both pad styles at the same width.
void TestClockFrame::fillStyles() {
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(QByteArray, blank);
    QFETCH(QByteArray, zero);
    QCOMPARE(BlankPadded(text, width), blank);
    QCOMPARE(ZeroPadded(text, width), zero);
}

void TestClockFrame::frames_data() {
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("expected");
    auto row = [](const char* name, const QByteArray& frame, const QByteArray& expected) {
        QTest::newRow(name) << frame << expected;
    };

    // Addresses: as held, right-justified to two characters.
    row("11 address 0", SaveToFlashFrame(u"0"), "*! 011" + x(28) + "#");
    row("11 address 00", SaveToFlashFrame(u"00"), "*!0011" + x(28) + "#");
    row("11 address 12", SaveToFlashFrame(u"12"), "*!1211" + x(28) + "#");
    row("11 address empty", SaveToFlashFrame(u""), "*!  11" + x(28) + "#");
    row("11 address too long", SaveToFlashFrame(u"123"), "*!2311" + x(28) + "#");
    row("11 address non-ASCII", SaveToFlashFrame(u"\u00e9"), "*! ?11" + x(28) + "#");
    row("16 reset", ResetFrame(u" 5"), "*! 516" + x(28) + "#");
    row("71 restore", RestoreFactoryDefaultsFrame(u" 5"), "*! 571" + x(28) + "#");

    // The licence text is trimmed, upper-cased and then cut or blank-filled to nine characters
    // from its start. So "  abc123xyz789 " gives "ABC123XYZ", and "k1" gives "K1" followed by
    // seven blanks.
    row("19 licence cut and upper", LoadFccLicenseFrame(u" 0", u"  abc123xyz789 "),
        "*! 01900ABC123XYZ" + x(17) + "#");
    row("19 licence short", LoadFccLicenseFrame(u" 0", u"k1"), "*! 01900K1" + sp(7) + x(17) + "#");
    row("19 licence empty", LoadFccLicenseFrame(u" 0", u""), "*! 01900" + sp(9) + x(17) + "#");
    // DirectSend builds the same body without the "*!" address header and the closing '#', so
    // frames() expects kDirectLength for it rather than kFrameLength.
    row("19 direct", DirectSend(u"wxyz"), "1900WXYZ" + sp(5) + x(17));

    // Short numbers in these fields are blank-padded to two places ("3" becomes " 3", "1" becomes
    // " 1"), while a four-digit year is written whole.
    row("43", DateRangeScheduleFrame(u"03", u"12", u"3"), "*!034312 3" + x(24) + "#");
    row("45", ActiveScheduleFrame(u"03", u"7"), "*!0345 7" + x(26) + "#");
    row("45 twelve", ActiveScheduleFrame(u"03", u"12"), "*!034512" + x(26) + "#");
    row("46", DateRangeStartFrame(u"03", u"12", u"1", u"1", u"2000"),
        "*!034612 1 12000" + x(18) + "#");
    row("47", DateRangeEndFrame(u"03", u"12", u"31", u"12", u"2000"),
        "*!034712311220"
        "00" +
            x(18) + "#");

    // Most record fields are zero-padded to two places ("2" becomes "02", "9" becomes "09"), the
    // day mask takes three places, and the frame ends with a single 'x' before '#'.
    AlarmRecordFields r;
    r.recordNumber = "2";
    r.second = "9";
    r.minute = "5";
    r.hour = "7";
    r.relayValue = "1";
    r.zoneMask712 = "2";
    r.functionCode = "62";
    r.zoneMask16 = "1";
    r.dayMask = "145";
    r.volume = "12";
    r.assignedSchedule = "1";
    // Record number, second, minute, hour: the order the clocks read.
    row("73 worked example", AlarmRecordFrame(u"00", r),
        "*!0073"
        "02"
        "09"
        "05"
        "07"
        "01"
        " 0"
        " 1"
        "02"
        "62"
        "01"
        "145"
        "12"
        "01"
        "x#");
    // Empty fields become " 0", ZeroPadded's result for empty text, so a default record still
    // fills the whole frame length.
    AlarmRecordFields empty;
    empty.dayMask = "0";
    row("73 empty fields", AlarmRecordFrame(u"00", empty),
        "*!0073"
        " 0 0 0 0 0"
        " 0 1"
        " 0 0 0"
        " 00"
        " 0 0"
        "x#");
    // Over-long fields keep their end, as in padding: record "123" becomes "23" and day mask
    // "1255" becomes "255".
    AlarmRecordFields big = r;
    big.recordNumber = "123";
    big.dayMask = "1255";
    row("73 long fields cut", AlarmRecordFrame(u"00", big),
        "*!0073"
        "23"
        "09"
        "05"
        "07"
        "01"
        " 0"
        " 1"
        "02"
        "62"
        "01"
        "255"
        "12"
        "01"
        "x#");

    // The schedule number "4" is zero-padded to "04".
    row("74", EndScheduleFrame(u"00", u"4"), "*!007404" + x(26) + "#");
    // In all three manual-alarm rows an "01" stands between the third value and the volume,
    // whatever the arguments. An empty volume is written as "00".
    row("75", ManualAlarmFrame(u" 0", u"5", u"32", u"44", u"12"),
        "*! 075"
        "05"
        "32"
        "44"
        "01"
        "12" +
            x(18) + "#");
    row("75 no zones, volume 5", ManualAlarmFrame(u" 0", u"0", u"0", u"78", u"5"),
        "*! 075000078010"
        "5" +
            x(18) + "#");
    row("75 empty volume", ManualAlarmFrame(u" 0", u"0", u"0", u"00", u""),
        "*! 075000000"
        "01"
        "00" +
            x(18) + "#");
    // DiscoverFrame takes no address and always produces these fixed bytes. Row 508 checks that
    // the same bytes, heard back, are not taken for a reply.
    row("90", DiscoverFrame(), "*!0090000000000000000000000T000000#");
    // TimePollFrame keeps only the first four characters of the clock text: "1234 Hall clock"
    // gives "1234", and "12" is filled to "12  " with blanks on the right.
    row("95", TimePollFrame(u"00", u"1234 Hall clock"), "*!00951234" + x(24) + "#");
    row("95 short number", TimePollFrame(u"00", u"12"), "*!009512  " + x(24) + "#");

    // Each of the two values goes into a nine-character field, blank-filled on the left, and an
    // over-long value keeps its end ("1234567890" becomes "234567890"). A read puts '1' before
    // "xxxxx#", where a write has one more 'x'.
    row("99 read, empty boxes", ModeFrame(u" 5", u"", u"", u"", u"", ModeRead),
        "*! 599" + sp(4) + sp(9) + sp(9) + "1xxxxx#");
    row("99 write -6", ModeFrame(u"0", u"21", u"1", u"-6", u"", ModeWrite),
        "*! 09921 1" + sp(7) + "-6" + sp(9) + "xxxxxx#");
    row("99 value too long", ModeFrame(u"0", u"21", u"1", u"1234567890", u"", ModeWrite),
        "*! 09921 1234567890" + sp(9) + "xxxxxx#");
    row("99 non-ASCII value", ModeFrame(u"0", u"21", u"1", u"\u00e95", u"\u20ac", ModeWrite),
        "*! 09921 1" + sp(7) + "?5" + sp(8) + "?" + "xxxxxx#");
    row("99 mode constant", ModeFrame(u" 0", ModeHourFormat, u"12", u""),
        "*! 0992301" + sp(7) + "12" + sp(9) + "xxxxxx#");
    row("99 dst start rule", ModeFrame(u" 0", ModeDstStartRule, u"327", u""),
        "*! 0994520" + sp(6) + "327" + sp(9) + "xxxxxx#");
    row("99 route master", RouteFrame(u" 0", RouteMasterOnly), "*! 09932470000" + x(20) + "#");
    row("99 route secondary", RouteFrame(u"12", RouteSecondaryOnly),
        "*!129932470002" + x(20) + "#");
    // The on and off frames differ only in the last digit before the filler.
    row("99 low power on", LowPowerFrame(u" 5", true), "*! 59937800001" + x(20) + "#");
    row("99 low power off", LowPowerFrame(u" 5", false), "*! 59937800000" + x(20) + "#");
    // Starting data output puts "1" at the right of the first value field; stopping leaves both
    // fields blank.
    row("99 data output start", DataOutputFrame(u" 0", true),
        "*! 0993782" + sp(8) + "1" + sp(9) + "xxxxxx#");
    row("99 data output stop", DataOutputFrame(u" 0", false), "*! 0993782" + sp(18) + "xxxxxx#");
    // ModeSelectFrame carries only the address, then 22 filler bytes and "5xxxxx#".
    row("99 select", ModeSelectFrame(u"12"), "*!1299" + x(22) + "5xxxxx#");

    // The arguments run second, minute, hour, day, month, year, and each part is zero-filled to
    // two digits. So 03:04:05 on 2 January 2026 gives "050403020120 26" without the blank: "05"
    // "04" "03" "02" "01" "2026". The frame opens with '*' alone.
    row("time test moment", TimeFrame(55, 29, 23, 31, 12, 2007),
        "*552923311220070000000001000000000#");
    row("time from date", TimeFrame(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5))),
        "*050403020120260000000001000000000#");
    // The logo is exactly 32 characters after "*}". Short text is filled with blanks on the right,
    // long text keeps its start, '~' passes unchanged, and ü or a tab becomes '?'.
    row("logo", LogoFrame(u" QEL Orvalinex       KX400      "),
        "*} QEL Orvalinex       KX400      #");
    row("logo tilde kept", LogoFrame(u"~QEL~Orvalinex~~~~~~~KX400~~~~~~"),
        "*}~QEL~Orvalinex~~~~~~~KX400~~~~~~#");
    row("logo short", LogoFrame(u"ab"), "*}ab" + sp(30) + "#");
    row("logo long", LogoFrame(u"0123456789012345678901234567890123"),
        "*}01234567890123456789012345678901#");
    row("logo non-ASCII",
        LogoFrame(QString::fromUtf8("\u00fcber\t") + QString(27, QLatin1Char('a'))),
        "*}?ber?" + QByteArray(27, 'a') + "#");
}

// Every frame must match exactly, have the length for its kind, and hold only printable ASCII
// bytes, so no padding rule may let a control or high byte through.
void TestClockFrame::frames() {
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, expected);
    QCOMPARE(frame, expected);
    QCOMPARE(frame.size(), expected.startsWith('*') ? kFrameLength : kDirectLength);
    for (char c : frame) QVERIFY2(c >= 0x20 && c <= 0x7e, frame.constData());
}

void TestClockFrame::replies_data() {
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QByteArray>("expected");
    auto row = [](const char* name, const QByteArray& d, const QByteArray& e) {
        QTest::newRow(name) << d << e;
    };
    const QByteArray modeReply = "*! 59921 1      -12" + sp(9) + "2xxxxx#";
    // A time-poll reply holds digits only from 7 to 34, which a Mode reply
    // never does.
    row("mode reply", modeReply, "mode[      -12|         ]");
    // The address and code positions are not checked. A '2' before "xxxxx#" marks a reply, and the
    // read echo below, with '1' there, is refused.
    row("mode reply, any address and code", "*!AB12" + x(22) + "2xxxxx#",
        "mode[xxxxxxxxx|xxxxxxxxx]");
    row("mode blanks kept", "*! 09921 1" + sp(7) + "12" + sp(9) + "2xxxxx#",
        "mode[       12|         ]");
    row("mode read echo is no reply", "*! 599" + sp(22) + "1xxxxx#", "");
    // Bytes past the end of the frame are ignored. A datagram that is too short, lacks the final
    // '#', or does not start with "*!" is refused.
    row("mode reply, longer datagram", modeReply + "junk", "mode[      -12|         ]");
    row("mode reply cut short", modeReply.left(34), "");
    row("mode reply, # missing", modeReply.left(34) + "x", "");
    row("mode reply, no *!", "**" + modeReply.mid(2), "");
    // Raw high bytes in the header and the value fields are passed through unchanged, because only
    // the frame's shape is checked.
    row("mode reply non-ASCII fields",
        "*!\xff\xfe"
        "99"
        "2101"
        "\xe9"
        "12345678" +
            sp(9) + "2xxxxx#",
        "mode[\xe9"
        "12345678|         ]");

    // Counting positions from 1, a reply needs a '.' at position 20 and is refused with 'x' at 17.
    // The address is read from position 17 up to 31 and the name from what follows, so a datagram
    // cut after position 20 gives short fields rather than a refusal.
    const QByteArray disc = "*$ 0A1B2C3D4E5F 192.168.001.010 Hall clock          ";
    row("discovery", disc, "disc[0A-1B-2C-3D-4E-5F|192.168.001.010|Hall clock          ]");
    row("discovery, x at 17", disc.left(16) + "x" + disc.mid(17), "");
    row("discovery, no dot at 20", disc.left(19) + "-" + disc.mid(20), "");
    row("discovery cut after the dot", disc.left(20), "disc[0A-1B-2C-3D-4E-5F|192.|]");
    row("discovery cut before the dot", disc.left(19), "");
    row("discovery without name", disc.left(31), "disc[0A-1B-2C-3D-4E-5F|192.168.001.010|]");
    row("discovery request echo", "*!0090000000000000000000000T000000#", "");

    row("time poll reply",
        "*!0096"
        "1234"
        "553010311226"
        "023110311226"
        "#",
        "poll[1234|553010311226|023110311226]");
    // The request we send, heard back, is refused even when its filler is all digits. The reply
    // rows carry "96" where the request carries "95".
    row("own time poll echo", "*!00951234" + x(24) + "#", "");
    row("own time poll echo, digits", "*!00951234" + QByteArray(24, '5') + "#", "");
    row("time poll reply, longer datagram", "*!00960015" + QByteArray(24, '1') + "#junk",
        "poll[0015|111111111111|111111111111]");
    // Only the digits are checked: what they say is the poll's business.
    row("time poll reply, all-digit nonsense", "*!00960015920999820891920999820891#",
        "poll[0015|920999820891|920999820891]");
    // Anything but digits in the number or the times is no clock's answer.
    const QByteArray poll = "*!00960015553010311226023110311226#";
    // spoil overwrites bytes starting at a position counted from 1, as in the comment above. For
    // example, spoil(7, " ") puts a blank on the first digit of the clock number.
    auto spoil = [&poll](int position, const QByteArray& with) {
        QByteArray d = poll;
        d.replace(position - 1, with.size(), with);
        return d;
    };
    row("time poll reply, control bytes", spoil(11, "\x01\x02\x1b\r\n"), "");
    row("time poll reply, 0xFF", spoil(23, "\xff"), "");
    row("time poll reply, NUL", spoil(34, QByteArray(1, '\0')), "");
    row("time poll reply, blank in the number", spoil(7, " "), "");
    row("time poll reply, letter in the number", spoil(10, "A"), "");
    row("time poll reply, sign in a time", spoil(11, "-"), "");
    row("time poll reply, blank in the clock time", spoil(23, " "), "");
    // 0xB2 lies above 0x7F, so only the ASCII bytes '0' to '9' count as digits.
    row("time poll reply, non-ASCII digit", spoil(20, "\xb2"), "");

    // Empty, truncated and binary input must yield nothing from all three recognisers.
    row("empty", "", "");
    row("one star", "*", "");
    row("just *!", "*!", "");
    row("just *$", "*$", "");
    row("nul bytes", QByteArray(35, '\0'), "");
    row("garbled", QByteArray("\x00\x01*!\x80\x90", 6) + QByteArray(29, '#'), "");
}

void TestClockFrame::replies() {
    QFETCH(QByteArray, datagram);
    QFETCH(QByteArray, expected);
    QCOMPARE(describe(datagram), expected);
}

QTEST_MAIN(TestClockFrame)
#include "tst_clockframe.moc"
