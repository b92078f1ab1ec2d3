// Dispatch from the type tables: arguments, defaults, conversions, by-ref
// forms and every failure code; error information per thread; collections
// and their enumerators; type information and type library registration.
// ctest: LINK qelcom
// ctest: LINK QelComTest
#include "collection.h"
#include "creation.h"
#include "errorinfo.h"
#include "registry.h"
#include "testmodule/testmodule.h"

#include <QTemporaryDir>
#include <QtTest>
#include <thread>

using namespace qelcom;
using comtest::ITestWidget;

Q_DECLARE_METATYPE(qelcom::Variant)

namespace {

const QString kModule = QStringLiteral(QEL_TARGET_FILE_QelComTest);

// Returns an empty pointer when the module, factory or instance is unavailable, so each test
// checks it before use.
ComPtr<ITestWidget> newWidget() {
    const LoadedModule* m = nullptr;
    if (FAILED(loadModule(kModule, &m))) return {};
    ComPtr<IClassFactory> factory;
    m->getClassObject(&comtest::kWidgetClsid, &IClassFactory::kIid, factory.outVoid());
    ComPtr<ITestWidget> w;
    if (factory) factory->CreateInstance(nullptr, ITestWidget::kIid, w.outVoid());
    return w;
}

QString hex(HRESULT h) {
    // Formats an HRESULT as 0x followed by eight upper-case hex digits, matching the expected
    // texts in invoke_data.
    return "0x" + QStringLiteral("%1").arg(uint32_t(h), 8, 16, QLatin1Char('0')).toUpper();
}

// The bindings test checks IBad's Take method against parameter lists of various shapes. Its IID
// is reused for the events interface, the coclass and the library there.
struct IBad : IDispatch {
    static constexpr GUID kIid = makeGuid("{0B7C31A2-5D2E-4F43-9D11-7A6B4C3E2FF0}");
    using Base = IDispatch;
    virtual HRESULT Take(int32_t a, BSTR* b) = 0;
};

}  // namespace

class TestDispatch : public QObject {
    Q_OBJECT
private slots:
    void invoke_data();
    void invoke();
    void putThenGet();
    void byRefForms();
    void malformedCallsGiveCodes();
    void errorInformationStaysOnItsThread();
    void collections();
    void typeInformation();
    void bindingsAreChecked();
    void typeLibRegistration();
};

