/*
 * Implements the recognizer, its contexts, grammars, results and wave-in objects over a
 * RecoDecoder and a CommandGrammar. A Recognizer takes its model paths from a token, and opens the
 * decoder and grammar when the first context is made. It then runs a thread that reads the wave-in
 * device, converts each block to the model's format and writes it into the decoder. Each context
 * registers with the recognizer and turns each decoder event into an SPEVENT in its EventQueue;
 * result objects are made only when the event is taken. Grammars edit the one shared
 * CommandGrammar and, after each change of rule or dictation state, ask the recognizer to start or
 * stop the input. A grammar holds its context and a context holds its recognizer, so the raw
 * recognizer pointers stay valid.
 */
#include "recognition.h"

#include "commandgrammar.h"
#include "enginedialog.h"
#include "eventqueue.h"
#include "pcmconvert.h"
#include "recodecoder.h"
#include "sapi51classes.h"
#include "sapi51reco.h"
#include "speechformats.h"
#include "speechsystem.h"
#include "tokens.h"
#include "wavedevices.h"

#include <QRegularExpression>
#include <QSet>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

namespace qelspeech {

using namespace qelcom;
using qel::speech::CommandGrammar;
using qel::speech::RecoDecoder;
using qel::speech::RecoEvent;
using qel::speech::RecoEventKind;
using qel::speech::RecoStatus;
using qel::speech::WaveFormat;

namespace {

// Maps decoder and grammar statuses to HRESULTs: both model failures become SPERR_ENGINE_FAILED,
// and file errors go through their Win32 codes.
HRESULT fromStatus(RecoStatus s) {
    switch (s) {
        case RecoStatus::Ok:
            return S_OK;
        case RecoStatus::ModelMissing:
        case RecoStatus::DecoderFailed:
            return SPERR_ENGINE_FAILED;
        case RecoStatus::WordNotPronounceable:
            return SPERR_WORD_NOT_PRONOUNCEABLE;
        case RecoStatus::InvalidWord:
            return E_INVALIDARG;
        case RecoStatus::RuleNotFound:
            return SPERR_RULE_NOT_FOUND;
        case RecoStatus::NotTopLevelRule:
            return SPERR_NOT_TOPLEVEL_RULE;
        case RecoStatus::FileNotFound:
            return hresultFromWin32(ERROR_FILE_NOT_FOUND);
        case RecoStatus::FilePathNotFound:
            return hresultFromWin32(ERROR_PATH_NOT_FOUND);
        case RecoStatus::FileAccessDenied:
            return hresultFromWin32(ERROR_ACCESS_DENIED);
        case RecoStatus::FileNotRegular:
            return hresultFromWin32(ERROR_BAD_FILE_TYPE);
        case RecoStatus::FileTooLarge:
            return hresultFromWin32(ERROR_FILE_TOO_LARGE);
        case RecoStatus::BinaryGrammar:
            return SPERR_UNSUPPORTED_GRAMMAR;
        case RecoStatus::BadGrammar:
        case RecoStatus::RecursiveRule:
            return SPERR_INVALID_GRAMMAR;
        case RecoStatus::GrammarTooLarge:
            return SPERR_GRAMMAR_TOO_LARGE;
    }
    // Reached only for a status value that no case names.
    return E_FAIL;
}

// The model's own format: what every input is converted to.
WaveFormat modelFormat() {
    return qel::speech::pcmFormat(RecoDecoder::kSampleRate, 16, 1);
}

// What the recognizer reads from: the module's wave-in objects offer their
// device and format through this private interface.
struct IAudioInput : IUnknown {
    // SetInput queries this id, so an input object that does not offer the interface is refused.
    static constexpr GUID kIid = makeGuid("{6A0C4E7B-2F1D-4C59-B8E3-91D7A24F6C05}");
    using Base = IUnknown;
    virtual int inputDevice() = 0;
    virtual WaveFormat inputFormat() = 0;
};

// Opens no device itself: it only holds a device id, starting at the wave mapper, and a format,
// starting at the model's, which the recognizer reads through IAudioInput when its input starts.
class AudioIn final : public Object<ISpMMSysAudio, IAudioInput> {
public:
    explicit AudioIn(Module* m) : Object(m) {}

