// GUID text, strings, VARIANT conversion, and objects with their class table.
// ctest: LINK qelcom
#include "object.h"

#include <QtTest>
#include <cmath>
#include <limits>

using namespace qelcom;

// Registering Variant as a metatype lets the data-driven tests below carry it in a QTest column.
Q_DECLARE_METATYPE(qelcom::Variant)

namespace {

// The kIid and Base pair forms a chain from the most derived interface back to IUnknown.
// objectsAndClassTable expects the object to answer a query for every interface along that chain.
struct IThing : IUnknown {
    static constexpr GUID kIid = makeGuid("{5A0B1C2D-0000-4000-8000-000000000001}");
    using Base = IUnknown;
    virtual int32_t value() = 0;
};
struct IMoreThing : IThing {
    static constexpr GUID kIid = makeGuid("{5A0B1C2D-0000-4000-8000-000000000002}");
    using Base = IThing;
};

// Object<IMoreThing> supplies reference counting and interface lookup. The object is tied to the
// Module given to it, and that Module counts it in liveObjects while it lives.
class Thing : public Object<IMoreThing> {
public:
    explicit Thing(Module* m) : Object(m) {}
    // value() returns a fixed 42 so the test can tell a real call reached this object.
    int32_t value() override { return 42; }
};

constexpr GUID kThingClsid = makeGuid("{5A0B1C2D-0000-4000-8000-0000000000C1}");
constexpr GUID kNoFactoryClsid = makeGuid("{5A0B1C2D-0000-4000-8000-0000000000C2}");
// The second entry has no creator. getClassObject must refuse it just as it refuses a CLSID
// missing from the table.
constexpr ClassEntry kClasses[] = {
    {kThingClsid, &classCreator<Thing>, "Thing Class", "Test.Thing.1", "Test.Thing"},
    {kNoFactoryClsid, nullptr, "Hidden Class"},
};

Variant str(const char* s) {
    return Variant::fromString(QString::fromUtf8(s));
}
// typed() fills vt and raw directly, skipping any from-constructor. This builds types that have no
// factory, such as VT_UI4 0xFFFFFFFF or VT_I1 0xF6.
Variant typed(VARTYPE vt, int64_t raw) {
    Variant v;
    v.vt = vt;
    v.raw = raw;
    return v;
}

}  // namespace

class TestComTypes : public QObject {
    Q_OBJECT
private slots:
    void guidText_data();
    void guidText();
    void bstrNullIsEmpty();
    void changeType_data();
    void changeType();
    void byRefSourceIsFollowed();
    void formatted_data();
    void formatted();
    void objectsAndClassTable();
};

