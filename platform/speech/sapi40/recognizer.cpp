/*
 * Bridges a 4.0-style speech recognition interface onto a decoder with live wave-in capture.
 * SRModeFinder::Select reads a mode's model paths from the registry, opens a RecoEngine on them
 * and hands out a Central, through which clients register engine sinks and load Grammar objects.
 * Each Grammar and the Central share the engine through shared_ptr. Activating the first grammar
 * starts a capture thread that feeds the decoder, and deactivating the last one joins it. Decoder
 * events come back through recoEvent and are posted to each sink's ThreadNotifier, so sinks are
 * called on the thread that registered or loaded them.
 */
#include "recognizer.h"

#include "commandgrammar.h"
#include "enginedialog.h"
#include "gramcomp.h"
#include "modes.h"
#include "recodecoder.h"
#include "registry.h"
#include "speechsystem.h"
#include "threadnotifier.h"
#include "wavedevices.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace qelspeech {

using namespace qelcom;
using namespace qel::speech;

namespace {

// One grammar loaded into an engine, as the engine routes results to it.
struct GrammarLink {
    // Dictation grammars hold no rules or phrases; for them the engine switches the decoder's
    // dictation instead of rule states.
    bool dictation = false;
    // Each name carries the grammar's own number as a prefix, so two grammars with a rule of the
    // same name do not collide in the shared command grammar.
    QStringList rules;        // names in the engine's command grammar
    // resultGrammar compares a recognised text, passed through normalised, against these, so they
    // must be stored the same way.
    QStringList phrases;      // lower case, to find which grammar a result came from
    // Written only by setActive and read by activeGrammars, all while holding the engine's
    // m_mutex.
    bool active = false;      // under the engine's lock
    // Grammar notifications are posted here; ~Grammar clears it while its sink reference is still
    // held.
    ThreadNotifier notifier;  // the loading thread
    // Held by the grammar object, which clears the notifier before it lets go.
    ISRGramNotifySinkW* sink = nullptr;
};

// One engine notification sink registered through a Central, kept in the engine's m_sinks under
// its key.
struct EngineSinkLink {
    // unregisterSink clears this before releasing sink, the order the posted calls rely on since
    // they capture the sink as a bare pointer.
    ThreadNotifier notifier;  // the registering thread
    ComPtr<ISRNotifySinkW> sink;
};

// Collapses runs of whitespace and lowercases, so "Open   File" and "open file" compare equal.
QString normalised(const QString& phrase) {
    return phrase.simplified().toLower();
}

// A phrase as the grammar sinks receive it; lives in the posted call.
struct PhraseCopy {
    // Filled completely before any c_str pointer is taken in the second loop; a later emplace_back
    // could move the strings and leave words pointing at freed buffers.
    std::vector<std::u16string> texts;
    // Word numbers start at 1: for "open the file" the entries are 1 "open", 2 "the", 3 "file".
    std::vector<SRWordW> words;
    // Points into words, whose entries point into texts, so a PhraseCopy must stay where it was
    // built; the posted call holds it through a shared_ptr rather than copying it.
    SRPhraseW phrase;

    explicit PhraseCopy(const QString& text) {
        const QStringList parts = text.split(u' ', Qt::SkipEmptyParts);
        for (const QString& p : parts) texts.emplace_back(p.toStdU16String());
        for (size_t i = 0; i < texts.size(); ++i) words.push_back({DWORD(i + 1), texts[i].c_str()});
        phrase.wordCount = DWORD(words.size());
        phrase.words = words.data();
    }
};

// The decoder of one selected mode, its audio capture and what is loaded
// into it. Shared by the central object and the grammars loaded through it,
// so a grammar keeps working while it lives.
class RecoEngine final : public RecoEventSink {
public:
    // The command grammar is built on the decoder, which the member order constructs first.
    RecoEngine(const RecoModel& model, int device)
        : m_device(device), m_decoder(model, this), m_commands(m_decoder) {}

    // Joins any capture thread, running or already ended, before a member is destroyed, since that
    // thread writes into the decoder.
    ~RecoEngine() override {
        stopCapture();
        // The decoder's thread ends with it, before the members it calls into.
    }

