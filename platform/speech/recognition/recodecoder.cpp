#include "recodecoder.h"

#include "grammarrules.h"
#include "phonemes.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

#include <pocketsphinx.h>
#include <sphinxbase/ckd_alloc.h>
#include <sphinxbase/err.h>
#include <sphinxbase/fsg_model.h>
#include <sphinxbase/ngram_model.h>

namespace qel::speech {

namespace {

const char kCommandSearch[] = "commands";
const char kDictationSearch[] = "dictation";

// pocketsphinx logs every step to stderr; a library keeps quiet.
void silenceSphinxLog() {
    static std::once_flag once;
    std::call_once(once, [] { err_set_logfp(nullptr); });
}

struct Transition {
    int from = 0;
    int to = 0;
    int word = -1;  // in the vocabulary; -1: an empty arc
};

// The decoder joins every state to each state it reaches through empty arcs
// alone, which for a chain of optional parts is the square of its length.
// Counts the steps of that closure up to `budget`; false when it needs more.
bool emptyClosureWithin(int states, const std::vector<Transition>& transitions, qint64 budget) {
    std::vector<std::vector<int>> next(static_cast<size_t>(states));
    for (const Transition& t : transitions) {
        if (t.word < 0) next[size_t(t.from)].push_back(t.to);
    }
    for (std::vector<int>& n : next) {
        std::sort(n.begin(), n.end());
        n.erase(std::unique(n.begin(), n.end()), n.end());
    }
    std::vector<int> reachedFrom(static_cast<size_t>(states), -1);
    std::vector<int> stack;
    qint64 steps = 0;
    for (int s = 0; s < states; ++s) {
        if (next[size_t(s)].empty()) continue;
        reachedFrom[size_t(s)] = s;
        stack.assign(1, s);
        while (!stack.empty()) {
            const int v = stack.back();
            stack.pop_back();
            for (int w : next[size_t(v)]) {
                if (++steps > budget) return false;
                if (reachedFrom[size_t(w)] == s) continue;
                reachedFrom[size_t(w)] = s;
                stack.push_back(w);
            }
        }
    }
    return true;
}

bool readable(const QString& path, bool folder) {
    const QFileInfo info(path);
    return info.isReadable() && (folder ? info.isDir() : info.isFile());
}

}  // namespace

QString recoStatusText(RecoStatus status) {
    switch (status) {
        case RecoStatus::Ok:
            return QStringLiteral("Success");
        case RecoStatus::ModelMissing:
            return QStringLiteral("The recognition model is missing");
        case RecoStatus::DecoderFailed:
            return QStringLiteral("The decoder refused the request");
        case RecoStatus::WordNotPronounceable:
            return QStringLiteral("A word is not in the dictionary and cannot be pronounced");
        case RecoStatus::InvalidWord:
            return QStringLiteral("A word is empty or holds white space");
        case RecoStatus::RuleNotFound:
            return QStringLiteral("No such rule");
        case RecoStatus::NotTopLevelRule:
            return QStringLiteral("The rule is not a top-level rule");
        case RecoStatus::FileNotFound:
            return QStringLiteral("The grammar file cannot be read");
        case RecoStatus::FilePathNotFound:
            return QStringLiteral("The grammar file's folder is missing");
        case RecoStatus::FileAccessDenied:
            return QStringLiteral("Access to the grammar file is denied");
        case RecoStatus::FileNotRegular:
            return QStringLiteral("The grammar file is not a regular file");
        case RecoStatus::FileTooLarge:
            return QStringLiteral("The grammar file is too large");
        case RecoStatus::BinaryGrammar:
            return QStringLiteral("Compiled grammar files are not supported; use the XML form");
        case RecoStatus::BadGrammar:
            return QStringLiteral("The grammar file is not a valid grammar");
        case RecoStatus::GrammarTooLarge:
            return QStringLiteral("The grammar is too large");
        case RecoStatus::RecursiveRule:
            return QStringLiteral("A rule refers to itself");
    }
    return {};
}

RecoModel RecoModel::installed() {
    const QString base = QStringLiteral("/usr/share/pocketsphinx/model/en-us/");
    return {base + QStringLiteral("en-us"), base + QStringLiteral("cmudict-en-us.dict"),
            base + QStringLiteral("en-us.lm.bin")};
}

RecoDecoder::RecoDecoder(const RecoModel& model, RecoEventSink* sink, Pronouncer* pronouncer)
    : m_model(model), m_sink(sink), m_pronouncer(pronouncer) {
    if (!m_pronouncer) {
        m_ownPronouncer = std::make_unique<EspeakPronouncer>();
        m_pronouncer = m_ownPronouncer.get();
    }
}

RecoDecoder::~RecoDecoder() {
    if (m_thread.joinable()) {
        {
            // Input still queued is not decoded: the owner is going away.
            std::lock_guard lock(m_queueMutex);
            m_queue.clear();
            m_queue.push_back({Item::Quit, {}});
        }
        m_queueCond.notify_one();
        m_thread.join();
    }
    fsg_model_free(m_pendingFsg);
    ps_free(m_ps);
    cmd_ln_free_r(m_config);
}

RecoStatus RecoDecoder::open() {
    if (m_ps) return RecoStatus::Ok;
    if (!readable(m_model.modelFolder, true) || !readable(m_model.dictionary, false))
        return RecoStatus::ModelMissing;
    silenceSphinxLog();
    const QByteArray hmm = QFile::encodeName(m_model.modelFolder);
    const QByteArray dict = QFile::encodeName(m_model.dictionary);
    // Command grammars carry the alternate pronunciations themselves (setCommands).
    m_config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-dict",
                           dict.constData(), "-fsgusealtpron", "no", nullptr);
    if (!m_config) return RecoStatus::DecoderFailed;
    m_ps = ps_init(m_config);
    if (!m_ps) return RecoStatus::DecoderFailed;
    m_thread = std::thread([this] { run(); });
    return RecoStatus::Ok;
}

