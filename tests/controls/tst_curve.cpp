// ctest: LINK qel_controls
// The curve editor's point list: insertion, evaluation, point reading and
// hit testing, including the cases with fewer than two points.
#include "curve.h"

#include <QtTest>
#include <cmath>
#include <limits>

using namespace qel::controls;

namespace {

using Points = QList<QPointF>;

// Float coordinates widen exactly to double, so expected lists written with float literals compare
// equal to what the curve stores.
Points pointsOf(const Curve& c) {
    Points out;
    for (const CurvePoint& p : c.points()) out << QPointF(p.x, p.y);
    return out;
}

Curve curveOf(const Points& points) {
    // A new Curve starts with two points, so it is cleared first; the points are then added in
    // list order, which is why each start list is "as added" rather than as stored.
    Curve c;
    c.clear();
    for (const QPointF& p : points) c.addPoint(float(p.x()), float(p.y()));
    return c;
}

}  // namespace

class TestCurve : public QObject {
    Q_OBJECT
private slots:
    void newCurve();
    void addPoint_data();
    void addPoint();
    void evaluateAt_data();
    void evaluateAt();
    void getPoint_data();
    void getPoint();
    void hitTestFindsFirstPointWithinFourPixels();
};

void TestCurve::newCurve() {
    Curve c;
    QCOMPARE(c.getNumberOfPoints(), std::int16_t(2));
    QCOMPARE(c.evaluateAt(0.25f), 0.25f);
}

void TestCurve::addPoint_data() {
    QTest::addColumn<Points>("start");  // as added to an empty curve
    QTest::addColumn<QPointF>("add");
    QTest::addColumn<Points>("result");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Points fresh{{0, 0}, {1, 1}};
    QTest::newRow("inner point") << fresh << QPointF(0.5f, 0.8f)
                                 << Points{{0, 0}, {0.5f, 0.8f}, {1, 1}};
    // Both coordinates are clamped to 0..1: (1.7, -2) becomes (1, 0) and goes last.
    QTest::newRow("beyond the last x: appended, clamped")
        << fresh << QPointF(1.7f, -2) << Points{{0, 0}, {1, 1}, {1, 0}};
    QTest::newRow("x of the first: after it")
        << fresh << QPointF(0, 0.5f) << Points{{0, 0}, {0, 0.5f}, {1, 1}};
    QTest::newRow("below the first x: after it, clamped")
        << fresh << QPointF(-3, 0.5f) << Points{{0, 0}, {0, 0.5f}, {1, 1}};
    // A point sharing x with an inner point goes before it, while one sharing the first point's x
    // goes after the first, and with a single point an equal x goes before it.
    QTest::newRow("same x as an inner point: before it")
        << Points{{0, 0}, {0.5f, 0.2f}, {1, 1}} << QPointF(0.5f, 0.9f)
        << Points{{0, 0}, {0.5f, 0.9f}, {0.5f, 0.2f}, {1, 1}};
    QTest::newRow("empty curve") << Points{} << QPointF(0.3f, 0.4f) << Points{{0.3f, 0.4f}};
    QTest::newRow("one point, x not above: before it")
        << Points{{0.5f, 0.5f}} << QPointF(0.5f, 0.1f) << Points{{0.5f, 0.1f}, {0.5f, 0.5f}};
    QTest::newRow("one point, x above: after it")
        << Points{{0.5f, 0.5f}} << QPointF(0.6f, 0.1f) << Points{{0.5f, 0.5f}, {0.6f, 0.1f}};
    // NaN in either coordinate leaves the list unchanged.
    QTest::newRow("NaN x adds nothing") << fresh << QPointF(nan, 0.5f) << Points{{0, 0}, {1, 1}};
    QTest::newRow("NaN y adds nothing") << fresh << QPointF(0.5f, nan) << Points{{0, 0}, {1, 1}};
}

void TestCurve::addPoint() {
    QFETCH(Points, start);
    QFETCH(QPointF, add);
    QFETCH(Points, result);
    Curve c = curveOf(start);
    c.addPoint(float(add.x()), float(add.y()));
    QCOMPARE(pointsOf(c), result);
}

