// The speak control's page, offscreen: what it shows for what is installed,
// the voice it preselects, Apply's values and notices, "Say it", and the
// frame ShowConfigureDialog opens.
// ctest: LINK qel_speech
// ctest: LINK qelsapi51
// ctest: LINK qelsapi40
// ctest: LINK VocalithSpeech
#include "speakfixture.h"

#include "ttsconfigure.h"
#include "ttssapi4engine.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

using namespace speaktest;

namespace {

const QString kGerman =
    QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech\\Voices\\Tokens\\de");

using PageOn = PageOver<TTSConfigure, CLSID_TTSConfigure>;

}  // namespace

class TestTTSConfigure : public QObject {
    Q_OBJECT
private slots:
    void voiceListAndPreselection();
    void firstVoiceMakesThePageDirty();
    void applyWritesAndNotifies();
    void sayIt();
    void neitherInstalled();
    void emptyListStillStoresTheApi();
    void radiosSwitchTheList();
    void fourZeroModePreselectedAndSaid();
    void frameAtTheOrigin();
    void pageInfoHasTheRegistrationTexts();
    void frameEnablesApplyForADirtyPage();
    void voicesByNameDefaultFirst_data();
    void voicesByNameDefaultFirst();
};

// The control is set to a voice that is not first in the list, with a rate and volume, before the
// page opens, so that the page has to find and show that voice and those values instead of its
// defaults.
void TestTTSConfigure::voiceListAndPreselection() {
    Installation install;
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi51), S_OK);
    Speaker s;
    s.control->put_CurrEngineMode(Bstr(kGerman).get());  // not the first voice
    s.control->put_Rate(-4);
    s.control->put_Volume(60);
    PageOn p(s.control.get());
    // Fills the 5.1 voice list the page reads, so that the count can be compared with what the
    // combo box shows.
    Sapi5Voices().fill();
    auto* list = p.item<QComboBox>(203);
    QCOMPARE(list->count(), int(Sapi5Voices().entries().size()));
    QCOMPARE(list->currentText(), QString("German"));
    QVERIFY(list->isEnabled());
    QVERIFY(p.item<QRadioButton>(214)->isChecked());
    QVERIFY(!p.item<QRadioButton>(215)->isChecked());
    // Only the 5.1 module is registered, so the 4.0 radio stays unchecked and disabled.
    QVERIFY(!p.item<QRadioButton>(215)->isEnabled());
    QCOMPARE(p.item<QSlider>(206)->minimum(), -10);
    QCOMPARE(p.item<QSlider>(206)->value(), -4);
    QCOMPARE(p.item<QSlider>(207)->value(), 60);
    QCOMPARE(p.item<QLineEdit>(204)->text(), QString("Please  type the sample text here"));
    QVERIFY(p.item<QPushButton>(205)->isEnabled());
    // Every value shown came from the control, so nothing has been changed yet and the page opens
    // clean.
    QVERIFY(!p.dirty());
}

// A mode naming no installed voice makes the page fall back to row 0, and that choice is a change
// the page has not applied yet.
void TestTTSConfigure::firstVoiceMakesThePageDirty() {
    Installation install;
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi51), S_OK);
    Speaker s;
    s.control->put_CurrEngineMode(Bstr("HKEY_LOCAL_MACHINE\\nothing").get());
    PageOn p(s.control.get());
    QCOMPARE(p.item<QComboBox>(203)->currentIndex(), 0);
    QVERIFY(p.dirty());
}

