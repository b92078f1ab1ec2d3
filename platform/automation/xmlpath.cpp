/*
 * Parses a small path syntax into steps and walks a libxml2 tree to find the elements or
 * attributes it names. parse turns the text into an XmlPath: an absolute flag, a list of Steps
 * that may each carry an attribute predicate, and an optional final attribute. select and first
 * then run the recursive walk from the document or a context node. Each step is matched only
 * against the children of the node that matched the step before it. Names compare as written,
 * prefix:local, so namespace URIs play no part. The walk stops as soon as the take callback
 * returns false, which is how first stops after one hit and select keeps to its limit.
 */
#include "xmlpath.h"

#include <libxml/tree.h>

namespace qel::automation {

namespace {

// The first character of a name, or of a part after a colon, may be a letter, an underscore or any
// byte from 0x80 up, so UTF-8 multibyte sequences pass byte by byte. Later characters may also be
// digits, hyphens and dots.
bool isNameChar(char c, bool first) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
        static_cast<unsigned char>(c) >= 0x80)
        return true;
    return !first && ((c >= '0' && c <= '9') || c == '-' || c == '.');
}

// A name with at most one colon, neither part empty.
bool readName(const QByteArray& s, qsizetype& i, QByteArray& out) {
    // Moves i past the name. For "a:b" the colon resets partStart, so "b" must again start with a
    // non-digit. ":a", "a:" and "a:b:c" all fail, as does a name that starts at a non-name
    // character. On failure i may be left mid-name, but every caller then gives up.
    const qsizetype start = i;
    bool partStart = true;
    int colons = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == ':') {
            if (partStart || ++colons > 1) return false;
            partStart = true;
        } else if (isNameChar(c, partStart)) {
            partStart = false;
        } else {
            break;
        }
        ++i;
    }
    if (partStart) return false;
    out = s.mid(start, i - start);
    return true;
}

// qualifiedName(node) == name, without building the name.
bool hasQualifiedName(const xmlNode* node, const QByteArray& name) {
    // With prefix "dc" and name "dc:title", the prefix check passes, rest becomes "title" and is
    // compared with the local name. A node without a prefix needs the whole name to equal its
    // local name, so "dc:title" cannot match an unprefixed title.
    const char* local = reinterpret_cast<const char*>(node->name);
    const char* prefix =
        node->ns && node->ns->prefix ? reinterpret_cast<const char*>(node->ns->prefix) : nullptr;
    QByteArrayView rest(name);
    if (prefix) {
        const QByteArrayView p(prefix);
        if (!rest.startsWith(p) || rest.size() <= p.size() || rest[p.size()] != ':') return false;
        rest = rest.sliced(p.size() + 1);
    }
    return local && rest == QByteArrayView(local);
}

const xmlAttr* findAttribute(const xmlNode* element, const QByteArray& name) {
    for (const xmlAttr* a = element->properties; a; a = a->next)
        if (hasQualifiedName(reinterpret_cast<const xmlNode*>(a), name)) return a;
    return nullptr;
}

bool attributeEquals(const xmlAttr* a, const QByteArray& value) {
    // xmlNodeGetContent returns a newly allocated copy of the attribute's text, which is freed
    // below. A null result counts as equal only to an empty expected value.
    xmlChar* v = xmlNodeGetContent(reinterpret_cast<const xmlNode*>(a));
    const bool same = v ? value == reinterpret_cast<const char*>(v) : value.isEmpty();
    xmlFree(v);
    return same;
}

bool stepMatches(const xmlNode* n, const XmlPath::Step& step) {
    // Only element nodes can match a step, so text, comments and other children are skipped. A
    // predicate needs the attribute to exist and its text to equal value exactly.
    if (n->type != XML_ELEMENT_NODE || !hasQualifiedName(n, step.name)) return false;
    if (step.attribute.isEmpty()) return true;
    const xmlAttr* a = findAttribute(n, step.attribute);
    return a && attributeEquals(a, step.value);
}

}  // namespace

QByteArray qualifiedName(const xmlNode* node) {
    QByteArray name(reinterpret_cast<const char*>(node->name));
    // Only element and attribute nodes get their prefix added; other node types return the bare
    // name.
    if ((node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE) && node->ns &&
        node->ns->prefix)
        name.prepend(QByteArray(reinterpret_cast<const char*>(node->ns->prefix)) + ':');
    return name;
}

