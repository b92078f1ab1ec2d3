#pragma once
// Test audio for the recognizer: phrases spoken by espeak-ng and resampled
// to 16 kHz, raw files of pocketsphinx-testdata, and a sink that records the
// decoder's events for a test to wait on.
#include "phonemes.h"
#include "recoevents.h"

#include <QFile>
#include <QString>
#include <QVector>

#include <condition_variable>
#include <mutex>
#include <vector>

#include <espeak-ng/speak_lib.h>
#include <soxr.h>

namespace qel::speech::test {

inline QString testDataFile(const QString& name) {
    return QStringLiteral("/usr/share/pocketsphinx/test/data/") + name;
}

// 16 kHz 16-bit mono samples of a raw file, or of a WAV past its header.
inline std::vector<qint16> readSamples(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QByteArray bytes = f.readAll();
    if (bytes.startsWith("RIFF")) {
        const qsizetype data = bytes.indexOf("data");
        bytes = data < 0 ? QByteArray() : bytes.mid(data + 8);
    }
    std::vector<qint16> out(size_t(bytes.size() / 2));
    memcpy(out.data(), bytes.constData(), out.size() * 2);
    return out;
}

inline std::vector<qint16> silence(int ms) {
    return std::vector<qint16>(size_t(ms) * 16, 0);
}

// The phrase in espeak-ng's en-us voice at 16 kHz, with `leadMs` of silence
// before it and `tailMs` after it.
inline std::vector<qint16> speak(const QString& text, int leadMs = 500, int tailMs = 800) {
    static std::vector<short>* sink = nullptr;
    std::vector<short> voice;
    {
        std::lock_guard lock(espeakMutex());
        if (!ensureEspeak() || espeak_SetVoiceByName("en-us") != EE_OK) return {};
        sink = &voice;
        espeak_SetSynthCallback([](short* wav, int n, espeak_EVENT*) {
            if (wav && n > 0) sink->insert(sink->end(), wav, wav + n);
            return 0;
        });
        const QByteArray utf8 = text.toUtf8();
        espeak_Synth(utf8.constData(), size_t(utf8.size() + 1), 0, POS_CHARACTER, 0,
                     espeakCHARS_UTF8, nullptr, nullptr);
        espeak_Synchronize();
        espeak_SetSynthCallback(nullptr);
        sink = nullptr;
    }
    std::vector<qint16> out = silence(leadMs);
    const size_t from = out.size();
    out.resize(from + voice.size() * 16000 / 22050 + 16);
    size_t done = 0;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    soxr_oneshot(22050, 16000, 1, voice.data(), voice.size(), nullptr, out.data() + from,
                 out.size() - from, &done, &io, nullptr, nullptr);
    out.resize(from + done);
    const std::vector<qint16> tail = silence(tailMs);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// Records events; a test waits for one kind with a time limit.
class EventRecorder : public RecoEventSink {
public:
    void recoEvent(const RecoEvent& event) override {
        std::lock_guard lock(m_mutex);
        m_events.push_back(event);
        m_cond.notify_all();
    }
    // Waits until an event of this kind has come; false after `ms`.
    bool waitFor(RecoEventKind kind, int ms = 30000) {
        std::unique_lock lock(m_mutex);
        return m_cond.wait_for(lock, std::chrono::milliseconds(ms), [&] {
            for (const RecoEvent& e : m_events)
                if (e.kind == kind) return true;
            return false;
        });
    }
    std::vector<RecoEvent> events() {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    // The texts of events of one kind.
    QStringList texts(RecoEventKind kind) {
        std::lock_guard lock(m_mutex);
        QStringList out;
        for (const RecoEvent& e : m_events)
            if (e.kind == kind) out << e.text;
        return out;
    }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_events.clear();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<RecoEvent> m_events;
};

}  // namespace qel::speech::test
