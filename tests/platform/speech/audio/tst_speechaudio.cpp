// The audio pieces under the speech objects: numbered formats, WAV files,
// PCM conversion, the markup translation and the device file.
// ctest: LINK qel_speechaudio
#include "audiosink.h"
#include "pcmconvert.h"
#include "specialfiles.h"
#include "speechmarkup.h"
#include "wavedevices.h"
#include "waveformat.h"
#include "wavfile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>
#include <cmath>
#include <cstddef>
#include <mutex>
#include <sys/resource.h>
#include <unistd.h>

using namespace qel::speech;

namespace {

// n samples of a sine at hz, 16-bit mono.
QByteArray sine16(int rate, int hz, int n, double amplitude = 0.5) {
    // Every byte is written by the loop, so the array can start uninitialized. Sample i is
    // round(amplitude · 32767 · sin(2π · hz · i / rate)), stored as little-endian; with the
    // default amplitude of 0.5 the peak is about 16384.
    QByteArray out(n * 2, Qt::Uninitialized);
    for (int i = 0; i < n; ++i) {
        const auto v = int16_t(std::lround(amplitude * 32767 * std::sin(2 * M_PI * hz * i / rate)));
        qToLittleEndian(v, out.data() + 2 * i);
    }
    return out;
}

// Counts the sign changes between one sample and the next in the first channel. Stepping by 2 ·
// channels bytes skips the other channels of each frame. A 440 Hz sine lasting one second gives
// about 880 crossings.
int zeroCrossings16(const QByteArray& pcm, int channels = 1) {
    int n = 0;
    int16_t last = 0;
    // The check on i + 1 keeps a trailing odd byte from being read as half a sample.
    for (int i = 0; i + 1 < pcm.size(); i += 2 * channels) {
        const auto v = qFromLittleEndian<int16_t>(pcm.constData() + i);
        if ((last < 0) != (v < 0)) ++n;
        last = v;
    }
    return n;
}

// Builds a RIFF chunk: four id bytes, the body size as 32-bit little-endian, then the body. The
// size does not count the pad byte that follows an odd body, so chunk("LIST", "abc") is 12 bytes
// with 3 in its size field.
QByteArray chunk(const char id[4], const QByteArray& body) {
    QByteArray c(id, 4);
    char size[4];
    qToLittleEndian(uint32_t(body.size()), size);
    c.append(size, 4).append(body);
    if (body.size() % 2) c.append('\0');
    return c;
}

// Builds a 16-byte PCM fmt body at the usual offsets: tag, channels, rate, bytes per second, block
// align and bits. Bytes per second and block align come from pcmFormat(), so they agree with the
// other fields even when the tag is set to something that is not PCM.
QByteArray fmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    const WaveFormat f = pcmFormat(rate, bits, channels);
    QByteArray b(16, 0);
    qToLittleEndian(tag, b.data());
    qToLittleEndian(channels, b.data() + 2);
    qToLittleEndian(rate, b.data() + 4);
    qToLittleEndian(f.avgBytesPerSec, b.data() + 8);
    qToLittleEndian(f.blockAlign, b.data() + 12);
    qToLittleEndian(bits, b.data() + 14);
    return b;
}

// The RIFF size counts the four bytes of "WAVE" as well as the chunks.
QByteArray riff(const QByteArray& chunks) {
    QByteArray r("RIFF");
    char size[4];
    qToLittleEndian(uint32_t(chunks.size() + 4), size);
    return r.append(size, 4).append("WAVE").append(chunks);
}

// The header of a WAV file whose data chunk claims dataBytes.
QByteArray wavHead(uint32_t rate, uint16_t bits, uint16_t channels, uint32_t dataBytes) {
    // The data chunk gets a header only and no body, so its size field can claim far more bytes
    // than actually follow.
    QByteArray data("data");
    char size[4];
    qToLittleEndian(dataBytes, size);
    return riff(chunk("fmt ", fmtBody(1, channels, rate, bits)) + data.append(size, 4));
}

// A device file with one input device playing wav, as fast as it can.
struct InputDevice {
    // The device file lives in this temporary directory. The environment variable points at it
    // until the destructor unsets it, which happens before the directory is removed.
    QTemporaryDir dir;
    explicit InputDevice(const QString& wav) {
        QFile f(dir.filePath(QStringLiteral("devices.ini")));
        f.open(QIODevice::WriteOnly);
        f.write(
            QStringLiteral("[Device1]\nKind=in\nName=Mic\nFile=%1\nPace=fast\n").arg(wav).toUtf8());
        f.close();
        qputenv("VOCALITH_WAVE_DEVICES", f.fileName().toLocal8Bit());
    }
    ~InputDevice() { qunsetenv("VOCALITH_WAVE_DEVICES"); }
};

// The warnings the code under test gives while one is alive.
class Warnings {
public:
    // Clears the lines collected earlier and catches all messages from here on. The list is static
    // because the handler is a plain function, so two Warnings alive at once would share it.
    Warnings() {
        std::lock_guard lock(s_mutex);
        s_lines.clear();
        m_previous = qInstallMessageHandler(&Warnings::handle);
    }
    // Puts back whatever handler was in place before this one.
    ~Warnings() { qInstallMessageHandler(m_previous); }
    QStringList lines() const {
        std::lock_guard lock(s_mutex);
        return s_lines;
    }

private:
    // Only warnings are kept; every other kind of message is dropped. The mutex guards the list
    // because the handler may be called from any thread that logs.
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& text) {
        std::lock_guard lock(s_mutex);
        if (type == QtWarningMsg) s_lines << text;
    }
    static inline std::mutex s_mutex;
    static inline QStringList s_lines;
    QtMessageHandler m_previous;
};

}  // namespace

// Each private slot is one test case, and a slot ending in _data supplies the rows for the slot of
// the same name. Several cases point VOCALITH_WAVE_DEVICES at a device file of their own and unset
// it afterwards.
class TestSpeechAudio : public QObject {
    Q_OBJECT
private slots:
    void formatLayout();
    void numberedFormats_data();
    void numberedFormats();
    void writerHeaderAndSizes();
    void writerFlushKeepsTheFileOpen();
    void writerRefusesWhatIsNoRegularFile_data();
    void writerRefusesWhatIsNoRegularFile();
    void writerRefusesAFileThisProcessWrites_data();
    void writerRefusesAFileThisProcessWrites();
    void parseWav_data();
    void parseWav();
    void conversion_data();
    void conversion();
    void conversionInPiecesMatchesWhole();
    void markup_data();
    void markup();
    void callerSpanStaysInText();
    void callerSpansOfALongText();
    void speechPiecesOfALongText();
    void deviceFile();
    void deviceFileOutputNumbersEachOpen();
    void deviceFileInputPlaysOnceConverted();
    void outputCheckedBeforeItOpens();
    void deviceFileRefusesEntriesThatCannotWork_data();
    void deviceFileRefusesEntriesThatCannotWork();
    void deviceFileInputRefusals_data();
    void deviceFileInputRefusals();
    void deviceFileInputAtExtremeRatios_data();
    void deviceFileInputAtExtremeRatios();
    void deviceFileInputMemoryDoesNotFollowTheFile();
    void alsaDevicesWithoutDeviceFile();
};

// WaveFormat must keep an 18-byte layout, with samplesPerSec at offset 4 and extraSize at 16. The
// default output is 16-bit mono PCM at 22050 Hz, which is 2 bytes a block and 44100 bytes a
// second.
void TestSpeechAudio::formatLayout() {
    QCOMPARE(sizeof(WaveFormat), size_t(18));
    QCOMPARE(offsetof(WaveFormat, samplesPerSec), size_t(4));
    QCOMPARE(offsetof(WaveFormat, extraSize), size_t(16));
    const WaveFormat d = defaultOutputFormat();
    QCOMPARE(d.formatTag, kWaveFormatPcm);
    QCOMPARE(d.samplesPerSec, 22050u);
    QCOMPARE(d.avgBytesPerSec, 44100u);
    QCOMPARE(d.blockAlign, uint16_t(2));
    QCOMPARE(d.bitsPerSample, uint16_t(16));
    QCOMPARE(d.channels, uint16_t(1));
}