bool RecoDecoder::hasWord(const QString& word) {
    std::lock_guard lock(m_psMutex);
    if (!m_ps) return false;
    char* phones = ps_lookup_word(m_ps, word.toLower().toUtf8().constData());
    ckd_free(phones);
    return phones != nullptr;
}

RecoStatus RecoDecoder::addWord(const QString& word) {
    static const QRegularExpression space(QStringLiteral("\\s"));
    if (word.isEmpty() || word.contains(space)) return RecoStatus::InvalidWord;
    if (!m_ps) return RecoStatus::DecoderFailed;
    if (hasWord(word)) return RecoStatus::Ok;
    // espeak-ng is asked outside the decoder's lock: it may be busy speaking.
    const QString phones = m_pronouncer->modelPhones(word);
    if (phones.isEmpty()) return RecoStatus::WordNotPronounceable;
    std::lock_guard lock(m_psMutex);
    const QByteArray w = word.toLower().toUtf8();
    // No search update here: a new word only matters to the next command
    // grammar, which is built over the whole dictionary.
    ps_add_word(m_ps, w.constData(), phones.toLatin1().constData(), FALSE);
    // The word is in the dictionary even when the dictation model refused it.
    char* found = ps_lookup_word(m_ps, w.constData());
    ckd_free(found);
    return found ? RecoStatus::Ok : RecoStatus::WordNotPronounceable;
}