// Changes rate, volume and voice on the page, applies them, and checks both the control's new
// values and the property-change notices it sends to an advised sink.
void TestTTSConfigure::applyWritesAndNotifies() {
    Installation install;
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi51), S_OK);
    Speaker s;
    s.control->put_CurrEngineMode(Bstr(kEnUs).get());
    auto notices = makeObject<Notices>(nullptr);
    ComPtr<IConnectionPoint> point;
    s.control.query<IConnectionPointContainer>()->FindConnectionPoint(IPropertyNotifySink::kIid,
                                                                      point.out());
    uint32_t cookie = 0;
    QCOMPARE(point->Advise(notices.get(), &cookie), S_OK);

    PageOn p(s.control.get());
    auto* speed = p.item<QSlider>(206);
    speed->setFocus();
    // One right-arrow step on the speed slider is enough to mark the page dirty; Apply then writes
    // rate 1.
    QTest::keyClick(speed, Qt::Key_Right);  // the keyboard marks the page too
    QVERIFY(p.dirty());
    p.item<QSlider>(207)->setValue(35);
    auto* list = p.item<QComboBox>(203);
    // Picks a row other than the preselected one, so that Apply has to change the mode.
    const int other = list->currentIndex() == 0 ? 1 : 0;
    list->setCurrentIndex(other);
    QString token;
    // Maps the chosen row's display name back to its voice token, which is what the control stores
    // as its mode.
    for (const EngineEntry& e : Sapi5Voices().entries())
        if (QString::fromLatin1(e.Name) == list->itemText(other))
            token = QString::fromLatin1(e.TokenId);
    QCOMPARE(p.page->Apply(), S_OK);
    QVERIFY(!p.dirty());
    int32_t rate = 0, volume = 0;
    s.control->get_Rate(&rate);
    s.control->get_Volume(&volume);
    QCOMPARE(rate, 1);
    QCOMPARE(volume, 35);
    Bstr mode;
    s.control->get_CurrEngineMode(mode.out());
    QCOMPARE(mode.toQString(), token);
    // One notice per property written, in this order of ids.
    QCOMPARE(notices->ids, (QList<DISPID>{10, 12, 13}));
    // Unadvised here so that the sink is not called after the test's objects go.
    point->Unadvise(cookie);
}

// "Say it" speaks the sample through a preview engine of its own; an empty
// sample does nothing.
void TestTTSConfigure::sayIt() {
    Installation install;
    install.devices({"Out"});
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi51), S_OK);
    Speaker s;
    s.control->put_CurrEngineMode(Bstr(kEnUs).get());
    PageOn p(s.control.get());
    p.item<QLineEdit>(204)->clear();
    p.item<QPushButton>(205)->click();
    // With an empty sample the button creates no preview engine.
    QVERIFY(!p.object()->previewEngine());
    p.item<QLineEdit>(204)->setText("Testing <bookmark mark='x'/>the page.");
    p.item<QPushButton>(205)->click();
    QVERIFY(p.object()->previewEngine());
    // The spoken sample shows up as the first recording on the "Out" device; the wait allows up to
    // ten seconds.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(install.recording("Out", 1)), 10000);
    QVERIFY(!s.object()->engine());  // the control's own engine is untouched
    QVERIFY(s.log->lines.isEmpty());
}

// With no speech module registered the page reports it on the label and disables the API radios,
// the list and the "Say it" button.
void TestTTSConfigure::neitherInstalled() {
    Installation install;
    Speaker s;
    PageOn p(s.control.get());
    QCOMPARE(p.item<QLabel>(208)->text(), QString("Neither SAPI 4.0 nor SAPI 5.1 is installed!"));
    QVERIFY(!p.item<QRadioButton>(214)->isEnabled());
    QVERIFY(!p.item<QRadioButton>(215)->isEnabled());
    QVERIFY(!p.item<QComboBox>(203)->isEnabled());
    QVERIFY(!p.item<QPushButton>(205)->isEnabled());
}

void TestTTSConfigure::emptyListStillStoresTheApi() {
    Installation install;
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi51), S_OK);
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi40), S_OK);
    // Deleting the voice tokens key leaves the 5.1 list with no entries at all.
    regDeleteKey(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech\\Voices\\Tokens"));
    Speaker s;
    s.object()->SetApi(MS_SAPI4);
    PageOn p(s.control.get());
    // Switching from 4.0 to 5.1 changes the label even though the list it fills is empty.
    p.item<QRadioButton>(214)->click();
    QCOMPARE(p.item<QLabel>(208)->text(), QString("Change to SAPI 5.1"));
    QCOMPARE(p.item<QComboBox>(203)->count(), 0);
    QCOMPARE(p.page->Apply(), S_OK);
    QVERIFY(!p.dirty());
    SPEECH_API api = MS_SAPI4;
    s.object()->GetApi(&api);
    // Apply stored the 5.1 API (reported as 1; the 4.0 API reads back as 0) although no voice
    // could be chosen.
    QCOMPARE(int(api), 1);
}

