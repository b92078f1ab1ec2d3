// The listen control's page, offscreen: what it shows for what is
// installed, the recognizer it preselects, the dialogs the recognizer
// offers, "Popup", Apply's value and notice, and a recognizer that cannot
// be made.
// ctest: LINK qel_speech
// ctest: LINK qelsapi51
// ctest: LINK qelsapi40
// ctest: LINK VocalithSpeech
#include "listenfixture.h"

#include "registry.h"
#include "srconfigure.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>

using namespace speaktest;

namespace {

using PageOn = PageOver<SRConfigure, CLSID_SRConfigure>;

const QString kEnUsModel = kRecognizerTokens + "\\en-us";

// A recognizer token without a model: listed, but no recognizer is made
// from it.
void addBrokenToken() {
    regSetValue(kRecognizerTokens + "\\broken", QString(),
                RegValue::fromText(QStringLiteral("Broken recognizer")));
}

QStringList texts(QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
}

// Clicks the button and closes the modal dialog it opens; its title.
QString titleOfDialogFrom(QPushButton* button) {
    QString title;
    QTimer::singleShot(0, [&] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            title = dialog->windowTitle();
            dialog->close();
        }
    });
    button->click();
    return title;
}

}  // namespace

class TestSRConfigure : public QObject {
    Q_OBJECT
private slots:
    void only51Installed();
    void neitherInstalled();
    void recognizerMadeWhenTheListNeedsIt();
    void applyWritesAndNotifies();
    void popupShowsTheDialog();
    void mode40Dialogs();
    void recognizerThatCannotBeMade();
    void pageInfoHasTheRegistrationTexts();
    void frameEnablesApplyForADirtyPage();
};

void TestSRConfigure::only51Installed() {
    Installation install;
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi51), S_OK);
    Listener l;
    l.control->put_CurrEngineMode(Bstr(kEnUsModel).get());
    PageOn p(l.control.get());
    QVERIFY(!p.item<QRadioButton>(214)->isEnabled());
    QVERIFY(!p.item<QRadioButton>(215)->isEnabled());
    QVERIFY(p.item<QRadioButton>(214)->isChecked());
    auto* list = p.item<QComboBox>(217);
    QVERIFY(list->isEnabled());
    QCOMPARE(texts(list), QStringList{"en-us"});
    QCOMPARE(list->currentIndex(), 0);
    // The stand-in offers its engine properties only.
    QCOMPARE(texts(p.item<QComboBox>(204)), QStringList{"Engine's properties"});
    QVERIFY(p.item<QPushButton>(216)->isEnabled());
    QCOMPARE(p.item<QLabel>(128)->text(), QString());
}

void TestSRConfigure::neitherInstalled() {
    Installation install;
    Listener l;
    PageOn p(l.control.get());
    QCOMPARE(p.item<QLabel>(128)->text(), QString("Neither SAPI 4.0 nor SAPI 5.1 is installed!"));
    QVERIFY(!p.item<QRadioButton>(214)->isEnabled());
    QVERIFY(!p.item<QComboBox>(217)->isEnabled());
    QVERIFY(!p.item<QPushButton>(216)->isEnabled());
    QVERIFY(!p.object()->recognizer());
}

// Under 4.0 the page makes no 5.1 recognizer until the 5.1 list is shown.
void TestSRConfigure::recognizerMadeWhenTheListNeedsIt() {
    Installation install;
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi51), S_OK);
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi40), S_OK);
    Listener l;
    l.object()->SetApi(MS_SAPI4);
    PageOn p(l.control.get());
    QVERIFY(p.item<QRadioButton>(215)->isChecked());
    QVERIFY(!p.object()->recognizer());
    QVERIFY(p.object()->modeAccess());
    QCOMPARE(p.item<QComboBox>(204)->count(), 3);
    p.item<QRadioButton>(214)->click();
    QVERIFY(!p.object()->modeAccess());
    QCOMPARE(p.item<QLabel>(128)->text(), QString("Change to SAPI 5.1"));
    QVERIFY(p.item<QRadioButton>(214)->isChecked());
    QVERIFY(!p.item<QRadioButton>(215)->isChecked());
    QVERIFY(p.object()->recognizer());
    QCOMPARE(texts(p.item<QComboBox>(204)), QStringList{"Engine's properties"});
    // The checked radio again changes nothing.
    p.item<QLabel>(128)->clear();
    p.item<QRadioButton>(214)->click();
    QCOMPARE(p.item<QLabel>(128)->text(), QString());
}

void TestSRConfigure::applyWritesAndNotifies() {
    Installation install;
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi51), S_OK);
    addBrokenToken();
    Listener l;
    auto notices = makeObject<Notices>(nullptr);
    ComPtr<IConnectionPoint> point;
    l.control.query<IConnectionPointContainer>()->FindConnectionPoint(IPropertyNotifySink::kIid,
                                                                      point.out());
    uint32_t cookie = 0;
    QCOMPARE(point->Advise(notices.get(), &cookie), S_OK);
    l.control->put_CurrEngineMode(Bstr(kEnUsModel).get());
    {
        PageOn p(l.control.get());
        auto* list = p.item<QComboBox>(217);
        QCOMPARE(list->currentText(), QString("en-us"));
        QVERIFY(p.dirty());
        QCOMPARE(p.page->Apply(), S_OK);
        QVERIFY(!p.dirty());
        QCOMPARE(notices->ids, QList<DISPID>{20});
        // The keyboard marks the page as the mouse does.
        list->setFocus();
        const int other = list->currentIndex() == 0 ? 1 : 0;
        QTest::keyClick(list, other == 1 ? Qt::Key_Down : Qt::Key_Up);
        QCOMPARE(list->currentIndex(), other);
        QVERIFY(p.dirty());
        QCOMPARE(p.page->Apply(), S_OK);
    }
    Bstr mode;
    l.control->get_CurrEngineMode(mode.out());
    QCOMPARE(mode.toQString(), kRecognizerTokens + "\\broken");
    SPEECH_API api = MS_SAPI4;
    l.object()->GetApi(&api);
    QCOMPARE(api, MS_SAPI5);
    QCOMPARE(notices->ids, (QList<DISPID>{20, 20}));
    point->Unadvise(cookie);
}