void TestDispatch::invoke_data() {
    QTest::addColumn<QString>("member");
    QTest::addColumn<int>("flags");
    // Arguments are listed left to right, and invokeByName is handed them in that order.
    QTest::addColumn<QList<Variant>>("args");  // natural order
    // On failure, the extra field depends on the code: argErr, or scode and source with
    // description.
    QTest::addColumn<QString>("result");       // formatVariant, or "0x..." and argErr
    const int call = DISPATCH_METHOD | DISPATCH_PROPERTYGET;
    const Variant m = Variant::missing();
    auto s = [](const char* t) { return Variant::fromString(QString::fromUtf8(t)); };
    auto i4 = Variant::fromI4;

    // Add's second argument defaults to 10, as the default rows show: 2 gives 12 and 1 gives 11.
    QTest::newRow("both given") << "Add" << call << QList<Variant>{i4(2), i4(3)} << "i4 5";
    QTest::newRow("default") << "Add" << call << QList<Variant>{i4(2)} << "i4 12";
    QTest::newRow("missing marker takes the default")
        << "Add" << call << QList<Variant>{i4(2), m} << "i4 12";
    // Member names match without regard to case.
    QTest::newRow("name in other case") << "aDD" << call << QList<Variant>{i4(1)} << "i4 11";
    QTest::newRow("method called as a get")
        << "Add" << int(DISPATCH_PROPERTYGET) << QList<Variant>{i4(1)} << "i4 11";
    QTest::newRow("texts converted") << "Add" << call << QList<Variant>{s("7"), s(" 1 ")} << "i4 8";
    // 2.5 rounds half-even to 2 and true converts to -1, so the sum is 1.
    QTest::newRow("reals rounded")
        << "Add" << call << QList<Variant>{Variant::fromR8(2.5), Variant::fromBool(true)} << "i4 1";
    QTest::newRow("too many") << "Add" << call << QList<Variant>{i4(1), i4(2), i4(3)}
                              << "0x8002000E";
    // argErr counts in rgvarg order, the reverse of natural order. With two arguments, the first
    // is 1 and the second is 0. With none given, the missing required one reports 0.
    QTest::newRow("required left out") << "Add" << call << QList<Variant>{} << "0x8002000F 0";
    QTest::newRow("required marked missing")
        << "Add" << call << QList<Variant>{m, i4(2)} << "0x8002000F 1";
    QTest::newRow("first not a number")
        << "Add" << call << QList<Variant>{s("x"), i4(1)} << "0x80020005 1";
    QTest::newRow("second not a number")
        << "Add" << call << QList<Variant>{i4(1), s("x")} << "0x80020005 0";
    QTest::newRow("object for a number")
        << "Add" << call << QList<Variant>{Variant::fromDispatch(nullptr), i4(1)} << "0x80020005 1";
    // 3e10 does not fit a 32-bit integer, so the conversion overflows, and argErr 1 names the
    // first argument.
    QTest::newRow("out of range") << "Add" << call << QList<Variant>{Variant::fromR8(3e10), i4(1)}
                                  << "0x8002000A 1";
    // Describe returns its arguments joined by "/". An absent Extra prints as missing, Shade
    // defaults to 2 and Loud to 0.
    QTest::newRow("optionals all defaulted")
        << "Describe" << call << QList<Variant>{s("t")} << "str \"t/missing/2/0\"";
    QTest::newRow("optionals given")
        << "Describe" << call << QList<Variant>{s("t"), i4(5), i4(1), Variant::fromBool(true)}
        << "str \"t/5/1/1\"";
    QTest::newRow("middle optional skipped")
        << "Describe" << call << QList<Variant>{s("t"), m, m, s("true")} << "str \"t/missing/2/1\"";
    // Text goes into the VARIANT Extra unchanged, while "1" is converted to the enumeration Shade.
    QTest::newRow("enumeration from text")
        << "Describe" << call << QList<Variant>{s("t"), s("e"), s("1")} << "str \"t/e/1/0\"";
    QTest::newRow("unknown name") << "Nope" << call << QList<Variant>{} << "0x80020006";
    QTest::newRow("put on a method")
        << "Add" << int(DISPATCH_PROPERTYPUT) << QList<Variant>{i4(1)} << "0x80020003";
    // A get-only property refuses a put with the same code as a put on a method.
    QTest::newRow("put of a read-only property")
        << "Items" << int(DISPATCH_PROPERTYPUT) << QList<Variant>{i4(1)} << "0x80020003";
    // Level is a 16-bit value, as putThenGet shows, so 40000 overflows.
    QTest::newRow("put out of range")
        << "Level" << int(DISPATCH_PROPERTYPUT) << QList<Variant>{i4(40000)} << "0x8002000A 0";
    QTest::newRow("no result") << "Touch" << call << QList<Variant>{} << "empty";
    // Without error information, the method's own failure code comes back as is. With it, the call
    // returns DISP_E_EXCEPTION and carries the original code in scode.
    QTest::newRow("failure without information")
        << "Fail" << call << QList<Variant>{i4(int32_t(E_INVALIDARG)), Variant::fromBool(false)}
        << "0x80070057";
    QTest::newRow("failure with information")
        << "Fail" << call << QList<Variant>{i4(int32_t(E_FAIL)), Variant::fromBool(true)}
        << "0x80020009 0x80004005 ComTest.Widget: Widget failed on purpose";
    QTest::newRow("object result") << "Items" << call << QList<Variant>{} << "object";
    QTest::newRow("r4 result") << "Ratio" << call << QList<Variant>{} << "r4 0.5";
}

