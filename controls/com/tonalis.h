#pragma once
// The control module's identifiers as GUIDs, shared with the hosts and tests
// that load Tonalis.so. The texts stand in classtable.h; these are read
// from there at compile time, so the two cannot drift apart.

#include "classtable.h"
#include "dispatch.h"

namespace tonalis {

using namespace qelcom;

consteval GUID guidOf(const char* text) {
    char s[39] = {};
    for (int i = 0; i < 38; ++i) s[i] = text[i];
    return makeGuid(s);
}

consteval GUID classGuid(int row) {
    return guidOf(qel::controls::kClassTable[row].clsid);
}

constexpr GUID kLibId = guidOf(qel::controls::kTypeLibrary.libid);

constexpr CLSID kLevelSliderClsid = classGuid(0);
constexpr CLSID kKnobClsid = classGuid(1);
constexpr CLSID kCurveEditClsid = classGuid(2);
constexpr CLSID kLevelSliderPageClsid = classGuid(3);
constexpr CLSID kKnobPageClsid = classGuid(4);
constexpr CLSID kCurveEditPageClsid = classGuid(5);

constexpr IID kKnobEventsIid = guidOf(qel::controls::kKnobIds.eventsIid);
constexpr IID kLevelSliderEventsIid = guidOf(qel::controls::kLevelSliderIds.eventsIid);
constexpr IID kCurveEditEventsIid = guidOf(qel::controls::kCurveEditIds.eventsIid);

// The controls' pure dispatch interfaces: every member goes through Invoke.
//   _DKnob: Min 1, Max 2, Position 3 (short), UnitName 4 (BSTR), Scale 5
//   (float), BackColor 6 (OLE_COLOR).
//   _DLevelSlider: Min 1, Max 2, Position 3, RulerTicks 4 (short), Scale 5,
//   UnitName 6.
//   _DCurveEdit: HorizontalLines 1, VerticalLines 2 (short), Static 3 (bool);
//   AddPoint(x, y) 4, EvaluateAt(fX) 5, Reset 6, GetPoint(nIndex, &fX, &fY)
//   7, GetNumberOfPoints 8.
// Events: PositionChanged(nPosition) 1 and the stock KeyUp -604 for the knob
// and the slider; CurveChanged 1 and CaptureReleased 2 for the curve editor.
struct _DKnob : IDispatch {
    static constexpr GUID kIid = guidOf(qel::controls::kKnobIds.dispatchIid);
    using Base = IDispatch;
    static const InterfaceDesc& typeDesc();
};

struct _DLevelSlider : IDispatch {
    static constexpr GUID kIid = guidOf(qel::controls::kLevelSliderIds.dispatchIid);
    using Base = IDispatch;
    static const InterfaceDesc& typeDesc();
};

struct _DCurveEdit : IDispatch {
    static constexpr GUID kIid = guidOf(qel::controls::kCurveEditIds.dispatchIid);
    using Base = IDispatch;
    static const InterfaceDesc& typeDesc();
};

}  // namespace tonalis
