// Speech through espeak-ng into files and into real-time devices of a device
// file: formats, events and their positions, pause, purge and failures.
// ctest: LINK qel_speechaudio
#include "speechvoice.h"
#include "synthesisservice.h"
#include "wavedevices.h"
#include "wavfile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>
#include <QRegularExpression>
#include <chrono>
#include <condition_variable>
#include <atomic>
#include <mutex>
#include <thread>

using namespace qel::speech;
using Clock = std::chrono::steady_clock;

namespace {

// Events as the voice's output thread reports them, with the time each came.
class Recorder {
public:
    struct Entry {
        SpeechEvent event;
        Clock::time_point at;
    };
    SpeechVoice::EventHandler handler(std::function<void(const SpeechEvent&)> also = {}) {
        return [this, also](const SpeechEvent& e) {
            if (e.kind == SpeechEvent::AudioLevel || e.kind == SpeechEvent::Viseme) {
                std::lock_guard lock(m_mutex);
                (e.kind == SpeechEvent::Viseme ? m_visemes : m_levels)++;
            } else {
                std::lock_guard lock(m_mutex);
                m_entries.push_back({e, Clock::now()});
            }
            if (also) also(e);
        };
    }
    std::vector<Entry> entries() const {
        std::lock_guard lock(m_mutex);
        return m_entries;
    }
    // "start", "word 4 3", "mark m1", "end" for each event in order.
    QStringList trace() const {
        QStringList out;
        for (const auto& x : entries()) {
            const SpeechEvent& e = x.event;
            switch (e.kind) {
                case SpeechEvent::StreamStart:
                    out << QStringLiteral("start %1").arg(e.stream);
                    break;
                case SpeechEvent::StreamEnd:
                    out << QStringLiteral("end %1").arg(e.stream);
                    break;
                case SpeechEvent::WordBoundary:
                    out << QStringLiteral("word %1 %2").arg(e.position).arg(e.length);
                    break;
                case SpeechEvent::Bookmark:
                    out << QStringLiteral("mark %1").arg(e.bookmark);
                    break;
                default:
                    break;
            }
        }
        return out;
    }
    int count(SpeechEvent::Kind kind) const {
        const auto all = entries();
        return int(std::count_if(all.begin(), all.end(),
                                 [kind](const Entry& x) { return x.event.kind == kind; }));
    }
    int visemes() const {
        std::lock_guard lock(m_mutex);
        return m_visemes;
    }
    int levels() const {
        std::lock_guard lock(m_mutex);
        return m_levels;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
    int m_visemes = 0;
    int m_levels = 0;
};

// A device file with one real-time output device writing to dir/out.wav.
class DeviceFile {
public:
    explicit DeviceFile(const QString& file = {}, const char* pace = "realtime") {
        const QString out = file.isEmpty() ? m_dir.filePath(QStringLiteral("out.wav")) : file;
        QFile f(m_dir.filePath(QStringLiteral("devices.ini")));
        f.open(QIODevice::WriteOnly);
        f.write(QStringLiteral("[Device1]\nKind=out\nName=Test out\nFile=%1\nPace=%2\n")
                    .arg(out, QLatin1String(pace))
                    .toUtf8());
        f.close();
        qputenv("VOCALITH_WAVE_DEVICES", f.fileName().toLocal8Bit());
    }
    ~DeviceFile() { qunsetenv("VOCALITH_WAVE_DEVICES"); }
    QString recording(int n) const { return m_dir.filePath(QStringLiteral("out-%1.wav").arg(n)); }
    qint64 recordedBytes(int n) const { return QFileInfo(recording(n)).size(); }

private:
    QTemporaryDir m_dir;
};

// An output (a real-time device or a file) that takes audio only as far as
// the test lets it.
class GatedSink : public AudioSink {
public:
    explicit GatedSink(bool realtime = true) : m_realtime(realtime) {}
    WaveFormat format() const override { return defaultOutputFormat(); }
    bool isRealtime() const override { return m_realtime; }
    bool write(const char*, qint64, const SinkTarget&, OutputError*) override {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_open; });
        return true;
    }
    void open() {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    const bool m_realtime;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

// Sentences enough for some minutes of speech.
QString longText(int sentences, bool markup) {
    QString text;
    for (int i = 0; i < sentences; ++i) {
        const QString mark =
            markup && i % 10 == 0 ? QStringLiteral("<bookmark mark=\"b%1\"/>").arg(i) : QString();
        text += QStringLiteral("The bell %1number %2 rings in the tower. ").arg(mark).arg(i);
        if (markup && i % 10 == 5) text += QStringLiteral("<rate speed=\"2\">Quick.</rate> ");
    }
    return text;
}

const QString kPlain = QStringLiteral("One two three.");
const QString kMarked =
    QStringLiteral("One <bookmark mark=\"m1\"/>two <silence msec=\"400\"/><emph>three</emph>.");
const QString kFileText =
    QStringLiteral("Testing <silence msec=\"300\"/> the speech output at every format.");

}  // namespace

class TestSpeechVoice : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void toFile_data();
    void toFile();
    void wordsPerMinute_data();
    void wordsPerMinute();
    void volumeZeroIsSilent();
    void realtimeEvents_data();
    void realtimeEvents();
    void pauseHoldsOutputAndResumesAtTheNextWord();
    void pauseOnAWordsReportHoldsAtTheNext();
    void purgeEndsCurrentAndDropsQueue();
    void bindingWhileSpeaking_data();
    void bindingWhileSpeaking();
    void deviceThatCannotOpenStillEnds();
    void pausedVoiceDoesNotHoldOthers();
    void synchronousSpeakReturnsWhenDone();
    void longTextEventsMapToTheCallerText_data();
    void longTextEventsMapToTheCallerText();
    void outputHoldsAFewSecondsAhead_data();
    void outputHoldsAFewSecondsAhead();

private:
    qint64 m_referenceMs = 0;  // kFileText at format 22
};

