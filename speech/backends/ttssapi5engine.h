#pragma once
// The speech-output back-end over the 5.1 speech interfaces: one voice whose
// output goes to a wave-out object, to a file, or to the engine's own
// stream. The voice's events become the engine's event codes.

#include "ttsengine.h"

namespace vocalith {

class TTSStream;

class TTSSapi5Engine : public TTSEngine {
public:
    // An own stream, when the entry asks for one, counts in module (if any).
    explicit TTSSapi5Engine(qelcom::Module* module = nullptr);
    ~TTSSapi5Engine() override;

    HRESULT SetOutputFormat(const WAVEFORMATEX* format, int32_t deviceId) override;
    int32_t GetVolume() override;
    HRESULT SetVolume(int32_t volume) override;
    int32_t GetRate() override;
    HRESULT SetRate(int32_t rate) override;
    HRESULT SpeakToFile(const OLECHAR* fileName, int32_t unused, const OLECHAR* text,
                        uint32_t flags) override;
    HRESULT Init(const EngineEntry& entry, int32_t deviceId, const WAVEFORMATEX* format,
                 EngineEventCallback callback, void* context1, intptr_t context2) override;
    HRESULT Stop(bool graceful) override;
    HRESULT Speak(const OLECHAR* text, uint32_t flags) override;
    HRESULT Pause() override;
    HRESULT Resume() override;
    HRESULT Shutdown() override;
    HRESULT GetInternalInterface(qelcom::IUnknown** out) override;
    void HandOutEvents() override;

    virtual void OnStreamEnd() {}
    virtual void OnStreamStart() {}

    // For tests: accepted speaks whose stream has not ended, and whether a
    // graceful stop waits for the next word.
    int pendingSpeaks() const { return m_pendingSpeaks; }
    bool gracefulStopPending() const { return m_gracefulStopPending; }

private:
    HRESULT BindOutput();
    // Takes the voice's queued events one at a time until none is left.
    void ProcessEvents();
    void HandleEvent(const qelspeech::SPEVENT& e);
    HRESULT Purge();
    // Ends a pending graceful stop: drops what is spoken and queued, then
    // lets the voice go on.
    void FinishGracefulStop();
    static void NotifyCallback(qelspeech::WPARAM, qelspeech::LPARAM self);

    qelcom::ComPtr<qelspeech::ISpVoice> m_voice;
    qelcom::ComPtr<qelspeech::ISpMMSysAudio> m_audioOut;
    qelcom::Module* m_module;
    qelcom::ComPtr<TTSStream> m_stream;
    int32_t m_deviceId = kNoDevice;
    WAVEFORMATEX m_format{};
    bool m_hasFormat = false;
    bool m_done = true;
    int m_pendingSpeaks = 0;
    bool m_gracefulStopPending = false;
    // Paused by the user, not by a graceful stop: finishing the stop keeps it.
    bool m_userPaused = false;
    // The stream being spoken when the graceful stop was asked; 0: none.
    qelcom::ULONG m_stopStream = 0;
    // SpeakToFile is writing its file: letting the engine go leaves it whole.
    bool m_writingFile = false;
};

}  // namespace vocalith
