#pragma once
#include "automationerror.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>

typedef struct _xmlNode xmlNode;
typedef struct _xmlDoc xmlDoc;

namespace qel::automation {

class XmlNodeList;

// A node of a loaded document. It keeps its document alive, so it stays
// usable after the document object loads another text or goes away.
class XmlNode {
public:
    // The first node the path selects below this node; nullopt when none.
    // A path outside the supported forms throws Error.
    std::optional<XmlNode> selectSingleNode(const QString& path) const;
    // The text content as written (an element's text, an attribute's value).
    QString nodeTypedValue() const;
    QString nodeName() const;

private:
    friend class XmlDocument;
    friend class XmlNodeList;
    XmlNode(std::shared_ptr<xmlDoc> doc, xmlNode* node) : m_doc(std::move(doc)), m_node(node) {}
    std::shared_ptr<xmlDoc> m_doc;
    xmlNode* m_node;
};

class XmlNodeList {
public:
    int length() const { return int(m_nodes.size()); }
    // 0-based; nullopt outside the list.
    std::optional<XmlNode> item(int index) const;

private:
    friend class XmlDocument;
    std::shared_ptr<xmlDoc> m_doc;
    QList<xmlNode*> m_nodes;
};

// An XML document over libxml2. Loading never reads a file or the network:
// no external subset, no external entities, and a text that still declares
// a document type does not load at all. Nor does a text whose attributes
// would make the parser's work grow with their square (libxml2 compares and
// appends each attribute against all before it on its element).
class XmlDocument {
public:
    static constexpr int32_t kErrBadPath = static_cast<int32_t>(0x80004005u);
    // Attributes (namespace declarations included) on one element, and
    // pairs of attributes on one element summed over the document.
    static constexpr int kMaxAttributes = 4096;
    static constexpr qint64 kMaxAttributePairs = 16'000'000;

    XmlDocument();
    ~XmlDocument();

    // Parses the text (its declared encoding is ignored: it is text already).
    // false leaves the document empty. The text given as an rvalue is freed
    // before the tree is built.
    bool loadXML(const QString& text);
    bool loadXML(QString&& text);
    // The document as text; "" until a text has loaded.
    QString xml() const;
    bool isLoaded() const { return bool(m_doc); }
    // The root element; nullopt when nothing has loaded.
    std::optional<XmlNode> documentElement() const;

    // Whether the attributes of this UTF-8 text stay within the limits above;
    // exact for well-formed text.
    static bool attributesWithinLimits(const char* text, qsizetype size);

    std::optional<XmlNode> selectSingleNode(const QString& path) const;
    XmlNodeList selectNodes(const QString& path) const;

private:
    bool loadUtf8(const QByteArray& utf8);

    std::shared_ptr<xmlDoc> m_doc;
    mutable std::optional<QString> m_xml;
};

}  // namespace qel::automation
