// bench: LINK qel_speechaudio
//
// A fixed 1,000-word text spoken into a WAV file by a voice, at 22050 Hz
// 16-bit mono (espeak-ng's own format) and at 16 kHz 16-bit mono
// (resampled), against `espeak-ng -w` of the same text. One run each; prints
// the times and the ratios (goals: 1.1 and 1.2).
#include "synthesizer.h"
#include "wavfile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>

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

    QElapsedTimer t;
    t.start();
    const int rc = QProcess::execute(QStringLiteral("espeak-ng"),
                                     {QStringLiteral("-w"), dir.filePath(QStringLiteral("ref.wav")),
                                      QStringLiteral("-f"), textFile});
    const double reference = t.nsecsElapsed() / 1e9;
    if (rc != 0) {
        std::fprintf(stderr, "espeak-ng failed (%d)\n", rc);
        return 1;
    }
    const double native = speakToFile(text, dir.filePath(QStringLiteral("22.wav")), 22);
    const double resampled = speakToFile(text, dir.filePath(QStringLiteral("18.wav")), 18);
    for (const char* name : {"ref.wav", "22.wav", "18.wav"}) {
        const auto wav = readWavFile(dir.filePath(QLatin1String(name)));
        std::printf("%s: %.1f s of audio\n", name,
                    wav ? durationMs(wav->format, wav->samples.size()) / 1000.0 : -1.0);
    }
    std::printf("%-34s %10s %8s %6s\n", "run", "seconds", "ratio", "goal");
    std::printf("%-34s %10.3f\n", "espeak-ng -w", reference);
    std::printf("%-34s %10.3f %8.2f %6.1f\n", "voice to file, format 22", native,
                native / reference, 1.1);
    std::printf("%-34s %10.3f %8.2f %6.1f\n", "voice to file, format 18", resampled,
                resampled / reference, 1.2);
    return 0;
}
