/*
 * Fixes the library's identity (library, class and event IDs), the enumerations, and the
 * pure-virtual dual interfaces that the controls and collections implement. typelibrary.cpp
 * describes the same types: each interface's static typeDesc returns its InterfaceDesc, whose rows
 * bind DISPIDs to these methods, and kEnums repeats every enumerator value. The declaration order
 * of virtual methods is the vtable layout, so a method inserted anywhere but the end moves every
 * later slot. Enumerator values and kIid constants must stay equal to their type-library
 * counterparts.
 */
#pragma once
// VOCALITHSPEECHLib: identifiers, enumerations and the dual interfaces of
// the speech library, in vtable order. The type library tables
// (typelibrary.cpp) give each member its DISPID; the DISPIDs of a few
// interfaces skip numbers, the vtables do not.

#include "dispatch.h"

namespace vocalith {

using namespace qelcom;

// A 32-bit truth value: 1 is true, 0 false (not VARIANT_BOOL).
using BOOL = int32_t;

// The identifier kTypeLib registers the library under.
constexpr GUID kLibId = makeGuid("{F3B45F0C-B295-48A3-89B7-98BBD5FFC4A4}");

// The two control class IDs differ only in their final digit. Both carry CoclassControl in
// kCoclasses.
constexpr CLSID CLSID_VocalithSpeak = makeGuid("{131FE04C-1D39-4205-AB75-5F9834E754AB}");
constexpr CLSID CLSID_VocalithListen = makeGuid("{131FE04C-1D39-4205-AB75-5F9834E754AA}");
constexpr CLSID CLSID_EnumTTSEngineModes = makeGuid("{A2F91A90-18DA-4B7C-927C-462295C2F57E}");
constexpr CLSID CLSID_TTSEngineModeInfo = makeGuid("{24167200-ABA7-4763-A0C3-11F92D0C2D41}");
constexpr CLSID CLSID_EnumSREngineModes = makeGuid("{CBDB0FD2-6714-415A-A39E-15373FC9E47B}");
constexpr CLSID CLSID_SREngineModeInfo = makeGuid("{056609BA-7C18-48C9-A6EA-51FFABAA2C86}");
constexpr CLSID CLSID_TTSConfigure = makeGuid("{61E0C56E-BFC9-48B0-A35B-F1C3E0779A17}");
constexpr CLSID CLSID_SRConfigure = makeGuid("{923E743E-6F3F-4313-84B7-E4A48D28CC78}");

// Used only by the dispatch-only event descriptors; no C++ interface declares these IIDs.
constexpr IID IID__IVocalithSpeakEvents = makeGuid("{05AEDA9B-B52C-43D4-A719-B96EA94DEF7F}");
constexpr IID IID__IVocalithListenEvents = makeGuid("{BD13F81A-FC78-4EDD-B310-702A90536DFF}");

// Used by get_API_Type on both mode records and by IVocalithEngineApi. speechApiName names only
// these two values.
enum SPEECH_API : int32_t { MS_SAPI4 = 0, MS_SAPI5 = 1 };
enum SPEECH_STATE : int32_t { SP_Idle = 0, SP_IsSpeaking = 1, SP_Paused = 2 };
enum VOICECMD_SOURCE : int32_t {
    VCMD_SOURCE_LIST = 1,
    VCMD_SOURCE_CFGXML = 2,
    VCMD_SOURCE_LISTANDCFGXML = 3
};
// Passed to DisplayUI and IsUISupported; the values run 0..6 without gaps.
enum SR_UI_DIALOG : int32_t {
    SR_UI_AddRemoveWord = 0,
    SR_UI_UserTraining = 1,
    SR_UI_MicTraining = 2,
    SR_UI_RecoProfileProperties = 3,
    SR_UI_AudioProperties = 4,
    SR_UI_AudioVolume = 5,
    SR_UI_EngineProperties = 6
};
enum SPEECH_INTERFERENCE : int32_t {
    SI_None = 0,
    SI_Noise = 1,
    SI_NoSI_gnal = 2,
    SI_TooLoud = 3,
    SI_TooQuiet = 4,
    SI_TooFast = 5,
    SI_TooSlow = 6
};
// SVT_0 .. SVT_21: the viseme numbers themselves.
enum SPEECH_VISEMETYPE : int32_t {};
// Also repeated as kVisemeFeatures in the type library.
enum SP_VISEMEFEATURE : int32_t { SFVF_None = 0, SFVF_Stressed = 1, SFVF_Emphasis = 2 };
// 3 the engine's default; 4..39 PCM formats, rates 8..48 kHz, each as
// 8-bit mono, 8-bit stereo, 16-bit mono, 16-bit stereo.
enum WAVE_FORMAT_INDEX : int32_t { WF_Default = 3, WF_8kHz8BitMono = 4, WF_48kHz16BitStereo = 39 };

// Forward declarations let get_EngineModes on the two controls name the collection types before
// they are defined below.
struct IEnumTTSEngineModes;
struct IEnumSREngineModes;

// Each method returning a script-visible value takes a trailing out pointer, which the type
// library marks as the retval parameter.
struct IVocalithSpeak : IDispatch {
    static constexpr GUID kIid = makeGuid("{A402E25A-1182-48CF-A64C-DB61EDDFE69E}");
    using Base = IDispatch;
    static const InterfaceDesc& typeDesc();
    // The HRESULT reports the call itself; the BOOL out value carries the 1-or-0 result that
    // scripts see.
    virtual HRESULT Speak(BSTR Text, BOOL* retvalue) = 0;
    virtual HRESULT Pause(BOOL* retvalue) = 0;
    virtual HRESULT Resume(BOOL* retvalue) = 0;
    virtual HRESULT Stop(BOOL Gracefully, BOOL* retvalue) = 0;
    // Write-only: there is no get_DeviceID, matching the single Put row for DISPID 5.
    virtual HRESULT put_DeviceID(int32_t value) = 0;
    virtual HRESULT get_Device(BSTR* value) = 0;
    virtual HRESULT put_Device(BSTR value) = 0;
    virtual HRESULT SpeakToFile(BSTR sText, BSTR OutputFileName, BOOL* retvalue) = 0;
    virtual HRESULT get_Format(WAVE_FORMAT_INDEX* value) = 0;
    virtual HRESULT put_Format(WAVE_FORMAT_INDEX value) = 0;
    virtual HRESULT get_Status(SPEECH_STATE* value) = 0;
    virtual HRESULT get_CurrEngineMode(BSTR* value) = 0;
    virtual HRESULT put_CurrEngineMode(BSTR value) = 0;
    // Returns the collection interface described by kTTSModesDesc.
    virtual HRESULT get_EngineModes(IEnumTTSEngineModes** value) = 0;
    virtual HRESULT get_Rate(int32_t* value) = 0;
    virtual HRESULT put_Rate(int32_t value) = 0;
    virtual HRESULT get_Volume(int32_t* value) = 0;
    virtual HRESULT put_Volume(int32_t value) = 0;
    virtual HRESULT get_IsTaggedText(BOOL* value) = 0;
    virtual HRESULT put_IsTaggedText(BOOL value) = 0;
    // Exposed to scripts as a plain IUnknown.
    virtual HRESULT get_InternalTTSInterface(IUnknown** value) = 0;
    virtual HRESULT get_ReserveProp1(int32_t* value) = 0;
    virtual HRESULT put_ReserveProp1(int32_t value) = 0;
    virtual HRESULT get_ReserveProp2(BSTR* value) = 0;
    virtual HRESULT put_ReserveProp2(BSTR value) = 0;
    virtual HRESULT get_ReserveProp3(BSTR* value) = 0;
    virtual HRESULT put_ReserveProp3(BSTR value) = 0;
    virtual HRESULT get_SpeakIsAsync(BOOL* value) = 0;
    virtual HRESULT put_SpeakIsAsync(BOOL value) = 0;
    virtual HRESULT ShowConfigureDialog(BSTR Caption) = 0;
    // Write-only, taking any IUnknown.
    virtual HRESULT put_Destination(IUnknown* value) = 0;
    // The address of a plain PCM format (18 bytes, no extra bytes); scripts
    // cannot pass one (E_INVALIDARG through Invoke).
    virtual HRESULT put_FormatEx(intptr_t value) = 0;
};

// Same conventions as IVocalithSpeak: BOOL out values for results and BSTR for text.
struct IVocalithListen : IDispatch {
    static constexpr GUID kIid = makeGuid("{7D4103CC-07C6-4B94-AC9F-10DE78D6D70C}");
    using Base = IDispatch;
    static const InterfaceDesc& typeDesc();
    virtual HRESULT DictationStart(BOOL* retvalue) = 0;
    virtual HRESULT DictationStop(BOOL* retvalue) = 0;
    // VoiceCmdSource arrives as a VOICECMD_SOURCE value (1..3). From script it defaults to 3.
    virtual HRESULT VoiceCmdStart(VOICECMD_SOURCE VoiceCmdSource, BOOL* retvalue) = 0;
    virtual HRESULT VoiceCmdStop(VOICECMD_SOURCE VoiceCmdSource, BOOL* retvalue) = 0;
    virtual HRESULT put_VoiceCmdFile(BSTR value) = 0;
    virtual HRESULT put_VoiceCmdList(BSTR value) = 0;
    virtual HRESULT ListenStop(BOOL IsFreeEngine, BOOL* retvalue) = 0;
    // OwnerWindow is carried as a 32-bit integer, and the dialog is chosen by SR_UI_DIALOG.
    virtual HRESULT DisplayUI(int32_t OwnerWindow, BSTR Title, SR_UI_DIALOG TypeOfDlg,
                              BOOL* retvalue) = 0;
    virtual HRESULT IsUISupported(SR_UI_DIALOG TypeOfDlg, BOOL* retvalue) = 0;
    virtual HRESULT get_InternalSRInterface(IUnknown** value) = 0;
    virtual HRESULT put_DeviceID(int32_t value) = 0;
    virtual HRESULT get_Device(BSTR* value) = 0;
    virtual HRESULT put_Device(BSTR value) = 0;
    virtual HRESULT get_CurrEngineMode(BSTR* value) = 0;
    virtual HRESULT put_CurrEngineMode(BSTR value) = 0;
    virtual HRESULT get_EngineModes(IEnumSREngineModes** value) = 0;
    virtual HRESULT ShowConfigureDialog(BSTR Caption) = 0;
    virtual HRESULT get_ReserveProp1(int32_t* value) = 0;
    virtual HRESULT put_ReserveProp1(int32_t value) = 0;
    virtual HRESULT get_ReserveProp2(BSTR* value) = 0;
    virtual HRESULT put_ReserveProp2(BSTR value) = 0;
    virtual HRESULT get_ReserveProp3(BSTR* value) = 0;
    virtual HRESULT put_ReserveProp3(BSTR value) = 0;
    virtual HRESULT put_Source(IUnknown* value) = 0;
};

// Getters only: a mode record is filled through IModeFill on the owner's side and read here.
struct ITTSEngineModeInfo : IDispatch {
    static constexpr GUID kIid = makeGuid("{09D9FD3E-5498-4813-8D78-0A2FEAEC10AE}");
    using Base = IDispatch;
    static const InterfaceDesc& typeDesc();
    virtual HRESULT get_EngineGUID(BSTR* value) = 0;
    virtual HRESULT get_ProductName(BSTR* value) = 0;
    virtual HRESULT get_ManufacturerName(BSTR* value) = 0;
    virtual HRESULT get_ModeGUID(BSTR* value) = 0;
    virtual HRESULT get_ModeName(BSTR* value) = 0;
    virtual HRESULT get_Language(BSTR* value) = 0;
    virtual HRESULT get_Speaker(BSTR* value) = 0;
    virtual HRESULT get_Style(BSTR* value) = 0;
    virtual HRESULT get_Gender(int32_t* value) = 0;
    virtual HRESULT get_Features(int32_t* value) = 0;
    virtual HRESULT get_Interfaces(int32_t* value) = 0;
    virtual HRESULT get_EngineFeatures(int32_t* value) = 0;
    virtual HRESULT get_LanguageID(int32_t* value) = 0;
    virtual HRESULT get_Age(int32_t* value) = 0;
    virtual HRESULT get_Name(BSTR* value) = 0;
    virtual HRESULT get_API_Type(SPEECH_API* value) = 0;
};

// Shares slots 1–6 and 10–16 in meaning with ITTSEngineModeInfo, but they are separate interfaces
// with distinct IIDs.
struct ISREngineModeInfo : IDispatch {
    static constexpr GUID kIid = makeGuid("{329FA5A9-D3AF-4BB2-BAF2-81D1A5B8404D}");
    using Base = IDispatch;
    static const InterfaceDesc& typeDesc();
    virtual HRESULT get_EngineGUID(BSTR* value) = 0;
    virtual HRESULT get_ProductName(BSTR* value) = 0;
    virtual HRESULT get_ManufacturerName(BSTR* value) = 0;
    virtual HRESULT get_ModeGUID(BSTR* value) = 0;
    virtual HRESULT get_ModeName(BSTR* value) = 0;
    virtual HRESULT get_Language(BSTR* value) = 0;
    virtual HRESULT get_Sequencing(int32_t* value) = 0;
    virtual HRESULT get_MaxWordsVocab(int32_t* value) = 0;
    virtual HRESULT get_MaxWordsState(int32_t* value) = 0;
    virtual HRESULT get_Features(int32_t* value) = 0;
    virtual HRESULT get_Interfaces(int32_t* value) = 0;
    virtual HRESULT get_EngineFeatures(int32_t* value) = 0;
    virtual HRESULT get_LanguageID(int32_t* value) = 0;
    virtual HRESULT get_Grammars(int32_t* value) = 0;
    virtual HRESULT get_Name(BSTR* value) = 0;
    virtual HRESULT get_API_Type(SPEECH_API* value) = 0;
};

// The two collections share their shape; Add and Remove follow Init in the
// vtable only.
template <class Info>
struct IEnumEngineModes : IDispatch {
    // Index is taken by value as a VARIANT, as declared in the kTTSItem and kSRItem rows.
    virtual HRESULT Item(VARIANT Index, Info** retvalue) = 0;
    virtual HRESULT get_Count(int32_t* value) = 0;
    virtual HRESULT get__NewEnum(IUnknown** value) = 0;
    virtual HRESULT Init() = 0;
    // Add and Remove sit after Init in the vtable but have no dispatch rows, so only C++ callers
    // holding the interface can use them.
    virtual HRESULT Add(Info* mode) = 0;
    virtual HRESULT Remove(int32_t index) = 0;
};

// Base names IDispatch rather than the template, which has no kIid or typeDesc of its own.
struct IEnumTTSEngineModes : IEnumEngineModes<ITTSEngineModeInfo> {
    static constexpr GUID kIid = makeGuid("{01A673D9-DC7A-4969-8AA7-DCDE0B3F042D}");
    using Base = IDispatch;
    static const InterfaceDesc& typeDesc();
};

struct IEnumSREngineModes : IEnumEngineModes<ISREngineModeInfo> {
    static constexpr GUID kIid = makeGuid("{FE022050-9E66-47D5-95B4-9BE4DBD23A79}");
    using Base = IDispatch;
    static const InterfaceDesc& typeDesc();
};

// The engine generation a control uses (SPEECH_API), for the configuration
// pages; module-private, in no type library and not registered.
struct IVocalithEngineApi : IUnknown {
    // Found only through QueryInterface with this IID.
    static constexpr GUID kIid = makeGuid("{8B49E426-AE80-44F7-A772-3463BEC0EBC1}");
    using Base = IUnknown;
    // Uses the same SPEECH_API values (0 and 1) that get_API_Type reports on the mode records.
    virtual HRESULT GetApi(SPEECH_API* api) = 0;
    virtual HRESULT SetApi(SPEECH_API api) = 0;
};

}  // namespace vocalith
