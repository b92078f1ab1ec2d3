/*
 * Holds the fixed identities of three controls and their property pages as constexpr tables, with
 * no logic of its own. Each control has a ControlIds record that pairs its dispatch interface with
 * its events interface. kClassTable lists one factory row per class, and each property-page row
 * points back by class name to its control's row. The remaining constants are status flags,
 * registration result codes and one event dispatch id used alongside these tables.
 */
#pragma once
// The module's identity: type library, interfaces and classes with their
// registry texts, kept as plain data for the COM wrapper to register.

namespace qel::controls {

// Type library identity: name, help text, library GUID, major and minor version, and locale id.
struct TypeLibraryIds {
    const char* name;
    const char* helpString;
    const char* libid;
    int major, minor, lcid;
};
// Version 1.0; the last field is the locale id.
inline constexpr TypeLibraryIds kTypeLibrary{
    "TONALISLib", "Tonalis ActiveX Control module", "{66D3CBC4-D446-4BAA-B8B2-AF97BC09A7D2}", 1, 0,
    1033};

// Names and GUIDs for one control: its coclass, its dispatch interface and its events interface,
// each followed by the help string for that item.
struct ControlIds {
    const char* coclass;
    const char* docString;
    const char* dispatchName;
    const char* dispatchIid;
    const char* dispatchDoc;
    const char* eventsName;
    const char* eventsIid;
    const char* eventsDoc;
};

// All three records follow one pattern: the dispatch name is an underscore, D and the control
// name, and the events name adds Events.
inline constexpr ControlIds kKnobIds{"Knob",
                                     "Knob Control",
                                     "_DKnob",
                                     "{B61D46BE-00D9-4F7C-87AE-5A3B55E76A3D}",
                                     "Dispatch interface for Knob Control",
                                     "_DKnobEvents",
                                     "{70758027-7D3B-4B50-A276-30FD0FCD20FA}",
                                     "Event interface for Knob Control"};
inline constexpr ControlIds kLevelSliderIds{"LevelSlider",
                                            "LevelSlider Control",
                                            "_DLevelSlider",
                                            "{751524D1-BCCF-4192-9EEB-94C08BDC0753}",
                                            "Dispatch interface for LevelSlider Control",
                                            "_DLevelSliderEvents",
                                            "{B4CE98B0-6CD1-4F5E-87C9-EA9FFC913329}",
                                            "Event interface for LevelSlider Control"};
inline constexpr ControlIds kCurveEditIds{"CurveEdit",
                                          "CurveEdit Control",
                                          "_DCurveEdit",
                                          "{1E5A37C4-605F-4ABD-A5EA-569893A1F472}",
                                          "Dispatch interface for CurveEdit Control",
                                          "_DCurveEditEvents",
                                          "{7F8A3871-2539-4BC4-A189-41B64B86B875}",
                                          "Event interface for CurveEdit Control"};

// One row per class factory. toolboxBitmap 0: none (pages); pageOf: the
// control class a page belongs to.
struct ClassEntry {
    const char* className;
    const char* clsid;
    const char* progId;
    int typeNameId;
    const char* typeName;
    // Nonzero values give a control's toolbox bitmap number; the three controls use 1, 2 and 4,
    // and every page uses 0.
    int toolboxBitmap;
    const char* toolboxImage;  // resource of the 16 x 15 picture
    // For a page, this is the className of a control row in this table; controls hold nullptr.
    const char* pageOf;
};

// Controls come first, then their pages in the same order. Every progId ends in .1, and the
// typeNameIds 1, 3, 7, 2, 4, 8 are all distinct.
inline constexpr ClassEntry kClassTable[] = {
    {"CLevelSliderCtrl", "{018FDBA7-1999-415F-9BED-DF47E0B818BD}", "TONALIS.LevelSliderCtrl.1", 1,
     "LevelSlider Control", 1, ":/tonalis/slider16.xpm", nullptr},
    {"CKnobCtrl", "{852BAC69-85C1-4E22-A9F5-4A6D9100B6A4}", "TONALIS.KnobCtrl.1", 3, "Knob Control",
     2, ":/tonalis/knob16.xpm", nullptr},
    {"CCurveEditCtrl", "{D2DCCD86-F9B5-49C4-B4E2-481DF99E44AB}", "TONALIS.CurveEditCtrl.1", 7,
     "CurveEdit Control", 4, ":/tonalis/curve16.xpm", nullptr},
    {"CLevelSliderPropPage", "{02D4863E-154F-40C3-9FF1-31F2F0F62A47}",
     "TONALIS.LevelSliderPropPage.1", 2, "LevelSlider Property Page", 0, nullptr,
     "CLevelSliderCtrl"},
    {"CKnobPropPage", "{5E4F85E7-E6AC-4BC3-8C04-0A62D65C4278}", "TONALIS.KnobPropPage.1", 4,
     "Knob Property Page", 0, nullptr, "CKnobCtrl"},
    {"CCurveEditPropPage", "{ECFA7321-14D6-4B33-8106-273E71ED05E8}", "TONALIS.CurveEditPropPage.1",
     8, "CurveEdit Property Page", 0, nullptr, "CCurveEditCtrl"},
};

// Activate when visible, set client site first, inside-out, cannot link
// inside, recompose on resize.
inline constexpr unsigned kMiscStatus = 0x20191;

// Registration results.
inline constexpr unsigned kSelfRegTypeLibFailed = 0x80040200;  // SELFREG_E_TYPELIB
// The codes are unsigned because values with the high bit set, such as these, do not fit in a
// signed int.
inline constexpr unsigned kSelfRegClassFailed = 0x80040201;    // SELFREG_E_CLASS

// Stock KeyUp event's dispatch id.
inline constexpr int kDispidKeyUp = -604;

}  // namespace qel::controls
