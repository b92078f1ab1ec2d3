// VOCALITHSPEECHLib 1.0: every interface, DISPID, enumeration and coclass
// of the speech library. Rows stand in vtable order.
#include "typelibrary.h"

namespace vocalith {

namespace {

using S = IVocalithSpeak;
using L = IVocalithListen;
using ET = IEnumTTSEngineModes;
using ES = IEnumSREngineModes;
using T = ITTSEngineModeInfo;
using R = ISREngineModeInfo;

// Pairs the 32-bit integer variant type with the type name BOOL. Script callers see BOOL, but the
// value travels as a 4-byte integer, matching vocalith::BOOL rather than VARIANT_BOOL.
constexpr TypeDesc kBool = {VT_I4, "BOOL"};

// These small parameter lists are shared by many rows. A Get list marks its single parameter
// ParamRetval, so a script receives it as the call's result. A Put list takes the same type as
// plain input.
constexpr ParamDesc kBoolRet[] = {{"retvalue", kBool, ParamRetval}};
constexpr ParamDesc kBoolGet[] = {{"Value", kBool, ParamRetval}};
constexpr ParamDesc kBoolPut[] = {{"Value", kBool}};
constexpr ParamDesc kLongGet[] = {{"Value", {VT_I4}, ParamRetval}};
constexpr ParamDesc kLongPut[] = {{"Value", {VT_I4}}};
constexpr ParamDesc kTextGet[] = {{"Value", {VT_BSTR}, ParamRetval}};
constexpr ParamDesc kTextPut[] = {{"Value", {VT_BSTR}}};
constexpr ParamDesc kUnknownGet[] = {{"Value", {VT_UNKNOWN}, ParamRetval}};
constexpr ParamDesc kUnknownPut[] = {{"Value", {VT_UNKNOWN}}};
// Caption is optional, so ShowConfigureDialog can be invoked from script with no argument; the
// default text here is then passed in its place.
constexpr ParamDesc kCaption[] = {
    {"Caption", {VT_BSTR}, ParamOptional, defaultText("Propery Page")}};

// ---------------------------------------------------------------- IVocalithSpeak
// FormatEx takes an address, which no script value can carry safely: a
// number through Invoke is refused.
HRESULT refuseFormatAddress(IDispatch*, void* const*) {
    // Ignores both arguments and returns E_INVALIDARG for every call. A script's numeric value
    // therefore never reaches IVocalithSpeak::put_FormatEx.
    return E_INVALIDARG;
}
// The argument type list for the FormatEx binding: VT_I4, followed by VT_EMPTY.
constexpr VARTYPE kFormatExTypes[] = {VT_I4, VT_EMPTY};
// The FormatEx Put row points here instead of at binding<&S::put_FormatEx>. Invoke on DISPID 25
// runs refuseFormatAddress, while C++ callers still reach the vtable slot directly.
constexpr Binding kFormatExFromScript = {&refuseFormatAddress, 1, kFormatExTypes};

// The retval parameter comes last, after the inputs, matching the trailing BOOL* in
// IVocalithSpeak::Speak.
constexpr ParamDesc kSpeak[] = {{"Text", {VT_BSTR}}, {"retvalue", kBool, ParamRetval}};
// Gracefully defaults to 0, so a script calling Stop() with no argument gets the same call as
// Stop(0).
constexpr ParamDesc kStop[] = {{"Gracefully", kBool, ParamOptional, defaultInt(0)},
                               {"retvalue", kBool, ParamRetval}};
// Two string inputs, then the BOOL result, in the order of SpeakToFile's C++ parameters.
constexpr ParamDesc kSpeakToFile[] = {
    {"sText", {VT_BSTR}}, {"OutputFileName", {VT_BSTR}}, {"retvalue", kBool, ParamRetval}};
// The type name WAVE_FORMAT_INDEX must match an entry in kEnums, so the property is shown as that
// enumeration rather than a bare integer.
constexpr ParamDesc kFormatGet[] = {{"Value", {VT_I4, "WAVE_FORMAT_INDEX"}, ParamRetval}};
constexpr ParamDesc kFormatPut[] = {{"Value", {VT_I4, "WAVE_FORMAT_INDEX"}}};
// Read-only state typed by the SPEECH_STATE enumeration declared in kEnums; it has no Put
// counterpart.
constexpr ParamDesc kStatusGet[] = {{"Value", {VT_I4, "SPEECH_STATE"}, ParamRetval}};
// Typed by name as IEnumTTSEngineModes, the name given in kTTSModesDesc, so the returned dispatch
// object is described by that interface.
constexpr ParamDesc kTTSModesGet[] = {{"Value", {VT_DISPATCH, "IEnumTTSEngineModes"}, ParamRetval}};

// Each row holds the DISPID, kind, name, parameters and a binding to the vtable method. A property
// has a Get row and a Put row under one DISPID. DeviceID has only a Put row. The DISPIDs jump from
// 13 to 17 while the vtable slots stay contiguous, so a DISPID is not a slot number.
constexpr MemberDesc kSpeakMembers[] = {
    {1, MemberKind::Method, "Speak", kSpeak, &binding<&S::Speak>},
    {2, MemberKind::Method, "Pause", kBoolRet, &binding<&S::Pause>},
    {3, MemberKind::Method, "Resume", kBoolRet, &binding<&S::Resume>},
    {4, MemberKind::Method, "Stop", kStop, &binding<&S::Stop>},
    {5, MemberKind::Put, "DeviceID", kLongPut, &binding<&S::put_DeviceID>},
    {6, MemberKind::Get, "Device", kTextGet, &binding<&S::get_Device>},
    {6, MemberKind::Put, "Device", kTextPut, &binding<&S::put_Device>},
    {7, MemberKind::Method, "SpeakToFile", kSpeakToFile, &binding<&S::SpeakToFile>},
    {8, MemberKind::Get, "Format", kFormatGet, &binding<&S::get_Format>},
    {8, MemberKind::Put, "Format", kFormatPut, &binding<&S::put_Format>},
    {9, MemberKind::Get, "Status", kStatusGet, &binding<&S::get_Status>},
    {10, MemberKind::Get, "CurrEngineMode", kTextGet, &binding<&S::get_CurrEngineMode>},
    {10, MemberKind::Put, "CurrEngineMode", kTextPut, &binding<&S::put_CurrEngineMode>},
    {11, MemberKind::Get, "EngineModes", kTTSModesGet, &binding<&S::get_EngineModes>},
    {12, MemberKind::Get, "Rate", kLongGet, &binding<&S::get_Rate>},
    {12, MemberKind::Put, "Rate", kLongPut, &binding<&S::put_Rate>},
    {13, MemberKind::Get, "Volume", kLongGet, &binding<&S::get_Volume>},
    {13, MemberKind::Put, "Volume", kLongPut, &binding<&S::put_Volume>},
    {17, MemberKind::Get, "IsTaggedText", kBoolGet, &binding<&S::get_IsTaggedText>},
    {17, MemberKind::Put, "IsTaggedText", kBoolPut, &binding<&S::put_IsTaggedText>},
    {18, MemberKind::Get, "InternalTTSInterface", kUnknownGet,
     &binding<&S::get_InternalTTSInterface>},
    {19, MemberKind::Get, "ReserveProp1", kLongGet, &binding<&S::get_ReserveProp1>},
    {19, MemberKind::Put, "ReserveProp1", kLongPut, &binding<&S::put_ReserveProp1>},
    {20, MemberKind::Get, "ReserveProp2", kTextGet, &binding<&S::get_ReserveProp2>},
    {20, MemberKind::Put, "ReserveProp2", kTextPut, &binding<&S::put_ReserveProp2>},
    {21, MemberKind::Get, "ReserveProp3", kTextGet, &binding<&S::get_ReserveProp3>},
    {21, MemberKind::Put, "ReserveProp3", kTextPut, &binding<&S::put_ReserveProp3>},
    {22, MemberKind::Get, "SpeakIsAsync", kBoolGet, &binding<&S::get_SpeakIsAsync>},
    {22, MemberKind::Put, "SpeakIsAsync", kBoolPut, &binding<&S::put_SpeakIsAsync>},
    {23, MemberKind::Method, "ShowConfigureDialog", kCaption, &binding<&S::ShowConfigureDialog>},
    {24, MemberKind::Put, "Destination", kUnknownPut, &binding<&S::put_Destination>},
    {25, MemberKind::Put, "FormatEx", kLongPut, &kFormatExFromScript},
};

// Parameter lists for the outgoing event interfaces. The debug and audio-level lists serve both
// the speak and listen events.
constexpr ParamDesc kMessage[] = {{"Message", {VT_BSTR}}};
constexpr ParamDesc kAudioLevel[] = {{"AudioLevel", {VT_I4}}};
constexpr ParamDesc kBookmark[] = {{"Bookmark", {VT_BSTR}}};
// A word boundary is reported as a character position and a length, both 32-bit integers.
constexpr ParamDesc kWordBound[] = {{"CharPos", {VT_I4}}, {"CharLen", {VT_I4}}};
// The two viseme values and the feature flag are typed by enumerations from kEnums. Duration is a
// plain 32-bit integer.
constexpr ParamDesc kViseme[] = {{"CurrViseme", {VT_I4, "SPEECH_VISEMETYPE"}},
                                 {"Duration", {VT_I4}},
                                 {"NextViseme", {VT_I4, "SPEECH_VISEMETYPE"}},
                                 {"Feature", {VT_I4, "SP_VISEMEFEATURE"}}};
// Event rows carry no bindings, because the control calls these members on the client's sink
// rather than receiving them. Rows with {} take no parameters.
constexpr MemberDesc kSpeakEvents[] = {
    {1, MemberKind::Method, "OnDebug", kMessage},
    {2, MemberKind::Method, "OnAudioLevel", kAudioLevel},
    {3, MemberKind::Method, "OnStreamStart", {}},
    {4, MemberKind::Method, "OnStreamEnd", {}},
    {5, MemberKind::Method, "OnBookMark", kBookmark},
    {6, MemberKind::Method, "OnWordBound", kWordBound},
    {7, MemberKind::Method, "OnViseme", kViseme},
};

// ---------------------------------------------------------------- IVocalithListen
constexpr ParamDesc kVoiceCmd[] = {
    {"VoiceCmdSource", {VT_I4, "VOICECMD_SOURCE"}, ParamOptional, defaultInt(3)},
    {"retvalue", kBool, ParamRetval}};
// IsFreeEngine defaults to 0 when a script omits it.
constexpr ParamDesc kListenStop[] = {{"IsFreeEngine", kBool, ParamOptional, defaultInt(0)},
                                     {"retvalue", kBool, ParamRetval}};
// OwnerWindow is declared as a 32-bit integer named int, matching the int32_t in DisplayUI. The
// dialog kind is typed by SR_UI_DIALOG.
constexpr ParamDesc kDisplayUI[] = {{"OwnerWindow", {VT_I4, "int"}},
                                    {"Title", {VT_BSTR}},
                                    {"TypeOfDlg", {VT_I4, "SR_UI_DIALOG"}},
                                    {"retvalue", kBool, ParamRetval}};
// Takes the same SR_UI_DIALOG kind as DisplayUI and returns a BOOL.
constexpr ParamDesc kIsUISupported[] = {{"TypeOfDlg", {VT_I4, "SR_UI_DIALOG"}},
                                        {"retvalue", kBool, ParamRetval}};
// Typed by the name used in kSRModesDesc, like kTTSModesGet is for speech.
constexpr ParamDesc kSRModesGet[] = {{"Value", {VT_DISPATCH, "IEnumSREngineModes"}, ParamRetval}};

// VoiceCmdStart and VoiceCmdStop share kVoiceCmd, whose omitted source defaults to 3
// (VCMD_SOURCE_LISTANDCFGXML). The DISPIDs skip 11–14 and 17–19 while the vtable does not.
// VoiceCmdFile, VoiceCmdList, DeviceID and Source are write-only here.
constexpr MemberDesc kListenMembers[] = {
    {1, MemberKind::Method, "DictationStart", kBoolRet, &binding<&L::DictationStart>},
    {2, MemberKind::Method, "DictationStop", kBoolRet, &binding<&L::DictationStop>},
    {3, MemberKind::Method, "VoiceCmdStart", kVoiceCmd, &binding<&L::VoiceCmdStart>},
    {4, MemberKind::Method, "VoiceCmdStop", kVoiceCmd, &binding<&L::VoiceCmdStop>},
    {5, MemberKind::Put, "VoiceCmdFile", kTextPut, &binding<&L::put_VoiceCmdFile>},
    {6, MemberKind::Put, "VoiceCmdList", kTextPut, &binding<&L::put_VoiceCmdList>},
    {7, MemberKind::Method, "ListenStop", kListenStop, &binding<&L::ListenStop>},
    {8, MemberKind::Method, "DisplayUI", kDisplayUI, &binding<&L::DisplayUI>},
    {9, MemberKind::Method, "IsUISupported", kIsUISupported, &binding<&L::IsUISupported>},
    {10, MemberKind::Get, "InternalSRInterface", kUnknownGet,
     &binding<&L::get_InternalSRInterface>},
    {15, MemberKind::Put, "DeviceID", kLongPut, &binding<&L::put_DeviceID>},
    {16, MemberKind::Get, "Device", kTextGet, &binding<&L::get_Device>},
    {16, MemberKind::Put, "Device", kTextPut, &binding<&L::put_Device>},
    {20, MemberKind::Get, "CurrEngineMode", kTextGet, &binding<&L::get_CurrEngineMode>},
    {20, MemberKind::Put, "CurrEngineMode", kTextPut, &binding<&L::put_CurrEngineMode>},
    {21, MemberKind::Get, "EngineModes", kSRModesGet, &binding<&L::get_EngineModes>},
    {22, MemberKind::Method, "ShowConfigureDialog", kCaption, &binding<&L::ShowConfigureDialog>},
    {23, MemberKind::Get, "ReserveProp1", kLongGet, &binding<&L::get_ReserveProp1>},
    {23, MemberKind::Put, "ReserveProp1", kLongPut, &binding<&L::put_ReserveProp1>},
    {24, MemberKind::Get, "ReserveProp2", kTextGet, &binding<&L::get_ReserveProp2>},
    {24, MemberKind::Put, "ReserveProp2", kTextPut, &binding<&L::put_ReserveProp2>},
    {25, MemberKind::Get, "ReserveProp3", kTextGet, &binding<&L::get_ReserveProp3>},
    {25, MemberKind::Put, "ReserveProp3", kTextPut, &binding<&L::put_ReserveProp3>},
    {26, MemberKind::Put, "Source", kUnknownPut, &binding<&L::put_Source>},
};

// Recognition events deliver their text as a single string.
constexpr ParamDesc kResult[] = {{"Result", {VT_BSTR}}};
// Interference is typed by the SPEECH_INTERFERENCE enumeration in kEnums.
constexpr ParamDesc kInterference[] = {{"Interference", {VT_I4, "SPEECH_INTERFERENCE"}}};
// Listen events, called on the client's sink, so no bindings. The DISPIDs run 1 to 11 without
// gaps.
constexpr MemberDesc kListenEvents[] = {
    {1, MemberKind::Method, "OnDebug", kMessage},
    {2, MemberKind::Method, "OnAudioLevel", kAudioLevel},
    {3, MemberKind::Method, "OnFalseRecognition", kResult},
    {4, MemberKind::Method, "OnHypothesis", kResult},
    {5, MemberKind::Method, "OnInterference", kInterference},
    {6, MemberKind::Method, "OnRecognitionFinalResult", kResult},
    {7, MemberKind::Method, "OnSoundStart", {}},
    {8, MemberKind::Method, "OnSoundEnd", {}},
    {9, MemberKind::Method, "OnBookMark", kBookmark},
    {10, MemberKind::Method, "OnStreamStart", {}},
    {11, MemberKind::Method, "OnStreamEnd", {}},
};

// ---------------------------------------------------------------- collections
constexpr ParamDesc kCount[] = {{"Value", {VT_I4}, ParamRetval}};
// _NewEnum returns a plain IUnknown rather than a dispatch type.
constexpr ParamDesc kNewEnum[] = {{"Value", {VT_UNKNOWN}, ParamRetval}};
// Index is declared VARIANT, matching Item's VARIANT parameter, and the result is typed
// ITTSEngineModeInfo.
constexpr ParamDesc kTTSItem[] = {{"Index", {VT_VARIANT}},
                                  {"retvalue", {VT_DISPATCH, "ITTSEngineModeInfo"}, ParamRetval}};
// Same shape as kTTSItem, with the result typed ISREngineModeInfo.
constexpr ParamDesc kSRItem[] = {{"Index", {VT_VARIANT}},
                                 {"retvalue", {VT_DISPATCH, "ISREngineModeInfo"}, ParamRetval}};

// Rows follow the vtable order Item, Count, _NewEnum, Init, so Init's DISPID 1 comes after Count's
// 2. Item takes DISPID_VALUE, making it the default member. _NewEnum takes DISPID_NEWENUM and is
// hidden. Add and Remove have no rows, so Invoke cannot reach them.
constexpr MemberDesc kTTSModesMembers[] = {
    {DISPID_VALUE, MemberKind::Method, "Item", kTTSItem, &binding<&ET::Item>},
    {2, MemberKind::Get, "Count", kCount, &binding<&ET::get_Count>},
    {DISPID_NEWENUM, MemberKind::Get, "_NewEnum", kNewEnum, &binding<&ET::get__NewEnum>,
     MemberHidden},
    {1, MemberKind::Method, "Init", {}, &binding<&ET::Init>},
};
// Mirrors kTTSModesMembers, bound through ES instead of ET. The same four rows and DISPIDs apply,
// and Add and Remove are again absent.
constexpr MemberDesc kSRModesMembers[] = {
    {DISPID_VALUE, MemberKind::Method, "Item", kSRItem, &binding<&ES::Item>},
    {2, MemberKind::Get, "Count", kCount, &binding<&ES::get_Count>},
    {DISPID_NEWENUM, MemberKind::Get, "_NewEnum", kNewEnum, &binding<&ES::get__NewEnum>,
     MemberHidden},
    {1, MemberKind::Method, "Init", {}, &binding<&ES::Init>},
};

// ---------------------------------------------------------------- mode records
constexpr ParamDesc kApiGet[] = {{"Value", {VT_I4, "SPEECH_API"}, ParamRetval}};

// Every member is a Get, so the record is read-only through dispatch. DISPIDs 1–16 match the
// vtable order of ITTSEngineModeInfo one for one.
constexpr MemberDesc kTTSInfoMembers[] = {
    {1, MemberKind::Get, "EngineGUID", kTextGet, &binding<&T::get_EngineGUID>},
    {2, MemberKind::Get, "ProductName", kTextGet, &binding<&T::get_ProductName>},
    {3, MemberKind::Get, "ManufacturerName", kTextGet, &binding<&T::get_ManufacturerName>},
    {4, MemberKind::Get, "ModeGUID", kTextGet, &binding<&T::get_ModeGUID>},
    {5, MemberKind::Get, "ModeName", kTextGet, &binding<&T::get_ModeName>},
    {6, MemberKind::Get, "Language", kTextGet, &binding<&T::get_Language>},
    {7, MemberKind::Get, "Speaker", kTextGet, &binding<&T::get_Speaker>},
    {8, MemberKind::Get, "Style", kTextGet, &binding<&T::get_Style>},
    {9, MemberKind::Get, "Gender", kLongGet, &binding<&T::get_Gender>},
    {10, MemberKind::Get, "Features", kLongGet, &binding<&T::get_Features>},
    {11, MemberKind::Get, "Interfaces", kLongGet, &binding<&T::get_Interfaces>},
    {12, MemberKind::Get, "EngineFeatures", kLongGet, &binding<&T::get_EngineFeatures>},
    {13, MemberKind::Get, "LanguageID", kLongGet, &binding<&T::get_LanguageID>},
    {14, MemberKind::Get, "Age", kLongGet, &binding<&T::get_Age>},
    {15, MemberKind::Get, "Name", kTextGet, &binding<&T::get_Name>},
    {16, MemberKind::Get, "API_Type", kApiGet, &binding<&T::get_API_Type>},
};

// Read-only like the TTS record. DISPIDs 1–6 and 10–16 carry the same names as the TTS rows, while
// 7–9 and 14 hold the recognition-specific values.
constexpr MemberDesc kSRInfoMembers[] = {
    {1, MemberKind::Get, "EngineGUID", kTextGet, &binding<&R::get_EngineGUID>},
    {2, MemberKind::Get, "ProductName", kTextGet, &binding<&R::get_ProductName>},
    {3, MemberKind::Get, "ManufacturerName", kTextGet, &binding<&R::get_ManufacturerName>},
    {4, MemberKind::Get, "ModeGUID", kTextGet, &binding<&R::get_ModeGUID>},
    {5, MemberKind::Get, "ModeName", kTextGet, &binding<&R::get_ModeName>},
    {6, MemberKind::Get, "Language", kTextGet, &binding<&R::get_Language>},
    {7, MemberKind::Get, "Sequencing", kLongGet, &binding<&R::get_Sequencing>},
    {8, MemberKind::Get, "MaxWordsVocab", kLongGet, &binding<&R::get_MaxWordsVocab>},
    {9, MemberKind::Get, "MaxWordsState", kLongGet, &binding<&R::get_MaxWordsState>},
    {10, MemberKind::Get, "Features", kLongGet, &binding<&R::get_Features>},
    {11, MemberKind::Get, "Interfaces", kLongGet, &binding<&R::get_Interfaces>},
    {12, MemberKind::Get, "EngineFeatures", kLongGet, &binding<&R::get_EngineFeatures>},
    {13, MemberKind::Get, "LanguageID", kLongGet, &binding<&R::get_LanguageID>},
    {14, MemberKind::Get, "Grammars", kLongGet, &binding<&R::get_Grammars>},
    {15, MemberKind::Get, "Name", kTextGet, &binding<&R::get_Name>},
    {16, MemberKind::Get, "API_Type", kApiGet, &binding<&R::get_API_Type>},
};

// The flags shared by all six C++-backed interfaces: dual, OLE automation and nonextensible.
constexpr unsigned kDual = IfDual | IfOleAutomation | IfNonExtensible;

// Takes its IID from S::kIid, so the library's interface identity and the C++ struct's cannot
// drift apart.
constexpr InterfaceDesc kSpeakDesc = {"IVocalithSpeak", S::kIid, kDual, kSpeakMembers,
                                      "IVocalithSpeak Interface"};
// The event interfaces have no C++ struct. Their IIDs come from the standalone constants, and they
// are marked dispatch-only.
constexpr InterfaceDesc kSpeakEventsDesc = {"_IVocalithSpeakEvents", IID__IVocalithSpeakEvents,
                                            IfDispatchOnly, kSpeakEvents,
                                            "_IVocalithSpeakEvents Interface"};
constexpr InterfaceDesc kListenDesc = {"IVocalithListen", L::kIid, kDual, kListenMembers,
                                       "IVocalithListen Interface"};
constexpr InterfaceDesc kListenEventsDesc = {"_IVocalithListenEvents", IID__IVocalithListenEvents,
                                             IfDispatchOnly, kListenEvents,
                                             "_IVocalithListenEvents Interface"};
constexpr InterfaceDesc kTTSModesDesc = {"IEnumTTSEngineModes", ET::kIid, kDual, kTTSModesMembers,
                                         "IEnumTTSEngineModes Interface"};
constexpr InterfaceDesc kSRModesDesc = {"IEnumSREngineModes", ES::kIid, kDual, kSRModesMembers,
                                        "IEnumSREngineModes Interface"};
constexpr InterfaceDesc kTTSInfoDesc = {"ITTSEngineModeInfo", T::kIid, kDual, kTTSInfoMembers,
                                        "ITTSEngineModeInfo Interface"};
constexpr InterfaceDesc kSRInfoDesc = {"ISREngineModeInfo", R::kIid, kDual, kSRInfoMembers,
                                       "ISREngineModeInfo Interface"};

// All eight interface descriptors, including the two event interfaces that have no vtable of their
// own.
constexpr const InterfaceDesc* kInterfaces[] = {
    &kSpeakDesc,    &kSpeakEventsDesc, &kListenDesc,  &kListenEventsDesc,
    &kTTSModesDesc, &kSRModesDesc,     &kTTSInfoDesc, &kSRInfoDesc,
};

// The control's interface is its default. The event interface is flagged both default and source,
// making it the outgoing interface clients connect to.
constexpr CoclassInterface kSpeakImpl[] = {{&kSpeakDesc, ImplDefault},
                                           {&kSpeakEventsDesc, ImplDefault | ImplSource}};
constexpr CoclassInterface kListenImpl[] = {{&kListenDesc, ImplDefault},
                                            {&kListenEventsDesc, ImplDefault | ImplSource}};
// Collections and mode records expose a single default interface and have no event source.
constexpr CoclassInterface kTTSModesImpl[] = {{&kTTSModesDesc, ImplDefault}};
constexpr CoclassInterface kSRModesImpl[] = {{&kSRModesDesc, ImplDefault}};
constexpr CoclassInterface kTTSInfoImpl[] = {{&kTTSInfoDesc, ImplDefault}};
constexpr CoclassInterface kSRInfoImpl[] = {{&kSRInfoDesc, ImplDefault}};

// Only the two controls carry CoclassControl. TTSConfigure and SRConfigure are listed with no
// interfaces.
constexpr CoclassDesc kCoclasses[] = {
    {"VocalithSpeak", CLSID_VocalithSpeak, kSpeakImpl, CoclassControl, "VocalithSpeak Class"},
    {"VocalithListen", CLSID_VocalithListen, kListenImpl, CoclassControl, "VocalithListen Class"},
    {"EnumTTSEngineModes", CLSID_EnumTTSEngineModes, kTTSModesImpl, 0, "EnumTTSEngineModes Class"},
    {"TTSEngineModeInfo", CLSID_TTSEngineModeInfo, kTTSInfoImpl, 0, "TTSEngineModeInfo Class"},
    {"EnumSREngineModes", CLSID_EnumSREngineModes, kSRModesImpl, 0, "EnumSREngineModes Class"},
    {"SREngineModeInfo", CLSID_SREngineModeInfo, kSRInfoImpl, 0, "SREngineModeInfo Class"},
    {"TTSConfigure", CLSID_TTSConfigure, {}, 0, "TTSConfigure Class"},
    {"SRConfigure", CLSID_SRConfigure, {}, 0, "SRConfigure Class"},
};

// ---------------------------------------------------------------- enumerations
constexpr EnumMember kSpeechApi[] = {{"MS_SAPI4", 0}, {"MS_SAPI5", 1}};
// The values here must equal the C++ enumerators in vocalithspeech.h, since both sides pass the
// same integers.
constexpr EnumMember kSpeechState[] = {{"SP_Idle", 0}, {"SP_IsSpeaking", 1}, {"SP_Paused", 2}};
// Numbering starts at 1; 3 is the default used by kVoiceCmd.
constexpr EnumMember kVoiceCmdSource[] = {
    {"VCMD_SOURCE_LIST", 1}, {"VCMD_SOURCE_CFGXML", 2}, {"VCMD_SOURCE_LISTANDCFGXML", 3}};
constexpr EnumMember kUiDialog[] = {
    {"SR_UI_AddRemoveWord", 0},         {"SR_UI_UserTraining", 1},    {"SR_UI_MicTraining", 2},
    {"SR_UI_RecoProfileProperties", 3}, {"SR_UI_AudioProperties", 4}, {"SR_UI_AudioVolume", 5},
    {"SR_UI_EngineProperties", 6}};
constexpr EnumMember kInterferenceKinds[] = {
    {"SI_None", 0},     {"SI_Noise", 1},   {"SI_NoSI_gnal", 2}, {"SI_TooLoud", 3},
    {"SI_TooQuiet", 4}, {"SI_TooFast", 5}, {"SI_TooSlow", 6}};
// The 22 viseme values 0..21 are spelled out here, because the C++ SPEECH_VISEMETYPE has no
// enumerators.
constexpr EnumMember kVisemes[] = {
    {"SVT_0", 0},   {"SVT_1", 1},   {"SVT_2", 2},   {"SVT_3", 3},   {"SVT_4", 4},   {"SVT_5", 5},
    {"SVT_6", 6},   {"SVT_7", 7},   {"SVT_8", 8},   {"SVT_9", 9},   {"SVT_10", 10}, {"SVT_11", 11},
    {"SVT_12", 12}, {"SVT_13", 13}, {"SVT_14", 14}, {"SVT_15", 15}, {"SVT_16", 16}, {"SVT_17", 17},
    {"SVT_18", 18}, {"SVT_19", 19}, {"SVT_20", 20}, {"SVT_21", 21},
};
constexpr EnumMember kVisemeFeatures[] = {
    {"SFVF_None", 0}, {"SFVF_Stressed", 1}, {"SFVF_Emphasis", 2}};
// Values 3..39 with no gaps. 3 is the default, and each rate then takes four consecutive values:
// 8-bit mono, 8-bit stereo, 16-bit mono, 16-bit stereo.
constexpr EnumMember kWaveFormats[] = {
    {"WF_Default", 3},           {"WF_8kHz8BitMono", 4},      {"WF_8kHz8BitStereo", 5},
    {"WF_8kHz16BitMono", 6},     {"WF_8kHz16BitStereo", 7},   {"WF_11kHz8BitMono", 8},
    {"WF_11kHz8BitStereo", 9},   {"WF_11kHz16BitMono", 10},   {"WF_11kHz16BitStereo", 11},
    {"WF_12kHz8BitMono", 12},    {"WF_12kHz8BitStereo", 13},  {"WF_12kHz16BitMono", 14},
    {"WF_12kHz16BitStereo", 15}, {"WF_16kHz8BitMono", 16},    {"WF_16kHz8BitStereo", 17},
    {"WF_16kHz16BitMono", 18},   {"WF_16kHz16BitStereo", 19}, {"WF_22kHz8BitMono", 20},
    {"WF_22kHz8BitStereo", 21},  {"WF_22kHz16BitMono", 22},   {"WF_22kHz16BitStereo", 23},
    {"WF_24kHz8BitMono", 24},    {"WF_24kHz8BitStereo", 25},  {"WF_24kHz16BitMono", 26},
    {"WF_24kHz16BitStereo", 27}, {"WF_32kHz8BitMono", 28},    {"WF_32kHz8BitStereo", 29},
    {"WF_32kHz16BitMono", 30},   {"WF_32kHz16BitStereo", 31}, {"WF_44kHz8BitMono", 32},
    {"WF_44kHz8BitStereo", 33},  {"WF_44kHz16BitMono", 34},   {"WF_44kHz16BitStereo", 35},
    {"WF_48kHz8BitMono", 36},    {"WF_48kHz8BitStereo", 37},  {"WF_48kHz16BitMono", 38},
    {"WF_48kHz16BitStereo", 39},
};
// 39 − 3 + 1 = 37, so any gap or extra row in kWaveFormats stops the build.
static_assert(std::size(kWaveFormats) == 37);

// The type names that ParamDesc rows use, such as WAVE_FORMAT_INDEX or SR_UI_DIALOG, refer to
// these entries by name.
constexpr EnumDesc kEnums[] = {
    {"SPEECH_API", kSpeechApi},
    {"SPEECH_STATE", kSpeechState},
    {"VOICECMD_SOURCE", kVoiceCmdSource},
    {"SR_UI_DIALOG", kUiDialog},
    {"SPEECH_INTERFERENCE", kInterferenceKinds},
    {"SPEECH_VISEMETYPE", kVisemes},
    {"SP_VISEMEFEATURE", kVisemeFeatures},
    {"WAVE_FORMAT_INDEX", kWaveFormats},
};

// Display names of WAVE_FORMAT_INDEX 3..39, as property browsers show them.
constexpr const char* kWaveFormatNames[] = {
    "[Default]",
    "PCM 8kHz 8 Bit Mono",
    "PCM 8kHz 8 Bit Stereo",
    "PCM 8kHz 16 Bit Mono",
    "PCM 8kHz 16 Bit Stereo",
    "PCM 11kHz 8 Bit Mono",
    "PCM 11kHz 8 Bit Stereo",
    "PCM 11kHz 16 Bit Mono",
    "PCM 11kHz 16 Bit Stereo",
    "PCM 12kHz 8 Bit Mono",
    "PCM 12kHz 8 Bit Stereo",
    "PCM 12kHz 16 Bit Mono",
    "PCM 12kHz 16 Bit Stereo",
    "PCM 16kHz 8 Bit Mono",
    "PCM 16kHz 8 Bit Stereo",
    "PCM 16kHz 16 Bit Mono",
    "PCM 16kHz 16 Bit Stereo",
    "PCM 22kHz 8 Bit Mono",
    "PCM 22kHz 8 Bit Stereo",
    "PCM 22kHz 16 Bit Mono",
    "PCM 22kHz 16 Bit Stereo",
    "PCM 24kHz 8 Bit Mono",
    "PCM 24kHz 8 Bit Stereo",
    "PCM 24kHz 16 Bit Mono",
    "PCM 24kHz 16 Bit Stereo",
    "PCM 32kHz 8 Bit Mono",
    "PCM 32kHz 8 Bit Stereo",
    "PCM 32kHz 16 Bit Mono",
    "PCM 32kHz 16 Bit Stereo",
    "PCM 44kHz 8 Bit Mono",
    "PCM 44kHz 8 Bit Stereo",
    "PCM 44kHz 16 Bit Mono",
    "PCM 44kHz 16 Bit Stereo",
    "PCM 48kHz 8 Bit Mono",
    "PCM 48kHz 8 Bit Stereo",
    "PCM 48kHz 16 Bit Mono",
    "PCM 48kHz 16 Bit Stereo",
};
// Keeps one display name per wave-format value. This is what lets waveFormatDisplayName index
// kWaveFormatNames by value − 3 without going past the end.
static_assert(std::size(kWaveFormatNames) == std::size(kWaveFormats));

}  // namespace

// Joins the interface, coclass and enumeration tables into the one exported library description,
// flagged LibControl.
const TypeLibDesc kTypeLib = {
    "VOCALITHSPEECHLib", kLibId,      1,          0,     0, "VocalithSpeech 2.0 Type Library",
    LibControl,          kInterfaces, kCoclasses, kEnums};

// Rejects values outside 3..39 with null, then subtracts WF_Default. For example, 18 gives index
// 15, "PCM 16kHz 16 Bit Mono", and 3 gives index 0, "[Default]".
const char* waveFormatDisplayName(int32_t value) {
    if (value < WF_Default || value > WF_48kHz16BitStereo) return nullptr;
    return kWaveFormatNames[value - WF_Default];
}

// Only the two SPEECH_API values have names; any other integer yields null.
const char* speechApiName(int32_t api) {
    return api == MS_SAPI5 ? "MS SAPI 5.1" : api == MS_SAPI4 ? "MS SAPI 4.0" : nullptr;
}

// Each typeDesc returns the static table for its C++ interface, linking the vtable to the DISPID
// rows defined above.
const InterfaceDesc& IVocalithSpeak::typeDesc() {
    return kSpeakDesc;
}
const InterfaceDesc& IVocalithListen::typeDesc() {
    return kListenDesc;
}
const InterfaceDesc& IEnumTTSEngineModes::typeDesc() {
    return kTTSModesDesc;
}
const InterfaceDesc& IEnumSREngineModes::typeDesc() {
    return kSRModesDesc;
}
const InterfaceDesc& ITTSEngineModeInfo::typeDesc() {
    return kTTSInfoDesc;
}
const InterfaceDesc& ISREngineModeInfo::typeDesc() {
    return kSRInfoDesc;
}

}  // namespace vocalith
