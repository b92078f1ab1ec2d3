// The control host with the three controls of Tonalis.so registered in a
// temporary registry: each placed at its extent, events logged with their
// arguments, properties edited by name, Save and Load through bag files,
// and the speak and listen controls driven by method calls.
// ctest: LINK controlhost_core
// ctest: LINK Tonalis
// ctest: LINK VocalithSpeech
// ctest: LINK qelsapi51
// ctest: LINK qel_speechaudio
#include "controlhostwindow.h"
#include "control.h"
#include "creation.h"
#include "testsupport.h"
#include "waveformat.h"
#include "wavfile.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace qelcom;
using qel::controlhost::ControlHostWindow;
using qel::controlhost::FileChooser;

namespace {

// Copies the text of every log entry in order, so tests can compare the whole log or search it.
QStringList logLines(const ControlHostWindow& w) {
    QStringList out;
    for (int i = 0; i < w.log()->count(); ++i) out << w.log()->item(i)->text();
    return out;
}

// Returns the first row whose name column equals name exactly, or -1 when no row does.
int rowOf(QTableWidget* t, const QString& name) {
    for (int r = 0; r < t->rowCount(); ++r)
        if (t->item(r, 0)->text() == name) return r;
    return -1;
}

}  // namespace

// Each test builds its own ControlHostWindow from ProgIDs and a FileChooser, and inspects it
// through its accessors: control windows, property tables, method chooser, argument fields and
// log.
class TestControlHost : public QObject {
    Q_OBJECT
private slots:
    void init();
    void placesTheThreeControls();
    void wheelNotchOnTheKnobIsLogged();
    void editsPropertiesByName();
    void savesAndLoadsBagFiles();
    void propertiesButtonOpensThePage();
    void unknownProgIdIsSaid();
    void speakControlByMethodCall();
    void listenControlFromTheTable();
    void opensWholeOnTheScreen_data();
    void opensWholeOnTheScreen();
    void argumentsLeaveThePropertiesInSight_data();
    void argumentsLeaveThePropertiesInSight();
    void coloursAsRgb();
    void valueListsAsDropDowns();

private:
    void registerSpeech();
    // Fresh per test; registry.reg inside it receives the registrations made in init and
    // registerSpeech.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The one path both chooser callbacks return, so save and load use whatever the test set last.
    QString m_path;
    // Both callbacks ignore their widget and text arguments and return m_path at the moment of the
    // call, not at construction.
    FileChooser files() {
        return {[this](QWidget*, const QString&) { return m_path; },
                [this](QWidget*, const QString&) { return m_path; }};
    }
};

// QELCOM_REGISTRY is set in this process before the module is loaded, so registerServer writes
// into the new test directory and the default ProgIDs can be created in every test.
void TestControlHost::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    qputenv("QELCOM_REGISTRY", m_dir->filePath("registry.reg").toLocal8Bit());
    const LoadedModule* m = nullptr;
    QCOMPARE(loadModule(QStringLiteral(QEL_TARGET_FILE_Tonalis), &m), S_OK);
    QCOMPARE(m->registerServer(), S_OK);
}

// Each control sits in a group box titled with its ProgID and takes the pixel size of its HIMETRIC
// extent at the screen's logical DPI.
void TestControlHost::placesTheThreeControls() {
    ControlHostWindow w(ControlHostWindow::defaultProgIds(), files());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.controlCount(), 3);
    const QSizeF dpi = screenLogicalDpi();
    const QStringList titles = ControlHostWindow::defaultProgIds();
    for (int i = 0; i < 3; ++i) {
        QWidget* c = w.controlWindow(i);
        QVERIFY(c);
        QVERIFY(c->isVisible());
        QCOMPARE(qobject_cast<QGroupBox*>(c->parentWidget())->title(), titles[i]);
        SIZEL extent;
        // The extent is read through IControlEmbedding, queried from the control's IDispatch.
        ComPtr<IDispatch>(w.control(i)).query<IControlEmbedding>()->GetExtent(&extent);
        QCOMPARE(c->size(), QSize(pixelsFromHimetric(extent.cx, dpi.width()),
                                  pixelsFromHimetric(extent.cy, dpi.height())));
        QVERIFY(!w.propertyTable(i)->accessibleName().isEmpty());
    }
    // The resulting sizes on this test's screen: 60 by 60 for the knob, 60 by 135 for the slider
    // and 101 by 101 for the third control.
    QCOMPARE(w.controlWindow(0)->size(), QSize(60, 60));
    QCOMPARE(w.controlWindow(1)->size(), QSize(60, 135));
    QCOMPARE(w.controlWindow(2)->size(), QSize(101, 101));
    QCOMPARE(rowOf(w.propertyTable(2), "Static"), 2);
}

