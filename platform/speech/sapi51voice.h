#pragma once
// Speech output of the 5.1 speech stand-in (qelsapi51.so): the voice, the
// wave-out object and the file stream, declared as the speech back-end uses
// them. Texts are UTF-16. Memory handed out (formats, event strings, the
// last bookmark) comes from CoTaskMemAlloc and is the caller's to free.
//
// Threads: a voice sends its notifications to the thread that created it,
// through that thread's Qt event loop; a thread without a running event loop
// gets none. Once the callback is cleared (a null function) or the voice is
// released, no notification arrives.

#include "audio/waveformat.h"
#include "sapi51tokens.h"

#include <cstdint>

namespace qelspeech {

using qelcom::LONG;
using qelcom::REFIID;

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using ULONGLONG = uint64_t;
using WAVEFORMATEX = qel::speech::WaveFormat;

// Stream formats are named by a format id and, for wave audio, a wave format.
constexpr GUID SPDFID_WaveFormatEx = makeGuid("{57460C31-2742-47E1-BD8C-956DFC1DCBB1}");

// Our codes (facility 4, interface-defined).
// The audio output failed (the device could not be opened or written).
constexpr HRESULT SPERR_AUDIO_FAILED = qelcom::hr(0x80045210);
// A binding mode or format this stand-in does not offer.
constexpr HRESULT SPERR_UNSUPPORTED_FORMAT = qelcom::hr(0x80045211);

inline constexpr ULONG kInfinite = 0xFFFFFFFF;
inline constexpr uint32_t kWaveMapperId = 0xFFFFFFFF;  // device -1

// Speak flags.
enum : uint32_t {
    SPF_ASYNC = 1,
    SPF_PURGEBEFORESPEAK = 2,
    SPF_IS_XML = 8,
};

// Event ids and the interest bits made of them.
enum SPEVENTENUM : uint16_t {
    SPEI_START_INPUT_STREAM = 1,
    SPEI_END_INPUT_STREAM = 2,
    SPEI_TTS_BOOKMARK = 4,
    SPEI_WORD_BOUNDARY = 5,
    SPEI_VISEME = 8,
    SPEI_TTS_AUDIO_LEVEL = 9,
};
constexpr ULONGLONG speechEventBit(SPEVENTENUM id) {
    return ULONGLONG(1) << id;
}
// Check bits that callers add to every interest set (30 and 33); they name
// no event.
constexpr ULONGLONG kInterestCheckBits = (ULONGLONG(1) << 30) | (ULONGLONG(1) << 33);

// What an event's lParam holds, and so what the receiver must do with it.
enum SPEVENTLPARAMTYPE : uint16_t {
    SPET_LPARAM_IS_UNDEFINED = 0,
    SPET_LPARAM_IS_TOKEN = 1,    // an object token: Release it
    SPET_LPARAM_IS_OBJECT = 2,   // an object: Release it
    SPET_LPARAM_IS_POINTER = 3,  // memory: CoTaskMemFree it
    SPET_LPARAM_IS_STRING = 4,   // a UTF-16 text: CoTaskMemFree it
};

// One event. Start and end of stream: no parameters. Bookmark: lParam the
// bookmark's text (a string), wParam its value when it is a number. Word
// boundary: lParam the word's 0-based position in the spoken text (markup
// included), wParam its length. Viseme: lParam the viseme (0-21), wParam the
// next viseme in the low and the duration in ms in the high 16 bits. Audio
// level: wParam 0-100.
struct SPEVENT {
    uint16_t eEventId = 0;
    uint16_t elParamType = SPET_LPARAM_IS_UNDEFINED;
    ULONG ulStreamNum = 0;
    ULONGLONG ullAudioStreamOffset = 0;  // bytes of the stream's output before the event
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// Frees or releases an event's parameter and empties it: what a receiver
// does after each event it takes.
inline void clearEvent(SPEVENT* e) {
    if (!e) return;
    switch (e->elParamType) {
        case SPET_LPARAM_IS_TOKEN:
        case SPET_LPARAM_IS_OBJECT:
            if (e->lParam) reinterpret_cast<IUnknown*>(e->lParam)->Release();
            break;
        case SPET_LPARAM_IS_POINTER:
        case SPET_LPARAM_IS_STRING:
            qelcom::CoTaskMemFree(reinterpret_cast<void*>(e->lParam));
            break;
        default:
            break;
    }
    *e = SPEVENT{};
}

enum SPRUNSTATE : uint32_t {
    SPRS_DONE = 1,         // nothing queued or speaking
    SPRS_IS_SPEAKING = 2,  // a text is being spoken (a paused one too)
};

struct SPVOICESTATUS {
    ULONG ulCurrentStream = 0;  // the stream being spoken, 0 when none
    ULONG ulLastStreamQueued = 0;
    HRESULT hrLastResult = 0;  // SPERR_AUDIO_FAILED after an output failure
    uint32_t dwRunningState = SPRS_DONE;
    ULONG ulInputWordPos = 0;  // the last word reached
    ULONG ulInputWordLen = 0;
};

enum SPAUDIOSTATE : uint32_t {
    SPAS_CLOSED = 0,  // the device is let go
    SPAS_STOP = 1,
    SPAS_PAUSE = 2,
    SPAS_RUN = 3,
};

enum SPFILEMODE : uint32_t {
    SPFM_CREATE_ALWAYS = 3,  // create, or empty an existing file
};

// Called on the voice's creating thread with the values given with it.
using SPNOTIFYCALLBACK = void (*)(WPARAM wParam, LPARAM lParam);

struct ISpNotifySource : IUnknown {
    static constexpr GUID kIid = makeGuid("{B82264F8-878D-4BF1-B34E-B8A81C4E5362}");
    using Base = IUnknown;
    // Null: no more notifications.
    virtual HRESULT SetNotifyCallbackFunction(SPNOTIFYCALLBACK callback, WPARAM wParam,
                                              LPARAM lParam) = 0;
};

struct ISpEventSource : ISpNotifySource {
    static constexpr GUID kIid = makeGuid("{56A2D26C-43F4-4F6C-8E92-BAAEBE2D28FC}");
    using Base = ISpNotifySource;
    // Events in eventInterest notify; those in queuedInterest are kept for
    // GetEvents. The queued set must lie within the event set.
    virtual HRESULT SetInterest(ULONGLONG eventInterest, ULONGLONG queuedInterest) = 0;
    // Takes up to count queued events, oldest first; S_FALSE when fewer.
    virtual HRESULT GetEvents(ULONG count, SPEVENT* events, ULONG* fetched) = 0;
};

struct ISpStreamFormat : IUnknown {
    static constexpr GUID kIid = makeGuid("{49166BD6-A5A3-46A3-A954-051833A86A5D}");
    using Base = IUnknown;
    // format: a CoTaskMemAlloc copy for the caller (null format: only the id).
    virtual HRESULT GetFormat(GUID* formatId, WAVEFORMATEX** format) = 0;
};

// A stream over a WAV file.
struct ISpStream : ISpStreamFormat {
    static constexpr GUID kIid = makeGuid("{B49C6750-560E-4F7F-A2EE-B6B0541179B7}");
    using Base = ISpStreamFormat;
    // Only SPFM_CREATE_ALWAYS with SPDFID_WaveFormatEx and a PCM format.
    virtual HRESULT BindToFile(const OLECHAR* fileName, SPFILEMODE mode, const GUID* formatId,
                               const WAVEFORMATEX* format, ULONGLONG eventInterest) = 0;
    // Sets the file's sizes and closes it; releasing the stream does too.
    // Fails with the error of a write that did not reach the file (disk
    // full, size limit): the file is not whole.
    virtual HRESULT Close() = 0;
};

struct ISpAudio : ISpStreamFormat {
    static constexpr GUID kIid = makeGuid("{14BC9A0F-D81E-4023-9F2D-C6BFA7E071C3}");
    using Base = ISpStreamFormat;
    // SPAS_CLOSED lets the device go; it opens again at the next write.
    virtual HRESULT SetState(SPAUDIOSTATE state, ULONGLONG reserved) = 0;
    // Applies from the next open of the device; the same format again
    // changes nothing.
    virtual HRESULT SetFormat(const GUID& formatId, const WAVEFORMATEX* format) = 0;
};

// A wave-out device by number, opened at the first write. Once a device has
// been set, binding the object to a voice, and speaking a text into it,
// fail with SPERR_AUDIO_FAILED when that device could not be opened now.
struct ISpMMSysAudio : ISpAudio {
    static constexpr GUID kIid = makeGuid("{7870662F-533A-489C-AE35-96789AB99B2A}");
    using Base = ISpAudio;
    virtual HRESULT GetDeviceId(uint32_t* id) = 0;
    // kWaveMapperId or 0..count-1; the same device again changes nothing.
    virtual HRESULT SetDeviceId(uint32_t id) = 0;
};

struct ISpVoice : ISpEventSource {
    static constexpr GUID kIid = makeGuid("{CF39FD08-04D9-4A69-8AFF-D8A1A66274F7}");
    using Base = ISpEventSource;
    // An SpMMAudioOut or SpStream of this module; null: the default device.
    // Binding the object bound already changes nothing. Formats never
    // change: output is converted to the object's format. An output that
    // cannot open is refused (SPERR_AUDIO_FAILED), as at Speak.
    virtual HRESULT SetOutput(IUnknown* output, int allowFormatChanges) = 0;
    virtual HRESULT GetOutputStream(ISpStreamFormat** out) = 0;
    // At the next word boundary; a text yet to start waits.
    virtual HRESULT Pause() = 0;
    virtual HRESULT Resume() = 0;
    // The token's "VoiceIdentifier" names the espeak-ng voice.
    virtual HRESULT SetVoice(ISpObjectToken* token) = 0;
    // The token set, else the category's default voice.
    virtual HRESULT GetVoice(ISpObjectToken** token) = 0;
    // SPF_* flags; null or empty text with SPF_PURGEBEFORESPEAK only purges
    // (the current text ends with its end event, queued ones go silently);
    // null text without it is E_INVALIDARG. A synchronous speak on a paused
    // voice waits for Resume from another thread.
    virtual HRESULT Speak(const OLECHAR* text, uint32_t flags, ULONG* streamNumber) = 0;
    // lastBookmark may be null.
    virtual HRESULT GetStatus(SPVOICESTATUS* status, OLECHAR** lastBookmark) = 0;
    virtual HRESULT SetRate(LONG rate) = 0;  // -10..10
    virtual HRESULT GetRate(LONG* rate) = 0;
    virtual HRESULT SetVolume(uint16_t volume) = 0;  // 0..100
    virtual HRESULT GetVolume(uint16_t* volume) = 0;
    // S_OK when done within ms (kInfinite: no limit), S_FALSE when not.
    virtual HRESULT WaitUntilDone(ULONG ms) = 0;
};

}  // namespace qelspeech
