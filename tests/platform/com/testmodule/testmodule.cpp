// Two creatable classes and one made only inside the module. "ComTest.Widget"
// names "ComTest.Widget.1" through CurVer; "ComTest.Gadget" has no CurVer.
#include "testmodule.h"

#include "collection.h"
#include "creation.h"
#include "errorinfo.h"
#include "pages.h"

#include <QPainter>
#include <QTimer>
#include <QWheelEvent>
#include <atomic>
#include <cmath>

namespace comtest {
namespace {

// ComTest.Control objects alive: tests see when a host lets one go.
std::atomic<int> g_liveControls{0};

// Each Widget keeps its own name, level and ratio, starting at "widget", 0 and 0.5. Getters return
// E_POINTER on a null out pointer and S_OK otherwise.
class Widget : public Object<Dispatch<ITestWidget>, ITestKind, SupportsErrorInfo> {
public:
    explicit Widget(Module* m) : Object(m) {}

    HRESULT Kind(BSTR* name) override { return give(QStringLiteral("widget"), name); }

    HRESULT get_Name(BSTR* value) override { return give(m_name, value); }
    HRESULT put_Name(BSTR value) override {
        // Only reads the BSTR; the caller keeps ownership of an in-parameter, so it is not freed
        // here.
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
    // The default of 10 for b comes from the kAdd table, not from this method: Add(5) through
    // dispatch gives 15.
    HRESULT Add(int32_t a, int32_t b, int32_t* result) override {
        if (!result) return E_POINTER;
        *result = a + b;
        return S_OK;
    }
    HRESULT Describe(BSTR text, VARIANT extra, eShade shade, VARIANT_BOOL loud,
                     BSTR* result) override {
        // A missing Extra shows as "missing". For example, Describe("hi", missing, ShadeDark,
        // False) gives "hi/missing/2/0", since ShadeDark is 2 and any nonzero loud shows as 1.
        const Variant e(extra);
        const QString extraText = e.isMissing() ? QStringLiteral("missing") : e.toString();
        return give(QStringLiteral("%1/%2/%3/%4")
                        .arg(qstringFromBstr(text), extraText)
                        .arg(int(shade))
                        .arg(loud ? 1 : 0),
                    result);
    }
    // All three are in-out. The old BSTR is freed and the old VARIANT cleared before they are
    // replaced, so the caller owns only the new values. For example, count 3 and text "ab" come
    // back as 6 and "abab".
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
        // With described set, error information is recorded and setErrorInfo's result is returned.
        // Otherwise code comes back unchanged, so Fail(0, False) reports success.
        if (described)
            return setErrorInfo(code, QStringLiteral("ComTest.Widget"),
                                QStringLiteral("Widget failed on purpose"), ITestWidget::kIid);
        return code;
    }
    HRESULT get_Items(IDispatch** value) override {
        if (!value) return E_POINTER;
        // The second argument is the base the header gives for this collection (1-based). detach
        // hands the single reference to the caller.
        auto items = newCollection(module(), 1);
        for (const char* t : {"one", "two", "three"})
            items->add(Variant::fromString(QString::fromLatin1(t)));
        *value = items.detach();
        return S_OK;
    }
    HRESULT Touch() override { return S_OK; }
    HRESULT get_Sibling(ITestWidget** value) override {
        if (!value) return E_POINTER;
        // Asks for a new object by the versioned ProgID and the ITestWidget interface; any failure
        // HRESULT from createInstance passes straight to the caller.
        return createInstance(QStringLiteral("ComTest.Widget.1"), ITestWidget::kIid,
                              reinterpret_cast<void**>(value));
    }
    HRESULT get_Controls(int32_t* value) override {
        if (!value) return E_POINTER;
        *value = g_liveControls.load();
        return S_OK;
    }

private:
    // Shared by Kind and get_Name: checks the out pointer, then hands the caller a new BSTR.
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

}  // namespace

// ---- the test control

// Outside the unnamed namespace: moc names its class.
class ControlWindow : public QWidget {
    Q_OBJECT
public:
    // Laid out as 0x00BBGGRR: paintEvent takes red from the low byte. For example, 0x000000FF
    // paints pure red and 0x00C0C0C0 paints grey (192, 192, 192).
    uint32_t color = 0;

signals:
    void turned(int notches);
    void keyUp(int key, Qt::KeyboardModifiers modifiers);

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF));
    }
    void keyReleaseEvent(QKeyEvent* e) override {
        // Only releases that isKeyUp accepts are passed on; the rest are dropped.
        if (isKeyUp(e)) emit keyUp(e->key(), e->modifiers());
    }
    void wheelEvent(QWheelEvent* e) override {
        // Integer division truncates: a delta of 240 gives 2 notches, and 60 gives 0 (yet Changed
        // still fires). Accepting the event keeps it from reaching the parent.
        emit turned(wheelDelta(e) / 120);
        e->accept();
    }
};