    // Select discards the engine unless this returns Ok.
    RecoStatus open() { return m_decoder.open(); }
    int device() const { return m_device; }
    const RecoModel& model() const { return m_decoder.model(); }

    // Command rules of one grammar; on failure nothing stays behind.
    HRESULT addCommands(const CommandRules& rules, GrammarLink& link) {
        // The lock covers the grammar number and every change to the shared command grammar. Each
        // call takes a fresh number, so the third call names a rule "open" as "3/open". Names go
        // into link.rules before their phrases, so after a failure part way removeRules gets the
        // full list of what this call added.
        std::lock_guard lock(m_mutex);
        const int id = ++m_grammarCount;
        bool ok = true;
        for (const auto& r : rules.rules) {
            const QString name = QStringLiteral("%1/%2").arg(id).arg(r.name);
            m_commands.getRule(name, true);
            link.rules << name;
            for (const QString& p : r.phrases) {
                // Each phrase becomes an item of whitespace-separated words; the first refused
                // item ends both loops.
                if (m_commands.addItem(name, p.split(u' ', Qt::SkipEmptyParts)) != RecoStatus::Ok) {
                    ok = false;
                    break;
                }
                link.phrases << normalised(p);
            }
            if (!ok) break;
        }
        // Success needs every item and the commit; otherwise the rules added by this call are
        // removed and link.rules emptied, and the caller gets E_INVALIDARG for either cause.
        if (ok && m_commands.commit() == RecoStatus::Ok) return S_OK;
        m_commands.removeRules(link.rules);
        link.rules.clear();
        return E_INVALIDARG;
    }

    // Called by the Grammar constructor; the link starts inactive, so nothing is captured for it
    // until setActive.
    void addGrammar(const std::shared_ptr<GrammarLink>& link) {
        std::lock_guard lock(m_mutex);
        m_grammars.push_back(link);
    }

    // Deactivates first, which may stop capture if this was the last active grammar; setActive
    // takes m_mutex itself, so it runs before the lock here.
    void removeGrammar(const std::shared_ptr<GrammarLink>& link) {
        setActive(*link, false);
        std::lock_guard lock(m_mutex);
        // Each grammar's rules have names of their own: none is wanted again.
        m_commands.removeRules(link->rules);
        std::erase(m_grammars, link);
    }

    // Returns S_OK at once when the state already matches. wasListening and listening are taken
    // before and after the change under one lock, and only their difference decides capture: with
    // A active and B inactive, activating B changes nothing, and deactivating A then leaves
    // capture running for B.
    HRESULT setActive(GrammarLink& link, bool active) {
        bool wasListening = false, listening = false;
        {
            std::lock_guard lock(m_mutex);
            if (link.active == active) return S_OK;
            for (const auto& g : m_grammars) wasListening = wasListening || g->active;
            RecoStatus s = RecoStatus::Ok;
            // Deactivating one of two active dictation grammars leaves the decoder's dictation on;
            // only the link's own flag changes.
            if (link.dictation) {
                // Another dictation grammar may still want it.
                bool other = false;
                for (const auto& g : m_grammars)
                    if (g.get() != &link && g->dictation && g->active) other = true;
                if (!other) s = m_decoder.setDictationActive(active);
            } else {
                // All of the grammar's rules with one change of the decoder's grammar.
                s = m_commands.setRulesState(link.rules, active);
            }
            // A failed decoder change leaves link.active as it was and capture untouched.
            if (s != RecoStatus::Ok) return E_FAIL;
            link.active = active;
            // Capture is started or stopped only after the lock is released: startCapture reports
            // a failure through interference, which takes m_mutex again.
            for (const auto& g : m_grammars) listening = listening || g->active;
        }
        // The source is opened when the first grammar becomes active and
        // closed when the last one stops; an input that has ended stays so
        // until then.
        if (listening && !wasListening)
            startCapture();
        else if (!listening && wasListening)
            stopCapture();
        return S_OK;
    }