    HRESULT GetFormat(GUID* formatId, WAVEFORMATEX** format) override {
        std::lock_guard lock(m_mutex);
        return giveFormat(m_format, formatId, format);
    }
    // The recognizer opens and closes the device itself.
    HRESULT SetState(SPAUDIOSTATE state, ULONGLONG) override {
        // Any state up to SPAS_RUN is accepted, and none of them changes anything here.
        return state > SPAS_RUN ? E_INVALIDARG : S_OK;
    }
    HRESULT SetFormat(const GUID& formatId, const WAVEFORMATEX* format) override {
        // A refused format leaves the stored one as it was.
        if (!acceptableFormat(formatId, format)) return SPERR_UNSUPPORTED_FORMAT;
        std::lock_guard lock(m_mutex);
        m_format = *format;
        return S_OK;
    }
    HRESULT GetDeviceId(uint32_t* id) override {
        if (!id) return E_POINTER;
        std::lock_guard lock(m_mutex);
        *id = uint32_t(m_device);
        return S_OK;
    }
    HRESULT SetDeviceId(uint32_t id) override {
        const int device = int(id);
        // Valid ids run from kWaveMapper to one below the number of input devices at the time of
        // the call.
        if (device < qel::speech::kWaveMapper ||
            device >= qel::speech::waveDeviceCount(qel::speech::WaveDirection::In))
            return E_INVALIDARG;
        std::lock_guard lock(m_mutex);
        m_device = device;
        return S_OK;
    }
    int inputDevice() override {
        std::lock_guard lock(m_mutex);
        return m_device;
    }
    WaveFormat inputFormat() override {
        std::lock_guard lock(m_mutex);
        return m_format;
    }

private:
    std::mutex m_mutex;
    int m_device = qel::speech::kWaveMapper;
    WAVEFORMATEX m_format = modelFormat();
};

class RecoResult final : public Object<ISpRecoResult> {
public:
    RecoResult(Module* m, const QString& text) : Object(m), m_text(text) {}

    HRESULT GetText(ULONG first, ULONG count, int, OLECHAR** text,
                    uint8_t* displayAttributes) override {
        if (!text) return E_POINTER;
        *text = nullptr;
        if (displayAttributes) *displayAttributes = 0;
        // Words are split on single spaces with empty pieces dropped, so "go  home" is two words.
        const QStringList words = m_text.split(u' ', Qt::SkipEmptyParts);
        // SP_GETWHOLEPHRASE as the first word means every word, whatever count says.
        if (first == SP_GETWHOLEPHRASE) {
            first = 0;
            count = SP_GETWHOLEPHRASE;
        }
        // A first equal to the word count is allowed: with three words, first 3 gives n = 0, an
        // empty string and S_FALSE, while first 4 is refused.
        if (first > ULONG(words.size())) return E_INVALIDARG;
        // Example: for "open the door" with first 1 and count 5, n = min(5, 3 - 1) = 2, giving
        // "the door".
        const qsizetype n = count == SP_GETWHOLEPHRASE
                                ? words.size() - first
                                : std::min<qsizetype>(count, words.size() - first);
        const QString part = words.mid(first, n).join(u' ');
        const HRESULT h = giveCoTaskString(part, text);
        if (FAILED(h)) return h;
        // An empty part is still handed out as a string; S_FALSE only marks that it is empty.
        return part.isEmpty() ? S_FALSE : S_OK;
    }

private:
    QString m_text;
};

class Recognizer;

class RecoContext final : public Object<ISpRecoContext> {
public:
    RecoContext(Module* m, Recognizer* recognizer);
    ~RecoContext() override;

    HRESULT SetNotifyCallbackFunction(SPNOTIFYCALLBACK callback, WPARAM wParam,
                                      LPARAM lParam) override {
        return m_events.setCallback(callback, wParam, lParam);
    }
    HRESULT SetInterest(ULONGLONG eventInterest, ULONGLONG queuedInterest) override;
    HRESULT GetEvents(ULONG count, SPEVENT* events, ULONG* fetched) override {
        return m_events.getEvents(count, events, fetched);
    }

