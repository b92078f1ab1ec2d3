// ctest: LINK qel_controls
// The controls' property tables against their widgets: every name a real
// property, new-control values, versioned loading and saving in order.
#include "classtable.h"
#include "controlinfo.h"
#include "gdiwidget.h"
#include "curveeditwidget.h"
#include "knobwidget.h"
#include "levelsliderwidget.h"

#include <QtTest>
#include <memory>

using namespace qel::controls;

namespace {

// Any name other than Knob or LevelSlider yields a curve editor, so a misspelt data row silently
// tests the wrong control; infoOf falls back the same way, so the widget and its table still
// match.
std::unique_ptr<QWidget> make(const QString& name) {
    if (name == "Knob") return std::make_unique<KnobWidget>();
    if (name == "LevelSlider") return std::make_unique<LevelSliderWidget>();
    return std::make_unique<CurveEditWidget>();
}

const ControlInfo& infoOf(const QString& name) {
    return name == "Knob"          ? knobInfo()
           : name == "LevelSlider" ? levelSliderInfo()
                                   : curveEditInfo();
}

// The persisted values, in exchange order, as text.
QString stateText(const QObject& w, const ControlInfo& info) {
    // Pairs are joined in the order saveState returns them, so a comparison checks the exchange
    // order as well as the values; an empty string shows as the name and "=" with nothing after.
    QStringList parts;
    for (const auto& [name, value] : saveState(w, info)) parts << name + '=' + value.toString();
    return parts.join(' ');
}

using Stored = QMap<QString, QVariant>;

StateReader readerOf(const Stored& stored) {
    // The map is captured by value, so the reader outlives the data row's map; a name absent from
    // the map gives nullopt rather than an invalid QVariant.
    return [stored](const char* name) -> std::optional<QVariant> {
        const auto it = stored.find(QString::fromLatin1(name));
        if (it == stored.end()) return std::nullopt;
        return *it;
    };
}

}  // namespace

class TestControlInfo : public QObject {
    Q_OBJECT
private slots:
    void namesAreProperties_data();
    void namesAreProperties();
    void newControl_data();
    void newControl();
    void load_data();
    void load();
    void roundTrip();
    void conversions_data();
    void conversions();
    void pictures();
};

void TestControlInfo::namesAreProperties_data() {
    QTest::addColumn<QString>("control");
    for (const char* c : {"Knob", "LevelSlider", "CurveEdit"})
        QTest::newRow(c) << QString::fromLatin1(c);
}

// Every name in the property list, the exchange table and the property page has to resolve on the
// widget's meta-object; QVERIFY2 prints the name that failed.
void TestControlInfo::namesAreProperties() {
    QFETCH(QString, control);
    const auto w = make(control);
    const ControlInfo& info = infoOf(control);
    const QMetaObject* mo = w->metaObject();
    for (const PropertyInfo& p : info.properties)
        QVERIFY2(mo->indexOfProperty(p.name) >= 0, p.name);
    for (const ExchangeEntry& e : info.exchange) QVERIFY2(mo->indexOfProperty(e.name) >= 0, e.name);
    for (const PageField& f : info.page.fields)
        QVERIFY2(mo->indexOfProperty(f.property) >= 0, f.property);
}

void TestControlInfo::newControl_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("state");
    QTest::newRow("Knob") << "Knob"
                          << "Min=-10 Max=10 Position=0 Scale=1 UnitName=";
    QTest::newRow("LevelSlider") << "LevelSlider"
                                 << "Min=0 Max=100 Position=50 RulerTicks=10 Scale=1 UnitName=";
    QTest::newRow("CurveEdit") << "CurveEdit"
                               << "HorizontalLines=0 VerticalLines=0 Static=false";
}

void TestControlInfo::newControl() {
    QFETCH(QString, control);
    QFETCH(QString, state);
    const auto w = make(control);
    // Comparing before initNew checks that the constructor already produces the new-control
    // values.
    QCOMPARE(stateText(*w, infoOf(control)), state);  // as constructed
    // Min and Static are moved off their defaults so initNew has to restore them; on a widget that
    // declares no such property, setProperty only adds a dynamic property, which the table never
    // reads.
    w->setProperty("Min", QVariant::fromValue(short(7)));
    w->setProperty("Static", true);
    initNew(*w, infoOf(control));
    QCOMPARE(stateText(*w, infoOf(control)), state);
}