    // Keys count up from 1 and are not reused by this engine, so a successful registration never
    // gets 0.
    DWORD registerSink(ComPtr<ISRNotifySinkW> sink) {
        auto link = std::make_shared<EngineSinkLink>();
        link->sink = std::move(sink);
        std::lock_guard lock(m_mutex);
        const DWORD key = ++m_sinkKeys;
        m_sinks[key] = std::move(link);
        return key;
    }

    // Returns false for an unknown or already removed key.
    bool unregisterSink(DWORD key) {
        std::shared_ptr<EngineSinkLink> link;
        {
            std::lock_guard lock(m_mutex);
            auto it = m_sinks.find(key);
            if (it == m_sinks.end()) return false;
            link = std::move(it->second);
            m_sinks.erase(it);
        }
        // Done outside the lock, clearing the notifier before the sink reference is dropped.
        link->notifier.clear();
        link->sink.reset();
        return true;
    }

    // Maps decoder events onto sink calls, all posted rather than made here; each posted call
    // carries the one stream position as both start and end. Hypothesis events produce nothing.
    void recoEvent(const RecoEvent& e) override {
        const QWORD at = QWORD(e.streamPosition);
        switch (e.kind) {
            case RecoEventKind::StreamStart:
                interference(at, kInterferenceAudioStarted);
                break;
            case RecoEventKind::StreamEnd:
                interference(at, kInterferenceAudioStopped);
                break;
            case RecoEventKind::SoundStart:
                toEngineSinks([at](ISRNotifySinkW* s) { s->UtteranceBegin(at); });
                interference(at, kInterferenceAudioDataStarted);
                // Every active grammar hears the phrase start, since which grammar a phrase
                // belongs to is decided only at recognition.
                for (const auto& g : activeGrammars())
                    post(g, [at](ISRGramNotifySinkW* s) { s->PhraseStart(at); });
                break;
            case RecoEventKind::SoundEnd:
                toEngineSinks([at](ISRNotifySinkW* s) { s->UtteranceEnd(at, at); });
                interference(at, kInterferenceAudioDataStopped);
                break;
            case RecoEventKind::Recognition:
                // Only the grammar resultGrammar picks is told; with no active grammar of the
                // result's kind the result is dropped.
                if (auto g = resultGrammar(e)) {
                    // spelled runs before posting, because it reads the command grammar under
                    // m_mutex.
                    auto phrase = std::make_shared<PhraseCopy>(spelled(e));
                    post(g, [at, phrase](ISRGramNotifySinkW* s) {
                        s->PhraseFinish(kPhraseRecognized | kPhraseThisGrammar, at, at,
                                        &phrase->phrase, nullptr);
                    });
                }
                break;
            case RecoEventKind::FalseRecognition:
                // A false recognition reaches the same chosen grammar with no phrase and no flags.
                if (auto g = resultGrammar(e))
                    post(g, [at](ISRGramNotifySinkW* s) {
                        s->PhraseFinish(0, at, at, nullptr, nullptr);
                    });
                break;
            case RecoEventKind::Hypothesis:
                break;
        }
    }

    // Engine sinks, when the source could not be opened.
    void interference(QWORD at, DWORD type) {
        // Also carries the stream and sound starts and ends from recoEvent; startCapture uses
        // position 0 when capture could not start.
        toEngineSinks([at, type](ISRNotifySinkW* s) { s->Interference(at, at, type); });
    }

private:
    // Copies the active links under the lock so callers can walk them and post without holding it.
    std::vector<std::shared_ptr<GrammarLink>> activeGrammars() {
        std::lock_guard lock(m_mutex);
        std::vector<std::shared_ptr<GrammarLink>> out;
        for (const auto& g : m_grammars)
            if (g->active) out.push_back(g);
        return out;
    }

    // The active grammar a result belongs to: for commands the first that
    // holds the words, for dictation the first dictation grammar.
    std::shared_ptr<GrammarLink> resultGrammar(const RecoEvent& e) {
        // Example: command grammars A ("open file") and B ("close") both active; a result "Close"
        // normalises to "close" and returns B, and a result neither holds returns A, the first in
        // load order.
        const bool dictation = e.source == RecoSource::Dictation;
        const QString text = normalised(e.text);
        std::shared_ptr<GrammarLink> first;
        for (const auto& g : activeGrammars()) {
            if (g->dictation != dictation) continue;
            if (!first) first = g;
            if (!dictation && g->phrases.contains(text)) return g;
        }
        return first;
    }

