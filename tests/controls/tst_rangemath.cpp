// ctest: LINK qel_controls
// The knob and level slider arithmetic from tables: value label, clamping,
// dial angles, slider pixels and the ruler.
#include "rangemath.h"

#include <QtTest>
#include <cmath>
#include <limits>

using namespace qel::controls;

// Each table row feeds one free range-math function with 16-bit bounds, so the rows pin down
// empty, reversed and overflowing ranges as well as ordinary ones.
class TestRangeMath : public QObject {
    Q_OBJECT
private slots:
    void valueLabel_data();
    void valueLabel();
    void clamp_data();
    void clamp();
    void pointFromPosition_data();
    void pointFromPosition();
    void positionFromPoint_data();
    void positionFromPoint();
    void sliderMapping_data();
    void sliderMapping();
    void ticksAndMarks_data();
    void ticksAndMarks();
};

void TestRangeMath::valueLabel_data() {
    QTest::addColumn<float>("scale");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("label");
    // Rows show the rules: a Scale of 1 or more loses its fraction first (2.5 acts as 2, so 3
    // gives 6); smaller Scales choose decimals by size, from one for 0.1 to 0.5, up to nine at
    // most. Products beyond 32 bits saturate, infinity gives 2147483647 and NaN prints "nan".
    const float inf = std::numeric_limits<float>::infinity();
    QTest::newRow("fraction of Scale dropped") << 2.5f << 3 << "V"
                                               << "6 V";
    // The space before the unit is kept even when the unit is empty.
    QTest::newRow("Scale 1, empty unit") << 1.0f << 7 << ""
                                         << "7 ";
    QTest::newRow("0.5: one decimal") << 0.5f << 3 << "V"
                                      << "1.5 V";
    QTest::newRow("0.1: one decimal") << 0.1f << 3 << "dB"
                                      << "0.3 dB";
    QTest::newRow("0.25: one decimal") << 0.25f << 2 << "V"
                                       << "0.5 V";
    QTest::newRow("0.05: two decimals") << 0.05f << 3 << "V"
                                        << "0.15 V";
    QTest::newRow("0.01: two decimals") << 0.01f << 7 << "V"
                                        << "0.07 V";
    QTest::newRow("0.001: three decimals") << 0.001f << 5 << "V"
                                           << "0.005 V";
    QTest::newRow("tiny Scale: nine decimals at most") << 1e-30f << 1 << "V"
                                                       << "0.000000000 V";
    // Scale 0 and negative Scale print no decimals: 0 times 3 is "0 V", -1 times 3 is "-3 V".
    QTest::newRow("Scale 0") << 0.0f << 3 << "V"
                             << "0 V";
    QTest::newRow("Scale below 0") << -1.0f << 3 << "V"
                                   << "-3 V";
    QTest::newRow("product beyond 32 bits") << 1e10f << -32768 << "V"
                                            << "-2147483648 V";
    QTest::newRow("infinite Scale") << inf << 2 << "V"
                                    << "2147483647 V";
    QTest::newRow("NaN Scale") << std::numeric_limits<float>::quiet_NaN() << 3 << "V"
                               << "nan V";
}

void TestRangeMath::valueLabel() {
    QFETCH(float, scale);
    QFETCH(int, position);
    QFETCH(QString, unit);
    QFETCH(QString, label);
    QCOMPARE(qel::controls::valueLabel(std::int16_t(position), scale, unit), label);
}

// With Min above Max both reversed rows give Min, for a value between the bounds and for one above
// both.
void TestRangeMath::clamp_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("result");
    QTest::newRow("inside") << 5 << -10 << 10 << 5;
    QTest::newRow("above") << 11 << -10 << 10 << 10;
    QTest::newRow("below") << -11 << -10 << 10 << -10;
    QTest::newRow("Min > Max gives Min") << 0 << 10 << -10 << 10;
    QTest::newRow("Min > Max, value above both") << 50 << 10 << -10 << 10;
    // Values arrive as int, so 32767 + 10 is clamped without wrapping and Page Up at the top stays
    // at 32767.
    QTest::newRow("Page Up at 32767 stays") << 32767 + 10 << -32768 << 32767 << 32767;
    QTest::newRow("Page Down at -32768 stays") << -32768 - 10 << -32768 << 32767 << -32768;
}

