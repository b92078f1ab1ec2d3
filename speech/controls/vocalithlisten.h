#pragma once
// VocalithListen: the listen control. It runs dictation and voice commands
// through one recognition back-end (5.1 or 4.0, chosen by CurrEngineMode and
// the interface version it implies), offers the engine's dialogs, relays
// the engine's events and narrates its steps through OnDebug.

#include "control.h"
#include "controlcommon.h"
#include "controlreport.h"
#include "errorinfo.h"
#include "srengine.h"
#include "vocalithspeech.h"

#include <QByteArray>
#include <QList>

namespace vocalith {

class VocalithListen : public Object<ControlDispatch<IVocalithListen>, ControlBase,
                                     SupportsErrorInfo, ControlEngineApi> {
public:
    explicit VocalithListen(Module* module);
    ~VocalithListen() override;

    HRESULT DictationStart(BOOL* retvalue) override;
    HRESULT DictationStop(BOOL* retvalue) override;
    HRESULT VoiceCmdStart(VOICECMD_SOURCE VoiceCmdSource, BOOL* retvalue) override;
    HRESULT VoiceCmdStop(VOICECMD_SOURCE VoiceCmdSource, BOOL* retvalue) override;
    HRESULT put_VoiceCmdFile(BSTR value) override;
    HRESULT put_VoiceCmdList(BSTR value) override;
    HRESULT ListenStop(BOOL IsFreeEngine, BOOL* retvalue) override;
    HRESULT DisplayUI(int32_t OwnerWindow, BSTR Title, SR_UI_DIALOG TypeOfDlg,
                      BOOL* retvalue) override;
    HRESULT IsUISupported(SR_UI_DIALOG TypeOfDlg, BOOL* retvalue) override;
    HRESULT get_InternalSRInterface(IUnknown** value) override;
    HRESULT put_DeviceID(int32_t value) override;
    HRESULT get_Device(BSTR* value) override;
    HRESULT put_Device(BSTR value) override;
    HRESULT get_CurrEngineMode(BSTR* value) override;
    HRESULT put_CurrEngineMode(BSTR value) override;
    HRESULT get_EngineModes(IEnumSREngineModes** value) override;
    HRESULT ShowConfigureDialog(BSTR Caption) override;
    HRESULT put_Source(IUnknown* value) override;

    const QList<QByteArray>& deviceList() const { return m_deviceList; }
    int32_t deviceId() const { return m_deviceId; }
    // The engine in use (for tests); null when there is none.
    SREngine* engine() const { return m_engine.get(); }

protected:
    QWidget* createWindow() override;

private:
    // 0 with an engine ready, else the number of the text that was sent.
    int SelectSREngine();
    static int32_t RelaySREvent(void* sender, void* context1, intptr_t context2, int32_t code,
                                intptr_t data);
    void Relay(SREngine* sender, int32_t code, intptr_t data);
    void RelayStart(const char* narration, DISPID event);
    void FireDebug(const QByteArray& text);
    void DestroyEngine();
    // Lets engine go: the sounds and streams open so far are owed their ends.
    void LetGo(SREnginePtr engine);
    // Ends the sounds and then the streams owed their ends, unless a start
    // is being narrated: its relay fires that start and then ends them.
    void EndOpenStreams();

    ControlReporter m_report;
    int32_t m_deviceId = -1;
    QByteArray m_device;
    QList<QByteArray> m_deviceList;
    QString m_currEngineMode;
    QString m_engineMode;  // the mode the engine was made for
    SREnginePtr m_engine;
    int m_openStreams = 0;  // started and not yet ended
    int m_openSounds = 0;   // likewise
    int m_owedStreams = 0;  // of engines let go, not yet ended
    int m_owedSounds = 0;   // likewise
    int m_announcing = 0;   // starts whose narration runs
    ComPtr<IEnumSREngineModes> m_engineModes;
};

// The engine's name of a dialog kind; null outside 0..6.
const char16_t* DialogTypeName(int32_t kind);

}  // namespace vocalith
