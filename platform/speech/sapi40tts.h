#pragma once
// Speech output of the 4.0 speech stand-in (qelsapi40.so), declared as the
// speech back-end uses it: a mode is selected through the TTS enumerator's
// find interface onto an audio destination (a wave-out device or a WAV
// file) and gives a TTS central; texts go to the central as Windows-1252
// bytes, plain or tagged.
//
// Tagged text understands \Mrk=n\ (a bookmark numbered n) and \Pau=ms\ (a
// pause); other tags are passed over, "\\" is a backslash. Word positions
// are byte offsets in the text handed over, tags included.
//
// Threads: an engine sink is called on the thread that registered it, a
// buffer sink on the thread that handed over its text, each through that
// thread's Qt event loop; a thread without a running event loop gets
// nothing. Once a sink is unregistered, or the central released, it is
// called no more.

#include "sapi40modes.h"
#include "audio/waveformat.h"

#include <cstdint>

class QWidget;

namespace qelspeech {

using qelcom::OLECHAR;
using WaveFormatEx = qel::speech::WaveFormat;

// A block of bytes handed over by pointer and size.
struct SData {
    const void* data = nullptr;
    uint32_t size = 0;
};

// Character sets of TextData: only text in the system code page.
enum VoiceCharset : uint32_t {
    CHARSET_TEXT = 0,
};
// TextData flags.
constexpr uint32_t TTSDATAFLAG_TAGGED = 1;

// What AttribChanged names.
enum TTSAttribute : uint32_t {
    TTSNSAC_SPEED = 1,
    TTSNSAC_VOLUME = 2,
};

// Our codes for the 4.0 output (facility 4, interface-defined).
// No mode with that GUID is installed.
constexpr HRESULT TTSERR_INVALIDMODE = qelcom::hr(0x80045220);
// An audio destination that is not one of this module's.
constexpr HRESULT TTSERR_INVALIDAUDIO = qelcom::hr(0x80045221);
// A registration key that names no sink.
constexpr HRESULT TTSERR_INVALIDKEY = qelcom::hr(0x80045222);
// A text in a character set other than CHARSET_TEXT.
constexpr HRESULT TTSERR_INVALIDCHARSET = qelcom::hr(0x80045223);
// The output device or file failed (passed to an engine sink's Error).
constexpr HRESULT TTSERR_AUDIOFAILED = qelcom::hr(0x80045224);

// The engine's notifications. Time stamps are milliseconds of a monotonic
// clock when the notification was raised.
struct ITTSNotifySinkW : IUnknown {
    static constexpr GUID kIid = makeGuid("{2A824406-8DC6-45DF-9B62-6DB741A12DBE}");
    using Base = IUnknown;
    virtual HRESULT AttribChanged(uint32_t attribute) = 0;
    // Output has begun after silence, and has ended with nothing queued.
    virtual HRESULT AudioStart(uint64_t timeStamp) = 0;
    virtual HRESULT AudioStop(uint64_t timeStamp) = 0;
    // A phone is heard: its IPA character, 0 for silence. Of a phone that
    // IPA writes with more than one character, the first (affricates as
    // their ligatures, U+02A7 for t followed by U+0283); stress and length marks left out.
    virtual HRESULT Visual(uint64_t timeStamp, char16_t ipaPhoneme) = 0;
};

struct ITTSNotifySink2W : ITTSNotifySinkW {
    static constexpr GUID kIid = makeGuid("{4BBAFE1D-50CE-44C8-9F5D-CE406A0321C9}");
    using Base = ITTSNotifySinkW;
    virtual HRESULT Error(HRESULT code) = 0;
    virtual HRESULT Warning(HRESULT code) = 0;
    // Not raised by this stand-in (it does not look ahead).
    virtual HRESULT VisualFuture(uint32_t inMs, uint64_t timeStamp, char16_t ipaPhoneme) = 0;
};

// The notifications of one text.
struct ITTSBufNotifySink : IUnknown {
    static constexpr GUID kIid = makeGuid("{B06D651C-15E3-4E6B-87FD-BB774032DB70}");
    using Base = IUnknown;
    virtual HRESULT TextDataStarted(uint64_t timeStamp) = 0;
    // The text is spoken, or was dropped by AudioReset while it was spoken.
    virtual HRESULT TextDataDone(uint64_t timeStamp, uint32_t flags) = 0;
    virtual HRESULT BookMark(uint64_t timeStamp, uint32_t mark) = 0;
    // The word that begins at byteOffset of the text is heard.
    virtual HRESULT WordPosition(uint64_t timeStamp, uint32_t byteOffset) = 0;
};

struct ITTSCentralW : IUnknown {
    static constexpr GUID kIid = makeGuid("{F9B3F1DC-F3E2-49AE-A4F0-2D4614CF21B5}");
    using Base = IUnknown;
    // Queues text (Windows-1252 bytes up to the first 0 or text.size);
    // sink, when given, answers sinkIid and receives the text's
    // notifications. Texts are always spoken asynchronously.
    virtual HRESULT TextData(VoiceCharset charset, uint32_t flags, SData text, IUnknown* sink,
                             const GUID& sinkIid) = 0;
    // Output stops at the next word; queued texts wait.
    virtual HRESULT AudioPause() = 0;
    virtual HRESULT AudioResume() = 0;
    // Ends the text being spoken and drops the queued ones.
    virtual HRESULT AudioReset() = 0;
    // sink answers sinkIid (ITTSNotifySinkW or ITTSNotifySink2W).
    virtual HRESULT Register(IUnknown* sink, const GUID& sinkIid, uint32_t* key) = 0;
    virtual HRESULT UnRegister(uint32_t key) = 0;
};

struct ITTSAttributesW : IUnknown {
    static constexpr GUID kIid = makeGuid("{B491BE20-A2D8-48AF-97CA-5FAAFFD0D617}");
    using Base = IUnknown;
    // One 16-bit level per channel: left in the low word, right in the
    // high one (a mono output takes the louder).
    virtual HRESULT VolumeGet(uint32_t* volume) = 0;
    virtual HRESULT VolumeSet(uint32_t volume) = 0;
    // Words a minute; a value outside 80..449 is set to the nearer end.
    virtual HRESULT SpeedGet(uint32_t* wordsPerMinute) = 0;
    virtual HRESULT SpeedSet(uint32_t wordsPerMinute) = 0;
};

// The mode's own windows, owned by owner when given.
struct ITTSDialogsW : IUnknown {
    static constexpr GUID kIid = makeGuid("{72ED6A1D-6DFB-45A4-AC94-01E6662B816B}");
    using Base = IUnknown;
    virtual HRESULT AboutDlg(QWidget* owner, const OLECHAR* title) = 0;
    virtual HRESULT GeneralDlg(QWidget* owner, const OLECHAR* title) = 0;
    // No lexicon or translation here: E_NOTIMPL.
    virtual HRESULT LexiconDlg(QWidget* owner, const OLECHAR* title) = 0;
    virtual HRESULT TranslateDlg(QWidget* owner, const OLECHAR* title) = 0;
};

// The enumerator's find interface.
struct ITTSFindW : IUnknown {
    static constexpr GUID kIid = makeGuid("{B8F0696A-2C59-4AE0-A6A0-FB75611B133C}");
    using Base = IUnknown;
    // A central for the mode speaking into audio (an MMAudioDest or
    // AudioDestFile of this module); the central holds the audio object.
    virtual HRESULT Select(const GUID& modeId, ITTSCentralW** central, IUnknown* audio) = 0;
};

// Both audio destinations.
struct IAudio : IUnknown {
    static constexpr GUID kIid = makeGuid("{8267C7A6-BCA5-4F84-B5E1-E6B02DE33BEA}");
    using Base = IUnknown;
    // A PCM format record (18 bytes; extra format bytes are not read),
    // applying from the next device open or file.
    virtual HRESULT WaveFormatSet(SData format) = 0;
    virtual HRESULT WaveFormatGet(WaveFormatEx* format) = 0;
};

// A WAV file.
struct IAudioFile : IUnknown {
    static constexpr GUID kIid = makeGuid("{2ECCAD71-181F-4330-BB24-5CE97060F06A}");
    using Base = IUnknown;
    // Creates (or empties) the file that the following texts are written to;
    // a file set before is completed first. flags: none defined (pass 1).
    virtual HRESULT Set(const OLECHAR* fileName, uint32_t flags) = 0;
    // Lets the texts queued for the file finish (unless output is paused),
    // then sets the file's sizes, so that it is complete as it stands.
    virtual HRESULT Flush() = 0;
};

// A view of a central's inner values, for tests: what was asked of it and
// notifications raised as if the engine had.
struct ITTSCentralProbe : IUnknown {
    static constexpr GUID kIid = makeGuid("{9FCAB64A-18DF-4113-82EF-A4654772C53E}");
    using Base = IUnknown;
    // The speed last passed to SpeedSet, before it was brought into range.
    virtual HRESULT SpeedAsked(uint32_t* wordsPerMinute) = 0;
    // The bytes and flags of the last TextData.
    virtual HRESULT LastText(SData* text, uint32_t* flags) = 0;
    // To every registered engine sink, as the engine raises it.
    virtual HRESULT RaiseVisual(char16_t ipaPhoneme) = 0;
    // To the sink of the last text handed over.
    virtual HRESULT RaiseBookMark(uint32_t mark) = 0;
    virtual HRESULT RaiseWordPosition(uint32_t byteOffset) = 0;
};

// The classes of qelsapi40.so beside the enumerators.
constexpr qelcom::CLSID CLSID_MMAudioDest = makeGuid("{6B84E3A8-D813-4DD5-A55D-73FCD26C2A0D}");
constexpr qelcom::CLSID CLSID_AudioDestFile = makeGuid("{FAF8509A-D2D9-4AF4-9A62-2FED11AABCB7}");

}  // namespace qelspeech