    HRESULT GetRecognizer(ISpRecognizer** recognizer) override;
    HRESULT CreateGrammar(ULONGLONG grammarId, ISpRecoGrammar** grammar) override;
    HRESULT SetMaxAlternates(ULONG) override { return S_OK; }
    HRESULT SetAudioOptions(SPAUDIOOPTIONS options, const GUID*, const WAVEFORMATEX*) override {
        return options > SPAO_RETAIN_AUDIO ? E_INVALIDARG : S_OK;
    }

    Recognizer* recognizer() const { return m_recognizer; }
    // Interestchanged ORs this over every registered context to tell the decoder whether
    // hypotheses are wanted.
    bool wantsHypotheses() const { return m_events.interested(SPEI_HYPOTHESIS); }
    // On the decoder thread.
    void deliver(const RecoEvent& e, ULONG stream);

private:
    Recognizer* m_recognizer;
    // This reference keeps the recognizer alive as long as the context, which is what makes the
    // raw m_recognizer safe to use.
    ComPtr<ISpRecognizer> m_recognizerRef;  // the context keeps its recognizer
    EventQueue m_events;
};

class Recognizer final : public Object<ISpRecognizer>, public qel::speech::RecoEventSink {
public:
    explicit Recognizer(Module* m) : Object(m) {}
    // The input thread is joined first, so readInput no longer writes into the decoder; the
    // grammar goes before the decoder because it was built over it.
    ~Recognizer() override {
        stopInput();
        m_grammar.reset();
        m_decoder.reset();
    }

    HRESULT SetRecognizer(ISpObjectToken* token) override {
        if (!token) return E_INVALIDARG;
        // The token can change only until the decoder is opened.
        if (m_decoder) return SPERR_ALREADY_INITIALIZED;
        qel::speech::RecoModel model;
        // All three values are read before anything is stored, so a token lacking one of them
        // leaves the previous model and token in place.
        for (auto [name, field] : {std::pair{u"ModelFolder", &model.modelFolder},
                                   std::pair{u"Dictionary", &model.dictionary},
                                   std::pair{u"LanguageModel", &model.languageModel}}) {
            OLECHAR* value = nullptr;
            const HRESULT h = token->GetStringValue(name, &value);
            if (FAILED(h)) return h;
            *field = fromWide(value);
            CoTaskMemFree(value);
        }
        m_model = model;
        m_token = token;
        return S_OK;
    }
    HRESULT GetRecognizer(ISpObjectToken** token) override {
        if (!token) return E_POINTER;
        *token = nullptr;
        // With no token set, the category's default is found and loaded through SetRecognizer.
        if (HRESULT h = ensureToken(); FAILED(h)) return h;
        *token = ComPtr<ISpObjectToken>(m_token).detach();
        return S_OK;
    }
    HRESULT SetInput(IUnknown* input, int) override {
        ComPtr<IUnknown> bound = input;
        // A null input means a new wave-in object on the wave mapper in the model's format.
        if (!bound) bound = makeObject<AudioIn>(module())->unknown();
        ComPtr<IAudioInput> source;
        // The object is checked before anything stops, so a refused input leaves the running one
        // as it was.
        if (FAILED(bound->QueryInterface(IAudioInput::kIid, source.outVoid()))) return E_INVALIDARG;
        // Whether input was running is read before stopInput joins the thread, so a running input
        // restarts on the new source.
        const bool running = m_inputThread.joinable();
        stopInput();
        m_input = source;
        return running ? updateInput() : S_OK;
    }
    HRESULT CreateRecoContext(ISpRecoContext** context) override {
        if (!context) return E_POINTER;
        *context = nullptr;
        // The decoder opens on the first context; if it cannot open, no context is made, and the
        // next call tries again.
        if (HRESULT h = ensureDecoder(); FAILED(h)) return h;
        *context = makeObject<RecoContext>(module(), this).detach();
        return S_OK;
    }
    HRESULT GetRecoState(SPRECOSTATE* state) override {
        if (!state) return E_POINTER;
        *state = m_state;
        return S_OK;
    }
    HRESULT SetRecoState(SPRECOSTATE state) override {
        if (state > SPRST_ACTIVE) return E_INVALIDARG;
        m_state = state;
        return updateInput();
    }
    HRESULT IsUISupported(const OLECHAR* typeOfUI, void*, ULONG, int* supported) override {
        if (!supported || !typeOfUI) return E_POINTER;
        *supported = fromWide(typeOfUI) == QStringView(SPDUI_EngineProperties) ? 1 : 0;
        return S_OK;
    }
    HRESULT DisplayUI(HWND owner, const OLECHAR* title, const OLECHAR* typeOfUI, void*,
                      ULONG) override {
        if (!typeOfUI) return E_POINTER;
        if (fromWide(typeOfUI) != QStringView(SPDUI_EngineProperties)) return E_NOTIMPL;
        // Loading the token fills in the model paths even before any context has opened the
        // decoder.
        if (HRESULT h = ensureToken(); FAILED(h)) return h;
        int device = qel::speech::kWaveMapper;
        // With no input set yet, the wave mapper's name is shown.
        if (m_input) device = m_input->inputDevice();
        EngineDescription d;
        d.modelFolder = m_model.modelFolder;
        d.dictionary = m_model.dictionary;
        d.languageModel = m_model.languageModel;
        d.inputDevice = qel::speech::waveDeviceName(qel::speech::WaveDirection::In, device);
        return showEngineProperties(owner, fromWide(title), d);
    }

