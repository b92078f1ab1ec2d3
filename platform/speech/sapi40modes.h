#pragma once
// The mode enumerators of the 4.0 speech interfaces, as the stand-in offers
// them (qelsapi40.so), and their fixed-layout mode records. Each installed
// engine mode is one record; a mode is named by its mode GUID.

#include "interfaces.h"

namespace qelspeech {

using qelcom::GUID;
using qelcom::HRESULT;
using qelcom::IUnknown;
using qelcom::makeGuid;
using qelcom::ULONG;

constexpr int kModeText = 262;    // characters of a name field
constexpr int kDialectText = 64;  // characters of the dialect field

struct ModeLanguage {
    uint16_t languageId = 0;
    char16_t dialect[kDialectText] = {};
};

struct TTSModeRecord {
    GUID engineId;
    char16_t manufacturerName[kModeText] = {};
    char16_t productName[kModeText] = {};
    GUID modeId;
    char16_t modeName[kModeText] = {};
    ModeLanguage language;
    char16_t speaker[kModeText] = {};
    char16_t style[kModeText] = {};
    uint16_t gender = 0;
    uint16_t age = 0;
    uint32_t features = 0;
    uint32_t interfaces = 0;
    uint32_t engineFeatures = 0;
};

struct SRModeRecord {
    GUID engineId;
    char16_t manufacturerName[kModeText] = {};
    char16_t productName[kModeText] = {};
    GUID modeId;
    char16_t modeName[kModeText] = {};
    ModeLanguage language;
    uint32_t sequencing = 0;
    uint32_t maxWordsVocab = 0;
    uint32_t maxWordsState = 0;
    uint32_t grammars = 0;
    uint32_t features = 0;
    uint32_t interfaces = 0;
    uint32_t engineFeatures = 0;
};

// Genders and sequencing values of the records.
constexpr uint16_t kGenderNeutral = 0;
constexpr uint16_t kGenderFemale = 1;
constexpr uint16_t kGenderMale = 2;
constexpr uint32_t kSequencingDiscrete = 0;
constexpr uint32_t kSequencingContinuous = 1;
// Grammar kinds a recognizer mode understands.
constexpr uint32_t kGrammarCommands = 1;
constexpr uint32_t kGrammarDictation = 2;

// Walks the installed text-to-speech modes (a snapshot taken at creation).
struct ITTSEnumW : IUnknown {
    static constexpr GUID kIid = makeGuid("{0EF46CE4-8FAA-453C-A2B9-CD1A0B42C79E}");
    using Base = IUnknown;
    // Copies up to count records; S_FALSE when fewer were left.
    virtual HRESULT Next(ULONG count, TTSModeRecord* records, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(ITTSEnumW** out) = 0;
};

struct ISREnumW : IUnknown {
    static constexpr GUID kIid = makeGuid("{B366597A-40EC-48AA-9F05-5E0325EF4FDE}");
    using Base = IUnknown;
    virtual HRESULT Next(ULONG count, SRModeRecord* records, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(ISREnumW** out) = 0;
};

// A wave device of an audio source or destination by number, -1 (all bits
// set) being the wave mapper. Devices open when first used, so a device
// that cannot be opened can still be chosen.
struct IAudioMultiMediaDevice : IUnknown {
    static constexpr GUID kIid = makeGuid("{1F9F1AAD-1B82-468E-916B-415820887F1B}");
    using Base = IUnknown;
    virtual HRESULT DeviceNumGet(uint32_t* device) = 0;
    // E_INVALIDARG for a number that names no device.
    virtual HRESULT DeviceNumSet(uint32_t device) = 0;
};

// Where qelsapi40.so keeps its modes: one key per mode, named by its mode GUID.
inline constexpr const char* kTTSModesKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\QEL\\Speech40\\TextToSpeech";
inline constexpr const char* kSRModesKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\QEL\\Speech40\\Recognition";

// The enumerator classes of qelsapi40.so.
constexpr qelcom::CLSID CLSID_TTSEnumerator = makeGuid("{B67CDD2B-31A4-4328-B122-E87CE0DDED51}");
constexpr qelcom::CLSID CLSID_SREnumerator = makeGuid("{45772A6A-3164-4527-911C-99923B370A49}");

}  // namespace qelspeech
