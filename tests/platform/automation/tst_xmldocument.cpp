// ctest: LINK qel_automation
#include "loopbackhttpserver.h"
#include "xmldocument.h"
#include "xmlpath.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using qel::automation::Error;
using qel::automation::XmlDocument;
using qel::automation::XmlNode;
using qel::automation::XmlPath;
using qel::test::LoopbackHttpServer;

namespace {

// Reads a fixture from the source tree as UTF-8. A file that can't be opened gives an empty
// string, so the later load check fails instead of the open.
QString fixture(const char* name) {
    QFile f(QStringLiteral(QEL_SOURCE_DIR "/tests/platform/automation/fixtures/") +
            QLatin1String(name));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Values of the nodes a path selects, joined with "|".
QString joined(const XmlDocument& doc, const QString& path) {
    // An empty selection and a single node with an empty value both join to an empty string, so
    // rows expecting no match compare against QString().
    QStringList out;
    const auto list = doc.selectNodes(path);
    for (int i = 0; i < list.length(); ++i) out << list.item(i)->nodeTypedValue();
    return out.join(u'|');
}

}  // namespace

class TestXmlDocument : public QObject {
    Q_OBJECT
private slots:
    void loads_data();
    void loads();
    void failedLoadEmptiesTheDocument();
    void pathsSelectByWrittenNames_data();
    void pathsSelectByWrittenNames();
    void pathsFromANode();
    void pathsOutsideTheFormsAreErrors_data();
    void pathsOutsideTheFormsAreErrors();
    void nodesOutliveTheirDocument();
    void neverReadsOutsideTheText();
};

// Each row pairs an input text with whether loadXML must accept it and, when accepted, the
// expected title. Refused rows cover a document type, an undefined entity, markup that is not well
// formed, and text with no element at all.
void TestXmlDocument::loads_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<QString>("title");  // of /rss/channel/item/title when loaded
    const QString rss =
        QStringLiteral("<rss><channel><item><title>%1</title></item></channel></rss>");
    // Predefined and numeric references are expanded: &amp; becomes & and &#233; becomes é.
    QTest::newRow("plain") << rss.arg(QStringLiteral("A &amp; B &#233;")) << true
                           << QStringLiteral("A & B \u00e9");
    // The input is already a QString, so an encoding named in the declaration, even UTF-16, does
    // not change how it is read.
    QTest::newRow("declared encoding ignored")
        << QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>") +
               rss.arg(QStringLiteral("caf\u00e9"))
        << true << QStringLiteral("caf\u00e9");
    QTest::newRow("utf-16 declared")
        << QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>") +
               rss.arg(QStringLiteral("x"))
        << true << QStringLiteral("x");
    QTest::newRow("byte-order mark")
        << QChar(0xFEFF) + rss.arg(QStringLiteral("x")) << true << QStringLiteral("x");
    QTest::newRow("text kept as written")
        << rss.arg(QStringLiteral("  spaced  ")) << true << QStringLiteral("  spaced  ");
    QTest::newRow("doctype") << QStringLiteral("<!DOCTYPE rss>") + rss.arg(QStringLiteral("x"))
                             << false << QString();
    QTest::newRow("doctype with internal subset")
        << QStringLiteral("<!DOCTYPE rss [<!ENTITY e \"x\">]>") + rss.arg(QStringLiteral("&e;"))
        << false << QString();
    QTest::newRow("undefined entity") << rss.arg(QStringLiteral("a&nbsp;b")) << false << QString();
    QTest::newRow("html page") << QStringLiteral("<html><body><p>Not found<br></body>") << false
                               << QString();
    QTest::newRow("empty") << QString() << false << QString();
    QTest::newRow("text only") << QStringLiteral("Not Found") << false << QString();

    // Attributes: at most 4096 on an element, 16 million pairs on elements
    // in all; an "=" elsewhere is no attribute.
    const auto items = [](int count, int attributes, const QString& extra = {}) {
        // The attribute list is built once and repeated on each of count items, so attributes per
        // element stay fixed while the total grows with count.
        QString list;
        for (int i = 0; i < attributes; ++i) list += QStringLiteral(" a%1=''").arg(i);
        QString out = QStringLiteral("<rss><channel>");
        for (int i = 0; i < count; ++i)
            out +=
                QStringLiteral("<item%1><title>t%2</title>%3</item>").arg(list).arg(i).arg(extra);
        return out + QStringLiteral("</channel></rss>");
    };
    // 4096 attributes on one element is the largest count accepted; one more refuses the whole
    // text.
    QTest::newRow("4096 attributes") << items(1, 4096) << true << QStringLiteral("t0");
    QTest::newRow("4097 attributes") << items(1, 4097) << false << QString();
    // The row names count attribute pairs as n(n-1)/2 per element. 3200 attributes give 5,118,400
    // pairs, so three items make about 15.36 million (under 16 million) and four make about 20.47
    // million (over it).
    QTest::newRow("15.3 million pairs") << items(3, 3200) << true << QStringLiteral("t0");
    QTest::newRow("20.5 million pairs") << items(4, 3200) << false << QString();
    // Each run of '=' is 5000 long, more than the 4096 bound, and sits in attribute values, a
    // comment, a CDATA section and a processing instruction. The row loads only if none is counted
    // as an attribute and no stray '>' ends a tag.
    QString equals =
        QStringLiteral("<x v='%1' w=\"%1\"/><!-- > <y %2> --><![CDATA[> <y %2>]]><?p %2?>")
            .arg(QString(5000, u'=') + u'>')
            .arg(QString(5000, u'='));
    QTest::newRow("equals signs in values, comments and sections")
        << items(1, 1, equals) << true << QStringLiteral("t0");
}