    // A command as its item spells it.
    QString spelled(const RecoEvent& e) {
        // Dictation text passes through unchanged; command words are mapped back to how their item
        // spells them and joined with single spaces.
        if (e.source != RecoSource::Commands) return e.text;
        std::lock_guard lock(m_mutex);
        return m_commands.spell(e.text.split(u' ', Qt::SkipEmptyParts)).join(u' ');
    }

    // Needs only the link: the bare sink pointer is read now, and the call runs later on the
    // grammar's notifier.
    template <class Call>
    static void post(const std::shared_ptr<GrammarLink>& g, Call call) {
        // The Grammar sets this in its constructor and holds the reference that keeps it valid.
        ISRGramNotifySinkW* sink = g->sink;
        g->notifier.post([sink, call] {
            // The grammar may be released from within the call.
            const ComPtr<ISRGramNotifySinkW> keep(sink);
            call(sink);
        });
    }

    template <class Call>
    void toEngineSinks(Call call) {
        // Holds m_mutex while posting, so no sink is unregistered halfway through the loop.
        std::lock_guard lock(m_mutex);
        for (const auto& [key, link] : m_sinks) {
            ISRNotifySinkW* sink = link->sink.get();
            // As in post: a bare pointer, with a reference taken only for the length of the call.
            link->notifier.post([sink, call] {
                const ComPtr<ISRNotifySinkW> keep(sink);
                call(sink);
            });
        }
    }

    // Joins a capture thread that ended on its own, as when the device read returned nothing,
    // before a new one replaces it; assigning to a joinable std::thread would terminate the
    // program.
    void startCapture() {
        std::lock_guard lock(m_captureMutex);
        if (m_capture.joinable()) m_capture.join();
        auto device = createWaveInDevice(m_device);
        QString error;
        // The device is opened 16-bit mono at the decoder's rate. On failure sinks hear
        // kInterferenceNoSignal and no thread starts; since listening stays true, another try
        // comes only after every grammar has been deactivated and one is activated again.
        if (!device || !device->open(pcmFormat(RecoDecoder::kSampleRate, 16, 1), &error)) {
            interference(0, kInterferenceNoSignal);
            return;
        }
        // Reset before the thread starts, since stopCapture left it true.
        m_stop = false;
        m_capture = std::thread([this, d = std::move(device)]() mutable { capture(std::move(d)); });
    }

    // Does nothing when no thread is held.
    void stopCapture() {
        std::lock_guard lock(m_captureMutex);
        if (!m_capture.joinable()) return;
        m_stop = true;
        m_capture.join();
    }

    // Runs on the capture thread: starts the decoder's stream, feeds it until stopped or the
    // device returns no data, then closes the device and ends the stream. Each read asks for a
    // quarter of the decoder's block, and n bytes become n / 2 samples.
    void capture(std::unique_ptr<WaveInDevice> device) {
        m_decoder.startStream();
        std::vector<qint16> block(RecoDecoder::kBlockSamples / 4);
        while (!m_stop) {
            const qint64 n = device->read(reinterpret_cast<char*>(block.data()),
                                          qint64(block.size() * sizeof(qint16)));
            if (n <= 0) break;
            m_decoder.write(block.data(), n / qint64(sizeof(qint16)));
        }
        device->close();
        m_decoder.endStream();
    }

    // The wave-in device number, kWaveMapper when the caller chose the audio mapper.
    int m_device;
    std::mutex m_mutex;  // grammars, sinks and the command grammar
    std::vector<std::shared_ptr<GrammarLink>> m_grammars;
    std::map<DWORD, std::shared_ptr<EngineSinkLink>> m_sinks;
    // Source of the numeric prefix on rule names; it only grows.
    int m_grammarCount = 0;
    DWORD m_sinkKeys = 0;

