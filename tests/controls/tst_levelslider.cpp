// ctest: LINK qel_controls
// The level slider drawn offscreen at 60 x 135 and probed pixel by pixel,
// and driven by mouse, wheel and keys with its events recorded.
#include "controltest.h"
#include "levelsliderwidget.h"

#include <QtTest>

using namespace qel::controls;
using namespace qel::controls::test;
using qel::gdi::SysColor;
using qel::gdi::sysColor;
using qel::gdi::toQRgb;

namespace {
QRgb shadow() {
    return toQRgb(sysColor(SysColor::ButtonShadow));
}
QRgb face() {
    return toQRgb(sysColor(SysColor::ButtonFace));
}
constexpr QRgb kBlack = 0xFF000000, kWhite = 0xFFFFFFFF;
}  // namespace

class TestLevelSlider : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void newControl();
    void grooveRulerAndThumb();
    void gripColourFollowsFocus();
    void zeroMarkOnlyAcrossZero();
    void pressFiresEvenUnchanged();
    void pressAndDrag();
    void wheelAndKeys_data();
    void wheelAndKeys();
    void noTravelKeepsPosition();

private:
    LevelSliderWidget* m_slider = nullptr;
    EventLog m_log;
};

void TestLevelSlider::init() {
    m_slider = shownControl<LevelSliderWidget>(60, 135);
    m_log = {};
    m_log.watch(m_slider);
}

void TestLevelSlider::cleanup() {
    delete m_slider;
    m_slider = nullptr;
}

void TestLevelSlider::newControl() {
    QCOMPARE(m_slider->min(), short(0));
    QCOMPARE(m_slider->max(), short(100));
    QCOMPARE(m_slider->position(), short(50));
    QCOMPARE(m_slider->rulerTicks(), short(10));
    QCOMPARE(m_slider->scale(), 1.0f);
    QCOMPARE(m_slider->yFromValue(100), 0);
    QCOMPARE(m_slider->yFromValue(50), 50);
    QCOMPARE(m_slider->yFromValue(0), 100);
}

void TestLevelSlider::grooveRulerAndThumb() {
    const QImage img = m_slider->render();
    // Groove rows 0..120 (H - 15), away from the thumb at rows 51..69.
    for (int y : {2, 30, 110}) {
        QCOMPARE(img.pixel(0, y), kBlack);
        QCOMPARE(img.pixel(1, y), shadow());
        QCOMPARE(img.pixel(14, y), shadow());
        QCOMPARE(img.pixel(15, y), kWhite);
    }
    QCOMPARE(img.pixel(5, 0), kBlack);    // top edge of the groove
    QCOMPARE(img.pixel(5, 120), kWhite);  // bottom edge
    QCOMPARE(img.pixel(5, 121), face());  // label area under it
    // Max mark at y 10, x 16..21; a minor tick (value 10) at y 100, x 16..18.
    QCOMPARE(img.pixel(16, 10), kBlack);
    QCOMPARE(img.pixel(21, 10), kBlack);
    QCOMPARE(img.pixel(22, 10), face());
    QCOMPARE(img.pixel(16, 100), kBlack);
    QCOMPARE(img.pixel(18, 100), kBlack);
    QCOMPARE(img.pixel(19, 100), face());
    QCOMPARE(img.pixel(16, 95), face());
    // Face beyond the ruler, to the right edge.
    QCOMPARE(img.pixel(55, 60), face());
    QCOMPARE(img.pixel(59, 134), face());
    // Thumb at offset 50: raised edge from (1, 51) to (14, 69).
    QCOMPARE(img.pixel(1, 51), kWhite);
    QCOMPARE(img.pixel(14, 60), kBlack);
    QCOMPARE(img.pixel(5, 69), kBlack);
    QCOMPARE(img.pixel(3, 55), face());
    // Max mark text "100" stands right of the tick.
    bool text = false;
    for (int x = 24; x < 60; ++x)
        for (int y = 4; y < 16; ++y) text |= img.pixel(x, y) == kBlack;
    QVERIFY(text);
}

