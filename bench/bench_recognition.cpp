// bench: LINK qel_speechreco qelcom qel_speechplatform qelsapi51 qel_speech
//
// Dictation of pocketsphinx-testdata's five librivox recordings, joined into
// one 16 kHz input, against `pocketsphinx_continuous -infile` on the same
// audio: wall time of each (start-up and model loading included) and whether
// both give the same words. Ours runs twice: the input written at once into
// the recognition library's decoder, and through the 5.1 stand-in's
// recognizer from a device-file input paced "fast", with its events taken on
// this thread as the speech back-end takes them. Then a recognizer's resident
// memory before and after its first dictation activation. Last, a command
// list of 10,000 three-word phrases of distinct dictionary words through the
// 5.1 recognition back-end: CPU time to load it, start it, hear one of its
// phrases spoken by espeak-ng and stop it.
#include "../tests/platform/speech/recognition/spoken.h"
#include "wavfile.h"
#include "creation.h"
#include "recodecoder.h"
#include "sapi51classes.h"
#include "sapi51reco.h"
#include "speechsystem.h"
#include "srsapi5engine.h"
#include "engines.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>

using namespace qel::speech;
using namespace qel::speech::test;
using namespace qelcom;
using namespace qelspeech;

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

// CPU seconds of the whole process, every thread included.
double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}

QStringList words(const QStringList& lines) {
    return lines.join(' ').split(' ', Qt::SkipEmptyParts);
}

// The stand-in's recognizer set up as the back-end does, dictating from wave-in
// device 0 until the end of its input; the recognised texts and the time from
// making the recognizer to the end of the stream, -1 on a failure.
struct StandInRun {
    QStringList texts;
    double ms = -1;
    ISpRecoContext* context = nullptr;
    QEventLoop loop;

    static void callback(WPARAM, LPARAM self) {
        auto* run = reinterpret_cast<StandInRun*>(self);
        SPEVENT e;
        ULONG fetched = 0;
        while (run->context->GetEvents(1, &e, &fetched) == S_OK && fetched == 1) {
            if (e.eEventId == SPEI_RECOGNITION) {
                OLECHAR* text = nullptr;
                reinterpret_cast<ISpRecoResult*>(e.lParam)->GetText(
                    SP_GETWHOLEPHRASE, SP_GETWHOLEPHRASE, 1, &text, nullptr);
                run->texts << fromWide(text);
                CoTaskMemFree(text);
            }
            if (e.eEventId == SPEI_END_SR_STREAM) run->loop.quit();
            clearEvent(&e);
        }
    }

    void run() {
        QElapsedTimer t;
        t.start();
        ComPtr<ISpRecognizer> recognizer;
        ComPtr<ISpMMSysAudio> audio;
        ComPtr<ISpRecoContext> ctx;
        ComPtr<ISpRecoGrammar> dictation;
        const ULONGLONG interest =
            speechEventBit(SPEI_END_SR_STREAM) | speechEventBit(SPEI_SOUND_START) |
            speechEventBit(SPEI_SOUND_END) | speechEventBit(SPEI_RECOGNITION) |
            speechEventBit(SPEI_HYPOTHESIS) | speechEventBit(SPEI_FALSE_RECOGNITION) |
            speechEventBit(SPEI_START_SR_STREAM) | kInterestCheckBits;
        if (FAILED(createInstance(CLSID_SpInprocRecognizer, ISpRecognizer::kIid,
                                  recognizer.outVoid())) ||
            FAILED(createInstance(CLSID_SpMMAudioIn, ISpMMSysAudio::kIid, audio.outVoid())) ||
            FAILED(audio->SetDeviceId(0)) || FAILED(recognizer->SetInput(audio.get(), 0)) ||
            FAILED(recognizer->CreateRecoContext(ctx.out())))
            return;
        context = ctx.get();
        if (FAILED(ctx->SetNotifyCallbackFunction(&StandInRun::callback, 0, LPARAM(this))) ||
            FAILED(ctx->SetInterest(interest, interest)) ||
            FAILED(ctx->CreateGrammar(101, dictation.out())) ||
            FAILED(dictation->LoadDictation(nullptr, SPLO_STATIC)) ||
            FAILED(dictation->SetDictationState(SPRS_ACTIVE)))
            return;
        loop.exec();
        ms = t.nsecsElapsed() / 1e6;
        dictation->SetDictationState(SPRS_INACTIVE);
    }
};

// The back-end's events as the listen control takes them.
struct ListRun {
    QStringList results;
    QEventLoop loop;
    static int32_t callback(void*, void* self, intptr_t, int32_t code, intptr_t data) {
        auto* run = static_cast<ListRun*>(self);
        if (code == vocalith::kSREventRecognition)
            run->results << fromWide(reinterpret_cast<const OLECHAR*>(data)).trimmed();
        if (code == vocalith::kSREventStreamEnd) run->loop.quit();
        return 0;
    }
};