// A rate of 0 means formatFromIndex() must give no format. The rows cover indices with no format
// below and above the numbered PCM ones, and some that are numbered but compressed.
void TestSpeechAudio::numberedFormats_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("rate");  // 0: no format
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("channels");
    QTest::newRow("3") << 3 << 0 << 0 << 0;
    QTest::newRow("4 8kHz 8-bit mono") << 4 << 8000 << 8 << 1;
    QTest::newRow("5 8kHz 8-bit stereo") << 5 << 8000 << 8 << 2;
    QTest::newRow("7 8kHz 16-bit stereo") << 7 << 8000 << 16 << 2;
    QTest::newRow("8 11kHz 8-bit mono") << 8 << 11025 << 8 << 1;
    QTest::newRow("11 11kHz 16-bit stereo") << 11 << 11025 << 16 << 2;
    QTest::newRow("12 12kHz 8-bit mono") << 12 << 12000 << 8 << 1;
    QTest::newRow("18 16kHz 16-bit mono") << 18 << 16000 << 16 << 1;
    QTest::newRow("22 22kHz 16-bit mono") << 22 << 22050 << 16 << 1;
    QTest::newRow("24 24kHz 8-bit mono") << 24 << 24000 << 8 << 1;
    QTest::newRow("31 32kHz 16-bit stereo") << 31 << 32000 << 16 << 2;
    QTest::newRow("34 44kHz 16-bit mono") << 34 << 44100 << 16 << 1;
    QTest::newRow("39 48kHz 16-bit stereo") << 39 << 48000 << 16 << 2;
    QTest::newRow("40 compressed") << 40 << 0 << 0 << 0;
    QTest::newRow("68 compressed") << 68 << 0 << 0 << 0;
    QTest::newRow("-1") << -1 << 0 << 0 << 0;
}

// The derived fields are checked against the row. Index 7, 16-bit stereo at 8000 Hz, has a block
// align of 16 / 8 · 2 = 4 and 8000 · 4 = 32000 bytes a second. indexFromFormat() must lead back to
// the same index.
void TestSpeechAudio::numberedFormats() {
    QFETCH(int, index);
    QFETCH(int, rate);
    QFETCH(int, bits);
    QFETCH(int, channels);
    const auto f = formatFromIndex(index);
    QCOMPARE(f.has_value(), rate != 0);
    if (!f) return;
    QCOMPARE(int(f->samplesPerSec), rate);
    QCOMPARE(int(f->bitsPerSample), bits);
    QCOMPARE(int(f->channels), channels);
    QCOMPARE(int(f->blockAlign), bits / 8 * channels);
    QCOMPARE(int(f->avgBytesPerSec), rate * bits / 8 * channels);
    QCOMPARE(int(f->extraSize), 0);
    QCOMPARE(indexFromFormat(*f), index);
}

// In the expected file, the RIFF size 0x2c = 44 is made of 4 for "WAVE", 24 for the fmt chunk, 8
// for the data header, 7 data bytes and 1 pad byte. The data size field says 7, without the pad. A
// stereo 8-bit block is 2 bytes, so parseWav() keeps only the first 6 bytes.
void TestSpeechAudio::writerHeaderAndSizes() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.wav"));
    WavWriter w;
    QVERIFY(w.open(path, *formatFromIndex(9)));  // 11025 Hz 8-bit stereo
    QVERIFY(w.write(QByteArray("\x80\x81\x82", 3)));
    QVERIFY(w.write(QByteArray("\x83\x84\x85\x86", 4)));
    QVERIFY(w.close());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // 7 data bytes and the RIFF pad byte.
    const QByteArray expected = QByteArray::fromHex(
        "52494646"
        "2c000000"
        "57415645"
        "666d7420"
        "10000000"
        "0100"
        "0200"
        "112b0000"
        "22560000"
        "0200"
        "0800"
        "64617461"
        "07000000"
        "80818283848586"
        "00");
    QCOMPARE(bytes.toHex(), expected.toHex());
    const auto parsed = qel::speech::parseWav(bytes);
    QVERIFY(parsed);
    QCOMPARE(parsed->format, *formatFromIndex(9));
    QCOMPARE(parsed->samples, QByteArray("\x80\x81\x82\x83\x84\x85"));  // whole blocks

    // Opening inside a directory that does not exist fails and puts a reason into the error
    // string.
    WavWriter bad;
    QString error;
    QVERIFY(
        !bad.open(dir.filePath(QStringLiteral("no/such/dir.wav")), defaultOutputFormat(), &error));
    QVERIFY(!error.isEmpty());
}

// A flush leaves a whole file behind (sizes and pad byte set) and the next
// write goes on over the pad.
void TestSpeechAudio::writerFlushKeepsTheFileOpen() {
    // After the first flush the file is 44 + 3 + 1 bytes. The data size at offset 40 is 3, and the
    // RIFF size is 0x28 = 40. The next write of two bytes lands where the pad byte was, giving 44
    // + 5 + 1. The final six bytes are an even count, so the closed file has no pad.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.wav"));
    const WaveFormat mono8 = *formatFromIndex(8);  // 11025 Hz 8-bit mono
    auto fileBytes = [&] {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    };
    WavWriter w;
    // A writer that has no file open has nothing to flush and reports failure.
    QVERIFY(!w.flush());  // nothing open
    QVERIFY(w.open(path, mono8));
    QVERIFY(w.write(QByteArray("\x80\x81\x82", 3)));
    QVERIFY(w.flush());
    QByteArray bytes = fileBytes();
    QCOMPARE(bytes.size(), 44 + 3 + 1);
    QCOMPARE(bytes.mid(40, 4).toHex(), QByteArray("03000000"));
    QCOMPARE(bytes.mid(4, 4).toHex(), QByteArray("28000000"));
    QCOMPARE(qel::speech::parseWav(bytes)->samples, QByteArray("\x80\x81\x82"));

    QVERIFY(w.write(QByteArray("\x83\x84", 2)));
    QVERIFY(w.flush());
    bytes = fileBytes();
    QCOMPARE(bytes.size(), 44 + 5 + 1);
    QCOMPARE(qel::speech::parseWav(bytes)->samples, QByteArray("\x80\x81\x82\x83\x84"));
    QVERIFY(w.write(QByteArray("\x85", 1)));
    QVERIFY(w.close());
    bytes = fileBytes();
    QCOMPARE(bytes.size(), 44 + 6);
    QCOMPARE(qel::speech::parseWav(bytes)->samples, QByteArray("\x80\x81\x82\x83\x84\x85"));
}

// An output path that is not a regular file fails at once, with the reason
// the platform would give.
void TestSpeechAudio::writerRefusesWhatIsNoRegularFile_data() {
    // The rows come from a shared helper and give the target and error columns fetched below.
    qel::test::addOutputRefusalRows();
}

void TestSpeechAudio::writerRefusesWhatIsNoRegularFile() {
    QFETCH(QString, target);
    QFETCH(uint32_t, error);
    qel::test::SpecialFiles files;
    const QString path = qel::test::targetPath(files, target);
    // The open runs inside returnsWithin(), with 10 seconds allowed. The lambda holds the result
    // through a shared_ptr, so a call still blocked after the test gives up writes into memory
    // that still exists.
    auto result = std::make_shared<std::pair<bool, qel::FileError>>();
    QVERIFY2(qel::test::returnsWithin(10000,
                                      [path, result] {
                                          WavWriter w;
                                          result->first = w.open(path, defaultOutputFormat());
                                          result->second = w.openError();
                                      }),
             "the open blocked");
    QVERIFY(!result->first);
    QCOMPARE(uint32_t(result->second), error);
}