void TestTTSConfigure::radiosSwitchTheList() {
    Installation install;
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi51), S_OK);
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi40), S_OK);
    Speaker s;
    PageOn p(s.control.get());
    auto* r51 = p.item<QRadioButton>(214);
    auto* r40 = p.item<QRadioButton>(215);
    QVERIFY(r51->isChecked());
    // Clicking the radio that is already checked does not rebuild the list, so the label stays
    // empty.
    r51->click();  // already checked: nothing
    QVERIFY(r51->isChecked());
    QCOMPARE(p.item<QLabel>(208)->text(), QString());
    r40->click();
    QVERIFY(r40->isChecked());
    QVERIFY(!r51->isChecked());
    QCOMPARE(p.item<QLabel>(208)->text(), QString("Change to SAPI 4.0"));
    Sapi4TTSModes().fill();
    const auto modes = Sapi4TTSModes().entries();
    QCOMPARE(p.item<QComboBox>(203)->count(), int(modes.size()));
    QCOMPARE(p.page->Apply(), S_OK);
    Bstr mode;
    s.control->get_CurrEngineMode(mode.out());
    // Applying on the 4.0 list with nothing chosen stores the first mode, written as its GUID
    // text.
    QCOMPARE(mode.toQString(), guidToString(modes.front().ModeId));
}

// A control on a 4.0 mode opens the page on the 4.0 list with that mode;
// "Say it" speaks through a 4.0 preview engine; Apply keeps the mode's
// "{GUID}" text; switching to 5.1 and back lists the modes again.
void TestTTSConfigure::fourZeroModePreselectedAndSaid() {
    Installation install;
    install.devices({"Out"});
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi51), S_OK);
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi40), S_OK);
    Sapi4TTSModes().fill();
    const auto modes = Sapi4TTSModes().entries();
    // At least three modes are needed so that the second one is neither the first nor the last
    // row.
    QVERIFY(modes.size() > 2);
    const QString second = guidToString(modes[1].ModeId);
    Speaker s;
    s.control->put_CurrEngineMode(Bstr(second).get());  // API 0
    PageOn p(s.control.get());
    auto* list = p.item<QComboBox>(203);
    QVERIFY(p.item<QRadioButton>(215)->isChecked());
    QVERIFY(!p.item<QRadioButton>(214)->isChecked());
    QCOMPARE(list->count(), int(modes.size()));
    const int row = list->currentIndex();
    // A row above 0 shows that the control's mode was found rather than falling back to the
    // default first row.
    QVERIFY(row > 0);
    QCOMPARE(list->currentText(), QString::fromLatin1(modes[1].Name));
    QVERIFY(!p.dirty());

    // The sample carries a 4.0-style bookmark tag, which the 4.0 preview engine is given to speak.
    p.item<QLineEdit>(204)->setText("A \\Mrk=1\\sample.");
    p.item<QPushButton>(205)->click();
    QVERIFY(dynamic_cast<TTSSapi4Engine*>(p.object()->previewEngine()));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(install.recording("Out", 1)), 10000);
    QVERIFY(!s.object()->engine());

    p.item<QRadioButton>(214)->click();
    QCOMPARE(p.item<QLabel>(208)->text(), QString("Change to SAPI 5.1"));
    p.item<QRadioButton>(215)->click();
    QCOMPARE(p.item<QLabel>(208)->text(), QString("Change to SAPI 4.0"));
    // Switching away and back again keeps the row that was selected on the 4.0 list.
    QCOMPARE(list->currentIndex(), row);
    QCOMPARE(p.page->Apply(), S_OK);
    Bstr mode;
    s.control->get_CurrEngineMode(mode.out());
    QCOMPARE(mode.toQString(), second);
    QVERIFY(second.startsWith(u'{') && second.endsWith(u'}'));
    SPEECH_API api = MS_SAPI5;
    s.object()->GetApi(&api);
    QCOMPARE(int(api), 0);
}

// The frame opens at the origin with the caption, owned by nothing when the
// control is not placed in a window.
void TestTTSConfigure::frameAtTheOrigin() {
    Installation install;
    QCOMPARE(registerModule(QEL_TARGET_FILE_VocalithSpeech), S_OK);
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi51), S_OK);
    Speaker s;
    QString title;
    QPoint where(-1, -1);
    // Set to a non-null value so that the check below fails unless the timer callback ran and read
    // the frame's parent.
    QWidget* owner = reinterpret_cast<QWidget*>(1);
    // ShowConfigureDialog does not return until its modal frame closes, so a timer started
    // beforehand reads the frame and then closes it from inside that loop; if no modal widget is
    // active yet, the values stay at their starting ones and the checks fail.
    QTimer::singleShot(100, [&] {
        QWidget* frame = QApplication::activeModalWidget();
        if (!frame) return;
        title = frame->windowTitle();
        where = frame->pos();
        owner = frame->parentWidget();
        frame->close();
    });
    QCOMPARE(call(s.control.get(), "ShowConfigureDialog").scode, S_OK);
    QCOMPARE(title, QString("Propery Page"));
    QCOMPARE(where, QPoint(0, 0));
    QVERIFY(!owner);
}

