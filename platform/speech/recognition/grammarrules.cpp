#include "grammarrules.h"

#include <QStringList>

namespace qel::speech {

namespace {

class FsgBuilder {
public:
    FsgBuilder(const RuleLookup& lookup, FsgGraph& out) : m_lookup(lookup), m_out(out) {}

    RecoStatus expand(const GrammarNode& node, int from, int to) {
        if (m_out.stateCount + int(m_out.arcs.size()) > kMaxGrammarSize)
            return RecoStatus::GrammarTooLarge;
        switch (node.kind) {
            case GrammarNode::Word:
                arc(from, to, node.text);
                return RecoStatus::Ok;
            case GrammarNode::Sequence:
                return sequence(node.children, from, to);
            case GrammarNode::Choice:
                for (const GrammarNode& child : node.children) {
                    if (RecoStatus s = expand(child, from, to); s != RecoStatus::Ok) return s;
                }
                return RecoStatus::Ok;
            case GrammarNode::Optional:
                arc(from, to, {});
                return sequence(node.children, from, to);
            case GrammarNode::RuleRef: {
                const GrammarRule* rule = m_lookup(node.text);
                if (!rule) return RecoStatus::RuleNotFound;
                if (m_stack.contains(rule->name)) return RecoStatus::RecursiveRule;
                if (m_stack.size() >= kMaxRuleDepth) return RecoStatus::GrammarTooLarge;
                m_stack << rule->name;
                const RecoStatus s = expand(rule->body, from, to);
                m_stack.removeLast();
                return s;
            }
        }
        return RecoStatus::BadGrammar;
    }

    RecoStatus rule(const GrammarRule& rule) {
        m_stack = {rule.name};
        return expand(rule.body, m_out.start, m_out.final);
    }

private:
    RecoStatus sequence(const std::vector<GrammarNode>& parts, int from, int to) {
        if (parts.empty()) {
            arc(from, to, {});
            return RecoStatus::Ok;
        }
        int at = from;
        for (size_t i = 0; i < parts.size(); ++i) {
            const int next = i + 1 == parts.size() ? to : m_out.stateCount++;
            if (RecoStatus s = expand(parts[i], at, next); s != RecoStatus::Ok) return s;
            at = next;
        }
        return RecoStatus::Ok;
    }

    void arc(int from, int to, const QString& word) { m_out.arcs.push_back({from, to, word}); }

    const RuleLookup& m_lookup;
    FsgGraph& m_out;
    QStringList m_stack;  // rules being expanded, to find a rule that refers to itself
};

}  // namespace

RecoStatus buildFsgGraph(const std::vector<const GrammarRule*>& active, const RuleLookup& lookup,
                         FsgGraph& out) {
    out = FsgGraph{};
    out.stateCount = 2;
    out.start = 0;
    out.final = 1;
    FsgBuilder builder(lookup, out);
    for (const GrammarRule* rule : active) {
        if (RecoStatus s = builder.rule(*rule); s != RecoStatus::Ok) {
            out = FsgGraph{};
            return s;
        }
    }
    // Only empty arcs: nothing can be said, so there is no grammar.
    bool anyWord = false;
    for (const FsgGraph::Arc& a : out.arcs) anyWord = anyWord || !a.word.isEmpty();
    if (!anyWord) out = FsgGraph{};
    return RecoStatus::Ok;
}

void collectWords(const GrammarNode& node, QStringList& words) {
    if (node.kind == GrammarNode::Word) words << node.text;
    for (const GrammarNode& child : node.children) collectWords(child, words);
}

void collectRuleRefs(const GrammarNode& node, QStringList& names) {
    if (node.kind == GrammarNode::RuleRef) names << node.text;
    for (const GrammarNode& child : node.children) collectRuleRefs(child, names);
}

}  // namespace qel::speech