void TestXmlDocument::loads() {
    QFETCH(QString, text);
    QFETCH(bool, loads);
    QFETCH(QString, title);
    XmlDocument doc;
    QCOMPARE(doc.xml(), QString());
    // A failed load must leave xml() empty and no document element, so both are compared against
    // the expected result.
    QCOMPARE(doc.loadXML(text), loads);
    QCOMPARE(doc.xml().isEmpty(), !loads);
    QCOMPARE(doc.documentElement().has_value(), loads);
    // Given away, the text loads the same.
    XmlDocument taken;
    // QString(text) passes a temporary, so loading from a text that can be moved from must give
    // the same outcome.
    QCOMPARE(taken.loadXML(QString(text)), loads);
    QCOMPARE(taken.documentElement().has_value(), loads);
    if (loads) {
        QVERIFY(doc.xml().contains(QLatin1String("<rss>")));
        const auto node = doc.selectSingleNode(QStringLiteral("/rss/channel/item/title"));
        QVERIFY(node);
        QCOMPARE(node->nodeTypedValue(), title);
    }
}

// A failed load discards the earlier tree: once the unclosed <entry> is refused, paths that
// matched before find nothing and xml() is empty.
void TestXmlDocument::failedLoadEmptiesTheDocument() {
    XmlDocument doc;
    QVERIFY(doc.loadXML(QStringLiteral("<feed><entry/></feed>")));
    QVERIFY(doc.selectSingleNode(QStringLiteral("/feed/entry")));
    QVERIFY(!doc.loadXML(QStringLiteral("<feed><entry></feed>")));
    QCOMPARE(doc.xml(), QString());
    QVERIFY(!doc.selectSingleNode(QStringLiteral("/feed/entry")));
    QCOMPARE(doc.selectNodes(QStringLiteral("/feed/entry")).length(), 0);
}

// Paths match names exactly as written, prefix included. The second column is the expected values
// joined with '|', and is empty when nothing matches.
void TestXmlDocument::pathsSelectByWrittenNames_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("values");
    QTest::newRow("prefixed root, default-namespace items")
        << QStringLiteral("/rdf:RDF/item/title") << QStringLiteral("One| Two <b>& ");
    QTest::newRow("prefix as written")
        << QStringLiteral("/rdf:RDF/other:item/title") << QStringLiteral("Prefixed");
    // Dropping the written prefix finds nothing, because matching is by written name and not by
    // namespace URI.
    QTest::newRow("namespace URI ignored, prefix not") << QStringLiteral("/RDF/item") << QString();
    QTest::newRow("predicate and attribute")
        << QStringLiteral("/rdf:RDF/item/link[@rel='alternate']/@href") << QStringLiteral("a1|a2");
    QTest::newRow("double quotes")
        << QStringLiteral("/rdf:RDF/item/link[@rel=\"self\"]/@href") << QStringLiteral("s1");
    QTest::newRow("attribute without predicate")
        << QStringLiteral("/rdf:RDF/item/link/@href") << QStringLiteral("s1|a1|x2|a2");
    QTest::newRow("missing attribute") << QStringLiteral("/rdf:RDF/item/title/@href") << QString();
    QTest::newRow("names are case-sensitive") << QStringLiteral("/rdf:rdf/item") << QString();
    QTest::newRow("relative from the document")
        << QStringLiteral("rdf:RDF/channel/title") << QStringLiteral("Chan");
}

// selectSingleNode must give the first of what selectNodes gives. section(0, 0) takes the first
// joined value, and an empty string stands for a null node.
void TestXmlDocument::pathsSelectByWrittenNames() {
    QFETCH(QString, path);
    QFETCH(QString, values);
    XmlDocument doc;
    QVERIFY(doc.loadXML(fixture("paths.xml")));
    QCOMPARE(joined(doc, path), values);
    const auto first = doc.selectSingleNode(path);
    QCOMPARE(first ? first->nodeTypedValue() : QString(), values.section(u'|', 0, 0));
}

