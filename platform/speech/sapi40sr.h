#pragma once
// The recognition side of the 4.0 speech interfaces, as qelsapi40.so offers
// them: a recognizer mode is selected by its mode GUID through the SR
// enumerator, listening on a wave-in audio source; grammars are loaded into
// its central object, command grammars from the text form that the grammar
// compiler reads. Notifications reach the sinks on the thread that
// registered them (engine sinks) or loaded the grammar (grammar sinks).

#include "sapi40modes.h"

namespace qelspeech {

using qelcom::OLECHAR;
using qelcom::REFIID;
using DWORD = uint32_t;
using QWORD = uint64_t;
using WORD = uint16_t;
using BOOL = int32_t;
// A window by its system id (QWidget::winId()); 0 for none.
using WindowId = uintptr_t;

// Wave-in device numbers of an MMAudioSource: 0..count-1, or the mapper.
constexpr DWORD kAudioMapper = 0xFFFFFFFF;

// What a recognised phrase holds: its words in order.
struct SRWordW {
    DWORD number = 0;  // position in the phrase, from 1
    const OLECHAR* text = nullptr;
};
struct SRPhraseW {
    DWORD wordCount = 0;
    const SRWordW* words = nullptr;
};

// Flags of a phrase finish.
constexpr DWORD kPhraseRecognized = 1;   // words were recognised
constexpr DWORD kPhraseThisGrammar = 2;  // by the grammar the sink belongs to

struct ISRGramNotifySinkW : IUnknown {
    static constexpr GUID kIid = makeGuid("{E1E3CFAF-082C-4E85-9EEE-C559C6BE7650}");
    using Base = IUnknown;
    virtual HRESULT PhraseStart(QWORD begin) = 0;
    // phrase is null for an utterance in which nothing was recognised.
    virtual HRESULT PhraseFinish(DWORD flags, QWORD begin, QWORD end, const SRPhraseW* phrase,
                                 IUnknown* results) = 0;
};

// Interference types of the engine sink.
enum SRInterference : DWORD {
    kInterferenceNoise = 1,
    kInterferenceNoSignal = 2,  // the audio source could not be opened
    kInterferenceTooLoud = 3,
    kInterferenceTooQuiet = 4,
    kInterferenceAudioDataStopped = 5,  // sound ended
    kInterferenceAudioDataStarted = 6,  // sound started
    kInterferenceAudioStarted = 7,      // the source started delivering
    kInterferenceAudioStopped = 8,      // the source stopped
};

struct ISRNotifySinkW : IUnknown {
    static constexpr GUID kIid = makeGuid("{9D18700F-0D98-4193-B298-E23ECBEA99AE}");
    using Base = IUnknown;
    virtual HRESULT AttribChanged(DWORD attribute) = 0;
    virtual HRESULT Interference(QWORD begin, QWORD end, DWORD type) = 0;
    virtual HRESULT Sound(QWORD begin, QWORD end) = 0;
    virtual HRESULT UtteranceBegin(QWORD begin) = 0;
    virtual HRESULT UtteranceEnd(QWORD begin, QWORD end) = 0;
    virtual HRESULT VUMeter(QWORD time, WORD level) = 0;
};

struct ISRNotifySink2W : ISRNotifySinkW {
    static constexpr GUID kIid = makeGuid("{E75EEF82-0E02-4F5C-B05C-353B4F934EC9}");
    using Base = ISRNotifySinkW;
    virtual HRESULT Training(DWORD training) = 0;
};

// Grammar formats of ISRCentralW::GrammarLoad.
constexpr DWORD kGrammarFormatCFG = 0;  // the compiler's output
constexpr DWORD kGrammarFormatDictation = 2;

// A loaded grammar. Grammars start inactive; window and info are not used.
struct ISRGramCommonW : IUnknown {
    static constexpr GUID kIid = makeGuid("{6A997732-1259-4CD6-97E9-6452F322CF50}");
    using Base = IUnknown;
    virtual HRESULT Activate(WindowId window, BOOL autoPause, const OLECHAR* info) = 0;
    virtual HRESULT Deactivate(const OLECHAR* info) = 0;
};

struct ISRCentralW : IUnknown {
    static constexpr GUID kIid = makeGuid("{665B63DD-A286-4237-8518-94F1F3FE1A0C}");
    using Base = IUnknown;
    // sink must answer sinkIid as ISRGramNotifySinkW; *grammar answers
    // ISRGramCommonW.
    virtual HRESULT GrammarLoad(DWORD format, const void* data, DWORD size, IUnknown* sink,
                                REFIID sinkIid, IUnknown** grammar) = 0;
    // sink must answer iid as ISRNotifySinkW (or its second version).
    virtual HRESULT Register(IUnknown* sink, REFIID iid, DWORD* key) = 0;
    virtual HRESULT UnRegister(DWORD key) = 0;
};

// The mode's dialogs; owner may be 0. Only the general dialog is offered,
// the others return E_NOTIMPL.
struct ISRDialogsW : IUnknown {
    static constexpr GUID kIid = makeGuid("{85120D73-051D-4EBD-851E-833D8B4216F0}");
    using Base = IUnknown;
    virtual HRESULT GeneralDlg(WindowId owner, const OLECHAR* title) = 0;
    virtual HRESULT LexiconDlg(WindowId owner, const OLECHAR* title) = 0;
    virtual HRESULT TrainGeneralDlg(WindowId owner, const OLECHAR* title) = 0;
    virtual HRESULT TrainMicDlg(WindowId owner, const OLECHAR* title) = 0;
};

// The SR enumerator's find interface.
struct ISRFindW : IUnknown {
    static constexpr GUID kIid = makeGuid("{AC42833A-520A-4525-9A5B-710B9A86006B}");
    using Base = IUnknown;
    // audio: an IAudioMultiMediaDevice of this module. E_INVALIDARG for a
    // mode that is not registered or an audio source we cannot use.
    virtual HRESULT Select(const GUID& modeId, ISRCentralW** central, IUnknown* audio) = 0;
};

// The grammar compiler: reads the text form, compiles it and loads the result
// into a central object. The text form:
//   [Grammar]
//   type=cfg
//   [(Commands)]
//   1=first phrase
//   2=second phrase
// Each "[(name)]" section is one rule whose values are its phrases; the keys
// only order them. Lines starting with ";" and blank lines are passed over.
struct ISTGramComp : IUnknown {
    static constexpr GUID kIid = makeGuid("{D07B4E3D-EF31-4D2A-AF2B-55F3692E0934}");
    using Base = IUnknown;
    // Wide text of size bytes: at most size / 2 characters, up to a terminator.
    virtual HRESULT FromMemory(const void* data, DWORD size) = 0;
    virtual HRESULT FromFile(const OLECHAR* path) = 0;
    virtual HRESULT IsCompiled(BOOL* compiled) = 0;
    // errors (may be null) receives a CoTaskMem text on failure.
    virtual HRESULT Compile(OLECHAR** errors) = 0;
    virtual HRESULT GrammarLoad(IUnknown* central, IUnknown* sink, REFIID sinkIid,
                                IUnknown** grammar) = 0;
};

constexpr qelcom::CLSID CLSID_MMAudioSource = makeGuid("{41E2D2CC-E2CC-429B-93F6-8AE9510FA440}");
constexpr qelcom::CLSID CLSID_STGramComp = makeGuid("{746C6316-4A0A-4644-9D1A-37DD7C8802BB}");

}  // namespace qelspeech