// A file that a writer of this process (a file output, a device's
// recording) has open is refused to a second writer by any of its names
// with the sharing violation, and stays whole; once closed it can be
// written again.
void TestSpeechAudio::writerRefusesAFileThisProcessWrites_data() {
    // Each name is tried against both kinds of first writer, which gives eight rows.
    QTest::addColumn<bool>("device");   // the first writer is a device's recording
    QTest::addColumn<QString>("name");  // how the second writer names it
    for (bool device : {false, true}) {
        const char* first = device ? "recording" : "file";
        QTest::addRow("%s, the same name", first) << device << "out-1.wav";
        QTest::addRow("%s, a link to it", first) << device << "link.wav";
        QTest::addRow("%s, a hard link", first) << device << "hard.wav";
        QTest::addRow("%s, through a linked folder", first) << device << "folder/out-1.wav";
    }
}

void TestSpeechAudio::writerRefusesAFileThisProcessWrites() {
    QFETCH(bool, device);
    QFETCH(QString, name);
    QTemporaryDir dir;
    // The device entry names out.wav, and its first recording is numbered out-1.wav. That makes
    // this the same path for both kinds of first writer.
    const QString path = dir.filePath("out-1.wav");
    const WaveFormat format = pcmFormat(16000, 16, 1);
    const QByteArray audio = sine16(16000, 440, 800);
    QFile devices(dir.filePath("devices.ini"));
    QVERIFY(devices.open(QIODevice::WriteOnly));
    devices.write(QStringLiteral("[Device1]\nKind=out\nFile=%1\nPace=fast\n")
                      .arg(dir.filePath("out.wav"))
                      .toUtf8());
    devices.close();
    qputenv("VOCALITH_WAVE_DEVICES", devices.fileName().toLocal8Bit());
    // The guard unsets the variable however the test leaves, including on a failed check.
    auto unset = qScopeGuard([] { qunsetenv("VOCALITH_WAVE_DEVICES"); });

    WavWriter file;
    // The recording device is created in both cases but opened only when the row asks for it.
    const auto recording = createWaveOutDevice(0);
    QVERIFY(recording);
    QVERIFY(device ? recording->open(format, nullptr) : file.open(path, format));
    QVERIFY(QFile::link(path, dir.filePath("link.wav")));
    // QFile::link() makes a symbolic link, so the hard link is made with the POSIX link() call,
    // which returns 0 on success.
    QCOMPARE(::link(QFile::encodeName(path).constData(),
                    QFile::encodeName(dir.filePath("hard.wav")).constData()),
             0);
    // A symbolic link from folder to the directory itself lets folder/out-1.wav name the same
    // file.
    QVERIFY(QFile::link(dir.path(), dir.filePath("folder")));
    auto write = [&] {
        return device ? recording->write(audio.constData(), audio.size(), nullptr)
                      : file.write(audio);
    };
    QVERIFY(write());

    WavWriter second;
    QVERIFY(!second.open(dir.filePath(name), format));
    QCOMPARE(second.openError(), qel::FileError::SharingViolation);
    QVERIFY(write());
    if (device)
        recording->close();
    else
        QVERIFY(file.close());
    const auto whole = readWavFile(path);
    QVERIFY(whole);
    // The refused open neither truncated the file nor put anything of its own into it: the file
    // holds both writes and nothing else.
    QCOMPARE(whole->samples, audio + audio);

    QVERIFY(second.open(dir.filePath(name), format));
    QVERIFY(second.close());
}

// A rate of 0 means parseWav() must refuse the file. The accepted rates run from 1000 to 384000 Hz
// inclusive, as the rows for 999 and 1000 Hz and for 384 and 385 kHz show. Six bytes of 16-bit
// mono are three whole blocks.
void TestSpeechAudio::parseWav_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("rate");  // 0: not a wave file
    QTest::addColumn<int>("sampleBytes");
    const QByteArray fmt16 = chunk("fmt ", fmtBody(1, 1, 16000, 16));
    const QByteArray data6 = chunk("data", QByteArray(6, 'x'));
    QTest::newRow("empty") << QByteArray() << 0 << 0;
    QTest::newRow("RIFF only") << QByteArray("RIFF") << 0 << 0;
    QTest::newRow("not WAVE") << QByteArray("RIFF\4\0\0\0AVI ") << 0 << 0;
    QTest::newRow("plain") << riff(fmt16 + data6) << 16000 << 6;
    QTest::newRow("no data") << riff(fmt16) << 0 << 0;
    QTest::newRow("data before fmt") << riff(data6 + fmt16) << 0 << 0;
    QTest::newRow("short fmt") << riff(chunk("fmt ", QByteArray(14, 0)) + data6) << 0 << 0;
    QTest::newRow("float") << riff(chunk("fmt ", fmtBody(3, 1, 16000, 16)) + data6) << 0 << 0;
    QTest::newRow("24-bit") << riff(chunk("fmt ", fmtBody(1, 1, 16000, 24)) + data6) << 0 << 0;
    QTest::newRow("zero rate") << riff(chunk("fmt ", fmtBody(1, 1, 0, 16)) + data6) << 0 << 0;
    QTest::newRow("1 Hz") << riff(chunk("fmt ", fmtBody(1, 1, 1, 16)) + data6) << 0 << 0;
    QTest::newRow("999 Hz") << riff(chunk("fmt ", fmtBody(1, 1, 999, 16)) + data6) << 0 << 0;
    QTest::newRow("1 kHz") << riff(chunk("fmt ", fmtBody(1, 1, 1000, 16)) + data6) << 1000 << 6;
    QTest::newRow("384 kHz") << riff(chunk("fmt ", fmtBody(1, 1, 384000, 16)) + data6) << 384000
                             << 6;
    QTest::newRow("385 kHz") << riff(chunk("fmt ", fmtBody(1, 1, 385000, 16)) + data6) << 0 << 0;
    // The three-byte LIST body is followed by a pad byte, which the parser has to skip to find
    // fmt.
    QTest::newRow("odd chunk before") << riff(chunk("LIST", "abc") + fmt16 + data6) << 16000 << 6;
    // The extensible layout adds 24 bytes after the base 16. Its sub-format starts at offset 24,
    // and setting the first two bytes there to 1 marks it as PCM.
    QByteArray extensible = fmtBody(0xFFFE, 1, 16000, 16) + QByteArray(24, 0);
    qToLittleEndian(uint16_t(1), extensible.data() + 24);
    QTest::newRow("extensible PCM") << riff(chunk("fmt ", extensible) + data6) << 16000 << 6;
    // A data chunk that claims more than is there: what is there, in whole blocks.
    QByteArray truncated = riff(fmt16 + QByteArray("data\xe8\x03\0\0", 8) + QByteArray(7, 'x'));
    QTest::newRow("data cut short") << truncated << 16000 << 6;
    QByteArray huge = riff(fmt16 + chunk("LIST", "ab"));
    // Overwrites the size field of the LIST chunk, which sits four bytes after its id, with a size
    // far past the end of the file.
    qToLittleEndian(uint32_t(0xFFFFFFF0), huge.data() + huge.indexOf("LIST") + 4);
    QTest::newRow("chunk larger than file") << huge << 0 << 0;
}

