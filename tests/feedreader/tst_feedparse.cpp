// ctest: LINK qel_feedreader
// ctest: LINK qel_automation
#include "directobjects.h"
#include "feedreadercore.h"
#include "httprequest.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace qel::feedreader;

namespace {

// Tests FeedReaderCore directly, without the COM layer. Each core is built over a DirectObjects
// factory: the shared static one, or a local one that fails at a chosen point or lacks an object.
// goldenFeeds decodes each fixture, cleans it with CleanXML, loads it into a DirectDocument and
// runs Parse with a callback that collects items; the result is compared against a .expected file.
// The other tests check CleanXML and StripHTML on small strings, and how the constructor, Parse
// and NodeText record errors in LastErrorCode and LastErrorDesc. FailingRegExp and ThrowingNode
// raise RunTimeError where a test needs it.
const QString kFixtures = QStringLiteral(QEL_SOURCE_DIR "/tests/feedreader/fixtures/");

QByteArray readFixture(const QString& name) {
    QFile f(kFixtures + name);
    // An unreadable file gives an empty array; goldenFeeds rejects that only for the feed source,
    // not for the .expected file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

DirectObjects& objects() {
    // A function-local static, built on first use and shared by every core that needs no special
    // objects.
    static DirectObjects direct;
    return direct;
}

QStringList collect(const QList<FeedItemData>& items) {
    QStringList out;
    // Joins the three fields with tabs in the layout of an item line in a .expected file, so a
    // whole list compares as one QStringList.
    for (const auto& i : items) out << i.URL + u'\t' + i.Title + u'\t' + i.Description;
    return out;
}

// Fails its nth replace (counting from 1); works otherwise.
class FailingRegExp : public DirectRegExp {
public:
    explicit FailingRegExp(int failAt) : m_failAt(failAt) {}
    QString replace(const QString& source, const QString& replacement) override {
        // m_calls counts every replace on this instance. With failAt 2, the first call works, the
        // second throws error 28, and later calls work again.
        if (++m_calls == m_failAt) throw RunTimeError(28, QStringLiteral("Out of stack space"));
        return DirectRegExp::replace(source, replacement);
    }

private:
    int m_failAt;
    int m_calls = 0;
};

// Every node lookup throws RunTimeError with a fixed number and text, so NodeText's handling of a
// failing lookup can be reached without loading a document.
class ThrowingNode : public FeedNode {
public:
    std::unique_ptr<FeedNode> selectSingleNode(const QString&) override {
        throw RunTimeError(-2147467259, QStringLiteral("Unspecified error"));
    }
    QString nodeTypedValue() override { return QString(); }
};

}  // namespace

class TestFeedParse : public QObject {
    Q_OBJECT
private slots:
    void goldenFeeds_data();
    void goldenFeeds();
    void cleanXML_data();
    void cleanXML();
    void cleanedDeclarationStillDoesNotLoad();
    void stripHTML_data();
    void stripHTML();
    void errorInsideParseKeepsEarlierItems();
    void nodeTextRecordsErrors();
    void withoutRegExpStripHTMLRaises();
    void clearKeepsProxyAndItems();
};

void TestFeedParse::goldenFeeds_data() {
    QTest::addColumn<QString>("expected");
    const QStringList names =
        QDir(kFixtures).entryList({QStringLiteral("*.expected")}, QDir::Files, QDir::Name);
    // A minimum on the number of .expected files makes a wrong fixture path fail, instead of
    // producing no rows and passing.
    QVERIFY(names.size() >= 10);
    for (const QString& n : names) QTest::newRow(qPrintable(n)) << n;
}

// Each NAME.expected holds "key: value" lines, a blank line, then one line
// per item: URL, title and description separated by tabs.
void TestFeedParse::goldenFeeds() {
    QFETCH(QString, expected);
    const QStringList lines = QString::fromUtf8(readFixture(expected)).split(u'\n');
    QMap<QString, QString> keys;
    qsizetype i = 0;
    // Header lines run up to the first empty line. Each is split at its first ": ", so a value may
    // itself contain ": ".
    for (; i < lines.size() && !lines[i].isEmpty(); ++i)
        keys.insert(lines[i].section(QStringLiteral(": "), 0, 0),
                    lines[i].section(QStringLiteral(": "), 1));
    // i stands on the blank line, so items begin after it; with no blank line at all, mid past the
    // end gives an empty list. Trailing empty lines, such as the one split leaves after a final
    // newline, are dropped.
    QStringList items = lines.mid(i + 1);
    while (!items.isEmpty() && items.constLast().isEmpty()) items.removeLast();
    // Without a source key, the file name up to its first dot plus ".xml" is used, so
    // NAME.expected reads NAME.xml.
    const QString source =
        keys.value(QStringLiteral("source"), expected.section(u'.', 0, 0) + QStringLiteral(".xml"));

    const QByteArray bytes = readFixture(source);
    QVERIFY(!bytes.isEmpty());
    FeedReaderCore core(objects());
    // The content-type key stands in for the response header when decoding; an absent key gives an
    // empty type.
    const QString text = qel::automation::HttpRequest::decodeBody(
        bytes, keys.value(QStringLiteral("content-type")).toLatin1());
    DirectDocument doc;
    const bool loads = doc.loadXML(core.CleanXML(text));
    // loads defaults to yes; a fixture marked no stops the row after checking that the cleaned
    // text is refused.
    QCOMPARE(loads, keys.value(QStringLiteral("loads"), QStringLiteral("yes")) == u"yes");
    if (!loads) return;

    // lType goes in as the key's value (0 when absent, meaning detect) and comes back as the type
    // Parse settled on. It also indexes names, so it must end between 0 and 3.
    auto lType = eFeedType(keys.value(QStringLiteral("lType"), QStringLiteral("0")).toInt());
    const bool allowHTML = keys.value(QStringLiteral("allow-html")) == u"yes";
    QList<FeedItemData> got;
    const bool result = core.Parse(doc, lType, allowHTML, [&](const FeedItemData& d) { got << d; });
    QCOMPARE(result, keys.value(QStringLiteral("parse"), QStringLiteral("true")) == u"true");
    QCOMPARE(int(lType), keys.value(QStringLiteral("type")).toInt());
    QCOMPARE(core.FeedType, lType);
    const char* names[] = {"Unknown / None", "RSS", "RDF", "Atom"};
    QCOMPARE(core.FeedTypeString(), QLatin1String(names[lType]));
    QCOMPARE(collect(got), items);
    QCOMPARE(core.LastErrorCode, 0);
}

void TestFeedParse::cleanXML_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("cleaned");
    // Declarations starting with "<!doctype" in either case are removed through their closing '>',
    // across line ends, and so is the line break after them; every such declaration goes, not just
    // the first.
    QTest::newRow("declaration across lines")
        << QStringLiteral(
               "<?xml version=\"1.0\"?>\r\n<!doctype rss PUBLIC \"a\"\n  \"b\">\r\n<rss/>")
        << QStringLiteral("<?xml version=\"1.0\"?><rss/>");
    QTest::newRow("two declarations")
        << QStringLiteral("<!DOCTYPE a><x/><!DOCTYPE b>") << QStringLiteral("<x/>");
    // The byte order mark, tab, CR and LF and characters outside Latin-1 are removed, while é and
    // ÿ stay; "line €😀 caf" keeps only its two spaces.
    QTest::newRow("controls and wide characters")
        << QStringLiteral("\ufeff<a>\ttab\r\nline \u20ac\U0001F600 caf\u00e9 \u00ff</a>")
        << QStringLiteral("<a>tabline  caf\u00e9 \u00ff</a>");
    // Characters outside Latin-1 are removed even where they fold to a Latin-1 letter, so only y
    // and ÿ remain.
    QTest::newRow("characters folding into latin-1")
        << QStringLiteral("<a>\u0178\u212A\u212B\u017F\u1E9E\u039C\u03BCy\u00ff</a>")
        << QStringLiteral("<a>y\u00ff</a>");
    // A 20,000-character system identifier is removed whole, together with the newline that
    // follows it.
    QTest::newRow("long declaration")
        << QStringLiteral("<!DOCTYPE rss SYSTEM \"") + QString(20'000, u'x') +
               QStringLiteral(".dtd\">\n<rss/>")
        << QStringLiteral("<rss/>");
    // Without a closing '>' nothing is removed.
    QTest::newRow("unterminated declaration kept")
        << QStringLiteral("<!DOCTYPE a") << QStringLiteral("<!DOCTYPE a");
}

void TestFeedParse::cleanXML() {
    QFETCH(QString, text);
    QFETCH(QString, cleaned);
    FeedReaderCore core(objects());
    QCOMPARE(core.CleanXML(text), cleaned);
}

void TestFeedParse::cleanedDeclarationStillDoesNotLoad() {
    // The same pass that removes declarations removes the control character
    // hiding one, so cleaning leaves a declaration; the document refuses it.
    FeedReaderCore core(objects());
    const QString cleaned = core.CleanXML(
        QStringLiteral("<!DOC\x01TYPE rss [<!ENTITY e SYSTEM \"file:///etc/hostname\">]>"
                       "<rss><channel><item><title>&e;</title></item></channel></rss>"));
    QVERIFY(cleaned.startsWith(QLatin1String("<!DOCTYPE rss [")));
    DirectDocument doc;
    // A refused load leaves the document empty, so xml() returns an empty string.
    QVERIFY(!doc.loadXML(cleaned));
    QCOMPARE(doc.xml(), QString());
}

void TestFeedParse::stripHTML_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stripped");
    // The rows show that a span from '<' to the last '>' before the next '<' is removed: in
    // "1<>2>3" that is "<>2>". Such a span may cross a line end, a '<' with no later '>' stays,
    // and '&' is left as it is.
    QTest::newRow("empty pair") << QStringLiteral("1<>2>3") << QStringLiteral("13");
    QTest::newRow("across a line end") << QStringLiteral("a<b\nc>d") << QStringLiteral("ad");
    QTest::newRow("unclosed") << QStringLiteral("x<y") << QStringLiteral("x<y");
    QTest::newRow("tags around words")
        << QStringLiteral("<P>Tom & <B>Jerry</b></p>") << QStringLiteral("Tom & Jerry");
}

