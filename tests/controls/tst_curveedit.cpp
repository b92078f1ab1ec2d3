// ctest: LINK qel_controls
// The curve editor drawn offscreen and probed pixel by pixel, and driven by
// the mouse with its events recorded, including a Reset from an event
// handler in the middle of a drag.
#include "controltest.h"
#include "curveeditwidget.h"

#include <QtTest>

using namespace qel::controls;
using namespace qel::controls::test;

namespace {
// kGrid is the colour the dotted grid pen is expected to draw.
constexpr QRgb kBlack = 0xFF000000, kWhite = 0xFFFFFFFF, kGrid = 0xFF646464;
}

class TestCurveEdit : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void gridFrameAndHandles();
    void staticDrawsNoHandle();
    void clickAddsAndDrags();
    void innerPointStopsAtItsNeighbour();
    void draggedFarOutIsRemovedButEndsStay_data();
    void draggedFarOutIsRemovedButEndsStay();
    void rightClick();
    void staticBlocksTheMouse();
    void resetFromAHandlerDuringADrag();
    void rightClickOnTheHeldPointDropsIt();
    void noRoomNoMouse();
    void hostMethodsFireNothing();

private:
    // The screen place of point i in the plot, as the hit test sees it.
    QPoint at(int i) const;
    void threePoints();  // (0,0), (0.5,0.5), (1,1)

    // Each test gets a new widget from init and loses it in cleanup, so points, size and Static
    // never carry over.
    CurveEditWidget* m_curve = nullptr;
    EventLog m_log;
};

void TestCurveEdit::init() {
    m_curve = shownControl<CurveEditWidget>(101, 101);
    // The log is emptied before watching the new widget; its connections to the deleted widget
    // went with that widget.
    m_log = {};
    m_log.watch(m_curve);
}

void TestCurveEdit::cleanup() {
    delete m_curve;
    m_curve = nullptr;
}

QPoint TestCurveEdit::at(int i) const {
    float x = -1, y = -1;
    m_curve->getPoint(short(i), x, y);
    const qel::gdi::Rect p = m_curve->plotRect();
    // Worked: on the 101 by 101 widget the plot runs from 4 to 97, 93 pixels each way, so (0.5,
    // 0.5) maps to int(50.5) = 50 across and int(97 - 46.5) = 50 down; if getPoint fails, the -1
    // outputs remain.
    return QPoint(int((p.right - p.left) * x + p.left), int(p.bottom - (p.bottom - p.top) * y));
}

void TestCurveEdit::threePoints() {
    // A new widget already holds two points, so one add gives three, the new one at index 1.
    m_curve->addPoint(0.5f, 0.5f);
    QCOMPARE(m_curve->getNumberOfPoints(), short(3));
}

void TestCurveEdit::gridFrameAndHandles() {
    m_curve->setHorizontalLines(4);
    const QImage img = m_curve->render();
    // Four horizontal divisions put lines at 25, 50 and 75; rows 24 and 26 stay black, so each
    // line is one pixel thick.
    for (int y : {25, 50, 75}) {
        QCOMPARE(img.pixel(1, y), kGrid);
        QCOMPARE(img.pixel(2, y), kBlack);  // the dotted pen's gap
        QCOMPARE(img.pixel(3, y), kGrid);
    }
    QCOMPARE(img.pixel(2, 24), kBlack);
    QCOMPARE(img.pixel(2, 26), kBlack);
    // Top-left in the button shadow colour and bottom-right in the highlight colour make a sunken
    // frame.
    QCOMPARE(img.pixel(0, 0),
             qel::gdi::toQRgb(qel::gdi::sysColor(qel::gdi::SysColor::ButtonShadow)));
    QCOMPARE(img.pixel(100, 100),
             qel::gdi::toQRgb(qel::gdi::sysColor(qel::gdi::SysColor::ButtonHighlight)));
    // The first point's handle: (4, 97) gives a white square at x 1..6, y 94..99.
    QCOMPARE(img.pixel(1, 94), kWhite);
    QCOMPARE(img.pixel(6, 99), kWhite);
    // The curve between the handles.
    QCOMPARE(img.pixel(50, 51), qRgb(120, 200, 160));
}

void TestCurveEdit::staticDrawsNoHandle() {
    m_curve->setStatic(true);
    // Without handles the plot is inset only by the frame, 1 to 99 instead of 4 to 97.
    QCOMPARE(m_curve->plotRect(), (qel::gdi::Rect{1, 1, 99, 99}));
    const QImage img = m_curve->render();
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            QVERIFY(img.pixel(x, y) != kWhite || (x == 100 || y == 100));  // the lit frame only
    QCOMPARE(img.pixel(1, 99), qRgb(120, 200, 160));  // curve from the plot's corner
}