void TestSpeechAudio::parseWav() {
    QFETCH(QByteArray, file);
    QFETCH(int, rate);
    QFETCH(int, sampleBytes);
    const auto wav = qel::speech::parseWav(file);
    QCOMPARE(wav.has_value(), rate != 0);
    if (!wav) return;
    QCOMPARE(int(wav->format.samplesPerSec), rate);
    QCOMPARE(wav->samples.size(), sampleBytes);
}

void TestSpeechAudio::conversion_data() {
    QTest::addColumn<int>("toIndex");
    QTest::newRow("16 kHz mono") << 18;
    QTest::newRow("8 kHz 8-bit mono") << 4;
    QTest::newRow("44 kHz stereo") << 35;
    QTest::newRow("22 kHz 8-bit stereo") << 21;
    QTest::newRow("11 kHz stereo") << 11;
}

// One second of 440 Hz at 22050 Hz: the length, the pitch and the sample
// encoding survive the conversion.
void TestSpeechAudio::conversion() {
    QFETCH(int, toIndex);
    const WaveFormat from = defaultOutputFormat();
    const WaveFormat to = *formatFromIndex(toIndex);
    const QByteArray out = convertPcm(sine16(22050, 440, 22050), from, to);
    QCOMPARE(out.size() % to.blockAlign, 0);
    const qint64 frames = out.size() / to.blockAlign;
    QVERIFY2(std::abs(frames - qint64(to.samplesPerSec)) <= qint64(to.samplesPerSec) / 100,
             qPrintable(QString::number(frames)));
    // Back to 16-bit mono at the same rate, to count the zero crossings.
    const QByteArray back = convertPcm(out, to, pcmFormat(to.samplesPerSec, 16, 1));
    QVERIFY(std::abs(zeroCrossings16(back) - 880) <= 4);
    if (to.channels == 2 && to.bitsPerSample == 16) {
        // 400 bytes are the first 100 frames of 16-bit stereo, 4 bytes each, with the left sample
        // compared against the right.
        for (int i = 0; i < 400; i += 4)
            QCOMPARE(qFromLittleEndian<int16_t>(out.constData() + i),
                     qFromLittleEndian<int16_t>(out.constData() + i + 2));
    }
    if (to.bitsPerSample == 8) {
        // Unsigned: the sine swings around 0x80 by about half the range.
        int lo = 255, hi = 0;
        for (char c : out) {
            lo = std::min(lo, int(uint8_t(c)));
            hi = std::max(hi, int(uint8_t(c)));
        }
        QVERIFY2(std::abs(lo - 64) <= 3 && std::abs(hi - 192) <= 3,
                 qPrintable(QStringLiteral("%1..%2").arg(lo).arg(hi)));
    }
}

// The source is the mono sine in the left channel and silence in the right. Pieces of 333 bytes
// are not a whole number of 4-byte frames, so the converter has to carry the partial frame into
// the next call, and flush() gives out what is left. Both ways must produce the same bytes.
void TestSpeechAudio::conversionInPiecesMatchesWhole() {
    const WaveFormat from = *formatFromIndex(11);  // 11025 16-bit stereo
    const WaveFormat to = *formatFromIndex(18);
    QByteArray stereo;
    const QByteArray mono = sine16(11025, 300, 11025);
    for (int i = 0; i < mono.size(); i += 2) {
        stereo.append(mono.mid(i, 2));
        stereo.append(QByteArray(2, 0));  // silent right channel: the mix halves the left
    }
    const QByteArray whole = convertPcm(stereo, from, to);
    PcmConverter c(from, to);
    QByteArray pieces;
    for (int i = 0; i < stereo.size(); i += 333)
        pieces += c.convert(stereo.mid(i, 333));  // partial blocks
    pieces += c.flush();
    QCOMPARE(pieces.size(), whole.size());
    QCOMPARE(pieces, whole);
    // A new converter given less than a block: nothing comes out of it and
    // nothing is lost.
    PcmConverter bytewise(from, to);
    QByteArray bytes;
    // The first ten calls each hand over a single byte, less than one frame, before the rest
    // arrives in one piece.
    for (int i = 0; i < 10; ++i) bytes += bytewise.convert(stereo.mid(i, 1));
    bytes += bytewise.convert(stereo.mid(10));
    bytes += bytewise.flush();
    QCOMPARE(bytes, whole);
    int peak = 0;
    for (int i = 0; i < whole.size(); i += 2)
        peak = std::max(peak, std::abs(int(qFromLittleEndian<int16_t>(whole.constData() + i))));
    // The sine peaks near 16383. Mixing it with the silent right channel halves it to about 8192,
    // within 300.
    QVERIFY2(std::abs(peak - 8192) < 300, qPrintable(QString::number(peak)));

    // A 24-bit target cannot be converted: the converter says it is invalid and gives nothing
    // back.
    PcmConverter invalid(from, pcmFormat(16000, 24, 1));
    QVERIFY(!invalid.isValid());
    QVERIFY(invalid.convert(stereo).isEmpty());
}

// Each bookmark becomes a mark named by its position, counting from 0. The bookmark's own name is
// collected with its entities decoded, so x&amp;y comes out as x&y. The base rate is the value
// markupToSsml() is given as its second argument.
void TestSpeechAudio::markup_data() {
    QTest::addColumn<QString>("markup");
    QTest::addColumn<int>("baseRate");
    QTest::addColumn<QString>("ssml");
    QTest::addColumn<QStringList>("bookmarks");
    QTest::newRow("plain") << "Hello world" << 0 << "Hello world" << QStringList();
    QTest::newRow("bookmark") << "a <bookmark mark=\"x&amp;y\"/> b" << 0 << "a <mark name=\"0\"/> b"
                              << QStringList{"x&y"};
    QTest::newRow("silence") << "a<silence msec='250'/>b" << 0 << "a<break time=\"250ms\"/>b"
                             << QStringList();
    // An absolute speed of 5 against a base rate of -5 comes out as 300%.
    QTest::newRow("rate absolute against the voice")
        << "<rate absspeed=\"5\">a</rate>b" << -5 << "<prosody rate=\"300%\">a</prosody>b"
        << QStringList();
    // Nested relative rates each get their own prosody element: -10 gives 33% and +10 inside it
    // gives 300%.
    QTest::newRow("rate relative, nested")
        << "<rate speed='-10'><rate speed='10'>a</rate></rate>" << 0
        << "<prosody rate=\"33%\"><prosody rate=\"300%\">a</prosody></prosody>" << QStringList();
    // A self-closing volume element applies to everything after it, and its prosody is closed at
    // the end of the text.
    QTest::newRow("self-closing holds to the end")
        << "a<volume level='50'/>b" << 0 << "a<prosody volume=\"50%\">b</prosody>" << QStringList();
    // A self-closing element inside another is closed together with the element that encloses it.
    QTest::newRow("self-closing ends with its enclosing element")
        << "<pitch middle='0'>a<rate speed='0'/>b</pitch>c" << 0
        << "<prosody pitch=\"100%\">a<prosody rate=\"100%\">b</prosody></prosody>c"
        << QStringList();
    QTest::newRow("other elements dropped, text kept")
        << "<emph>a</emph> <spell>b</spell><!-- c --><?x?>" << 0 << "a b" << QStringList();
    QTest::newRow("unmatched close ignored") << "a</rate>b" << 0 << "ab" << QStringList();
    // A bare < or > is escaped, so the SSML stays well formed.
    QTest::newRow("stray < and >") << "a < b > c" << 0 << "a &lt; b &gt; c" << QStringList();
    // Known entities are kept as they are. An unknown entity, or a character reference to zero,
    // has its & escaped.
    QTest::newRow("entities") << "&lt;&#65;&bogus;&#0;" << 0 << "&lt;&#65;&amp;bogus;&amp;#0;"
                              << QStringList();
    QTest::newRow("unterminated tag is text") << "a <rate" << 0 << "a &lt;rate" << QStringList();
    // Long and hostile texts: the same rules, whatever their length.
    const int n = 200000;
    QTest::newRow("400 kB of stray <") << QStringLiteral("<a").repeated(n) << 0
                                       << QStringLiteral("&lt;a").repeated(n) << QStringList();
    // Only the last "<a" gets its '>' and becomes an unknown element, which is dropped. The other
    // n - 1 are escaped as text.
    QTest::newRow("tag closed only at the end")
        << QStringLiteral("<a").repeated(n) + QLatin1Char('>') << 0
        << QStringLiteral("&lt;a").repeated(n - 1) << QStringList();
    // A comment that is never closed swallows everything after its opening.
    QTest::newRow("unclosed comment")
        << QStringLiteral("x<!--") + QString(n, u'-') << 0 << "x" << QStringList();
    const int deep = 20000;
    // The 20000 unmatched </rate> closes are ignored. The first </pitch> closes the innermost
    // pitch, b follows it, and the remaining 19999 are closed at the end.
    QTest::newRow("deep nesting, unmatched closes")
        << QStringLiteral("<pitch middle='0'>").repeated(deep) + QLatin1Char('a') +
               QStringLiteral("</rate>").repeated(deep) + QStringLiteral("</pitch>b")
        << 0
        << QStringLiteral("<prosody pitch=\"100%\">").repeated(deep) + QLatin1Char('a') +
               QStringLiteral("</prosody>") + QLatin1Char('b') +
               QStringLiteral("</prosody>").repeated(deep - 1)
        << QStringList();
    // Mark names count up from 0 to 19999, and every bookmark keeps its name m.
    QTest::newRow("20000 bookmarks") << QStringLiteral("<bookmark mark='m'/>").repeated(deep) << 0
                                     <<
        [&] {
            QString out;
            for (int i = 0; i < deep; ++i) out += QStringLiteral("<mark name=\"%1\"/>").arg(i);
            return out;
        }() << QStringList(deep, QStringLiteral("m"));
}

