/*
 * Implements what every windowed control shares: conversions between pixels and HIMETRIC at the
 * screen's logical DPI, mapping of Qt keys and modifiers to virtual-key codes and shift masks, and
 * ControlBase's embedding, property-page, class-info and verb methods. initControl must run first:
 * it stores the descriptor, registers the exchange list and the event connection point, and turns
 * the descriptor's pixel size into the HIMETRIC extent. The window is made lazily through
 * createWindow and sized from m_extent whenever it is made, embedded or the extent changes; Render
 * alone resizes it otherwise, and puts the old size back. fillPredefinedStrings and
 * predefinedValues are the two sides of one exchange: the object allocates with CoTaskMemAlloc,
 * the host frees each text and both arrays.
 */
#include "control.h"

#include "pages.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace qelcom {

// 2540 is hundredths of a millimetre per inch: 100 pixels at 96 DPI give 100 * 2540 / 96 = 2645.8,
// rounded to 2646.
int32_t himetricFromPixels(int pixels, double dpi) {
    return int32_t(std::lround(pixels * 2540.0 / dpi));
}

// The inverse conversion: 2646 at 96 DPI gives 2646 * 96 / 2540 = 100.01, rounded to 100 pixels.
int pixelsFromHimetric(int32_t himetric, double dpi) {
    return int(std::lround(himetric * dpi / 2540.0));
}

QSizeF screenLogicalDpi() {
    // primaryScreen needs a QGuiApplication, so the cast checks for one first; with no application
    // or no screen, both axes fall back to 96.
    const QScreen* s = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                           ? QGuiApplication::primaryScreen()
                           : nullptr;
    return s ? QSizeF(s->logicalDotsPerInchX(), s->logicalDotsPerInchY()) : QSizeF(96, 96);
}

int16_t virtualKeyCode(int key, Qt::KeyboardModifiers modifiers) {
    // Qt's letter keys are contiguous, so Qt::Key_C gives 0x41 + 2 = 0x43.
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return int16_t(0x41 + (key - Qt::Key_A));
    // Digits give 0x30-0x39, or 0x60-0x69 when the keypad modifier is set: keypad 5 gives 0x65.
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return int16_t((modifiers & Qt::KeypadModifier ? 0x60 : 0x30) + (key - Qt::Key_0));
    // F keys count up from 0x70, so F24 gives 0x87.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return int16_t(0x70 + (key - Qt::Key_F1));
    const bool keypad = modifiers & Qt::KeypadModifier;
    struct Pair {
        int key;
        int16_t vk;
    };
    static constexpr Pair kKeypad[] = {{Qt::Key_Asterisk, 0x6A}, {Qt::Key_Plus, 0x6B},
                                       {Qt::Key_Minus, 0x6D},    {Qt::Key_Period, 0x6E},
                                       {Qt::Key_Slash, 0x6F},    {Qt::Key_Enter, 0x0D}};
    // The keypad table is searched first because Asterisk, Plus, Minus, Period and Slash also
    // appear in kKeys with main-keyboard codes: keypad Asterisk gives 0x6A, the main one 0x38.
    if (keypad)
        for (const Pair& p : kKeypad)
            if (p.key == key) return p.vk;
    // US layout: a shifted symbol reports the key it is on.
    static constexpr Pair kKeys[] = {
        {Qt::Key_Backspace, 0x08},   {Qt::Key_Tab, 0x09},          {Qt::Key_Backtab, 0x09},
        {Qt::Key_Return, 0x0D},      {Qt::Key_Enter, 0x0D},        {Qt::Key_Shift, 0x10},
        {Qt::Key_Control, 0x11},     {Qt::Key_Alt, 0x12},          {Qt::Key_Pause, 0x13},
        {Qt::Key_CapsLock, 0x14},    {Qt::Key_Escape, 0x1B},       {Qt::Key_Space, 0x20},
        {Qt::Key_PageUp, 0x21},      {Qt::Key_PageDown, 0x22},     {Qt::Key_End, 0x23},
        {Qt::Key_Home, 0x24},        {Qt::Key_Left, 0x25},         {Qt::Key_Up, 0x26},
        {Qt::Key_Right, 0x27},       {Qt::Key_Down, 0x28},         {Qt::Key_Print, 0x2C},
        {Qt::Key_Insert, 0x2D},      {Qt::Key_Delete, 0x2E},       {Qt::Key_Meta, 0x5B},
        {Qt::Key_Menu, 0x5D},        {Qt::Key_NumLock, 0x90},      {Qt::Key_ScrollLock, 0x91},
        {Qt::Key_ParenRight, 0x30},  {Qt::Key_Exclam, 0x31},       {Qt::Key_At, 0x32},
        {Qt::Key_NumberSign, 0x33},  {Qt::Key_Dollar, 0x34},       {Qt::Key_Percent, 0x35},
        {Qt::Key_AsciiCircum, 0x36}, {Qt::Key_Ampersand, 0x37},    {Qt::Key_Asterisk, 0x38},
        {Qt::Key_ParenLeft, 0x39},   {Qt::Key_Semicolon, 0xBA},    {Qt::Key_Colon, 0xBA},
        {Qt::Key_Equal, 0xBB},       {Qt::Key_Plus, 0xBB},         {Qt::Key_Comma, 0xBC},
        {Qt::Key_Less, 0xBC},        {Qt::Key_Minus, 0xBD},        {Qt::Key_Underscore, 0xBD},
        {Qt::Key_Period, 0xBE},      {Qt::Key_Greater, 0xBE},      {Qt::Key_Slash, 0xBF},
        {Qt::Key_Question, 0xBF},    {Qt::Key_QuoteLeft, 0xC0},    {Qt::Key_AsciiTilde, 0xC0},
        {Qt::Key_BracketLeft, 0xDB}, {Qt::Key_BraceLeft, 0xDB},    {Qt::Key_Backslash, 0xDC},
        {Qt::Key_Bar, 0xDC},         {Qt::Key_BracketRight, 0xDD}, {Qt::Key_BraceRight, 0xDD},
        {Qt::Key_Apostrophe, 0xDE},  {Qt::Key_QuoteDbl, 0xDE},
    };
    // A linear search where the first match wins; any key in neither table gives 0.
    for (const Pair& p : kKeys)
        if (p.key == key) return p.vk;
    return 0;
}

