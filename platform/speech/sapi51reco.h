#pragma once
// Recognition of the 5.1 speech stand-in (qelsapi51.so): the recognizers,
// their audio input, the recognition context, grammars and results, declared
// as the speech back-end uses them. Texts are UTF-16; texts handed out come
// from CoTaskMemAlloc and are the caller's to free.
//
// Threads: a context sends its notifications to the thread that created it,
// through that thread's Qt event loop; a thread without a running event loop
// gets none. Once the callback is cleared or the context released, no
// notification arrives.
//
// One recognizer runs one decoder: the command rules of all its grammars
// share one name space, and a grammar file loaded into any of them replaces
// the rules of the file loaded before.

#include "sapi51voice.h"

namespace qelspeech {

// Recognition events (the event ids continue those of sapi51voice.h).
enum SPRECOEVENTENUM : uint16_t {
    SPEI_END_SR_STREAM = 34,
    SPEI_SOUND_START = 35,
    SPEI_SOUND_END = 36,
    SPEI_PHRASE_START = 37,
    SPEI_RECOGNITION = 38,        // lParam: the ISpRecoResult (an object)
    SPEI_HYPOTHESIS = 39,         // lParam: the ISpRecoResult so far
    SPEI_FALSE_RECOGNITION = 43,  // lParam: an ISpRecoResult without words
    SPEI_INTERFERENCE = 44,       // lParam: an SPINTERFERENCE value
    SPEI_REQUEST_UI = 45,
    SPEI_RECO_STATE_CHANGE = 46,
    SPEI_START_SR_STREAM = 48,
    SPEI_RECO_OTHER_CONTEXT = 49,
};
constexpr ULONGLONG speechEventBit(SPRECOEVENTENUM id) {
    return ULONGLONG(1) << id;
}

// What an interference event's lParam says.
enum SPINTERFERENCE : uint32_t {
    SPINTERFERENCE_NONE = 0,
    SPINTERFERENCE_NOISE = 1,
    SPINTERFERENCE_NOSIGNAL = 2,
    SPINTERFERENCE_TOOLOUD = 3,
    SPINTERFERENCE_TOOQUIET = 4,
    SPINTERFERENCE_TOOFAST = 5,
    SPINTERFERENCE_TOOSLOW = 6,
};

enum SPRECOSTATE : uint32_t {
    SPRST_INACTIVE = 0,  // the input is let go
    SPRST_ACTIVE = 1,    // the input runs while a rule or dictation is active
};

enum SPRULESTATE : uint32_t {
    SPRS_INACTIVE = 0,
    SPRS_ACTIVE = 1,
};

enum SPGRAMMARSTATE : uint32_t {
    SPGS_DISABLED = 0,
    SPGS_ENABLED = 1,
};

enum SPLOADOPTIONS : uint32_t {
    SPLO_STATIC = 0,
    SPLO_DYNAMIC = 1,  // the loaded rules can be changed in code afterwards
};

enum SPAUDIOOPTIONS : uint32_t {
    SPAO_NONE = 0,
    SPAO_RETAIN_AUDIO = 1,  // accepted; results carry no audio here
};

enum SPWORDTYPE : uint32_t {
    SPWT_DISPLAY = 0,
    SPWT_LEXICAL = 1,
    SPWT_PRONUNCIATION = 2,
};

// Rule attributes given to GetRule.
enum : uint32_t {
    SPRAF_TopLevel = 1,
    SPRAF_Active = 2,  // a state change of all rules (null name) reaches it
    SPRAF_Dynamic = 32,
};

// A rule's initial state; null as the end state of a transition means the
// rule's end.
struct SPSTATEHANDLE__;
using SPSTATEHANDLE = SPSTATEHANDLE__*;

// A native window id: looked up among the process's windows, never used as
// a pointer. An unknown id means no owner.
using HWND = uintptr_t;

// The engine dialog the stand-in shows (others are not supported).
inline constexpr const char16_t* SPDUI_EngineProperties = u"EngineProperties";

constexpr ULONG SP_GETWHOLEPHRASE = 0xFFFFFFFF;

// Our codes for recognition (facility 4, interface-defined).
// A compiled grammar file: only the XML form is read.
constexpr HRESULT SPERR_UNSUPPORTED_GRAMMAR = qelcom::hr(0x80045220);
// XML that is not a grammar this stand-in reads (the text is logged nowhere:
// the grammar's GetLastLoadError is not offered).
constexpr HRESULT SPERR_INVALID_GRAMMAR = qelcom::hr(0x80045221);
// A word not in the dictionary for which no pronunciation could be made.
constexpr HRESULT SPERR_WORD_NOT_PRONOUNCEABLE = qelcom::hr(0x80045222);
constexpr HRESULT SPERR_RULE_NOT_FOUND = qelcom::hr(0x80045223);
constexpr HRESULT SPERR_NOT_TOPLEVEL_RULE = qelcom::hr(0x80045224);
// Rule references that expand too far or refer back to their own rule.
constexpr HRESULT SPERR_GRAMMAR_TOO_LARGE = qelcom::hr(0x80045225);
// The recognizer's model is missing or the decoder refused it.
constexpr HRESULT SPERR_ENGINE_FAILED = qelcom::hr(0x80045226);

struct ISpRecoResult : IUnknown {
    static constexpr GUID kIid = makeGuid("{34301E4D-83B3-403F-8A9E-B8842982E7AF}");
    using Base = IUnknown;
    // The words first..first+count-1 (count SP_GETWHOLEPHRASE: to the end;
    // first SP_GETWHOLEPHRASE: all of them), separated by spaces; S_FALSE and an empty text when
    // there are none. displayAttributes may be null.
    virtual HRESULT GetText(ULONG first, ULONG count, int useTextReplacements, OLECHAR** text,
                            uint8_t* displayAttributes) = 0;
};

struct ISpRecoGrammar : IUnknown {
    static constexpr GUID kIid = makeGuid("{C0CBF720-90FB-4F9B-A3C6-91597678150D}");
    using Base = IUnknown;
    virtual HRESULT GetGrammarId(ULONGLONG* id) = 0;
    // Grammars are always enabled here.
    virtual HRESULT GetGrammarState(SPGRAMMARSTATE* state) = 0;
    // Finds a rule by its exact name (rule ids are not offered: 0), or makes
    // it with SPRAF_* attributes when create is set; SPERR_RULE_NOT_FOUND.
    virtual HRESULT GetRule(const OLECHAR* name, ULONG ruleId, uint32_t attributes, int create,
                            SPSTATEHANDLE* initialState) = 0;
    // Empties the rule; the change applies at Commit.
    virtual HRESULT ClearRule(SPSTATEHANDLE state) = 0;
    // From a rule's initial state to its end (to null) only: the words of
    // text split at any of the separators (null: white space). A word not in
    // the dictionary is given a pronunciation, or the whole item is refused
    // with SPERR_WORD_NOT_PRONOUNCEABLE. The change applies at Commit.
    virtual HRESULT AddWordTransition(SPSTATEHANDLE from, SPSTATEHANDLE to, const OLECHAR* text,
                                      const OLECHAR* separators, SPWORDTYPE type, float weight,
                                      const void* propertyInfo) = 0;
    virtual HRESULT Commit(uint32_t reserved) = 0;
    // An XML grammar file; its rules replace those of the file loaded
    // before and start inactive. A file that fails leaves the rules as they were.
    virtual HRESULT LoadCmdFromFile(const OLECHAR* fileName, SPLOADOPTIONS options) = 0;
    // A null name: every top-level rule with SPRAF_Active (TOPLEVEL="ACTIVE").
    virtual HRESULT SetRuleState(const OLECHAR* name, void* reserved, SPRULESTATE state) = 0;
    // Only the general topic (null or empty); the language model is read at
    // the first activation.
    virtual HRESULT LoadDictation(const OLECHAR* topic, SPLOADOPTIONS options) = 0;
    virtual HRESULT SetDictationState(SPRULESTATE state) = 0;
};

struct ISpRecognizer;

struct ISpRecoContext : ISpEventSource {
    static constexpr GUID kIid = makeGuid("{10EE5998-9CD6-45D1-806C-2C444EEA343E}");
    using Base = ISpEventSource;
    virtual HRESULT GetRecognizer(ISpRecognizer** recognizer) = 0;
    virtual HRESULT CreateGrammar(ULONGLONG grammarId, ISpRecoGrammar** grammar) = 0;
    // Accepted; results carry one phrase.
    virtual HRESULT SetMaxAlternates(ULONG count) = 0;
    virtual HRESULT SetAudioOptions(SPAUDIOOPTIONS options, const GUID* formatId,
                                    const WAVEFORMATEX* format) = 0;
};

struct ISpRecognizer : IUnknown {
    static constexpr GUID kIid = makeGuid("{BE574180-0EDA-4789-BA4D-D92A3C29DD07}");
    using Base = IUnknown;
    // A recognizer token of this stand-in: its "ModelFolder", "Dictionary"
    // and "LanguageModel" values name the model. Only before the first context.
    virtual HRESULT SetRecognizer(ISpObjectToken* token) = 0;
    virtual HRESULT GetRecognizer(ISpObjectToken** token) = 0;
    // An SpMMAudioIn of this module; null: the default input device. Input
    // is converted to the model's 16 kHz 16-bit mono.
    virtual HRESULT SetInput(IUnknown* input, int allowFormatChanges) = 0;
    virtual HRESULT CreateRecoContext(ISpRecoContext** context) = 0;
    virtual HRESULT GetRecoState(SPRECOSTATE* state) = 0;
    virtual HRESULT SetRecoState(SPRECOSTATE state) = 0;
    // Only SPDUI_EngineProperties: a small read-only window with the model
    // and the input device, modal over owner when that names a window.
    virtual HRESULT IsUISupported(const OLECHAR* typeOfUI, void* extraData, ULONG extraDataSize,
                                  int* supported) = 0;
    virtual HRESULT DisplayUI(HWND owner, const OLECHAR* title, const OLECHAR* typeOfUI,
                              void* extraData, ULONG extraDataSize) = 0;
};

}  // namespace qelspeech
