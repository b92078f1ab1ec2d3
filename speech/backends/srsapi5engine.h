#pragma once
// The recognition back-end over the 5.1 speech interfaces: a recognizer
// (in-process for a recognizer token, shared otherwise), its audio input
// (a wave-in device or the engine's own stream), one recognition context
// with a dictation grammar and a command grammar. Commands come from a
// grammar file or from a list that becomes the rule "DynRule".

#include "srengine.h"

namespace vocalith {

class SRStream;

class SRSapi5Engine : public SREngine {
public:
    // An own stream, when the entry asks for one, counts in module (if any).
    explicit SRSapi5Engine(qelcom::Module* module = nullptr);
    ~SRSapi5Engine() override;

    HRESULT StopListening() override;
    HRESULT LoadCommandFile(const OLECHAR* fileName) override;
    HRESULT SetCommandList(const OLECHAR* text) override;
    HRESULT ActivateCommands(bool start, uint32_t sources) override;
    HRESULT ActivateDictation(bool start) override;
    HRESULT Init(const EngineEntry& entry, int32_t deviceId, const WAVEFORMATEX* format,
                 EngineEventCallback callback, void* context1, intptr_t context2) override;
    HRESULT DisplayUI(qelspeech::HWND owner, const OLECHAR* title, const OLECHAR* kind, void* extra,
                      uint32_t extraSize) override;
    HRESULT IsUISupported(const OLECHAR* kind, int* supported) override;
    HRESULT GetInternalInterface(qelcom::IUnknown** out) override;

    // Takes the context's queued events one at a time until none is left.
    void ProcessEvents();
    // One taken event as ProcessEvents hands it on (public for tests).
    void HandleEvent(const qelspeech::SPEVENT& e);

    // For tests.
    bool soundStarted() const { return m_soundStarted; }
    bool listSet() const { return m_dynRuleState != nullptr; }
    SRStream* stream() const { return m_stream.get(); }

protected:
    void StopNotifications() override;

private:
    HRESULT BindInput(int32_t deviceId, const WAVEFORMATEX* format);
    // Makes the recognizer listen when it does not (or cannot say).
    void EnsureActive();
    // Lets the input go when no source is left.
    void InactiveWhenIdle();
    static void NotifyCallback(qelspeech::WPARAM, qelspeech::LPARAM self);

    qelcom::ComPtr<qelspeech::ISpRecognizer> m_recognizer;
    qelcom::ComPtr<qelspeech::ISpRecoContext> m_context;
    qelcom::ComPtr<qelspeech::ISpRecoGrammar> m_dictation;
    qelcom::ComPtr<qelspeech::ISpRecoGrammar> m_commands;
    qelspeech::SPSTATEHANDLE m_dynRuleState = nullptr;
    qelcom::ComPtr<qelspeech::ISpMMSysAudio> m_audioIn;
    qelcom::Module* m_module;
    qelcom::ComPtr<SRStream> m_stream;
    bool m_soundStarted = false;
    bool m_dictationActive = false;
    bool m_listActive = false;
    bool m_fileActive = false;
};

// The text of an interference kind.
const char* InterferenceText(int32_t kind);

}  // namespace vocalith
