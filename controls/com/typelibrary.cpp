// TONALISLib: the three controls' dispatch and event interfaces and their
// coclasses.
#include "typelibrary.h"

#include "controlclasses.h"

namespace tonalis {

namespace {

using qel::controls::kCurveEditIds;
using qel::controls::kKnobIds;
using qel::controls::kLevelSliderIds;

using K = CKnobCtrl;
using S = CLevelSliderCtrl;
using C = CCurveEditCtrl;

// Every property's getter marks its single Value parameter ParamRetval; its put takes the same
// name and type as a plain in-parameter.
constexpr ParamDesc kShortGet[] = {{"Value", {VT_I2}, ParamRetval}};
constexpr ParamDesc kShortPut[] = {{"Value", {VT_I2}}};
constexpr ParamDesc kFloatGet[] = {{"Value", {VT_R4}, ParamRetval}};
constexpr ParamDesc kFloatPut[] = {{"Value", {VT_R4}}};
constexpr ParamDesc kTextGet[] = {{"Value", {VT_BSTR}, ParamRetval}};
constexpr ParamDesc kTextPut[] = {{"Value", {VT_BSTR}}};
constexpr ParamDesc kBoolGet[] = {{"Value", {VT_BOOL}, ParamRetval}};
constexpr ParamDesc kBoolPut[] = {{"Value", {VT_BOOL}}};
// Colour keeps VT_UI4 and also carries the type name OLE_COLOR.
constexpr ParamDesc kColorGet[] = {{"Value", {VT_UI4, "OLE_COLOR"}, ParamRetval}};
constexpr ParamDesc kColorPut[] = {{"Value", {VT_UI4, "OLE_COLOR"}}};

// The Get and Put of one property share a dispid. Each binding names the member function that
// Invoke calls for that entry.
constexpr MemberDesc kKnobMembers[] = {
    {1, MemberKind::Get, "Min", kShortGet, &binding<&K::get_Min>},
    {1, MemberKind::Put, "Min", kShortPut, &binding<&K::put_Min>},
    {2, MemberKind::Get, "Max", kShortGet, &binding<&K::get_Max>},
    {2, MemberKind::Put, "Max", kShortPut, &binding<&K::put_Max>},
    {3, MemberKind::Get, "Position", kShortGet, &binding<&K::get_Position>},
    {3, MemberKind::Put, "Position", kShortPut, &binding<&K::put_Position>},
    {4, MemberKind::Get, "UnitName", kTextGet, &binding<&K::get_UnitName>},
    {4, MemberKind::Put, "UnitName", kTextPut, &binding<&K::put_UnitName>},
    {5, MemberKind::Get, "Scale", kFloatGet, &binding<&K::get_Scale>},
    {5, MemberKind::Put, "Scale", kFloatPut, &binding<&K::put_Scale>},
    {6, MemberKind::Get, "BackColor", kColorGet, &binding<&K::get_BackColor>},
    {6, MemberKind::Put, "BackColor", kColorPut, &binding<&K::put_BackColor>},
};

// The same layout as the knob, except RulerTicks takes dispid 4 and UnitName moves to 6. Entries
// are therefore not interchangeable between the two tables.
constexpr MemberDesc kLevelSliderMembers[] = {
    {1, MemberKind::Get, "Min", kShortGet, &binding<&S::get_Min>},
    {1, MemberKind::Put, "Min", kShortPut, &binding<&S::put_Min>},
    {2, MemberKind::Get, "Max", kShortGet, &binding<&S::get_Max>},
    {2, MemberKind::Put, "Max", kShortPut, &binding<&S::put_Max>},
    {3, MemberKind::Get, "Position", kShortGet, &binding<&S::get_Position>},
    {3, MemberKind::Put, "Position", kShortPut, &binding<&S::put_Position>},
    {4, MemberKind::Get, "RulerTicks", kShortGet, &binding<&S::get_RulerTicks>},
    {4, MemberKind::Put, "RulerTicks", kShortPut, &binding<&S::put_RulerTicks>},
    {5, MemberKind::Get, "Scale", kFloatGet, &binding<&S::get_Scale>},
    {5, MemberKind::Put, "Scale", kFloatPut, &binding<&S::put_Scale>},
    {6, MemberKind::Get, "UnitName", kTextGet, &binding<&S::get_UnitName>},
    {6, MemberKind::Put, "UnitName", kTextPut, &binding<&S::put_UnitName>},
};

constexpr ParamDesc kAddPoint[] = {{"x", {VT_R4}}, {"y", {VT_R4}}};
// Result is the retval, so a caller sees EvaluateAt(fX) returning the float; it matches the float*
// out parameter of C::EvaluateAt.
constexpr ParamDesc kEvaluateAt[] = {{"fX", {VT_R4}}, {"Result", {VT_R4}, ParamRetval}};
// fX and fY are ByRef and map to the two float* out parameters of GetPoint.
constexpr ParamDesc kGetPoint[] = {
    {"nIndex", {VT_I2}}, {"fX", {VT_R4}, ParamByRef}, {"fY", {VT_R4}, ParamByRef}};
// The count comes back as the retval, typed VT_I2 like the int16_t* out parameter.
constexpr ParamDesc kGetNumberOfPoints[] = {{"Result", {VT_I2}, ParamRetval}};

constexpr MemberDesc kCurveEditMembers[] = {
    {1, MemberKind::Get, "HorizontalLines", kShortGet, &binding<&C::get_HorizontalLines>},
    {1, MemberKind::Put, "HorizontalLines", kShortPut, &binding<&C::put_HorizontalLines>},
    {2, MemberKind::Get, "VerticalLines", kShortGet, &binding<&C::get_VerticalLines>},
    {2, MemberKind::Put, "VerticalLines", kShortPut, &binding<&C::put_VerticalLines>},
    {3, MemberKind::Get, "Static", kBoolGet, &binding<&C::get_Static>},
    {3, MemberKind::Put, "Static", kBoolPut, &binding<&C::put_Static>},
    {4, MemberKind::Method, "AddPoint", kAddPoint, &binding<&C::AddPoint>},
    {5, MemberKind::Method, "EvaluateAt", kEvaluateAt, &binding<&C::EvaluateAt>},
    {6, MemberKind::Method, "Reset", {}, &binding<&C::Reset>},
    {7, MemberKind::Method, "GetPoint", kGetPoint, &binding<&C::GetPoint>},
    {8, MemberKind::Method, "GetNumberOfPoints", kGetNumberOfPoints,
     &binding<&C::GetNumberOfPoints>},
};

// nPosition is VT_I2, matching the Variant::fromI2 argument fired in connectRange.
constexpr ParamDesc kPositionChanged[] = {{"nPosition", {VT_I2}}};
// KeyCode is by reference and Shift by value.
constexpr ParamDesc kKeyUp[] = {{"KeyCode", {VT_I2}, ParamByRef}, {"Shift", {VT_I2}}};
// One event list serves both the knob and the slider, so both fire PositionChanged as 1. KeyUp
// uses the stock dispid.
constexpr MemberDesc kRangeEvents[] = {
    {1, MemberKind::Method, "PositionChanged", kPositionChanged},
    {DISPID_KEYUP, MemberKind::Method, "KeyUp", kKeyUp},
};
// Neither event has parameters, matching fireEvent(1) and fireEvent(2) called without arguments.
constexpr MemberDesc kCurveEditEvents[] = {
    {1, MemberKind::Method, "CurveChanged", {}},
    {2, MemberKind::Method, "CaptureReleased", {}},
};

// Each descriptor holds a name, an IID, the dispatch-only flag, a member table and a doc string;
// the events IIDs are the ones each control passes to its base.
constexpr InterfaceDesc kKnobDesc = {kKnobIds.dispatchName, _DKnob::kIid, IfDispatchOnly,
                                     kKnobMembers, kKnobIds.dispatchDoc};
constexpr InterfaceDesc kKnobEventsDesc = {kKnobIds.eventsName, kKnobEventsIid, IfDispatchOnly,
                                           kRangeEvents, kKnobIds.eventsDoc};
constexpr InterfaceDesc kLevelSliderDesc = {kLevelSliderIds.dispatchName, _DLevelSlider::kIid,
                                            IfDispatchOnly, kLevelSliderMembers,
                                            kLevelSliderIds.dispatchDoc};
constexpr InterfaceDesc kLevelSliderEventsDesc = {kLevelSliderIds.eventsName, kLevelSliderEventsIid,
                                                  IfDispatchOnly, kRangeEvents,
                                                  kLevelSliderIds.eventsDoc};
constexpr InterfaceDesc kCurveEditDesc = {kCurveEditIds.dispatchName, _DCurveEdit::kIid,
                                          IfDispatchOnly, kCurveEditMembers,
                                          kCurveEditIds.dispatchDoc};
constexpr InterfaceDesc kCurveEditEventsDesc = {kCurveEditIds.eventsName, kCurveEditEventsIid,
                                                IfDispatchOnly, kCurveEditEvents,
                                                kCurveEditIds.eventsDoc};

// All six interfaces, listed in the library: each control's dispatch interface followed by its
// events interface.
constexpr const InterfaceDesc* kInterfaces[] = {&kKnobDesc,        &kKnobEventsDesc,
                                                &kLevelSliderDesc, &kLevelSliderEventsDesc,
                                                &kCurveEditDesc,   &kCurveEditEventsDesc};

// The dispatch interface is the default; the events interface is the default source, where the
// control's events are delivered.
constexpr CoclassInterface kKnobImpl[] = {{&kKnobDesc, ImplDefault},
                                          {&kKnobEventsDesc, ImplDefault | ImplSource}};
constexpr CoclassInterface kLevelSliderImpl[] = {
    {&kLevelSliderDesc, ImplDefault}, {&kLevelSliderEventsDesc, ImplDefault | ImplSource}};
constexpr CoclassInterface kCurveEditImpl[] = {{&kCurveEditDesc, ImplDefault},
                                               {&kCurveEditEventsDesc, ImplDefault | ImplSource}};

constexpr CoclassDesc kCoclasses[] = {
    {kKnobIds.coclass, kKnobClsid, kKnobImpl, CoclassControl, kKnobIds.docString},
    {kLevelSliderIds.coclass, kLevelSliderClsid, kLevelSliderImpl, CoclassControl,
     kLevelSliderIds.docString},
    {kCurveEditIds.coclass, kCurveEditClsid, kCurveEditImpl, CoclassControl,
     kCurveEditIds.docString},
};

}  // namespace

// Version numbers are narrowed to uint16_t and the LCID is cast from the class table's value.
const TypeLibDesc kTypeLib = {qel::controls::kTypeLibrary.name,
                              kLibId,
                              uint16_t(qel::controls::kTypeLibrary.major),
                              uint16_t(qel::controls::kTypeLibrary.minor),
                              LCID(qel::controls::kTypeLibrary.lcid),
                              qel::controls::kTypeLibrary.helpString,
                              LibControl,
                              kInterfaces,
                              kCoclasses};

// Ties each dispatch interface type to its descriptor; these are defined here because the
// descriptors live in this unit's anonymous namespace.
const InterfaceDesc& _DKnob::typeDesc() {
    return kKnobDesc;
}
const InterfaceDesc& _DLevelSlider::typeDesc() {
    return kLevelSliderDesc;
}
const InterfaceDesc& _DCurveEdit::typeDesc() {
    return kCurveEditDesc;
}

}  // namespace tonalis
