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
#include "creation.h"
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
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace qelcom;
using qel::controlhost::ControlHostWindow;
using qel::controlhost::FileChooser;

namespace {

QStringList logLines(const ControlHostWindow& w) {
    QStringList out;
    for (int i = 0; i < w.log()->count(); ++i) out << w.log()->item(i)->text();
    return out;
}

int rowOf(QTableWidget* t, const QString& name) {
    for (int r = 0; r < t->rowCount(); ++r)
        if (t->item(r, 0)->text() == name) return r;
    return -1;
}

}  // namespace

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

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
    FileChooser files() {
        return {[this](QWidget*, const QString&) { return m_path; },
                [this](QWidget*, const QString&) { return m_path; }};
    }
};

void TestControlHost::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    qputenv("QELCOM_REGISTRY", m_dir->filePath("registry.reg").toLocal8Bit());
    const LoadedModule* m = nullptr;
    QCOMPARE(loadModule(QStringLiteral(QEL_TARGET_FILE_Tonalis), &m), S_OK);
    QCOMPARE(m->registerServer(), S_OK);
}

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
        ComPtr<IDispatch>(w.control(i)).query<IControlEmbedding>()->GetExtent(&extent);
        QCOMPARE(c->size(), QSize(pixelsFromHimetric(extent.cx, dpi.width()),
                                  pixelsFromHimetric(extent.cy, dpi.height())));
        QVERIFY(!w.propertyTable(i)->accessibleName().isEmpty());
    }
    QCOMPARE(w.controlWindow(0)->size(), QSize(60, 60));
    QCOMPARE(w.controlWindow(1)->size(), QSize(60, 135));
    QCOMPARE(w.controlWindow(2)->size(), QSize(101, 101));
    QCOMPARE(rowOf(w.propertyTable(2), "Static"), 2);
}

void TestControlHost::wheelNotchOnTheKnobIsLogged() {
    ControlHostWindow w(ControlHostWindow::defaultProgIds(), files());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QWidget* knob = w.controlWindow(0);
    const QPointF at(knob->width() / 2, knob->height() / 2);
    QWheelEvent e(at, knob->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(knob, &e);
    QCOMPARE(logLines(w), QStringList{"TONALIS.KnobCtrl.1: PositionChanged nPosition=1"});
    QTableWidget* t = w.propertyTable(0);
    QCOMPARE(t->item(rowOf(t, "Position"), 1)->text(), QString("1"));

    QTest::keyRelease(knob, Qt::Key_Up);
    QCOMPARE(logLines(w).mid(1), QStringList({"TONALIS.KnobCtrl.1: PositionChanged nPosition=2",
                                              "TONALIS.KnobCtrl.1: KeyUp KeyCode=38 Shift=0"}));
}

void TestControlHost::editsPropertiesByName() {
    ControlHostWindow w(ControlHostWindow::defaultProgIds(), files());
    QTableWidget* t = w.propertyTable(1);
    t->item(rowOf(t, "Max"), 1)->setText("40");
    QCOMPARE(getProperty(w.control(1), "Max").value.toInt(), 40);
    t->item(rowOf(t, "Max"), 1)->setText("abc");
    QCOMPARE(t->item(rowOf(t, "Max"), 1)->text(), QString("40"));  // shown as it stays
    QCOMPARE(logLines(w).size(), 1);
    QVERIFY(logLines(w).first().startsWith("TONALIS.LevelSliderCtrl.1: Max = abc refused"));
}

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
    QCOMPARE(logLines(w), QStringList({"TONALIS.KnobCtrl.1: saved to " + m_path,
                                       "TONALIS.KnobCtrl.1: loaded from " + m_path}));
}

