#include "xmldocument.h"

#include "xmlpath.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <QHash>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

namespace qel::automation {

namespace {

void initLibxmlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// A reader asks the same few paths of every item: each is parsed once. The
// reference holds until the next call.
const XmlPath& parsePath(const QString& path) {
    thread_local QHash<QString, XmlPath> known;
    if (const auto it = known.constFind(path); it != known.constEnd()) return *it;
    auto p = XmlPath::parse(path);
    if (!p)
        throw Error(XmlDocument::kErrBadPath,
                    QStringLiteral("The path is not supported: ") + path.left(200));
    if (known.size() >= 64) known.clear();
    return *known.insert(path, *p);
}

// Refuses every external entity, whatever the parse options.
xmlParserInputPtr refuseEntity(void*, const xmlChar*, const xmlChar*) {
    return nullptr;
}
void ignoreExternalSubset(void*, const xmlChar*, const xmlChar*, const xmlChar*) {}

QString text(xmlChar* s) {
    QString out = s ? QString::fromUtf8(reinterpret_cast<const char*>(s)) : QString();
    xmlFree(s);
    return out;
}

}  // namespace

std::optional<XmlNode> XmlNode::selectSingleNode(const QString& path) const {
    xmlNode* found = parsePath(path).first(m_doc.get(), m_node);
    if (!found) return std::nullopt;
    return XmlNode(m_doc, found);
}

QString XmlNode::nodeTypedValue() const {
    // An element holding one piece of text, as most in a feed: read in place.
    const xmlNode* only = m_node->type == XML_ELEMENT_NODE ? m_node->children : nullptr;
    if (only && !only->next &&
        (only->type == XML_TEXT_NODE || only->type == XML_CDATA_SECTION_NODE))
        return QString::fromUtf8(reinterpret_cast<const char*>(only->content));
    return text(xmlNodeGetContent(m_node));
}

QString XmlNode::nodeName() const {
    return QString::fromUtf8(qualifiedName(m_node));
}

std::optional<XmlNode> XmlNodeList::item(int index) const {
    if (index < 0 || index >= m_nodes.size()) return std::nullopt;
    return XmlNode(m_doc, m_nodes[index]);
}

XmlDocument::XmlDocument() {
    initLibxmlOnce();
}
XmlDocument::~XmlDocument() = default;

bool XmlDocument::loadXML(const QString& source) {
    return loadUtf8(source.toUtf8());
}

bool XmlDocument::loadXML(QString&& source) {
    QByteArray utf8 = source.toUtf8();
    source = QString();
    return loadUtf8(utf8);
}

bool XmlDocument::attributesWithinLimits(const char* text, qsizetype size) {
    const char* p = text;
    const char* const end = text + size;
    // Moves p just past the next `close`, or to the end when there is none.
    const auto skipPast = [&](const char* close, size_t length) {
        const void* at = memmem(p, size_t(end - p), close, length);
        p = at ? static_cast<const char*>(at) + length : end;
    };
    qint64 pairs = 0;
    while (p < end) {
        p = static_cast<const char*>(memchr(p, '<', size_t(end - p)));
        if (!p || ++p >= end) break;
        if (*p == '?') {
            skipPast("?>", 2);
        } else if (*p == '!') {
            if (end - p >= 3 && memcmp(p, "!--", 3) == 0)
                skipPast("-->", 3);
            else if (end - p >= 8 && memcmp(p, "![CDATA[", 8) == 0)
                skipPast("]]>", 3);
            else
                skipPast(">", 1);  // a declaration: such a text never loads
        } else if (*p != '/') {
            // A start tag: every "=" outside a quoted value is an attribute's.
            qint64 n = 0;
            while (p < end && *p != '>') {
                if (*p == '"' || *p == '\'') {
                    const void* close = memchr(p + 1, *p, size_t(end - p - 1));
                    p = close ? static_cast<const char*>(close) + 1 : end;
                    continue;
                }
                n += *p++ == '=';
            }
            pairs += n * (n - 1) / 2;
            if (n > kMaxAttributes || pairs > kMaxAttributePairs) return false;
        }
    }
    return true;
}

bool XmlDocument::loadUtf8(const QByteArray& utf8) {
    m_doc.reset();
    m_xml.reset();
    if (utf8.isEmpty() || utf8.size() > INT_MAX) return false;
    if (!attributesWithinLimits(utf8.constData(), utf8.size())) return false;

    std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> ctxt(xmlNewParserCtxt(),
                                                                    xmlFreeParserCtxt);
    if (!ctxt) return false;
    ctxt->sax->resolveEntity = refuseEntity;
    ctxt->sax->externalSubset = ignoreExternalSubset;
    // No NOENT, DTDLOAD, DTDATTR or XINCLUDE: nothing outside the text is read.
    const int options =
        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC;
    // The parser reads the text piece by piece rather than copying it whole.
    struct Reader {
        const QByteArray& text;
        qsizetype at = 0;
        static int read(void* self, char* buffer, int length) {
            auto* r = static_cast<Reader*>(self);
            const int n = int(std::min<qsizetype>(length, r->text.size() - r->at));
            memcpy(buffer, r->text.constData() + r->at, size_t(n));
            r->at += n;
            return n;
        }
    } reader{utf8};
    // A byte-order mark says what the text already is; read from memory,
    // the parser would have skipped it too.
    if (utf8.startsWith("\xEF\xBB\xBF")) reader.at = 3;
    xmlDocPtr d =
        xmlCtxtReadIO(ctxt.get(), &Reader::read, nullptr, &reader, nullptr, "UTF-8", options);
    if (!d) return false;
    if (d->intSubset || d->extSubset || !xmlDocGetRootElement(d)) {
        xmlFreeDoc(d);
        return false;
    }
    m_doc.reset(d, xmlFreeDoc);
    return true;
}

std::optional<XmlNode> XmlDocument::documentElement() const {
    xmlNode* root = m_doc ? xmlDocGetRootElement(m_doc.get()) : nullptr;
    if (!root) return std::nullopt;
    return XmlNode(m_doc, root);
}

QString XmlDocument::xml() const {
    if (!m_doc) return {};
    if (!m_xml) {
        xmlChar* mem = nullptr;
        int size = 0;
        xmlDocDumpMemoryEnc(m_doc.get(), &mem, &size, "UTF-8");
        m_xml = QString::fromUtf8(reinterpret_cast<const char*>(mem), size);
        xmlFree(mem);
    }
    return *m_xml;
}

std::optional<XmlNode> XmlDocument::selectSingleNode(const QString& path) const {
    const XmlPath& p = parsePath(path);
    if (!m_doc) return std::nullopt;
    xmlNode* found = p.first(m_doc.get(), nullptr);
    if (!found) return std::nullopt;
    return XmlNode(m_doc, found);
}

XmlNodeList XmlDocument::selectNodes(const QString& path) const {
    const XmlPath& p = parsePath(path);
    XmlNodeList list;
    if (!m_doc) return list;
    list.m_doc = m_doc;
    list.m_nodes = p.select(m_doc.get(), nullptr);
    return list;
}

}  // namespace qel::automation
