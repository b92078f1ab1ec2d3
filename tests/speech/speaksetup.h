#pragma once
// What the tests of the speak control's states and of host code inside its
// events share: a device file of paced outputs with one generation
// installed, texts that open with a bookmark each, and what a WAV file's
// header claims. A test that includes it links both generations' modules.

#include "sapi51voice.h"
#include "speakfixture.h"
#include "wavfile.h"

#include <QElapsedTimer>
#include <QThread>
#include <QtEndian>
#include <memory>
#include <optional>
#include <utility>

namespace speaktest {

// The text with bookmark n before its first word, in a generation's tags.
inline QString taggedText(bool v40, int n, const QString& words) {
    return v40 ? QStringLiteral("\\Mrk=%1\\%2").arg(n).arg(words)
               : QStringLiteral("<bookmark mark='%1'/>%2").arg(n).arg(words);
}

// A device file of paced outputs and one generation installed, with the
// control on its English voice (5.1) or its first mode (4.0); texts are
// tagged, so that each can open with a bookmark of its own.
struct Setup {
    Installation install;
    std::unique_ptr<Speaker> s;

    explicit Setup(bool v40, const QStringList& devices = {"Out"},
                   const QString& pace = QStringLiteral("realtime")) {
        install.devices(devices, pace);
        if (registerModule(v40 ? QEL_TARGET_FILE_qelsapi40 : QEL_TARGET_FILE_qelsapi51) != S_OK)
            return;
        s = std::make_unique<Speaker>();
        QString mode = kEnUs;
        if (v40) {
            Sapi4TTSModes().fill();
            if (Sapi4TTSModes().entries().empty()) return;
            mode = guidToString(Sapi4TTSModes().entries().front().ModeId);
        }
        s->control->put_CurrEngineMode(Bstr(mode).get());
        s->control->put_IsTaggedText(1);
        this->v40 = v40;
    }
    bool v40 = false;

    // A voice (5.1) or mode (4.0) of the generation other than the current one.
    QString otherMode() const {
        Bstr current;
        s->control->get_CurrEngineMode(current.out());
        EngineList& list = v40 ? Sapi4TTSModes() : Sapi5Voices();
        list.fill();
        for (const EngineEntry& e : list.entries()) {
            const QString mode = v40 ? guidToString(e.ModeId) : QString::fromLatin1(e.TokenId);
            if (mode != current.toQString()) return mode;
        }
        return {};
    }

    int status() const {
        SPEECH_STATE st{};
        s->control->get_Status(&st);
        return st;
    }
    // The text with bookmark n before its first word.
    QString text(int n, const QString& words) const { return taggedText(v40, n, words); }
    QStringList marks() const { return s->log->with("OnBookMark"); }
    int count(const QString& line) const { return int(s->log->lines.count(line)); }
};

inline const QStringList kTexts = {"", "one two three four five six seven eight nine ten",
                                   "alpha bravo charlie", "red green"};

// The data size a WAV file's header claims, and the bytes after the header.
inline std::pair<qint64, qint64> claimedAndPresent(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {-1, -1};
    const QByteArray bytes = f.readAll();
    if (bytes.size() < 44) return {-1, bytes.size()};
    return {qFromLittleEndian<quint32>(bytes.constData() + 40), bytes.size() - 44};
}

// Still being written when a handler of its file's start runs.
inline QString longText() {
    QString text;
    for (int i = 0; i < 400; ++i) text += QStringLiteral("The bell rings in the tower. ");
    return text;
}

// The streams told, each as the bookmarks told inside it ("" for none), in
// the order of their starts; empty when a start comes inside another
// stream, an end or a bookmark outside one, or a stream is left open.
inline std::optional<QStringList> streamsTold(const QStringList& lines) {
    QStringList streams;
    bool open = false;
    for (const QString& line : lines) {
        if (line == "OnStreamStart") {
            if (std::exchange(open, true)) return std::nullopt;
            streams << QString();
        } else if (line == "OnStreamEnd") {
            if (!std::exchange(open, false)) return std::nullopt;
        } else if (line.startsWith("OnBookMark ")) {
            if (!open) return std::nullopt;
            streams.last() += line.mid(11);
        }
    }
    if (open) return std::nullopt;
    return streams;
}

// Waits, without running the event loop, until the 5.1 voice of the
// control has reached a word of its text: its start and the bookmark before
// that word wait for the event loop.
inline bool voiceReachedAWord(IVocalithSpeak* control) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 20000) {
        ComPtr<IUnknown> inner;
        control->get_InternalTTSInterface(inner.out());
        const auto voice = inner.query<qelspeech::ISpVoice>();
        qelspeech::SPVOICESTATUS status;
        if (voice && SUCCEEDED(voice->GetStatus(&status, nullptr)) && status.ulInputWordPos > 0)
            return true;
        QThread::msleep(20);
    }
    return false;
}

// A recording or file with sound in it.
inline bool hasSound(const QString& path) {
    const auto wav = qel::speech::readWavFile(path);
    return wav && qel::speech::durationMs(wav->format, wav->samples.size()) > 100;
}

}  // namespace speaktest