// origin has one entry for each UTF-16 unit of the SSML, and each entry is an index into the
// markup.
void TestSpeechAudio::markup() {
    QFETCH(QString, markup);
    QFETCH(int, baseRate);
    QFETCH(QString, ssml);
    QFETCH(QStringList, bookmarks);
    const SpeechText t = markupToSsml(markup, baseRate);
    QVERIFY(t.ssml);
    QCOMPARE(t.text, ssml);
    QCOMPARE(t.bookmarks, bookmarks);
    QCOMPARE(t.origin.size(), size_t(t.text.size()));
    for (int o : t.origin) QVERIFY(o >= 0 && o < markup.size());
}

void TestSpeechAudio::callerSpanStaysInText() {
    const QString markup = QStringLiteral("<rate speed=\"2\">Hi &amp; there</rate>");
    const SpeechText t = markupToSsml(markup, 0);
    // espeak-ng counts characters from 1: find "there" and "&amp;" in the SSML.
    const int there = int(t.text.indexOf(QLatin1String("there"))) + 1;
    TextSpan s = callerSpan(t, int(markup.size()), there, 5);
    QCOMPARE(markup.mid(s.position, s.length), QStringLiteral("there"));
    // A word that is an entity is reported at its end and stands for all of it.
    const int amp = int(t.text.indexOf(QLatin1String("&amp;"))) + 5;
    s = callerSpan(t, int(markup.size()), amp, 1);
    QCOMPARE(markup.mid(s.position, s.length), QStringLiteral("&amp;"));
    // Out of range: clamped into the text.
    s = callerSpan(t, int(markup.size()), 10000, 50);
    QVERIFY(s.position >= 0 && s.position + s.length <= markup.size());
    s = callerSpan(t, int(markup.size()), -3, -1);
    QVERIFY(s.position >= 0 && s.length >= 0);
    // Characters outside the basic plane count once for espeak-ng, twice here.
    const QString wide = QString::fromUtf8("\xF0\x9F\x98\x80 ok");
    const SpeechText p = plainSpeechText(wide);
    s = callerSpan(p, int(wide.size()), 3, 2);
    QCOMPARE(wide.mid(s.position, s.length), QStringLiteral("ok"));
    // An empty text gives a span of length 0 whatever is asked for.
    QCOMPARE(callerSpan(plainSpeechText(QString()), 0, 1, 1).length, 0);
}

// Every word of a long text, with characters of both kinds before it, maps
// back to itself through one table.
void TestSpeechAudio::callerSpansOfALongText() {
    // Every third word comes after a wide character and a space, so the two ways of counting drift
    // further apart along the text. words records, for each word, the markup position where its
    // 'w' starts.
    QString markup;
    std::vector<std::pair<int, int>> words;  // SSML character, caller position
    for (int i = 0; i < 20000; ++i) {
        if (i % 3 == 0) markup += QString::fromUtf8("\xF0\x9F\x98\x80 ");
        words.push_back({0, int(markup.size())});
        markup += QStringLiteral("w%1 <silence msec='1'/>").arg(i);
    }
    const SpeechText t = markupToSsml(markup, 0);
    // The table is built once for the whole text and then asked about each of the 20000 words.
    const CallerSpans spans(t, int(markup.size()));
    int character = 0, unit = 0;
    size_t next = 0;
    // Walks the SSML and counts characters the way espeak-ng does, one for a surrogate pair. Each
    // word's 1-based character is where a 'w' turns up whose origin is that word's markup
    // position.
    while (unit < t.text.size() && next < words.size()) {
        if (t.origin[size_t(unit)] == words[next].second && t.text[unit] == u'w')
            words[next++].first = character + 1;
        unit += t.text[unit].isHighSurrogate() ? 2 : 1;
        ++character;
    }
    QCOMPARE(next, words.size());
    for (size_t i = 0; i < words.size(); ++i) {
        const QString word = QStringLiteral("w%1").arg(i);
        const TextSpan s = spans.span(words[i].first, int(word.size()));
        QCOMPARE(markup.mid(s.position, s.length), word);
    }
}

// A long text goes to espeak-ng in pieces: together they are the text, each
// ends after a sentence, and each opens the prosody in force where it starts.
void TestSpeechAudio::speechPiecesOfALongText() {
    // Even an empty text gives one piece.
    QCOMPARE(speechPieces(plainSpeechText(QString())).size(), size_t(1));
    const QString shortText = QStringLiteral("One. Two. Three.");
    auto pieces = speechPieces(plainSpeechText(shortText));
    QCOMPARE(pieces.size(), size_t(1));
    QCOMPARE(pieces[0].utf8, shortText.toUtf8());
    QCOMPARE(pieces[0].characterBase, 0);

    // 200 sentences inside a volume element are long enough to split. Every piece after the first
    // has to open the 50% volume again.
    QString markup = QStringLiteral("<volume level='50'>");
    for (int i = 0; i < 200; ++i) markup += QStringLiteral("Sentence number %1 is here. ").arg(i);
    markup += QStringLiteral("</volume>Done.");
    const SpeechText t = markupToSsml(markup, 0);
    pieces = speechPieces(t);
    QVERIFY(pieces.size() > 5);
    const QByteArray opening = "<prosody volume=\"50%\">";
    QByteArray joined;
    for (size_t i = 0; i < pieces.size(); ++i) {
        QByteArray body = pieces[i].utf8;
        if (i > 0) {
            QVERIFY(body.startsWith(opening));
            body = body.mid(opening.size());
        }
        // Every piece but the last ends after a full stop and a space.
        if (i + 1 < pieces.size()) QVERIFY2(body.endsWith(". "), body.right(20).constData());
        // espeak-ng's first character of the piece's own text is the text's.
        QCOMPARE(pieces[i].characterBase + int(pieces[i].utf8.size() - body.size()),
                 int(joined.size()));
        joined += body;
    }
    QCOMPARE(joined, t.text.toUtf8());

    // Long silences part too, and no piece is cut inside a tag.
    const QString quiet = QStringLiteral("<silence msec='60000'/>a ").repeated(20);
    pieces = speechPieces(markupToSsml(quiet, 0));
    QVERIFY(pieces.size() >= 20);
    for (const auto& p : pieces) {
        QVERIFY(p.utf8.count("<break") <= 1);
        QCOMPARE(p.utf8.count('<'), p.utf8.count('>'));
    }
    // Without sentences or spaces, still parts, between characters.
    const QString wide = QString::fromUtf8("\xF0\x9F\x98\x80").repeated(5000);
    pieces = speechPieces(plainSpeechText(wide));
    QVERIFY(pieces.size() > 2);
    QByteArray all;
    for (const auto& p : pieces) {
        QVERIFY(!QString::fromUtf8(p.utf8).contains(QChar::ReplacementCharacter));
        all += p.utf8;
    }
    QCOMPARE(all, wide.toUtf8());
}