namespace {

// Rows give a name, a variant type, an optional default and, for the first four, a role. The five
// rows without a role are the dispatch properties, with the VT types their getters use.
constexpr ExchangeEntry kControlExchange[] = {
    {"_Version", VT_UI4, defaultInt(0x10000), ExchangeRole::Version},
    {"_ExtentX", VT_I4, {}, ExchangeRole::ExtentX},
    {"_ExtentY", VT_I4, {}, ExchangeRole::ExtentY},
    {"_StockProps", VT_I4, defaultInt(0), ExchangeRole::Fixed},
    {"Level", VT_I2, defaultInt(0)},
    {"Ratio", VT_R4, defaultReal(1.0)},
    {"Caption", VT_BSTR, defaultText("Test")},
    {"Color", VT_UI4, defaultInt(0x00C0C0C0)},
    {"Frozen", VT_BOOL, defaultInt(0)},
};
// The single property page, created by ControlPage through its entry in kClasses.
constexpr CLSID kControlPages[] = {kControlPageClsid};

// Every constructed Control adds one to g_liveControls and its destructor takes it back, which is
// what Widget::get_Controls reports.
class Control : public Object<Dispatch<IComTestControl>, ControlBase, SupportsErrorInfo> {
public:
    explicit Control(Module* m) : Object(m) {
        initControl({kControlClsid, kControlEventsIid, kControlExchange, kControlPages,
                     OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST | OLEMISC_INSIDEOUT |
                         OLEMISC_CANTLINKINSIDE | OLEMISC_RECOMPOSEONRESIZE,
                     "Test Control", QSize(100, 50)},
                    m);
        ++g_liveControls;
    }
    ~Control() override { --g_liveControls; }

    HRESULT get_Level(int16_t* v) override { return give(m_level, v); }
    HRESULT put_Level(int16_t v) override { return take(m_level, v); }
    HRESULT get_Ratio(float* v) override { return give(m_ratio, v); }
    HRESULT put_Ratio(float v) override {
        // Only NaN is refused, with E_INVALIDARG and error information; infinities are stored like
        // any other value.
        if (std::isnan(v))
            return setErrorInfo(E_INVALIDARG, "ComTest.Control", "Ratio must be a number",
                                IComTestControl::kIid);
        return take(m_ratio, v);
    }
    HRESULT get_Caption(BSTR* v) override {
        if (!v) return E_POINTER;
        *v = bstrFromQString(m_caption);
        return S_OK;
    }
    HRESULT put_Caption(BSTR v) override { return take(m_caption, qstringFromBstr(v)); }
    HRESULT get_Color(uint32_t* v) override { return give(m_color, v); }
    HRESULT put_Color(uint32_t v) override {
        // m_color is set first so a window created later starts with it. An existing window is
        // updated and repainted at once; the cast relies on createWindow making a ControlWindow.
        take(m_color, v);
        if (auto* w = static_cast<ControlWindow*>(existingWindow())) {
            w->color = v;
            w->update();
        }
        return S_OK;
    }
    HRESULT get_Frozen(VARIANT_BOOL* v) override { return give(m_frozen, v); }
    HRESULT put_Frozen(VARIANT_BOOL v) override {
        // Any nonzero value is stored as VARIANT_TRUE, so get_Frozen only ever returns
        // VARIANT_TRUE or VARIANT_FALSE: 1 reads back as VARIANT_TRUE.
        return take(m_frozen, v ? VARIANT_TRUE : VARIANT_FALSE);
    }

