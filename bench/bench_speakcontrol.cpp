// bench: LINK comhost VocalithSpeech qelsapi51 qelsapi40
//
// SpeakToFile of a long text (1,000,000 characters, or the first argument)
// through the speak control as a script host runs it: comhost in a fresh
// process makes the control by its ProgID and speaks the text into a WAV
// file of Format 4 (8 kHz 8-bit mono), under each generation; once with the
// host listening to every event (comhost prints each, here into
// /dev/null; under 4.0 it waits for OnStreamEnd), once without (under 4.0
// the script then ends at once, and letting the control go waits for the
// file). Prints each process's peak resident memory (goal under 150 MB),
// its time and the file it left.
#include "speechtext.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <vector>

extern char** environ;

namespace {

const QByteArray kVoice51 =
    "HKEY_LOCAL_MACHINE\\\\SOFTWARE\\\\Microsoft\\\\Speech\\\\Voices\\\\Tokens\\\\en-us";

struct Outcome {
    bool ok = false;
    long peakKb = 0;
    double seconds = 0;
};

// comhost run script, its output into /dev/null; how it ended and its own
// peak memory (wait4 tells it of this child alone).
Outcome runHost(const QString& script) {
    Outcome o;
    const QByteArray program = QEL_TARGET_FILE_comhost;
    const QByteArray path = script.toLocal8Bit();
    char* argv[] = {const_cast<char*>(program.constData()), const_cast<char*>("run"),
                    const_cast<char*>(path.constData()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    QElapsedTimer t;
    t.start();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.constData(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return o;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return o;
    o.seconds = t.nsecsElapsed() / 1e9;
    o.peakKb = usage.ru_maxrss;
    o.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return o;
}

// The length its header tells, and whether the file holds that much: the
// file itself is too large to read whole here.
QString describeWav(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("missing");
    const QByteArray h = f.read(44);
    if (h.size() < 44 || !h.startsWith("RIFF")) return QStringLiteral("no WAV header");
    auto u32 = [&](int at) {
        uint32_t v;
        std::memcpy(&v, h.constData() + at, 4);
        return v;
    };
    const uint32_t bytesPerSec = u32(28), data = u32(40);
    return QStringLiteral("%1 s of audio%2")
        .arg(bytesPerSec ? data / bytesPerSec : 0)
        .arg(f.size() >= 44 + qint64(data) ? QString() : QStringLiteral(", file cut short"));
}

bool registerModule(const char* path) {
    return QProcess::execute(QStringLiteral(QEL_TARGET_FILE_comhost),
                             {QStringLiteral("register"), QString::fromUtf8(path)}) == 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const int characters = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 1000000;
    QTemporaryDir dir;
    qputenv("QELCOM_REGISTRY", dir.filePath(QStringLiteral("registry.reg")).toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    for (const char* module :
         {QEL_TARGET_FILE_qelsapi51, QEL_TARGET_FILE_qelsapi40, QEL_TARGET_FILE_VocalithSpeech})
        if (!registerModule(module)) {
            std::fprintf(stderr, "cannot register %s\n", module);
            return 1;
        }
    const QByteArray text = longText(characters).toUtf8();

    std::printf("%d characters to a file of Format 4 through comhost\n", characters);
    std::printf("%-32s %10s %8s  %s\n", "run", "peak RSS", "seconds", "file");
    for (const bool fourZero : {false, true}) {
        for (const bool advised : {false, true}) {
            const QString wav = dir.filePath(QStringLiteral("out.wav"));
            QByteArray script = "c = new VocalithSpeech.Speak\n";
            if (advised) script += "advise c\n";
            if (fourZero)
                script +=
                    "e = new VocalithSpeech.EnumTTSEngineModes\ne.Init\n"
                    "c.CurrEngineMode = e.Item(\"espeak ng 4.0 english (america)\").ModeGUID\n";
            else
                script += "c.CurrEngineMode = \"" + kVoice51 + "\"\n";
            script += "c.Format = 4\nc.SpeakToFile(\"" + text + "\", \"" + wav.toUtf8() + "\")\n";
            if (fourZero && advised) script += "wait 3600000 for OnStreamEnd\n";
            QFile f(dir.filePath(QStringLiteral("script.txt")));
            if (!f.open(QIODevice::WriteOnly) || f.write(script) != script.size()) return 1;
            f.close();
            const Outcome o = runHost(f.fileName());
            const QString file = describeWav(wav);
            std::printf("%-32s %7.1f MB %8.1f  %s%s\n",
                        qPrintable(QStringLiteral("%1, events %2")
                                       .arg(fourZero ? "4.0" : "5.1",
                                            advised ? "listened to" : "not listened to")),
                        o.peakKb / 1024.0, o.seconds, qPrintable(file),
                        o.ok ? "" : " (comhost failed)");
            std::fflush(stdout);
            QFile::remove(wav);
        }
    }
    std::printf("goal: under 150 MB each\n");
    return 0;
}