void TestSpeechVoice::initTestCase() {
    QVERIFY(espeakVoiceNames().size() > 0);
    QTemporaryDir dir;
    SpeechVoice voice;
    auto sink = std::make_shared<WavFileSink>();
    QVERIFY(sink->open(dir.filePath(QStringLiteral("ref.wav")), *formatFromIndex(22)));
    voice.setOutput(sink);
    voice.speak(kFileText, SpeakIsMarkup);
    QVERIFY(sink->close());
    const auto wav = readWavFile(dir.filePath(QStringLiteral("ref.wav")));
    QVERIFY(wav);
    m_referenceMs = durationMs(wav->format, wav->samples.size());
    QVERIFY(m_referenceMs > 1500);
}

void TestSpeechVoice::toFile_data() {
    QTest::addColumn<int>("index");
    for (int i : {4, 8, 11, 18, 22, 39}) QTest::addRow("format %d", i) << i;
}

// Header exact, whole blocks, same duration, silence where silence is.
void TestSpeechVoice::toFile() {
    QFETCH(int, index);
    const WaveFormat format = *formatFromIndex(index);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.wav"));
    SpeechVoice voice;
    auto sink = std::make_shared<WavFileSink>();
    QVERIFY(sink->open(path, format));
    voice.setOutput(sink);
    voice.speak(kFileText, SpeakAsync | SpeakIsMarkup);
    QVERIFY(voice.waitUntilDone(20000));
    QVERIFY(sink->close());

    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    const uint32_t dataBytes = qFromLittleEndian<uint32_t>(bytes.constData() + 40);
    QCOMPARE(bytes.left(44), wavHeader(format, dataBytes));
    QCOMPARE(qint64(bytes.size()), 44 + qint64(dataBytes) + dataBytes % 2);
    QCOMPARE(dataBytes % format.blockAlign, 0u);
    const qint64 ms = durationMs(format, dataBytes);
    QVERIFY2(std::abs(ms - m_referenceMs) * 100 <= 3 * m_referenceMs,
             qPrintable(QStringLiteral("%1 ms against %2 ms").arg(ms).arg(m_referenceMs)));
    // The silence element: 300 ms of samples at the middle value (0x80 for
    // unsigned 8-bit samples).
    qint64 run = 0, longest = 0;
    const int step = format.bitsPerSample / 8;
    for (int i = 44; i + step <= bytes.size(); i += step) {
        const int v = format.bitsPerSample == 8
                          ? int(uint8_t(bytes[i])) - 0x80
                          : qFromLittleEndian<int16_t>(bytes.constData() + i) / 256;
        run = std::abs(v) <= 2 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    const qint64 quietMs = longest * 1000 / (format.samplesPerSec * format.channels);
    QVERIFY2(quietMs >= 280 && quietMs < 400, qPrintable(QString::number(quietMs)));
}

void TestSpeechVoice::wordsPerMinute_data() {
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("wpm");
    QTest::newRow("-10 clamped") << -10 << 80;
    QTest::newRow("-5") << -5 << 101;
    QTest::newRow("0") << 0 << 175;
    QTest::newRow("5") << 5 << 303;
    QTest::newRow("10 clamped") << 10 << 449;
    QTest::newRow("out of range") << 40 << 449;
}

void TestSpeechVoice::wordsPerMinute() {
    QFETCH(int, rate);
    QFETCH(int, wpm);
    QCOMPARE(qel::speech::wordsPerMinute(rate), wpm);
}

void TestSpeechVoice::volumeZeroIsSilent() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.wav"));
    SpeechVoice voice;
    voice.setVolume(0);
    QCOMPARE(voice.volume(), 0);
    auto sink = std::make_shared<WavFileSink>();
    QVERIFY(sink->open(path, defaultOutputFormat()));
    voice.setOutput(sink);
    voice.speak(kPlain, 0);
    QVERIFY(sink->close());
    const auto wav = readWavFile(path);
    QVERIFY(wav && wav->samples.size() > 10000);
    int peak = 0;
    for (int i = 0; i < wav->samples.size(); i += 2)
        peak =
            std::max(peak, std::abs(int(qFromLittleEndian<int16_t>(wav->samples.constData() + i))));
    QVERIFY2(peak < 100, qPrintable(QString::number(peak)));
}

