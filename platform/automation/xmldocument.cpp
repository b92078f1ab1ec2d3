#include "xmldocument.h"

#include "xmlpath.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <mutex>

namespace qel::automation {

namespace {

void initLibxmlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

XmlPath parsePath(const QString& path) {
    auto p = XmlPath::parse(path);
    if (!p)
        throw Error(XmlDocument::kErrBadPath,
                    QStringLiteral("The path is not supported: ") + path.left(200));
    return *p;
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
    const QList<xmlNode*> found = parsePath(path).select(m_doc.get(), m_node, 1);
    if (found.isEmpty()) return std::nullopt;
    return XmlNode(m_doc, found.front());
}

QString XmlNode::nodeTypedValue() const {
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
    m_doc.reset();
    m_xml.reset();
    const QByteArray utf8 = source.toUtf8();
    if (utf8.isEmpty()) return false;

    std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> ctxt(xmlNewParserCtxt(),
                                                                    xmlFreeParserCtxt);
    if (!ctxt) return false;
    ctxt->sax->resolveEntity = refuseEntity;
    ctxt->sax->externalSubset = ignoreExternalSubset;
    // No NOENT, DTDLOAD, DTDATTR or XINCLUDE: nothing outside the text is read.
    const int options =
        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC;
    xmlDocPtr d = xmlCtxtReadMemory(ctxt.get(), utf8.constData(), int(utf8.size()), nullptr,
                                    "UTF-8", options);
    if (!d) return false;
    if (d->intSubset || d->extSubset || !xmlDocGetRootElement(d)) {
        xmlFreeDoc(d);
        return false;
    }
    m_doc.reset(d, xmlFreeDoc);
    return true;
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
    const XmlPath p = parsePath(path);
    if (!m_doc) return std::nullopt;
    const QList<xmlNode*> found = p.select(m_doc.get(), nullptr, 1);
    if (found.isEmpty()) return std::nullopt;
    return XmlNode(m_doc, found.front());
}

XmlNodeList XmlDocument::selectNodes(const QString& path) const {
    const XmlPath p = parsePath(path);
    XmlNodeList list;
    if (!m_doc) return list;
    list.m_doc = m_doc;
    list.m_nodes = p.select(m_doc.get(), nullptr);
    return list;
}

}  // namespace qel::automation
