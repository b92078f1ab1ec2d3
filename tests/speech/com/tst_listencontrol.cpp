// The listen control as a script host drives it through VocalithSpeech.so:
// real recognition from wave-in devices of a device file that play phrases
// the speak control spoke at 16 kHz, and a recording of
// pocketsphinx-testdata. One script, one process: command lists with both
// separators, an emptied list, a grammar file and dictation.
// ctest: LINK VocalithSpeech
// ctest: LINK qelsapi51
// ctest: LINK comhost
// ctest: LINK qel_speechaudio
// ctest: TIMEOUT 240
#include "childprocess.h"
#include "waveformat.h"
#include "wavfile.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The host's output; a host that does not exit with 0 fails the test.
QString comhost(const QStringList& args, const QByteArray& input = {},
                std::source_location where = std::source_location::current()) {
    return QString::fromUtf8(
        qel::test::runChild(QEL_TARGET_FILE_comhost, args, input, 0, 200000, where).out);
}

}  // namespace

class TestListenControl : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void recognitionThroughTheControl();

private:
    QString file(const QString& name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

void TestListenControl::initTestCase() {
    qputenv("QELCOM_REGISTRY", file("registry.reg").toLocal8Bit());
    qputenv("LC_ALL", "en_US.UTF-8");
    QCOMPARE(comhost({"register", QEL_TARGET_FILE_qelsapi51}),
             QString("0x00000000 The operation completed successfully.\n"));
    QCOMPARE(comhost({"register", QEL_TARGET_FILE_VocalithSpeech}),
             QString("0x00000000 The operation completed successfully.\n"));

    QFile raw(QStringLiteral("/usr/share/pocketsphinx/test/data/goforward.raw"));
    QVERIFY(raw.open(QIODevice::ReadOnly));
    const QByteArray samples = raw.readAll();
    QFile wav(file("forward.wav"));
    QVERIFY(wav.open(QIODevice::WriteOnly));
    wav.write(qel::speech::wavHeader(*qel::speech::formatFromIndex(18), uint32_t(samples.size())) +
              samples);
    wav.close();

    // The inputs play their file once per opening, as fast as it is read.
    QFile devices(file("devices.ini"));
    QVERIFY(devices.open(QIODevice::WriteOnly));
    devices.write("[Device1]\nKind=out\nName=Speakers\nFile=" + file("out.wav").toUtf8() +
                  "\nPace=fast\n\n");
    int n = 2;
    for (const char* name : {"Door", "Light", "Radio", "Forward"})
        devices.write(
            QStringLiteral("[Device%1]\nKind=in\nName=%2\nFile=%3\nPace=fast\n\n")
                .arg(n++)
                .arg(QString::fromLatin1(name), file(QString::fromLatin1(name).toLower() + ".wav"))
                .toUtf8());
    devices.close();
    qputenv("VOCALITH_WAVE_DEVICES", devices.fileName().toUtf8());

    QFile grammar(file("lights.xml"));
    QVERIFY(grammar.open(QIODevice::WriteOnly));
    grammar.write(
        "<GRAMMAR LANGID=\"409\"><RULE NAME=\"radio\" TOPLEVEL=\"ACTIVE\"><O>please</O>"
        "<L><P>switch on</P><P>switch off</P></L> the <L>radio heater</L></RULE></GRAMMAR>");
}

void TestListenControl::recognitionThroughTheControl() {
    const QByteArray dir = m_dir.path().toUtf8();
    const QByteArray script =
        // The phrases, spoken by the speak control at 16 kHz.
        "s = new VocalithSpeech.Speak\n"
        "s.Format = 18\n"
        "s.SpeakToFile(\"open the door\", \"" +
        dir +
        "/door.wav\")\n"
        "s.SpeakToFile(\"turn on the light\", \"" +
        dir +
        "/light.wav\")\n"
        "s.SpeakToFile(\"please switch off the radio\", \"" +
        dir +
        "/radio.wav\")\n"
        "l = new VocalithSpeech.Listen\n"
        "advise l\n"
        "' A bar and a carriage return with line feed separate the phrases.\n"
        "l.Device = \"Door\"\n"
        "l.VoiceCmdList = \"close the window|open the door\\r\\nturn on the light\"\n"
        "l.VoiceCmdStart(1)\n"
        "wait 30000 for OnStreamEnd\n"
        "' Emptied, the list recognises nothing: the input plays again.\n"
        "l.VoiceCmdList = \"\"\n"
        "l.ListenStop(False)\n"
        "l.VoiceCmdStart(1)\n"
        "wait 30000 for OnStreamEnd\n"
        "l.ListenStop(True)\n"
        "l.Device = \"Light\"\n"
        "l.VoiceCmdList = \"close the window|open the door\\r\\nturn on the light\"\n"
        "l.VoiceCmdStart(3)\n"
        "wait 30000 for OnStreamEnd\n"
        "l.ListenStop(True)\n"
        // The file's rules only: the list stays out.
        "l.Device = \"Radio\"\n"
        "l.VoiceCmdList = \"open the door\"\n"
        "l.VoiceCmdFile = \"" +
        dir +
        "/lights.xml\"\n"
        "l.VoiceCmdStart(2)\n"
        "wait 30000 for OnStreamEnd\n"
        "l.ListenStop(True)\n"
        "l.Device = \"Forward\"\n"
        "l.DictationStart()\n"
        "wait 60000 for OnStreamEnd\n"
        "l.DictationStop()\n";
    const QStringList out = comhost({"run"}, script).split(u'\n', Qt::SkipEmptyParts);
    const QStringList results =
        out.filter(QRegularExpression("^event On(RecognitionFinalResult|StreamEnd)"));
    QCOMPARE(
        results,
        (QStringList{
            "event OnRecognitionFinalResult \"open the door\"", "event OnStreamEnd",
            "event OnStreamEnd", "event OnRecognitionFinalResult \"turn on the light\"",
            "event OnStreamEnd", "event OnRecognitionFinalResult \"please switch off the radio\"",
            "event OnStreamEnd", "event OnRecognitionFinalResult \"go forward ten meters\"",
            "event OnStreamEnd"}));
    QVERIFY(out.contains("event OnDebug \"Speech Recognition, result='open the door'\""));
    QVERIFY(out.contains("event OnDebug \"Start Dictation\""));
    QVERIFY(!out.filter(QRegularExpression("^error")).size());
}

QTEST_GUILESS_MAIN(TestListenControl)
#include "tst_listencontrol.moc"