void TestSpeechVoice::realtimeEvents_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<unsigned>("flags");
    QTest::addColumn<QStringList>("trace");
    QTest::newRow("plain") << kPlain << 0u
                           << QStringList{"start 1", "word 0 3", "word 4 3", "word 8 5", "end 1"};
    QTest::newRow("markup")
        << kMarked << unsigned(SpeakIsMarkup)
        << QStringList{"start 1",
                       "word 0 3",
                       "mark m1",
                       QStringLiteral("word %1 3").arg(kMarked.indexOf(QLatin1String("two"))),
                       QStringLiteral("word %1 5").arg(kMarked.indexOf(QLatin1String("three"))),
                       "end 1"};
}

// Each event comes when the device has played the audio before it: never
// sooner than that audio lasts.
void TestSpeechVoice::realtimeEvents() {
    QFETCH(QString, text);
    QFETCH(unsigned, flags);
    QFETCH(QStringList, trace);
    DeviceFile devices;
    Recorder rec;
    SpeechVoice voice;
    voice.setEventHandler(rec.handler());
    auto sink = std::make_shared<DeviceSink>(kWaveMapper, *formatFromIndex(18));
    voice.setOutput(sink);
    const auto before = Clock::now();
    QCOMPARE(voice.speak(text, flags | SpeakAsync), 1u);
    QVERIFY(voice.waitUntilDone(20000));
    QCOMPARE(rec.trace(), trace);
    QVERIFY(rec.visemes() > 5);
    QVERIFY(rec.levels() > 5);
    QVERIFY(!sink->isOpen());  // closed when the voice had nothing left to say
    const WaveFormat f = *formatFromIndex(18);
    qint64 lastOffset = 0;
    for (const auto& x : rec.entries()) {
        QVERIFY(x.event.audioOffset >= lastOffset);
        lastOffset = x.event.audioOffset;
        const auto heard = std::chrono::milliseconds(durationMs(f, x.event.audioOffset));
        QVERIFY2(
            x.at - before >= heard - std::chrono::milliseconds(30),
            qPrintable(QStringLiteral("event at %1 bytes came early").arg(x.event.audioOffset)));
    }
    const auto wav = readWavFile(devices.recording(1));
    QVERIFY(wav);
    QCOMPARE(qint64(wav->samples.size()), lastOffset);  // the end event carries the total
    QVERIFY(!QFile::exists(devices.recording(2)));
    if (flags & SpeakIsMarkup) {
        // The silence element lies between "two" and "three".
        const auto all = rec.entries();
        const qint64 gap = all[4].event.audioOffset - all[3].event.audioOffset;
        QVERIFY2(durationMs(f, gap) >= 400, qPrintable(QString::number(durationMs(f, gap))));
    }
}