void TestCurveEdit::clickAddsAndDrags() {
    // A press on no point adds one there without signalling; the move and the release each fire
    // CurveChanged, then CaptureReleased follows.
    QTest::mousePress(m_curve, Qt::LeftButton, {}, QPoint(50, 30));
    QCOMPARE(m_curve->getNumberOfPoints(), short(3));
    QCOMPARE(m_log.take(), QStringList());  // the press adds silently
    QTest::mouseMove(m_curve, QPoint(60, 40));
    QTest::mouseRelease(m_curve, Qt::LeftButton, {}, QPoint(60, 40));
    QCOMPARE(m_log.take(), (QStringList{"CurveChanged", "CurveChanged", "CaptureReleased"}));
    float x = 0, y = 0;
    m_curve->getPoint(1, x, y);
    // Worked: the release at (60, 40) maps to x = (60 - 4) / 93 = 56/93 and y = (97 - 40) / 93 =
    // 57/93.
    QCOMPARE(x, 56.0f / 93.0f);
    QCOMPARE(y, 57.0f / 93.0f);
}

void TestCurveEdit::innerPointStopsAtItsNeighbour() {
    // Reset empties the curve, so the four adds leave (0,0), (0.25,0.5), (0.5,0.5), (1,1) in that
    // index order.
    m_curve->reset();
    m_curve->addPoint(0, 0);
    m_curve->addPoint(1, 1);
    m_curve->addPoint(0.25f, 0.5f);
    m_curve->addPoint(0.5f, 0.5f);
    // Point 2 at (0.5, 0.5) is held; its x may not pass point 1's 0.25 on the left.
    QTest::mousePress(m_curve, Qt::LeftButton, {}, at(2));
    QTest::mouseMove(m_curve, QPoint(10, 50));  // far left of (0.25, ...)
    float x = 0, y = 0;
    m_curve->getPoint(2, x, y);
    QCOMPARE(x, 0.25f);
    QTest::mouseMove(m_curve, QPoint(99, 50));  // beyond (1, 1): stops at 1
    m_curve->getPoint(2, x, y);
    QCOMPARE(x, 1.0f);
    QTest::mouseRelease(m_curve, Qt::LeftButton, {}, QPoint(99, 50));
    // The first point keeps x = 0 and the last x = 1 while dragged.
    QTest::mousePress(m_curve, Qt::LeftButton, {}, at(0));
    QTest::mouseMove(m_curve, QPoint(50, 50));
    m_curve->getPoint(0, x, y);
    QCOMPARE(x, 0.0f);
    QVERIFY(y > 0.4f);
    QTest::mouseRelease(m_curve, Qt::LeftButton, {}, QPoint(50, 50));
    QTest::mousePress(m_curve, Qt::LeftButton, {}, at(3));
    QTest::mouseMove(m_curve, QPoint(20, 20));
    m_curve->getPoint(3, x, y);
    QCOMPARE(x, 1.0f);
    QTest::mouseRelease(m_curve, Qt::LeftButton, {}, QPoint(20, 20));
}

void TestCurveEdit::draggedFarOutIsRemovedButEndsStay_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("events");
    // Removing an inner point fires once on the first move; the second move and the release find
    // nothing held, so only CaptureReleased follows.
    QTest::newRow("inner point removed")
        << 1 << 2 << QStringList{"CurveChanged", "CaptureReleased"};
    // A kept point moves with every move and fires on the release too.
    const QStringList kept{"CurveChanged", "CurveChanged", "CurveChanged", "CaptureReleased"};
    QTest::newRow("first stays") << 0 << 3 << kept;
    QTest::newRow("last stays") << 2 << 3 << kept;
}

void TestCurveEdit::draggedFarOutIsRemovedButEndsStay() {
    QFETCH(int, index);
    QFETCH(int, count);
    QFETCH(QStringList, events);
    threePoints();
    // Fifty-one pixels below the plot is far enough out to remove an inner point.
    const int below = m_curve->plotRect().bottom + 51;
    QTest::mousePress(m_curve, Qt::LeftButton, {}, at(index));
    QTest::mouseMove(m_curve, QPoint(50, below));
    QTest::mouseMove(m_curve, QPoint(50, below + 1));  // held point gone: nothing
    QTest::mouseRelease(m_curve, Qt::LeftButton, {}, QPoint(50, below + 1));
    QCOMPARE(m_curve->getNumberOfPoints(), short(count));
    QCOMPARE(m_log.take(), events);
}

void TestCurveEdit::rightClick() {
    threePoints();
    // Right clicks on either end or on empty space change nothing and fire nothing; only an inner
    // point is removed, with one CurveChanged.
    QTest::mouseClick(m_curve, Qt::RightButton, {}, at(0));
    QTest::mouseClick(m_curve, Qt::RightButton, {}, at(2));
    QTest::mouseClick(m_curve, Qt::RightButton, {}, QPoint(80, 80));  // on no point
    QCOMPARE(m_curve->getNumberOfPoints(), short(3));
    QCOMPARE(m_log.take(), QStringList());
    QTest::mouseClick(m_curve, Qt::RightButton, {}, at(1));
    QCOMPARE(m_curve->getNumberOfPoints(), short(2));
    QCOMPARE(m_log.take(), QStringList{"CurveChanged"});
}

