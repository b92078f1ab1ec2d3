// bench: LINK qel_speechaudio
//
// A fixed 1,000-word text spoken into a WAV file by a voice, at 22050 Hz
// 16-bit mono (espeak-ng's own format) and at 16 kHz 16-bit mono
// (resampled), against `espeak-ng -w` of the same text. One run each, or the
// median of N runs taken in turn (argument N); prints the times and the
// ratios (goals: 1.1 and 1.2).
//
// Then a 200,000-character text (M runs, second argument, 5 when not given,
// the two sides taken in turn): CPU time (user and system) of a fresh
// process speaking it into a WAV file at 22050 Hz against that of
// `espeak-ng -w`, the median of the runs' ratios (goal at most 1.15); the
// peak resident memory of a process that speaks it to a real-time device for
// 15 s (goal under 150 MB); and that of a process speaking a 500,000-character
// text into a file of format 39, 48 kHz 16-bit stereo, which can take longer
// to write than to synthesize (goal under 150 MB; the file stops at the 4 GB a
// WAV header can state).
#include "audiosink.h"
#include "speechtext.h"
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
#include <cstring>
#include <vector>

using namespace qel::speech;

namespace {

// The high-water mark of this program's own memory, in kB: getrusage would
// count the parent's at the fork too.
QByteArray peakResidentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0);
    return "0";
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
    voice.speak(longText(200000), SpeakAsync);
    int aheadMs = 0;
    for (int i = 0; i < seconds * 10; ++i) {
        QThread::msleep(100);
        aheadMs = std::max(aheadMs, voice.heldAheadMs());
    }
    voice.purge();
    voice.waitUntilDone(-1);
    std::printf("%s %d\n", peakResidentKb().constData(), aheadMs);
    return 0;
}

// The child: a text of some characters spoken into a WAV file of a format;
// prints its peak resident memory in kB, the file's size and how it ended.
int fileChild(int characters, int format) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.wav"));
    SpeechVoice voice;
    auto sink = std::make_shared<WavFileSink>();
    if (!sink->open(path, *formatFromIndex(format))) return 1;
    voice.setOutput(sink);
    voice.speak(longText(characters), 0);
    sink->close();
    std::printf("%s %lld %s\n", peakResidentKb().constData(), QFileInfo(path).size(),
                sink->error() ? std::strerror(sink->error()) : "complete");
    return 0;
}

// Runs this program as a child with args; its output, and its CPU seconds in
// *cpu. Empty when it failed.
QByteArray runChild(const QStringList& args, double* cpu = nullptr) {
    const double before = cpuSeconds(RUSAGE_CHILDREN);
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), args);
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit ||
        child.exitCode() != 0)
        return {};
    if (cpu) *cpu = cpuSeconds(RUSAGE_CHILDREN) - before;
    return child.readAllStandardOutput().trimmed();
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
    if (argc > 3 && QByteArray(argv[1]) == "--file-child")
        return fileChild(QByteArray(argv[2]).toInt(), QByteArray(argv[3]).toInt());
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

    // The long text: CPU time of two fresh processes, taken in turn.
    const QString longer = longText(200000);
    {
        QFile f(textFile);
        f.open(QIODevice::WriteOnly);
        f.write(longer.toUtf8());
    }
    const int longRuns = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 5;
    std::vector<double> longReference, longNative;
    for (int i = 0; i < longRuns; ++i) {
        double before = cpuSeconds(RUSAGE_CHILDREN);
        QProcess::execute(QStringLiteral("espeak-ng"),
                          {QStringLiteral("-w"), dir.filePath(QStringLiteral("ref.wav")),
                           QStringLiteral("-f"), textFile});
        longReference.push_back(cpuSeconds(RUSAGE_CHILDREN) - before);
        double cpu = 0;
        if (runChild(
                {QStringLiteral("--file-child"), QStringLiteral("200000"), QStringLiteral("22")},
                &cpu)
                .isEmpty()) {
            std::fprintf(stderr, "file child failed\n");
            return 1;
        }
        longNative.push_back(cpu);
    }
    // From the file's size: read whole, it would be most of this program's memory.
    const qint64 longBytes = QFileInfo(dir.filePath(QStringLiteral("ref.wav"))).size() - 44;
    std::printf("\n200,000 characters: %.0f s of audio\n",
                durationMs(*formatFromIndex(22), longBytes) / 1000.0);
    // Each run against the reference run beside it: load on the machine
    // comes and goes.
    std::vector<double> ratios;
    for (int i = 0; i < longRuns; ++i) ratios.push_back(longNative[i] / longReference[i]);
    std::printf("%-34s %10s %8s %6s\n", "run", "CPU s", "ratio", "goal");
    std::printf("%-34s %10.3f\n", "espeak-ng -w", median(longReference));
    std::printf("%-34s %10.3f %8.2f %6.2f\n", "voice to file, format 22", median(longNative),
                median(ratios), 1.15);
    std::printf("%-34s", "ratios of the runs");
    for (double r : ratios) std::printf(" %.2f", r);
    std::printf("\n");

    // Peak memory of a real-time Speak, in a process of its own.
    const QList<QByteArray> figures =
        runChild({QStringLiteral("--realtime-child"), QStringLiteral("15")}).split(' ');
    if (figures.size() != 2) {
        std::fprintf(stderr, "real-time child failed\n");
        return 1;
    }
    std::printf("%-34s %7.1f MB (goal under 150), at most %.1f s held ahead\n",
                "real-time Speak for 15 s, peak RSS", figures[0].toDouble() / 1024,
                figures[1].toDouble() / 1000);

    // Peak memory of a file slower to write than to synthesize.
    const QByteArray file39 =
        runChild({QStringLiteral("--file-child"), QStringLiteral("500000"), QStringLiteral("39")});
    if (file39.isEmpty()) {
        std::fprintf(stderr, "file child failed\n");
        return 1;
    }
    const QList<QByteArray> fields = file39.split(' ');
    std::printf("%-34s %7.1f MB (goal under 150); file of %.2f GB: %s\n",
                "500,000 characters, format 39", fields.value(0).toDouble() / 1024,
                fields.value(1).toDouble() / 1e9,
                file39.mid(file39.indexOf(' ', fields[0].size() + 1) + 1).constData());
    return 0;
}