RecoStatus RecoDecoder::setCommands(const FsgGraph& grammar) {
    std::lock_guard lock(m_psMutex);
    if (!m_ps) return RecoStatus::DecoderFailed;
    fsg_model_free(m_pendingFsg);
    m_pendingFsg = nullptr;
    m_pendingDisplay.clear();
    if (grammar.arcs.empty() || grammar.stateCount <= 0) {
        m_pendingRemove = m_hasCommands;
        return applySearch();
    }
    m_pendingRemove = false;
    for (const FsgGraph::Arc& arc : grammar.arcs) {
        if (arc.from < 0 || arc.to < 0 || arc.from >= grammar.stateCount ||
            arc.to >= grammar.stateCount)
            return RecoStatus::DecoderFailed;
    }
    // The decoder's own steps here grow with the square of the grammar: it
    // looks words up one by one, adds alternate pronunciations by scanning
    // every arc for each word that has one, and checks each new arc against
    // every arc between the same two states. So the vocabulary is made here,
    // each word once with its alternates ("word(2)", ...; the alternates'
    // search is off in the configuration), and no two states get more than
    // kArcsPerPair word arcs: further ones end in a state of their own with an
    // empty arc on. Results name the base word either way. The closure of
    // the empty arcs, which the decoder makes itself, is counted first.
    constexpr int kArcsPerPair = 32;
    struct Forms {
        int first = 0;  // in vocab
        int count = 0;
    };
    QHash<QString, Forms> forms;  // dictionary spelling -> its pronunciations
    std::vector<QByteArray> vocab;
    for (const FsgGraph::Arc& arc : grammar.arcs) {
        if (arc.word.isEmpty()) continue;
        const QString lower = arc.word.toLower();
        if (!forms.contains(lower)) {
            // The search refuses a whole grammar for one unknown word: check first.
            const QByteArray w = lower.toUtf8();
            char* phones = ps_lookup_word(m_ps, w.constData());
            if (!phones) return RecoStatus::WordNotPronounceable;
            ckd_free(phones);
            Forms f{int(vocab.size()), 1};
            vocab.push_back(w);
            for (;;) {
                const QByteArray alternate = w + '(' + QByteArray::number(f.count + 1) + ')';
                phones = ps_lookup_word(m_ps, alternate.constData());
                if (!phones) break;
                ckd_free(phones);
                vocab.push_back(alternate);
                ++f.count;
            }
            forms.insert(lower, f);
        }
        m_pendingDisplay.insert(lower, arc.word);
    }

    // Every arc weighs the same: alternatives are equally likely.
    std::vector<Transition> transitions;
    struct Pair {
        int to = 0;  // where the next word arc ends
        int arcs = 0;
    };
    QHash<quint64, Pair> pairs;
    int states = grammar.stateCount;
    for (const FsgGraph::Arc& arc : grammar.arcs) {
        if (arc.word.isEmpty()) {
            transitions.push_back({arc.from, arc.to, -1});
            continue;
        }
        const Forms f = forms.value(arc.word.toLower());
        const quint64 key = (quint64(quint32(arc.from)) << 32) | quint32(arc.to);
        auto it = pairs.find(key);
        if (it == pairs.end()) it = pairs.insert(key, {arc.to, 0});
        for (int i = 0; i < f.count; ++i) {
            if (it->arcs == kArcsPerPair) {
                it->to = states++;
                it->arcs = 0;
                transitions.push_back({it->to, arc.to, -1});
            }
            transitions.push_back({arc.from, it->to, f.first + i});
            ++it->arcs;
        }
    }
    if (!emptyClosureWithin(states, transitions, kMaxGrammarSize)) {
        m_pendingDisplay.clear();
        return RecoStatus::GrammarTooLarge;
    }

    const float lw = cmd_ln_float32_r(m_config, "-lw");
    fsg_model_t* fsg = fsg_model_init(kCommandSearch, ps_get_logmath(m_ps), lw, states);
    fsg->start_state = grammar.start;
    fsg->final_state = grammar.final;
    // fsg_model_word_add would search the vocabulary for each word; these are distinct.
    fsg->n_word = fsg->n_word_alloc = int32(vocab.size());
    fsg->vocab = static_cast<char**>(ckd_calloc(vocab.size(), sizeof(char*)));
    for (size_t i = 0; i < vocab.size(); ++i) fsg->vocab[i] = ckd_salloc(vocab[i].constData());
    for (const Transition& t : transitions) {
        if (t.word < 0)
            fsg_model_null_trans_add(fsg, t.from, t.to, 0);
        else
            fsg_model_trans_add(fsg, t.from, t.to, 0, t.word);
    }
    glist_free(fsg_model_null_trans_closure(fsg, nullptr));
    m_pendingFsg = fsg;
    return applySearch();
}