void TestCurve::evaluateAt_data() {
    QTest::addColumn<Points>("points");
    QTest::addColumn<float>("x");
    QTest::addColumn<float>("y");
    const Points three{{0, 0}, {0.5f, 0.8f}, {1, 1}};
    // Worked: between (0.5, 0.8) and (1, 1) the slope is 0.4, so 0.75 gives 0.8 + 0.25 × 0.4 =
    // 0.9; past the ends the nearest segment is extended, 1.5 giving 1 + 0.5 × 0.4 = 1.2 and -0.5
    // giving 0 - 0.5 × 1.6 = -0.8.
    QTest::newRow("second segment") << three << 0.75f << 0.9f;
    QTest::newRow("last segment extended") << three << 1.5f << 1.2f;
    QTest::newRow("first segment extended") << three << -0.5f << -0.8f;
    QTest::newRow("on a point") << three << 0.5f << 0.8f;
    // The second goes before the first: (0, 0.7), (0, 0.3).
    QTest::newRow("equal x: the left point's y") << Points{{0, 0.3f}, {0, 0.7f}} << 0.5f << 0.7f;
    // With fewer than two points there is no segment: an empty curve gives 0 and a single point
    // gives its y at any x.
    QTest::newRow("empty: 0") << Points{} << 0.5f << 0.0f;
    QTest::newRow("one point: its y") << Points{{0.2f, 0.6f}} << 0.9f << 0.6f;
}

void TestCurve::evaluateAt() {
    QFETCH(Points, points);
    QFETCH(float, x);
    QFETCH(float, y);
    // QCOMPARE on floats is fuzzy, so 0.9 and 1.2 pass despite rounding in the arithmetic.
    QCOMPARE(curveOf(points).evaluateAt(x), y);
}

void TestCurve::getPoint_data() {
    QTest::addColumn<Points>("points");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QPointF>("point");
    const Points three{{0, 0}, {0.5f, 0.8f}, {1, 1}};
    QTest::newRow("middle") << three << 1 << true << QPointF(0.5f, 0.8f);
    // An index equal to or past the count returns false and writes nothing.
    QTest::newRow("past the end: outputs kept") << three << 5 << false << QPointF(9, 9);
    QTest::newRow("count: outputs kept") << three << 3 << false << QPointF(9, 9);
    // A negative index on a non-empty curve yields the first point rather than failing.
    QTest::newRow("negative: the first") << three << -1 << true << QPointF(0, 0);
    QTest::newRow("empty: outputs kept") << Points{} << 0 << false << QPointF(9, 9);
    QTest::newRow("empty, negative: outputs kept") << Points{} << -1 << false << QPointF(9, 9);
}

void TestCurve::getPoint() {
    QFETCH(Points, points);
    QFETCH(int, index);
    QFETCH(bool, found);
    QFETCH(QPointF, point);
    const Curve c = curveOf(points);
    QCOMPARE(c.getNumberOfPoints(), std::int16_t(points.size()));
    // Both outputs start at 9, outside 0..1, so any write by getPoint shows.
    float x = 9, y = 9;
    QCOMPARE(c.getPoint(index, x, y), found);
    QCOMPARE(QPointF(x, y), point);
}

void TestCurve::hitTestFindsFirstPointWithinFourPixels() {
    // The duplicate (0.5, 0.8) at indexes 1 and 2 checks that the first match wins.
    Curve c = curveOf({{0, 0}, {0.5f, 0.8f}, {0.5f, 0.8f}, {1, 1}});
    const qel::gdi::Rect plot{4, 4, 96, 96};
    // (0.5, 0.8) is drawn at (50, 23) but hit tested around (50, 22): the two
    // round at different steps.
    QCOMPARE(screenPosition({0.5f, 0.8f}, plot), QPoint(50, 23));
    // The hit box is ±4 pixels around (50, 22): (54, 26) and (46, 18) sit on its corners and hit
    // index 1, while (55, 22) and (50, 17) are five pixels off and miss.
    QVERIFY(c.hitTest(54, 26, plot) == std::next(c.begin()));
    QVERIFY(c.hitTest(46, 18, plot) == std::next(c.begin()));
    QVERIFY(c.hitTest(55, 22, plot) == c.end());
    QVERIFY(c.hitTest(50, 17, plot) == c.end());
    // The plot corners (4, 96) and (96, 4) are where (0, 0) and (1, 1) land.
    QVERIFY(c.hitTest(4, 96, plot) == c.begin());
    QVERIFY(c.hitTest(96, 4, plot) == std::prev(c.end()));
    Curve empty = curveOf({});
    QVERIFY(empty.hitTest(50, 50, plot) == empty.end());
}

QTEST_MAIN(TestCurve)
#include "tst_curve.moc"