void TestControlHost::propertiesButtonOpensThePage() {
    ControlHostWindow w(ControlHostWindow::defaultProgIds(), files());
    w.show();
    QString title, tab;
    QTimer::singleShot(0, [&] {
        QTRY_VERIFY(QApplication::activeModalWidget());
        auto* frame = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        title = frame->windowTitle();
        tab = frame->findChild<QTabWidget*>()->tabText(0);
        auto* max = frame->findChild<QLineEdit*>("224");
        max->selectAll();
        QTest::keyClicks(max, "70");
        frame->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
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

void TestControlHost::unknownProgIdIsSaid() {
    ControlHostWindow w({"No.Such.Control"}, files());
    QTRY_COMPARE(logLines(w), QStringList{"No.Such.Control: not created (0x800401f3)"});
    QCOMPARE(w.controlWindow(0), nullptr);
}

// A user places the speak control, chooses Speak, types a text and presses
// the button; the events reach the log.
void TestControlHost::speakControlByMethodCall() {
    for (const char* path : {QEL_TARGET_FILE_qelsapi51, QEL_TARGET_FILE_VocalithSpeech}) {
        const LoadedModule* m = nullptr;
        QCOMPARE(loadModule(QString::fromUtf8(path), &m), S_OK);
        QCOMPARE(m->registerServer(), S_OK);
    }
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
        QCOMPARE(t->item(rowOf(t, "Device"), 1)->text(), QString("[WAVE_MAPPER]"));
        QCOMPARE(t->item(rowOf(t, "InternalTTSInterface"), 1)->text(), QString("(object)"));
        QComboBox* methods = w.methodChooser(0);
        methods->setCurrentIndex(methods->findText("Speak"));
        QCOMPARE(w.callButton(0)->text(), QString("Speak"));
        QCOMPARE(w.argumentFields(0).size(), 1);
        QCOMPARE(w.argumentFields(0)[0]->accessibleName(), QString("Text"));
        w.argumentFields(0)[0]->setText("Hello from the host");
        w.callButton(0)->click();
        QTRY_VERIFY(logLines(w).contains("VocalithSpeech.Speak: OnStreamEnd"));
        const QStringList lines = logLines(w);
        QVERIFY(lines.contains("VocalithSpeech.Speak: Speak(\"Hello from the host\") = 1"));
        QVERIFY(lines.contains("VocalithSpeech.Speak: OnWordBound CharPos=0 CharLen=5"));
        QVERIFY(lines.contains(
            "VocalithSpeech.Speak: OnDebug Message=Speak() text='Hello from the host'"));
        QVERIFY(QFile::exists(m_dir->filePath("out-1.wav")));
        // An optional argument may stay empty.
        methods->setCurrentIndex(methods->findText("Stop"));
        QCOMPARE(w.argumentFields(0)[0]->accessibleName(), QString("Gracefully (optional)"));
        w.callButton(0)->click();
        QVERIFY(logLines(w).contains("VocalithSpeech.Speak: Stop() = 1"));
    }
    qunsetenv("VOCALITH_WAVE_DEVICES");
}

// The listen control: the device and the command list typed into the
// table (the list can only be put), commands and dictation started and
// stopped by method calls, over an input playing pocketsphinx-testdata's
// goforward.raw.
void TestControlHost::listenControlFromTheTable() {
    for (const char* path : {QEL_TARGET_FILE_qelsapi51, QEL_TARGET_FILE_VocalithSpeech}) {
        const LoadedModule* m = nullptr;
        QCOMPARE(loadModule(QString::fromUtf8(path), &m), S_OK);
        QCOMPARE(m->registerServer(), S_OK);
    }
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
        t->item(rowOf(t, "VoiceCmdList"), 1)->setText("stop|go forward ten meters");
        QCOMPARE(t->item(rowOf(t, "VoiceCmdList"), 1)->text(),
                 QString("stop|go forward ten meters"));

        QComboBox* methods = w.methodChooser(0);
        auto call = [&](const char* name, const QString& argument = {}) {
            methods->setCurrentIndex(methods->findText(name));
            if (!w.argumentFields(0).isEmpty()) w.argumentFields(0)[0]->setText(argument);
            w.callButton(0)->click();
        };
        call("VoiceCmdStart", "1");
        QTRY_VERIFY_WITH_TIMEOUT(logLines(w).contains("VocalithSpeech.Listen: OnStreamEnd"), 20000);
        QVERIFY(logLines(w).contains("VocalithSpeech.Listen: VoiceCmdStart(\"1\") = 1"));
        QVERIFY(logLines(w).contains(
            "VocalithSpeech.Listen: OnRecognitionFinalResult Result=go forward ten meters"));
        call("VoiceCmdStop", "1");
        QVERIFY(logLines(w).contains("VocalithSpeech.Listen: VoiceCmdStop(\"1\") = 1"));
        w.log()->clear();
        call("DictationStart");
        QTRY_VERIFY_WITH_TIMEOUT(logLines(w).contains("VocalithSpeech.Listen: OnStreamEnd"), 30000);
        QVERIFY(logLines(w).contains(
            "VocalithSpeech.Listen: OnRecognitionFinalResult Result=go forward ten meters"));
        call("DictationStop");
        QVERIFY(logLines(w).contains("VocalithSpeech.Listen: DictationStop() = 1"));
    }
    qunsetenv("VOCALITH_WAVE_DEVICES");
}

QTEST_MAIN(TestControlHost)
#include "tst_controlhost.moc"
