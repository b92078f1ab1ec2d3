#pragma once
// The recognition back-end over the 4.0 speech interfaces: a recognizer mode
// selected by its mode GUID on a wave-in source, a dictation grammar loaded
// on its first start, and command grammars from a list and from a file.
// Engine notifications come through an engine sink, results through a
// grammar sink; both raise the 5.1 event numbers.

#include "srengine.h"
#include "srsapi4access.h"

namespace vocalith {

class SRSapi4Engine : public SREngine {
public:
    SRSapi4Engine();
    ~SRSapi4Engine() override;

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

    // The sinks as the engine hands them to the recognizer (for tests: a
    // sink kept past the back-end does nothing).
    qelcom::ComPtr<qelspeech::ISRNotifySinkW> engineSink() const;
    qelcom::ComPtr<qelspeech::ISRGramNotifySinkW> grammarSink() const;
    bool hasListGrammar() const { return ListGrammar != nullptr; }
    bool hasFileGrammar() const { return FileGrammar != nullptr; }

protected:
    void StopNotifications() override { Detach(); }
    // Selects the entry's mode (a test puts its own recognizer there).
    virtual HRESULT SelectMode(SRModeAccess& mode, const qelcom::GUID& modeId) {
        return mode.Select(modeId);
    }

private:
    class EngineNotifySink;
    class GrammarNotifySink;

    // Unregisters and unlinks the sinks and lets every engine object go;
    // afterwards every operation fails as one without a mode.
    void Detach();
    HRESULT ActivateGrammar(GrammarAccess* grammar, bool start);

    std::unique_ptr<SRModeAccess> Mode;
    qelcom::ComPtr<EngineNotifySink> EngineSink;
    qelspeech::DWORD EngineSinkKey = 0;
    qelcom::ComPtr<GrammarNotifySink> GrammarSink;
    qelcom::ComPtr<qelspeech::ISRGramCommonW> DictationGrammar;
    std::unique_ptr<GrammarAccess> ListGrammar;
    std::unique_ptr<GrammarAccess> FileGrammar;
};

}  // namespace vocalith
