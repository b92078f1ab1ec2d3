// bench: LINK qel_speechaudio
//
// A fixed 1,000-word text spoken into a WAV file by a voice, at 22050 Hz
// 16-bit mono (espeak-ng's own format) and at 16 kHz 16-bit mono
// (resampled), against `espeak-ng -w` of the same text. One run each, or the
// median of N runs taken in turn (argument N); prints the times and the
// ratios (goals: 1.1 and 1.2).
#include "synthesizer.h"
#include "wavfile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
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
    return 0;
}