// Pause holds at the next word boundary: the word is reported, its audio
// waits, the recording stops growing; resume goes on with that word.
void TestSpeechVoice::pauseHoldsOutputAndResumesAtTheNextWord() {
    DeviceFile devices;
    Recorder rec;
    SpeechVoice voice;
    std::atomic<bool> pauseWhilePlaying = false;
    voice.setEventHandler(rec.handler([&](const SpeechEvent& e) {
        if (e.kind == SpeechEvent::StreamStart) voice.pause();
        if (e.kind == SpeechEvent::AudioLevel && pauseWhilePlaying.exchange(false)) voice.pause();
    }));
    voice.setOutput(std::make_shared<DeviceSink>());
    voice.speak(kPlain, SpeakAsync);
    QTRY_VERIFY_WITH_TIMEOUT(voice.status().held, 5000);
    QCOMPARE(rec.trace(), (QStringList{"start 1", "word 0 3"}));
    QVERIFY(!QFile::exists(devices.recording(1)));  // held before any audio: not even opened
    // Paused while "One" plays: held at "two".
    pauseWhilePlaying = true;
    voice.resume();
    QTRY_VERIFY_WITH_TIMEOUT(voice.status().held, 5000);
    QCOMPARE(rec.trace(), (QStringList{"start 1", "word 0 3", "word 4 3"}));
    const qint64 size = devices.recordedBytes(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    QCOMPARE(devices.recordedBytes(1), size);
    QCOMPARE(rec.count(SpeechEvent::WordBoundary), 2);
    QVERIFY(voice.status().speaking);
    QVERIFY(!voice.waitUntilDone(50));
    voice.resume();
    QVERIFY(voice.waitUntilDone(10000));
    QCOMPARE(rec.trace(), (QStringList{"start 1", "word 0 3", "word 4 3", "word 8 5", "end 1"}));
    // "two" and "three" were spoken after the pause.
    QVERIFY(devices.recordedBytes(1) > size + 8000);
}

// A pause asked while a word is reported, as its listener acts on it (the
// owner of a voice hears of the word a moment later, while the voice may
// not have gone on yet), holds at the next word: that word is heard.
void TestSpeechVoice::pauseOnAWordsReportHoldsAtTheNext() {
    DeviceFile devices;
    Recorder rec;
    SpeechVoice voice;
    voice.setEventHandler(rec.handler([&](const SpeechEvent& e) {
        if (e.kind == SpeechEvent::WordBoundary && e.position == 0) voice.pause();
    }));
    voice.setOutput(std::make_shared<DeviceSink>());
    voice.speak(kPlain, SpeakAsync);
    QTRY_VERIFY_WITH_TIMEOUT(voice.status().held, 5000);
    QCOMPARE(rec.trace(), (QStringList{"start 1", "word 0 3", "word 4 3"}));
    QVERIFY(devices.recordedBytes(1) > 44 + 4000);  // "One", at 22 kHz 16-bit
    voice.resume();
    QVERIFY(voice.waitUntilDone(10000));
    QCOMPARE(rec.trace(), (QStringList{"start 1", "word 0 3", "word 4 3", "word 8 5", "end 1"}));
}

void TestSpeechVoice::purgeEndsCurrentAndDropsQueue() {
    DeviceFile devices;
    Recorder rec;
    SpeechVoice voice;
    uint32_t purged = 1;
    voice.setEventHandler(rec.handler([&](const SpeechEvent& e) {
        // While the first text plays.
        if (e.kind == SpeechEvent::WordBoundary && e.stream == 1 && e.position == 4)
            purged = voice.speak(QString(), SpeakAsync | SpeakPurgeBeforeSpeak);
    }));
    auto sink = std::make_shared<DeviceSink>();
    voice.setOutput(sink);
    for (int i = 0; i < 3; ++i) voice.speak(kPlain, SpeakAsync);
    QVERIFY(voice.waitUntilDone(5000));
    QCOMPARE(purged, 0u);
    QCOMPARE(rec.trace(), (QStringList{"start 1", "word 0 3", "word 4 3", "end 1"}));
    QVERIFY(!sink->isOpen());
    // Closed: the recording's sizes are set.
    QVERIFY(readWavFile(devices.recording(1)));
    QFile f(devices.recording(1));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QCOMPARE(qint64(qFromLittleEndian<uint32_t>(bytes.constData() + 40)), bytes.size() - 44);

    // Speaking again after a purge starts a new text and a new recording.
    QCOMPARE(voice.speak(kPlain, SpeakAsync | SpeakPurgeBeforeSpeak), 4u);
    QVERIFY(voice.waitUntilDone(10000));
    QCOMPARE(rec.trace().mid(rec.trace().size() - 5),
             (QStringList{"start 4", "word 0 3", "word 4 3", "word 8 5", "end 4"}));
    QVERIFY(readWavFile(devices.recording(2)));
}

void TestSpeechVoice::bindingWhileSpeaking_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("device");
    QTest::newRow("same device and format") << 22 << kWaveMapper;
    QTest::newRow("another format") << 39 << kWaveMapper;
    // The device file's first device, as the mapper is, by its own number.
    QTest::newRow("another device") << 22 << 0;
}

