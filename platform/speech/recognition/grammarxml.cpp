/*
 * Parses an XML grammar document into named rules, or into a status and an error tagged with a
 * line number. readXmlGrammar first turns away input that looks compiled. Otherwise Reader walks
 * one QXmlStreamReader: read handles the GRAMMAR root and its RULE children, content turns element
 * content into GrammarNode trees recursively, and words splits text into Word nodes. Helpers that
 * return bool leave their reason in m_error, and fail reports it and empties the rules. References
 * are checked only after every rule is read, so a rule may refer to one defined later in the file.
 */
#include "grammarxml.h"

#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>

namespace qel::speech {

namespace {

class Reader {
public:
    explicit Reader(const QByteArray& data) : m_xml(data) {}

    XmlGrammar read(const QStringList& known) {
        XmlGrammar out;
        // The first readNext gives StartDocument, which nextElement passes over, so this lands on
        // the root element; a DTD before it stops here with m_error set.
        if (!nextElement())
            return fail(out, m_error.isEmpty() ? QStringLiteral("no grammar element") : m_error);
        if (!is(u"GRAMMAR")) return fail(out, QStringLiteral("the root element is not GRAMMAR"));
        QSet<QString> names;
        // At this level nextElement returns false on </GRAMMAR>. After content returns true the
        // reader sits on the RULE's end tag, so this call moves on to the next sibling.
        while (nextElement()) {
            if (!is(u"RULE")) {
                // Definitions, identifiers and the like carry nothing we use.
                m_xml.skipCurrentElement();
                continue;
            }
            GrammarRule rule;
            rule.name = attribute(u"NAME");
            if (rule.name.isEmpty()) return fail(out, QStringLiteral("a rule without a name"));
            if (names.contains(rule.name))
                return fail(out, QStringLiteral("rule \"%1\" twice").arg(rule.name));
            names.insert(rule.name);
            // An absent TOPLEVEL and an empty one are treated alike. "active" gives topLevel and
            // activeAttribute true, "Inactive" gives topLevel true and activeAttribute false, and
            // "yes" fails.
            const QString top = attribute(u"TOPLEVEL");
            if (!top.isEmpty()) {
                rule.activeAttribute = top.compare(u"ACTIVE", Qt::CaseInsensitive) == 0;
                if (!rule.activeAttribute && top.compare(u"INACTIVE", Qt::CaseInsensitive) != 0)
                    return fail(out, QStringLiteral("TOPLEVEL \"%1\"").arg(top));
                rule.topLevel = true;
            }
            // The rule's whole content becomes one node, pushed as a child of rule.body.
            GrammarNode seq;
            if (!content(seq, 0)) return fail(out, m_error);
            rule.body.children.push_back(std::move(seq));
            out.rules.push_back(std::move(rule));
        }
        // The loop also ends when nextElement fails or the stream breaks off, so the end of
        // GRAMMAR has to be told apart from an error here.
        if (m_xml.hasError() || !m_error.isEmpty())
            return fail(out, m_error.isEmpty() ? m_xml.errorString() : m_error);
        // Every reference must land somewhere.
        for (const QString& k : known) names << k;
        // Names from `known` were merged into the set just before this, so a reference may name a
        // rule defined outside this file. Matching is exact, not case-insensitive.
        for (const GrammarRule& r : out.rules) {
            QStringList refs;
            collectRuleRefs(r.body, refs);
            for (const QString& ref : refs) {
                if (!names.contains(ref))
                    return fail(out, QStringLiteral("RULEREF to unknown rule \"%1\"").arg(ref));
            }
        }
        return out;
    }

private:
    XmlGrammar fail(XmlGrammar& out, const QString& why) {
        out.status = RecoStatus::BadGrammar;
        out.error = QStringLiteral("line %1: %2").arg(m_xml.lineNumber()).arg(why);
        out.rules.clear();
        return out;
    }

    bool is(QStringView name) const { return m_xml.name().compare(name, Qt::CaseInsensitive) == 0; }

    // Scans linearly and returns the first attribute whose name matches in any case. A missing
    // attribute returns an empty string, the same as an empty value.
    QString attribute(QStringView name) const {
        for (const QXmlStreamAttribute& a : m_xml.attributes()) {
            if (a.name().compare(name, Qt::CaseInsensitive) == 0) return a.value().toString();
        }
        return {};
    }

