#pragma once
// The test module's classes and interfaces, shared with the tests that load it.

#include "control.h"
#include "dispatch.h"

namespace comtest {

using namespace qelcom;

constexpr GUID kLibId = makeGuid("{0B7C31A2-5D2E-4F43-9D11-7A6B4C3E2F00}");
constexpr GUID kWidgetClsid = makeGuid("{0B7C31A2-5D2E-4F43-9D11-7A6B4C3E2F01}");
constexpr GUID kGadgetClsid = makeGuid("{0B7C31A2-5D2E-4F43-9D11-7A6B4C3E2F02}");
constexpr GUID kPartClsid = makeGuid("{0B7C31A2-5D2E-4F43-9D11-7A6B4C3E2F03}");  // no factory
constexpr GUID kControlClsid = makeGuid("{0B7C31A2-5D2E-4F43-9D11-7A6B4C3E2F04}");
constexpr GUID kControlPageClsid = makeGuid("{0B7C31A2-5D2E-4F43-9D11-7A6B4C3E2F05}");
constexpr GUID kControlEventsIid = makeGuid("{0B7C31A2-5D2E-4F43-9D11-7A6B4C3E2F12}");

struct ITestKind : IUnknown {
    static constexpr GUID kIid = makeGuid("{0B7C31A2-5D2E-4F43-9D11-7A6B4C3E2F10}");
    using Base = IUnknown;
    virtual HRESULT Kind(BSTR* name) = 0;
};

enum eShade : int32_t { ShadeLight = 1, ShadeDark = 2 };

// Dual; DISPIDs are the comments' numbers.
struct ITestWidget : IDispatch {
    static constexpr GUID kIid = makeGuid("{0B7C31A2-5D2E-4F43-9D11-7A6B4C3E2F11}");
    using Base = IDispatch;
    static const InterfaceDesc& typeDesc();

    virtual HRESULT get_Name(BSTR* value) = 0;      // 1
    virtual HRESULT put_Name(BSTR value) = 0;       // 1
    virtual HRESULT get_Level(int16_t* value) = 0;  // 2
    virtual HRESULT put_Level(int16_t value) = 0;   // 2
    virtual HRESULT get_Ratio(float* value) = 0;    // 3
    virtual HRESULT put_Ratio(float value) = 0;     // 3
    // 4: a + b; b optional, default 10.
    virtual HRESULT Add(int32_t a, int32_t b, int32_t* result) = 0;
    // 5: "text/extra/shade/loud"; extra optional without default (shows
    // "missing"), shade optional default ShadeDark, loud optional default False.
    virtual HRESULT Describe(BSTR text, VARIANT extra, eShade shade, VARIANT_BOOL loud,
                             BSTR* result) = 0;
    // 6: by reference: count doubled, text repeated (optional, default "ab"),
    // any set to the text "seen".
    virtual HRESULT Twice(int32_t* count, BSTR* text, VARIANT* any) = 0;
    // 7: fails with code; with error information when described is true.
    virtual HRESULT Fail(int32_t code, VARIANT_BOOL described) = 0;
    // 8: a 1-based collection of the texts "one", "two", "three".
    virtual HRESULT get_Items(IDispatch** value) = 0;
    // 9: no result.
    virtual HRESULT Touch() = 0;
    // 10: the other object of this module, by ProgID through the registry.
    virtual HRESULT get_Sibling(ITestWidget** value) = 0;
    // 11: how many ComTest.Control objects of this module are alive.
    virtual HRESULT get_Controls(int32_t* value) = 0;
};

// The test control ("ComTest.Control"): a coloured window. The wheel adds
// a notch to Level and fires Changed(Level) (DISPID 1); a key release fires
// the stock KeyUp. Its page ("ComTest.ControlPage") edits Level, Ratio,
// Caption and Frozen by name.
struct IComTestControl : IDispatch {
    static constexpr GUID kIid = makeGuid("{0B7C31A2-5D2E-4F43-9D11-7A6B4C3E2F13}");
    using Base = IDispatch;
    static const InterfaceDesc& typeDesc();
    virtual HRESULT get_Level(int16_t* value) = 0;        // 1
    virtual HRESULT put_Level(int16_t value) = 0;         // 1
    virtual HRESULT get_Ratio(float* value) = 0;          // 2
    virtual HRESULT put_Ratio(float value) = 0;           // 2; refuses NaN
    virtual HRESULT get_Caption(BSTR* value) = 0;         // 3
    virtual HRESULT put_Caption(BSTR value) = 0;          // 3
    virtual HRESULT get_Color(uint32_t* value) = 0;       // 4: 0x00BBGGRR
    virtual HRESULT put_Color(uint32_t value) = 0;        // 4
    virtual HRESULT get_Frozen(VARIANT_BOOL* value) = 0;  // 5
    virtual HRESULT put_Frozen(VARIANT_BOOL value) = 0;   // 5
    // 6: fires Changed(level) now, or (later) when the event loop next runs.
    virtual HRESULT Ping(int16_t level, VARIANT_BOOL later) = 0;
};

}  // namespace comtest