// One wheel notch raises Position from 0 to 1, logs the event with its named argument and the
// ProgID, and updates the table; releasing Up then raises it to 2 before KeyUp is logged.
void TestControlHost::wheelNotchOnTheKnobIsLogged() {
    ControlHostWindow w(ControlHostWindow::defaultProgIds(), files());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QWidget* knob = w.controlWindow(0);
    const QPointF at(knob->width() / 2, knob->height() / 2);
    // An angle delta of 120 is one standard wheel notch; the pixel delta is left empty.
    QWheelEvent e(at, knob->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(knob, &e);
    QCOMPARE(logLines(w), QStringList{"PositionChanged nPosition=1  [TONALIS.KnobCtrl.1]"});
    QTableWidget* t = w.propertyTable(0);
    QCOMPARE(t->item(rowOf(t, "Position"), 1)->text(), QString("1"));

    QTest::keyRelease(knob, Qt::Key_Up);
    QCOMPARE(logLines(w).mid(1), QStringList({"PositionChanged nPosition=2  [TONALIS.KnobCtrl.1]",
                                              "KeyUp KeyCode=38 Shift=0  [TONALIS.KnobCtrl.1]"}));
}

// Editing a value cell puts the property by name at once, even with the window hidden. A value the
// control refuses leaves the cell showing the control's value and adds one log line.
void TestControlHost::editsPropertiesByName() {
    ControlHostWindow w(ControlHostWindow::defaultProgIds(), files());
    QTableWidget* t = w.propertyTable(1);
    t->item(rowOf(t, "Max"), 1)->setText("40");
    QCOMPARE(getProperty(w.control(1), "Max").value.toInt(), 40);
    t->item(rowOf(t, "Max"), 1)->setText("abc");
    QCOMPARE(t->item(rowOf(t, "Max"), 1)->text(), QString("40"));  // shown as it stays
    QCOMPARE(logLines(w).size(), 1);
    QVERIFY(logLines(w).first().startsWith("Max = abc refused"));
}

// m_path is set before save, so the chooser hands it over; the bag file holds name=value lines,
// and load brings back "dB" over the "V" put in between and refreshes the table.
void TestControlHost::savesAndLoadsBagFiles() {
    ControlHostWindow w(ControlHostWindow::defaultProgIds(), files());
    m_path = m_dir->filePath("knob.txt");
    putProperty(w.control(0), "UnitName", Variant::fromString("dB"));
    w.save(0);
    QFile f(m_path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().contains("UnitName=dB\n"));
    putProperty(w.control(0), "UnitName", Variant::fromString("V"));
    w.load(0);
    QTableWidget* t = w.propertyTable(0);
    QCOMPARE(t->item(rowOf(t, "UnitName"), 1)->text(), QString("dB"));
    QCOMPARE(logLines(w), QStringList({"saved to " + m_path + "  [TONALIS.KnobCtrl.1]",
                                       "loaded from " + m_path + "  [TONALIS.KnobCtrl.1]"}));
}

// The click opens a modal dialog with its own event loop, so the zero-delay timer queued
// beforehand runs inside that loop, edits the field and presses OK; mouseClick returns only after
// the dialog has closed.
void TestControlHost::propertiesButtonOpensThePage() {
    ControlHostWindow w(ControlHostWindow::defaultProgIds(), files());
    w.show();
    QString title, tab;
    QTimer::singleShot(0, [&] {
        QTRY_VERIFY(QApplication::activeModalWidget());
        auto* frame = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        title = frame->windowTitle();
        tab = frame->findChild<QTabWidget*>()->tabText(0);
        // The field is found by its object name "224" in the property page.
        auto* max = frame->findChild<QLineEdit*>("224");
        max->selectAll();
        QTest::keyClicks(max, "70");
        frame->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    // Several controls have a Properties button, so only the one in the same group box as control
    // 1's window counts.
    QPushButton* button = nullptr;
    for (auto* b : w.findChildren<QPushButton*>())
        if (b->text() == QString::fromUtf8("Properties…") &&
            b->parentWidget() == w.controlWindow(1)->parentWidget())
            button = b;
    QVERIFY(button);
    QCOMPARE(button->accessibleName(), QString("Properties"));
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(title, QString("LevelSlider Control Properties"));
    QCOMPARE(tab, QString("General"));
    QTableWidget* t = w.propertyTable(1);
    QCOMPARE(t->item(rowOf(t, "Max"), 1)->text(), QString("70"));
}

// QTRY_COMPARE lets the failure line arrive through the event loop; the failed control has no
// window.
void TestControlHost::unknownProgIdIsSaid() {
    ControlHostWindow w({"No.Such.Control"}, files());
    QTRY_COMPARE(logLines(w), QStringList{"No.Such.Control: not created (0x800401f3)"});
    QCOMPARE(w.controlWindow(0), nullptr);
}

// A user places the speak control, chooses Speak, types a text and presses
// the button; the events reach the log.
void TestControlHost::speakControlByMethodCall() {
    // The device file names one output device with Pace=fast and is set in the environment before
    // the window creates the control. The recording appears as out-1.wav. The inner block destroys
    // the window and its control before the variable is removed.
    registerSpeech();
    QFile devices(m_dir->filePath("devices.ini"));
    QVERIFY(devices.open(QIODevice::WriteOnly));
    devices.write("[Device1]\nKind=out\nName=Speakers\nFile=" +
                  m_dir->filePath("out.wav").toUtf8() + "\nPace=fast\n");
    devices.close();
    qputenv("VOCALITH_WAVE_DEVICES", devices.fileName().toLocal8Bit());
    {
        ControlHostWindow w({"VocalithSpeech.Speak"}, files());
        QVERIFY(w.controlWindow(0));
        QTableWidget* t = w.propertyTable(0);
        // Before any choice the device shows as "[WAVE_MAPPER]", and a property holding an object
        // shows as "(object)".
        QCOMPARE(t->item(rowOf(t, "Device"), 1)->text(), QString("[WAVE_MAPPER]"));
        QCOMPARE(t->item(rowOf(t, "InternalTTSInterface"), 1)->text(), QString("(object)"));
        // Choosing a method relabels the call button and builds one field per argument, named
        // after the parameter.
        QComboBox* methods = w.methodChooser(0);
        methods->setCurrentIndex(methods->findText("Speak"));
        QCOMPARE(w.callButton(0)->text(), QString("Speak"));
        QCOMPARE(w.argumentFields(0).size(), 1);
        QCOMPARE(w.argumentFields(0)[0]->accessibleName(), QString("Text"));
        w.argumentFields(0)[0]->setText("Hello from the host");
        w.callButton(0)->click();
        // Speaking runs asynchronously, so the test waits for OnStreamEnd before checking the
        // return value and the word-boundary and debug events.
        QTRY_VERIFY(logLines(w).contains("OnStreamEnd"));
        const QStringList lines = logLines(w);
        QVERIFY(lines.contains("Speak(\"Hello from the host\") = 1"));
        QVERIFY(lines.contains("OnWordBound CharPos=0 CharLen=5"));
        QVERIFY(lines.contains("OnDebug Message=Speak() text='Hello from the host'"));
        QVERIFY(QFile::exists(m_dir->filePath("out-1.wav")));
        // An optional argument may stay empty.
        methods->setCurrentIndex(methods->findText("Stop"));
        QCOMPARE(w.argumentFields(0)[0]->accessibleName(), QString("Gracefully (optional)"));
        w.callButton(0)->click();
        QVERIFY(logLines(w).contains("Stop() = 1"));
    }
    qunsetenv("VOCALITH_WAVE_DEVICES");
}

// The listen control: the device and the command list typed into the
// table (the list can only be put), commands and dictation started and
// stopped by method calls, over an input playing pocketsphinx-testdata's
// goforward.raw.
void TestControlHost::listenControlFromTheTable() {
    // The raw test audio is wrapped in a 16 kHz, 16-bit mono WAV header so the second input device
    // can play it; the first device names a nonexistent file, so recognition only hears speech
    // once "Forward" is chosen.
    registerSpeech();
    QFile raw("/usr/share/pocketsphinx/test/data/goforward.raw");
    QVERIFY(raw.open(QIODevice::ReadOnly));
    const QByteArray samples = raw.readAll();
    QFile wav(m_dir->filePath("forward.wav"));
    QVERIFY(wav.open(QIODevice::WriteOnly));
    wav.write(
        qel::speech::wavHeader(qel::speech::pcmFormat(16000, 16, 1), uint32_t(samples.size())) +
        samples);
    wav.close();
    QFile devices(m_dir->filePath("devices.ini"));
    QVERIFY(devices.open(QIODevice::WriteOnly));
    devices.write(
        "[Device1]\nKind=in\nName=Microphone\nFile=/nonexistent.wav\nPace=fast\n\n"
        "[Device2]\nKind=in\nName=Forward\nFile=" +
        wav.fileName().toUtf8() + "\nPace=fast\n");
    devices.close();
    qputenv("VOCALITH_WAVE_DEVICES", devices.fileName().toLocal8Bit());
    {
        ControlHostWindow w({"VocalithSpeech.Listen"}, files());
        QVERIFY(w.controlWindow(0));
        QTableWidget* t = w.propertyTable(0);
        QCOMPARE(t->item(rowOf(t, "Device"), 1)->text(), QString("[WAVE_MAPPER]"));
        t->item(rowOf(t, "Device"), 1)->setText("Forward");
        QCOMPARE(t->item(rowOf(t, "Device"), 1)->text(), QString("Forward"));
        QVERIFY(rowOf(t, "VoiceCmdList") >= 0);
        // Commands in the list are separated by '|'.
        t->item(rowOf(t, "VoiceCmdList"), 1)->setText("stop|go forward ten meters");
        QCOMPARE(t->item(rowOf(t, "VoiceCmdList"), 1)->text(),
                 QString("stop|go forward ten meters"));

        QComboBox* methods = w.methodChooser(0);
        // Chooses the method, fills its first argument field when it has one, and clicks the call
        // button.
        auto call = [&](const char* name, const QString& argument = {}) {
            methods->setCurrentIndex(methods->findText(name));
            if (!w.argumentFields(0).isEmpty()) w.argumentFields(0)[0]->setText(argument);
            w.callButton(0)->click();
        };
        call("VoiceCmdStart", "1");
        // Recognition finishes when the input file ends, signalled by OnStreamEnd; up to 20000 ms
        // are allowed.
        QTRY_VERIFY_WITH_TIMEOUT(logLines(w).contains("OnStreamEnd"), 20000);
        QVERIFY(logLines(w).contains("VoiceCmdStart(\"1\") = 1"));
        QVERIFY(logLines(w).contains("OnRecognitionFinalResult Result=go forward ten meters"));
        call("VoiceCmdStop", "1");
        QVERIFY(logLines(w).contains("VoiceCmdStop(\"1\") = 1"));
        // Clearing the log makes the next wait see dictation's own OnStreamEnd rather than the one
        // left by the command run.
        w.log()->clear();
        call("DictationStart");
        QTRY_VERIFY_WITH_TIMEOUT(logLines(w).contains("OnStreamEnd"), 30000);
        QVERIFY(logLines(w).contains("OnRecognitionFinalResult Result=go forward ten meters"));
        call("DictationStop");
        QVERIFY(logLines(w).contains("DictationStop() = 1"));
    }
    qunsetenv("VOCALITH_WAVE_DEVICES");
}

// Registers both speech modules into the registry chosen in init; only the tests that create the
// speech controls call it.
void TestControlHost::registerSpeech() {
    for (const char* path : {QEL_TARGET_FILE_qelsapi51, QEL_TARGET_FILE_VocalithSpeech}) {
        const LoadedModule* m = nullptr;
        QCOMPARE(loadModule(QString::fromUtf8(path), &m), S_OK);
        QCOMPARE(m->registerServer(), S_OK);
    }
}

void TestControlHost::opensWholeOnTheScreen_data() {
    QTest::addColumn<QStringList>("progIds");
    QTest::newRow("speak") << QStringList{"VocalithSpeech.Speak"};
    QTest::newRow("listen") << QStringList{"VocalithSpeech.Listen"};
    QTest::newRow("knob, slider, curve") << ControlHostWindow::defaultProgIds();
}

// On a 1280 x 1024 screen the window opens with each control, every row and
// column of its properties and a few event lines in sight; the property
// lists and the log take their share when the window grows.
void TestControlHost::opensWholeOnTheScreen() {
    // The window's frame must lie inside the 1280 by 1024 area. Every table must show all rows and
    // columns, with the name column wider than each name, and the log must show at least four
    // lines. Growing the window by 120 px must enlarge both a table and the log.
    QFETCH(QStringList, progIds);
    registerSpeech();
    ControlHostWindow w(progIds, files());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QRect area = w.screen()->availableGeometry();
    QCOMPARE(area.size(), QSize(1280, 1024));
    QVERIFY2(
        area.contains(w.frameGeometry()),
        qPrintable(
            QString("%1 x %2").arg(w.frameGeometry().width()).arg(w.frameGeometry().height())));
    for (int i = 0; i < w.controlCount(); ++i) {
        QVERIFY(w.controlWindow(i)->isVisible());
        QTableWidget* t = w.propertyTable(i);
        QVERIFY2(t->verticalHeader()->length() <= t->viewport()->height(),
                 qPrintable(QString("%1 rows of %2 px in %3 px")
                                .arg(t->rowCount())
                                .arg(t->rowHeight(0))
                                .arg(t->viewport()->height())));
        QVERIFY(t->horizontalHeader()->length() <= t->viewport()->width());
        for (int r = 0; r < t->rowCount(); ++r)
            QVERIFY(t->columnWidth(0) > t->fontMetrics().horizontalAdvance(t->item(r, 0)->text()));
    }
    const int lineHeight = w.log()->fontMetrics().height();
    QVERIFY(w.log()->viewport()->height() >= 4 * lineHeight);

    const QSize opened = w.size();
    const int table = w.propertyTable(0)->height(), log = w.log()->height();
    w.resize(opened + QSize(0, 120));
    // Layouts apply the resize through events, so the table height is polled.
    QTRY_VERIFY(w.propertyTable(0)->height() > table);
    QVERIFY(w.log()->height() > log);
}

void TestControlHost::argumentsLeaveThePropertiesInSight_data() {
    QTest::addColumn<QString>("progId");
    // Choosing it first makes sure no argument fields exist when the window is shown.
    QTest::addColumn<QString>("before");  // a method without arguments
    QTest::addColumn<QString>("method");
    QTest::newRow("listen") << "VocalithSpeech.Listen"
                            << "DictationStart"
                            << "VoiceCmdStart";
    QTest::newRow("speak") << "VocalithSpeech.Speak"
                           << "Pause"
                           << "SpeakToFile";
}

// A method chosen with arguments adds their fields; while the screen has
// room, the window grows for them and every property row stays in sight.
void TestControlHost::argumentsLeaveThePropertiesInSight() {
    QFETCH(QString, progId);
    QFETCH(QString, before);
    QFETCH(QString, method);
    registerSpeech();
    ControlHostWindow w({progId}, files());
    QComboBox* methods = w.methodChooser(0);
    methods->setCurrentIndex(methods->findText(before));
    QVERIFY(w.argumentFields(0).isEmpty());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTableWidget* t = w.propertyTable(0);
    // Returns whether the table's rows fit its viewport, measured after pending layout events are
    // handled.
    auto allRowsInSight = [&] {
        // What the window does with the new fields is done when their
        // layout has been worked out.
        QCoreApplication::sendPostedEvents();
        return t->verticalHeader()->length() <= t->viewport()->height();
    };
    QVERIFY(allRowsInSight());
    // Kept to prove the window grew for the argument fields.
    const int opened = w.height();
    methods->setCurrentIndex(methods->findText(method));
    QVERIFY(!w.argumentFields(0).isEmpty());
    QVERIFY2(allRowsInSight(), qPrintable(QString("%1 px of rows in %2 px")
                                              .arg(t->verticalHeader()->length())
                                              .arg(t->viewport()->height())));
    QVERIFY(w.height() > opened);
    QVERIFY(w.screen()->availableGeometry().contains(w.frameGeometry()));
}

// Colours read and are typed as #RRGGBB (the knob's BackColor, 0x00BBGGRR).
void TestControlHost::coloursAsRgb() {
    ControlHostWindow w(ControlHostWindow::defaultProgIds(), files());
    QTableWidget* t = w.propertyTable(0);
    const int row = rowOf(t, "BackColor");
    QVERIFY(row >= 0);
    QCOMPARE(putProperty(w.control(0), "BackColor", Variant::fromI4(0x0000FF)).scode, S_OK);
    // The property was put directly rather than through the table, so the table must be refreshed
    // to show it.
    w.refreshProperties(0);
    QCOMPARE(t->item(row, 1)->text(), QString("#FF0000"));
    t->item(row, 1)->setText("#00ff80");
    // The stored number is read back through the value's string form.
    QCOMPARE(getProperty(w.control(0), "BackColor").value.toString().toUInt(), 0x80FF00u);
    QCOMPARE(t->item(row, 1)->text(), QString("#00FF80"));
    t->item(row, 1)->setText("255");  // a number still goes
    QCOMPARE(t->item(row, 1)->text(), QString("#FF0000"));
    QCOMPARE(logLines(w), QStringList());
}

// The speak control's Device and Format rows are drop-down lists of what
// the control offers; a choice puts the value, a value put otherwise shows.
void TestControlHost::valueListsAsDropDowns() {
    // The device list holds "[WAVE_MAPPER]" followed by the two devices of devices.ini, so
    // "Second" is at index 2. Format offers 37 entries, while Rate stays a plain text cell without
    // a combo box.
    registerSpeech();
    QFile devices(m_dir->filePath("devices.ini"));
    QVERIFY(devices.open(QIODevice::WriteOnly));
    devices.write("[Device1]\nKind=out\nName=First\nFile=" + m_dir->filePath("a.wav").toUtf8() +
                  "\nPace=fast\n\n[Device2]\nKind=out\nName=Second\nFile=" +
                  m_dir->filePath("b.wav").toUtf8() + "\nPace=fast\n");
    devices.close();
    qputenv("VOCALITH_WAVE_DEVICES", devices.fileName().toLocal8Bit());
    {
        ControlHostWindow w({"VocalithSpeech.Speak"}, files());
        QTableWidget* t = w.propertyTable(0);
        auto* device = qobject_cast<QComboBox*>(t->cellWidget(rowOf(t, "Device"), 1));
        auto* format = qobject_cast<QComboBox*>(t->cellWidget(rowOf(t, "Format"), 1));
        QVERIFY(device);
        QVERIFY(format);
        QVERIFY(!t->cellWidget(rowOf(t, "Rate"), 1));
        QCOMPARE(device->count(), 3);
        QCOMPARE(device->itemText(2), QString("Second"));
        QCOMPARE(device->currentText(), QString("[WAVE_MAPPER]"));
        QCOMPARE(format->count(), 37);
        QCOMPARE(format->currentText(), QString("[Default]"));

        // Emitting activated directly stands for a user's choice and makes the combo box put the
        // value without opening its popup.
        device->activated(2);
        QCOMPARE(getProperty(w.control(0), "Device").value.toString(), QString("Second"));
        QCOMPARE(device->currentText(), QString("Second"));
        format->activated(format->findText("PCM 16kHz 16 Bit Mono"));
        QCOMPARE(getProperty(w.control(0), "Format").value.toInt(), 18);

        // A value put outside the table shows in the combo box after a refresh, as the entry that
        // matches 39, and no refusal is logged.
        putProperty(w.control(0), "Format", Variant::fromI4(39));
        w.refreshProperties(0);
        QCOMPARE(format->currentText(), QString("PCM 48kHz 16 Bit Stereo"));
        QCOMPARE(logLines(w).filter("refused"), QStringList());
    }
    qunsetenv("VOCALITH_WAVE_DEVICES");
}

// The tests need a screen of the size the host must fit: 1280 x 1024.
int main(int argc, char** argv) {
    // The offscreen screen is set up before QApplication is constructed, and dir is declared first
    // so it is destroyed after the application; the test exits with 1 if no such screen can be
    // had.
    QTemporaryDir dir;
    if (!qel::test::useOffscreenScreen(dir, 1280, 1024)) return 1;
    QApplication app(argc, argv);
    TestControlHost test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_controlhost.moc"