// The speech control binds its device again before every text: the same
// device and format while speaking must not break the recording in two. A
// new format or device is for the texts queued after it: the device plays
// the texts before it out in theirs and opens again, the new one in the
// new format, for the next; each recording holds exactly its texts' audio.
void TestSpeechVoice::bindingWhileSpeaking() {
    QFETCH(int, format);
    QFETCH(int, device);
    DeviceFile devices;
    Recorder rec;
    SpeechVoice voice;
    auto sink = std::make_shared<DeviceSink>(kWaveMapper, *formatFromIndex(22));
    voice.setEventHandler(rec.handler([&](const SpeechEvent& e) {
        // While the first text plays.
        if (e.kind == SpeechEvent::WordBoundary && e.stream == 1 && e.position == 4) {
            voice.speak(kPlain, SpeakAsync);
            sink->setDeviceId(device);
            sink->setFormat(*formatFromIndex(format));
            voice.setOutput(sink);
            voice.speak(kPlain, SpeakAsync);
        }
    }));
    voice.setOutput(sink);
    voice.speak(kPlain, SpeakAsync);
    QTRY_COMPARE_WITH_TIMEOUT(rec.count(SpeechEvent::StreamStart), 3, 5000);
    QVERIFY(voice.waitUntilDone(10000));
    std::vector<qint64> written;  // by each text, in its own format
    for (const auto& x : rec.entries())
        if (x.event.kind == SpeechEvent::StreamEnd) written.push_back(x.event.audioOffset);
    QCOMPARE(written.size(), size_t(3));
    const auto first = readWavFile(devices.recording(1));
    QVERIFY(first);
    QCOMPARE(first->format, *formatFromIndex(22));
    if (format == 22 && device == kWaveMapper) {
        QVERIFY(!QFile::exists(devices.recording(2)));
        QCOMPARE(qint64(first->samples.size()), written[0] + written[1] + written[2]);
        return;
    }
    QCOMPARE(qint64(first->samples.size()), written[0] + written[1]);
    const auto second = readWavFile(devices.recording(2));
    QVERIFY(second);
    QVERIFY(!QFile::exists(devices.recording(3)));
    QCOMPARE(second->format, *formatFromIndex(format));
    QCOMPARE(qint64(second->samples.size()), written[2]);
    // The same text in either: as long by its header.
    const qint64 once = durationMs(first->format, written[0]);
    const qint64 again = durationMs(second->format, written[2]);
    QVERIFY2(qAbs(once - again) * 50 <= once,
             qPrintable(QStringLiteral("%1 ms against %2 ms").arg(once).arg(again)));
}

