/*
 * Builds the tables that the COM control base and the property pages read from each control's
 * description, and implements the knob, level slider and curve editor on top of their Qt widgets.
 * exchangeFor and pageFieldsFor build each list once per description address and keep it in a
 * function-level static map, so the spans they return stay valid afterwards. Each makeWidget
 * creates the widget and connects its signals to fireEvent, using the event ids declared in the
 * type library. The curve editor's methods forward to the widget and return E_UNEXPECTED while no
 * window exists. The page classes only choose which description ControlPage binds.
 */
#include "controlclasses.h"

#include "curveeditwidget.h"
#include "gdisurface.h"
#include "knobwidget.h"
#include "levelsliderwidget.h"

#include <deque>
#include <map>

namespace tonalis {

using namespace qel::controls;

namespace {

// The VARIANT type used for a value type in the exchange list and the page bindings; VT_EMPTY is
// reached only for a value outside the enum.
VARTYPE varType(ValueType t) {
    switch (t) {
        case ValueType::Int16:
            return VT_I2;
        case ValueType::Float:
            return VT_R4;
        case ValueType::Bool:
            return VT_BOOL;
        case ValueType::Text:
            return VT_BSTR;
        case ValueType::Color:
            return VT_UI4;
    }
    return VT_EMPTY;
}

// Converts a description default into the exchange entry's default form; Color shares the integer
// path with Int16.
DefaultValue defaultOf(const QVariant& v, ValueType t) {
    switch (t) {
        case ValueType::Int16:
        case ValueType::Color:
            return defaultInt(v.toLongLong());
        case ValueType::Float:
            return defaultReal(v.toDouble());
        case ValueType::Bool:
            // A true default is stored as -1, the VARIANT_BOOL value for true.
            return defaultInt(v.toBool() ? -1 : 0);
        case ValueType::Text: {
            // The tables hold plain C strings; these live as long as the module.
            static std::deque<QByteArray> texts;
            // push_back on a deque never moves existing elements, so pointers handed out by
            // earlier calls stay valid; each call adds a new copy, even for repeated text.
            texts.push_back(v.toString().toUtf8());
            return defaultText(texts.back().constData());
        }
    }
    return {};
}

DialogRect dialogRect(const QRect& r) {
    return {r.x(), r.y(), r.width(), r.height()};
}

}  // namespace

// Keyed by the description's address; try_emplace inserts only on the first call, so later calls
// return the list already built.
std::span<const qelcom::ExchangeEntry> exchangeFor(const ControlInfo& info) {
    static std::map<const ControlInfo*, std::vector<qelcom::ExchangeEntry>> lists;
    auto [it, made] = lists.try_emplace(&info);
    if (made) {
        std::vector<qelcom::ExchangeEntry>& list = it->second;
        // The four framework entries always come first; the property entries follow in the order
        // of info.exchange.
        list = {
            {"_Version", VT_UI4, defaultInt(kStateVersion), ExchangeRole::Version},
            {"_ExtentX", VT_I4, {}, ExchangeRole::ExtentX},
            {"_ExtentY", VT_I4, {}, ExchangeRole::ExtentY},
            // No stock property is persisted.
            {"_StockProps", VT_I4, defaultInt(0), ExchangeRole::Fixed},
        };
        for (const qel::controls::ExchangeEntry& e : info.exchange)
            list.push_back({e.name, varType(e.type), defaultOf(e.versionDefault, e.type),
                            ExchangeRole::Property, defaultOf(e.otherVersionDefault, e.type)});
    }
    return it->second;
}

std::span<const BoundField> pageFieldsFor(const ControlInfo& info) {
    static std::map<const ControlInfo*, std::vector<BoundField>> pages;
    auto [it, made] = pages.try_emplace(&info);
    // On the first call for a description, each page field becomes a bound field; any kind other
    // than CheckBox becomes an Edit.
    if (made)
        for (const PageField& f : info.page.fields)
            it->second.push_back(
                {f.id, f.kind == PageField::CheckBox ? BoundField::CheckBox : BoundField::Edit,
                 f.label, dialogRect(f.labelRect), f.property, varType(f.type),
                 dialogRect(f.fieldRect)});
    return it->second;
}

// ---------------------------------------------------------------- knob and slider

template <class I>
void RangeControl<I>::connectRange(QWidget* w) {
    // Callers must pass a widget that really is a RangeWidget; the cast is not checked.
    auto* range = static_cast<RangeWidget*>(w);
    // Event 1 carries the position as VT_I2. Because eventContext is the connection's context
    // object, Qt drops the connection when that object is destroyed.
    QObject::connect(range, &RangeWidget::positionChanged, this->eventContext(),
                     [this](short p) { this->fireEvent(1, {Variant::fromI2(p)}); });
    QObject::connect(range, &RangeWidget::keyUp, this->eventContext(),
                     [this](int key, Qt::KeyboardModifiers m) { this->fireKeyUp(key, m); });
}

namespace {
// Each control lists exactly one property page, passed to the base as its pages.
constexpr CLSID kKnobPages[] = {kKnobPageClsid};
constexpr CLSID kLevelSliderPages[] = {kLevelSliderPageClsid};
constexpr CLSID kCurveEditPages[] = {kCurveEditPageClsid};
}  // namespace

CKnobCtrl::CKnobCtrl(Module* module)
    : RangeControl(module, knobInfo(), kKnobClsid, kKnobEventsIid, kKnobPages, QSize(60, 60)) {}

QWidget* CKnobCtrl::makeWidget() {
    auto* w = new KnobWidget;
    connectRange(w);
    return w;
}

CLevelSliderCtrl::CLevelSliderCtrl(Module* module)
    : RangeControl(module, levelSliderInfo(), kLevelSliderClsid, kLevelSliderEventsIid,
                   kLevelSliderPages, QSize(60, 135)) {}

QWidget* CLevelSliderCtrl::makeWidget() {
    auto* w = new LevelSliderWidget;
    w->setAccessibleName(QStringLiteral("Level slider"));
    connectRange(w);
    return w;
}

// ---------------------------------------------------------------- curve editor

CCurveEditCtrl::CCurveEditCtrl(Module* module)
    : TonalisControl(module, curveEditInfo(), kCurveEditClsid, kCurveEditEventsIid, kCurveEditPages,
                     QSize(101, 101)) {}

QWidget* CCurveEditCtrl::makeWidget() {
    auto* w = new CurveEditWidget;
    // Event ids 1 and 2 carry no arguments.
    QObject::connect(w, &CurveEditWidget::curveChanged, eventContext(), [this] { fireEvent(1); });
    QObject::connect(w, &CurveEditWidget::captureReleased, eventContext(),
                     [this] { fireEvent(2); });
    return w;
}

// window() is the widget that makeWidget created, so the cast holds; it is null before the window
// exists.
CurveEditWidget* CCurveEditCtrl::curve() {
    return static_cast<CurveEditWidget*>(window());
}

// The base applies the newControl properties first; the default points are restored after that.
void CCurveEditCtrl::afterInitNew() {
    TonalisControl::afterInitNew();
    if (CurveEditWidget* w = curve()) w->restoreDefaultPoints();
}

void CCurveEditCtrl::afterLoad() {
    if (CurveEditWidget* w = curve()) w->restoreDefaultPoints();
}

HRESULT CCurveEditCtrl::AddPoint(float x, float y) {
    CurveEditWidget* w = curve();
    if (!w) return E_UNEXPECTED;
    w->addPoint(x, y);
    return S_OK;
}

// The pointer is checked before the window, so a null result gives E_POINTER even when no widget
// exists.
HRESULT CCurveEditCtrl::EvaluateAt(float fX, float* result) {
    if (!result) return E_POINTER;
    CurveEditWidget* w = curve();
    if (!w) return E_UNEXPECTED;
    *result = w->evaluateAt(fX);
    return S_OK;
}

HRESULT CCurveEditCtrl::Reset() {
    CurveEditWidget* w = curve();
    if (!w) return E_UNEXPECTED;
    w->reset();
    return S_OK;
}

// nIndex is passed to the widget unchecked.
HRESULT CCurveEditCtrl::GetPoint(int16_t nIndex, float* fX, float* fY) {
    if (!fX || !fY) return E_POINTER;
    CurveEditWidget* w = curve();
    if (!w) return E_UNEXPECTED;
    w->getPoint(nIndex, *fX, *fY);
    return S_OK;
}

HRESULT CCurveEditCtrl::GetNumberOfPoints(int16_t* result) {
    if (!result) return E_POINTER;
    CurveEditWidget* w = curve();
    if (!w) return E_UNEXPECTED;
    *result = w->getNumberOfPoints();
    return S_OK;
}

// ---------------------------------------------------------------- pages

ControlPage::ControlPage(Module* module, const ControlInfo& info) : Object(module) {
    // 250 x 62 dialog units in the dialogs' 8-point font.
    setBoundPage({info.page.caption, {0, 0, 250, 62}, pageFieldsFor(info)},
                 qel::gdi::msSansSerif8());
}

// Each page differs only in the description it binds.
CKnobPropPage::CKnobPropPage(Module* module) : ControlPage(module, knobInfo()) {}
CLevelSliderPropPage::CLevelSliderPropPage(Module* module)
    : ControlPage(module, levelSliderInfo()) {}
CCurveEditPropPage::CCurveEditPropPage(Module* module) : ControlPage(module, curveEditInfo()) {}

}  // namespace tonalis