void TestDispatch::invoke() {
    QFETCH(QString, member);
    QFETCH(int, flags);
    QFETCH(QList<Variant>, args);
    QFETCH(QString, result);
    ComPtr<ITestWidget> w = newWidget();
    QVERIFY(w);
    CallResult r = invokeByName(w.get(), member, uint16_t(flags), args);
    QString got;
    if (r.ok()) {
        got = formatVariant(r.value);
    } else {
        got = hex(r.hr);
        // The argErr index is shown only for codes where it names an argument.
        if (r.hr == DISP_E_EXCEPTION)
            got += u' ' + hex(r.scode) + u' ' + r.source + QStringLiteral(": ") + r.description;
        else if (r.hr == DISP_E_TYPEMISMATCH || r.hr == DISP_E_OVERFLOW ||
                 r.hr == DISP_E_PARAMNOTOPTIONAL)
            got += u' ' + QString::number(r.argErr);
    }
    QCOMPARE(got, result);
}

void TestDispatch::putThenGet() {
    ComPtr<ITestWidget> w = newWidget();
    // Names match without case on both put and get. Text is converted to Level's i2, and an i4 is
    // converted to Name's text.
    QVERIFY(putProperty(w.get(), "level", Variant::fromString("-32768")).ok());
    QCOMPARE(formatVariant(getProperty(w.get(), "LEVEL").value), QString("i2 -32768"));
    QVERIFY(putProperty(w.get(), "Name", Variant::fromI4(12)).ok());
    QCOMPARE(formatVariant(getProperty(w.get(), "Name").value), QString("str \"12\""));
    // A put passes its value as the named argument; other named arguments are refused.
    Variant value = Variant::fromI4(3);
    DISPID named = 0;
    // DISPPARAMS is rgvarg, named dispids, cArgs, cNamedArgs. A named dispid of 0 is not the put
    // marker, so both a put and a method call refuse it.
    DISPPARAMS p{&value, &named, 1, 1};
    QCOMPARE(w->Invoke(2, GUID(), 0, DISPATCH_PROPERTYPUT, &p, nullptr, nullptr, nullptr),
             DISP_E_NONAMEDARGS);
    QCOMPARE(w->Invoke(4, GUID(), 0, DISPATCH_METHOD, &p, nullptr, nullptr, nullptr),
             DISP_E_NONAMEDARGS);
}

void TestDispatch::byRefForms() {
    ComPtr<ITestWidget> w = newWidget();
    // BYREF|type: changed in place.
    int32_t count = 4;
    // The BSTR is owned here. It is freed after the call doubles it in place.
    BSTR text = bstrFromQString("xy");
    Variant any = Variant::fromI4(1);
    Variant a1, a2;
    a1.vt = VT_BYREF | VT_I4;
    a1.plVal = &count;
    a2.vt = VT_BYREF | VT_BSTR;
    a2.pbstrVal = &text;
    // Twice doubles Count, repeats Text and stores "seen" into Any, writing each through its
    // pointer.
    CallResult r = call(w.get(), "Twice", {a1, a2, Variant::byRef(&any)});
    QCOMPARE(r.hr, S_OK);
    QCOMPARE(count, 8);
    QCOMPARE(qstringFromBstr(text), QString("xyxy"));
    QCOMPARE(formatVariant(any), QString("str \"seen\""));
    SysFreeString(text);

    // BYREF|VARIANT: converted in, written back in the parameter's type.
    Variant vCount = Variant::fromI2(5);
    Variant vText = Variant::fromI4(12);
    // A by-ref VARIANT is converted to the parameter's type and written back in that type. i2 5
    // comes back as i4 10, and i4 12 as text "1212".
    r = call(w.get(), "Twice", {Variant::byRef(&vCount), Variant::byRef(&vText)});
    QCOMPARE(r.hr, S_OK);
    QCOMPARE(formatVariant(vCount), QString("i4 10"));
    QCOMPARE(formatVariant(vText), QString("str \"1212\""));

    // A plain value goes through a temporary; a missing optional takes its default.
    Variant plain = Variant::fromI4(3);
    // A plain, non-by-ref argument is doubled in a temporary, so the caller's variant stays at 3.
    r = call(w.get(), "Twice", {plain});
    QCOMPARE(r.hr, S_OK);
    QCOMPARE(formatVariant(plain), QString("i4 3"));

    // Another by-ref type, an unconvertible variant, a null pointer.
    int16_t small = 1;
    Variant wrong;
    wrong.vt = VT_BYREF | VT_I2;
    wrong.piVal = &small;
    // A by-ref pointer of another type is not converted and is reported as a mismatch on argument
    // 0.
    r = call(w.get(), "Twice", {wrong});
    QCOMPARE(r.hr, DISP_E_TYPEMISMATCH);
    QCOMPARE(r.argErr, 0u);
    Variant word = Variant::fromString("abc");
    // Both by-ref slots point at the same variant. Write-back happens after the call with the
    // converted Text last, so word ends as "abcabc" rather than "seen".
    r = call(w.get(), "Twice", {Variant::fromI4(1), Variant::byRef(&word), Variant::byRef(&word)});
    QCOMPARE(r.hr, S_OK);  // written back after the call: the converted one last
    QCOMPARE(formatVariant(word), QString("str \"abcabc\""));
    r = call(w.get(), "Twice", {Variant::byRef(&word)});
    QCOMPARE(r.hr, DISP_E_TYPEMISMATCH);
    // A failed conversion aborts the call before any write-back.
    QCOMPARE(formatVariant(word), QString("str \"abcabc\""));  // left as it was
    a1.plVal = nullptr;
    QCOMPARE(call(w.get(), "Twice", {a1}).hr, E_POINTER);
    QCOMPARE(call(w.get(), "Twice", {Variant::byRef(nullptr)}).hr, E_POINTER);
}