// The large command list of count phrases: loaded, started, heard from
// wave-in device `device` and stopped; false when a step failed. Past the
// dictionary's words (about 39,000 phrases), the words come round again in
// the reverse order.
bool largeList(int device, const QString& spoken, int count) {
    const QStringList spokenWords = spoken.split(' ');
    const QStringList pool = dictionaryWords(3 * (count - 1), spokenWords);
    if (pool.size() < std::min(3 * (count - 1), 100000)) {
        std::fprintf(stderr, "too few dictionary words\n");
        return false;
    }
    QStringList phrases;
    for (int i = 0; i < count - 1; ++i) {
        QStringList words;
        for (int j = 0; j < 3; ++j) words << pool[(3 * i + j) % pool.size()];
        if (3 * i / pool.size() % 2) std::reverse(words.begin(), words.end());
        phrases << words.join(' ');
    }
    phrases.insert(phrases.size() / 2, spoken);
    const QString list = phrases.join('|');

    vocalith::Sapi5Recognizers().fill();
    const auto entries = vocalith::Sapi5Recognizers().entries();
    if (entries.empty()) return false;
    ListRun run;
    const double start = cpuSeconds();
    double loaded = 0, started = 0, heard = 0, stopped = 0;
    {
        vocalith::SRSapi5Engine engine;
        if (FAILED(engine.Init(entries.front(), device, nullptr, &ListRun::callback, &run, 0)))
            return false;
        if (HRESULT hr = engine.SetCommandList(reinterpret_cast<const OLECHAR*>(list.utf16()));
            FAILED(hr)) {
            std::printf("command list of %d phrases: not loaded (0x%08X)\n", count, unsigned(hr));
            return false;
        }
        loaded = cpuSeconds();
        if (HRESULT hr = engine.ActivateCommands(true, vocalith::kCommandsList); FAILED(hr)) {
            std::printf("command list of %d phrases: loaded, not started (0x%08X)\n", count,
                        unsigned(hr));
            return false;
        }
        started = cpuSeconds();
        run.loop.exec();
        heard = cpuSeconds();
        if (FAILED(engine.ActivateCommands(false, vocalith::kCommandsList))) return false;
        stopped = cpuSeconds();
    }
    std::printf(
        "command list of %d phrases, %lld distinct words: %.2f CPU s (goal <= 6 s): "
        "loaded %.2f, started %.2f, heard %.2f, stopped %.2f; heard: %s (%s)\n",
        count, qlonglong(pool.size() + spokenWords.size()), stopped - start, loaded - start,
        started - loaded, heard - started, stopped - heard, qPrintable(run.results.join(", ")),
        run.results == QStringList{spoken} ? "yes" : "NO");
    return true;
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

    // Through the stand-in, registered into a private registry, from a
    // device file whose input plays the same audio as fast as it is read.
    qputenv("QELCOM_REGISTRY", tmp.filePath("registry.reg").toLocal8Bit());
    const LoadedModule* module = nullptr;
    if (loadModule(QStringLiteral(QEL_TARGET_FILE_qelsapi51), &module) != S_OK ||
        module->registerServer() != S_OK) {
        std::fprintf(stderr, "the stand-in module did not load\n");
        return 1;
    }
    const QString wav = tmp.filePath("librivox.wav");
    const QString spoken = QStringLiteral("open the door");
    const QString phraseWav = tmp.filePath("phrase.wav");
    {
        const std::vector<qint16> phrase = speak(spoken);
        QFile p(phraseWav);
        if (!p.open(QIODevice::WriteOnly)) return 1;
        p.write(wavHeader(pcmFormat(16000, 16, 1), uint32_t(phrase.size() * 2)));
        p.write(reinterpret_cast<const char*>(phrase.data()), qint64(phrase.size() * 2));
    }
    {
        QFile f(wav);
        if (!f.open(QIODevice::WriteOnly)) return 1;
        f.write(wavHeader(pcmFormat(16000, 16, 1), uint32_t(audio.size() * 2)));
        f.write(reinterpret_cast<const char*>(audio.data()), qint64(audio.size() * 2));
        QFile devices(tmp.filePath("devices.ini"));
        if (!devices.open(QIODevice::WriteOnly)) return 1;
        devices.write("[Device1]\nKind=in\nName=Recordings\nFile=" + wav.toUtf8() +
                      "\nPace=fast\n\n[Device2]\nKind=in\nName=Phrase\nFile=" + phraseWav.toUtf8() +
                      "\nPace=fast\n");
        qputenv("VOCALITH_WAVE_DEVICES", devices.fileName().toLocal8Bit());
    }
    // "--list-only [count]": the large command list alone, of 10,000
    // phrases or as many as asked.
    const qsizetype listOnly = app.arguments().indexOf(QStringLiteral("--list-only"));
    if (listOnly > 0)
        return largeList(1, spoken,
                         std::max(2, app.arguments().value(listOnly + 1, "10000").toInt()))
                   ? 0
                   : 1;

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

    StandInRun standIn;
    standIn.run();
    if (standIn.ms < 0) {
        std::fprintf(stderr, "the stand-in's recognizer failed\n");
        return 1;
    }
    const QStringList standInWords = words(standIn.texts);

    std::printf("pocketsphinx_continuous: %8.0f ms, %lld words\n", theirs,
                qlonglong(theirWords.size()));
    std::printf("recognizer:              %8.0f ms, %lld words (decoding alone %.0f ms)\n", ours,
                qlonglong(ourWords.size()), decodeMs);
    std::printf("decoding with hypotheses: %.0f ms, %lld hypotheses\n", hypothesisMs,
                qlonglong(hypotheses));
    std::printf("stand-in recognizer:     %8.0f ms, %lld words, ratio %.2fx, same words: %s\n",
                standIn.ms, qlonglong(standInWords.size()), standIn.ms / theirs,
                standInWords == theirWords ? "yes" : "NO");
    std::printf("recognizer ratio: %.2fx (goal <= 1.1x); same words: %s\n", ours / theirs,
                ourWords == theirWords ? "yes" : "NO");
    if (ourWords != theirWords) {
        std::printf("  theirs: %s\n  ours:   %s\n", qPrintable(theirWords.join(' ')),
                    qPrintable(ourWords.join(' ')));
    }
    std::printf(
        "memory: %ld kB before, recognizer without dictation +%ld kB, "
        "after its first dictation activation +%ld kB\n",
        before, opened - before, withDictation - before);
    std::fflush(stdout);
    return largeList(1, spoken, 10000) ? 0 : 1;
}