int16_t shiftState(Qt::KeyboardModifiers modifiers) {
    return int16_t((modifiers & Qt::ShiftModifier ? SHIFT_MASK : 0) |
                   (modifiers & Qt::ControlModifier ? CTRL_MASK : 0) |
                   (modifiers & Qt::AltModifier ? ALT_MASK : 0));
}

bool isKeyUp(const QKeyEvent* event) {
    // A null event counts as no key up.
    return event && event->type() == QEvent::KeyRelease && !event->isAutoRepeat();
}

int wheelDelta(const QWheelEvent* event) {
    return event ? event->angleDelta().y() : 0;
}

// ---------------------------------------------------------------- ControlBase

ControlBase::ControlBase() : m_context(std::make_unique<QObject>()) {}

ControlBase::~ControlBase() {
    // Dropping the context first disconnects everything connected with eventContext(), so a window
    // that outlives the control for one more loop pass cannot call back into it.
    m_context.reset();  // the window's connections to this control end here
    if (m_window) {
        // The window may be in one of its own handlers (a sink released
        // the control during an event): it goes when the loop next runs.
        m_window->hide();
        m_window->deleteLater();
    }
}

// With the default size of 100 x 50 pixels at 96 DPI the extent becomes 2646 x 1323.
void ControlBase::initControl(const ControlDesc& desc, Module* module) {
    m_desc = desc;
    m_module = module;
    setExchange(desc.clsid, desc.exchange);
    if (!desc.events.isNull()) addConnectionPoint(desc.events);
    const QSizeF dpi = screenLogicalDpi();
    m_extent = {himetricFromPixels(desc.size.width(), dpi.width()),
                himetricFromPixels(desc.size.height(), dpi.height())};
}

QSize ControlBase::pixelSize() const {
    const QSizeF dpi = screenLogicalDpi();
    return {pixelsFromHimetric(m_extent.cx, dpi.width()),
            pixelsFromHimetric(m_extent.cy, dpi.height())};
}

QWidget* ControlBase::window() {
    if (!m_window) {
        // Without a QApplication nothing is stored, and a null from createWindow is not stored
        // either, so a later call tries again.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
        m_window = createWindow();
        if (m_window) m_window->resize(pixelSize());
    }
    return m_window;
}

int16_t ControlBase::fireKeyUp(int qtKey, Qt::KeyboardModifiers modifiers) {
    int16_t code = virtualKeyCode(qtKey, modifiers);
    // KeyCode goes by reference so a sink can change or zero it; the returned value is what the
    // sinks left in code.
    fireEvent(DISPID_KEYUP, {byRefArg(&code), Variant::fromI2(shiftState(modifiers))});
    return code;
}

