// Two creatable classes and one made only inside the module. "ComTest.Widget"
// names "ComTest.Widget.1" through CurVer; "ComTest.Gadget" has no CurVer.
#include "testmodule.h"
#include "collection.h"
#include "creation.h"
#include "errorinfo.h"

namespace comtest {
namespace {

class Widget : public Object<Dispatch<ITestWidget>, ITestKind, SupportsErrorInfo> {
public:
    explicit Widget(Module* m) : Object(m) {}

    HRESULT Kind(BSTR* name) override { return give(QStringLiteral("widget"), name); }

    HRESULT get_Name(BSTR* value) override { return give(m_name, value); }
    HRESULT put_Name(BSTR value) override {
        m_name = qstringFromBstr(value);
        return S_OK;
    }
    HRESULT get_Level(int16_t* value) override {
        if (!value) return E_POINTER;
        *value = m_level;
        return S_OK;
    }
    HRESULT put_Level(int16_t value) override {
        m_level = value;
        return S_OK;
    }
    HRESULT get_Ratio(float* value) override {
        if (!value) return E_POINTER;
        *value = m_ratio;
        return S_OK;
    }
    HRESULT put_Ratio(float value) override {
        m_ratio = value;
        return S_OK;
    }
    HRESULT Add(int32_t a, int32_t b, int32_t* result) override {
        if (!result) return E_POINTER;
        *result = a + b;
        return S_OK;
    }
    HRESULT Describe(BSTR text, VARIANT extra, eShade shade, VARIANT_BOOL loud,
                     BSTR* result) override {
        const Variant e(extra);
        const QString extraText = e.isMissing() ? QStringLiteral("missing") : e.toString();
        return give(QStringLiteral("%1/%2/%3/%4")
                        .arg(qstringFromBstr(text), extraText)
                        .arg(int(shade))
                        .arg(loud ? 1 : 0),
                    result);
    }
    HRESULT Twice(int32_t* count, BSTR* text, VARIANT* any) override {
        if (!count || !text || !any) return E_POINTER;
        *count *= 2;
        const QString t = qstringFromBstr(*text);
        SysFreeString(*text);
        *text = bstrFromQString(t + t);
        VariantClear(any);
        *any = Variant::fromString(QStringLiteral("seen")).detach();
        return S_OK;
    }
    HRESULT Fail(int32_t code, VARIANT_BOOL described) override {
        if (described)
            return setErrorInfo(code, QStringLiteral("ComTest.Widget"),
                                QStringLiteral("Widget failed on purpose"), ITestWidget::kIid);
        return code;
    }
    HRESULT get_Items(IDispatch** value) override {
        if (!value) return E_POINTER;
        auto items = newCollection(module(), 1);
        for (const char* t : {"one", "two", "three"})
            items->add(Variant::fromString(QString::fromLatin1(t)));
        *value = items.detach();
        return S_OK;
    }
    HRESULT Touch() override { return S_OK; }
    HRESULT get_Sibling(ITestWidget** value) override {
        if (!value) return E_POINTER;
        return createInstance(QStringLiteral("ComTest.Widget.1"), ITestWidget::kIid,
                              reinterpret_cast<void**>(value));
    }

private:
    static HRESULT give(const QString& text, BSTR* out) {
        if (!out) return E_POINTER;
        *out = bstrFromQString(text);
        return S_OK;
    }
    QString m_name = QStringLiteral("widget");
    int16_t m_level = 0;
    float m_ratio = 0.5f;
};

class Gadget : public Object<ITestKind> {
public:
    explicit Gadget(Module* m) : Object(m) {}
    HRESULT Kind(BSTR* name) override {
        if (!name) return E_POINTER;
        *name = bstrFromQString(QStringLiteral("gadget"));
        return S_OK;
    }
};

// ---- type library

using W = ITestWidget;
constexpr ParamDesc kNameGet[] = {{"Name", {VT_BSTR}, ParamRetval}};
constexpr ParamDesc kNamePut[] = {{"Name", {VT_BSTR}}};
constexpr ParamDesc kLevelGet[] = {{"Level", {VT_I2}, ParamRetval}};
constexpr ParamDesc kLevelPut[] = {{"Level", {VT_I2}}};
constexpr ParamDesc kRatioGet[] = {{"Ratio", {VT_R4}, ParamRetval}};
constexpr ParamDesc kRatioPut[] = {{"Ratio", {VT_R4}}};
constexpr ParamDesc kAdd[] = {
    {"a", {VT_I4}}, {"b", {VT_I4}, ParamOptional, defaultInt(10)}, {"sum", {VT_I4}, ParamRetval}};
constexpr ParamDesc kDescribe[] = {
    {"Text", {VT_BSTR}},
    {"Extra", {VT_VARIANT}, ParamOptional},
    {"Shade", {VT_I4, "eShade"}, ParamOptional, defaultInt(ShadeDark)},
    {"Loud", {VT_BOOL}, ParamOptional, defaultInt(0)},
    {"Result", {VT_BSTR}, ParamRetval}};
constexpr ParamDesc kTwice[] = {{"Count", {VT_I4}, ParamByRef},
                                {"Text", {VT_BSTR}, ParamByRef | ParamOptional, defaultText("ab")},
                                {"Any", {VT_VARIANT}, ParamByRef | ParamOptional}};
constexpr ParamDesc kFail[] = {{"Code", {VT_I4}}, {"Described", {VT_BOOL}}};
constexpr ParamDesc kItems[] = {{"Items", {VT_DISPATCH, "ICollection"}, ParamRetval}};
constexpr ParamDesc kSibling[] = {{"Sibling", {VT_DISPATCH, "ITestWidget"}, ParamRetval}};

constexpr MemberDesc kWidgetMembers[] = {
    {1, MemberKind::Get, "Name", kNameGet, &binding<&W::get_Name>},
    {1, MemberKind::Put, "Name", kNamePut, &binding<&W::put_Name>},
    {2, MemberKind::Get, "Level", kLevelGet, &binding<&W::get_Level>},
    {2, MemberKind::Put, "Level", kLevelPut, &binding<&W::put_Level>},
    {3, MemberKind::Get, "Ratio", kRatioGet, &binding<&W::get_Ratio>},
    {3, MemberKind::Put, "Ratio", kRatioPut, &binding<&W::put_Ratio>},
    {4, MemberKind::Method, "Add", kAdd, &binding<&W::Add>},
    {5, MemberKind::Method, "Describe", kDescribe, &binding<&W::Describe>},
    {6, MemberKind::Method, "Twice", kTwice, &binding<&W::Twice>},
    {7, MemberKind::Method, "Fail", kFail, &binding<&W::Fail>},
    {8, MemberKind::Get, "Items", kItems, &binding<&W::get_Items>},
    {9, MemberKind::Method, "Touch", {}, &binding<&W::Touch>},
    {10, MemberKind::Get, "Sibling", kSibling, &binding<&W::get_Sibling>},
};
constexpr InterfaceDesc kWidgetDesc = {"ITestWidget", W::kIid, IfDual | IfOleAutomation,
                                       kWidgetMembers, "A widget for tests"};

constexpr EnumMember kShades[] = {{"ShadeLight", ShadeLight}, {"ShadeDark", ShadeDark}};
constexpr EnumDesc kEnums[] = {{"eShade", kShades}};
constexpr const InterfaceDesc* kInterfaces[] = {&kWidgetDesc};
constexpr CoclassInterface kWidgetImpl[] = {{&kWidgetDesc, ImplDefault}};
constexpr CoclassDesc kCoclasses[] = {
    {"Widget", kWidgetClsid, kWidgetImpl, 0, "Widget Class"},
    {"Gadget", kGadgetClsid, {}, 0, "Gadget Class"},
};

constexpr ClassEntry kClasses[] = {
    {kWidgetClsid, &classCreator<Widget>, "Widget Class", "ComTest.Widget.1", "ComTest.Widget",
     "Apartment"},
    {kGadgetClsid, &classCreator<Gadget>, "Gadget Class", "ComTest.Gadget.1", "ComTest.Gadget",
     "both", false},
    {kPartClsid, nullptr, "Part Class", "ComTest.Part.1"},
};

}  // namespace

constexpr TypeLibDesc kTypeLib = {
    "QelComTestLib", kLibId,     1,     0, 1033, "QelComTest 1.0 Type Library", 0,
    kInterfaces,     kCoclasses, kEnums};
const InterfaceDesc& ITestWidget::typeDesc() {
    return kWidgetDesc;
}

namespace {
Module g_module(kClasses, &kTypeLib);
}

}  // namespace comtest

QELCOM_MODULE_ENTRY_POINTS(comtest::g_module)
