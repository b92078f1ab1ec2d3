#pragma once
// Test audio for the recognizer: phrases spoken by the speech audio library's
// espeak-ng voice at 16 kHz, recordings of pocketsphinx-testdata, and a sink
// that records the decoder's events for a test to wait on.
#include "recoevents.h"
#include "speechvoice.h"
#include "wavfile.h"

#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

namespace qel::speech::test {

inline QString testDataFile(const QString& name) {
    return QStringLiteral("/usr/share/pocketsphinx/test/data/") + name;
}

// `count` distinct plain words of the model's dictionary, spread over all of
// it, none of `avoid`; fewer when the dictionary has fewer.
inline QStringList dictionaryWords(qsizetype count, const QStringList& avoid = {}) {
    QFile f(QStringLiteral("/usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    static const QRegularExpression plain(QStringLiteral("^[a-z]{3,}$"));
    QStringList all;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QString word = QString::fromLatin1(line.left(line.indexOf(' ')));
        if (plain.match(word).hasMatch() && !avoid.contains(word)) all << word;
    }
    QStringList out;
    const qsizetype step = std::max<qsizetype>(1, all.size() / std::max<qsizetype>(1, count));
    for (qsizetype i = 0; i < all.size() && out.size() < count; i += step) out << all[i];
    return out;
}

// 16 kHz 16-bit mono samples of a raw file, or of a WAV file's data.
inline std::vector<qint16> readSamples(const QString& path) {
    QByteArray bytes;
    if (path.endsWith(QStringLiteral(".wav"))) {
        const auto wav = readWavFile(path);
        if (wav) bytes = wav->samples;
    } else {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) bytes = f.readAll();
    }
    std::vector<qint16> out(size_t(bytes.size() / 2));
    if (!out.empty()) std::memcpy(out.data(), bytes.constData(), out.size() * 2);
    return out;
}

inline std::vector<qint16> silence(int ms) {
    return std::vector<qint16>(size_t(ms) * 16, 0);
}

// Keeps what a voice says, at the model's 16 kHz.
class SampleSink : public AudioSink {
public:
    WaveFormat format() const override { return pcmFormat(16000, 16, 1); }
    bool write(const char* data, qint64 size, const SinkTarget&, OutputError*) override {
        std::lock_guard lock(m_mutex);
        const auto* s = reinterpret_cast<const qint16*>(data);
        m_samples.insert(m_samples.end(), s, s + size / 2);
        return true;
    }
    bool isRealtime() const override { return false; }
    std::vector<qint16> take() {
        std::lock_guard lock(m_mutex);
        return std::move(m_samples);
    }

private:
    std::mutex m_mutex;
    std::vector<qint16> m_samples;
};

// The phrase in the en-us voice at 16 kHz, with `leadMs` of silence before
// it and `tailMs` after it.
inline std::vector<qint16> speak(const QString& text, int leadMs = 500, int tailMs = 800) {
    auto sink = std::make_shared<SampleSink>();
    SpeechVoice voice;
    voice.setVoiceName(QStringLiteral("en-us"));
    voice.setOutput(sink);
    voice.speak(text, 0);
    voice.waitUntilDone(-1);
    std::vector<qint16> out = silence(leadMs);
    const std::vector<qint16> spoken = sink->take();
    out.insert(out.end(), spoken.begin(), spoken.end());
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
