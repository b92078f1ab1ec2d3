// The per-property browsing interface as a host reads it: predefined texts
// paired with the values their cookies give, the display text of a value,
// and nothing at all from objects or properties that offer none.
// ctest: LINK qelcom
#include "control.h"

#include <QtTest>

using namespace qelcom;

namespace {

// Property 1 offers two values; 2 offers none; 3 names a value it cannot
// give; 4 hands out its texts in another order than its cookies.
class Browsable : public Object<IPerPropertyBrowsing> {
public:
    explicit Browsable(Module* m) : Object(m) {}
    HRESULT GetDisplayString(DISPID id, BSTR* text) override {
        if (id != 1) return E_NOTIMPL;
        *text = bstrFromQString(QStringLiteral("Low"));
        return S_OK;
    }
    HRESULT GetPredefinedStrings(DISPID id, CALPOLESTR* strings, CADWORD* cookies) override {
        if (id == 1) return fillPredefinedStrings({"Low", "High"}, strings, cookies);
        if (id == 3) return fillPredefinedStrings({"Broken", "Fine"}, strings, cookies);
        if (id == 4) {
            const HRESULT h = fillPredefinedStrings({"Ten", "Twenty"}, strings, cookies);
            cookies->pElems[0] = 10;
            cookies->pElems[1] = 20;
            return h;
        }
        return E_NOTIMPL;
    }
    HRESULT GetPredefinedValue(DISPID id, uint32_t cookie, VARIANT* value) override {
        Variant v;
        if (id == 1 && cookie == 0) v = Variant::fromI4(10);
        if (id == 1 && cookie == 1) v = Variant::fromString(QStringLiteral("high"));
        if (id == 3 && cookie == 1) v = Variant::fromBool(true);
        if (id == 4) v = Variant::fromI4(int32_t(cookie));
        if (v.vt == VT_EMPTY) return E_INVALIDARG;
        *value = v.detach();
        return S_OK;
    }
};

struct IPlain : IUnknown {
    static constexpr GUID kIid = makeGuid("{6F1D2C40-8B3A-4E57-9C21-3A5B7D9E0F14}");
    using Base = IUnknown;
    virtual HRESULT Nothing() = 0;
};
class Plain : public Object<IPlain> {
public:
    explicit Plain(Module* m) : Object(m) {}
    HRESULT Nothing() override { return S_OK; }
};

QStringList textsOf(const QList<PredefinedValue>& values) {
    QStringList out;
    for (const PredefinedValue& v : values) out << v.text + u'=' + formatVariant(v.value);
    return out;
}

}  // namespace

class TestPropertyBrowsing : public QObject {
    Q_OBJECT
private slots:
    void predefinedValuesOfAProperty();
    void displayText();
    void objectsWithout();
    void filling();
};

void TestPropertyBrowsing::predefinedValuesOfAProperty() {
    auto b = makeObject<Browsable>(nullptr);
    QCOMPARE(textsOf(predefinedValues(b.get(), 1)),
             (QStringList{"Low=i4 10", "High=str \"high\""}));
    QVERIFY(predefinedValues(b.get(), 2).isEmpty());
    // A value the object cannot give is left out, not offered empty.
    QCOMPARE(textsOf(predefinedValues(b.get(), 3)), QStringList{"Fine=bool True"});
    // The value comes by the cookie, not by the position.
    QCOMPARE(textsOf(predefinedValues(b.get(), 4)), (QStringList{"Ten=i4 10", "Twenty=i4 20"}));
}

void TestPropertyBrowsing::displayText() {
    auto b = makeObject<Browsable>(nullptr);
    QCOMPARE(displayString(b.get(), 1), QString("Low"));
    QCOMPARE(displayString(b.get(), 2), QString());
}

void TestPropertyBrowsing::objectsWithout() {
    auto p = makeObject<Plain>(nullptr);
    QVERIFY(predefinedValues(p.get(), 1).isEmpty());
    QCOMPARE(displayString(p.get(), 1), QString());
    QVERIFY(predefinedValues(nullptr, 1).isEmpty());
    QCOMPARE(displayString(nullptr, 1), QString());
}

void TestPropertyBrowsing::filling() {
    CALPOLESTR strings;
    CADWORD cookies;
    QCOMPARE(fillPredefinedStrings({}, &strings, &cookies), S_OK);
    QCOMPARE(strings.cElems, 0u);
    QCOMPARE(cookies.cElems, 0u);
    CoTaskMemFree(strings.pElems);
    CoTaskMemFree(cookies.pElems);
    QCOMPARE(fillPredefinedStrings({"a"}, nullptr, &cookies), E_POINTER);
    QCOMPARE(fillPredefinedStrings({"a"}, &strings, nullptr), E_POINTER);

    QCOMPARE(fillPredefinedStrings({"", "Zwölf"}, &strings, &cookies), S_OK);
    QCOMPARE(strings.cElems, 2u);
    QCOMPARE(QString::fromUtf16(strings.pElems[0]), QString());
    QCOMPARE(QString::fromUtf16(strings.pElems[1]), QString("Zwölf"));
    QCOMPARE(cookies.pElems[1], 1u);
    for (ULONG i = 0; i < strings.cElems; ++i) CoTaskMemFree(strings.pElems[i]);
    CoTaskMemFree(strings.pElems);
    CoTaskMemFree(cookies.pElems);
}

QTEST_GUILESS_MAIN(TestPropertyBrowsing)
#include "tst_propertybrowsing.moc"