    // For the contexts and grammars, on the owner's thread.
    RecoDecoder& decoder() { return *m_decoder; }
    CommandGrammar& grammar() { return *m_grammar; }
    // Guarded by m_contextMutex because recoEvent walks the same list on the decoder thread.
    void addContext(RecoContext* c) {
        std::lock_guard lock(m_contextMutex);
        m_contexts.push_back(c);
    }
    void removeContext(RecoContext* c) {
        std::lock_guard lock(m_contextMutex);
        std::erase(m_contexts, c);
    }
    void interestChanged() {
        bool want = false;
        {
            std::lock_guard lock(m_contextMutex);
            for (RecoContext* c : m_contexts) want = want || c->wantsHypotheses();
        }
        if (m_decoder) m_decoder->setHypothesesWanted(want);
    }
    // A start that fails leaves the count and the decoder as they were.
    HRESULT setDictation(bool active) {
        const int before = m_dictationGrammars;
        m_dictationGrammars = std::max(0, m_dictationGrammars + (active ? 1 : -1));
        HRESULT h = fromStatus(m_decoder->setDictationActive(m_dictationGrammars > 0));
        if (SUCCEEDED(h)) h = updateInput();
        if (FAILED(h)) {
            m_dictationGrammars = before;
            // The restore's own status is ignored; the first failure is the one returned.
            m_decoder->setDictationActive(before > 0);
        }
        return h;
    }
    // The input runs while the recognizer is active and something listens.
    HRESULT updateInput() {
        // M_grammar exists only once the decoder is open, so no input starts before the first
        // context is made.
        const bool want = m_state == SPRST_ACTIVE && m_grammar &&
                          (m_grammar->anyRuleActive() || m_dictationGrammars > 0);
        if (!want) {
            stopInput();
            return S_OK;
        }
        // An input that has ended stays ended until the recognizer lets it go.
        if (m_inputThread.joinable()) return S_OK;
        return startInput();
    }