RecoStatus RecoDecoder::applySearch() {
    // The utterance in progress is decoded to its end with the search it began with.
    if (m_inSpeech) return RecoStatus::Ok;
    RecoStatus status = RecoStatus::Ok;
    bool replaced = false;
    if (m_pendingFsg || m_pendingRemove) {
        if (m_uttOpen) {
            ps_end_utt(m_ps);  // nothing but silence so far
            m_uttOpen = false;
        }
        if (m_pendingFsg) {
            if (ps_set_fsg(m_ps, kCommandSearch, m_pendingFsg) == 0) {
                m_hasCommands = true;
                m_display = m_pendingDisplay;
            } else {
                status = RecoStatus::DecoderFailed;
            }
            fsg_model_free(m_pendingFsg);
            m_pendingFsg = nullptr;
        } else {
            ps_unset_search(m_ps, kCommandSearch);
            m_hasCommands = false;
            m_display.clear();
        }
        m_pendingDisplay.clear();
        m_pendingRemove = false;
        replaced = true;
    }
    const Search wanted = m_hasCommands                            ? Search::Commands
                          : m_dictationActive && m_dictationLoaded ? Search::Dictation
                                                                   : Search::None;
    if (wanted != m_current || replaced) {
        if (m_uttOpen) {
            ps_end_utt(m_ps);
            m_uttOpen = false;
        }
        // Replacing a search frees it: select again even when the name is the same.
        if (wanted == Search::Commands) ps_set_search(m_ps, kCommandSearch);
        if (wanted == Search::Dictation) ps_set_search(m_ps, kDictationSearch);
        m_current = wanted;
    }
    return status;
}

RecoStatus RecoDecoder::setDictationActive(bool active) {
    if (!m_ps) return RecoStatus::DecoderFailed;
    if (active && !dictationLoaded()) {
        if (!readable(m_model.languageModel, false)) return RecoStatus::ModelMissing;
        // Read without the lock, so that decoding goes on meanwhile.
        ngram_model_t* lm = ngram_model_read(m_config, QFile::encodeName(m_model.languageModel),
                                             NGRAM_AUTO, ps_get_logmath(m_ps));
        if (!lm) return RecoStatus::ModelMissing;
        std::lock_guard lock(m_psMutex);
        const int rc = ps_set_lm(m_ps, kDictationSearch, lm);
        ngram_model_free(lm);
        if (rc != 0) return RecoStatus::DecoderFailed;
        m_dictationLoaded = true;
    }
    std::lock_guard lock(m_psMutex);
    m_dictationActive = active;
    return applySearch();
}

bool RecoDecoder::dictationLoaded() const {
    std::lock_guard lock(m_psMutex);
    return m_dictationLoaded;
}

void RecoDecoder::setHypothesesWanted(bool wanted) {
    std::lock_guard lock(m_psMutex);
    m_wantHypotheses = wanted;
}

void RecoDecoder::post(Item item) {
    {
        std::lock_guard lock(m_queueMutex);
        m_queue.push_back(std::move(item));
    }
    m_queueCond.notify_one();
}

void RecoDecoder::startStream() {
    post({Item::Start, {}});
}

void RecoDecoder::write(const qint16* samples, qsizetype count) {
    if (count <= 0) return;
    post({Item::Audio, std::vector<qint16>(samples, samples + count)});
}

void RecoDecoder::endStream() {
    post({Item::End, {}});
}

