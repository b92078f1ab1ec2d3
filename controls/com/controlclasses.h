#pragma once
// The three controls and their pages as COM classes. Each control is a thin
// wrapper round its widget: properties are the widget's Qt properties read
// and put by name, the widget's signals become events on the default source,
// and persistence runs the control base's exchange list, built from the
// control's description in controlinfo.h.

#include "control.h"
#include "controlinfo.h"
#include "errorinfo.h"
#include "pages.h"
#include "tonalis.h"

#include <QVariant>
#include <vector>

namespace qel::controls {
class CurveEditWidget;
}

namespace tonalis {

// The control base's exchange list for a control: the framework's entries,
// then its persisted properties with their version 1.0 and other-version
// defaults.
std::span<const ExchangeEntry> exchangeFor(const qel::controls::ControlInfo& info);
// A page's fields, bound by name to the control's properties.
std::span<const BoundField> pageFieldsFor(const qel::controls::ControlInfo& info);

// What the knob, the slider and the curve editor share. The widget holds
// the state, so a control works only where widgets can be made (with a
// QApplication); without one its members fail with E_UNEXPECTED.
template <class I>
class TonalisControl : public Object<Dispatch<I>, ControlBase, SupportsErrorInfo> {
public:
    TonalisControl(Module* module, const qel::controls::ControlInfo& info, const CLSID& clsid,
                   const IID& events, std::span<const CLSID> pages, QSize size)
        : Object<Dispatch<I>, ControlBase, SupportsErrorInfo>(module), m_info(info) {
        this->initControl({clsid, events, exchangeFor(info), pages, qel::controls::kMiscStatus,
                           info.typeName, size},
                          module);
    }

protected:
    // Makes the widget and ties its signals to events.
    virtual QWidget* makeWidget() = 0;

    QWidget* createWindow() override {
        QWidget* w = makeWidget();
        // A control the host never initialises still starts as a new one.
        qel::controls::initNew(*w, m_info);
        return w;
    }
    void afterInitNew() override {
        if (QWidget* w = this->window())
            for (const auto& [name, value] : m_info.newControl) w->setProperty(name, value);
    }

    template <class T>
    HRESULT get(const char* name, T* out) {
        if (!out) return E_POINTER;
        QWidget* w = this->window();
        if (!w) return E_UNEXPECTED;
        *out = w->property(name).template value<T>();
        return S_OK;
    }
    HRESULT getText(const char* name, BSTR* out) {
        if (!out) return E_POINTER;
        *out = nullptr;
        QWidget* w = this->window();
        if (!w) return E_UNEXPECTED;
        *out = bstrFromQString(w->property(name).toString());
        return S_OK;
    }
    HRESULT getBool(const char* name, VARIANT_BOOL* out) {
        if (!out) return E_POINTER;
        QWidget* w = this->window();
        if (!w) return E_UNEXPECTED;
        *out = w->property(name).toBool() ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    // Sets the widget's property (it repaints where it should) and marks the
    // control modified when that property's put does.
    HRESULT put(const char* name, const QVariant& value) {
        QWidget* w = this->window();
        if (!w) return E_UNEXPECTED;
        w->setProperty(name, value);
        for (const qel::controls::PropertyInfo& p : m_info.properties)
            if (qstrcmp(p.name, name) == 0 && p.marksModified) this->setModified();
        return S_OK;
    }

    const qel::controls::ControlInfo& m_info;
};

// Min, Max, Position, UnitName and Scale of the knob and the slider, and
// their PositionChanged and KeyUp events.
template <class I>
class RangeControl : public TonalisControl<I> {
public:
    using TonalisControl<I>::TonalisControl;

    HRESULT get_Min(int16_t* v) { return this->get("Min", v); }
    HRESULT put_Min(int16_t v) { return this->put("Min", QVariant::fromValue<short>(v)); }
    HRESULT get_Max(int16_t* v) { return this->get("Max", v); }
    HRESULT put_Max(int16_t v) { return this->put("Max", QVariant::fromValue<short>(v)); }
    HRESULT get_Position(int16_t* v) { return this->get("Position", v); }
    HRESULT put_Position(int16_t v) { return this->put("Position", QVariant::fromValue<short>(v)); }
    HRESULT get_UnitName(BSTR* v) { return this->getText("UnitName", v); }
    HRESULT put_UnitName(BSTR v) { return this->put("UnitName", qstringFromBstr(v)); }
    HRESULT get_Scale(float* v) { return this->get("Scale", v); }
    HRESULT put_Scale(float v) { return this->put("Scale", QVariant::fromValue(v)); }

protected:
    // Forwards the widget's position and key events.
    void connectRange(QWidget* w);
};

class CKnobCtrl : public RangeControl<_DKnob> {
public:
    explicit CKnobCtrl(Module* module);
    HRESULT get_BackColor(uint32_t* v) { return get("BackColor", v); }
    HRESULT put_BackColor(uint32_t v) { return put("BackColor", QVariant::fromValue<uint>(v)); }

protected:
    QWidget* makeWidget() override;
};

class CLevelSliderCtrl : public RangeControl<_DLevelSlider> {
public:
    explicit CLevelSliderCtrl(Module* module);
    HRESULT get_RulerTicks(int16_t* v) { return get("RulerTicks", v); }
    HRESULT put_RulerTicks(int16_t v) { return put("RulerTicks", QVariant::fromValue<short>(v)); }

protected:
    QWidget* makeWidget() override;
};

class CCurveEditCtrl : public TonalisControl<_DCurveEdit> {
public:
    explicit CCurveEditCtrl(Module* module);
    HRESULT get_HorizontalLines(int16_t* v) { return get("HorizontalLines", v); }
    HRESULT put_HorizontalLines(int16_t v) {
        return put("HorizontalLines", QVariant::fromValue<short>(v));
    }
    HRESULT get_VerticalLines(int16_t* v) { return get("VerticalLines", v); }
    HRESULT put_VerticalLines(int16_t v) {
        return put("VerticalLines", QVariant::fromValue<short>(v));
    }
    HRESULT get_Static(VARIANT_BOOL* v) { return getBool("Static", v); }
    HRESULT put_Static(VARIANT_BOOL v) { return put("Static", bool(v)); }

    HRESULT AddPoint(float x, float y);
    HRESULT EvaluateAt(float fX, float* result);
    HRESULT Reset();
    HRESULT GetPoint(int16_t nIndex, float* fX, float* fY);
    HRESULT GetNumberOfPoints(int16_t* result);

protected:
    QWidget* makeWidget() override;
    // Points are not persisted: a new or loaded control has the two
    // default points.
    void afterInitNew() override;
    void afterLoad() override;

private:
    qel::controls::CurveEditWidget* curve();
};

// A control's "General" page, its fields bound to the control's properties.
class ControlPage : public Object<BoundPage> {
public:
    ControlPage(Module* module, const qel::controls::ControlInfo& info);
};

class CKnobPropPage : public ControlPage {
public:
    explicit CKnobPropPage(Module* module);
};
class CLevelSliderPropPage : public ControlPage {
public:
    explicit CLevelSliderPropPage(Module* module);
};
class CCurveEditPropPage : public ControlPage {
public:
    explicit CCurveEditPropPage(Module* module);
};

}  // namespace tonalis