    // The decoder's events, on its thread.
    void recoEvent(const RecoEvent& e) override {
        // Holding the mutex while delivering makes a context that leaves in its destructor wait
        // for a delivery in progress. The stream count rises on each stream start, so events of
        // the first stream carry 1.
        std::lock_guard lock(m_contextMutex);
        if (e.kind == RecoEventKind::StreamStart) ++m_streams;
        for (RecoContext* c : m_contexts) c->deliver(e, m_streams);
    }

private:
    // Picks the default token of the recognizers category and loads it as if SetRecognizer had
    // been called.
    HRESULT ensureToken() {
        if (m_token) return S_OK;
        ComPtr<ISpObjectTokenCategory> category;
        HRESULT h =
            createTokenCategory(*module(), ISpObjectTokenCategory::kIid, category.outVoid());
        if (SUCCEEDED(h))
            h = category->SetId(
                reinterpret_cast<const OLECHAR*>(QString::fromLatin1(kRecognizersCategory).utf16()),
                0);
        OLECHAR* id = nullptr;
        if (SUCCEEDED(h)) h = category->GetDefaultTokenId(&id);
        if (FAILED(h)) return h;
        ComPtr<ISpObjectToken> token = makeToken(module(), fromWide(id));
        CoTaskMemFree(id);
        // An id for which no token can be made gives SPERR_NOT_FOUND.
        if (!token) return SPERR_NOT_FOUND;
        return SetRecognizer(token.get());
    }
    // The decoder is kept only once it has opened.
    HRESULT ensureDecoder() {
        if (m_decoder) return S_OK;
        if (HRESULT h = ensureToken(); FAILED(h)) return h;
        auto decoder = std::make_unique<RecoDecoder>(m_model, this);
        if (HRESULT h = fromStatus(decoder->open()); FAILED(h)) return h;
        m_decoder = std::move(decoder);
        m_grammar = std::make_unique<CommandGrammar>(*m_decoder);
        return S_OK;
    }
    HRESULT startInput() {
        if (!m_input) {
            // This cannot recurse: no thread is joinable here, so SetInput stores the new default
            // object without calling updateInput.
            if (HRESULT h = SetInput(nullptr, 0); FAILED(h)) return h;
        }
        const WaveFormat format = m_input->inputFormat();
        std::unique_ptr<qel::speech::WaveInDevice> device =
            qel::speech::createWaveInDevice(m_input->inputDevice());
        // If the device cannot be opened, the decoder's stream has not started and no thread
        // exists.
        if (!device || !device->open(format, nullptr)) return SPERR_AUDIO_FAILED;
        // Cleared before the thread starts, since a flag left by an earlier stop would end the new
        // loop at once.
        m_stopInput = false;
        // The stream starts before the thread writes its first block; the thread then owns the
        // device and a copy of the format.
        m_decoder->startStream();
        m_inputThread =
            std::thread([this, format, d = std::move(device)]() mutable { readInput(*d, format); });
        return S_OK;
    }
    // The loop checks the flag only between reads, so the join waits for the read in progress to
    // return.
    void stopInput() {
        if (!m_inputThread.joinable()) return;
        m_stopInput = true;
        m_inputThread.join();
    }
    // On the input thread: the device's blocks, converted, into the decoder
    // until the device ends or the recognizer lets it go.
    void readInput(qel::speech::WaveInDevice& device, const WaveFormat& format) {
        std::unique_ptr<qel::speech::PcmConverter> convert;
        if (format != modelFormat())
            convert = std::make_unique<qel::speech::PcmConverter>(format, modelFormat());
        // A tenth of a second a read, whole blocks.
        const qint64 size = std::max<qint64>(
            format.blockAlign, format.avgBytesPerSec / 10 / format.blockAlign * format.blockAlign);
        QByteArray block(size, Qt::Uninitialized);
        auto feed = [&](const QByteArray& pcm) {
            // The byte count is halved into the number of 16-bit samples.
            m_decoder->write(reinterpret_cast<const qint16*>(pcm.constData()), pcm.size() / 2);
        };
        while (!m_stopInput) {
            const qint64 n = device.read(block.data(), size);
            // A read of zero or an error ends the stream, as a stop does.
            if (n <= 0) break;
            feed(convert ? convert->convert(block.constData(), n) : block.left(n));
        }
        // The converter may hold samples back; flushing writes them before the stream ends.
        if (convert) feed(convert->flush());
        device.close();
        // The stream ends both on a stop and when the device runs out.
        m_decoder->endStream();
    }

