#pragma once
#include "recoevents.h"

#include <QHash>
#include <QString>
#include <QVector>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct ps_decoder_s;
struct cmd_ln_s;
struct fsg_model_s;

namespace qel::speech {

class Pronouncer;

// Where a recognizer's model lives: the acoustic model folder, the
// pronunciation dictionary and the dictation language model.
struct RecoModel {
    QString modelFolder;
    QString dictionary;
    QString languageModel;

    // The US English model of the pocketsphinx-en-us package.
    static RecoModel installed();
};

// A command grammar as the decoder takes it: numbered states, word arcs and
// empty arcs. Words are dictionary spellings.
struct FsgGraph {
    struct Arc {
        int from = 0;
        int to = 0;
        QString word;  // empty: an arc that consumes no word
    };
    int stateCount = 0;
    int start = 0;
    int final = 0;
    std::vector<Arc> arcs;
};

// One pocketsphinx decoder and the thread that feeds it. Input is 16 kHz
// 16-bit mono, written from any thread; events go to the sink on the decoder
// thread, after the decoder's lock is released (a sink may call back in).
//
// One search runs at a time: the command grammar when it has active rules,
// else dictation when active, else nothing (input is then dropped). A change
// of search waits until the utterance in progress has ended.
class RecoDecoder {
public:
    // Samples per decoding step (128 ms), as pocketsphinx's own programs use.
    static constexpr int kBlockSamples = 2048;
    static constexpr int kSampleRate = 16000;

    RecoDecoder(const RecoModel& model, RecoEventSink* sink, Pronouncer* pronouncer = nullptr);
    ~RecoDecoder();
    RecoDecoder(const RecoDecoder&) = delete;
    RecoDecoder& operator=(const RecoDecoder&) = delete;

    // Loads the acoustic model and dictionary (not the language model) and
    // starts the decoder thread.
    RecoStatus open();
    const RecoModel& model() const { return m_model; }

    // Dictionary: true when the word (any letter case) can be recognised.
    bool hasWord(const QString& word);
    // Makes a word known, giving it a pronunciation when it is missing.
    RecoStatus addWord(const QString& word);

    // Replaces the command search; an empty grammar (no arcs) removes it.
    RecoStatus setCommands(const FsgGraph& grammar);
    // Dictation: the language model is read on the first activation only.
    RecoStatus setDictationActive(bool active);
    bool dictationLoaded() const;
    // Hypotheses cost a partial search result per block; off by default.
    void setHypothesesWanted(bool wanted);

    void startStream();
    void write(const qint16* samples, qsizetype count);
    // Finishes the utterance in progress, then ends the stream.
    void endStream();

private:
    struct Item {
        enum Kind { Start, Audio, End, Quit } kind;
        std::vector<qint16> samples;
    };
    enum class Search { None, Commands, Dictation };

    void run();
    void decodeBlock(const qint16* samples, int count, std::vector<RecoEvent>& out);
    void finishUtterance(std::vector<RecoEvent>& out);
    RecoStatus applySearch();  // with m_psMutex held
    RecoSource currentSource() const;
    QString resultText(const char* hyp) const;
    void emitAll(const std::vector<RecoEvent>& events);
    void post(Item item);

    RecoModel m_model;
    RecoEventSink* m_sink;
    Pronouncer* m_pronouncer;
    std::unique_ptr<Pronouncer> m_ownPronouncer;

    // The decoder and its search state.
    mutable std::mutex m_psMutex;
    ps_decoder_s* m_ps = nullptr;
    cmd_ln_s* m_config = nullptr;
    fsg_model_s* m_pendingFsg = nullptr;  // waits for the end of an utterance
    QHash<QString, QString> m_pendingDisplay;
    bool m_pendingRemove = false;
    bool m_hasCommands = false;
    QHash<QString, QString> m_display;  // dictionary word -> the grammar's spelling
    bool m_dictationLoaded = false;
    bool m_dictationActive = false;
    bool m_wantHypotheses = false;
    Search m_current = Search::None;
    bool m_uttOpen = false;
    bool m_inSpeech = false;
    QString m_lastHypothesis;
    qint64 m_position = 0;

    // Input queue to the decoder thread.
    std::mutex m_queueMutex;
    std::condition_variable m_queueCond;
    std::deque<Item> m_queue;
    std::vector<qint16> m_pending;  // decoder thread: samples short of a block
    std::thread m_thread;
};

}  // namespace qel::speech