void TestRangeMath::clamp() {
    QFETCH(int, value);
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, result);
    QCOMPARE(int(clampToRange(value, std::int16_t(min), std::int16_t(max))), result);
}

// Around (50, 40), Min sits lower left at (-4, 3), the middle straight up at (0, -6) and Max lower
// right at (3, 3); -5 and 5 are not mirror images, (-6, -2) against (5, -2), so the table fixes
// each coordinate's rounding exactly.
void TestRangeMath::pointFromPosition_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<QPoint>("offset");  // from the centre
    QTest::newRow("Min: lower left") << -10 << -10 << 10 << QPoint(-4, 3);
    QTest::newRow("-5") << -5 << -10 << 10 << QPoint(-6, -2);
    QTest::newRow("middle: top") << 0 << -10 << 10 << QPoint(0, -6);
    QTest::newRow("5") << 5 << -10 << 10 << QPoint(5, -2);
    QTest::newRow("Max: lower right") << 10 << -10 << 10 << QPoint(3, 3);
    // An empty range puts the dot at Min's place even for a position outside it.
    QTest::newRow("Max = Min: Min's place") << 7 << 3 << 3 << QPoint(-4, 3);
}

void TestRangeMath::pointFromPosition() {
    QFETCH(int, position);
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(QPoint, offset);
    // The last argument is 6, matching the middle point's distance (0, -6) above the centre.
    const QPoint centre(50, 40);
    QCOMPARE(
        qel::controls::pointFromPosition(position, std::int16_t(min), std::int16_t(max), centre, 6),
        centre + offset);
}

void TestRangeMath::positionFromPoint_data() {
    QTest::addColumn<QPoint>("offset");
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("position");
    // Only the angle matters: straight up is the middle, straight down is Max, and one pixel left
    // of straight down is already Min; the centre itself and the lower-left diagonal give Min too.
    QTest::newRow("up: middle") << QPoint(0, -20) << -10 << 10 << 0;
    QTest::newRow("below: Max") << QPoint(0, 20) << -10 << 10 << 10;
    QTest::newRow("just left of below: Min") << QPoint(-1, 20) << -10 << 10 << -10;
    QTest::newRow("left") << QPoint(-20, 0) << -10 << 10 << -6;
    QTest::newRow("right") << QPoint(20, 0) << -10 << 10 << 6;
    QTest::newRow("centre: Min") << QPoint(0, 0) << -10 << 10 << -10;
    QTest::newRow("lower-left diagonal") << QPoint(-20, 20) << -10 << 10 << -10;
    // A single-value range returns that value, a reversed one returns Min, and the full 16-bit
    // span still gives 0 straight up.
    QTest::newRow("Max = Min") << QPoint(20, 0) << 4 << 4 << 4;
    QTest::newRow("Min > Max: Min") << QPoint(20, 0) << 10 << -10 << 10;
    QTest::newRow("full 16-bit range, up") << QPoint(0, -5) << -32768 << 32767 << 0;
}

void TestRangeMath::positionFromPoint() {
    QFETCH(QPoint, offset);
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, position);
    const QPoint centre(50, 40);
    const QPoint p = centre + offset;
    QCOMPARE(int(qel::controls::positionFromPoint(p.x(), p.y(), centre, std::int16_t(min),
                                                  std::int16_t(max))),
             position);
}