void TestControlInfo::load_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<quint32>("version");
    QTest::addColumn<Stored>("stored");
    QTest::addColumn<QString>("state");
    const Stored knob{{"Min", -3}, {"Max", 30}, {"Position", 4}, {"Scale", 0.5}, {"UnitName", "V"}};
    // A matching version loads the stored values as they are.
    QTest::newRow("knob 1.0") << "Knob" << kStateVersion << knob
                              << "Min=-3 Max=30 Position=4 Scale=0.5 UnitName=V";
    // Any other version ignores the map: the knob ends at its new-control values, while the slider
    // and curve rows expect values different from their new-control ones.
    QTest::newRow("knob other version")
        << "Knob" << 0x00020000u << knob << "Min=-10 Max=10 Position=0 Scale=1 UnitName=";
    // Each bad entry falls back on its own: "abc" and 40000 (beyond the 16-bit range) give -10 and
    // 10 as on a new knob, "1e40" overflows a float and gives 1, while the text "12" converts and
    // loads.
    QTest::newRow("knob 1.0, bad entries take defaults")
        << "Knob" << kStateVersion
        << Stored{{"Min", "abc"}, {"Max", 40000}, {"Position", "12"}, {"Scale", "1e40"}}
        << "Min=-10 Max=10 Position=12 Scale=1 UnitName=";
    // With nothing stored, Min, Max and Position end at zero while RulerTicks, Scale and UnitName
    // keep their values.
    QTest::newRow("slider 1.0, all missing")
        << "LevelSlider" << kStateVersion << Stored{}
        << "Min=0 Max=0 Position=0 RulerTicks=10 Scale=1 UnitName=";
    QTest::newRow("slider other version")
        << "LevelSlider" << 0x00000001u << Stored{{"Min", 5}}
        << "Min=-10 Max=10 Position=0 RulerTicks=10 Scale=1 UnitName=";
    // The text "True" loads as a bool, and VerticalLines, absent, stays 0.
    QTest::newRow("curve 1.0") << "CurveEdit" << kStateVersion
                               << Stored{{"HorizontalLines", 4}, {"Static", "True"}}
                               << "HorizontalLines=4 VerticalLines=0 Static=true";
    QTest::newRow("curve other version") << "CurveEdit" << 0u << Stored{{"Static", true}}
                                         << "HorizontalLines=10 VerticalLines=10 Static=false";
}

void TestControlInfo::load() {
    QFETCH(QString, control);
    QFETCH(quint32, version);
    QFETCH(Stored, stored);
    QFETCH(QString, state);
    const auto w = make(control);
    loadState(*w, infoOf(control), version, readerOf(stored));
    QCOMPARE(stateText(*w, infoOf(control)), state);
}

void TestControlInfo::roundTrip() {
    KnobWidget a, b;
    // Values beyond the default -10..10 range and a non-ASCII unit name make a load that fell back
    // on defaults or lost characters show up.
    a.setMin(-300);
    a.setMax(300);
    a.setPosition(-7);
    a.setScale(0.25f);
    a.setUnitName(QStringLiteral("dB ü"));
    Stored stored;
    // The map loses the save order, which does not matter since the reader looks each name up.
    for (const auto& [name, value] : saveState(a, knobInfo())) stored.insert(name, value);
    loadState(b, knobInfo(), kStateVersion, readerOf(stored));
    QCOMPARE(stateText(b, knobInfo()), stateText(a, knobInfo()));
    QCOMPARE(b.unitName(), QStringLiteral("dB ü"));
}

void TestControlInfo::conversions_data() {
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariant>("result");  // invalid: refused
    const int i16 = int(ValueType::Int16), f = int(ValueType::Float), b = int(ValueType::Bool);
    // -32768 is the lowest 16-bit value and is accepted while 40000 lies above 32767 and is
    // refused; "1e40" exceeds the largest float and NaN is refused too; "-1" read as a bool gives
    // true.
    QTest::newRow("-32768") << QVariant("-32768") << i16 << QVariant::fromValue(short(-32768));
    QTest::newRow("40000") << QVariant("40000") << i16 << QVariant();
    QTest::newRow("abc") << QVariant("abc") << i16 << QVariant();
    QTest::newRow("1e40 float") << QVariant("1e40") << f << QVariant();
    QTest::newRow("nan float") << QVariant("nan") << f << QVariant();
    QTest::newRow("0.8 float") << QVariant("0.8") << f << QVariant::fromValue(0.8f);
    QTest::newRow("-1 bool") << QVariant("-1") << b << QVariant(true);
    QTest::newRow("maybe bool") << QVariant("maybe") << b << QVariant();
}

void TestControlInfo::conversions() {
    QFETCH(QVariant, value);
    QFETCH(int, type);
    QFETCH(QVariant, result);
    const std::optional<QVariant> got = toValueType(value, ValueType(type));
    // Presence is checked first and the value only when present, since an empty result and an
    // invalid expected value both stand for refusal.
    QCOMPARE(got.has_value(), result.isValid());
    if (got) QCOMPARE(*got, result);
}

void TestControlInfo::pictures() {
    // The resources are registered before any image is loaded from a resource path.
    initControlResources();
    int toolbox = 0;
    for (const ClassEntry& c : kClassTable) {
        // Entries without a toolbox image are skipped; exactly three carry one.
        if (!c.toolboxImage) continue;
        const QImage img(QString::fromLatin1(c.toolboxImage));
        QCOMPARE(img.size(), QSize(16, 15));
        // The palette of the indexed copy has to hold no more than 16 colours.
        QVERIFY(img.convertToFormat(QImage::Format_Indexed8).colorCount() <= 16);
        ++toolbox;
    }
    QCOMPARE(toolbox, 3);
    const QImage face(QStringLiteral(":/tonalis/knob.xpm"));
    QCOMPARE(face.size(), QSize(34, 34));
    QCOMPARE(face.pixel(0, 0), qRgb(255, 255, 0));  // the key colour around the disc
    QCOMPARE(face.pixel(17, 17), qRgb(192, 192, 192));
}

QTEST_MAIN(TestControlInfo)
#include "tst_controlinfo.moc"
