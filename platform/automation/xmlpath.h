#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

typedef struct _xmlNode xmlNode;
typedef struct _xmlDoc xmlDoc;

namespace qel::automation {

// The small location paths the feed reader uses, matched against qualified
// names as written in the document (prefix included, namespace URIs
// ignored), since XPath 1.0 cannot name a default-namespace element without a
// prefix. Forms: an optional leading "/", child steps "name" or
// "name[@attr='value']" (either quote), and an optional final "/@attr".
class XmlPath {
public:
    struct Step {
        QByteArray name;
        QByteArray attribute;  // empty: no predicate
        QByteArray value;
    };

    // nullopt for anything outside the forms above.
    static std::optional<XmlPath> parse(const QString& text);

    // Matching nodes in document order; at most `limit` (0 = all). A
    // relative path starts at `context`; an absolute one (or a null context)
    // at the document.
    QList<xmlNode*> select(xmlDoc* doc, xmlNode* context, int limit = 0) const;
    // The first of them; null when none.
    xmlNode* first(xmlDoc* doc, xmlNode* context) const;

    bool absolute = false;
    QList<Step> steps;
    QByteArray finalAttribute;  // empty: the path ends at an element
};

// The name as written in the document: "prefix:local" or "local".
QByteArray qualifiedName(const xmlNode* node);

}  // namespace qel::automation
