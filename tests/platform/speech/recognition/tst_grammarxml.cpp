// The XML grammar reader, the expansion of rules into the decoder's grammar
// (with a time limit: rules that refer to rules could once run without end)
// and the mapping of espeak-ng phonemes to the model's phones. No decoder.
// ctest: LINK qel_speechreco
#include "grammarxml.h"
#include "phonemes.h"
#include "watchdog.h"

#include <QtTest>

using namespace qel::speech;

namespace {

// A rule body as short text: (sequence) [choice|...] {optional} <reference>.
QString render(const GrammarNode& node) {
    // Children are rendered first, whatever the node's kind, and the switch only picks brackets
    // around them. A Word returns its own text and ignores any children.
    QStringList parts;
    for (const GrammarNode& c : node.children) parts << render(c);
    switch (node.kind) {
        case GrammarNode::Word:
            return node.text;
        case GrammarNode::Sequence:
            return "(" + parts.join(' ') + ")";
        case GrammarNode::Choice:
            return "[" + parts.join('|') + "]";
        case GrammarNode::Optional:
            return "{" + parts.join(' ') + "}";
        case GrammarNode::RuleRef:
            return "<" + node.text + ">";
    }
    // Reached only for a kind value outside the five cases. It yields an empty string, so such a
    // node would vanish from the rendered rule.
    return {};
}

// Little-endian UTF-16 with its byte order mark.
QByteArray utf16(const QString& text) {
    // The two mark bytes are followed by text.size() * 2 bytes, one 16-bit code unit per QChar,
    // copied as they lie in memory.
    return QByteArray("\xff\xfe") +
           QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// A seed input of the XML grammar's fuzz target.
QByteArray seed(const char* name) {
    // A missing or unreadable seed gives empty bytes. The reader reports empty input as
    // BadGrammar, so a row that expects GrammarTooLarge from it fails rather than passing.
    QFile f(QStringLiteral(QEL_SOURCE_DIR "/fuzz/corpus/fuzz_grammarxml/") + QLatin1String(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each rule is written as its name, a marker, "=" and its body, and the rules are joined by "; ".
// The marker is "*" for the active attribute and "^" for a rule that is only top level; a rule
// with neither has no marker. For example, TOPLEVEL="ACTIVE" gives "main*=…" and
// TOPLEVEL="inactive" gives "a^=…".
QString renderRules(const XmlGrammar& g) {
    QStringList out;
    for (const GrammarRule& r : g.rules)
        out << r.name + (r.activeAttribute ? "*" : r.topLevel ? "^" : "") + "=" + render(r.body);
    return out.join("; ");
}

}  // namespace

// Each *_data slot declares columns and adds rows, and QtTest runs the matching slot once per row,
// with QFETCH reading that row's values.
class TestGrammarXml : public QObject {
    Q_OBJECT
private slots:
    void read_data();
    void read();
    void expansion_data();
    void expansion();
    void phones_data();
    void phones();
};

// Rows give the input bytes, the expected status and the expected renderRules text. Every failing
// row expects an empty rule list.
void TestGrammarXml::read_data() {
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<RecoStatus>("status");
    QTest::addColumn<QString>("rules");

    // The expected text shows the reader's shape. Each body is a Choice around one Sequence. Loose
    // words become Words, <P> becomes an inner Sequence, and plain text in <L> splits into a
    // choice of single words. The DEFINE block adds nothing.
    QTest::newRow("phrase, list, optional, reference")
        << QByteArray(
               "<GRAMMAR LANGID=\"409\"><DEFINE><ID NAME=\"x\" VAL=\"1\"/></DEFINE>"
               "<RULE NAME=\"main\" TOPLEVEL=\"ACTIVE\"><O>please</O>"
               "<L><P>switch on</P><P>off</P></L> the <RULEREF NAME=\"thing\"/></RULE>"
               "<RULE NAME=\"thing\"><L>lamp radio</L></RULE></GRAMMAR>")
        << RecoStatus::Ok
        << "main*=[({please} [(switch on)|(off)] the <thing>)]; thing=[([lamp|radio])]";
    // Element and attribute names match in any case, but rule names do not, so "a" and "A" are two
    // rules. The newline and tab inside <P> act as word breaks.
    QTest::newRow("element names in any case, inactive top level")
        << QByteArray(
               "<grammar><rule name=\"a\" toplevel=\"inactive\"><p>go\n\t home</p>"
               "</rule><RULE NAME=\"A\">x</RULE></grammar>")
        << RecoStatus::Ok << "a^=[((go home))]; A=[(x)]";
    QTest::newRow("UTF-16 with byte order mark")
        << utf16("<GRAMMAR><RULE NAME=\"a\">hi</RULE></GRAMMAR>") << RecoStatus::Ok << "a=[(hi)]";
    // These bytes must be classed as a compiled grammar, a status kept apart from BadGrammar so a
    // caller can tell the two failures apart.
    QTest::newRow("compiled grammar")
        << QByteArray("\xc6\x1b\x00\x00\x7f\x00\x00\x00", 8) << RecoStatus::BinaryGrammar << "";
    // No input at all is a bad grammar, not an empty list of rules.
    QTest::newRow("empty") << QByteArray() << RecoStatus::BadGrammar << "";
    // The root element must be GRAMMAR; a lone RULE is refused.
    QTest::newRow("other root") << QByteArray("<RULE NAME=\"a\">x</RULE>") << RecoStatus::BadGrammar
                                << "";
    QTest::newRow("rule without name")
        << QByteArray("<GRAMMAR><RULE>x</RULE></GRAMMAR>") << RecoStatus::BadGrammar << "";
    // A duplicate rule name fails the whole file rather than keeping the first or the last rule.
    QTest::newRow("rule twice")
        << QByteArray("<GRAMMAR><RULE NAME=\"a\">x</RULE><RULE NAME=\"a\">y</RULE></GRAMMAR>")
        << RecoStatus::BadGrammar << "";
    QTest::newRow("bad TOPLEVEL")
        << QByteArray("<GRAMMAR><RULE NAME=\"a\" TOPLEVEL=\"yes\">x</RULE></GRAMMAR>")
        << RecoStatus::BadGrammar << "";
    QTest::newRow("dictation inside a rule")
        << QByteArray("<GRAMMAR><RULE NAME=\"a\">x <DICTATION/></RULE></GRAMMAR>")
        << RecoStatus::BadGrammar << "";
    QTest::newRow("reference to a missing rule")
        << QByteArray("<GRAMMAR><RULE NAME=\"a\"><RULEREF NAME=\"b\"/></RULE></GRAMMAR>")
        << RecoStatus::BadGrammar << "";
    // "DynRule" is in the list of outside names passed at the readXmlGrammar call below, so the
    // reference is kept as a RuleRef instead of failing.
    QTest::newRow("reference to a rule made in code")
        << QByteArray("<GRAMMAR><RULE NAME=\"a\"><RULEREF NAME=\"DynRule\"/></RULE></GRAMMAR>")
        << RecoStatus::Ok << "a=[(<DynRule>)]";
    // The outside-name match is case-sensitive, so "dynrule" counts as a missing rule.
    QTest::newRow("rule names are exact")
        << QByteArray("<GRAMMAR><RULE NAME=\"a\"><RULEREF NAME=\"dynrule\"/></RULE></GRAMMAR>")
        << RecoStatus::BadGrammar << "";
    // Any document type is refused, with an internal entity here and an external one in the next
    // row, so no entity is ever expanded into rule text.
    QTest::newRow("internal entity")
        << QByteArray(
               "<!DOCTYPE GRAMMAR [<!ENTITY w \"go\">]><GRAMMAR><RULE NAME=\"a\">&w;</RULE>"
               "</GRAMMAR>")
        << RecoStatus::BadGrammar << "";
    QTest::newRow("external entity")
        << QByteArray("<!DOCTYPE GRAMMAR SYSTEM \"file:///etc/passwd\"><GRAMMAR/>")
        << RecoStatus::BadGrammar << "";
    // Input cut off mid-element gives BadGrammar, never a partial list of rules.
    QTest::newRow("truncated") << QByteArray("<GRAMMAR><RULE NAME=\"a\"><P>x")
                               << RecoStatus::BadGrammar << "";
}

void TestGrammarXml::read() {
    QFETCH(QByteArray, xml);
    QFETCH(RecoStatus, status);
    QFETCH(QString, rules);
    // The second argument names rules defined outside the XML that references may use.
    const XmlGrammar g = readXmlGrammar(xml, {"DynRule"});
    QCOMPARE(g.status, status);
    QCOMPARE(renderRules(g), rules);
    // The error text must be empty exactly when the status is Ok.
    QCOMPARE(g.error.isEmpty(), status == RecoStatus::Ok);
}

// wordArcs is the number of graph arcs that carry a word. Arcs with an empty word do not count.
void TestGrammarXml::expansion_data() {
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<RecoStatus>("status");
    QTest::addColumn<int>("wordArcs");

    // open, door and window make 3 word arcs.
    QTest::newRow("sequence and choice")
        << QByteArray(
               "<GRAMMAR><RULE NAME=\"a\" TOPLEVEL=\"ACTIVE\">open <L>door window</L>"
               "</RULE></GRAMMAR>")
        << RecoStatus::Ok << 3;
    // Each use of a reference is expanded in place: 2 copies of "one two" plus "and" make 5 arcs.
    QTest::newRow("reference used twice")
        << QByteArray(
               "<GRAMMAR><RULE NAME=\"a\" TOPLEVEL=\"ACTIVE\"><RULEREF NAME=\"n\"/> and "
               "<RULEREF NAME=\"n\"/></RULE><RULE NAME=\"n\"><L>one two</L></RULE></GRAMMAR>")
        << RecoStatus::Ok << 5;
    // An optional word still gives one word arc; skipping it takes an empty arc instead.
    QTest::newRow("only optional words")
        << QByteArray("<GRAMMAR><RULE NAME=\"a\" TOPLEVEL=\"ACTIVE\"><O>maybe</O></RULE></GRAMMAR>")
        << RecoStatus::Ok << 1;
    // An empty <P> leaves no arcs at all, as the last check in expansion() requires.
    QTest::newRow("nothing to say")
        << QByteArray("<GRAMMAR><RULE NAME=\"a\" TOPLEVEL=\"ACTIVE\"><P/></RULE></GRAMMAR>")
        << RecoStatus::Ok << 0;
    // The cycle a → b → a must be reported as RecursiveRule, not as a grammar too large.
    QTest::newRow("indirect recursion")
        << QByteArray(
               "<GRAMMAR><RULE NAME=\"a\" TOPLEVEL=\"ACTIVE\"><RULEREF NAME=\"b\"/></RULE>"
               "<RULE NAME=\"b\">x <RULEREF NAME=\"a\"/></RULE></GRAMMAR>")
        << RecoStatus::RecursiveRule << 0;
    // Each level doubles the one below: 2^24 words from a few lines.
    QByteArray doubling =
        "<GRAMMAR><RULE NAME=\"r0\" TOPLEVEL=\"ACTIVE\"><RULEREF NAME=\"r1\"/>"
        "<RULEREF NAME=\"r1\"/></RULE>";
    // r1 to r23 each refer twice to the next rule, so r0's two references to r1 double 24 times
    // before reaching r24's word: 16,777,216 words.
    for (int i = 1; i < 24; ++i)
        doubling += "<RULE NAME=\"r" + QByteArray::number(i) + "\"><RULEREF NAME=\"r" +
                    QByteArray::number(i + 1) + "\"/><RULEREF NAME=\"r" +
                    QByteArray::number(i + 1) + "\"/></RULE>";
    doubling += "<RULE NAME=\"r24\">word</RULE></GRAMMAR>";
    QTest::newRow("exponential expansion") << doubling << RecoStatus::GrammarTooLarge << 0;
    // Twelve rules of ten references each that make nothing: 10^12 steps.
    QTest::newRow("references that add nothing")
        << seed("rulerefs.xml") << RecoStatus::GrammarTooLarge << 0;
    // 50,000 alternatives in one list are wide but flat, so this row must pass.
    QByteArray many = "<GRAMMAR><RULE NAME=\"a\" TOPLEVEL=\"ACTIVE\"><L>";
    for (int i = 0; i < 50000; ++i) many += "w" + QByteArray::number(i) + " ";
    many += "</L></RULE></GRAMMAR>";
    QTest::newRow("50,000 alternatives") << many << RecoStatus::Ok << 50000;
    // One rule of 1,000 words referred to by 100 rules: within the limit
    // however often it is measured.
    QByteArray shared = "<GRAMMAR><RULE NAME=\"top\" TOPLEVEL=\"ACTIVE\"><L>";
    for (int i = 0; i < 100; ++i) shared += "<RULEREF NAME=\"r" + QByteArray::number(i) + "\"/>";
    shared += "</L></RULE>";
    for (int i = 0; i < 100; ++i)
        shared += "<RULE NAME=\"r" + QByteArray::number(i) + "\">go <RULEREF NAME=\"w\"/></RULE>";
    shared += "<RULE NAME=\"w\"><L>";
    for (int i = 0; i < 1000; ++i) shared += "w" + QByteArray::number(i) + " ";
    shared += "</L></RULE></GRAMMAR>";
    // 100 alternatives, each "go" plus a copy of w's 1,000 words, give 100 × 1,001 = 100,100 word
    // arcs.
    QTest::newRow("shared rule") << shared << RecoStatus::Ok << 100 * 1001;
    QByteArray chain;
    // top → c0 → … → c(kMaxRuleDepth) holds "end" kMaxRuleDepth + 1 references deep. No name
    // repeats, so this row must fail with GrammarTooLarge and not RecursiveRule.
    for (int i = 0; i < kMaxRuleDepth; ++i)
        chain += "<RULE NAME=\"c" + QByteArray::number(i) + "\"><RULEREF NAME=\"c" +
                 QByteArray::number(i + 1) + "\"/></RULE>";
    QTest::newRow("references too deep")
        << "<GRAMMAR><RULE NAME=\"top\" TOPLEVEL=\"ACTIVE\"><RULEREF NAME=\"c0\"/></RULE>" + chain +
               "<RULE NAME=\"c" + QByteArray::number(kMaxRuleDepth) + "\">end</RULE></GRAMMAR>"
        << RecoStatus::GrammarTooLarge << 0;
}

void TestGrammarXml::expansion() {
    QFETCH(QByteArray, xml);
    QFETCH(RecoStatus, status);
    QFETCH(int, wordArcs);
    // Reading every row must succeed. Only checkRules and buildFsgGraph judge recursion and size.
    const XmlGrammar g = readXmlGrammar(xml);
    QCOMPARE(g.status, RecoStatus::Ok);
    // Only top-level rules are roots of the expansion; the other rules are reached through the
    // lookup.
    std::vector<const GrammarRule*> top;
    for (const GrammarRule& r : g.rules)
        if (r.topLevel) top.push_back(&r);
    QHash<QString, const GrammarRule*> byName;
    for (const GrammarRule& r : g.rules) byName.insert(r.name, &r);
    // QHash::value returns nullptr for a name that is not in the grammar.
    const RuleLookup lookup = [&](const QString& name) { return byName.value(name); };
    FsgGraph graph;
    {
        // The watchdog spans both calls, so an expansion that does not stop ends the run with this
        // message instead of hanging.
        const qel::test::Watchdog limit("expanding the grammar", 30);
        // The checker and the builder must reach the same status, so neither can let through what
        // the other refuses.
        QCOMPARE(checkRules(top, lookup), status);
        QCOMPARE(buildFsgGraph(top, lookup, graph), status);
    }
    int words = 0;
    for (const FsgGraph::Arc& a : graph.arcs) {
        // Each arc's endpoints must be valid state indices.
        QVERIFY(a.from >= 0 && a.from < graph.stateCount);
        QVERIFY(a.to >= 0 && a.to < graph.stateCount);
        words += a.word.isEmpty() ? 0 : 1;
    }
    QCOMPARE(words, wordArcs);
    // A graph must have no arcs at all exactly when it has no words, so a failed or empty
    // expansion leaves no stray empty arcs.
    QCOMPARE(graph.arcs.empty(), wordArcs == 0);
}

// Each row maps espeak-ng phonemes, separated by spaces, to the model's phones.
void TestGrammarXml::phones_data() {
    QTest::addColumn<QString>("espeak");
    QTest::addColumn<QString>("model");
    // The stress mark ' is dropped; @ becomes AH and oU becomes OW.
    QTest::newRow("stress marks") << "h @ l 'oU"
                                  << "HH AH L OW";
    // The r-coloured vowel A@ becomes two phones, AA R.
    QTest::newRow("affricates and r-coloured vowels") << "dZ 'A@ tS"
                                                      << "JH AA R CH";
    // The syllabic @L becomes AH L.
    QTest::newRow("syllabic l, diphthong") << "b 'aI s I k @L"
                                           << "B AY S IH K AH L";
    // The pauses _ and _: and the extra length :: produce no phones.
    QTest::newRow("extra length, pauses") << "_: s 'i:: _"
                                          << "S IY";
    // A single unknown phoneme empties the whole result rather than skipping that phoneme.
    QTest::newRow("unknown phoneme refuses the word") << "s 'Y"
                                                      << "";
}

void TestGrammarXml::phones() {
    QFETCH(QString, espeak);
    QFETCH(QString, model);
    QCOMPARE(modelPhonesFromEspeak(espeak), model);
}

// Runs the test cases without creating a GUI application.
QTEST_GUILESS_MAIN(TestGrammarXml)
#include "tst_grammarxml.moc"