void TestSpeechVoice::deviceThatCannotOpenStillEnds() {
    DeviceFile devices(QStringLiteral("/nonexistent/folder/out.wav"));
    Recorder rec;
    SpeechVoice voice;
    voice.setEventHandler(rec.handler());
    voice.setOutput(std::make_shared<DeviceSink>());
    voice.speak(kPlain, SpeakAsync);
    QVERIFY(voice.waitUntilDone(5000));
    QCOMPARE(rec.trace().first(), QStringLiteral("start 1"));
    QCOMPARE(rec.trace().last(), QStringLiteral("end 1"));
    QVERIFY(!voice.status().outputError.isEmpty());
    // No such device at all: the same.
    voice.setOutput(std::make_shared<DeviceSink>(5));
    voice.speak(kPlain, SpeakAsync);
    QVERIFY(voice.waitUntilDone(5000));
    QCOMPARE(rec.trace().last(), QStringLiteral("end 2"));
    QVERIFY(voice.status().outputError.contains(QLatin1String("5")));
}

void TestSpeechVoice::pausedVoiceDoesNotHoldOthers() {
    DeviceFile devices;
    Recorder rec;
    SpeechVoice live;
    live.setEventHandler(rec.handler([&](const SpeechEvent& e) {
        if (e.kind == SpeechEvent::WordBoundary) live.pause();
    }));
    live.setOutput(std::make_shared<DeviceSink>());
    live.speak(kPlain, SpeakAsync);
    QTRY_VERIFY(live.status().paused);

    QTemporaryDir dir;
    SpeechVoice toFile;
    auto sink = std::make_shared<WavFileSink>();
    QVERIFY(sink->open(dir.filePath(QStringLiteral("f.wav")), defaultOutputFormat()));
    toFile.setOutput(sink);
    toFile.speak(kFileText, SpeakAsync | SpeakIsMarkup);
    QVERIFY(toFile.waitUntilDone(10000));
    QVERIFY(live.status().speaking);
    // Released while paused: ends without waiting.
}

void TestSpeechVoice::synchronousSpeakReturnsWhenDone() {
    Recorder rec;
    SpeechVoice voice;
    voice.setEventHandler(rec.handler());
    voice.setRate(10);
    voice.setVoiceName(QStringLiteral("en-us"));
    QCOMPARE(voice.rate(), 10);
    QCOMPARE(voice.speak(kPlain, 0), 1u);  // no output bound: reported as synthesized
    QCOMPARE(rec.trace().last(), QStringLiteral("end 1"));
    QVERIFY(!voice.status().speaking);
    QCOMPARE(voice.status().wordPosition, 8);
    QCOMPARE(voice.status().wordLength, 5);

    // A synchronous text dropped by a purge from another thread returns too.
    voice.pause();
    uint32_t dropped = 0;
    std::thread speaker([&] { dropped = voice.speak(kPlain, 0); });
    QTRY_COMPARE(voice.status().lastStream, 2u);
    voice.purge();
    speaker.join();
    QCOMPARE(dropped, 2u);
    QCOMPARE(rec.trace().last(), QStringLiteral("end 1"));
}

void TestSpeechVoice::longTextEventsMapToTheCallerText_data() {
    QTest::addColumn<bool>("markup");
    QTest::newRow("plain") << false;
    QTest::newRow("markup") << true;
}

