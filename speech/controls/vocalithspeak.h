#pragma once
// VocalithSpeak: the speak control. It speaks text or writes it to a wave
// file through one engine back-end (5.1 or 4.0, chosen by CurrEngineMode
// and the interface version it implies), relays the engine's events and
// narrates its steps through OnDebug.

#include "control.h"
#include "controlcommon.h"
#include "controlreport.h"
#include "errorinfo.h"
#include "ttsengine.h"
#include "vocalithspeech.h"

#include <QByteArray>
#include <QList>

namespace vocalith {

// The interface version is no dispatch member; a property browser finds its
// value list ("MS SAPI 4.0", "MS SAPI 5.1") under this id, the first free one.
constexpr DISPID kSpeakApiBrowsingId = 14;

// "[Default]" for 3, "PCM 8kHz 8 Bit Mono" for 4, ... "PCM 48kHz 16 Bit
// Stereo" for 39; empty for other numbers.
QString WaveFormatDisplayName(int32_t format);

class VocalithSpeak : public Object<ControlDispatch<IVocalithSpeak>, ControlBase, SupportsErrorInfo,
                                    ControlEngineApi, IPerPropertyBrowsing> {
public:
    explicit VocalithSpeak(Module* module);
    ~VocalithSpeak() override;

    HRESULT Speak(BSTR Text, BOOL* retvalue) override;
    HRESULT Pause(BOOL* retvalue) override;
    HRESULT Resume(BOOL* retvalue) override;
    HRESULT Stop(BOOL Gracefully, BOOL* retvalue) override;
    HRESULT put_DeviceID(int32_t value) override;
    HRESULT get_Device(BSTR* value) override;
    HRESULT put_Device(BSTR value) override;
    HRESULT SpeakToFile(BSTR sText, BSTR OutputFileName, BOOL* retvalue) override;
    HRESULT get_Format(WAVE_FORMAT_INDEX* value) override;
    HRESULT put_Format(WAVE_FORMAT_INDEX value) override;
    HRESULT get_Status(SPEECH_STATE* value) override;
    HRESULT get_CurrEngineMode(BSTR* value) override;
    HRESULT put_CurrEngineMode(BSTR value) override;
    HRESULT get_EngineModes(IEnumTTSEngineModes** value) override;
    HRESULT get_Rate(int32_t* value) override;
    HRESULT put_Rate(int32_t value) override;
    HRESULT get_Volume(int32_t* value) override;
    HRESULT put_Volume(int32_t value) override;
    HRESULT get_IsTaggedText(BOOL* value) override;
    HRESULT put_IsTaggedText(BOOL value) override;
    HRESULT get_InternalTTSInterface(IUnknown** value) override;
    HRESULT get_SpeakIsAsync(BOOL* value) override;
    HRESULT put_SpeakIsAsync(BOOL value) override;
    HRESULT ShowConfigureDialog(BSTR Caption) override;
    HRESULT put_Destination(IUnknown* value) override;
    HRESULT put_FormatEx(intptr_t value) override;

    // IPerPropertyBrowsing: value lists for Device, Format and the interface
    // version.
    HRESULT GetDisplayString(DISPID id, BSTR* text) override;
    HRESULT GetPredefinedStrings(DISPID id, CALPOLESTR* strings, CADWORD* cookies) override;
    HRESULT GetPredefinedValue(DISPID id, uint32_t cookie, VARIANT* value) override;

    const QList<QByteArray>& deviceList() const { return m_deviceList; }
    int32_t deviceId() const { return m_deviceId; }
    const WAVEFORMATEX& formatBuffer() const { return m_formatBuffer; }
    // The engines in use (for tests); null when there is none.
    TTSEngine* engine() const { return m_engine.get(); }
    TTSEngine* fileEngine() const { return m_fileEngine.get(); }

protected:
    QWidget* createWindow() override;
    HRESULT exchangePut(const ExchangeEntry& entry, const Variant& value) override;

private:
    // Into the engine (file false) or a fresh file engine (file true).
    HRESULT SelectTTSEngine(bool file);
    static int32_t RelayTTSEvent(void* sender, void* context1, intptr_t context2, int32_t code,
                                 intptr_t data);
    // letGoOpen: where an engine being let go notes its open stream;
    // second: the sender's second value for this event.
    void Relay(TTSEngine* sender, bool* letGoOpen, int32_t code, intptr_t data, int32_t second);
    // A stream's start: its narration, then the event; see the definition.
    void RelayStreamStart(TTSEngine* sender, bool* letGoOpen);
    // Where the sender's open stream is noted: the engine kept, the file
    // engine kept, or the let-go in progress (letGoOpen, null for none).
    bool* OpenFlag(TTSEngine* sender, bool* letGoOpen);
    // What the engines kept still have to tell.
    SPEECH_STATE KeptStatus() const;
    // Makes the device value (and, for Device, its name) the one the next
    // text is spoken on.
    HRESULT PutDevice(int32_t value, const QByteArray* name);
    void FireDebug(const QByteArray& text);
    void DestroyEngine();
    void DestroyFileEngine();
    // Lets an engine go that is no longer kept (its stream open or not):
    // what it still has to tell, then Status from the engines kept, then
    // the end of its stream.
    void LetGo(TTSEnginePtr gone, bool open);

    ControlReporter m_report;
    int32_t m_deviceId = -1;
    QByteArray m_device;
    QList<QByteArray> m_deviceList;
    WAVE_FORMAT_INDEX m_format = WF_Default;
    // Our formats are plain PCM without extra bytes: the 18-byte header is
    // the whole buffer. A tag of 255 asks for the engine's default.
    WAVEFORMATEX m_formatBuffer{};
    QString m_currEngineMode;
    QString m_engineMode;           // the mode the engine was made for
    int32_t m_engineDeviceId = -1;  // and the device
    int32_t m_volume = 100;
    int32_t m_rate = 0;
    bool m_isTaggedText = false;
    bool m_speakIsAsync = true;
    SPEECH_STATE m_status = SP_Idle;
    // The engine's stream has started and not ended; likewise the file
    // engine's.
    bool m_streamOpen = false;
    bool m_fileStreamOpen = false;
    TTSEnginePtr m_engine;
    TTSEnginePtr m_fileEngine;
    // While a stream's start is narrated, the events its engine raises
    // meanwhile wait here, to follow the start; null otherwise.
    struct StartInProgress;
    StartInProgress* m_start = nullptr;
    unsigned m_fileEngineSerial = 0;
    unsigned m_engineSerial = 0;  // counts the engines installed
    ComPtr<IEnumTTSEngineModes> m_engineModes;
    bool m_loading = false;
};

}  // namespace vocalith
