// bench: LINK qel_speechreco
//
// Dictation of pocketsphinx-testdata's five librivox recordings, joined into
// one 16 kHz input and written as fast as the decoder takes it, against
// `pocketsphinx_continuous -infile` on the same audio: wall time of each
// (start-up and model loading included) and whether both give the same
// words. Then a recognizer's resident memory before and after its first
// dictation activation.
#include "../tests/platform/speech/recognition/spoken.h"
#include "recodecoder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

using namespace qel::speech;
using namespace qel::speech::test;

namespace {

// Resident set size of this process in kB.
long residentKb() {
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

QStringList words(const QStringList& lines) {
    return lines.join(' ').split(' ', Qt::SkipEmptyParts);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QDir dir("/usr/share/pocketsphinx/test/data/librivox");
    std::vector<qint16> audio;
    for (const QString& name : dir.entryList({"*.wav"}, QDir::Files, QDir::Name)) {
        const std::vector<qint16> part = readSamples(dir.filePath(name));
        audio.insert(audio.end(), part.begin(), part.end());
    }
    if (audio.empty()) {
        std::fprintf(stderr, "no librivox recordings (pocketsphinx-testdata)\n");
        return 1;
    }
    QTemporaryDir tmp;
    const QString raw = tmp.filePath("librivox.raw");
    {
        QFile f(raw);
        if (!f.open(QIODevice::WriteOnly)) return 1;
        f.write(reinterpret_cast<const char*>(audio.data()), qint64(audio.size() * 2));
    }
    std::printf("audio: %.1f s\n", audio.size() / 16000.0);

    // pocketsphinx's own program, with its default model (the same files).
    QElapsedTimer t;
    t.start();
    QProcess ps;
    ps.setStandardErrorFile(QProcess::nullDevice());
    ps.start("pocketsphinx_continuous", {"-infile", raw});
    if (!ps.waitForFinished(600000) || ps.exitCode() != 0) {
        std::fprintf(stderr, "pocketsphinx_continuous did not run (package pocketsphinx)\n");
        return 1;
    }
    const double theirs = t.nsecsElapsed() / 1e6;
    const QStringList theirWords =
        words(QString::fromUtf8(ps.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts));

    // Ours: a recognizer made, dictation started, the input written at once.
    const long before = residentKb();
    t.restart();
    EventRecorder events;
    QStringList ourWords;
    double decodeMs = 0, hypothesisMs = 0;
    qsizetype hypotheses = 0;
    long opened = 0, withDictation = 0;
    {
        RecoDecoder decoder(RecoModel::installed(), &events);
        if (decoder.open() != RecoStatus::Ok) return 1;
        opened = residentKb();
        if (decoder.setDictationActive(true) != RecoStatus::Ok) return 1;
        withDictation = residentKb();
        QElapsedTimer d;
        d.start();
        decoder.startStream();
        decoder.write(audio.data(), qsizetype(audio.size()));
        decoder.endStream();
        if (!events.waitFor(RecoEventKind::StreamEnd, 600000)) return 1;
        decodeMs = d.nsecsElapsed() / 1e6;
        ourWords = words(events.texts(RecoEventKind::Recognition));

        // Hypotheses cost a partial result per block: what a listener pays.
        events.clear();
        decoder.setHypothesesWanted(true);
        d.restart();
        decoder.startStream();
        decoder.write(audio.data(), qsizetype(audio.size()));
        decoder.endStream();
        if (!events.waitFor(RecoEventKind::StreamEnd, 600000)) return 1;
        hypothesisMs = d.nsecsElapsed() / 1e6;
        hypotheses = events.texts(RecoEventKind::Hypothesis).size();
        events.clear();
    }
    const double ours = t.nsecsElapsed() / 1e6 - hypothesisMs;

    std::printf("pocketsphinx_continuous: %8.0f ms, %lld words\n", theirs,
                qlonglong(theirWords.size()));
    std::printf("recognizer:              %8.0f ms, %lld words (decoding alone %.0f ms)\n", ours,
                qlonglong(ourWords.size()), decodeMs);
    std::printf("decoding with hypotheses: %.0f ms, %lld hypotheses\n", hypothesisMs,
                qlonglong(hypotheses));
    std::printf("ratio: %.2fx (goal <= 1.1x); same words: %s\n", ours / theirs,
                ourWords == theirWords ? "yes" : "NO");
    if (ourWords != theirWords) {
        std::printf("  theirs: %s\n  ours:   %s\n", qPrintable(theirWords.join(' ')),
                    qPrintable(ourWords.join(' ')));
    }
    std::printf(
        "memory: %ld kB before, recognizer without dictation +%ld kB, "
        "after its first dictation activation +%ld kB\n",
        before, opened - before, withDictation - before);
    return 0;
}