void RecoDecoder::run() {
    for (;;) {
        Item item;
        {
            std::unique_lock lock(m_queueMutex);
            m_queueCond.wait(lock, [this] { return !m_queue.empty(); });
            item = std::move(m_queue.front());
            m_queue.pop_front();
        }
        std::vector<RecoEvent> events;
        switch (item.kind) {
            case Item::Quit:
                return;
            case Item::Start: {
                m_pending.clear();
                std::lock_guard lock(m_psMutex);
                // A stream started again without an end drops what it had heard.
                if (m_uttOpen) ps_end_utt(m_ps);
                m_uttOpen = false;
                m_inSpeech = false;
                applySearch();
                m_position = 0;
                ps_start_stream(m_ps);
                events.push_back({RecoEventKind::StreamStart, {}, currentSource(), 0});
                break;
            }
            case Item::Audio: {
                const qint16* data = item.samples.data();
                qsizetype left = qsizetype(item.samples.size());
                if (!m_pending.empty()) {
                    const qsizetype take =
                        std::min<qsizetype>(left, kBlockSamples - m_pending.size());
                    m_pending.insert(m_pending.end(), data, data + take);
                    data += take;
                    left -= take;
                    if (m_pending.size() < size_t(kBlockSamples)) break;
                    decodeBlock(m_pending.data(), kBlockSamples, events);
                    m_pending.clear();
                }
                for (; left >= kBlockSamples; left -= kBlockSamples, data += kBlockSamples) {
                    decodeBlock(data, kBlockSamples, events);
                    // Hand events on as they come, not at the end of a long write.
                    emitAll(events);
                    events.clear();
                }
                m_pending.assign(data, data + left);
                break;
            }
            case Item::End: {
                if (!m_pending.empty())
                    decodeBlock(m_pending.data(), int(m_pending.size()), events);
                m_pending.clear();
                std::lock_guard lock(m_psMutex);
                if (m_inSpeech) {
                    events.push_back({RecoEventKind::SoundEnd, {}, currentSource(), m_position});
                    finishUtterance(events);
                } else if (m_uttOpen) {
                    ps_end_utt(m_ps);
                    m_uttOpen = false;
                }
                events.push_back({RecoEventKind::StreamEnd, {}, currentSource(), m_position});
                break;
            }
        }
        emitAll(events);
    }
}

void RecoDecoder::decodeBlock(const qint16* samples, int count, std::vector<RecoEvent>& out) {
    std::lock_guard lock(m_psMutex);
    applySearch();
    m_position += qint64(count) * 2;
    if (m_current == Search::None) return;  // nothing listens: the input is dropped
    if (!m_uttOpen) {
        if (ps_start_utt(m_ps) < 0) return;
        m_uttOpen = true;
        m_lastHypothesis.clear();
    }
    ps_process_raw(m_ps, samples, size_t(count), FALSE, FALSE);
    const bool speech = ps_get_in_speech(m_ps);
    if (speech && !m_inSpeech) {
        m_inSpeech = true;
        out.push_back({RecoEventKind::SoundStart, {}, currentSource(), m_position});
    }
    if (m_inSpeech && m_wantHypotheses) {
        const QString hyp = resultText(ps_get_hyp(m_ps, nullptr));
        if (!hyp.isEmpty() && hyp != m_lastHypothesis) {
            m_lastHypothesis = hyp;
            out.push_back({RecoEventKind::Hypothesis, hyp, currentSource(), m_position});
        }
    }
    if (!speech && m_inSpeech) {
        out.push_back({RecoEventKind::SoundEnd, {}, currentSource(), m_position});
        finishUtterance(out);
    }
}

void RecoDecoder::finishUtterance(std::vector<RecoEvent>& out) {
    ps_end_utt(m_ps);
    const QString text = resultText(ps_get_hyp(m_ps, nullptr));
    out.push_back({text.isEmpty() ? RecoEventKind::FalseRecognition : RecoEventKind::Recognition,
                   text, currentSource(), m_position});
    m_uttOpen = false;
    m_inSpeech = false;
    applySearch();
}

QString RecoDecoder::resultText(const char* hyp) const {
    if (!hyp) return {};
    QStringList words = QString::fromUtf8(hyp).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Command words come back as the grammar spelled them.
    if (m_current == Search::Commands) {
        for (QString& w : words) w = m_display.value(w, w);
    }
    return words.join(QLatin1Char(' '));
}

RecoSource RecoDecoder::currentSource() const {
    switch (m_current) {
        case Search::Commands:
            return RecoSource::Commands;
        case Search::Dictation:
            return RecoSource::Dictation;
        case Search::None:
            break;
    }
    return RecoSource::None;
}

void RecoDecoder::emitAll(const std::vector<RecoEvent>& events) {
    if (!m_sink) return;
    for (const RecoEvent& e : events) m_sink->recoEvent(e);
}

}  // namespace qel::speech
