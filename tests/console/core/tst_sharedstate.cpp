// Shared values: their state before start-up, how typed numbers are read,
// and the stored window placement.
#include "sharedstate.h"
#include "testsupport.h"

#include <QSettings>
#include <QWidget>
#include <QtTest>
#include <climits>
#include <memory>

using namespace qel;
using qel::test::TestHome;

namespace {
// Opens the INI store directly, bypassing readPlacement and writePlacement. The tests can then
// check the stored text and plant values that are not numbers.
std::unique_ptr<QSettings> placementFile() {
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "Velmora",
                                       kAppTitle);
}
}  // namespace

class TestSharedState : public QObject {
    Q_OBJECT
private slots:
    void emptyBeforeStartUp();
    void numbers_data();
    void numbers();
    void placementDefaultsTo1000();
    void placementIsWrittenAsText();
    void windowsPlaceThemselvesFromTheStore();
};

// Checks each global's value before anything in this process assigns it, so nothing earlier may
// set these globals.
void TestSharedState::emptyBeforeStartUp() {
    QVERIFY(ClockAddr.isEmpty());
    QVERIFY(RemoteIP.isEmpty());
    QVERIFY(ClockName.isEmpty());
    QCOMPARE(AlarmDelay, 0);
    QCOMPARE(MMDelay, 0);
    QCOMPARE(SendPackets, int16_t(0));
    QCOMPARE(ConfigAction, uint8_t(ConfigNone));
}

void TestSharedState::numbers_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("whole");
    QTest::newRow("empty") << "" << 0.0 << 0;
    QTest::newRow("blanks only") << "   " << 0.0 << 0;
    // Blanks are skipped anywhere in the text, so " 1 500 " reads as 1500.
    QTest::newRow("blanks around and inside") << " 1 500 " << 1500.0 << 1500;
    QTest::newRow("stops at a letter") << "12abc" << 12.0 << 12;
    QTest::newRow("letters first") << "abc12" << 0.0 << 0;
    QTest::newRow("negative") << "-3" << -3.0 << -3;
    // wholeNumber rounds halves to the even neighbour: 1.5 gives 2, 2.5 gives 2 and -2.5 gives -2,
    // while 2.6 still rounds up to 3.
    QTest::newRow("1.5 to even") << "1.5" << 1.5 << 2;
    QTest::newRow("2.5 to even") << "2.5" << 2.5 << 2;
    QTest::newRow("-2.5 to even") << "-2.5" << -2.5 << -2;
    QTest::newRow("2.6 up") << "2.6" << 2.6 << 3;
    // Reading stops at the second point, so "1.2.3" is 1.2, and its whole number is 1.
    QTest::newRow("second point stops") << "1.2.3" << 1.2 << 1;
    QTest::newRow("exponent") << "1e3" << 1000.0 << 1000;
    // numericValue keeps the full double, while wholeNumber clamps anything beyond the int range
    // to INT_MAX.
    QTest::newRow("too big is clamped") << "99999999999" << 99999999999.0 << INT_MAX;
}

void TestSharedState::numbers() {
    QFETCH(QString, text);
    QFETCH(double, value);
    QFETCH(int, whole);
    QCOMPARE(numericValue(text), value);
    QCOMPARE(wholeNumber(text), whole);
}

void TestSharedState::placementDefaultsTo1000() {
    TestHome home;
    const Placement p = readPlacement();
    // With no stored placement, both left and top default to 1000.
    QCOMPARE(p.left, 1000.0);
    QCOMPARE(p.top, 1000.0);
}

void TestSharedState::placementIsWrittenAsText() {
    TestHome home;
    // Arguments are left, top, width and height, as the keys checked below show. Fractions such as
    // 2250.5 are stored as the same text.
    writePlacement(1500, 2250.5, 9000, 6000.25);
    {
        const auto store = placementFile();
        QSettings& s = *store;
        s.beginGroup("Settings");
        QCOMPARE(s.value("MainLeft").toString(), "1500");
        QCOMPARE(s.value("MainTop").toString(), "2250.5");
        QCOMPARE(s.value("MainWidth").toString(), "9000");
        QCOMPARE(s.value("MainHeight").toString(), "6000.25");
    }
    const Placement p = readPlacement();
    QCOMPARE(p.left, 1500.0);
    QCOMPARE(p.top, 2250.5);

    // A value that is no number is read as the default.
    { placementFile()->setValue("Settings/MainTop", "left of centre"); }
    // Stored text that is not a number reads as the 1000 default, not as 0 the way numericValue
    // reads "abc12".
    QCOMPARE(readPlacement().top, 1000.0);
}

void TestSharedState::windowsPlaceThemselvesFromTheStore() {
    TestHome home;
    // The stored values are in twips. placeFromSettings converts them back, so 120 and 80 pixels
    // round-trip to the window position.
    writePlacement(pixelsToTwips(120), pixelsToTwips(80), 0, 0);
    QWidget w;
    placeFromSettings(&w);
    QCOMPARE(w.pos(), QPoint(120, 80));
}

QTEST_MAIN(TestSharedState)
#include "tst_sharedstate.moc"
