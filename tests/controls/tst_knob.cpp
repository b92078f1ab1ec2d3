// ctest: LINK qel_controls
// The knob drawn offscreen and probed pixel by pixel, and driven by mouse,
// wheel and keys with its events recorded.
#include "controltest.h"
#include "knobwidget.h"
#include "rangemath.h"

#include <QAccessible>
#include <QtTest>

using namespace qel::controls;
using namespace qel::controls::test;
using qel::gdi::rgb;
using qel::gdi::toQRgb;

// Each test gets a fresh 60 x 60 knob with the default range -10..10 at position 0, as later tests
// show, and an EventLog whose take() returns the fired events as text such as "PositionChanged 6"
// or "KeyUp <key> <modifiers>".
class TestKnob : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void drawsBackColourAsRgbWithoutKeyColour();
    void dotColourFollowsFocus_data();
    void dotColourFollowsFocus();
    void dotStandsWherePositionSays();
    void clickAloneFiresNothing();
    void dragFiresOnlyOnChange();
    void wheel_data();
    void wheel();
    void noVerticalDeltaIsNoWheelTurn();
    void everyKeyReleaseFiresPositionThenKeyUp_data();
    void everyKeyReleaseFiresPositionThenKeyUp();
    void keyUpCarriesModifiers();
    void autoRepeatReleaseFiresNothing();
    void propertiesSetInCodeFireNothing();
    void screenReaderReadsAndSetsThePosition();

private:
    KnobWidget* m_knob = nullptr;
    EventLog m_log;
};

// The log is reset before it watches the new knob, so events from earlier tests, or from creating
// and showing this one, never reach the checks.
void TestKnob::init() {
    m_knob = shownControl<KnobWidget>(60, 60);
    m_log = {};
    m_log.watch(m_knob);
}

// The knob is deleted after every test and the pointer nulled, so the next init always starts from
// a new control.
void TestKnob::cleanup() {
    delete m_knob;
    m_knob = nullptr;
}

void TestKnob::drawsBackColourAsRgbWithoutKeyColour() {
    // The colour is in BBGGRR order, so the expected pixel swaps it: red 0x0A, green 0x14, blue
    // 0xC8.
    m_knob->setBackColor(0x00C8140A);  // 0x00BBGGRR
    const QImage img = m_knob->render();
    QCOMPARE(img.pixel(0, 0), qRgb(0x0A, 0x14, 0xC8));
    QCOMPARE(img.pixel(59, 59), qRgb(0x0A, 0x14, 0xC8));
    const QPoint c = m_knob->centre();
    // For a 60 x 60 control the face's centre is at (30, 27), not the middle row, and the corner
    // probe below is measured from it.
    QCOMPARE(c, QPoint(30, 27));
    // The picture's corners are key colour: they show the background.
    QCOMPARE(img.pixel(c.x() - 16, c.y() - 16), qRgb(0x0A, 0x14, 0xC8));
    // One pass over all pixels rejects yellow anywhere, printing the offending x,y, and counts
    // light-grey pixels for the disc check after the loop.
    int disc = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            QVERIFY2(img.pixel(x, y) != qRgb(255, 255, 0),
                     qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
            disc += img.pixel(x, y) == qRgb(192, 192, 192);
        }
    QVERIFY(disc > 200);  // the face's disc is there
}

void TestKnob::dotColourFollowsFocus_data() {
    QTest::addColumn<bool>("focus");
    QTest::newRow("without focus: button shadow") << false;
    QTest::newRow("with focus: red") << true;
}

// The dot is probed at both ends, at the middle and in between, so its colour must follow focus
// wherever the dot stands.
void TestKnob::dotColourFollowsFocus() {
    QFETCH(bool, focus);
    sendFocus(m_knob, focus);
    QCOMPARE(m_knob->focusFlag(), focus);
    const QRgb inside =
        focus ? qRgb(255, 0, 0) : toQRgb(qel::gdi::sysColor(qel::gdi::SysColor::ButtonShadow));
    for (int position : {-10, -3, 0, 7, 10}) {
        m_knob->setPosition(short(position));
        const QImage img = m_knob->render();
        const QPoint d = m_knob->dotCentre();
        // A 4 x 4 box from (x - 2, y - 2): black rim, 2 x 2 inside.
        for (QPoint p : {QPoint(-1, -1), QPoint(0, -1), QPoint(-1, 0), QPoint(0, 0)})
            QCOMPARE(img.pixel(d + p), inside);
        // Rim probes: one left of the inside, one right of it and one above it.
        QCOMPARE(img.pixel(d + QPoint(-2, -1)), qRgb(0, 0, 0));
        QCOMPARE(img.pixel(d + QPoint(1, 0)), qRgb(0, 0, 0));
        QCOMPARE(img.pixel(d + QPoint(-1, -2)), qRgb(0, 0, 0));
    }
}