HRESULT ControlBase::Embed(QWidget* parent, QWidget** out) {
    // The out pointer is cleared first so every failure leaves it null.
    if (out) *out = nullptr;
    QWidget* w = window();
    if (!w) return E_UNEXPECTED;
    w->setParent(parent);
    w->resize(pixelSize());
    w->show();
    if (out) *out = w;
    return S_OK;
}

HRESULT ControlBase::Unembed() {
    // The window is kept, not deleted, so a later Embed can re-parent and show it again.
    if (m_window) {
        m_window->hide();
        m_window->setParent(nullptr);
    }
    return S_OK;
}

HRESULT ControlBase::GetExtent(SIZEL* himetric) {
    if (!himetric) return E_POINTER;
    *himetric = m_extent;
    return S_OK;
}

// Unlike putExtentValue, this path also marks the object modified for persistence.
HRESULT ControlBase::SetExtent(const SIZEL* himetric) {
    if (!himetric) return E_POINTER;
    if (himetric->cx <= 0 || himetric->cy <= 0) return E_INVALIDARG;
    m_extent = *himetric;
    if (m_window) m_window->resize(pixelSize());
    setModified();
    return S_OK;
}

HRESULT ControlBase::GetMiscStatus(uint32_t* status) {
    if (!status) return E_POINTER;
    *status = m_desc.miscStatus;
    return S_OK;
}

HRESULT ControlBase::DoVerb(int32_t verb, QWidget* owner) {
    switch (verb) {
        case OLEIVERB_PROPERTIES:
            return showProperties(owner);
        case OLEIVERB_PRIMARY:
        case OLEIVERB_SHOW:
        case OLEIVERB_OPEN:
        case OLEIVERB_INPLACEACTIVATE:
        case OLEIVERB_UIACTIVATE: {
            QWidget* w = window();
            if (!w) return E_UNEXPECTED;
            w->show();
            if (verb == OLEIVERB_UIACTIVATE) w->setFocus(Qt::OtherFocusReason);
            return S_OK;
        }
        case OLEIVERB_HIDE:
            if (m_window) m_window->hide();
            return S_OK;
        default:
            // Unknown positive verbs give OLEOBJ_S_INVALIDVERB, a success code; other unknown
            // negative verbs give E_NOTIMPL.
            return verb > 0 ? OLEOBJ_S_INVALIDVERB : E_NOTIMPL;
    }
}