void TestDispatch::malformedCallsGiveCodes() {
    ComPtr<ITestWidget> w = newWidget();
    // cArgs is 2 with no argument array, so the call is refused as invalid rather than as too few
    // arguments.
    DISPPARAMS p{nullptr, nullptr, 2, 0};
    QCOMPARE(w->Invoke(4, GUID(), 0, DISPATCH_METHOD, &p, nullptr, nullptr, nullptr), E_INVALIDARG);
    Variant one = Variant::fromI4(1);
    // A named-argument count with no dispid array is also invalid.
    DISPPARAMS q{&one, nullptr, 1, 1};
    QCOMPARE(w->Invoke(4, GUID(), 0, DISPATCH_METHOD, &q, nullptr, nullptr, nullptr), E_INVALIDARG);
    Variant result;
    // With no parameters at all, a required argument of dispid 4 is reported missing.
    QCOMPARE(w->Invoke(4, GUID(), 0, DISPATCH_METHOD, nullptr, &result, nullptr, nullptr),
             DISP_E_PARAMNOTOPTIONAL);
    QCOMPARE(w->Invoke(99, GUID(), 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr),
             DISP_E_MEMBERNOTFOUND);
    Variant nullText;
    nullText.vt = VT_BSTR;  // a null BSTR is ""
    DISPPARAMS r{&nullText, nullptr, 1, 0};
    // The null BSTR becomes Describe's empty Text, giving "/missing/2/0".
    QCOMPARE(w->Invoke(5, GUID(), 0, DISPATCH_METHOD, &r, &result, nullptr, nullptr), S_OK);
    QCOMPARE(formatVariant(result), QString("str \"/missing/2/0\""));
    DISPID id = 0;
    QCOMPARE(w->GetIDsOfNames(GUID(), nullptr, 1, 0, &id), E_INVALIDARG);
    OLECHAR* names[] = {nullptr};
    QCOMPARE(w->GetIDsOfNames(GUID(), names, 1, 0, &id), DISP_E_UNKNOWNNAME);
    Bstr member("DESCRIBE"), p1("loud"), p2("nope");
    OLECHAR* three[] = {member.get(), p1.get(), p2.get()};
    DISPID ids[3];
    // The member id is still written when a parameter name is unknown. Describe is 5, Loud is
    // parameter index 3, and the unknown name gets DISPID_UNKNOWN.
    QCOMPARE(w->GetIDsOfNames(GUID(), three, 3, 0, ids), DISP_E_UNKNOWNNAME);
    QCOMPARE(ids[0], 5);
    QCOMPARE(ids[1], 3);
    QCOMPARE(ids[2], DISPID_UNKNOWN);
}