// With the default -10..10 range, -5 puts the dot at (-6, -2) from the centre, the same offset the
// range-math table gives for that position.
void TestKnob::dotStandsWherePositionSays() {
    const QPoint c = m_knob->centre();
    m_knob->setPosition(-5);
    QCOMPARE(m_knob->dotCentre(), c + QPoint(-6, -2));
    m_knob->setMax(-10);  // Max = Min: no fault, Min's place
    QCOMPARE(m_knob->dotCentre(), c + QPoint(-4, 3));
    // Rendering afterwards runs the drawing path with an empty range as well.
    m_knob->render();
}

void TestKnob::clickAloneFiresNothing() {
    const QPoint c = m_knob->centre();
    // A press alone does not move the knob: dragging to this point would give 6, yet the position
    // stays 0 and nothing fires.
    QTest::mouseClick(m_knob, Qt::LeftButton, {}, c + QPoint(20, 0));
    QCOMPARE(m_knob->position(), short(0));
    QCOMPARE(m_log.take(), QStringList());
}

// Only moves while the left button is held set the position, and each fires only when the value
// changes; the press maps to 0, already held, so nothing fires. The last two moves show that
// straight below gives Max and one pixel left of it gives Min.
void TestKnob::dragFiresOnlyOnChange() {
    const QPoint c = m_knob->centre();
    QTest::mouseMove(m_knob, c + QPoint(20, 0));  // not dragging: nothing
    QTest::mousePress(m_knob, Qt::LeftButton, {}, c + QPoint(0, -20));
    QTest::mouseMove(m_knob, c + QPoint(0, -25));  // still the middle: 0
    QTest::mouseMove(m_knob, c + QPoint(20, 0));
    QTest::mouseMove(m_knob, c + QPoint(22, 0));   // still 6
    QTest::mouseMove(m_knob, c + QPoint(0, 20));   // straight below: Max
    QTest::mouseMove(m_knob, c + QPoint(-1, 20));  // just left of it: Min
    QTest::mouseRelease(m_knob, Qt::LeftButton, {}, c + QPoint(-1, 20));
    QTest::mouseMove(m_knob, c + QPoint(0, -20));  // released: nothing
    QCOMPARE(m_log.take(),
             (QStringList{"PositionChanged 6", "PositionChanged 10", "PositionChanged -10"}));
    QCOMPARE(m_knob->position(), short(-10));
}

void TestKnob::wheel_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("delta");
    QTest::addColumn<int>("result");
    QTest::newRow("a notch up") << 3 << 120 << 4;
    QTest::newRow("two notches down") << 3 << -240 << 1;
    QTest::newRow("at Max fires Max again") << 10 << 120 << 10;
    QTest::newRow("less than a notch fires unchanged") << 3 << 119 << 3;
    QTest::newRow("outside the range: clamped") << 50 << -120 << 10;
}

// Each 120 of vertical delta is one step; the result is clamped and fired even when unchanged, so
// 119 fires 3 again and 50 minus one step becomes 10.
void TestKnob::wheel() {
    QFETCH(int, position);
    QFETCH(int, delta);
    QFETCH(int, result);
    m_knob->setPosition(short(position));
    sendWheel(m_knob, delta);
    QCOMPARE(m_knob->position(), short(result));
    QCOMPARE(m_log.take(), QStringList{QStringLiteral("PositionChanged %1").arg(result)});
}

