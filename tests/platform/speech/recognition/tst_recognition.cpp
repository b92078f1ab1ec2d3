// Real recognition through one pocketsphinx decoder: espeak-ng phrases into
// command grammars made in code and read from XML, dictation of a recorded
// phrase, words missing from the dictionary, a grammar file that fails to
// load, and the order of events when the input ends mid-utterance.
// ctest: LINK qel_speechreco
// ctest: TIMEOUT 240
#include "commandgrammar.h"
#include "phonemes.h"
#include "recodecoder.h"
#include "spoken.h"
#include "watchdog.h"

#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

using namespace qel::speech;
using namespace qel::speech::test;

namespace {

// espeak-ng's pronunciations, except for the words a test wants refused.
class TestPronouncer : public Pronouncer {
public:
    // The word is lower-cased before the lookup, so "Quuxle" is refused as well. An empty result
    // is what addItem reports as WordNotPronounceable.
    QString modelPhones(const QString& word) override {
        if (refused.contains(word.toLower())) return {};
        return espeak.modelPhones(word);
    }
    // Tests that fill this set clear it again themselves, because the pronouncer lives for the
    // whole run.
    QSet<QString> refused;
    EspeakPronouncer espeak;
};

// A seed input of the XML grammar's fuzz target.
QByteArray seed(const char* name) {
    // Reads the same seed file as the grammar reader's tests. A missing file yields empty bytes.
    QFile f(QStringLiteral(QEL_SOURCE_DIR "/fuzz/corpus/fuzz_grammarxml/") + QLatin1String(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Accepts an optional "please", then "switch on" or "switch off", then "the" and heater or radio.
// No rule has the active attribute except "lights".
const char kLightsXml[] =
    "<?xml version=\"1.0\"?>\n"
    "<GRAMMAR LANGID=\"409\">\n"
    "  <RULE NAME=\"lights\" TOPLEVEL=\"ACTIVE\">\n"
    "    <O>please</O>\n"
    "    <L><P>switch on</P><P>switch off</P></L>\n"
    "    <P>the <RULEREF NAME=\"thing\"/></P>\n"
    "  </RULE>\n"
    "  <RULE NAME=\"thing\"><L>heater radio</L></RULE>\n"
    "</GRAMMAR>\n";

}  // namespace

// One decoder and one command grammar serve every test in slot order. init() only switches rules
// off, so the rules that tests add (gadgets, refusals, weather, the XML rules) stay defined for
// later tests.
class TestRecognition : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void commandPhrases_data();
    void commandPhrases();
    void xmlGrammarPhrase();
    void dictation();
    void wordMissingFromDictionary();
    void wordThatCannotBePronounced();
    void failedLoadKeepsPreviousRules_data();
    void failedLoadKeepsPreviousRules();
    void inputEndingMidUtterance();
    void grammarChangeWaitsForUtteranceEnd();
    void utteranceWithoutWords();
    void largeCommandList();
    void largeXmlGrammar();
    void chainOfOptionalWords();
    void cleanupTestCase();

private:
    // Feeds one whole stream and returns the recognised texts. If the stream end never arrives, it
    // returns a one-item marker list so that comparisons fail with a readable value.
    QStringList recognise(const std::vector<qint16>& audio);

    // Members are destroyed in reverse order of declaration, so the grammar and then the decoder
    // go before the recorder and pronouncer whose addresses the decoder holds.
    TestPronouncer m_pronouncer;
    EventRecorder m_events;
    std::unique_ptr<RecoDecoder> m_decoder;
    std::unique_ptr<CommandGrammar> m_grammar;
};

void TestRecognition::initTestCase() {
    // The decoder keeps the addresses of m_events and m_pronouncer; both must outlive it.
    m_decoder = std::make_unique<RecoDecoder>(RecoModel::installed(), &m_events, &m_pronouncer);
    QCOMPARE(m_decoder->open(), RecoStatus::Ok);
    // The grammar holds the decoder, so cleanupTestCase resets the grammar first.
    m_grammar = std::make_unique<CommandGrammar>(*m_decoder);
    // "DynRule" is built in code from three phrases and committed once; later tests only switch it
    // on and off.
    QCOMPARE(m_grammar->getRule("DynRule", true), RecoStatus::Ok);
    for (const char* phrase : {"open the door", "close the window", "turn on the light"})
        QCOMPARE(m_grammar->addItem("DynRule", QString(phrase).split(' ')), RecoStatus::Ok);
    QCOMPARE(m_grammar->commit(), RecoStatus::Ok);
}

void TestRecognition::init() {
    // Before each test, every active rule and dictation are switched off and old events dropped,
    // so nothing listens until the test says so.
    for (const QString& rule : m_grammar->ruleNames()) {
        if (m_grammar->ruleActive(rule))
            QCOMPARE(m_grammar->setRuleState(rule, false), RecoStatus::Ok);
    }
    QCOMPARE(m_decoder->setDictationActive(false), RecoStatus::Ok);
    m_events.clear();
}

void TestRecognition::cleanupTestCase() {
    m_grammar.reset();
    m_decoder.reset();
}

QStringList TestRecognition::recognise(const std::vector<qint16>& audio) {
    // Events are cleared first so that the texts come only from this stream.
    m_events.clear();
    m_decoder->startStream();
    // Written in pieces of 100 ms, as a capture device delivers them.
    for (size_t at = 0; at < audio.size(); at += 1600)
        m_decoder->write(audio.data() + at, qsizetype(std::min<size_t>(1600, audio.size() - at)));
    // The wait uses EventRecorder's default limit of 30 seconds.
    m_decoder->endStream();
    if (!m_events.waitFor(RecoEventKind::StreamEnd)) return {"(no end of stream)"};
    return m_events.texts(RecoEventKind::Recognition);
}

void TestRecognition::commandPhrases_data() {
    QTest::addColumn<QString>("phrase");
    QTest::newRow("open") << "open the door";
    QTest::newRow("close") << "close the window";
    QTest::newRow("turn on") << "turn on the light";
}

void TestRecognition::commandPhrases() {
    QFETCH(QString, phrase);
    QCOMPARE(m_grammar->setRuleState("DynRule", true), RecoStatus::Ok);
    // speak() pads the phrase with 500 ms of silence before and 800 ms after.
    QCOMPARE(recognise(speak(phrase)), QStringList{phrase});
    const std::vector<RecoEvent> events = m_events.events();
    QVERIFY(!events.empty());
    for (const RecoEvent& e : events) {
        if (e.kind == RecoEventKind::Recognition) QCOMPARE(e.source, RecoSource::Commands);
    }
}

void TestRecognition::xmlGrammarPhrase() {
    QString error;
    QCOMPARE(m_grammar->loadXml(kLightsXml, &error), RecoStatus::Ok);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(!m_grammar->ruleActive("lights"));  // a loaded file starts inactive
    QVERIFY(!m_grammar->anyRuleActive());
    // "thing" has no TOPLEVEL attribute, so it cannot be switched on by itself.
    QCOMPARE(m_grammar->setRuleState("thing", true), RecoStatus::NotTopLevelRule);
    // All rules with the active attribute: the file's "lights", not the rules
    // made in code without it.
    QCOMPARE(m_grammar->setAllRulesState(true), RecoStatus::Ok);
    QVERIFY(m_grammar->ruleActive("lights"));
    QVERIFY(!m_grammar->ruleActive("DynRule"));
    QCOMPARE(recognise(speak("please switch off the radio")),
             QStringList{"please switch off the radio"});
    QCOMPARE(recognise(speak("switch on the heater")), QStringList{"switch on the heater"});
}

void TestRecognition::dictation() {
    // The dictation model is loaded only when dictation is first switched on.
    QVERIFY(!m_decoder->dictationLoaded());  // not before its first activation
    QCOMPARE(m_decoder->setDictationActive(true), RecoStatus::Ok);
    QVERIFY(m_decoder->dictationLoaded());
    // A recorded phrase, not synthesized speech, checks dictation with real audio.
    QCOMPARE(recognise(readSamples(testDataFile("goforward.raw"))),
             QStringList{"go forward ten meters"});
    for (const RecoEvent& e : m_events.events()) {
        if (e.kind == RecoEventKind::Recognition) QCOMPARE(e.source, RecoSource::Dictation);
    }
    // With commands active too, the command grammar is what runs.
    QCOMPARE(m_grammar->setRuleState("DynRule", true), RecoStatus::Ok);
    QCOMPARE(recognise(speak("close the window")), QStringList{"close the window"});
    QCOMPARE(m_events.events().back().source, RecoSource::Commands);
}

void TestRecognition::wordMissingFromDictionary() {
    // The word is absent before the commit and present after it, so committing adds unknown words
    // to the decoder through the pronouncer.
    QVERIFY(!m_decoder->hasWord("zorblax"));
    QCOMPARE(m_grammar->getRule("gadgets", true), RecoStatus::Ok);
    QCOMPARE(m_grammar->addItem("gadgets", {"start", "the", "Zorblax"}), RecoStatus::Ok);
    QCOMPARE(m_grammar->addItem("gadgets", {"stop", "the", "heater"}), RecoStatus::Ok);
    QCOMPARE(m_grammar->commit(), RecoStatus::Ok);
    QVERIFY(m_decoder->hasWord("zorblax"));
    QCOMPARE(m_grammar->setRuleState("gadgets", true), RecoStatus::Ok);
    // The result spells the word as the grammar did.
    QCOMPARE(recognise(speak("start the zorblax")), QStringList{"start the Zorblax"});
    QCOMPARE(recognise(speak("stop the heater")), QStringList{"stop the heater"});
}

void TestRecognition::wordThatCannotBePronounced() {
    // Refused words make addItem fail for that phrase only. The other items are still committed,
    // and the refused word never reaches the decoder.
    m_pronouncer.refused = {"quuxle"};
    QCOMPARE(m_grammar->getRule("refusals", true), RecoStatus::Ok);
    QCOMPARE(m_grammar->addItem("refusals", {"open", "the", "quuxle"}),
             RecoStatus::WordNotPronounceable);
    // An item containing a space is one invalid word, not two words.
    QCOMPARE(m_grammar->addItem("refusals", {"two words"}), RecoStatus::InvalidWord);
    QCOMPARE(m_grammar->addItem("refusals", {"open", "the", "window"}), RecoStatus::Ok);
    QCOMPARE(m_grammar->commit(), RecoStatus::Ok);
    QVERIFY(!m_decoder->hasWord("quuxle"));
    QCOMPARE(m_grammar->setRuleState("refusals", true), RecoStatus::Ok);
    // Two rules listen at once, and phrases of each are recognised.
    QCOMPARE(m_grammar->setRuleState("DynRule", true), RecoStatus::Ok);
    QCOMPARE(recognise(speak("open the window")), QStringList{"open the window"});
    QCOMPARE(recognise(speak("turn on the light")), QStringList{"turn on the light"});
    // Cleared so that later tests pronounce every word again.
    m_pronouncer.refused.clear();
}

void TestRecognition::failedLoadKeepsPreviousRules_data() {
    // For an empty row no file is written, so the path does not exist.
    QTest::addColumn<QByteArray>("file");  // empty: a file that does not exist
    QTest::addColumn<RecoStatus>("status");
    QTest::newRow("missing") << QByteArray() << RecoStatus::FileNotFound;
    // Bytes expected to be classed as a compiled grammar rather than XML.
    QTest::newRow("compiled") << QByteArray("\x01\x00\x00\x00\x10\x00\x00\x00rest", 12)
                              << RecoStatus::BinaryGrammar;
    QTest::newRow("not well formed")
        << QByteArray("<GRAMMAR><RULE NAME=\"a\">open</GRAMMAR>") << RecoStatus::BadGrammar;
    QTest::newRow("document type")
        << QByteArray(
               "<!DOCTYPE GRAMMAR [<!ENTITY w \"open\">]><GRAMMAR><RULE NAME=\"a\" "
               "TOPLEVEL=\"ACTIVE\">&w;</RULE></GRAMMAR>")
        << RecoStatus::BadGrammar;
    QTest::newRow("unknown reference")
        << QByteArray(
               "<GRAMMAR><RULE NAME=\"a\" TOPLEVEL=\"ACTIVE\"><RULEREF NAME=\"b\"/></RULE>"
               "</GRAMMAR>")
        << RecoStatus::BadGrammar;
    // The reference back to "a" is hidden inside <O>, and it is still found as recursion.
    QTest::newRow("recursive")
        << QByteArray(
               "<GRAMMAR><RULE NAME=\"a\" TOPLEVEL=\"ACTIVE\">go <O><RULEREF NAME=\"a\"/>"
               "</O></RULE></GRAMMAR>")
        << RecoStatus::RecursiveRule;
    QTest::newRow("references without end") << seed("rulerefs.xml") << RecoStatus::GrammarTooLarge;
    // "quuxle" is refused by the pronouncer during the load below, so only a load that pronounces
    // its words catches this row.
    QTest::newRow("unpronounceable word")
        << QByteArray(
               "<GRAMMAR><RULE NAME=\"a\" TOPLEVEL=\"ACTIVE\">open the quuxle</RULE>"
               "</GRAMMAR>")
        << RecoStatus::WordNotPronounceable;
}

void TestRecognition::failedLoadKeepsPreviousRules() {
    QFETCH(QByteArray, file);
    QFETCH(RecoStatus, status);
    // Before each failing load, the XML rule "lights" and "DynRule" are both listening.
    QCOMPARE(m_grammar->loadXml(kLightsXml), RecoStatus::Ok);
    QCOMPARE(m_grammar->setAllRulesState(true), RecoStatus::Ok);
    QCOMPARE(m_grammar->setRuleState("DynRule", true), RecoStatus::Ok);

    m_pronouncer.refused = {"quuxle"};
    // The temporary directory and any file in it are removed when this test returns.
    QTemporaryDir dir;
    const QString path = dir.filePath("grammar.xml");
    if (!file.isEmpty()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(file);
    }
    QString error;
    {
        const qel::test::Watchdog limit("loading the grammar", 30);
        // Every failure, including endless references, must return within the watchdog's limit.
        QCOMPARE(m_grammar->loadFile(path, &error), status);
    }
    // Every failing status comes with error text.
    QVERIFY(!error.isEmpty());
    m_pronouncer.refused.clear();

    // A failed load leaves the earlier rules as they were: "lights" stays active, "a" is never
    // added, and recognition still works.
    QVERIFY(m_grammar->ruleActive("lights"));
    QVERIFY(!m_grammar->hasRule("a"));
    QCOMPARE(recognise(speak("switch on the radio")), QStringList{"switch on the radio"});
}

void TestRecognition::inputEndingMidUtterance() {
    QCOMPARE(m_grammar->setRuleState("DynRule", true), RecoStatus::Ok);
    // Hypotheses are wanted only for this test, so the Hypothesis events appear; the setting is
    // turned off again right after.
    m_decoder->setHypothesesWanted(true);
    // No silence after the phrase: the input ends while sound goes on.
    const std::vector<qint16> audio = speak("turn on the light", 500, 0);
    const QStringList texts = recognise(audio);
    m_decoder->setHypothesesWanted(false);
    QCOMPARE(texts, QStringList{"turn on the light"});
    QStringList order;
    // Runs of events of the same kind are collapsed into one name. names[] is indexed by
    // int(e.kind), so it must list the kinds in the enum's order.
    for (const RecoEvent& e : m_events.events()) {
        const char* names[] = {"StreamStart", "StreamEnd",   "SoundStart",      "SoundEnd",
                               "Hypothesis",  "Recognition", "FalseRecognition"};
        if (order.isEmpty() || order.last() != names[int(e.kind)]) order << names[int(e.kind)];
    }
    // SoundEnd and the final Recognition must still come, in that order and before StreamEnd,
    // although no silence ended the sound.
    QCOMPARE(order, (QStringList{"StreamStart", "SoundStart", "Hypothesis", "SoundEnd",
                                 "Recognition", "StreamEnd"}));
    const std::vector<RecoEvent> events = m_events.events();
    // The sound ended with the input, not before it.
    for (const RecoEvent& e : events) {
        // Stream positions count bytes, so the end is audio.size() samples × 2.
        if (e.kind == RecoEventKind::SoundEnd) QCOMPARE(e.streamPosition, qint64(audio.size() * 2));
    }
    QCOMPARE(events.back().streamPosition, qint64(audio.size() * 2));
}

void TestRecognition::grammarChangeWaitsForUtteranceEnd() {
    QCOMPARE(m_grammar->getRule("weather", true), RecoStatus::Ok);
    QCOMPARE(m_grammar->addItem("weather", {"is", "it", "raining"}), RecoStatus::Ok);
    QCOMPARE(m_grammar->commit(), RecoStatus::Ok);
    QCOMPARE(m_grammar->setRuleState("DynRule", true), RecoStatus::Ok);
    const std::vector<qint16> first = speak("open the door");
    const std::vector<qint16> second = speak("is it raining", 0);
    // 16 samples per ms. The 500 ms lead and 800 ms tail are 16 × 1300 samples, and half lands
    // midway through the spoken part. For example, a 1 s phrase gives first = 36,800 and half =
    // 8,000 + 8,000 = 16,000.
    const size_t half = 16 * 500 + (first.size() - 16 * 1300) / 2;  // within the phrase

    m_events.clear();
    m_decoder->startStream();
    m_decoder->write(first.data(), qsizetype(half));
    // Waiting for SoundStart makes the rule change below happen while the utterance is in
    // progress.
    QVERIFY(m_events.waitFor(RecoEventKind::SoundStart));
    // Mid-utterance: the phrase is decoded to its end with the old grammar.
    QCOMPARE(m_grammar->setRuleState("DynRule", false), RecoStatus::Ok);
    QCOMPARE(m_grammar->setRuleState("weather", true), RecoStatus::Ok);
    m_decoder->write(first.data() + half, qsizetype(first.size() - half));
    // The second phrase has no lead of its own; the first phrase's 800 ms tail separates the two
    // utterances.
    m_decoder->write(second.data(), qsizetype(second.size()));
    m_decoder->endStream();
    QVERIFY(m_events.waitFor(RecoEventKind::StreamEnd));
    QCOMPARE(m_events.texts(RecoEventKind::Recognition),
             (QStringList{"open the door", "is it raining"}));
    // Switched off here, although init() would also switch it off before the next test.
    QCOMPARE(m_grammar->setRuleState("weather", false), RecoStatus::Ok);
}

void TestRecognition::utteranceWithoutWords() {
    QCOMPARE(m_grammar->setRuleState("DynRule", true), RecoStatus::Ok);
    // Only the start of a command: no path of the grammar ends there.
    QCOMPARE(recognise(speak("turn")), QStringList{});
    // The failed utterance is still reported, as one FalseRecognition with empty text.
    QCOMPARE(m_events.texts(RecoEventKind::FalseRecognition), QStringList{""});
}

// 10,000 phrases of three distinct dictionary words: made, started and
// stopped each in time proportional to the list, and a phrase among them
// is still heard.
void TestRecognition::largeCommandList() {
    // These words are excluded from the generated list, so the inserted phrase is the only one
    // that contains them.
    const QStringList spoken = {"open", "the", "door"};
    // 29,997 words make 9,999 phrases; with the inserted one, 10,000.
    const QStringList words = dictionaryWords(3 * 9999, spoken);
    QCOMPARE(words.size(), 3 * 9999);
    QCOMPARE(m_grammar->getRule("large", true), RecoStatus::Ok);
    for (qsizetype i = 0; i < words.size(); i += 3) {
        // At i = 15,000 the spoken phrase goes in before the 5,001st generated phrase, in the
        // middle of the list.
        if (i == 3 * 5000) QCOMPARE(m_grammar->addItem("large", spoken), RecoStatus::Ok);
        QCOMPARE(m_grammar->addItem("large", words.mid(i, 3)), RecoStatus::Ok);
    }
    {
        const qel::test::Watchdog limit("committing and starting 10,000 phrases", 30);
        QCOMPARE(m_grammar->commit(), RecoStatus::Ok);
        QCOMPARE(m_grammar->setRuleState("large", true), RecoStatus::Ok);
        // No file rule changes: the decoder's grammar stays as it is.
        QCOMPARE(m_grammar->setAllRulesState(false), RecoStatus::Ok);
    }
    QCOMPARE(recognise(speak("open the door")), QStringList{"open the door"});
    QCOMPARE(m_grammar->setRuleState("large", false), RecoStatus::Ok);
    // Clearing and committing removes the 10,000 phrases so that later tests do not carry them.
    QCOMPARE(m_grammar->clearRule("large"), RecoStatus::Ok);
    QCOMPARE(m_grammar->commit(), RecoStatus::Ok);
}

// One rule of 100,000 alternatives from a file: loaded, started and stopped
// in time proportional to its size; the rules made in code still work.
void TestRecognition::largeXmlGrammar() {
    const QStringList words = dictionaryWords(100000);
    // The check below needs the dictionary to yield 100,000 plain words.
    QCOMPARE(words.size(), 100000);
    const QByteArray xml = "<GRAMMAR><RULE NAME=\"many\" TOPLEVEL=\"ACTIVE\">switch on the <L>" +
                           words.join(' ').toUtf8() + "</L></RULE></GRAMMAR>";
    {
        const qel::test::Watchdog limit("loading, starting and stopping 100,000 alternatives", 30);
        QString error;
        QCOMPARE(m_grammar->loadXml(xml, &error), RecoStatus::Ok);
        // Starting and stopping are timed together with the load, inside the same watchdog.
        QCOMPARE(m_grammar->setAllRulesState(true), RecoStatus::Ok);
        QCOMPARE(m_grammar->setAllRulesState(false), RecoStatus::Ok);
    }
    // The rules made in code still recognise after the large file rule has been stopped.
    QCOMPARE(m_grammar->setRuleState("DynRule", true), RecoStatus::Ok);
    QCOMPARE(recognise(speak("open the door")), QStringList{"open the door"});
}

// 5,000 optional words in a row: a short grammar, but the decoder would join
// every state to all states after it. Refused when it starts, in time; the
// rules that were listening go on.
void TestRecognition::chainOfOptionalWords() {
    QByteArray xml = "<GRAMMAR><RULE NAME=\"chain\" TOPLEVEL=\"ACTIVE\">";
    for (const QString& w : dictionaryWords(5000)) xml += "<O>" + w.toUtf8() + "</O>";
    xml += "</RULE></GRAMMAR>";
    // Reading accepts the chain; its size is judged only when the rule starts.
    QCOMPARE(m_grammar->loadXml(xml), RecoStatus::Ok);
    QCOMPARE(m_grammar->setRuleState("DynRule", true), RecoStatus::Ok);
    {
        const qel::test::Watchdog limit("starting 5,000 optional words", 30);
        // Starting the chain must fail within the watchdog's limit rather than build the decoder's
        // grammar.
        QCOMPARE(m_grammar->setAllRulesState(true), RecoStatus::GrammarTooLarge);
    }
    // The refused rule stays inactive while "DynRule", switched on before, keeps listening.
    QVERIFY(!m_grammar->ruleActive("chain"));
    QCOMPARE(recognise(speak("open the door")), QStringList{"open the door"});
}

// The recognition tests also run without creating a GUI application.
QTEST_GUILESS_MAIN(TestRecognition)
#include "tst_recognition.moc"
