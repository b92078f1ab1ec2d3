// bench: LINK qel_speechaudio
//
// A fixed 1,000-word text spoken into a WAV file by a voice, at 22050 Hz
// 16-bit mono (espeak-ng's own format) and at 16 kHz 16-bit mono
// (resampled), against `espeak-ng -w` of the same text. One run each, or the
// median of N runs taken in turn (argument N); prints the times and the
// ratios (goals: 1.1 and 1.2).
//
// Then a 200,000-character text (median of M runs, second argument, 1 when
// not given): CPU time of the voice into a WAV file at 22050 Hz against
// `espeak-ng -w` (goal at most 1.25), and the peak resident memory of a
// process that speaks it to a real-time device for 15 s (goal under 150 MB).
#include "audiosink.h"
#include "speechvoice.h"
#include "synthesisservice.h"
#include "wavfile.h"

#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace qel::speech;

namespace {

QString thousandWords() {
    const QStringList words =
        QStringLiteral(
            "the clock in the hall rings every hour and the bells answer from the tower while "
            "operators check the schedule of alarms for each zone of the building before noon")
            .split(u' ');
    QStringList out;
    for (int i = 0; i < 1000; ++i) {
        out << words[i % words.size()];
        if (i % 12 == 11) out.last() += QLatin1Char('.');
    }
    return out.join(u' ');
}

QString longText() {
    QString text;
    const QString sentence = thousandWords();
    while (text.size() < 200000) text += sentence + QLatin1Char(' ');
    return text.left(200000);
}

double cpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The child: the long text spoken to a real-time device of a device file for
// some seconds; prints its peak resident memory in kB and what was held ahead.
int realtimeChild(int seconds) {
    QTemporaryDir dir;
    QFile devices(dir.filePath(QStringLiteral("devices.ini")));
    devices.open(QIODevice::WriteOnly);
    devices.write(QStringLiteral("[Device1]\nKind=out\nName=Bench\nFile=%1\nPace=realtime\n")
                      .arg(dir.filePath(QStringLiteral("out.wav")))
                      .toUtf8());
    devices.close();
    qputenv("VOCALITH_WAVE_DEVICES", devices.fileName().toLocal8Bit());
    SpeechVoice voice;
    voice.setOutput(std::make_shared<DeviceSink>(kWaveMapper, *formatFromIndex(22)));
    voice.speak(longText(), SpeakAsync);
    int aheadMs = 0;
    for (int i = 0; i < seconds * 10; ++i) {
        QThread::msleep(100);
        aheadMs = std::max(aheadMs, voice.heldAheadMs());
    }
    voice.purge();
    voice.waitUntilDone(-1);
    // The high-water mark of this program's own memory: getrusage would
    // count the parent's at the fork too.
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            std::printf("%s %d\n", line.mid(6).trimmed().split(' ').value(0).constData(), aheadMs);
    return 0;
}

double speakToFile(const QString& text, const QString& path, int index) {
    SpeechVoice voice;
    auto sink = std::make_shared<WavFileSink>();
    if (!sink->open(path, *formatFromIndex(index))) return -1;
    voice.setOutput(sink);
    QElapsedTimer t;
    t.start();
    voice.speak(text, 0);
    sink->close();
    return t.nsecsElapsed() / 1e9;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc > 2 && QByteArray(argv[1]) == "--realtime-child")
        return realtimeChild(QByteArray(argv[2]).toInt());
    QTemporaryDir dir;
    const QString text = thousandWords();
    const QString textFile = dir.filePath(QStringLiteral("text.txt"));
    {
        QFile f(textFile);
        f.open(QIODevice::WriteOnly);
        f.write(text.toUtf8());
    }
    // The synthesis thread starts (and espeak-ng loads its data) once per
    // process, as espeak-ng's own start does on its side.
    espeakVoiceNames();

    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 1;
    std::vector<double> reference, native, resampled;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        const int rc =
            QProcess::execute(QStringLiteral("espeak-ng"),
                              {QStringLiteral("-w"), dir.filePath(QStringLiteral("ref.wav")),
                               QStringLiteral("-f"), textFile});
        reference.push_back(t.nsecsElapsed() / 1e9);
        if (rc != 0) {
            std::fprintf(stderr, "espeak-ng failed (%d)\n", rc);
            return 1;
        }
        native.push_back(speakToFile(text, dir.filePath(QStringLiteral("22.wav")), 22));
        resampled.push_back(speakToFile(text, dir.filePath(QStringLiteral("18.wav")), 18));
    }
    for (const char* name : {"ref.wav", "22.wav", "18.wav"}) {
        const auto wav = readWavFile(dir.filePath(QLatin1String(name)));
        std::printf("%s: %.1f s of audio\n", name,
                    wav ? durationMs(wav->format, wav->samples.size()) / 1000.0 : -1.0);
    }
    std::printf("%-34s %10s %8s %6s\n", "run", "seconds", "ratio", "goal");
    const double ref = median(reference);
    std::printf("%-34s %10.3f\n", "espeak-ng -w", ref);
    std::printf("%-34s %10.3f %8.2f %6.1f\n", "voice to file, format 22", median(native),
                median(native) / ref, 1.1);
    std::printf("%-34s %10.3f %8.2f %6.1f\n", "voice to file, format 18", median(resampled),
                median(resampled) / ref, 1.2);

    // The long text: CPU time, espeak-ng's counted as its child's.
    const QString longer = longText();
    {
        QFile f(textFile);
        f.open(QIODevice::WriteOnly);
        f.write(longer.toUtf8());
    }
    const int longRuns = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 1;
    std::vector<double> longReference, longNative;
    for (int i = 0; i < longRuns; ++i) {
        double before = cpuSeconds(RUSAGE_CHILDREN);
        QProcess::execute(QStringLiteral("espeak-ng"),
                          {QStringLiteral("-w"), dir.filePath(QStringLiteral("ref.wav")),
                           QStringLiteral("-f"), textFile});
        longReference.push_back(cpuSeconds(RUSAGE_CHILDREN) - before);
        before = cpuSeconds(RUSAGE_SELF);
        speakToFile(longer, dir.filePath(QStringLiteral("22.wav")), 22);
        longNative.push_back(cpuSeconds(RUSAGE_SELF) - before);
    }
    // From the file's size: read whole, it would be most of this program's memory.
    const qint64 longBytes = QFileInfo(dir.filePath(QStringLiteral("22.wav"))).size() - 44;
    std::printf("\n200,000 characters: %.0f s of audio\n",
                durationMs(*formatFromIndex(22), longBytes) / 1000.0);
    std::printf("%-34s %10s %8s %6s\n", "run", "CPU s", "ratio", "goal");
    std::printf("%-34s %10.3f\n", "espeak-ng -w", median(longReference));
    std::printf("%-34s %10.3f %8.2f %6.2f\n", "voice to file, format 22", median(longNative),
                median(longNative) / median(longReference), 1.25);

    // Peak memory of a real-time Speak, in a process of its own.
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--realtime-child"), QStringLiteral("15")});
    child.waitForFinished(120000);
    const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
    if (figures.size() != 2) {
        std::fprintf(stderr, "real-time child failed\n");
        return 1;
    }
    std::printf("%-34s %7.1f MB (goal under 150), at most %.1f s held ahead\n",
                "real-time Speak for 15 s, peak RSS", figures[0].toDouble() / 1024,
                figures[1].toDouble() / 1000);
    return 0;
}