void TestDispatch::errorInformationStaysOnItsThread() {
    setErrorInfo(E_FAIL, "main", "main's error");
    HRESULT seenThere = S_OK;
    std::thread([&] {
        ComPtr<IErrorInfo> info;
        // Error information is per thread, so the new thread sees none. Its own setErrorInfo does
        // not reach the main thread.
        seenThere = GetErrorInfo(0, info.out());
        setErrorInfo(E_FAIL, "other", "other's error");
    }).join();
    QCOMPARE(seenThere, S_FALSE);
    ComPtr<IErrorInfo> info;
    QCOMPARE(GetErrorInfo(0, info.out()), S_OK);
    Bstr d;
    info->GetDescription(d.out());
    QCOMPARE(d.toQString(), QString("main's error"));
    // GetErrorInfo hands over the stored information and clears it, so a second read finds
    // nothing.
    QCOMPARE(GetErrorInfo(0, info.out()), S_FALSE);  // taken
    QCOMPARE(errorMessage(DISP_E_TYPEMISMATCH), QString("Type mismatch."));
    QCOMPARE(errorMessage(hresultFromWin32(5)), QString("Access is denied."));
    // An unknown system code gives an empty message.
    QCOMPARE(systemMessage(40000), QString());
    SetLastError(5);
    uint32_t other = 1;
    // The last-error value is also per thread, and a new thread starts at 0.
    std::thread([&] { other = GetLastError(); }).join();
    QCOMPARE(GetLastError(), 5u);
    QCOMPARE(other, 0u);
}

void TestDispatch::collections() {
    ComPtr<ITestWidget> w = newWidget();
    CallResult items = getProperty(w.get(), "Items");
    QVERIFY(items.ok());
    IDispatch* c = items.value.pdispVal;
    QCOMPARE(formatVariant(getProperty(c, "count").value), QString("i4 3"));
    // The collection is 1-based. Text "3" is converted to an index, while 0, 4 and 1e12 are out of
    // range.
    QCOMPARE(formatVariant(call(c, "Item", {Variant::fromI4(1)}).value), QString("str \"one\""));
    QCOMPARE(formatVariant(call(c, "Item", {Variant::fromString("3")}).value),
             QString("str \"three\""));
    QCOMPARE(call(c, "Item", {Variant::fromI4(0)}).hr, DISP_E_BADINDEX);
    QCOMPARE(call(c, "Item", {Variant::fromI4(4)}).hr, DISP_E_BADINDEX);
    QCOMPARE(call(c, "Item", {Variant::fromR8(1e12)}).hr, DISP_E_BADINDEX);
    // Non-numeric text is a mismatch, not a bad index.
    QCOMPARE(call(c, "Item", {Variant::fromString("x")}).hr, DISP_E_TYPEMISMATCH);

    CallResult e = getProperty(c, "_NewEnum");
    QVERIFY(e.ok());
    // _NewEnum returns IUnknown, and the enumerator interface is reached by query.
    ComPtr<IEnumVARIANT> en = ComPtr<IUnknown>(e.value.punkVal).query<IEnumVARIANT>();
    QVERIFY(en);
    Variant got[3];
    ULONG n = 0;
    QCOMPARE(en->Next(1, got, &n), S_OK);
    QCOMPARE(formatVariant(got[0]), QString("str \"one\""));
    ComPtr<IEnumVARIANT> clone;
    // The clone starts at the original's current place, after "one". Later Next calls on either do
    // not move the other.
    QCOMPARE(en->Clone(clone.out()), S_OK);
    // Only two items remain, so the call gives S_FALSE with n set to 2.
    QCOMPARE(en->Next(3, got, &n), S_FALSE);
    QCOMPARE(n, 2u);
    QCOMPARE(formatVariant(got[1]), QString("str \"three\""));
    QCOMPARE(clone->Next(1, got, &n), S_OK);  // the clone keeps its own place
    QCOMPARE(formatVariant(got[0]), QString("str \"two\""));
    QCOMPARE(en->Next(1, got, &n), S_FALSE);
    QCOMPARE(n, 0u);
    QCOMPARE(en->Reset(), S_OK);
    // Skipping 5 from the start of three items runs past the end and gives S_FALSE.
    QCOMPARE(en->Skip(5), S_FALSE);
    // Asking for more than one item with a null count pointer is refused.
    QCOMPARE(en->Next(2, got, nullptr), E_INVALIDARG);

    // Zero-based, and items added later are not in an enumerator made before.
    ComPtr<ICollectionEdit> zero = newCollection(nullptr, 0);
    zero->add(Variant::fromI4(7));
    ComPtr<IUnknown> early;
    QCOMPARE(zero->get__NewEnum(early.out()), S_OK);
    zero->add(Variant::fromI4(8));
    QCOMPARE(formatVariant(call(zero.get(), "Item", {Variant::fromI4(0)}).value), QString("i4 7"));
    QCOMPARE(call(zero.get(), "Item", {Variant::fromI4(2)}).hr, DISP_E_BADINDEX);
    QCOMPARE(early.query<IEnumVARIANT>()->Skip(2), S_FALSE);
}