void TestCurveEdit::staticBlocksTheMouse() {
    threePoints();
    m_curve->setStatic(true);
    // With Static set, neither a press on empty space nor a right click on an inner point changes
    // the curve, and nothing fires.
    QTest::mousePress(m_curve, Qt::LeftButton, {}, QPoint(30, 70));
    QTest::mouseMove(m_curve, QPoint(40, 60));
    QTest::mouseRelease(m_curve, Qt::LeftButton, {}, QPoint(40, 60));
    QTest::mouseClick(m_curve, Qt::RightButton, {}, at(1));
    QCOMPARE(m_curve->getNumberOfPoints(), short(3));
    QCOMPARE(m_log.take(), QStringList());
}

void TestCurveEdit::resetFromAHandlerDuringADrag() {
    threePoints();
    // The handler resets the curve from inside the first CurveChanged, while the drag still holds
    // the point.
    connect(m_curve, &CurveEditWidget::curveChanged, m_curve, [this] { m_curve->reset(); });
    QTest::mousePress(m_curve, Qt::LeftButton, {}, at(1));
    QTest::mouseMove(m_curve, QPoint(40, 40));  // fires, the handler empties the curve
    QVERIFY(!m_curve->isHolding());
    QTest::mouseMove(m_curve, QPoint(45, 45));  // must not touch the freed point
    QTest::mouseMove(m_curve, QPoint(50, 200));
    QTest::mouseRelease(m_curve, Qt::LeftButton, {}, QPoint(50, 200));
    // The release still ends the capture, but with nothing held it fires no CurveChanged.
    QCOMPARE(m_curve->getNumberOfPoints(), short(0));
    QCOMPARE(m_log.take(), (QStringList{"CurveChanged", "CaptureReleased"}));
    // The emptied curve is drawn once to exercise painting with no points.
    m_curve->render();
    // With the curve empty a click adds its one point and drags it.
    QTest::mousePress(m_curve, Qt::LeftButton, {}, QPoint(50, 50));
    QTest::mouseMove(m_curve, QPoint(20, 50));
    QTest::mouseRelease(m_curve, Qt::LeftButton, {}, QPoint(20, 50));
    QCOMPARE(m_curve->getNumberOfPoints(), short(0));  // the handler reset it again
}

void TestCurveEdit::rightClickOnTheHeldPointDropsIt() {
    threePoints();
    QTest::mousePress(m_curve, Qt::LeftButton, {}, at(1));
    const QPoint p = at(1);
    // The event reports both buttons held, as a real right press during a left drag would.
    QMouseEvent right(QEvent::MouseButtonPress, p, m_curve->mapToGlobal(p), Qt::RightButton,
                      Qt::LeftButton | Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(m_curve, &right);
    // The right press removes the held point and ends the hold, so the later move does nothing;
    // the removal's CurveChanged and the release's CaptureReleased are all that fire.
    QCOMPARE(m_curve->getNumberOfPoints(), short(2));
    QVERIFY(!m_curve->isHolding());
    QTest::mouseMove(m_curve, QPoint(30, 30));
    QTest::mouseRelease(m_curve, Qt::LeftButton, {}, QPoint(30, 30));
    QCOMPARE(m_log.take(), (QStringList{"CurveChanged", "CaptureReleased"}));
}

void TestCurveEdit::noRoomNoMouse() {
    // At 8 pixels wide the plot, inset 4 on each side, has no width, so the press adds no point
    // and nothing fires.
    m_curve->resize(8, 40);
    QTest::mousePress(m_curve, Qt::LeftButton, {}, QPoint(4, 20));
    QTest::mouseMove(m_curve, QPoint(5, 21));
    QTest::mouseRelease(m_curve, Qt::LeftButton, {}, QPoint(5, 21));
    QCOMPARE(m_curve->getNumberOfPoints(), short(2));
    QCOMPARE(m_log.take(), QStringList());
    // Drawing at that size has to get through as well.
    m_curve->render();
    m_curve->setStatic(true);  // 8 wide leaves a plot 5 wide
    // Static at 3 wide leaves the plot from 1 to 1, again no width.
    m_curve->resize(3, 40);
    QTest::mouseClick(m_curve, Qt::LeftButton, {}, QPoint(1, 20));
    QCOMPARE(m_log.take(), QStringList());
}

void TestCurveEdit::hostMethodsFireNothing() {
    // Points added, grid counts, Static and reset set from code fire no signal, unlike the
    // mouse-driven changes above.
    m_curve->addPoint(0.5f, 0.8f);
    m_curve->setHorizontalLines(3);
    m_curve->setVerticalLines(7);
    m_curve->setStatic(false);
    QCOMPARE(m_curve->evaluateAt(0.75f), 0.9f);
    m_curve->reset();
    QCOMPARE(m_curve->getNumberOfPoints(), short(0));
    QCOMPARE(m_log.take(), QStringList());
}

QTEST_MAIN(TestCurveEdit)
#include "tst_curveedit.moc"