// A long text is synthesized in pieces: every word and bookmark still comes
// in order, at its place in the caller's text, and the audio grows.
void TestSpeechVoice::longTextEventsMapToTheCallerText() {
    QFETCH(bool, markup);
    const QString text = longText(120, markup);
    QStringList expected;
    for (const QString& w :
         QString(text)
             .remove(QRegularExpression(QStringLiteral("<[^>]*>")))
             .split(QRegularExpression(QStringLiteral("[ .]+")), Qt::SkipEmptyParts))
        expected << w;
    Recorder rec;
    SpeechVoice voice;
    voice.setEventHandler(rec.handler());
    QTemporaryDir dir;
    auto sink = std::make_shared<WavFileSink>();
    QVERIFY(sink->open(dir.filePath(QStringLiteral("x.wav")), *formatFromIndex(22)));
    voice.setOutput(sink);
    voice.speak(text, markup ? unsigned(SpeakIsMarkup) : 0u);
    QStringList words, marks;
    qint64 lastOffset = 0;
    for (const auto& x : rec.entries()) {
        QVERIFY(x.event.audioOffset >= lastOffset);
        lastOffset = x.event.audioOffset;
        if (x.event.kind == SpeechEvent::WordBoundary)
            words << text.mid(x.event.position, x.event.length);
        if (x.event.kind == SpeechEvent::Bookmark) marks << x.event.bookmark;
    }
    // The words reported are the text's words in order. espeak-ng has its
    // ways, in one piece as in many: "in the" is one word, "21" is "21" and
    // "1", and a word after a prosody tag is reported a character late.
    qsizetype at = 0;
    for (const QString& w : words) {
        const QString core = QString(w).remove(QRegularExpression(QStringLiteral("[ .]")));
        if (at > 0 && core != expected[at - 1] && expected[at - 1].endsWith(core)) continue;
        while (at < expected.size() && !expected[at].contains(core)) ++at;
        QVERIFY2(!core.isEmpty() && at < expected.size(), qPrintable(w));
        if (core == expected[at]) ++at;
    }
    for (int i = 0; i < 120; ++i) QVERIFY(words.contains(QString::number(i)));
    if (markup) {
        QCOMPARE(marks.size(), 12);
        QCOMPARE(marks.last(), QStringLiteral("b110"));
    }
    // About two seconds a sentence.
    QVERIFY2(durationMs(*formatFromIndex(22), lastOffset) > 120 * 1000,
             qPrintable(QString::number(lastOffset)));
}

void TestSpeechVoice::outputHoldsAFewSecondsAhead_data() {
    QTest::addColumn<bool>("realtime");
    QTest::addColumn<bool>("pause");
    QTest::newRow("device not playing") << true << false;
    QTest::newRow("device, voice paused") << true << true;
    QTest::newRow("file not written") << false << false;
    QTest::newRow("file, voice paused") << false << true;
}

// Synthesis keeps only a few seconds ahead of an output that does not take
// more, a real-time device or a file, and the voice holds up no other: the
// other's text makes the held one give way at the end of its piece (under a
// minute of speech more).
void TestSpeechVoice::outputHoldsAFewSecondsAhead() {
    QFETCH(bool, realtime);
    QFETCH(bool, pause);
    auto sink = std::make_shared<GatedSink>(realtime);
    SpeechVoice held;
    // A failed check lets the output go before the voice ends.
    const auto release = qScopeGuard([&] { sink->open(); });
    held.setOutput(sink);
    if (pause) {
        sink->open();
        held.setEventHandler([&](const SpeechEvent& e) {
            if (e.kind == SpeechEvent::WordBoundary) held.pause();
        });
    }
    held.speak(longText(300, true), SpeakAsync | SpeakIsMarkup);
    // An output that has taken nothing has two seconds waiting. A paused
    // voice holds at its second word: when the output got there after the
    // synthesis had stopped for it, less is waiting, but over a second (the
    // synthesis goes on once the output is within a second of it).
    const int least = pause ? 1000 : 2000;
    QTRY_VERIFY_WITH_TIMEOUT(held.heldAheadMs() >= least, 20000);
    // Waits for the output now: a callback's worth more at most.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    QVERIFY2(held.heldAheadMs() >= least && held.heldAheadMs() <= 2100,
             qPrintable(QString::number(held.heldAheadMs())));

    QTemporaryDir dir;
    SpeechVoice other;
    auto file = std::make_shared<WavFileSink>();
    QVERIFY(file->open(dir.filePath(QStringLiteral("f.wav")), defaultOutputFormat()));
    other.setOutput(file);
    other.speak(kFileText, SpeakAsync | SpeakIsMarkup);
    QVERIFY(other.waitUntilDone(20000));
    // A piece is some hundred characters: well under a minute of speech.
    QVERIFY2(held.heldAheadMs() <= 60000, qPrintable(QString::number(held.heldAheadMs())));
    QVERIFY(held.status().speaking);

    // Stop while synthesis waits: ends at once.
    sink->open();
    held.purge();
    QVERIFY(held.waitUntilDone(10000));
    QCOMPARE(held.heldAheadMs(), 0);
}

QTEST_GUILESS_MAIN(TestSpeechVoice)
#include "tst_speechvoice.moc"