    // Serialises startCapture and stopCapture, which setActive calls outside m_mutex.
    std::mutex m_captureMutex;
    std::thread m_capture;
    // Checked between reads, so a stop takes effect once the current read returns.
    std::atomic<bool> m_stop = false;

    // Last, so that they go first: the decoder's thread calls into the above.
    RecoDecoder m_decoder;
    // Declared after m_decoder, which it is constructed on.
    CommandGrammar m_commands;
};

// A loaded grammar: construction adds its link to the engine, destruction removes it, and Activate
// and Deactivate switch it; the window and rule arguments are not used.
class Grammar final : public Object<ISRGramCommonW> {
public:
    Grammar(Module* m, std::shared_ptr<RecoEngine> engine, std::shared_ptr<GrammarLink> link,
            ComPtr<ISRGramNotifySinkW> sink)
        : Object(m), m_engine(std::move(engine)), m_link(std::move(link)), m_sink(std::move(sink)) {
        // The bare pointer stays valid because m_sink is released only after the destructor body
        // has run.
        m_link->sink = m_sink.get();
        m_engine->addGrammar(m_link);
    }
    ~Grammar() override {
        // Removal deactivates the grammar first, which may stop capture; the notifier is cleared
        // afterwards while m_sink is still held.
        m_engine->removeGrammar(m_link);
        m_link->notifier.clear();
    }

    HRESULT Activate(WindowId, BOOL, const OLECHAR*) override {
        return m_engine->setActive(*m_link, true);
    }
    HRESULT Deactivate(const OLECHAR*) override { return m_engine->setActive(*m_link, false); }

private:
    std::shared_ptr<RecoEngine> m_engine;
    std::shared_ptr<GrammarLink> m_link;
    ComPtr<ISRGramNotifySinkW> m_sink;
};

// The central object of a selected mode: loads grammars, registers engine sinks and shows the
// properties dialog, all against one shared engine.
class Central final : public Object<ISRCentralW, ISRDialogsW> {
public:
    Central(Module* m, std::shared_ptr<RecoEngine> engine)
        : Object(m), m_engine(std::move(engine)) {}
    ~Central() override {
        // Sinks registered here hear nothing once the object is gone.
        for (DWORD key : m_keys) m_engine->unregisterSink(key);
    }

    HRESULT GrammarLoad(DWORD format, const void* data, DWORD size, IUnknown* sink, REFIID sinkIid,
                        IUnknown** grammar) override {
        // The out pointer is nulled before any other check, so each failure leaves it null.
        if (!grammar) return E_POINTER;
        *grammar = nullptr;
        if (!sink) return E_POINTER;
        // Only the grammar sink interface is accepted, whatever else the object offers.
        if (sinkIid != ISRGramNotifySinkW::kIid) return E_NOINTERFACE;
        ComPtr<ISRGramNotifySinkW> s;
        if (FAILED(sink->QueryInterface(ISRGramNotifySinkW::kIid, s.outVoid())))
            return E_NOINTERFACE;
        auto link = std::make_shared<GrammarLink>();
        // Dictation ignores data and size; a command grammar is parsed from them, and any other
        // format is refused.
        if (format == kGrammarFormatDictation) {
            link->dictation = true;
        } else if (format == kGrammarFormatCFG) {
            const auto rules = CommandRules::fromData(data, size);
            if (!rules) return E_INVALIDARG;
            // On failure addCommands has already removed its rules, so returning here leaves the
            // engine as it was.
            if (HRESULT h = m_engine->addCommands(*rules, *link); FAILED(h)) return h;
        } else {
            return E_INVALIDARG;
        }
        // The new grammar is inactive until Activate.
        auto g = makeObject<Grammar>(module(), m_engine, std::move(link), std::move(s));
        return g->QueryInterface(IUnknown::kIid, reinterpret_cast<void**>(grammar));
    }