void TestSRConfigure::popupShowsTheDialog() {
    Installation install;
    install.devices({}, "fast", "Mic");
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi51), S_OK);
    Listener l;
    PageOn p(l.control.get());
    QCOMPARE(titleOfDialogFrom(p.item<QPushButton>(216)), QString("Engine's properties"));
    QCOMPARE(p.item<QLabel>(128)->text(), QString());
}

// A 4.0 mode: its access object offers the microphone wizard, the
// properties and the lexicon, in the Display list's order; "Popup" shows
// the one chosen, and Apply writes the mode's GUID.
void TestSRConfigure::mode40Dialogs() {
    Installation install;
    install.devices({}, "fast", "Mic");
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi40), S_OK);
    Sapi4RecognizerModes().fill();
    const auto modes = Sapi4RecognizerModes().entries();
    QVERIFY(!modes.empty());
    const QString guid = guidToString(modes.back().ModeId);
    Listener l;
    l.control->put_CurrEngineMode(Bstr(guid).get());
    PageOn p(l.control.get());
    QVERIFY(p.item<QRadioButton>(215)->isChecked());
    QCOMPARE(p.item<QComboBox>(217)->currentIndex(), int(modes.size()) - 1);
    QVERIFY(p.object()->modeAccess() && p.object()->modeAccess()->Central);
    auto* dialogs = p.item<QComboBox>(204);
    QCOMPARE(texts(dialogs), (QStringList{"Add/Remove word dialog box", "Microphone wizard",
                                          "Engine's properties"}));
    QCOMPARE(dialogs->itemData(0).toInt(), 0);
    QCOMPARE(dialogs->itemData(1).toInt(), 2);
    QCOMPARE(dialogs->itemData(2).toInt(), 6);

    dialogs->setCurrentIndex(2);
    QCOMPARE(titleOfDialogFrom(p.item<QPushButton>(216)), QString("Engine's properties"));
    QCOMPARE(p.item<QLabel>(128)->text(), QString());
    dialogs->setCurrentIndex(1);  // the stand-in has no microphone wizard
    p.item<QPushButton>(216)->click();
    QCOMPARE(p.item<QLabel>(128)->text(),
             QString("Unable to display the dialog. (error:0x80004001)"));

    QCOMPARE(p.page->Apply(), S_OK);
    Bstr mode;
    l.control->get_CurrEngineMode(mode.out());
    QCOMPARE(mode.toQString(), guid);
    SPEECH_API api = MS_SAPI5;
    l.object()->GetApi(&api);
    QCOMPARE(api, MS_SAPI4);
}

// A 5.1 entry whose recognizer cannot be made: no dialogs, and "Popup"
// says so.
void TestSRConfigure::recognizerThatCannotBeMade() {
    Installation install;
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi51), S_OK);
    addBrokenToken();
    Listener l;
    l.control->put_CurrEngineMode(Bstr(kRecognizerTokens + "\\broken").get());
    PageOn p(l.control.get());
    QCOMPARE(p.item<QComboBox>(217)->currentText(), QString("Broken recognizer"));
    QCOMPARE(p.item<QComboBox>(204)->count(), 0);
    p.item<QPushButton>(216)->click();
    QCOMPARE(p.item<QLabel>(128)->text(),
             QString("Unable to display the dialog. (error:0x80004005)"));
}

// What the frame reads of the page: its registration texts.
void TestSRConfigure::pageInfoHasTheRegistrationTexts() {
    Installation install;
    QCOMPARE(registerModule(QEL_TARGET_FILE_VocalithSpeech), S_OK);
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi51), S_OK);
    ComPtr<IPropertyPage> page;
    QCOMPARE(createInstance(CLSID_SRConfigure, IPropertyPage::kIid, page.outVoid()), S_OK);
    PROPPAGEINFO info;
    QCOMPARE(page->GetPageInfo(&info), S_OK);
    QCOMPARE(info.title, QString("Speech Recognition Configure"));
    QCOMPARE(info.docString, QString("Speech Recognition Configure"));
    QCOMPARE(info.helpFile, QString("Help File Name"));
}

// The page is dirty once its list is filled: Apply is enabled at once.
void TestSRConfigure::frameEnablesApplyForADirtyPage() {
    Installation install;
    QCOMPARE(registerModule(QEL_TARGET_FILE_VocalithSpeech), S_OK);
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi51), S_OK);
    Listener l;
    IUnknown* objects[] = {l.control.get()};
    const CLSID pages[] = {CLSID_SRConfigure};
    PropertyFrame frame(nullptr, "Recognizer", objects, pages);
    QCOMPARE(frame.status(), S_OK);
    QVERIFY(frame.applyButton()->isEnabled());
}

QTEST_MAIN(TestSRConfigure)
#include "tst_srconfigure.moc"