    // Moves to the next start element at this level; false at the parent's end.
    bool nextElement() {
        // Text, comments and processing instructions between elements are passed over by the
        // default branch.
        while (!m_xml.atEnd()) {
            switch (m_xml.readNext()) {
                case QXmlStreamReader::StartElement:
                    return true;
                case QXmlStreamReader::EndElement:
                    return false;
                case QXmlStreamReader::DTD:
                    m_error = QStringLiteral("document type declarations are not accepted");
                    return false;
                case QXmlStreamReader::EntityReference:
                    m_error = QStringLiteral("undeclared entity");
                    return false;
                default:
                    break;
            }
        }
        return false;
    }

    // Reads the content of the current element into a sequence, up to its end.
    bool content(GrammarNode& seq, int depth) {
        // depth counts P, O and L elements nested inside a rule, with the rule's own content at 0.
        // This bounds the recursion below.
        if (depth > kMaxRuleDepth) {
            m_error = QStringLiteral("elements nested too deeply");
            return false;
        }
        while (!m_xml.atEnd()) {
            switch (m_xml.readNext()) {
                case QXmlStreamReader::Characters:
                    words(seq, m_xml.text());
                    break;
                // Only the current element's own end tag can arrive here, because child elements
                // are consumed by the recursive calls.
                case QXmlStreamReader::EndElement:
                    return true;
                case QXmlStreamReader::StartElement: {
                    GrammarNode child;
                    if (is(u"P")) {
                        child.kind = GrammarNode::Sequence;
                        if (!content(child, depth + 1)) return false;
                    } else if (is(u"O")) {
                        child.kind = GrammarNode::Optional;
                        if (!content(child, depth + 1)) return false;
                    } else if (is(u"L")) {
                        // Each part of a list is one choice; bare words are one each.
                        child.kind = GrammarNode::Choice;
                        // For example, <L>yes no<P>go on</P></L> gives three choices: "yes", "no"
                        // and the sequence "go on".
                        GrammarNode parts;
                        if (!content(parts, depth + 1)) return false;
                        child.children = std::move(parts.children);
                    } else if (is(u"RULEREF")) {
                        child.kind = GrammarNode::RuleRef;
                        child.text = attribute(u"NAME");
                        if (child.text.isEmpty()) {
                            m_error = QStringLiteral("RULEREF without NAME");
                            return false;
                        }
                        // Any content inside RULEREF is dropped, and the reader is left on its end
                        // tag so the loop goes on with the next sibling.
                        m_xml.skipCurrentElement();
                    } else {
                        m_error = QStringLiteral("element %1 is not supported").arg(m_xml.name());
                        return false;
                    }
                    seq.children.push_back(std::move(child));
                    break;
                }
                case QXmlStreamReader::DTD:
                case QXmlStreamReader::EntityReference:
                    m_error = QStringLiteral("entities are not accepted");
                    return false;
                default:
                    break;
            }
        }
        // Reaching here means the input ended before the element closed.
        if (m_xml.hasError()) m_error = m_xml.errorString();
        return false;
    }

    // Splits on runs of white space, so "  open   file " adds the two Word nodes "open" and
    // "file". Text that is only white space adds nothing.
    void words(GrammarNode& seq, QStringView text) {
        static const QRegularExpression space(QStringLiteral("\\s+"));
        for (const QString& w : text.toString().split(space, Qt::SkipEmptyParts))
            seq.children.push_back({GrammarNode::Word, w, {}});
    }

    // The single cursor shared by every method. Its position is the parser's only state besides
    // m_error.
    QXmlStreamReader m_xml;
    QString m_error;
};

bool looksBinary(const QByteArray& data) {
    // XML in UTF-16 holds NULs too, but starts with a byte order mark or "<".
    if (data.startsWith("\xff\xfe") || data.startsWith("\xfe\xff")) return false;
    // Covers UTF-16 without a byte order mark, where the first character "<" comes with a NUL byte
    // on one side.
    if (data.startsWith(QByteArray("<\0", 2)) || data.startsWith(QByteArray("\0<", 2)))
        return false;
    // A compiled grammar starts with a binary header; XML text has no NUL.
    return data.left(256).contains('\0');
}

}  // namespace

// The binary test runs before any parsing. That case returns BinaryGrammar with no rules, not
// BadGrammar.
XmlGrammar readXmlGrammar(const QByteArray& data, const QStringList& known) {
    if (looksBinary(data)) {
        XmlGrammar out;
        out.status = RecoStatus::BinaryGrammar;
        out.error = QStringLiteral("compiled grammar files are not supported");
        return out;
    }
    return Reader(data).read(known);
}

}  // namespace qel::speech