void TestKnob::noVerticalDeltaIsNoWheelTurn() {
    const QPointF at(30, 30);
    // Only a horizontal delta of 120 is sent; with no vertical part nothing fires, unlike a
    // vertical delta under one notch, which still fires.
    QWheelEvent sideways(at, m_knob->mapToGlobal(at), QPoint(), QPoint(120, 0), Qt::NoButton,
                         Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(m_knob, &sideways);
    QCOMPARE(m_log.take(), QStringList());
}

void TestKnob::everyKeyReleaseFiresPositionThenKeyUp_data() {
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("result");
    QTest::newRow("Page Up") << -100 << 100 << 0 << int(Qt::Key_PageUp) << 10;
    QTest::newRow("Page Down") << -100 << 100 << 0 << int(Qt::Key_PageDown) << -10;
    QTest::newRow("Up") << -100 << 100 << 0 << int(Qt::Key_Up) << 1;
    QTest::newRow("Down") << -100 << 100 << 0 << int(Qt::Key_Down) << -1;
    QTest::newRow("a letter") << -100 << 100 << 5 << int(Qt::Key_A) << 5;
    QTest::newRow("a letter clamps") << -10 << 10 << 40 << int(Qt::Key_A) << 10;
    QTest::newRow("Page Up at 32767 stays")
        << -32768 << 32767 << 32767 << int(Qt::Key_PageUp) << 32767;
}

// A plain key release fires the clamped position first, then KeyUp with the key code and modifiers
// 0, even for keys that do not move the knob. Page keys step by 10 and arrows by 1; Page Up at
// 32767 stays at 32767.
void TestKnob::everyKeyReleaseFiresPositionThenKeyUp() {
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, position);
    QFETCH(int, key);
    QFETCH(int, result);
    m_knob->setMin(short(min));
    m_knob->setMax(short(max));
    m_knob->setPosition(short(position));
    QTest::keyRelease(m_knob, Qt::Key(key));
    QCOMPARE(m_knob->position(), short(result));
    QCOMPARE(m_log.take(), (QStringList{QStringLiteral("PositionChanged %1").arg(result),
                                        QStringLiteral("KeyUp %1 0").arg(key)}));
}

void TestKnob::keyUpCarriesModifiers() {
    // The modifiers are logged as their combined integer value after the key code.
    QKeyEvent e(QEvent::KeyRelease, Qt::Key_5, Qt::ShiftModifier | Qt::AltModifier);
    QApplication::sendEvent(m_knob, &e);
    QCOMPARE(m_log.take(), (QStringList{"PositionChanged 0",
                                        QStringLiteral("KeyUp %1 %2")
                                            .arg(int(Qt::Key_5))
                                            .arg(int(Qt::ShiftModifier | Qt::AltModifier))}));
}

void TestKnob::autoRepeatReleaseFiresNothing() {
    // An auto-repeated release is ignored entirely: Up neither moves the knob nor fires KeyUp.
    sendRepeatedKeyRelease(m_knob, Qt::Key_Up);
    QCOMPARE(m_knob->position(), short(0));
    QCOMPARE(m_log.take(), QStringList());
}

// Setters called from code fire nothing and do not clamp, so the position stays 99, outside -3..3.
void TestKnob::propertiesSetInCodeFireNothing() {
    m_knob->setPosition(99);  // not clamped either
    m_knob->setMin(-3);
    m_knob->setMax(3);
    m_knob->setScale(0.5f);
    m_knob->setUnitName(QStringLiteral("V"));
    QCOMPARE(m_knob->position(), short(99));
    QCOMPARE(m_log.take(), QStringList());
    // The label multiplies the position by Scale and adds a space and the unit: 3 times 0.5 gives
    // "1.5 V".
    m_knob->setPosition(3);
    QCOMPARE(m_knob->label(), QStringLiteral("1.5 V"));
}

void TestKnob::screenReaderReadsAndSetsThePosition() {
    m_knob->setUnitName(QStringLiteral("dB"));
    m_knob->setPosition(4);
    // The accessible value interface reports the position and the range; setting a value through
    // it behaves like user input, clamping 25 to Max 10 and firing PositionChanged, unlike
    // setPosition in code.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(m_knob);
    QVERIFY(a);
    QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Knob"));
    QCOMPARE(a->text(QAccessible::Value), QStringLiteral("4 dB"));
    QAccessibleValueInterface* v = a->valueInterface();
    QVERIFY(v);
    QCOMPARE(v->currentValue().toInt(), 4);
    QCOMPARE(v->maximumValue().toInt(), 10);
    v->setCurrentValue(25);  // as a user would: clamped and fired
    QCOMPARE(m_knob->position(), short(10));
    QCOMPARE(m_log.take(), QStringList{"PositionChanged 10"});
}

QTEST_MAIN(TestKnob)
#include "tst_knob.moc"
