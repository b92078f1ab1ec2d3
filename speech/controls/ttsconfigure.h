#pragma once
// TTSConfigure: the speak control's page. It picks the interface version and
// the voice, sets speed and volume, and speaks a sample through a preview
// engine of its own; Apply writes the control's properties by name.

#include "engines.h"
#include "pages.h"
#include "ttsengine.h"
#include "vocalithspeech.h"

#include <QPointer>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;

namespace vocalith {

class TTSConfigure : public Object<PropertyPageImpl> {
public:
    explicit TTSConfigure(Module* module);
    ~TTSConfigure() override;

    HRESULT Deactivate() override;

    // The page's dialog items by number (214, 215 radios; 203 engines; 206,
    // 207 speed and volume; 204 sample; 205 "Say it"; 208 status).
    QWidget* item(int id) const;
    // The preview engine (for tests); null when there is none.
    TTSEngine* previewEngine() const { return m_preview.get(); }

protected:
    QWidget* createPage(QWidget* parent) override;
    void showValues() override;
    HRESULT applyChanges() override;

private:
    enum Version { V40, V51 };
    void Fill(Version v);
    void RadioClicked(Version v);
    void SayIt();
    void ShowChecks();

    ComPtr<IVocalithSpeak> m_control;
    TTSEnginePtr m_preview;
    int m_previewSelection = -1;
    bool m_listRefilled = false;
    bool m_switching = false;
    bool m_checked51 = false;
    bool m_checked40 = false;
    std::vector<EngineEntry> m_entries;  // what the list shows, row for row

    QPointer<QWidget> m_page;
    QRadioButton* m_radio51 = nullptr;
    QRadioButton* m_radio40 = nullptr;
    QComboBox* m_engines = nullptr;
    QSlider* m_speed = nullptr;
    QSlider* m_volume = nullptr;
    QLineEdit* m_sample = nullptr;
    QPushButton* m_sayIt = nullptr;
    QLabel* m_status = nullptr;
};

}  // namespace vocalith
