#pragma once
// SRConfigure: the listen control's page. It picks the interface version
// and the recognizer, and shows the recognizer's own dialogs through a
// recognizer of the page's own, made when the dialog list is first needed
// (a recognizer costs memory even before it listens). Apply writes the
// control's CurrEngineMode by name.

#include "engines.h"
#include "pages.h"
#include "sapi51reco.h"
#include "srsapi4access.h"
#include "vocalithspeech.h"

#include <QPointer>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace vocalith {

class SRConfigure : public Object<PropertyPageImpl> {
public:
    explicit SRConfigure(Module* module);
    ~SRConfigure() override;

    HRESULT Deactivate() override;

    // The page's dialog items by number (214, 215 radios; 217 engines; 204
    // dialogs; 216 "Popup"; 128 status).
    QWidget* item(int id) const;
    // The page's recognizer (for tests); null until a 5.1 entry needs it.
    qelspeech::ISpRecognizer* recognizer() const { return m_recognizer.get(); }
    // The selected 4.0 mode's access object (for tests); null for a 5.1 entry.
    SRModeAccess* modeAccess() const { return m_modeAccess.get(); }

protected:
    QWidget* createPage(QWidget* parent) override;
    void showValues() override;
    HRESULT applyChanges() override;

private:
    enum Version { V40, V51 };
    void Fill(Version v);
    void RadioClicked(Version v);
    void EngineChanged();
    void Popup();
    void ShowChecks();

    ComPtr<IVocalithListen> m_control;
    ComPtr<qelspeech::ISpRecognizer> m_recognizer;
    bool m_recognizerReady = false;              // switched to the selected entry
    std::unique_ptr<SRModeAccess> m_modeAccess;  // the selected 4.0 entry's mode
    bool m_switching = false;
    bool m_checked51 = false;
    bool m_checked40 = false;
    std::vector<EngineEntry> m_entries;  // what the list shows, row for row

    QPointer<QWidget> m_page;
    QRadioButton* m_radio51 = nullptr;
    QRadioButton* m_radio40 = nullptr;
    QComboBox* m_engines = nullptr;
    QComboBox* m_dialogs = nullptr;
    QPushButton* m_popup = nullptr;
    QLabel* m_status = nullptr;
};

}  // namespace vocalith