void TestDispatch::typeInformation() {
    ComPtr<ITestWidget> w = newWidget();
    uint32_t count = 0;
    QCOMPARE(w->GetTypeInfoCount(&count), S_OK);
    QCOMPARE(count, 1u);
    ComPtr<ITypeInfo> info;
    // Only index 0 exists, because GetTypeInfoCount reports one.
    QCOMPARE(w->GetTypeInfo(1, 0, info.out()), DISP_E_BADINDEX);
    QCOMPARE(w->GetTypeInfo(0, 0, info.out()), S_OK);
    const InterfaceDesc* d = info->interfaceDesc();
    QVERIFY(d);
    QCOMPARE(QString(d->name), QString("ITestWidget"));
    QVERIFY(d->iid == ITestWidget::kIid);
    QStringList lines;
    for (const MemberDesc& m : d->members) {
        QStringList params;
        for (const ParamDesc& p : m.params) {
            QString t = typeName(p.type) + u' ' + QString(p.name);
            if (p.flags & ParamOptional) t.prepend("optional ");
            if (p.flags & ParamByRef) t.prepend("byref ");
            if (p.flags & ParamRetval) t.prepend("retval ");
            // Integer defaults print as plain numbers and text defaults print quoted.
            if (p.def.kind == DefaultValue::Int) t += " = " + QString::number(p.def.i);
            if (p.def.kind == DefaultValue::Text) t += " = \"" + QString(p.def.s) + '"';
            params << t;
        }
        lines << QStringLiteral("%1 %2 %3(%4)")
                     .arg(m.id)
                     .arg(m.kind == MemberKind::Get   ? "get"
                          : m.kind == MemberKind::Put ? "put"
                                                      : "method")
                     .arg(m.name, params.join(", "));
    }
    QCOMPARE(lines.size(), 14);
    // Describe shows each flag form: optional, an enumeration default of 2, and a retval last.
    QCOMPARE(lines[7],
             QString("5 method Describe(BSTR Text, optional VARIANT Extra, optional eShade "
                     "Shade = 2, optional VARIANT_BOOL Loud = 0, retval BSTR Result)"));
    QCOMPARE(lines[8],
             QString("6 method Twice(byref long Count, byref optional BSTR Text = \"ab\", "
                     "byref optional VARIANT Any)"));
    DISPID id = 0;
    Bstr name("ratio");
    OLECHAR* names[] = {name.get()};
    // ITypeInfo::GetIDsOfNames also matches without case, mapping "ratio" to Ratio's id 3.
    QCOMPARE(info->GetIDsOfNames(names, 1, &id), S_OK);
    QCOMPARE(id, 3);
    Variant r;
    // Invoke through the type info on the widget returns the same r4 0.5 as a dispatch get.
    QCOMPARE(info->Invoke(w.get(), 3, DISPATCH_PROPERTYGET, nullptr, &r, nullptr, nullptr), S_OK);
    QCOMPARE(formatVariant(r), QString("r4 0.5"));
}