    ComPtr<ISpObjectToken> m_token;
    qel::speech::RecoModel m_model;
    ComPtr<IAudioInput> m_input;
    // Active from the start, so input begins as soon as a rule or a dictation grammar listens.
    SPRECOSTATE m_state = SPRST_ACTIVE;
    int m_dictationGrammars = 0;
    std::unique_ptr<RecoDecoder> m_decoder;
    std::unique_ptr<CommandGrammar> m_grammar;
    std::thread m_inputThread;
    std::atomic<bool> m_stopInput{false};
    std::mutex m_contextMutex;
    std::vector<RecoContext*> m_contexts;
    // Read and raised only under m_contextMutex.
    ULONG m_streams = 0;
};

// Edits the recognizer's one shared CommandGrammar and remembers the rules it made or loaded. A
// rule's state handle is the address of a heap slot kept per rule name.
class RecoGrammar final : public Object<ISpRecoGrammar> {
public:
    RecoGrammar(Module* m, RecoContext* context, ULONGLONG id)
        : Object(m), m_context(context), m_recognizer(context->recognizer()), m_id(id) {}
    ~RecoGrammar() override {
        // A grammar that goes takes its listening with it.
        if (m_dictationActive) m_recognizer->setDictation(false);
        QStringList active;
        for (const QString& name : m_rules) {
            // Only rules still active are passed, so setRulesState sees only real changes.
            if (m_recognizer->grammar().ruleActive(name)) active << name;
        }
        m_recognizer->grammar().setRulesState(active, false);
        m_recognizer->updateInput();
    }