HRESULT ControlBase::Render(int width, int height, QImage* image) {
    if (!image) return E_POINTER;
    // Each side is capped at 16384 pixels, which bounds the image allocation.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return E_INVALIDARG;
    QWidget* w = window();
    if (!w) return E_UNEXPECTED;
    const QSize old = w->size();
    w->resize(width, height);
    QImage img(width, height, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(1);
    // The image is filled with the palette's window colour first so areas the widget leaves
    // unpainted show its background rather than transparency.
    img.fill(w->palette().window().color());
    w->render(&img);
    w->resize(old);
    *image = img;
    return S_OK;
}

HRESULT fillPredefinedStrings(const QStringList& texts, CALPOLESTR* strings, CADWORD* cookies) {
    if (!strings || !cookies) return E_POINTER;
    *strings = {};
    *cookies = {};
    const size_t n = size_t(texts.size());
    // At least one slot is requested so an empty list still asks for a non-zero block; both arrays
    // are then handed out with a count of 0.
    auto* s = static_cast<OLECHAR**>(CoTaskMemAlloc(sizeof(OLECHAR*) * std::max<size_t>(n, 1)));
    auto* c = static_cast<uint32_t*>(CoTaskMemAlloc(sizeof(uint32_t) * std::max<size_t>(n, 1)));
    bool ok = s && c;
    for (size_t i = 0; ok && i < n; ++i) {
        const QString& t = texts[qsizetype(i)];
        s[i] = static_cast<OLECHAR*>(CoTaskMemAlloc(sizeof(OLECHAR) * (size_t(t.size()) + 1)));
        if (!s[i]) {
            // When a text fails to allocate, the texts made so far are freed here and both arrays
            // below, leaving the outputs zeroed.
            for (size_t j = 0; j < i; ++j) CoTaskMemFree(s[j]);
            ok = false;
            break;
        }
        std::copy_n(reinterpret_cast<const OLECHAR*>(t.utf16()), t.size(), s[i]);
        s[i][t.size()] = 0;
        // Each cookie equals its index: the third text gets cookie 2, which GetPredefinedValue
        // receives back.
        c[i] = uint32_t(i);
    }
    if (!ok) {
        CoTaskMemFree(s);
        CoTaskMemFree(c);
        return E_OUTOFMEMORY;
    }
    *strings = {ULONG(n), s};
    *cookies = {ULONG(n), c};
    return S_OK;
}

QList<PredefinedValue> predefinedValues(IUnknown* object, DISPID id) {
    QList<PredefinedValue> out;
    ComPtr<IPerPropertyBrowsing> browsing;
    if (!object || FAILED(object->QueryInterface(IPerPropertyBrowsing::kIid, browsing.outVoid())) ||
        !browsing)
        return out;
    CALPOLESTR strings;
    CADWORD cookies;
    if (FAILED(browsing->GetPredefinedStrings(id, &strings, &cookies))) return out;
    // The smaller count keeps mismatched arrays from being read past their end; entries whose
    // value cannot be fetched are dropped from the list.
    const ULONG n = std::min(strings.cElems, cookies.cElems);
    for (ULONG i = 0; i < n; ++i) {
        Variant v;
        if (SUCCEEDED(browsing->GetPredefinedValue(id, cookies.pElems[i], &v)))
            out.append({QString::fromUtf16(strings.pElems[i]), std::move(v)});
    }
    // Every text the object returned is freed, including any beyond the smaller count, then both
    // arrays, as the caller owns them.
    for (ULONG i = 0; i < strings.cElems; ++i) CoTaskMemFree(strings.pElems[i]);
    CoTaskMemFree(strings.pElems);
    CoTaskMemFree(cookies.pElems);
    return out;
}

QString displayString(IUnknown* object, DISPID id) {
    ComPtr<IPerPropertyBrowsing> browsing;
    if (!object || FAILED(object->QueryInterface(IPerPropertyBrowsing::kIid, browsing.outVoid())) ||
        !browsing)
        return QString();
    BSTR text = nullptr;
    if (FAILED(browsing->GetDisplayString(id, &text))) return QString();
    // attach takes ownership, so the returned BSTR is freed once converted.
    return Bstr::attach(text).toQString();
}

HRESULT ControlBase::GetPages(CAUUID* pages) {
    if (!pages) return E_POINTER;
    // The count is set before the allocation, so on E_OUTOFMEMORY it stays set while pElems is
    // null.
    pages->cElems = ULONG(m_desc.pages.size());
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID) * m_desc.pages.size()));
    if (!pages->pElems) return E_OUTOFMEMORY;
    for (size_t i = 0; i < m_desc.pages.size(); ++i) pages->pElems[i] = m_desc.pages[i];
    return S_OK;
}

HRESULT ControlBase::GetClassInfo(ITypeInfo** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    const TypeLibDesc* lib = m_module ? m_module->typeLib() : nullptr;
    if (!lib) return TYPE_E_ELEMENTNOTFOUND;
    for (const CoclassDesc& c : lib->coclasses) {
        if (c.clsid == m_desc.clsid) {
            *out = typeInfoOf(c, lib).detach();
            return S_OK;
        }
    }
    return TYPE_E_ELEMENTNOTFOUND;
}

HRESULT ControlBase::GetGUID(uint32_t kind, GUID* guid) {
    if (!guid) return E_POINTER;
    *guid = GUID();
    // The GUID is cleared first, so any failure leaves a null GUID; only the default source kind
    // is answered.
    if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
    if (m_desc.events.isNull()) return E_UNEXPECTED;
    *guid = m_desc.events;
    return S_OK;
}

HRESULT ControlBase::getExtentValue(bool y, int32_t* himetric) {
    *himetric = y ? m_extent.cy : m_extent.cx;
    return S_OK;
}

// Non-positive sizes are rejected; a valid one resizes any existing window without marking the
// object modified.
HRESULT ControlBase::putExtentValue(bool y, int32_t himetric) {
    if (himetric <= 0) return E_INVALIDARG;
    (y ? m_extent.cy : m_extent.cx) = himetric;
    if (m_window) m_window->resize(pixelSize());
    return S_OK;
}

HRESULT ControlBase::showProperties(QWidget* owner) {
    ComPtr<IUnknown> self;
    // Several bases derive from IUnknown, so the cast picks one to query through; the frame
    // receives the object's IUnknown and a title of typeName followed by " Properties".
    static_cast<IControlEmbedding*>(this)->QueryInterface(IUnknown::kIid, self.outVoid());
    IUnknown* objects[] = {self.get()};
    return showPropertyFrame(owner,
                             QString::fromUtf8(m_desc.typeName) + QStringLiteral(" Properties"),
                             objects, m_desc.pages);
}

}  // namespace qelcom
