// Two creatable classes and one made only inside the module. "ComTest.Widget"
// names "ComTest.Widget.1" through CurVer; "ComTest.Gadget" has no CurVer.
#include "testmodule.h"

namespace comtest {
namespace {

class Widget : public Object<ITestKind> {
public:
    explicit Widget(Module* m) : Object(m) {}
    HRESULT Kind(BSTR* name) override {
        if (!name) return E_POINTER;
        *name = bstrFromQString(QStringLiteral("widget"));
        return S_OK;
    }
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

constexpr ClassEntry kClasses[] = {
    {kWidgetClsid, &classCreator<Widget>, "Widget Class", "ComTest.Widget.1", "ComTest.Widget",
     "Apartment"},
    {kGadgetClsid, &classCreator<Gadget>, "Gadget Class", "ComTest.Gadget.1", "ComTest.Gadget",
     "both", false},
    {kPartClsid, nullptr, "Part Class", "ComTest.Part.1"},
};

Module g_module(kClasses);

}  // namespace
}  // namespace comtest

QELCOM_MODULE_ENTRY_POINTS(comtest::g_module)