void TestDispatch::bindingsAreChecked() {
    // Take is (int32_t, BSTR*). good matches it, with the BSTR* as retval. Each other list breaks
    // one rule: wrong type, out parameter not marked retval, too few parameters, or no binding.
    static constexpr ParamDesc good[] = {{"a", {VT_I4}}, {"b", {VT_BSTR}, ParamRetval}};
    static constexpr ParamDesc wrongType[] = {{"a", {VT_I2}}, {"b", {VT_BSTR}, ParamRetval}};
    static constexpr ParamDesc notRef[] = {{"a", {VT_I4}}, {"b", {VT_BSTR}}};
    static constexpr ParamDesc tooFew[] = {{"a", {VT_I4}}};
    static constexpr MemberDesc members[] = {
        {1, MemberKind::Method, "Good", good, &binding<&IBad::Take>},
        {2, MemberKind::Method, "WrongType", wrongType, &binding<&IBad::Take>},
        {3, MemberKind::Method, "NotRef", notRef, &binding<&IBad::Take>},
        {4, MemberKind::Method, "TooFew", tooFew, &binding<&IBad::Take>},
        {5, MemberKind::Method, "Unbound", tooFew},
    };
    static constexpr InterfaceDesc desc = {"IBad", IBad::kIid, IfDual, members};
    // Event members have no bindings, yet only four problems are expected. So dispatch-only source
    // interfaces are not checked for bindings.
    static constexpr MemberDesc eventMembers[] = {{1, MemberKind::Method, "Changed", tooFew}};
    static constexpr InterfaceDesc events = {"IBadEvents", IBad::kIid, IfDispatchOnly,
                                             eventMembers};
    static constexpr const InterfaceDesc* ifaces[] = {&desc, &events};
    static constexpr CoclassInterface impl[] = {{&desc, ImplDefault}, {&events, ImplSource}};
    static constexpr CoclassDesc coclasses[] = {{"Bad", IBad::kIid, impl}};
    static constexpr TypeLibDesc lib = {"BadLib", IBad::kIid, 1, 0, 0, "", 0, ifaces, coclasses};
    // Problems are reported in member order, each prefixed by the interface and member name.
    const QStringList problems = checkTypeLib(lib);
    QCOMPARE(problems.size(), 4);
    QVERIFY(problems[0].startsWith("IBad.WrongType: parameter a"));
    QVERIFY(problems[1].startsWith("IBad.NotRef: parameter b"));
    QVERIFY(problems[2].startsWith("IBad.TooFew: 1 parameters"));
    QVERIFY(problems[3].startsWith("IBad.Unbound: no binding"));
}

void TestDispatch::typeLibRegistration() {
    QTemporaryDir dir;
    // QELCOM_REGISTRY points registry reads and writes at a file in the temporary directory,
    // keeping the test away from any shared registry.
    qputenv("QELCOM_REGISTRY", dir.filePath("registry.reg").toLocal8Bit());
    const LoadedModule* m = nullptr;
    QCOMPARE(loadModule(kModule, &m), S_OK);
    const QString key = "HKCR\\TypeLib\\{0B7C31A2-5D2E-4F43-9D11-7A6B4C3E2F00}\\1.0";
    QCOMPARE(m->registerServer(), S_OK);
    QCOMPARE(regQueryText(key), QString("QelComTest 1.0 Type Library"));
    // The library path is stored under the linux platform subkey and must equal the loaded
    // module's path.
    QCOMPARE(regQueryText(key + "\\0\\linux"), m->path);
    QCOMPARE(regQueryText(key + "\\FLAGS"), QString("0"));
    // Made through the registry, an object reaches its sibling by ProgID.
    ComPtr<IDispatch> w;
    // createInstance resolves the ProgID through the registry just written. Reaching Sibling then
    // shows that objects made this way can find other registered classes.
    QCOMPARE(createInstance("ComTest.Widget", &w), S_OK);
    QCOMPARE(
        formatVariant(getProperty(getProperty(w.get(), "Sibling").value.pdispVal, "Name").value),
        QString("str \"widget\""));
    QCOMPARE(m->unregisterServer(), S_OK);
    QVERIFY(!regKeyExists("HKCR\\TypeLib\\{0B7C31A2-5D2E-4F43-9D11-7A6B4C3E2F00}"));
    // Unregistering removes only this library's key and keeps the shared TypeLib key.
    QVERIFY(regKeyExists("HKCR\\TypeLib"));
    // A second unregister finds nothing to remove and reports TYPE_E_LIBNOTREGISTERED.
    QCOMPARE(m->unregisterServer(), TYPE_E_LIBNOTREGISTERED);
    qunsetenv("QELCOM_REGISTRY");
}

QTEST_GUILESS_MAIN(TestDispatch)
#include "tst_dispatch.moc"