// What the frame reads of the page: its registration texts.
void TestTTSConfigure::pageInfoHasTheRegistrationTexts() {
    Installation install;
    QCOMPARE(registerModule(QEL_TARGET_FILE_VocalithSpeech), S_OK);
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi51), S_OK);
    ComPtr<IPropertyPage> page;
    // The page is created by its CLSID on its own, without a control or a frame.
    QCOMPARE(createInstance(CLSID_TTSConfigure, IPropertyPage::kIid, page.outVoid()), S_OK);
    PROPPAGEINFO info;
    QCOMPARE(page->GetPageInfo(&info), S_OK);
    QCOMPARE(info.title, QString("TTS Configure"));
    QCOMPARE(info.docString, QString("TTS Configure Propery Page"));
    QCOMPARE(info.helpFile, QString("Help File Name"));
}

// A page that opens dirty (its first voice preselected) has Apply enabled
// at once; one that opens clean has not.
void TestTTSConfigure::frameEnablesApplyForADirtyPage() {
    Installation install;
    QCOMPARE(registerModule(QEL_TARGET_FILE_VocalithSpeech), S_OK);
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi51), S_OK);
    Speaker s;
    IUnknown* objects[] = {s.control.get()};
    const CLSID pages[] = {CLSID_TTSConfigure};
    // An empty mode makes the page preselect its first voice and open dirty, so Apply starts
    // enabled; the German voice is found, so the page opens clean and Apply starts disabled.
    for (const QString& mode : {QString(), kGerman}) {
        s.control->put_CurrEngineMode(Bstr(mode).get());
        // Each pass builds a new frame over the same control, after its mode was set.
        PropertyFrame frame(nullptr, "Voice", objects, pages);
        QCOMPARE(frame.status(), S_OK);
        QCOMPARE(frame.tabs()->tabText(0), QString("TTS Configure"));
        QCOMPARE(frame.applyButton()->isEnabled(), mode.isEmpty());
    }
}

void TestTTSConfigure::voicesByNameDefaultFirst_data() {
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<bool>("v51");
    QTest::addColumn<QString>("first");
    // The locale decides which voice is the user's default; the last row checks the same ordering
    // on the 4.0 list.
    QTest::newRow("5.1, Welsh") << QByteArray("cy_GB.UTF-8") << true << "Welsh";
    QTest::newRow("5.1, US") << QByteArray("en_US.UTF-8") << true << "English (America)";
    QTest::newRow("4.0, Welsh") << QByteArray("cy_GB.UTF-8") << false << "eSpeak NG 4.0 Welsh";
}

// The page lists the voices by name, the user's default first and chosen
// for a control that names none.
void TestTTSConfigure::voicesByNameDefaultFirst() {
    QFETCH(QByteArray, locale);
    QFETCH(bool, v51);
    QFETCH(QString, first);
    Installation install;
    // The locale is set before the modules are registered and the page is built, so that both see
    // it.
    qputenv("LC_ALL", locale);
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi51), S_OK);
    QCOMPARE(registerModule(QEL_TARGET_FILE_qelsapi40), S_OK);
    Speaker s;
    if (!v51) s.object()->SetApi(MS_SAPI4);
    PageOn p(s.control.get());
    auto* list = p.item<QComboBox>(203);
    QStringList rows;
    for (int i = 0; i < list->count(); ++i) rows << list->itemText(i);
    // Requiring more than ten rows keeps the ordering check below from passing on a short list.
    QVERIFY(rows.size() > 10);
    QCOMPARE(rows.first(), first);
    QCOMPARE(list->currentIndex(), 0);
    QStringList rest = rows.mid(1);
    // The rows after the first are sorted without regard to case; comparing the sorted copy with
    // the original shows that the page already listed them in that order.
    std::stable_sort(rest.begin(), rest.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    QCOMPARE(rows.mid(1), rest);
}

QTEST_MAIN(TestTTSConfigure)
#include "tst_ttsconfigure.moc"