void TestComTypes::guidText_data() {
    QTest::addColumn<QString>("text");
    // An empty expected text means guidFromString must return no value for that row.
    QTest::addColumn<QString>("written");  // empty: refused
    const QString upper = "{6ADA75F0-BB13-48C5-8FEA-5E707E8E5479}";
    QTest::newRow("upper") << upper << upper;
    // Lower and mixed case both parse, and guidToString always writes upper case with braces.
    QTest::newRow("lower") << upper.toLower() << upper;
    QTest::newRow("mixed") << "{6ada75F0-bB13-48c5-8FEA-5e707E8E5479}" << upper;
    // mid(1, 36) strips both braces. Parsing requires them, so this row is refused.
    QTest::newRow("no braces") << upper.mid(1, 36) << "";
    QTest::newRow("short") << "{6ADA75F0-BB13-48C5-8FEA-5E707E8E547}"
                           << "";
    QTest::newRow("dash moved") << "{6ADA75F0B-B13-48C5-8FEA-5E707E8E5479}"
                                << "";
    QTest::newRow("not hex") << "{6ADA75F0-BB13-48C5-8FEA-5E707E8E547G}"
                             << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestComTypes::guidText() {
    QFETCH(QString, text);
    QFETCH(QString, written);
    const auto g = guidFromString(text);
    // has_value must match whether the row expects a written form, so an accepted bad text fails
    // as surely as a refused good one.
    QCOMPARE(g.has_value(), !written.isEmpty());
    if (g) {
        QCOMPARE(guidToString(*g), written);
        QVERIFY(*g == makeGuid("{6ADA75F0-BB13-48C5-8FEA-5E707E8E5479}"));
    }
}

void TestComTypes::bstrNullIsEmpty() {
    // A null BSTR counts as a zero-length string, both for its length and for its conversion to
    // QString.
    QCOMPARE(SysStringLen(nullptr), 0u);
    QCOMPARE(qstringFromBstr(nullptr), QString());
    // The six UTF-8 bytes decode to four UTF-16 units: a, NUL, b and the euro sign. The embedded
    // NUL must survive, and the terminator sits at index 4.
    Bstr b(QString::fromUtf8("a\0b€", 6));
    QCOMPARE(b.length(), 4u);  // embedded null kept
    QCOMPARE(b.get()[4], u'\0');
    QCOMPARE(b.toQString(), QString::fromUtf8("a\0b€", 6));
    // In cp1252, 0xE9 is é and 0x80 is the euro sign. The round trip back through cp1252FromBstr
    // must return the same bytes.
    Bstr c = Bstr::attach(bstrFromCp1252("caf\xe9 \x80"));
    QCOMPARE(c.toQString(), QString::fromUtf8("café €"));
    QCOMPARE(cp1252FromBstr(c.get()), QByteArray("caf\xe9 \x80"));
    Variant v;
    v.vt = VT_BSTR;  // a null BSTR reads as ""
    // A null BSTR reads as an empty string. Converting an empty string to VT_I4 is a type
    // mismatch, as the "str empty -> i4" row also shows.
    QCOMPARE(v.converted(VT_I4).has_value(), false);
    QCOMPARE(v.toString(), QString());
}

void TestComTypes::changeType_data() {
    QTest::addColumn<Variant>("value");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("result");    // HRESULT
    QTest::addColumn<QString>("text");  // the result as text, when it succeeded

    auto row = [](const char* name, Variant v, VARTYPE to, HRESULT h, const char* text) {
        QTest::newRow(name) << v << int(to) << int(h) << QString::fromUtf8(text);
    };
    // Rows are name, source value, target VARTYPE, expected HRESULT, and the target's text on
    // success. The text is empty when the conversion must fail.
    row("r8 1 -> str", Variant::fromR8(1.0), VT_BSTR, S_OK, "1");
    row("r8 0.8 -> str", Variant::fromR8(0.8), VT_BSTR, S_OK, "0.8");
    row("r4 0.9 -> str", Variant::fromR4(0.9f), VT_BSTR, S_OK, "0.9");
    row("r8 -2.5 -> str", Variant::fromR8(-2.5), VT_BSTR, S_OK, "-2.5");
    row("i2 -> str", Variant::fromI2(-10), VT_BSTR, S_OK, "-10");
    row("bool -> str", Variant::fromBool(true), VT_BSTR, S_OK, "True");
    // true converts to -1, the all-bits-set VARIANT_TRUE. In the other direction, any nonzero
    // integer such as 7 becomes True.
    row("bool -> i4", Variant::fromBool(true), VT_I4, S_OK, "-1");
    row("i4 -> bool", Variant::fromI4(7), VT_BOOL, S_OK, "True");
    // Surrounding spaces are accepted in numeric text. A comma decimal separator is not, so the
    // conversion ignores locale.
    row("str -> i4", str(" 42 "), VT_I4, S_OK, "42");
    row("str decimal -> r8", str("2.5"), VT_R8, S_OK, "2.5");
    row("str comma -> r8", str("2,5"), VT_R8, DISP_E_TYPEMISMATCH, "");
    // Text and reals round half to even when narrowed to integers: 2.5 becomes 2, while 3.5
    // becomes 4.
    row("str -> i4 rounds half even", str("2.5"), VT_I4, S_OK, "2");
    row("r8 3.5 -> i2 rounds half even", Variant::fromR8(3.5), VT_I2, S_OK, "4");
    row("str true -> bool", str("TRUE"), VT_BOOL, S_OK, "True");
    row("str word -> i4", str("abc"), VT_I4, DISP_E_TYPEMISMATCH, "");
    row("str empty -> i4", str(""), VT_I4, DISP_E_TYPEMISMATCH, "");
    row("str 40000 -> i2", str("40000"), VT_I2, DISP_E_OVERFLOW, "");
    // -32768 is the VT_I2 minimum and fits, while 40000 exceeds 32767 and overflows.
    row("str -32768 -> i2", str("-32768"), VT_I2, S_OK, "-32768");
    row("str 1e40 -> r4", str("1e40"), VT_R4, DISP_E_OVERFLOW, "");
    row("str 1e400 -> r8", str("1e400"), VT_R8, DISP_E_OVERFLOW, "");
    row("i4 300 -> ui1", Variant::fromI4(300), VT_UI1, DISP_E_OVERFLOW, "");
    row("i4 -1 -> ui4", Variant::fromI4(-1), VT_UI4, DISP_E_OVERFLOW, "");
    row("i4 -> i1", Variant::fromI4(-128), VT_I1, S_OK, "-128");
    // 0xFFFFFFFF as VT_UI4 is 4294967295, above INT32_MAX, so the conversion to VT_I4 overflows.
    // The conversion to text keeps it unsigned.
    row("ui4 max -> i4", typed(VT_UI4, 0xFFFFFFFF), VT_I4, DISP_E_OVERFLOW, "");
    row("ui4 max -> str", typed(VT_UI4, 0xFFFFFFFF), VT_BSTR, S_OK, "4294967295");
    // NaN cannot be any integer, so the conversion reports overflow rather than a type mismatch.
    row("r8 nan -> i4", Variant::fromR8(std::nan("")), VT_I4, DISP_E_OVERFLOW, "");
    row("r8 1e10 -> i4", Variant::fromR8(1e10), VT_I4, DISP_E_OVERFLOW, "");
    row("r8 1e300 -> r4", Variant::fromR8(1e300), VT_R4, DISP_E_OVERFLOW, "");
    // VT_EMPTY converts to zero or to an empty string. VT_NULL, the missing marker and a null
    // dispatch all refuse conversion to text.
    row("empty -> i4", Variant(), VT_I4, S_OK, "0");
    row("empty -> str", Variant(), VT_BSTR, S_OK, "");
    row("null -> str", typed(VT_NULL, 0), VT_BSTR, DISP_E_TYPEMISMATCH, "");
    row("missing -> i4", Variant::missing(), VT_I4, DISP_E_TYPEMISMATCH, "");
    row("object nothing -> str", Variant::fromDispatch(nullptr), VT_BSTR, DISP_E_TYPEMISMATCH, "");
    row("i4 -> dispatch", Variant::fromI4(1), VT_DISPATCH, DISP_E_TYPEMISMATCH, "");
    // 0x77 is not a type the conversion recognises, so it answers DISP_E_BADVARTYPE instead of a
    // mismatch.
    row("unknown type", Variant::fromI4(1), 0x77, DISP_E_BADVARTYPE, "");
}

void TestComTypes::changeType() {
    QFETCH(Variant, value);
    QFETCH(int, to);
    QFETCH(int, result);
    QFETCH(QString, text);
    // Starting from a known I4 99 lets a failing row prove that VariantChangeType leaves the
    // destination untouched.
    Variant out = Variant::fromI4(99);
    QCOMPARE(VariantChangeType(&out, &value, 0, VARTYPE(to)), HRESULT(result));
    if (FAILED(result)) {
        QCOMPARE(out.vt, VARTYPE(VT_I4));  // untouched
        QCOMPARE(out.lVal, 99);
        return;
    }
    QCOMPARE(out.vt, VARTYPE(to));
    QCOMPARE(out.toString(), text);
    // In place gives the same.
    QCOMPARE(VariantChangeType(&value, &value, 0, VARTYPE(to)), S_OK);
    QCOMPARE(value.toString(), text);
}

void TestComTypes::byRefSourceIsFollowed() {
    Variant target = Variant::fromString("12");
    // Both conversions read through the reference: a by-ref VARIANT pointing at "12", then a
    // VT_BYREF|VT_I4 pointing at an int.
    Variant ref = Variant::byRef(&target);
    Variant out;
    QCOMPARE(VariantChangeType(&out, &ref, 0, VT_I2), S_OK);
    QCOMPARE(out.iVal, int16_t(12));
    int32_t number = 7;
    Variant pl;
    pl.vt = VT_BYREF | VT_I4;
    pl.plVal = &number;
    QCOMPARE(VariantChangeType(&out, &pl, 0, VT_BSTR), S_OK);
    QCOMPARE(out.toString(), QString("7"));
    pl.plVal = nullptr;
    // A by-ref variant whose pointer is null yields E_POINTER instead of a crash or a mismatch.
    QCOMPARE(VariantChangeType(&out, &pl, 0, VT_BSTR), E_POINTER);
}

void TestComTypes::formatted_data() {
    QTest::addColumn<Variant>("value");
    QTest::addColumn<QString>("text");
    // Only the low byte of raw counts for VT_I1. 0xF6 is 246 unsigned and -10 as a signed byte.
    QTest::newRow("i1") << typed(VT_I1, 0xF6) << "i1 -10";
    QTest::newRow("ui1") << typed(VT_UI1, 200) << "ui1 200";
    QTest::newRow("i2") << Variant::fromI2(-10) << "i2 -10";
    QTest::newRow("ui2") << typed(VT_UI2, 65535) << "ui2 65535";
    QTest::newRow("ui4") << typed(VT_UI4, 4000000000) << "ui4 4000000000";
    QTest::newRow("int") << typed(VT_INT, 7) << "int 7";
    QTest::newRow("bool") << Variant::fromBool(false) << "bool False";
    QTest::newRow("r4") << Variant::fromR4(0.9f) << "r4 0.9";
    // Text is quoted, and the quote, the backslash and the newline inside it are
    // backslash-escaped.
    QTest::newRow("str") << str("a\"b\\\n") << "str \"a\\\"b\\\\\\n\"";
    QTest::newRow("nothing") << Variant::fromDispatch(nullptr) << "nothing";
    // The missing marker formats as an error value with its code.
    QTest::newRow("missing") << Variant::missing() << "error 0x80020004";
    QTest::newRow("null") << typed(VT_NULL, 0) << "null";
}

void TestComTypes::formatted() {
    QFETCH(Variant, value);
    QFETCH(QString, text);
    QCOMPARE(formatVariant(value), text);
    // formatVariant follows a by-ref variant to its target, so the text must be identical.
    Variant ref = Variant::byRef(&value);
    QCOMPARE(formatVariant(ref), text);
}

void TestComTypes::objectsAndClassTable() {
    Module module(kClasses);
    ComPtr<IClassFactory> factory;
    QCOMPARE(module.getClassObject(kThingClsid, IClassFactory::kIid, factory.outVoid()), S_OK);
    // Holding a class factory does not count as a live object, so the module may still unload.
    QCOMPARE(module.canUnloadNow(), S_OK);  // a factory alone keeps nothing
    // out is preset to a non-null value so the test can show that a failed getClassObject clears
    // it.
    void* out = reinterpret_cast<void*>(1);
    QCOMPARE(module.getClassObject(kNoFactoryClsid, IClassFactory::kIid, &out),
             CLASS_E_CLASSNOTAVAILABLE);
    QCOMPARE(out, nullptr);
    QCOMPARE(module.getClassObject(makeGuid("{5A0B1C2D-0000-4000-8000-0000000000C3}"),
                                   IClassFactory::kIid, &out),
             CLASS_E_CLASSNOTAVAILABLE);
    // A null output pointer is checked before the class lookup and gives E_POINTER.
    QCOMPARE(module.getClassObject(kThingClsid, IClassFactory::kIid, nullptr), E_POINTER);

    ComPtr<IUnknown> outer;
    ComPtr<IThing> thing;
    QCOMPARE(factory->CreateInstance(nullptr, IThing::kIid, thing.outVoid()), S_OK);
    QCOMPARE(thing->value(), 42);
    QCOMPARE(module.liveObjects(), 1);
    QCOMPARE(module.canUnloadNow(), S_FALSE);
    // Any outer object passed to CreateInstance is refused with CLASS_E_NOAGGREGATION.
    QCOMPARE(factory->CreateInstance(thing.get(), IThing::kIid, &out), CLASS_E_NOAGGREGATION);
    // The instance is made before the unsupported interface is found, so liveObjects returning to
    // 1 shows it was released again.
    QCOMPARE(factory->CreateInstance(nullptr, IDispatch::kIid, &out), E_NOINTERFACE);
    QCOMPARE(module.liveObjects(), 1);  // the refused one is gone again

    // The whole chain answers, and IUnknown is one identity.
    ComPtr<IUnknown> a = thing.query<IUnknown>();
    ComPtr<IMoreThing> more = thing.query<IMoreThing>();
    QVERIFY(more);
    // Querying IUnknown through different interfaces must give the same pointer, which is COM's
    // identity rule.
    QCOMPARE(more.query<IUnknown>().get(), a.get());
    // Dropping all three references destroys the object, and the module may unload again.
    thing.reset();
    more.reset();
    a.reset();
    QCOMPARE(module.canUnloadNow(), S_OK);

    // LockServer(1) holds the module in memory with no objects alive, and LockServer(0) releases
    // that hold.
    QCOMPARE(factory->LockServer(1), S_OK);
    QCOMPARE(module.canUnloadNow(), S_FALSE);
    QCOMPARE(factory->LockServer(0), S_OK);
    QCOMPARE(module.canUnloadNow(), S_OK);
}

QTEST_GUILESS_MAIN(TestComTypes)
#include "tst_comtypes.moc"
