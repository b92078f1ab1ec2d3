#pragma once
// The control base: what every windowed control shares.
//
// Our stand-in has no in-place activation. A host embeds a control through
// IControlEmbedding instead: the control's window (a QWidget) becomes a
// child of a host widget, sized to the control's extent in HIMETRIC at the
// screen's logical DPI. A control class derives from
//   Object<Dispatch<IMyControl>, ControlBase, SupportsErrorInfo>
// calls initControl(desc, module) in its constructor and makes its window
// in createWindow(). ControlBase brings persistence (the exchange list),
// connection points (the default event interface and property changes),
// the property pages it names, class information, verbs and misc status.

#include "events.h"
#include "persist.h"

#include <QImage>
#include <QList>
#include <QStringList>
#include <QPointer>
#include <QSize>
#include <QWidget>
#include <memory>

class QKeyEvent;
class QWheelEvent;

namespace qelcom {

struct SIZEL {
    int32_t cx = 0;
    int32_t cy = 0;
};

// Misc status flags.
constexpr uint32_t OLEMISC_RECOMPOSEONRESIZE = 0x1;
constexpr uint32_t OLEMISC_CANTLINKINSIDE = 0x10;
constexpr uint32_t OLEMISC_INSIDEOUT = 0x80;
constexpr uint32_t OLEMISC_ACTIVATEWHENVISIBLE = 0x100;
constexpr uint32_t OLEMISC_SETCLIENTSITEFIRST = 0x20000;

// Verbs.
constexpr int32_t OLEIVERB_PRIMARY = 0;
constexpr int32_t OLEIVERB_SHOW = -1;
constexpr int32_t OLEIVERB_OPEN = -2;
constexpr int32_t OLEIVERB_HIDE = -3;
constexpr int32_t OLEIVERB_UIACTIVATE = -4;
constexpr int32_t OLEIVERB_INPLACEACTIVATE = -5;
constexpr int32_t OLEIVERB_PROPERTIES = -7;
constexpr HRESULT OLEOBJ_S_INVALIDVERB = hr(0x00040180);

// The stock KeyUp event: KeyCode (16-bit, by reference), Shift (16-bit).
constexpr DISPID DISPID_KEYUP = -604;
// Shift mask bits.
constexpr int16_t SHIFT_MASK = 1;
constexpr int16_t CTRL_MASK = 2;
constexpr int16_t ALT_MASK = 4;

// A counted array of GUIDs; pElems from CoTaskMemAlloc, freed by the caller.
struct CAUUID {
    ULONG cElems = 0;
    GUID* pElems = nullptr;
};

struct ISpecifyPropertyPages : IUnknown {
    static constexpr GUID kIid = makeGuid("{B196B28B-BAB4-101A-B69C-00AA00341D07}");
    using Base = IUnknown;
    virtual HRESULT GetPages(CAUUID* pages) = 0;
};

// Counted arrays of texts and of numbers; the arrays and every text are
// from CoTaskMemAlloc, freed by the caller.
struct CALPOLESTR {
    ULONG cElems = 0;
    OLECHAR** pElems = nullptr;
};
struct CADWORD {
    ULONG cElems = 0;
    uint32_t* pElems = nullptr;
};

// What a property browser asks of an object about one property, by its
// dispatch id: the text its current value is shown as, and the values it
// offers to choose from (a display text and a cookie each; the cookie gives
// the value to put).
struct IPerPropertyBrowsing : IUnknown {
    static constexpr GUID kIid = makeGuid("{376BD3AA-3845-101B-84ED-08002B2EC713}");
    using Base = IUnknown;
    // E_NOTIMPL: the browser shows the value itself.
    virtual HRESULT GetDisplayString(DISPID id, BSTR* text) = 0;
    // E_NOTIMPL: the property offers no values.
    virtual HRESULT GetPredefinedStrings(DISPID id, CALPOLESTR* strings, CADWORD* cookies) = 0;
    virtual HRESULT GetPredefinedValue(DISPID id, uint32_t cookie, VARIANT* value) = 0;
};

// One predefined value of a property, as a browser offers it.
struct PredefinedValue {
    QString text;
    Variant value;
};
// For an object: fills the arrays from a list of texts, cookie i for text i.
QELCOM_EXPORT HRESULT fillPredefinedStrings(const QStringList& texts, CALPOLESTR* strings,
                                            CADWORD* cookies);
// For a host: the property's predefined values, texts with their values; an
// empty list when the object offers none for it.
QELCOM_EXPORT QList<PredefinedValue> predefinedValues(IUnknown* object, DISPID id);
// For a host: the text the object shows the property's current value as;
// empty when it has none of its own.
QELCOM_EXPORT QString displayString(IUnknown* object, DISPID id);

struct IProvideClassInfo : IUnknown {
    static constexpr GUID kIid = makeGuid("{B196B283-BAB4-101A-B69C-00AA00341D07}");
    using Base = IUnknown;
    // The coclass's type information, from the module's type library.
    virtual HRESULT GetClassInfo(ITypeInfo** out) = 0;
};

constexpr uint32_t GUIDKIND_DEFAULT_SOURCE_DISP_IID = 1;

struct IProvideClassInfo2 : IProvideClassInfo {
    static constexpr GUID kIid = makeGuid("{A6BC3AC0-DBAA-11CE-9DE3-00AA004BB851}");
    using Base = IProvideClassInfo;
    virtual HRESULT GetGUID(uint32_t kind, GUID* guid) = 0;
};

// Our own embedding interface, in place of in-place activation.
struct IControlEmbedding : IUnknown {
    static constexpr GUID kIid = makeGuid("{8E2B64D1-37C9-4F0A-9B5E-1C7D3A6F2E90}");
    using Base = IUnknown;
    // Makes the control's window (created on first use) a child of parent,
    // sized to the extent, and shows it. A host that means to keep the
    // control takes the window back with Unembed before parent goes: a
    // window destroyed with its parent takes the control's window state along.
    virtual HRESULT Embed(QWidget* parent, QWidget** window) = 0;
    // Hides the window and takes it out of its parent.
    virtual HRESULT Unembed() = 0;
    virtual HRESULT GetExtent(SIZEL* himetric) = 0;
    // Resizes the window; E_INVALIDARG for sizes not above 0.
    virtual HRESULT SetExtent(const SIZEL* himetric) = 0;
    virtual HRESULT GetMiscStatus(uint32_t* status) = 0;
    // OLEIVERB_PROPERTIES opens the property frame over owner (or none)
    // with the control's pages.
    virtual HRESULT DoVerb(int32_t verb, QWidget* owner) = 0;
    // The window rendered at width x height at a device pixel ratio of 1;
    // the window keeps its own size.
    virtual HRESULT Render(int width, int height, QImage* image) = 0;
};

// HIMETRIC (0.01 mm) and pixels at a given DPI, rounded to nearest.
QELCOM_EXPORT int32_t himetricFromPixels(int pixels, double dpi);
QELCOM_EXPORT int pixelsFromHimetric(int32_t himetric, double dpi);
// The primary screen's logical DPI (x, y); 96 without a screen.
QELCOM_EXPORT QSizeF screenLogicalDpi();

// The platform's virtual-key code of a Qt key (0 for keys without one):
// letters and digits their upper-case ASCII, Page Up 0x21, Page Down 0x22,
// arrows 0x25-0x28, keypad digits 0x60-0x69, F1 0x70, ...
QELCOM_EXPORT int16_t virtualKeyCode(int qtKey, Qt::KeyboardModifiers modifiers);
// 1 Shift, 2 Ctrl, 4 Alt.
QELCOM_EXPORT int16_t shiftState(Qt::KeyboardModifiers modifiers);

// Input as the controls mean it: a key up is a release that is not an
// auto-repeat; the wheel's delta is angleDelta().y(), 120 a notch; mouse
// capture is Qt's mouse grab.
QELCOM_EXPORT bool isKeyUp(const QKeyEvent* event);
QELCOM_EXPORT int wheelDelta(const QWheelEvent* event);

struct ControlDesc {
    CLSID clsid;
    IID events;  // the default source interface; a null GUID for none
    std::span<const ExchangeEntry> exchange;
    std::span<const CLSID> pages;  // what ISpecifyPropertyPages names
    uint32_t miscStatus = 0;
    const char* typeName = "";    // the properties verb's frame: "<typeName> Properties"
    QSize size = QSize(100, 50);  // the window's first size in pixels
};

class QELCOM_EXPORT ControlBase : public PersistImpl,
                                  public ConnectionPointContainerImpl,
                                  public IControlEmbedding,
                                  public ISpecifyPropertyPages,
                                  public IProvideClassInfo2 {
public:
    using Interfaces =
        InterfaceList<IPersistStreamInit, IPersistPropertyBag, IConnectionPointContainer,
                      IControlEmbedding, ISpecifyPropertyPages, IProvideClassInfo2>;

    ControlBase();
    ~ControlBase();

    // Call once from the constructor; module gives the type library.
    void initControl(const ControlDesc& desc, Module* module);
    const ControlDesc& controlDesc() const { return m_desc; }

    // The window, made by createWindow on first use; null without a
    // QApplication (widgets need one).
    QWidget* window();
    QWidget* existingWindow() const { return m_window; }
    // Context for connections from the window to the control: they end
    // when the control goes, even if the window lives on a little.
    QObject* eventContext() const { return m_context.get(); }

    // The stock KeyUp for a released Qt key, on the default event interface.
    // Returns the KeyCode as the sinks left it.
    int16_t fireKeyUp(int qtKey, Qt::KeyboardModifiers modifiers);
    // Opens the property frame with the control's pages (the properties verb).
    HRESULT showProperties(QWidget* owner);

    // IControlEmbedding
    HRESULT Embed(QWidget* parent, QWidget** window) override;
    HRESULT Unembed() override;
    HRESULT GetExtent(SIZEL* himetric) override;
    HRESULT SetExtent(const SIZEL* himetric) override;
    HRESULT GetMiscStatus(uint32_t* status) override;
    HRESULT DoVerb(int32_t verb, QWidget* owner) override;
    HRESULT Render(int width, int height, QImage* image) override;
    // ISpecifyPropertyPages
    HRESULT GetPages(CAUUID* pages) override;
    // IProvideClassInfo2
    HRESULT GetClassInfo(ITypeInfo** out) override;
    HRESULT GetGUID(uint32_t kind, GUID* guid) override;

protected:
    // Makes the window, without a parent; the control owns it.
    virtual QWidget* createWindow() = 0;
    HRESULT getExtentValue(bool y, int32_t* himetric) override;
    HRESULT putExtentValue(bool y, int32_t himetric) override;

private:
    QSize pixelSize() const;

    ControlDesc m_desc;
    Module* m_module = nullptr;
    SIZEL m_extent;
    QPointer<QWidget> m_window;
    std::unique_ptr<QObject> m_context;
};

}  // namespace qelcom
