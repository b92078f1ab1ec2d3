// The speak control as a script host drives it through VocalithSpeech.so:
// real speech written to files in the numbered formats, with headers exact
// and durations close to espeak-ng's own, and the file's events; a file that
// outgrows the host's file-size limit.
// ctest: LINK VocalithSpeech
// ctest: LINK qelsapi51
// ctest: LINK qelsapi40
// ctest: LINK comhost
// ctest: LINK qel_speechaudio
#include "childprocess.h"
#include "waveformat.h"
#include "wavfile.h"

#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>
#include <csignal>
#include <cstring>
#include <sys/resource.h>

namespace {

const QByteArray kText = "The quick brown fox jumps over the lazy dog. It is half past nine.";

// The host's output; a host that does not exit with `code` fails the test.
QString comhost(const QStringList& args, const QByteArray& input = {}, int code = 0,
                std::source_location where = std::source_location::current()) {
    return QString::fromUtf8(
        qel::test::runChild(QEL_TARGET_FILE_comhost, args, input, code, 120000, where).out);
}

// The 44-byte header of a PCM file of dataBytes bytes.
QByteArray header(const qel::speech::WaveFormat& f, uint32_t dataBytes) {
    QByteArray h;
    auto u32 = [&](uint32_t v) { h.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { h.append(reinterpret_cast<const char*>(&v), 2); };
    h.append("RIFF");
    u32(36 + dataBytes + dataBytes % 2);
    h.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(f.channels);
    u32(f.samplesPerSec);
    u32(f.avgBytesPerSec);
    u16(f.blockAlign);
    u16(f.bitsPerSample);
    h.append("data");
    u32(dataBytes);
    return h;
}

}  // namespace

class TestSpeakControl : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void speakToFile_data();
    void speakToFile();
    void unwritablePathThenTheDevice();
    void fileBeyondTheSizeLimit_data();
    void fileBeyondTheSizeLimit();

private:
    QTemporaryDir m_dir;
    qint64 m_espeakMs = 0;
};

void TestSpeakControl::initTestCase() {
    qputenv("QELCOM_REGISTRY", m_dir.filePath("registry.reg").toLocal8Bit());
    qputenv("LC_ALL", "en_US.UTF-8");
    QCOMPARE(comhost({"register", QEL_TARGET_FILE_qelsapi51}),
             QString("0x00000000 The operation completed successfully.\n"));
    QCOMPARE(comhost({"register", QEL_TARGET_FILE_VocalithSpeech}),
             QString("0x00000000 The operation completed successfully.\n"));
    const QString ref = m_dir.filePath("espeak.wav");
    qel::test::runChild("espeak-ng", {"-v", "en-us", "-w", ref, QString::fromLatin1(kText)});
    const auto wav = qel::speech::readWavFile(ref);
    QVERIFY(wav);
    m_espeakMs = qel::speech::durationMs(wav->format, wav->samples.size());
    QVERIFY(m_espeakMs > 2000);
}

void TestSpeakControl::speakToFile_data() {
    QTest::addColumn<int>("format");
    for (int f : {3, 4, 8, 18, 39}) QTest::newRow(qPrintable(QString::number(f))) << f;
}

void TestSpeakControl::speakToFile() {
    QFETCH(int, format);
    const QString path = m_dir.filePath(QStringLiteral("f%1.wav").arg(format));
    const QByteArray script =
        "c = new VocalithSpeech.Speak\n"
        "advise c\n"
        "c.CurrEngineMode = \"HKEY_LOCAL_MACHINE\\\\SOFTWARE\\\\Microsoft\\\\Speech\\\\Voices\\\\"
        "Tokens\\\\en-us\"\n"
        "c.Format = " +
        QByteArray::number(format) + "\nc.SpeakToFile(\"" + kText + "\", \"" + path.toUtf8() +
        "\")\n";
    const QStringList out = comhost({"run"}, script).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(out.last(), QString("i4 1"));
    // The file's events arrive before SpeakToFile returns.
    const QStringList relayed = out.filter(QRegularExpression("^event On(Stream|WordBound)"));
    QCOMPARE(relayed.first(), QString("event OnStreamStart"));
    QCOMPARE(relayed.at(1), QString("event OnWordBound 0 3"));
    QCOMPARE(relayed.last(), QString("event OnStreamEnd"));
    QCOMPARE(relayed.size(), 2 + 14);

    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    const qel::speech::WaveFormat expected =
        format == 3 ? qel::speech::defaultOutputFormat() : *qel::speech::formatFromIndex(format);
    const auto wav = qel::speech::readWavFile(path);
    QVERIFY(wav);
    const uint32_t dataBytes = uint32_t(wav->samples.size());
    QCOMPARE(bytes.left(44), header(expected, dataBytes));
    QCOMPARE(bytes.size(), 44 + dataBytes + dataBytes % 2);
    QCOMPARE(dataBytes % expected.blockAlign, 0u);
    const qint64 ms = qel::speech::durationMs(expected, dataBytes);
    // espeak-ng's own file ends with a longer pause after the last
    // sentence (about 0.3 s here): within a tenth.
    QVERIFY2(qAbs(ms - m_espeakMs) * 10 <= m_espeakMs,
             qPrintable(QStringLiteral("%1 ms against %2 ms").arg(ms).arg(m_espeakMs)));
}