void TestLevelSlider::gripColourFollowsFocus() {
    // Grip of the thumb at offset 50: rows 59..61, columns 5..10.
    sendFocus(m_slider, false);
    QCOMPARE(m_slider->render().pixel(7, 60), shadow());
    sendFocus(m_slider, true);
    QCOMPARE(m_slider->render().pixel(7, 60), qRgb(160, 0, 0));
    sendFocus(m_slider, false);
    QCOMPARE(m_slider->render().pixel(7, 60), shadow());
}

void TestLevelSlider::zeroMarkOnlyAcrossZero() {
    // -10..10 at H 135: 0 at offset 50, its mark at y 60 reaching x 21.
    m_slider->setMin(-10);
    m_slider->setMax(10);
    m_slider->setRulerTicks(4);
    QCOMPARE(m_slider->render().pixel(21, 60), kBlack);
    m_slider->setMin(0);
    m_slider->setMax(20);  // 10 now at offset 50: only a minor tick there
    QCOMPARE(m_slider->render().pixel(18, 60), kBlack);
    QCOMPARE(m_slider->render().pixel(21, 60), face());
}

void TestLevelSlider::pressFiresEvenUnchanged() {
    const int y = m_slider->yFromValue(m_slider->position()) + 7;
    QTest::mousePress(m_slider, Qt::LeftButton, {}, QPoint(8, y));
    QTest::mouseRelease(m_slider, Qt::LeftButton, {}, QPoint(8, y));
    QCOMPARE(m_slider->position(), short(50));
    QCOMPARE(m_log.take(), QStringList{"PositionChanged 50"});
}

void TestLevelSlider::pressAndDrag() {
    QTest::mousePress(m_slider, Qt::LeftButton, {}, QPoint(8, 0));  // above Max: Max
    QTest::mouseMove(m_slider, QPoint(8, 3));                       // still Max
    QTest::mouseMove(m_slider, QPoint(8, 57));
    QTest::mouseMove(m_slider, QPoint(8, 134));  // the bottom: Min
    QTest::mouseRelease(m_slider, Qt::LeftButton, {}, QPoint(8, 134));
    QTest::mouseMove(m_slider, QPoint(8, 57));  // released: nothing
    QCOMPARE(m_log.take(),
             (QStringList{"PositionChanged 100", "PositionChanged 50", "PositionChanged 0"}));
}

void TestLevelSlider::wheelAndKeys_data() {
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("wheel");  // 0: a key release instead
    QTest::addColumn<int>("key");
    QTest::addColumn<QStringList>("events");
    const QString keyA = QStringLiteral("KeyUp %1 0").arg(int(Qt::Key_A));
    const QString pageUp = QStringLiteral("KeyUp %1 0").arg(int(Qt::Key_PageUp));
    QTest::newRow("wheel notch") << 0 << 100 << 50 << 120 << 0 << QStringList{"PositionChanged 51"};
    QTest::newRow("wheel at Max") << 0 << 100 << 100 << 120 << 0
                                  << QStringList{"PositionChanged 100"};
    QTest::newRow("Page Up at 32767") << -32768 << 32767 << 32767 << 0 << int(Qt::Key_PageUp)
                                      << QStringList{"PositionChanged 32767", pageUp};
    QTest::newRow("letter clamps then KeyUp")
        << 0 << 100 << 300 << 0 << int(Qt::Key_A) << QStringList{"PositionChanged 100", keyA};
}

void TestLevelSlider::wheelAndKeys() {
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, position);
    QFETCH(int, wheel);
    QFETCH(int, key);
    QFETCH(QStringList, events);
    m_slider->setMin(short(min));
    m_slider->setMax(short(max));
    m_slider->setPosition(short(position));
    if (wheel)
        sendWheel(m_slider, wheel);
    else
        QTest::keyRelease(m_slider, Qt::Key(key));
    QCOMPARE(m_log.take(), events);
    sendRepeatedKeyRelease(m_slider, Qt::Key_Down);
    QCOMPARE(m_log.take(), QStringList());
}

void TestLevelSlider::noTravelKeepsPosition() {
    m_slider->resize(60, 35);
    QTest::mousePress(m_slider, Qt::LeftButton, {}, QPoint(8, 2));
    QTest::mouseRelease(m_slider, Qt::LeftButton, {}, QPoint(8, 2));
    QCOMPARE(m_log.take(), QStringList{"PositionChanged 50"});
    m_slider->render();
}

QTEST_MAIN(TestLevelSlider)
#include "tst_levelslider.moc"