void TestFeedParse::stripHTML() {
    QFETCH(QString, text);
    QFETCH(QString, stripped);
    FeedReaderCore core(objects());
    QCOMPARE(core.StripHTML(text), stripped);
}

void TestFeedParse::errorInsideParseKeepsEarlierItems() {
    // The second replace is the second item's StripHTML.
    DirectObjects failing;
    failing.makeRegExp = [] { return std::make_unique<FailingRegExp>(2); };
    FeedReaderCore core(failing);
    DirectDocument doc;
    QVERIFY(
        doc.loadXML(QStringLiteral("<rss><channel><item><title>1</title></item>"
                                   "<item><title>2</title></item></channel></rss>")));
    eFeedType type = AutoDetect;
    QList<FeedItemData> got;
    // Parse returns false once the second replace throws, after the callback has already received
    // the first item. The error's number and text land in LastErrorCode and LastErrorDesc, and the
    // type found before the failure is kept.
    QVERIFY(!core.Parse(doc, type, false, [&](const FeedItemData& d) { got << d; }));
    QCOMPARE(got.size(), 1);
    QCOMPARE(got[0].Title, QStringLiteral("1"));
    QCOMPARE(core.FeedType, RSS);
    QCOMPARE(core.LastErrorCode, 28);
    QCOMPARE(core.LastErrorDesc, QStringLiteral("Out of stack space"));

    // A path the document object refuses is an error of Parse, not a crash.
    FeedReaderCore other(objects());
    // 7 is none of the named types; Parse keeps it in FeedType and fails, and FeedTypeString falls
    // back to the unknown name.
    type = eFeedType(7);
    QVERIFY(!other.Parse(doc, type, false, [&](const FeedItemData& d) { got << d; }));
    QCOMPARE(other.FeedType, eFeedType(7));
    QCOMPARE(other.FeedTypeString(), QStringLiteral("Unknown / None"));
}