void TestSpeechAudio::deviceFile() {
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("devices.ini"));
    QFile f(ini);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The sections are out of order and kind=OUT is written in a different case. [Other] is not a
    // device and Kind=sideways is neither direction, so the outputs are Device1 and then Device3.
    // Device3 has no Name, so it is listed by its section name.
    f.write(
        "; test devices\n[Device2]\nKind=in\nName=Line In\nFile=in.wav\n"
        "[Device1]\nkind=OUT\nName=Speakers\nFile=a.wav\n"
        "[Device3]\nKind=out\nFile=b.wav\nPace=fast\n[Other]\nKind=out\n"
        "[Device4]\nKind=sideways\nName=Nothing\n");
    f.close();
    qputenv("VOCALITH_WAVE_DEVICES", ini.toLocal8Bit());
    // Outputs are numbered from 0 in device-number order: 0 is Device1 and 1 is Device3, and 2 has
    // no name. The wave mapper stands for the first output.
    QCOMPARE(waveDeviceNames(WaveDirection::Out), (QStringList{"Speakers", "Device3"}));
    QCOMPARE(waveDeviceCount(WaveDirection::In), 1);
    QCOMPARE(waveDeviceName(WaveDirection::In, 0), QStringLiteral("Line In"));
    QCOMPARE(waveDeviceName(WaveDirection::Out, kWaveMapper), QStringLiteral("Speakers"));
    QCOMPARE(waveDeviceName(WaveDirection::Out, 2), QString());
    QVERIFY(createWaveOutDevice(1));
    QVERIFY(!createWaveOutDevice(2));
    QVERIFY(!createWaveOutDevice(-2));
    // Device1 has no Pace key and is realtime. Device3, at index 1, has Pace=fast and is not.
    QVERIFY(createWaveOutDevice(kWaveMapper)->isRealtime());
    QVERIFY(!createWaveOutDevice(1)->isRealtime());
    qunsetenv("VOCALITH_WAVE_DEVICES");

    // The number goes in before the extension. A dot in a directory name does not count as an
    // extension, and a name that is only an extension gets the number at the end.
    QCOMPARE(numberedPath(QStringLiteral("/x/out.wav"), 2), QStringLiteral("/x/out-2.wav"));
    QCOMPARE(numberedPath(QStringLiteral("/x.y/out"), 1), QStringLiteral("/x.y/out-1"));
    QCOMPARE(numberedPath(QStringLiteral("/x/.wav"), 1), QStringLiteral("/x/.wav-1"));
}

void TestSpeechAudio::deviceFileOutputNumbersEachOpen() {
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("devices.ini"));
    QFile f(ini);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("[Device1]\nKind=out\nFile=%1\nPace=fast\n")
                .arg(dir.filePath(QStringLiteral("out.wav")))
                .toUtf8());
    f.close();
    qputenv("VOCALITH_WAVE_DEVICES", ini.toLocal8Bit());
    // The variable is unset as soon as the device exists; the device keeps the entry it was made
    // from.
    auto device = createWaveOutDevice(kWaveMapper);
    qunsetenv("VOCALITH_WAVE_DEVICES");
    QVERIFY(device);
    QString error;
    // Each open writes the next numbered file, out-1.wav and then out-2.wav, with that round's 100
    // or 200 bytes of 8-bit mono.
    for (int n = 1; n <= 2; ++n) {
        QVERIFY(device->open(*formatFromIndex(4), &error));
        QVERIFY(device->write(QByteArray(n * 100, '\x80').constData(), n * 100, &error));
        device->close();
        const auto wav = readWavFile(dir.filePath(QStringLiteral("out-%1.wav").arg(n)));
        QVERIFY(wav);
        QCOMPARE(wav->samples.size(), n * 100);
    }
    // The path named in the entry itself is never written.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("out.wav"))));
}

void TestSpeechAudio::deviceFileInputPlaysOnceConverted() {
    QTemporaryDir dir;
    const QString wavPath = dir.filePath(QStringLiteral("in.wav"));
    {
        WavWriter w;
        QVERIFY(w.open(wavPath, defaultOutputFormat()));
        QVERIFY(w.write(sine16(22050, 440, 22050 / 4)));  // 250 ms
    }
    const QString ini = dir.filePath(QStringLiteral("devices.ini"));
    QFile f(ini);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("[Device1]\nKind=in\nFile=%1\nPace=realtime\n").arg(wavPath).toUtf8());
    f.close();
    qputenv("VOCALITH_WAVE_DEVICES", ini.toLocal8Bit());
    auto device = createWaveInDevice(kWaveMapper);
    qunsetenv("VOCALITH_WAVE_DEVICES");
    QVERIFY(device);
    // Index 18 is 16 kHz 16-bit mono. A quarter second of it is 16000 / 4 · 2 = 8000 bytes, with
    // 1% allowed either way.
    const WaveFormat want = *formatFromIndex(18);
    for (int round = 0; round < 2; ++round) {
        QString error;
        QVERIFY2(device->open(want, &error), qPrintable(error));
        QElapsedTimer timer;
        timer.start();
        QByteArray all;
        // The buffer has an odd size of 1001 bytes, yet every read must give whole 2-byte samples.
        char buf[1001];
        qint64 n;
        while ((n = device->read(buf, sizeof buf)) > 0) {
            QCOMPARE(n % 2, 0);
            all.append(buf, n);
        }
        // Real time: a quarter second of audio cannot arrive sooner.
        QVERIFY2(timer.elapsed() >= 240, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(std::abs(all.size() - 8000) <= 80);
        // Once the file has been played, read() keeps returning 0 until the device is closed. The
        // second round shows that opening again starts from the beginning.
        QCOMPARE(device->read(buf, sizeof buf), 0);
        device->close();
    }
    QString error;
    QVERIFY(QFile::remove(wavPath));
    // With the file gone, the next open fails and says why.
    QVERIFY(!device->open(want, &error));
    QVERIFY(!error.isEmpty());
}