// A file that cannot be made is told; the next Speak reaches the device.
void TestSpeakControl::unwritablePathThenTheDevice() {
    QFile devices(m_dir.filePath("devices.ini"));
    QVERIFY(devices.open(QIODevice::WriteOnly));
    devices.write("[Device1]\nKind=out\nName=Out\nFile=" + m_dir.filePath("out.wav").toUtf8() +
                  "\nPace=fast\n");
    devices.close();
    qputenv("VOCALITH_WAVE_DEVICES", devices.fileName().toLocal8Bit());
    const QByteArray script =
        "c = new VocalithSpeech.Speak\n"
        "advise c\n"
        "c.SpeakToFile(\"Hello\", \"" +
        m_dir.filePath("no/such/dir/x.wav").toUtf8() +
        "\")\n"
        "c.Speak(\"Still here\")\n"
        "wait 1500\n";
    const QString out = comhost({"run"}, script, 1);
    qunsetenv("VOCALITH_WAVE_DEVICES");
    QVERIFY2(out.contains(
                 "event OnDebug \"Error, SPBindToFile() failed.(0x80070003)\"\nerror 0x80070003 "
                 "The system cannot find the path specified.\n"),
             qPrintable(out));
    QVERIFY(out.contains("event OnStreamEnd"));
    QVERIFY(qel::speech::readWavFile(m_dir.filePath("out-1.wav")));
}

void TestSpeakControl::fileBeyondTheSizeLimit_data() {
    QTest::addColumn<QString>("module");
    QTest::addColumn<QByteArray>("then");
    QTest::addColumn<QString>("told");
    QTest::addColumn<int>("code");
    // 5.1 fails the call; 4.0 tells the error before the end of the stream.
    QTest::newRow("5.1") << QString(QEL_TARGET_FILE_qelsapi51) << QByteArray()
                         << "error 0x800700DF The file size exceeds the limit allowed and cannot "
                            "be saved.\n"
                         << 1;
    QTest::newRow("4.0") << QString(QEL_TARGET_FILE_qelsapi40)
                         << QByteArray("wait 60000 for OnStreamEnd\n")
                         << "event OnDebug \"OnStreamEnd()\"\nevent OnStreamEnd\n"
                         << 0;
}

// A host under a file-size limit that a file outgrows goes on: the write
// fails, and the library tells it, instead of the signal ending the host.
void TestSpeakControl::fileBeyondTheSizeLimit() {
    QFETCH(QString, module);
    QFETCH(QByteArray, then);
    QFETCH(QString, told);
    QFETCH(int, code);
    QTemporaryDir dir;
    const QByteArray registry = qgetenv("QELCOM_REGISTRY");
    qputenv("QELCOM_REGISTRY", dir.filePath("registry.reg").toLocal8Bit());
    comhost({"register", module});
    comhost({"register", QEL_TARGET_FILE_VocalithSpeech});
    qputenv("QELCOM_REGISTRY", registry);
    const QString path = dir.filePath("cut.wav");
    const QByteArray script = "c = new VocalithSpeech.Speak\nadvise c\nc.SpeakToFile(\"" + kText +
                              " " + kText + "\", \"" + path.toUtf8() + "\")\n" + then;

    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QELCOM_REGISTRY", dir.filePath("registry.reg"));
    host.setProcessEnvironment(env);
    host.setChildProcessModifier([] {
        // As a shell's ulimit -f leaves it: the signal at its default.
        std::signal(SIGXFSZ, SIG_DFL);
        rlimit limit;
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 16384;
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    host.start(QEL_TARGET_FILE_comhost, {"run"});
    host.write(script);
    host.closeWriteChannel();
    const QString out = QString::fromUtf8(qel::test::finishChild(host, code).out);
    QVERIFY2(out.contains("event OnDebug \"Error, Speak() failed.(0x800700df)\"\n" + told),
             qPrintable(out));
    QCOMPARE(out.count("OnDebug \"Error"), 1);

    // The header claims what the file holds, no more.
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QVERIFY(bytes.size() > 44 && bytes.size() <= 16384);
    const qint64 claimed = qFromLittleEndian<quint32>(bytes.constData() + 40);
    QVERIFY2(claimed > 0 && claimed <= bytes.size() - 44,
             qPrintable(QStringLiteral("%1 of %2").arg(claimed).arg(bytes.size() - 44)));
}

QTEST_GUILESS_MAIN(TestSpeakControl)
#include "tst_speakcontrol.moc"