std::optional<XmlPath> XmlPath::parse(const QString& text) {
    // Works on UTF-8 bytes so that readName can test one byte at a time.
    // "/feed/entry[@type='x']/@href" gives absolute, the steps feed and entry (with attribute type
    // and value x), and finalAttribute href. A trailing "/" fails, because the loop then needs
    // another name.
    const QByteArray s = text.toUtf8();
    XmlPath p;
    qsizetype i = 0;
    if (s.startsWith('/')) {
        p.absolute = true;
        ++i;
    }
    for (;;) {
        if (i < s.size() && s[i] == '@') {
            // The final attribute step; it needs an element step before it.
            ++i;
            // An attribute with no element step before it fails, as in "@a" or "/@a". Any text
            // after the attribute name also fails.
            if (p.steps.isEmpty() || !readName(s, i, p.finalAttribute) || i != s.size())
                return std::nullopt;
            return p;
        }
        Step step;
        if (!readName(s, i, step.name)) return std::nullopt;
        if (i < s.size() && s[i] == '[') {
            if (++i >= s.size() || s[i] != '@') return std::nullopt;
            ++i;
            if (!readName(s, i, step.attribute)) return std::nullopt;
            if (i >= s.size() || s[i] != '=') return std::nullopt;
            if (++i >= s.size() || (s[i] != '\'' && s[i] != '"')) return std::nullopt;
            const char quote = s[i++];
            // The value runs to the next matching quote and has no escapes, so it cannot contain
            // that quote. An empty value such as '' is allowed.
            const qsizetype close = s.indexOf(quote, i);
            if (close < 0) return std::nullopt;
            step.value = s.mid(i, close - i);
            i = close + 1;
            if (i >= s.size() || s[i] != ']') return std::nullopt;
            ++i;
        }
        p.steps.append(step);
        if (i == s.size()) return p;
        // Anything other than "/" after a step fails, for example "a b" or "a[@x='1']c".
        if (s[i] != '/') return std::nullopt;
        ++i;
    }
}

namespace {

// Hands take() each node the path selects below parent, in document order
// (depth-first over the steps, as each goes only to children), until take()
// says stop; false then.
template <typename Take>
bool walk(const XmlPath& path, xmlNode* parent, qsizetype depth, Take& take) {
    // A context that is not an element or the document has no children to search, so it yields
    // nothing.
    if (parent->type != XML_ELEMENT_NODE && parent->type != XML_DOCUMENT_NODE) return true;
    for (xmlNode* n = parent->children; n; n = n->next) {
        // A path from parse always holds at least one step, so steps[0] exists on the first call.
        if (!stepMatches(n, path.steps[depth])) continue;
        if (depth + 1 < path.steps.size()) {
            // Descending into each match before moving on to its next sibling keeps the results in
            // document order.
            if (!walk(path, n, depth + 1, take)) return false;
        } else if (path.finalAttribute.isEmpty()) {
            if (!take(n)) return false;
        } else if (const xmlAttr* a = findAttribute(n, path.finalAttribute)) {
            if (!take(reinterpret_cast<xmlNode*>(const_cast<xmlAttr*>(a)))) return false;
        }
    }
    return true;
}

xmlNode* startOf(const XmlPath& path, xmlDoc* doc, xmlNode* context) {
    // The document is passed as a node. walk sees its XML_DOCUMENT_NODE type and searches its
    // top-level children.
    return (path.absolute || !context) ? reinterpret_cast<xmlNode*>(doc) : context;
}

}  // namespace

QList<xmlNode*> XmlPath::select(xmlDoc* doc, xmlNode* context, int limit) const {
    QList<xmlNode*> out;
    if (!doc) return out;
    // Once the list reaches limit, returning false stops the whole walk; with a limit of 0 or less
    // it runs to the end. For limit 2, the second append returns false and no third node is
    // visited.
    auto take = [&](xmlNode* n) {
        out.append(n);
        return limit <= 0 || out.size() < limit;
    };
    walk(*this, startOf(*this, doc, context), 0, take);
    return out;
}

xmlNode* XmlPath::first(xmlDoc* doc, xmlNode* context) const {
    xmlNode* found = nullptr;
    if (!doc) return found;
    auto take = [&](xmlNode* n) {
        // Returning false at once keeps only the first match in document order.
        found = n;
        return false;
    };
    walk(*this, startOf(*this, doc, context), 0, take);
    return found;
}

}  // namespace qel::automation