    HRESULT GetGrammarId(ULONGLONG* id) override {
        if (!id) return E_POINTER;
        *id = m_id;
        return S_OK;
    }
    HRESULT GetGrammarState(SPGRAMMARSTATE* state) override {
        if (!state) return E_POINTER;
        *state = SPGS_ENABLED;
        return S_OK;
    }
    HRESULT GetRule(const OLECHAR* name, ULONG, uint32_t attributes, int create,
                    SPSTATEHANDLE* initialState) override {
        if (!name || !*name) return E_INVALIDARG;  // rules by id are not offered
        const QString rule = fromWide(name);
        // The create, top-level and active flags pass straight to the shared grammar.
        const HRESULT h = fromStatus(m_recognizer->grammar().getRule(
            rule, create, attributes & SPRAF_TopLevel, attributes & SPRAF_Active));
        if (FAILED(h)) return h;
        // Each name is recorded once, so the destructor deactivates it once.
        if (!m_rules.contains(rule)) m_rules << rule;
        if (initialState) *initialState = handle(rule);
        return S_OK;
    }
    HRESULT ClearRule(SPSTATEHANDLE state) override {
        const QString rule = ruleOf(state);
        if (rule.isEmpty()) return E_INVALIDARG;
        return fromStatus(m_recognizer->grammar().clearRule(rule));
    }
    HRESULT AddWordTransition(SPSTATEHANDLE from, SPSTATEHANDLE to, const OLECHAR* text,
                              const OLECHAR* separators, SPWORDTYPE, float, const void*) override {
        const QString rule = ruleOf(from);
        // The from handle must belong to this grammar and to must be null: each call adds one
        // whole phrase to the rule.
        if (rule.isEmpty() || to) return E_INVALIDARG;  // only whole items, start to end
        QStringList words;
        const QString seps = fromWide(separators);
        // Without separators the text splits on whitespace; otherwise each listed character splits
        // it, so "go,home" with "," gives "go" and "home".
        if (seps.isEmpty()) {
            static const QRegularExpression space(QStringLiteral("\\s+"));
            words = fromWide(text).split(space, Qt::SkipEmptyParts);
        } else {
            QString word;
            for (QChar c : fromWide(text)) {
                if (seps.contains(c)) {
                    if (!word.isEmpty()) words << word;
                    word.clear();
                } else {
                    word += c;
                }
            }
            if (!word.isEmpty()) words << word;
        }
        if (words.isEmpty()) return E_INVALIDARG;
        return fromStatus(m_recognizer->grammar().addItem(rule, words));
    }
    HRESULT Commit(uint32_t) override { return fromStatus(m_recognizer->grammar().commit()); }
    HRESULT LoadCmdFromFile(const OLECHAR* fileName, SPLOADOPTIONS) override {
        if (!fileName) return E_INVALIDARG;
        CommandGrammar& grammar = m_recognizer->grammar();
        const QStringList names = grammar.ruleNames();
        // Names present before the load are left out, so only rules new from the file become this
        // grammar's.
        const QSet<QString> before(names.cbegin(), names.cend());
        const HRESULT h = fromStatus(grammar.loadFile(fromWide(fileName)));
        if (SUCCEEDED(h)) {
            QSet<QString> mine(m_rules.cbegin(), m_rules.cend());
            for (const QString& name : grammar.ruleNames()) {
                if (before.contains(name) || mine.contains(name)) continue;
                m_rules << name;
                mine.insert(name);
            }
        }
        // The old file's rules may have been listening.
        m_recognizer->updateInput();
        return h;
    }
    HRESULT SetRuleState(const OLECHAR* name, void*, SPRULESTATE state) override {
        if (state > SPRS_ACTIVE) return E_INVALIDARG;
        CommandGrammar& grammar = m_recognizer->grammar();
        const bool active = state == SPRS_ACTIVE;
        QStringList wereActive;
        for (const QString& rule : grammar.ruleNames())
            if (grammar.ruleActive(rule)) wereActive << rule;
        // A null name sets every rule of the shared grammar, not just this grammar's.
        HRESULT h = fromStatus(name ? grammar.setRuleState(fromWide(name), active)
                                    : grammar.setAllRulesState(active));
        if (FAILED(h)) return h;
        h = m_recognizer->updateInput();
        // Each rule whose state differs from the snapshot is flipped back, returning the grammar
        // to the states it had before the call.
        if (FAILED(h)) {
            // An input that cannot open leaves no rule listening.
            for (const QString& rule : grammar.ruleNames())
                if (grammar.ruleActive(rule) != wereActive.contains(rule))
                    grammar.setRuleState(rule, !grammar.ruleActive(rule));
        }
        return h;
    }
    HRESULT LoadDictation(const OLECHAR* topic, SPLOADOPTIONS) override {
        // The general topic only: the model's one language model.
        if (topic && *topic) return E_INVALIDARG;
        // Loading only records the fact; SetDictationState refuses until it has happened.
        m_dictationLoaded = true;
        return S_OK;
    }
    HRESULT SetDictationState(SPRULESTATE state) override {
        if (state > SPRS_ACTIVE) return E_INVALIDARG;
        if (!m_dictationLoaded) return SPERR_UNINITIALIZED;
        const bool active = state == SPRS_ACTIVE;
        // Repeating a state does not touch the recognizer's count, which therefore counts each
        // grammar at most once.
        if (active == m_dictationActive) return S_OK;
        const HRESULT h = m_recognizer->setDictation(active);
        // On failure setDictation has already undone its count, so the flag stays as it was too.
        if (SUCCEEDED(h)) m_dictationActive = active;
        return h;
    }

private:
    struct Rule {};
    // One slot is made per rule name and never erased; a map node keeps its unique_ptr in place,
    // so the handle for a name is the same for as long as the grammar lives.
    SPSTATEHANDLE handle(const QString& rule) {
        auto& slot = m_handles[rule];
        if (!slot) slot = std::make_unique<Rule>();
        return reinterpret_cast<SPSTATEHANDLE>(slot.get());
    }
    // A linear search; a null or foreign handle gives an empty name, which callers refuse with
    // E_INVALIDARG.
    QString ruleOf(SPSTATEHANDLE state) const {
        for (const auto& [name, slot] : m_handles) {
            if (reinterpret_cast<SPSTATEHANDLE>(slot.get()) == state) return name;
        }
        return {};
    }