// Travel is height minus 35: at 135, Max maps to y 0, 50 to 50 and Min to 100. yFromValue does not
// clamp, so 200 maps to -100.
void TestRangeMath::sliderMapping_data() {
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("y");  // yFromValue(value)
    QTest::addColumn<int>("clickY");
    QTest::addColumn<int>("clicked");  // valueFromY(clickY) at Position 33
    QTest::newRow("H 135: Max at the top") << 135 << 0 << 100 << 100 << 0 << 0 << 100;
    // valueFromY takes 7 off the click before mapping, so 57 gives 50, and clamps, so clicks at 0
    // and 7 both give Max.
    QTest::newRow("H 135: 50") << 135 << 0 << 100 << 50 << 50 << 57 << 50;
    QTest::newRow("H 135: Min at H - 35") << 135 << 0 << 100 << 0 << 100 << 135 << 0;
    QTest::newRow("value outside the range") << 135 << 0 << 100 << 200 << -100 << 7 << 100;
    // An empty range puts every value at the top and any click returns it.
    QTest::newRow("Max = Min: all at the top") << 135 << 5 << 5 << 5 << 0 << 60 << 5;
    // Reversed bounds still map 0 to the middle, while a click at 100 returns -10, the Max
    // argument.
    QTest::newRow("Min > Max: clicks give Max") << 135 << 10 << -10 << 0 << 50 << 100 << -10;
    // When the height leaves no travel, 35 or less, a click returns the current position passed
    // in, 33.
    QTest::newRow("H 35: no travel, Position stays") << 35 << 0 << 100 << 0 << 0 << 20 << 33;
    QTest::newRow("H 10: no travel, Position stays") << 10 << 0 << 100 << 0 << 0 << 20 << 33;
    // A height of INT_MAX with the full 16-bit range checks the arithmetic without overflow: Min
    // lands at INT_MAX - 35 and a click at the bottom gives Min.
    QTest::newRow("huge height, full range")
        << std::numeric_limits<int>::max() << -32768 << 32767 << -32768
        << std::numeric_limits<int>::max() - 35 << std::numeric_limits<int>::max() << -32768;
}

void TestRangeMath::sliderMapping() {
    QFETCH(int, height);
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, value);
    QFETCH(int, y);
    QFETCH(int, clickY);
    QFETCH(int, clicked);
    QCOMPARE(yFromValue(value, std::int16_t(min), std::int16_t(max), height), y);
    // Position 33 is the current value passed in, which the no-travel rows expect back.
    QCOMPARE(int(valueFromY(clickY, std::int16_t(min), std::int16_t(max), 33, height)), clicked);
}

// minorTickValues lists the inner boundaries of the range cut into that many equal parts, without
// the ends: -10..10 in 4 gives -5, 0, 5, and fewer than 2 parts give none. markText multiplies by
// Scale and truncates: -10 times 2.5 is -25.
void TestRangeMath::ticksAndMarks_data() {
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<float>("scale");
    QTest::addColumn<QList<int>>("tickValues");
    QTest::addColumn<QStringList>("marks");  // Min, Max
    QTest::newRow("-10..10, 4 ticks, Scale 1")
        << -10 << 10 << 4 << 1.0f << QList<int>{-5, 0, 5} << QStringList{"-10", "10"};
    QTest::newRow("-10..10, Scale 2.5 truncated products")
        << -10 << 10 << 4 << 2.5f << QList<int>{-5, 0, 5} << QStringList{"-25", "25"};
    QTest::newRow("0..100, 10 ticks")
        << 0 << 100 << 10 << 1.0f << QList<int>{10, 20, 30, 40, 50, 60, 70, 80, 90}
        << QStringList{"0", "100"};
    // -7 in two parts is -3.5, truncated to -3 for the tick, and -7 times 0.5 is -3.5, printed as
    // the mark -3.
    QTest::newRow("truncated toward zero")
        << -7 << 0 << 2 << 0.5f << QList<int>{-3} << QStringList{"-3", "0"};
    QTest::newRow("1 tick: none") << 0 << 100 << 1 << 1.0f << QList<int>{}
                                  << QStringList{"0", "100"};
    QTest::newRow("negative ticks: none")
        << 0 << 100 << -5 << 1.0f << QList<int>{} << QStringList{"0", "100"};
    // A NaN Scale prints 0 for both marks, unlike valueLabel's "nan", and products beyond 32 bits
    // saturate to the int ends.
    QTest::newRow("NaN Scale") << -10 << 10 << 0 << std::numeric_limits<float>::quiet_NaN()
                               << QList<int>{} << QStringList{"0", "0"};
    QTest::newRow("products beyond 32 bits") << -32768 << 32767 << 0 << 1e10f << QList<int>{}
                                             << QStringList{"-2147483648", "2147483647"};
}

void TestRangeMath::ticksAndMarks() {
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, ticks);
    QFETCH(float, scale);
    QFETCH(QList<int>, tickValues);
    QFETCH(QStringList, marks);
    QCOMPARE(minorTickValues(std::int16_t(min), std::int16_t(max), std::int16_t(ticks)),
             tickValues);
    QCOMPARE(markText(std::int16_t(min), scale), marks[0]);
    QCOMPARE(markText(std::int16_t(max), scale), marks[1]);
}

QTEST_MAIN(TestRangeMath)
#include "tst_rangemath.moc"
