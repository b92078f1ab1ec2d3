#pragma once
// The 4.0 recognition objects as the 4.0 recognizer back-end holds them: the
// access object of one selected mode and of one loaded command grammar, and
// the command grammar text that a command list becomes.

#include "object.h"
#include "sapi40sr.h"

#include <QString>
#include <memory>

namespace vocalith {

using qelcom::HRESULT;
using qelcom::OLECHAR;

// The grammar text of a command list: a header and one numbered line per
// item of SplitCommandList, whose items hold their words joined by single
// spaces (a line feed inside an item never starts another line), nothing
// cut. Empty when no item is left.
QString CommandListGrammarText(const OLECHAR* list);

class SRModeAccess {
public:
    // A wave-in source on device (-1: the mapper); E_FAIL when there is one.
    HRESULT CreateAudio(int32_t device);
    // Selects the mode on Audio (the mapper's when none was made); E_FAIL
    // when a mode is selected already.
    HRESULT Select(const qelcom::GUID& modeId);

    // Forwarded to the mode; E_NOINTERFACE when it does not offer them.
    HRESULT GrammarLoad(qelspeech::DWORD format, const void* data, qelspeech::DWORD size,
                        qelcom::IUnknown* sink, qelcom::IUnknown** grammar);
    HRESULT Register(qelcom::IUnknown* sink, qelspeech::DWORD* key);
    HRESULT UnRegister(qelspeech::DWORD key);
    HRESULT GeneralDlg(qelspeech::WindowId owner, const OLECHAR* title);
    HRESULT LexiconDlg(qelspeech::WindowId owner, const OLECHAR* title);
    HRESULT TrainGeneralDlg(qelspeech::WindowId owner, const OLECHAR* title);
    HRESULT TrainMicDlg(qelspeech::WindowId owner, const OLECHAR* title);
    // By dialog-type name: "MicTraining", "EngineProperties", "AddRemoveWord"
    // or "UserTraining"; any other name E_FAIL.
    HRESULT ShowDialog(qelspeech::WindowId owner, const OLECHAR* title, const OLECHAR* kind);
    static bool HasDialog(const OLECHAR* kind);

    qelcom::ComPtr<qelspeech::IAudioMultiMediaDevice> Audio;
    qelcom::ComPtr<qelspeech::ISRCentralW> Central;
    qelcom::ComPtr<qelspeech::ISRDialogsW> Dialogs;
};

class GrammarAccess {
public:
    // A grammar compiled from wide text of size bytes (at most size / 2
    // characters, up to a terminator), or from a grammar file, and loaded
    // into central with sink. Null, with the failing step's code in *result
    // when asked, when any step fails.
    static std::unique_ptr<GrammarAccess> FromMemory(qelspeech::ISRCentralW* central,
                                                     qelspeech::ISRGramNotifySinkW* sink,
                                                     const void* text, qelspeech::DWORD size,
                                                     HRESULT* result = nullptr);
    static std::unique_ptr<GrammarAccess> FromFile(qelspeech::ISRCentralW* central,
                                                   qelspeech::ISRGramNotifySinkW* sink,
                                                   const OLECHAR* path, HRESULT* result = nullptr);

    // Listening with no window, no automatic pause and no info.
    HRESULT Activate();
    HRESULT Deactivate();

    qelcom::ComPtr<qelspeech::ISTGramComp> Compiler;
    qelcom::ComPtr<qelspeech::ISRCentralW> Central;
    qelcom::ComPtr<qelspeech::ISRGramNotifySinkW> Sink;
    qelcom::ComPtr<qelspeech::ISRGramCommonW> Common;

private:
    template <class Give>
    static std::unique_ptr<GrammarAccess> make(qelspeech::ISRCentralW* central,
                                               qelspeech::ISRGramNotifySinkW* sink, Give give,
                                               HRESULT* result);
};

}  // namespace vocalith