    HRESULT Register(IUnknown* sink, REFIID iid, DWORD* key) override {
        if (!sink || !key) return E_POINTER;
        *key = 0;
        // Both sink IIDs are accepted, but only the first interface is queried, so both kinds
        // receive the same calls.
        if (iid != ISRNotifySinkW::kIid && iid != ISRNotifySink2W::kIid) return E_NOINTERFACE;
        ComPtr<ISRNotifySinkW> s;
        if (FAILED(sink->QueryInterface(ISRNotifySinkW::kIid, s.outVoid()))) return E_NOINTERFACE;
        *key = m_engine->registerSink(std::move(s));
        // Kept so UnRegister refuses keys from another Central and the destructor can unregister
        // what is left.
        m_keys.push_back(*key);
        return S_OK;
    }

    HRESULT UnRegister(DWORD key) override {
        // A key not registered through this Central, or already removed, gives E_INVALIDARG.
        if (std::erase(m_keys, key) == 0) return E_INVALIDARG;
        m_engine->unregisterSink(key);
        return S_OK;
    }

    // Shows the mode's model folder, dictionary and language model with the input device's name.
    HRESULT GeneralDlg(WindowId owner, const OLECHAR* title) override {
        const RecoModel& model = m_engine->model();
        return showEngineProperties(owner, fromWide(title),
                                    {model.modelFolder, model.dictionary, model.languageModel,
                                     waveDeviceName(WaveDirection::In, m_engine->device())});
    }
    HRESULT LexiconDlg(WindowId, const OLECHAR*) override { return E_NOTIMPL; }
    HRESULT TrainGeneralDlg(WindowId, const OLECHAR*) override { return E_NOTIMPL; }
    HRESULT TrainMicDlg(WindowId, const OLECHAR*) override { return E_NOTIMPL; }

private:
    std::shared_ptr<RecoEngine> m_engine;
    std::vector<DWORD> m_keys;
};

// A missing value gives an empty string rather than a failure.
QString modeValue(const RegKey* key, const char* name) {
    const RegValue* v = key->value(QString::fromLatin1(name));
    return v ? v->toString() : QString();
}

}  // namespace

// With two input devices, 0 and 1 are accepted and 2 refused; kAudioMapper is always accepted.
HRESULT MMAudioSource::DeviceNumSet(DWORD device) {
    if (device != kAudioMapper && (device >= DWORD(waveDeviceCount(WaveDirection::In))))
        return E_INVALIDARG;
    m_device = device;
    return S_OK;
}

HRESULT MMAudioSource::DeviceNumGet(DWORD* device) {
    if (!device) return E_POINTER;
    *device = m_device;
    return S_OK;
}

HRESULT SRModeFinder::Select(const GUID& modeId, ISRCentralW** central, IUnknown* audio) {
    if (!central) return E_POINTER;
    *central = nullptr;
    if (!audio) return E_INVALIDARG;
    ComPtr<IAudioMultiMediaDevice> source;
    // A failed query leaves source null, which the dynamic_cast below also refuses.
    audio->QueryInterface(IAudioMultiMediaDevice::kIid, source.outVoid());
    // Output devices answer the same interface: only a source will do.
    if (!dynamic_cast<MMAudioSource*>(source.get())) return E_INVALIDARG;
    // Stays kAudioMapper if the call below does not change it.
    DWORD device = kAudioMapper;
    source->DeviceNumGet(&device);

    // A mode is registered when its key is there.
    auto tree = registrySnapshot();
    // Model paths come from named values under the mode's key; absent values become empty strings.
    const RegKey* key = tree->find(QString::fromLatin1(kSRModesKey) + u'\\' + guidToString(modeId));
    if (!key) return E_INVALIDARG;
    const RecoModel model{modeValue(key, "ModelFolder"), modeValue(key, "Dictionary"),
                          modeValue(key, "LanguageModel")};
    // The audio mapper selects the wave mapper device; any other number passes through as an int.
    auto engine =
        std::make_shared<RecoEngine>(model, device == kAudioMapper ? kWaveMapper : int(device));
    // A decoder that fails to open fails the selection, and the engine is freed here.
    if (engine->open() != RecoStatus::Ok) return E_FAIL;
    *central = makeObject<Central>(&sapi40Module(), std::move(engine)).detach();
    return S_OK;
}

}  // namespace qelspeech