// Node paths start at the node. item() outside the range, at 2 or -1, gives a null result rather
// than failing.
void TestXmlDocument::pathsFromANode() {
    XmlDocument doc;
    QVERIFY(doc.loadXML(fixture("paths.xml")));
    const auto items = doc.selectNodes(QStringLiteral("/rdf:RDF/item"));
    QCOMPARE(items.length(), 2);
    QVERIFY(!items.item(2));
    QVERIFY(!items.item(-1));
    // Copies the node out of the list first, so queries from a copied XmlNode are covered as well.
    const XmlNode second = *items.item(1);
    QCOMPARE(second.selectSingleNode(QStringLiteral("title"))->nodeTypedValue(),
             QStringLiteral(" Two <b>& "));
    QCOMPARE(
        second.selectSingleNode(QStringLiteral("link[@rel='alternate']/@href"))->nodeTypedValue(),
        QStringLiteral("a2"));
    QVERIFY(!second.selectSingleNode(QStringLiteral("description")));
    // An absolute path from a node starts at the document.
    QCOMPARE(second.selectSingleNode(QStringLiteral("/rdf:RDF/channel/title"))->nodeTypedValue(),
             QStringLiteral("Chan"));
}

// Forms refused: empty, a bare '/', '//', a trailing '/', wildcards, positional and existence
// predicates, unclosed or unquoted values, a leading attribute, steps after an attribute, two
// colons, parent steps, unions, node tests, and a second predicate.
void TestXmlDocument::pathsOutsideTheFormsAreErrors_data() {
    QTest::addColumn<QString>("path");
    for (const char* p : {"", "/", "//item", "item//title", "item/", "*", "item[1]", "item[@a]",
                          "item[@a='x'", "item[@a=x]", "@href", "a/@b/c", "a:b:c", "../item",
                          "item | title", "text()", "/rss/channel/item[@a='1'][@b='2']"})
        QTest::newRow(p) << QString::fromLatin1(p);
}

// The path must be refused both by XmlPath::parse and by selectNodes. selectNodes must throw Error
// with kErrBadPath rather than return an empty list; reaching QFAIL means the path was accepted.
void TestXmlDocument::pathsOutsideTheFormsAreErrors() {
    QFETCH(QString, path);
    QVERIFY(!XmlPath::parse(path));
    XmlDocument doc;
    QVERIFY(doc.loadXML(fixture("paths.xml")));
    try {
        doc.selectNodes(path);
        QFAIL("accepted");
    } catch (const Error& e) {
        QCOMPARE(e.number, XmlDocument::kErrBadPath);
    }
}

// The node is taken, the document is reloaded with other text and then destroyed. The node must
// still read its own subtree, so it keeps that tree alive apart from the document.
void TestXmlDocument::nodesOutliveTheirDocument() {
    std::optional<XmlNode> node;
    {
        XmlDocument doc;
        QVERIFY(doc.loadXML(QStringLiteral("<feed><entry><title>kept</title></entry></feed>")));
        node = doc.selectSingleNode(QStringLiteral("/feed/entry"));
        QVERIFY(doc.loadXML(QStringLiteral("<feed/>")));
    }
    QCOMPARE(node->selectSingleNode(QStringLiteral("title"))->nodeTypedValue(),
             QStringLiteral("kept"));
}

// The fixture names an address on the loopback server and a file under the temporary directory;
// every load must fail without reading either.
void TestXmlDocument::neverReadsOutsideTheText() {
    LoopbackHttpServer server;
    QTemporaryDir dir;
    const QString text =
        QString::fromUtf8(qel::test::externalEntityFixture(server.port(), dir.path()));
    // Guards the fixture: if it stopped naming the file, the loop would check nothing.
    QVERIFY(text.contains(QLatin1String("marker.txt")));

    // As cleaned (the control character taken out) and with no cleaning.
    for (const QString& variant :
         {QString(text).replace(u'@', QString()), QString(text).replace(u'@', QChar(1))}) {
        XmlDocument doc;
        QVERIFY(!doc.loadXML(variant));
        QCOMPARE(doc.xml(), QString());
    }
    // Even a text without a document type never fetches: entity references
    // stay unresolved.
    XmlDocument doc;
    QVERIFY(!doc.loadXML(QStringLiteral("<rss><title>&fetched;</title></rss>")));
    // Counted after all three loads, so a fetch by any of them fails the test.
    QCOMPARE(server.requests().size(), 0);
}

QTEST_GUILESS_MAIN(TestXmlDocument)
#include "tst_xmldocument.moc"