    HRESULT Ping(int16_t level, VARIANT_BOOL later) override {
        if (!later) {
            // DISPID 1 is Changed in kControlEvents; without later it fires before Ping returns.
            fireEvent(1, {Variant::fromI2(level)});
            return S_OK;
        }
        // Holds the control until the event has gone out.
        ComPtr<IComTestControl> keep(this);
        // The lambda runs on a later pass of eventContext()'s event loop. Capturing this is valid
        // because keep holds a reference until the lambda is destroyed.
        QTimer::singleShot(0, eventContext(),
                           [this, keep, level] { fireEvent(1, {Variant::fromI2(level)}); });
        return S_OK;
    }

protected:
    QWidget* createWindow() override {
        auto* w = new ControlWindow;
        w->color = m_color;
        // Key events reach only a focused widget, so StrongFocus is needed for KeyUp to fire.
        w->setFocusPolicy(Qt::StrongFocus);
        QObject::connect(w, &ControlWindow::turned, eventContext(), [this](int notches) {
            // The sum is narrowed back to int16_t and, unlike put_Level, it does not go through
            // take, so setModified is not called here.
            m_level = int16_t(m_level + notches);
            fireEvent(1, {Variant::fromI2(m_level)});
        });
        // Both connections use eventContext() as the context, so the handlers run there and stop
        // once it is destroyed.
        QObject::connect(w, &ControlWindow::keyUp, eventContext(),
                         [this](int key, Qt::KeyboardModifiers mods) { fireKeyUp(key, mods); });
        return w;
    }

private:
    template <class T>
    static HRESULT give(const T& value, T* out) {
        if (!out) return E_POINTER;
        *out = value;
        return S_OK;
    }
    // Every setter goes through here so each change marks the control modified. It always returns
    // S_OK, which put_Color does not use.
    template <class T, class U>
    HRESULT take(T& member, U value) {
        member = value;
        setModified();
        return S_OK;
    }
    int16_t m_level = 0;
    // 1 matches Ratio's default in kControlExchange, as 0 matches Level's.
    float m_ratio = 1;
    QString m_caption;
    uint32_t m_color = 0;
    VARIANT_BOOL m_frozen = VARIANT_FALSE;
};

// Each row binds a page control id to a control property by name, with its variant type. Color is
// the one exchange property not shown on the page.
constexpr BoundField kPageFields[] = {
    {201, BoundField::Edit, "Level:", {7, 9, 50, 8}, "Level", VT_I2, {60, 7, 40, 14}},
    {202, BoundField::Edit, "Ratio:", {7, 26, 50, 8}, "Ratio", VT_R4, {60, 24, 40, 14}},
    {203, BoundField::Edit, "Caption:", {110, 9, 40, 8}, "Caption", VT_BSTR, {150, 7, 90, 14}},
    {204, BoundField::CheckBox, "Frozen", {}, "Frozen", VT_BOOL, {110, 26, 60, 10}},
};

class ControlPage : public Object<BoundPage> {
public:
    explicit ControlPage(Module* m) : Object(m) {
        // The page is titled "General"; its fields are bound through kPageFields.
        setBoundPage({"General", {0, 0, 250, 62}, kPageFields});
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
// Only b has a default, so a call naming only a adds 10 to it.
constexpr ParamDesc kAdd[] = {
    {"a", {VT_I4}}, {"b", {VT_I4}, ParamOptional, defaultInt(10)}, {"sum", {VT_I4}, ParamRetval}};
// Extra is optional with no default and arrives missing. Shade is typed by the eShade enum and
// defaults to ShadeDark (2).
constexpr ParamDesc kDescribe[] = {
    {"Text", {VT_BSTR}},
    {"Extra", {VT_VARIANT}, ParamOptional},
    {"Shade", {VT_I4, "eShade"}, ParamOptional, defaultInt(ShadeDark)},
    {"Loud", {VT_BOOL}, ParamOptional, defaultInt(0)},
    {"Result", {VT_BSTR}, ParamRetval}};
// All three are passed by reference; Text alone defaults, to "ab".
constexpr ParamDesc kTwice[] = {{"Count", {VT_I4}, ParamByRef},
                                {"Text", {VT_BSTR}, ParamByRef | ParamOptional, defaultText("ab")},
                                {"Any", {VT_VARIANT}, ParamByRef | ParamOptional}};
constexpr ParamDesc kFail[] = {{"Code", {VT_I4}}, {"Described", {VT_BOOL}}};
constexpr ParamDesc kItems[] = {{"Items", {VT_DISPATCH, "ICollection"}, ParamRetval}};
constexpr ParamDesc kSibling[] = {{"Sibling", {VT_DISPATCH, "ITestWidget"}, ParamRetval}};
constexpr ParamDesc kControls[] = {{"Controls", {VT_I4}, ParamRetval}};

// DISPIDs match the numbers in ITestWidget's comments. A Get and a Put share one DISPID, and
// binding ties each row to the interface's vtable method.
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
    {11, MemberKind::Get, "Controls", kControls, &binding<&W::get_Controls>},
};
constexpr InterfaceDesc kWidgetDesc = {"ITestWidget", W::kIid, IfDual | IfOleAutomation,
                                       kWidgetMembers, "A widget for tests"};

using C = IComTestControl;
constexpr ParamDesc kCLevelGet[] = {{"Level", {VT_I2}, ParamRetval}};
constexpr ParamDesc kCLevelPut[] = {{"Level", {VT_I2}}};
constexpr ParamDesc kCRatioGet[] = {{"Ratio", {VT_R4}, ParamRetval}};
constexpr ParamDesc kCRatioPut[] = {{"Ratio", {VT_R4}}};
constexpr ParamDesc kCCaptionGet[] = {{"Caption", {VT_BSTR}, ParamRetval}};
constexpr ParamDesc kCCaptionPut[] = {{"Caption", {VT_BSTR}}};
constexpr ParamDesc kCColorGet[] = {{"Color", {VT_UI4, "OLE_COLOR"}, ParamRetval}};
constexpr ParamDesc kCColorPut[] = {{"Color", {VT_UI4, "OLE_COLOR"}}};
constexpr ParamDesc kCFrozenGet[] = {{"Frozen", {VT_BOOL}, ParamRetval}};
constexpr ParamDesc kCFrozenPut[] = {{"Frozen", {VT_BOOL}}};
// Later defaults to 0, so Ping(level) fires Changed at once.
constexpr ParamDesc kCPing[] = {{"Level", {VT_I2}},
                                {"Later", {VT_BOOL}, ParamOptional, defaultInt(0)}};
constexpr MemberDesc kControlMembers[] = {
    {1, MemberKind::Get, "Level", kCLevelGet, &binding<&C::get_Level>},
    {1, MemberKind::Put, "Level", kCLevelPut, &binding<&C::put_Level>},
    {2, MemberKind::Get, "Ratio", kCRatioGet, &binding<&C::get_Ratio>},
    {2, MemberKind::Put, "Ratio", kCRatioPut, &binding<&C::put_Ratio>},
    {3, MemberKind::Get, "Caption", kCCaptionGet, &binding<&C::get_Caption>},
    {3, MemberKind::Put, "Caption", kCCaptionPut, &binding<&C::put_Caption>},
    {4, MemberKind::Get, "Color", kCColorGet, &binding<&C::get_Color>},
    {4, MemberKind::Put, "Color", kCColorPut, &binding<&C::put_Color>},
    {5, MemberKind::Get, "Frozen", kCFrozenGet, &binding<&C::get_Frozen>},
    {5, MemberKind::Put, "Frozen", kCFrozenPut, &binding<&C::put_Frozen>},
    {6, MemberKind::Method, "Ping", kCPing, &binding<&C::Ping>},
};
constexpr InterfaceDesc kControlDesc = {"IComTestControl", C::kIid, IfDual | IfOleAutomation,
                                        kControlMembers, "The test control"};
constexpr ParamDesc kChanged[] = {{"Level", {VT_I2}}};
constexpr ParamDesc kKeyUp[] = {{"KeyCode", {VT_I2}, ParamByRef}, {"Shift", {VT_I2}}};
// Changed must keep DISPID 1, since Control fires events by that number. KeyUp uses the stock
// DISPID, and its KeyCode is by reference.
constexpr MemberDesc kControlEvents[] = {
    {1, MemberKind::Method, "Changed", kChanged},
    {DISPID_KEYUP, MemberKind::Method, "KeyUp", kKeyUp},
};
constexpr InterfaceDesc kControlEventsDesc = {"_DComTestControlEvents", kControlEventsIid,
                                              IfDispatchOnly, kControlEvents,
                                              "Events of the test control"};

constexpr EnumMember kShades[] = {{"ShadeLight", ShadeLight}, {"ShadeDark", ShadeDark}};
constexpr EnumDesc kEnums[] = {{"eShade", kShades}};
constexpr const InterfaceDesc* kInterfaces[] = {&kWidgetDesc, &kControlDesc, &kControlEventsDesc};
constexpr CoclassInterface kWidgetImpl[] = {{&kWidgetDesc, ImplDefault}};
// The events interface is marked as source: it is outgoing and implemented by the host rather than
// by Control.
constexpr CoclassInterface kControlImpl[] = {{&kControlDesc, ImplDefault},
                                             {&kControlEventsDesc, ImplDefault | ImplSource}};
// Gadget lists no interfaces here, so the type library describes it without ITestKind.
constexpr CoclassDesc kCoclasses[] = {
    {"Widget", kWidgetClsid, kWidgetImpl, 0, "Widget Class"},
    {"Gadget", kGadgetClsid, {}, 0, "Gadget Class"},
    {"Control", kControlClsid, kControlImpl, CoclassControl, "Test Control"},
};

// kPartClsid has no creator, so it is registered by ProgID only. Widget, Gadget and Control also
// get version-independent ProgIDs, while Part and the page do not.
constexpr ClassEntry kClasses[] = {
    {kWidgetClsid, &classCreator<Widget>, "Widget Class", "ComTest.Widget.1", "ComTest.Widget",
     "Apartment"},
    {kGadgetClsid, &classCreator<Gadget>, "Gadget Class", "ComTest.Gadget.1", "ComTest.Gadget",
     "both", false},
    {kPartClsid, nullptr, "Part Class", "ComTest.Part.1"},
    {kControlClsid, &classCreator<Control>, "Test Control", "ComTest.Control.1", "ComTest.Control",
     "Apartment"},
    {kControlPageClsid, &classCreator<ControlPage>, "Test Control Page", "ComTest.ControlPage.1"},
};

}  // namespace

// Bundles the three interfaces, the coclasses and the eShade enum under kLibId.
constexpr TypeLibDesc kTypeLib = {
    "QelComTestLib", kLibId,     1,     0, 1033, "QelComTest 1.0 Type Library", 0,
    kInterfaces,     kCoclasses, kEnums};
// Both typeDesc functions hand out the static tables above, which describe each interface to
// dispatch callers.
const InterfaceDesc& ITestWidget::typeDesc() {
    return kWidgetDesc;
}
const InterfaceDesc& IComTestControl::typeDesc() {
    return kControlDesc;
}

namespace {
// Joins the class entries with the type library; g_liveControls is the only other module-wide
// state.
Module g_module(kClasses, &kTypeLib);
}

}  // namespace comtest

// Exports the module's entry points, all served by g_module.
QELCOM_MODULE_ENTRY_POINTS(comtest::g_module)

#include "testmodule.moc"