// Whether an output would open is told without opening it: no recording
// is made; a folder that is missing, a device that does not exist or a
// format no device takes say why.
void TestSpeechAudio::outputCheckedBeforeItOpens() {
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("devices.ini"));
    QFile f(ini);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Device1 writes into the temporary directory. Device2 writes into a folder that does not
    // exist, which makes it output index 1.
    f.write(QStringLiteral("[Device1]\nKind=out\nFile=%1\nPace=fast\n"
                           "[Device2]\nKind=out\nFile=%2\nPace=fast\n")
                .arg(dir.filePath(QStringLiteral("out.wav")),
                     dir.filePath(QStringLiteral("missing/out.wav")))
                .toUtf8());
    f.close();
    qputenv("VOCALITH_WAVE_DEVICES", ini.toLocal8Bit());
    const WaveFormat format = defaultOutputFormat();
    QString error;
    QVERIFY(checkWaveOutDevice(kWaveMapper, format, &error));
    QVERIFY(checkWaveOutDevice(0, format, &error));
    // Checking the device must not open it, so no numbered recording appears.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("out-1.wav"))));
    QVERIFY(!checkWaveOutDevice(1, format, &error));
    QVERIFY(error.contains(QStringLiteral("missing")));
    // Index 2 names no device at all.
    QVERIFY(!checkWaveOutDevice(2, format, &error));
    WaveFormat odd = format;
    // Format tag 2 is not PCM, so no device takes it.
    odd.formatTag = 2;
    QVERIFY(!checkWaveOutDevice(0, odd, &error));

    // The sink starts on index 1, the output that cannot open, so check() fails until it is moved
    // to 0.
    DeviceSink sink(1);
    QVERIFY(!sink.check(&error));
    sink.setDeviceId(0);
    QVERIFY(sink.check(&error));
    OutputError written;
    // The write opens the device. After that, check() reports on the device it would open next,
    // which is why moving to 1 fails even while the sink is still open on 0.
    QVERIFY(sink.write(QByteArray(100, '\0').constData(), 100, sink.target(), &written));
    QVERIFY(sink.check(&error));  // open on it already
    sink.setDeviceId(1);
    QVERIFY(!sink.check(&error));  // the next open would fail
    sink.close();
    qunsetenv("VOCALITH_WAVE_DEVICES");
}

void TestSpeechAudio::deviceFileRefusesEntriesThatCannotWork_data() {
    QTest::addColumn<QByteArray>("entries");
    QTest::addColumn<QString>("complaint");
    // complaint must appear in exactly one warning. When alone is true, that warning must also be
    // the only one.
    QTest::addColumn<bool>("alone");  // the only complaint
    QTest::newRow("empty File=") << QByteArray("[Device1]\nKind=out\nName=Empty\nFile=\n")
                                 << "[Device1] ignored: File= is empty" << true;
    QTest::newRow("number too large")
        << QByteArray("[Device99999999999999999]\nKind=out\nName=Huge\nFile=x.wav\n")
        << "[Device99999999999999999] ignored: the device number is too large" << true;
    QTest::newRow("no number") << QByteArray("[Device-5]\nKind=out\nName=Minus\nFile=x.wav\n")
                               << "[Device-5] ignored: not a section [Device<number>]" << true;
    QTest::newRow("another section") << QByteArray("[General]\nKind=out\nFile=x.wav\n")
                                     << "[General] ignored: not a section [Device<number>]" << true;
    QTest::newRow("Kind=sideways")
        << QByteArray("[Device3]\nKind=sideways\nName=Side\nFile=x.wav\n")
        << "[Device3] ignored: Kind=sideways is neither out nor in" << true;
    QTest::newRow("no Kind") << QByteArray("[Device3]\nName=None\nFile=x.wav\n")
                             << "[Device3] ignored: Kind= is neither out nor in" << true;
    // The first [Device1] is an input: the outputs stay the good one alone.
    QTest::newRow("repeated section")
        << QByteArray(
               "[Device1]\nKind=in\nName=Mic\nFile=x.wav\n"
               "[Device1]\nKind=out\nName=Second\nFile=y.wav\n"
               "[ device 01 ]\nKind=out\nName=Third\nFile=z.wav\n")
        << "[Device1] ignored: device 1 is already defined above" << true;
    const QByteArray zeros(60, '0');
    // A long section header is shown as "[Device" and its next 33 characters followed by "...".
    QTest::newRow("long header") << "[Device" + zeros + "3]\nKind=sideways\nFile=x.wav\n"
                                 << "[Device" + QString(zeros.left(33)) +
                                        "... ignored: Kind=sideways is neither out nor in"
                                 << true;
    QTest::newRow("long header, number too large")
        << "[Device" + QByteArray(60, '9') + "]\nKind=out\nFile=x.wav\n"
        << "[Device" + QString(33, u'9') + "... ignored: the device number is too large" << true;
    QTest::newRow("long header repeated")
        << "[Device3]\nKind=in\nFile=x.wav\n[Device" + zeros + "3]\nKind=out\nFile=y.wav\n"
        << "[Device" + QString(zeros.left(33)) + "... ignored: device 3 is already defined above"
        << true;
    QTest::newRow("key before any section")
        << QByteArray("; devices\nKind=out\n[Device3]\nKind=in\nLoose words\nFile=x.wav\n")
        << "lines 2, 5 ignored: not a section, a key or a comment" << true;
    // Bytes from a fixed seed: the same complaints on every run.
    QByteArray noise(64 * 1024, '\0');
    // The seed is fixed, so the noise is the same on every run. How many warnings it causes is not
    // checked, only that the complaint is among them.
    QRandomGenerator random(38);
    for (char& c : noise) c = char(random.bounded(256));
    QTest::newRow("random bytes") << noise + '\n'
                                  << "ignored: not a section, a key or a comment" << false;
}

// An entry that cannot work is left out with one complaint naming it on
// standard error, however often the file is read; lines that are nothing
// the file knows get one complaint between them. The good entry still works.
void TestSpeechAudio::deviceFileRefusesEntriesThatCannotWork() {
    QFETCH(QByteArray, entries);
    QFETCH(QString, complaint);
    QFETCH(bool, alone);
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("devices.ini"));
    QFile f(ini);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(entries + QStringLiteral("[Device2]\nKind=out\nName=Good\nFile=%1\n")
                          .arg(dir.filePath(QStringLiteral("out.wav")))
                          .toUtf8());
    f.close();
    qputenv("VOCALITH_WAVE_DEVICES", ini.toLocal8Bit());
    Warnings warnings;
    // The good entry is the only output, so it is index 0 and index 1 does not exist. Each call
    // here reads the file again.
    QCOMPARE(waveDeviceNames(WaveDirection::Out), QStringList{"Good"});
    QCOMPARE(waveDeviceName(WaveDirection::Out, kWaveMapper), QStringLiteral("Good"));
    QVERIFY(createWaveOutDevice(0));
    QVERIFY(!createWaveOutDevice(1));
    qunsetenv("VOCALITH_WAVE_DEVICES");
    QStringList said = warnings.lines();
    QVERIFY2(said.filter(complaint).size() == 1, qPrintable(said.join(u'\n')));
    // Every warning names the device file's path, and no warning is given twice.
    QCOMPARE(said.filter(ini).size(), said.size());
    QCOMPARE(said.removeDuplicates(), 0);
    if (alone) QCOMPARE(said.size(), 1);
}

// An input whose file cannot be played fails to open, at once, saying which
// file and why, on standard error once.
void TestSpeechAudio::deviceFileInputRefusals_data() {
    // kind chooses the input: "missing" is a path with no file, "fifo" a named pipe, "file" a file
    // holding content, and a path starting with '/' is used as it is.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");
    const QByteArray data = chunk("data", QByteArray(200, 0));
    QTest::newRow("missing") << "missing" << QByteArray() << "missing";
    QTest::newRow("FIFO") << "fifo" << QByteArray() << "not a regular file";
    QTest::newRow("device") << "/dev/zero" << QByteArray() << "not a regular file";
    QTest::newRow("not a WAV") << "file" << QByteArray("hello") << "not a WAV file";
    QTest::newRow("1 Hz") << "file" << riff(chunk("fmt ", fmtBody(1, 1, 1, 16)) + data)
                          << "unsupported format";
    QTest::newRow("999 Hz") << "file" << riff(chunk("fmt ", fmtBody(1, 1, 999, 16)) + data)
                            << "unsupported format";
    QTest::newRow("float") << "file" << riff(chunk("fmt ", fmtBody(3, 1, 16000, 16)) + data)
                           << "unsupported format";
}