void TestFeedParse::nodeTextRecordsErrors() {
    FeedReaderCore core(objects());
    ThrowingNode node;
    // NodeText catches the thrown error, returns an empty string and records the error's number
    // and text.
    QCOMPARE(core.NodeText(node, QStringLiteral("title")), QString());
    QCOMPARE(core.LastErrorCode, -2147467259);
    QCOMPARE(core.LastErrorDesc, QStringLiteral("Unspecified error"));
}

void TestFeedParse::withoutRegExpStripHTMLRaises() {
    DirectObjects noRegExp;
    // Entries of missing are written in lower case here and in the other tests.
    noRegExp.missing.insert(QStringLiteral("vbscript.regexp"));
    FeedReaderCore core(noRegExp);
    QVERIFY(!core.hasRegExp());
    // The constructor already tries to create the regular expression, so the creation error is
    // recorded before any parse or read.
    QCOMPARE(core.LastErrorCode, FeedReaderCore::kErrCannotCreate);
    QCOMPARE(core.LastErrorDesc, QStringLiteral("Error creating object 'VBScript.RegExp'"));
    try {
        core.StripHTML(QStringLiteral("<b>x</b>"));
        QFAIL("no error");
    } catch (const RunTimeError& e) {
        // StripHTML then throws kErrObjectNotSet, a number distinct from the recorded creation
        // error.
        QCOMPARE(e.number, FeedReaderCore::kErrObjectNotSet);
    }
}

void TestFeedParse::clearKeepsProxyAndItems() {
    FeedReaderCore core(objects());
    core.ProxyUser = QStringLiteral("pu");
    core.ProxyPass = QStringLiteral("pp");
    core.LastHTTPStatus = 200;
    core.LastHTTPStatusText = QStringLiteral("OK");
    core.SetError(429, QStringLiteral("Error creating object 'x'"));
    core.FeedType = Atom;
    // Clear resets the HTTP status, error and feed type fields but leaves both proxy credentials.
    core.Clear();
    QCOMPARE(core.LastHTTPStatus, 0);
    QCOMPARE(core.LastHTTPStatusText, QString());
    QCOMPARE(core.LastErrorCode, 0);
    QCOMPARE(core.LastErrorDesc, QString());
    QCOMPARE(core.FeedType, AutoDetect);
    QCOMPARE(core.ProxyUser, QStringLiteral("pu"));
    QCOMPARE(core.ProxyPass, QStringLiteral("pp"));
}

QTEST_GUILESS_MAIN(TestFeedParse)
#include "tst_feedparse.moc"
