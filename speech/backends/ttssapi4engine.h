#pragma once
// The speech-output back-end over the 4.0 speech interfaces: a mode chosen
// by its GUID through the TTS enumerator, speaking to a wave-out
// destination or to an audio file. Engine notifications come through a
// sink registered with the mode's central, those of each text through a
// buffer sink handed over with it.

#include "sapi40tts.h"
#include "ttsengine.h"

#include <memory>
#include <vector>

namespace vocalith {

// The access object of one selected mode. Each forwarding operation
// returns E_NOINTERFACE when the interface it needs is absent.
class TTSModeAccess {
public:
    TTSModeAccess() = default;
    TTSModeAccess(const TTSModeAccess&) = delete;
    TTSModeAccess& operator=(const TTSModeAccess&) = delete;

    // A wave-out destination on device deviceId (-1 the wave mapper); E_FAIL
    // when there is an audio object already.
    HRESULT CreateAudioDevice(int32_t deviceId);
    // Another destination (the back-end's audio file); E_FAIL as above.
    HRESULT SetAudio(qelcom::IUnknown* audio);
    // Selects the mode onto the audio object (a wave-out destination on the
    // mapper when there is none); E_FAIL when a mode is selected already.
    HRESULT Select(const qelcom::GUID& modeId);

    HRESULT TextData(qelspeech::VoiceCharset charset, uint32_t flags, qelspeech::SData text,
                     qelcom::IUnknown* sink, const qelcom::GUID& sinkIid);
    HRESULT AudioPause();
    HRESULT AudioResume();
    HRESULT AudioReset();
    HRESULT Register(qelcom::IUnknown* sink, const qelcom::GUID& sinkIid, uint32_t* key);
    HRESULT UnRegister(uint32_t key);
    HRESULT VolumeGet(uint32_t* volume);
    HRESULT VolumeSet(uint32_t volume);
    HRESULT SpeedGet(uint32_t* wordsPerMinute);
    HRESULT SpeedSet(uint32_t wordsPerMinute);
    HRESULT AboutDlg(QWidget* owner, const OLECHAR* title);
    HRESULT GeneralDlg(QWidget* owner, const OLECHAR* title);

    qelcom::ComPtr<qelcom::IUnknown> Audio;
    qelcom::ComPtr<qelspeech::ITTSCentralW> Central;
    qelcom::ComPtr<qelspeech::ITTSAttributesW> Attributes;
    qelcom::ComPtr<qelspeech::ITTSDialogsW> Dialogs;
};

class TTSSapi4EngineSink;
class TTSSapi4BufferSink;

class TTSSapi4Engine : public TTSEngine {
public:
    TTSSapi4Engine();
    ~TTSSapi4Engine() override;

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
    // A file's text not yet ended is written to its end and told.
    void HandOutEvents() override;

    // The viseme (1..21) of an IPA character; 0 for one in no row and for 0.
    static int VisemeOf(char16_t ipa);

    // For tests: the selected mode.
    TTSModeAccess* mode() const { return Mode.get(); }

private:
    friend class TTSSapi4EngineSink;
    friend class TTSSapi4BufferSink;

    void OnAudioStart();
    void OnAudioStop();
    void OnError(HRESULT code);
    void OnVisual(char16_t ipa);
    void OnBookMark(uint32_t mark);
    void OnWordPosition(TTSSapi4BufferSink* sink, uint32_t byteOffset);
    // Unregisters the engine sink and lets go of every sink: later
    // notifications do nothing.
    void DetachNotifications();
    // The result of flushing the file: a write that did not reach it is
    // reported (event 0, when there is a receiver) once a file, and
    // returned then.
    HRESULT TellFileFailure(HRESULT flushed);
    // Ends a graceful stop that still waits for its word: what is spoken
    // and queued is dropped now.
    void FinishGracefulStop();

    std::unique_ptr<TTSModeAccess> Mode;
    qelcom::ComPtr<qelspeech::IAudioFile> AudioFile;
    qelcom::ComPtr<TTSSapi4EngineSink> EngineSink;
    uint32_t EngineSinkKey = 0;
    bool EngineSinkRegistered = false;
    qelcom::ComPtr<TTSSapi4BufferSink> CurrentBufferSink;
    // The text whose graceful stop waits for its next word; no other text
    // has a stop waiting.
    qelcom::ComPtr<TTSSapi4BufferSink> m_stopping;
    // Every buffer sink handed over and not yet done with, to detach.
    std::vector<qelcom::ComPtr<TTSSapi4BufferSink>> m_bufferSinks;
    // The file's failed write has been told to the receiver.
    bool m_fileFailureTold = false;
    // The file's text: none, or handed over and its start told or not.
    enum class FileText { None, Queued, Started } m_fileText = FileText::None;
};

}  // namespace vocalith