void TestSpeechAudio::deviceFileInputRefusals() {
    QFETCH(QString, kind);
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    qel::test::SpecialFiles files;
    // Only a kind that starts with '/' is taken as a path. Every other kind gets the same file
    // name in the special-files directory, which the fifo case then replaces.
    QString wav = kind.startsWith(u'/') ? kind : files.path(QStringLiteral("in.wav"));
    if (kind == QLatin1String("fifo")) wav = files.fifo();
    if (kind == QLatin1String("file")) {
        QFile f(wav);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    InputDevice devices(wav);
    std::unique_ptr<WaveInDevice> device = createWaveInDevice(kWaveMapper);
    QVERIFY(device);
    Warnings warnings;
    // Both opens must fail straight away with the path and the reason in their error text, while
    // only one warning is logged for the two.
    for (int round = 0; round < 2; ++round) {
        auto outcome = std::make_shared<std::pair<bool, QString>>();
        WaveInDevice* d = device.get();
        if (!qel::test::returnsWithin(10000, [d, outcome] {
                outcome->first = d->open(pcmFormat(16000, 16, 1), &outcome->second);
            })) {
            (void)device.release();  // still in use by the blocked call
            QFAIL("the open blocked");
        }
        QVERIFY(!outcome->first);
        QVERIFY2(outcome->second.contains(wav) && outcome->second.contains(reason),
                 qPrintable(outcome->second));
    }
    const QStringList said = warnings.lines();
    QCOMPARE(said.size(), 1);
    QVERIFY2(said[0].contains(wav) && said[0].contains(reason), qPrintable(said[0]));
}

// Whatever the ratio, a read gives at most what was asked, and the whole
// file comes out at the length it has.
void TestSpeechAudio::deviceFileInputAtExtremeRatios_data() {
    // Half a second of silence is converted at ratios of 1:384 and 384:1 and at 1:1.
    QTest::addColumn<WaveFormat>("from");
    QTest::addColumn<WaveFormat>("to");
    QTest::newRow("1 kHz to 384 kHz") << pcmFormat(1000, 8, 1) << pcmFormat(384000, 16, 2);
    QTest::newRow("384 kHz to 1 kHz") << pcmFormat(384000, 16, 2) << pcmFormat(1000, 8, 1);
    QTest::newRow("as it is") << pcmFormat(16000, 16, 1) << pcmFormat(16000, 16, 1);
}

void TestSpeechAudio::deviceFileInputAtExtremeRatios() {
    QFETCH(WaveFormat, from);
    QFETCH(WaveFormat, to);
    qel::test::SpecialFiles files;
    const QString wav = files.path(QStringLiteral("in.wav"));
    {
        WavWriter w;
        QVERIFY(w.open(wav, from));
        // Silence is 0x80 in unsigned 8-bit and 0 in 16-bit. avgBytesPerSec / 2 is half a second
        // of it.
        QVERIFY(w.write(QByteArray(from.avgBytesPerSec / 2, from.bitsPerSample == 8 ? '\x80' : 0)));
    }
    InputDevice devices(wav);
    auto device = createWaveInDevice(kWaveMapper);
    QVERIFY(device);
    QString error;
    QVERIFY2(device->open(to, &error), qPrintable(error));
    qint64 total = 0;
    char buf[4000];
    qint64 n;
    // Every read must fit the buffer and give whole blocks. At 384 kHz 16-bit stereo, half a
    // second is 768000 bytes, which takes many reads of 4000.
    while ((n = device->read(buf, sizeof buf)) > 0) {
        QVERIFY(n <= qint64(sizeof buf));
        QCOMPARE(n % to.blockAlign, 0);
        total += n;
    }
    device->close();
    const qint64 frames = total / to.blockAlign;
    const qint64 expected = to.samplesPerSec / 2;
    // Frames must be within 2% plus 2 of half the target rate. At 1 kHz that is 500 frames, give
    // or take 12.
    QVERIFY2(std::abs(frames - expected) <= expected / 50 + 2,
             qPrintable(QStringLiteral("%1 frames, %2 expected").arg(frames).arg(expected)));
}

// An input is converted a block at a time: a file far larger than the memory
// the process may have still opens and plays.
void TestSpeechAudio::deviceFileInputMemoryDoesNotFollowTheFile() {
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer reserves more address space than the limit this test sets");
#endif
    qel::test::SpecialFiles files;
    // 1.5 GB at 1 kHz that claim no space on the disk; converted to 384 kHz
    // stereo they would be 2.3 TB.
    const uint32_t dataBytes = 1500u * 1024 * 1024;
    const QString wav = files.sparse(wavHead(1000, 16, 1, dataBytes), 44 + qint64(dataBytes));
    InputDevice devices(wav);
    auto device = createWaveInDevice(kWaveMapper);
    QVERIFY(device);

    // The address space in use now and 512 MB more, until the test ends.
    QFile status(QStringLiteral("/proc/self/status"));
    QVERIFY(status.open(QIODevice::ReadOnly));
    qint64 inUse = 0;
    // VmSize is given in kB, as in "VmSize:   123456 kB". The first number is taken and multiplied
    // by 1024.
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmSize:"))
            inUse = line.mid(7).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    QVERIFY(inUse > 0);
    // Lowers the soft address-space limit for as long as it lives and puts back the old limits
    // when it goes. The device was created before the limit, so only opening and reading run under
    // it.
    struct Limit {
        rlimit old{};
        explicit Limit(qint64 bytes) {
            getrlimit(RLIMIT_AS, &old);
            rlimit limited = old;
            limited.rlim_cur = rlim_t(bytes);
            setrlimit(RLIMIT_AS, &limited);
        }
        ~Limit() { setrlimit(RLIMIT_AS, &old); }
    } limit(inUse + 512LL * 1024 * 1024);

    QString error;
    QVERIFY2(device->open(pcmFormat(384000, 16, 2), &error), qPrintable(error));
    // The buffer starts out filled with 1s, so a read that did not fill it would show up in the
    // count of zero bytes.
    QByteArray buf(64 * 1024, 1);
    // 50 reads of 64 KiB each must fill the buffer every time.
    for (int i = 0; i < 50; ++i) {
        QCOMPARE(device->read(buf.data(), buf.size()), qint64(buf.size()));
        QCOMPARE(buf.count('\0'), buf.size());  // silence: the file's holes
    }
    device->close();
}

void TestSpeechAudio::alsaDevicesWithoutDeviceFile() {
    // With no device file, the devices come from ALSA, and the wave mapper is called default.
    qunsetenv("VOCALITH_WAVE_DEVICES");
    QCOMPARE(waveDeviceName(WaveDirection::Out, kWaveMapper), QStringLiteral("default"));
    QCOMPARE(waveDeviceNames(WaveDirection::Out).size(), waveDeviceCount(WaveDirection::Out));
    auto device = createWaveOutDevice(kWaveMapper);
    QVERIFY(device);
    // An index equal to the count is past the last output.
    QVERIFY(!createWaveOutDevice(waveDeviceCount(WaveDirection::Out)));
    // This machine may have no sound card: then opening says why, and the
    // check beforehand says so too.
    QString error;
    // Whether or not a sound card is there, the check must give the same answer as actually
    // opening, and a failure must come with a reason.
    const bool usable = checkWaveOutDevice(kWaveMapper, defaultOutputFormat(), &error);
    QCOMPARE(usable, device->open(defaultOutputFormat(), &error));
    if (!usable) QVERIFY(!error.isEmpty());
    device->close();
}

// The tests run with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestSpeechAudio)
#include "tst_speechaudio.moc"
