/*
 * The speech recognition configuration page of the listen control. createPage builds the widgets;
 * showValues queries the control, sees which versions are installed and calls Fill, which lists
 * that version's engines and runs EngineChanged to list the dialogs the chosen engine supports.
 * Popup shows the chosen dialog, and applyChanges writes the interface version and CurrEngineMode
 * back. m_checked51 and m_checked40 hold the version choice, and m_switching keeps the combo box's
 * change signal out while Fill rebuilds the list.
 */
#include "srconfigure.h"

#include "creation.h"
#include "enginepage.h"
#include "events.h"
#include "gdisurface.h"
#include "messages.h"
#include "sapi51classes.h"
#include "vocalithlisten.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <string_view>

namespace vocalith {

using namespace qelspeech;

namespace {

// Dialog units, turned into pixels through the page font for setPageInfo.
constexpr DialogRect kPageSize = {0, 0, 209, 105};
// Dispatch id sent in the change notice after CurrEngineMode is written.
constexpr DISPID kCurrEngineModeId = 20;

// The dialogs by kind, as the Display list names them.
constexpr const char* kDialogNames[] = {"Add/Remove word dialog box",
                                        "Training wizard",
                                        "Microphone wizard",
                                        "User profile wizard",
                                        "SR engine's audio properties",
                                        "SR engine's audio level",
                                        "Engine's properties"};

// The 4.0 dialogs the page offers: the mode's microphone wizard, its
// properties and its lexicon.
bool PageShows4Dialog(const char16_t* name) {
    // A null name is offered as no dialog.
    if (!name) return false;
    const std::u16string_view n(name);
    return n == u"MicTraining" || n == u"EngineProperties" || n == u"AddRemoveWord";
}

}  // namespace

SRConfigure::SRConfigure(Module* module) : Object(module) {
    setPageInfo(QString::fromLatin1(LoadStringText(123)),
                pixelsFromDialogUnits(kPageSize, qel::gdi::msSansSerif8()).size(),
                QString::fromLatin1(LoadStringText(125)), QString::fromLatin1(LoadStringText(124)));
}

SRConfigure::~SRConfigure() = default;

HRESULT SRConfigure::Deactivate() {
    // The control, the 4.0 mode access and the 5.1 recognizer are held only while the page is
    // active.
    m_control.reset();
    m_modeAccess.reset();
    m_recognizer.reset();
    return PropertyPageImpl::Deactivate();
}

QWidget* SRConfigure::item(int id) const {
    return EnginePageItem(m_page, id);
}

QWidget* SRConfigure::createPage(QWidget* parent) {
    const EnginePageLayout layout(parent);
    QWidget* page = layout.page();
    auto place = [&](QWidget* w, DialogRect r, int id = 0) { return layout.place(w, r, id); };
    auto label = [&](const char* text, DialogRect r) { return layout.label(text, r); };
    layout.interfaceRadios(&m_radio51, &m_radio40);

    QLabel* enginesLabel = label("Select a speech recognition engine to use:", {7, 22, 195, 8});
    m_engines = new QComboBox(page);
    place(m_engines, {7, 32, 195, 13}, 217);
    // Both combo boxes and Popup start disabled; showValues enables them once it has a control and
    // an installed version.
    m_engines->setEnabled(false);
    enginesLabel->setBuddy(m_engines);
    m_engines->setAccessibleName(QStringLiteral("Select a speech recognition engine to use"));

    QLabel* displayLabel = label("Display", {7, 54, 30, 8});
    m_dialogs = new QComboBox(page);
    place(m_dialogs, {40, 52, 115, 13}, 204);
    m_dialogs->setEnabled(false);
    displayLabel->setBuddy(m_dialogs);
    m_dialogs->setAccessibleName(QStringLiteral("Display"));
    m_popup = new QPushButton(QStringLiteral("Popup"), page);
    place(m_popup, {160, 52, 42, 13}, 216);
    m_popup->setEnabled(false);

    m_status = new QLabel(page);
    place(m_status, {7, 90, 195, 9}, 128);
    m_status->setAccessibleName(QStringLiteral("Status"));

    QWidget::setTabOrder(m_radio51, m_radio40);
    QWidget::setTabOrder(m_radio40, m_engines);
    QWidget::setTabOrder(m_engines, m_dialogs);
    QWidget::setTabOrder(m_dialogs, m_popup);

    QObject::connect(m_radio51, &QRadioButton::clicked, page, [this] { RadioClicked(V51); });
    QObject::connect(m_radio40, &QRadioButton::clicked, page, [this] { RadioClicked(V40); });
    // Mouse and keyboard alike; the fill runs the step itself.
    QObject::connect(m_engines, &QComboBox::currentIndexChanged, page, [this] {
        if (!m_switching) EngineChanged();
    });
    QObject::connect(m_popup, &QPushButton::clicked, page, [this] { Popup(); });
    m_page = page;
    return page;
}

void SRConfigure::ShowChecks() {
    m_radio51->setChecked(m_checked51);
    m_radio40->setChecked(m_checked40);
}

void SRConfigure::showValues() {
    if (!objects().isEmpty())
        objects().first()->QueryInterface(IVocalithListen::kIid, m_control.outVoid());
    ShowChecks();
    if (!m_control) return;  // nothing to configure

    const bool v40 = SUCCEEDED(Sapi4RecognizerModes().fill());
    const bool v51 = SUCCEEDED(Sapi5Recognizers().fill());
    // Without 4.0 there is nothing to switch to, so both radios are disabled; only with neither
    // version does the page stop here.
    if (!v40) {
        m_radio51->setEnabled(false);
        m_radio40->setEnabled(false);
        if (!v51) {
            m_status->setText(QStringLiteral("Neither SAPI 4.0 nor SAPI 5.1 is installed!"));
            return;
        }
    }
    // 5.1 is assumed when the control has no IVocalithEngineApi. If the api's version is not
    // installed, neither Fill runs: both checks stay off, and applyChanges returns S_FALSE.
    SPEECH_API api = MS_SAPI5;
    if (auto a = ComPtr<IVocalithListen>(m_control).query<IVocalithEngineApi>()) a->GetApi(&api);
    if (api == MS_SAPI5 && v51)
        Fill(V51);
    else if (api == MS_SAPI4 && v40)
        Fill(V40);
    for (QWidget* w : {static_cast<QWidget*>(m_popup), static_cast<QWidget*>(m_engines),
                       static_cast<QWidget*>(m_dialogs)})
        w->setEnabled(true);
}

void SRConfigure::Fill(Version v) {
    // Raised while the combo box is cleared and refilled, so its index changes do not reach
    // EngineChanged halfway.
    m_switching = true;
    m_checked51 = v == V51;
    m_checked40 = v == V40;
    ShowChecks();

    // A copy, because FillEngineList reorders the entries.
    m_entries = v == V51 ? Sapi5Recognizers().entries() : Sapi4RecognizerModes().entries();
    Bstr mode;
    if (m_control) m_control->get_CurrEngineMode(mode.out());
    // Row 0 comes back both when the mode names the first entry and when it names none; either way
    // the page is marked dirty.
    if (FillEngineList(m_engines, m_entries, mode.toQString(), v == V51) == 0) setDirty(true);
    m_switching = false;
    EngineChanged();
}

void SRConfigure::RadioClicked(Version v) {
    // The radios change only when the page says so.
    ShowChecks();
    // Returning still leaves the restored checks in place, so a click during a refill changes
    // nothing.
    if (m_switching) return;
    // Clicking the version already checked only restores its check.
    if ((v == V51 && m_checked51) || (v == V40 && m_checked40)) return;
    m_status->setText(v == V51 ? QStringLiteral("Change to SAPI 5.1")
                               : QStringLiteral("Change to SAPI 4.0"));
    setDirty(true);
    Fill(v);
}

void SRConfigure::EngineChanged() {
    const int selection = m_engines->currentIndex();
    // A cleared combo box gives -1, and an index past m_entries is ignored.
    if (selection < 0 || size_t(selection) >= m_entries.size()) return;
    const EngineEntry& entry = m_entries[size_t(selection)];
    m_dialogs->clear();
    // The 4.0 access is rebuilt for each engine; the 5.1 recognizer is made once and re-pointed.
    m_modeAccess.reset();
    bool ready = false;
    if (m_checked40) {
        auto access = std::make_unique<SRModeAccess>();
        if (SUCCEEDED(access->Select(entry.ModeId))) m_modeAccess = std::move(access);
    } else if (m_checked51 && entry.Token) {
        // Made now, not when the page opened: only the dialog list needs it.
        if (!m_recognizer)
            qelcom::createInstance(CLSID_SpInprocRecognizer, ISpRecognizer::kIid,
                                   m_recognizer.outVoid());
        // Ready only if the recognizer exists and accepted the token; an entry without a token
        // never is.
        ready = m_recognizer && SUCCEEDED(m_recognizer->SetRecognizer(entry.Token.get()));
    }
    m_recognizerReady = ready;
    if (ready || m_modeAccess) {
        for (int kind = 0; kind < int(std::size(kDialogNames)); ++kind) {
            int supported = 0;
            // 4.0 offers the three kinds PageShows4Dialog names; 5.1 asks the recognizer, and a
            // failing query counts as unsupported.
            if (m_modeAccess)
                supported = PageShows4Dialog(DialogTypeName(kind));
            else if (FAILED(
                         m_recognizer->IsUISupported(DialogTypeName(kind), nullptr, 0, &supported)))
                supported = 0;
            // Row data is the kind, since unsupported kinds leave gaps: with kinds 0 and 2
            // supported, row 1 carries 2.
            if (supported) m_dialogs->addItem(QString::fromLatin1(kDialogNames[kind]), kind);
        }
        if (m_dialogs->count() > 0) m_dialogs->setCurrentIndex(0);
    }
    setDirty(true);
}

void SRConfigure::Popup() {
    HRESULT h = E_FAIL;  // no recognizer to show it
    if (m_modeAccess || m_recognizerReady) {
        const int row = m_dialogs->currentIndex();
        const char16_t* name = row < 0 ? nullptr : DialogTypeName(m_dialogs->currentData().toInt());
        // No row or an unknown kind returns without a status text.
        if (!name) return;
        const QString title = m_dialogs->currentText();
        // The title's UTF-16 buffer is passed as OLECHAR text and stays valid while title lives.
        const auto* wideTitle = reinterpret_cast<const OLECHAR*>(title.utf16());
        const HWND owner = HWND(m_page->window()->winId());
        h = m_modeAccess ? m_modeAccess->ShowDialog(owner, wideTitle, name)
                         : m_recognizer->DisplayUI(owner, wideTitle, name, nullptr, 0);
    }
    // Any result but S_OK, S_FALSE included, shows its code in hex: E_FAIL reads
    // "error:0x80004005".
    if (h != S_OK)
        m_status->setText(
            QStringLiteral("Unable to display the dialog. (error:0x%1)").arg(uint32_t(h), 0, 16));
}

HRESULT SRConfigure::applyChanges() {
    if (!m_control) return S_OK;
    // With neither version checked the page stays dirty.
    if (!m_checked51 && !m_checked40) return S_FALSE;
    if (auto a = ComPtr<IVocalithListen>(m_control).query<IVocalithEngineApi>())
        a->SetApi(m_checked51 ? MS_SAPI5 : MS_SAPI4);
    const int selection = m_engines->currentIndex();
    if (selection < 0 || size_t(selection) >= m_entries.size()) return S_FALSE;  // stays dirty
    const EngineEntry& e = m_entries[size_t(selection)];
    // 5.1 writes the token identifier, 4.0 the mode GUID, the two forms ApiFromMode tells apart.
    putProperty(m_control.get(), QStringLiteral("CurrEngineMode"),
                Variant::fromString(m_checked51 ? FromAnsi(e.TokenId) : guidToString(e.ModeId)));
    notifyPropertyChanged(m_control.get(), kCurrEngineModeId);
    return S_OK;
}

}  // namespace vocalith