    // Holding the context holds, through it, the recognizer used through m_recognizer.
    ComPtr<ISpRecoContext> m_context;  // the grammar keeps its context
    Recognizer* m_recognizer;
    ULONGLONG m_id;
    bool m_dictationLoaded = false;
    bool m_dictationActive = false;
    QStringList m_rules;  // made or loaded through this grammar
    std::map<QString, std::unique_ptr<Rule>> m_handles;
};

RecoContext::RecoContext(Module* m, Recognizer* recognizer)
    : Object(m), m_recognizer(recognizer), m_recognizerRef(recognizer) {
    // Registered before the constructor returns, so the context receives events from then on.
    recognizer->addContext(this);
}

RecoContext::~RecoContext() {
    // Notifications stop before the context leaves the recognizer's list, and the wish for
    // hypotheses is then worked out again without it.
    m_events.cutOff();
    m_recognizer->removeContext(this);  // no event reaches us after this
    m_recognizer->interestChanged();
}

HRESULT RecoContext::SetInterest(ULONGLONG eventInterest, ULONGLONG queuedInterest) {
    const HRESULT h = m_events.setInterest(eventInterest, queuedInterest);
    // The decoder is told anew whether any context wants hypotheses.
    m_recognizer->interestChanged();
    return h;
}

HRESULT RecoContext::GetRecognizer(ISpRecognizer** recognizer) {
    if (!recognizer) return E_POINTER;
    *recognizer = ComPtr<ISpRecognizer>(m_recognizerRef).detach();
    return S_OK;
}

HRESULT RecoContext::CreateGrammar(ULONGLONG grammarId, ISpRecoGrammar** grammar) {
    if (!grammar) return E_POINTER;
    *grammar = makeObject<RecoGrammar>(module(), this, grammarId).detach();
    return S_OK;
}

void RecoContext::deliver(const RecoEvent& e, ULONG stream) {
    SPEVENT event;
    // The stream number is the recognizer's count of started streams; the offset is the decoder's
    // stream position.
    event.ulStreamNum = stream;
    event.ullAudioStreamOffset = ULONGLONG(e.streamPosition);
    EventQueue::Complete complete;
    switch (e.kind) {
        case RecoEventKind::StreamStart:
            event.eEventId = SPEI_START_SR_STREAM;
            break;
        case RecoEventKind::StreamEnd:
            event.eEventId = SPEI_END_SR_STREAM;
            break;
        case RecoEventKind::SoundStart:
            event.eEventId = SPEI_SOUND_START;
            break;
        case RecoEventKind::SoundEnd:
            event.eEventId = SPEI_SOUND_END;
            break;
        case RecoEventKind::Hypothesis:
            event.eEventId = SPEI_HYPOTHESIS;
            break;
        case RecoEventKind::Recognition:
            event.eEventId = SPEI_RECOGNITION;
            break;
        case RecoEventKind::FalseRecognition:
            event.eEventId = SPEI_FALSE_RECOGNITION;
            break;
    }
    if (e.kind == RecoEventKind::Hypothesis || e.kind == RecoEventKind::Recognition ||
        e.kind == RecoEventKind::FalseRecognition) {
        // The result object is made when the event is taken: queued events
        // hold no objects. A command is then spelled as its item spells it,
        // on the thread that edits the grammar.
        const bool command =
            e.kind == RecoEventKind::Recognition && e.source == qel::speech::RecoSource::Commands;
        // The lambda holds copies of the text and the flag, and runs in getEvents on the owner's
        // thread.
        complete = [module = module(), recognizer = m_recognizer, command,
                    text = e.text](SPEVENT& taken) {
            const QString result =
                command
                    ? recognizer->grammar().spell(text.split(u' ', Qt::SkipEmptyParts)).join(u' ')
                    : text;
            // The event owns the new result's reference, and SPET_LPARAM_IS_OBJECT tells the
            // caller that lParam is an object.
            taken.lParam =
                reinterpret_cast<LPARAM>(makeObject<RecoResult>(module, result).detach());
            taken.elParamType = SPET_LPARAM_IS_OBJECT;
        };
    }
    m_events.add(event, std::move(complete));
}

}  // namespace

// In-process recognizer: one decoder per object.
HRESULT createInprocRecognizer(Module& module, const IID& iid, void** out) {
    return createObject<Recognizer>(&module, iid, out);
}

// Shared in name only: each object runs its own decoder, on the category's
// default (first) token unless told otherwise.
HRESULT createSharedRecognizer(Module& module, const IID& iid, void** out) {
    return createObject<Recognizer>(&module, iid, out);
}

HRESULT createAudioIn(Module& module, const IID& iid, void** out) {
    return createObject<AudioIn>(&module, iid, out);
}

}  // namespace qelspeech
