/*
 * Builds the speak control's property page from dialog-unit rectangles, loads the control's rate,
 * volume and interface version into it, and writes them back on Apply. showValues must run after
 * createPage: it fetches the control, enables the widgets only when at least one SAPI version is
 * found, and fills the voice list for the version the control reports. Fill keeps m_entries row
 * for row with the combo box and flags the refill, so SayIt drops a preview built for the old
 * list. SayIt builds a preview engine for the selected row and reuses it until the selection or
 * the list changes.
 */
#include "ttsconfigure.h"

#include "enginepage.h"
#include "events.h"
#include "gdisurface.h"
#include "messages.h"
#include "ttssapi4engine.h"
#include "ttssapi5engine.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

namespace vocalith {

namespace {

// Page size in dialog units; the constructor turns it into pixels with the metrics of the
// msSansSerif8 font, so the page scales with that font.
constexpr DialogRect kPageSize = {0, 0, 199, 105};

}  // namespace

TTSConfigure::TTSConfigure(Module* module) : Object(module) {
    setPageInfo(QString::fromLatin1(LoadStringText(107)),
                pixelsFromDialogUnits(kPageSize, qel::gdi::msSansSerif8()).size(),
                QString::fromLatin1(LoadStringText(109)), QString::fromLatin1(LoadStringText(108)));
}

TTSConfigure::~TTSConfigure() = default;

HRESULT TTSConfigure::Deactivate() {
    // Drops the preview engine and the control reference; showValues queries the control again
    // from objects() the next time the page is shown.
    m_preview.reset();
    m_control.reset();
    return PropertyPageImpl::Deactivate();
}

QWidget* TTSConfigure::item(int id) const {
    return EnginePageItem(m_page, id);
}

QWidget* TTSConfigure::createPage(QWidget* parent) {
    const EnginePageLayout layout(parent);
    QWidget* page = layout.page();
    auto place = [&](QWidget* w, DialogRect r, int id = 0) { return layout.place(w, r, id); };
    auto label = [&](const char* text, DialogRect r) { return layout.label(text, r); };
    // Creates both interface radios and writes them through the out pointers; they head the tab
    // order set below.
    layout.interfaceRadios(&m_radio51, &m_radio40);

    QLabel* enginesLabel = label("Select a text-to-speech engine to use:", {7, 20, 185, 8});
    m_engines = new QComboBox(page);
    place(m_engines, {7, 30, 185, 13}, 203);
    // Stays disabled, like the sample field and the Say it button, until showValues finds at least
    // one SAPI version installed.
    m_engines->setEnabled(false);
    enginesLabel->setBuddy(m_engines);
    m_engines->setAccessibleName(QStringLiteral("Select a text-to-speech engine to use"));

    // A trackbar between its name and its two end labels.
    auto trackbar = [&](const char* name, const char* low, const char* high, int y, int id) {
        QLabel* l = label(name, {7, y + 2, 28, 8});
        label(low, {36, y + 2, 26, 8});
        auto* s = new QSlider(Qt::Horizontal, page);
        place(s, {62, y, 100, 13}, id);
        label(high, {165, y + 2, 28, 8});
        l->setBuddy(s);
        s->setAccessibleName(QString::fromLatin1(name));
        return s;
    };
    m_speed = trackbar("Speed", "(Slow)", "(Fast)", 47, 206);
    m_volume = trackbar("Volume", "(Low)", "(High)", 62, 207);

    m_sample = new QLineEdit(page);
    place(m_sample, {7, 78, 140, 13}, 204);
    m_sample->setEnabled(false);
    m_sample->setAccessibleName(QStringLiteral("Sample text"));
    m_sayIt = new QPushButton(QStringLiteral("Say it"), page);
    place(m_sayIt, {152, 78, 40, 13}, 205);
    m_sayIt->setEnabled(false);

    m_status = new QLabel(page);
    place(m_status, {7, 94, 185, 9}, 208);
    m_status->setAccessibleName(QStringLiteral("Status"));

    QWidget::setTabOrder(m_radio51, m_radio40);
    QWidget::setTabOrder(m_radio40, m_engines);
    QWidget::setTabOrder(m_engines, m_speed);
    QWidget::setTabOrder(m_speed, m_volume);
    QWidget::setTabOrder(m_volume, m_sample);
    QWidget::setTabOrder(m_sample, m_sayIt);

    QObject::connect(m_radio51, &QRadioButton::clicked, page, [this] { RadioClicked(V51); });
    QObject::connect(m_radio40, &QRadioButton::clicked, page, [this] { RadioClicked(V40); });
    // QComboBox::activated and QSlider::actionTriggered fire only on user action, so the refills
    // in Fill and the setValue calls in showValues do not mark the page dirty.
    QObject::connect(m_engines, &QComboBox::activated, page, [this] { setDirty(true); });
    // Mouse and keyboard alike.
    for (QSlider* s : {m_speed, m_volume})
        QObject::connect(s, &QSlider::actionTriggered, page, [this] { setDirty(true); });
    QObject::connect(m_sayIt, &QPushButton::clicked, page, [this] { SayIt(); });
    m_page = page;
    return page;
}

void TTSConfigure::ShowChecks() {
    m_radio51->setChecked(m_checked51);
    m_radio40->setChecked(m_checked40);
}

void TTSConfigure::showValues() {
    if (!objects().isEmpty())
        objects().first()->QueryInterface(IVocalithSpeak::kIid, m_control.outVoid());
    ShowChecks();
    if (!m_control) return;  // nothing to configure
    m_sample->setText(QStringLiteral("Please  type the sample text here"));
    m_speed->setRange(-10, 10);
    m_volume->setRange(0, 100);
    // Defaults kept if a getter fails: speed 0, the middle of -10..10, and volume 100, the top of
    // 0..100.
    int32_t rate = 0;
    int32_t volume = 100;
    m_control->get_Rate(&rate);
    m_control->get_Volume(&volume);
    m_speed->setValue(rate);
    m_volume->setValue(volume);

    // Each enumeration is run here only to learn whether that SAPI version is present; Fill
    // fetches the entries again.
    const bool v40 = SUCCEEDED(Sapi4TTSModes().fill());
    const bool v51 = SUCCEEDED(Sapi5Voices().fill());
    if (!v40) m_radio40->setEnabled(false);
    if (!v51) m_radio51->setEnabled(false);
    if (!v40 && !v51) {
        m_status->setText(QStringLiteral("Neither SAPI 4.0 nor SAPI 5.1 is installed!"));
        return;
    }
    for (QWidget* w : {static_cast<QWidget*>(m_sample), static_cast<QWidget*>(m_engines),
                       static_cast<QWidget*>(m_speed), static_cast<QWidget*>(m_volume),
                       static_cast<QWidget*>(m_sayIt)})
        w->setEnabled(true);
    // A control without IVocalithEngineApi counts as SAPI 5. If the version it reports is not
    // installed, no list is filled and neither radio is checked, so applyChanges returns S_FALSE.
    SPEECH_API api = MS_SAPI5;
    if (auto a = ComPtr<IVocalithSpeak>(m_control).query<IVocalithEngineApi>()) a->GetApi(&api);
    if (api == MS_SAPI5 && v51)
        Fill(V51);
    else if (api == MS_SAPI4 && v40)
        Fill(V40);
}

void TTSConfigure::Fill(Version v) {
    // Makes RadioClicked ignore clicks raised while the radios are being set below.
    m_switching = true;
    m_checked51 = v == V51;
    m_checked40 = v == V40;
    ShowChecks();
    m_listRefilled = true;

    m_entries = v == V51 ? Sapi5Voices().entries() : Sapi4TTSModes().entries();
    Bstr mode;
    if (m_control) m_control->get_CurrEngineMode(mode.out());
    if (FillEngineList(m_engines, m_entries, mode.toQString(), v == V51) == 0) setDirty(true);
    m_switching = false;
}

void TTSConfigure::RadioClicked(Version v) {
    // The radios change only when the page says so.
    ShowChecks();
    if (m_switching) return;
    // Clicking the version already checked changes nothing; otherwise the status names the change
    // and the list is refilled for the new version.
    if ((v == V51 && m_checked51) || (v == V40 && m_checked40)) return;
    m_status->setText(v == V51 ? QStringLiteral("Change to SAPI 5.1")
                               : QStringLiteral("Change to SAPI 4.0"));
    setDirty(true);
    Fill(v);
}

void TTSConfigure::SayIt() {
    const QString sample = m_sample->text();
    if (sample.isEmpty()) return;
    const int selection = m_engines->currentIndex();
    // The cached preview serves only the row it was built for, and only while the list has not
    // been refilled; e.g. built for row 2, a click with row 3 selected drops it and builds one for
    // row 3.
    if (m_listRefilled || selection != m_previewSelection) m_preview.reset();
    if (!m_preview && selection >= 0 && size_t(selection) < m_entries.size()) {
        // The engine kind follows the checked radio: 4.0 when m_checked40 is set, otherwise 5.1.
        TTSEnginePtr engine(m_checked40 ? static_cast<TTSEngine*>(new TTSSapi4Engine)
                                        : new TTSSapi5Engine(module()));
        if (FAILED(engine->Init(m_entries[size_t(selection)], -1, nullptr, nullptr, nullptr, 0))) {
            m_status->setText(FromAnsi(engine->LastErrorText));
            return;  // not kept: the next "Say it" tries afresh
        }
        m_preview = std::move(engine);
    }
    if (!m_preview) return;
    m_previewSelection = selection;
    m_listRefilled = false;
    m_preview->SetRate(m_speed->value());
    m_preview->SetVolume(m_volume->value());
    // Stops any speech still playing, then queues the sample asynchronously with tags, at the
    // current slider values rather than the applied ones.
    m_preview->Stop(true);
    m_preview->Speak(reinterpret_cast<const OLECHAR*>(sample.utf16()), kSpeakAsync | kSpeakTagged);
}

HRESULT TTSConfigure::applyChanges() {
    if (!m_control) return S_OK;
    // With neither version checked, nothing is written.
    if (!m_checked51 && !m_checked40) return S_FALSE;
    if (auto a = ComPtr<IVocalithSpeak>(m_control).query<IVocalithEngineApi>())
        a->SetApi(m_checked51 ? MS_SAPI5 : MS_SAPI4);
    // The interface version is set even when no row is selected; rate, volume and mode are written
    // only for a valid row.
    const int selection = m_engines->currentIndex();
    if (selection >= 0 && size_t(selection) < m_entries.size()) {
        const EngineEntry& e = m_entries[size_t(selection)];
        putProperty(m_control.get(), QStringLiteral("Rate"), Variant::fromI4(m_speed->value()));
        putProperty(m_control.get(), QStringLiteral("Volume"), Variant::fromI4(m_volume->value()));
        // A 5.1 entry is stored by its token id, a 4.0 entry by its mode GUID as a string.
        putProperty(
            m_control.get(), QStringLiteral("CurrEngineMode"),
            Variant::fromString(m_checked51 ? FromAnsi(e.TokenId) : guidToString(e.ModeId)));
        // The three properties the page changes.
        for (DISPID id : {10, 12, 13}) notifyPropertyChanged(m_control.get(), id);
    }
    return S_OK;
}

}  // namespace vocalith
