/*
 * Turns grammar rules into the decoder's finite-state graph in two passes: Measure works out from
 * each rule's text the states, arcs and visits its in-place expansion would take and its longest
 * chain of references, then FsgBuilder makes the graph. buildFsgGraph and checkRules each use one
 * Measure, which remembers each rule's cost by pointer, so a rule expanded in many places is
 * measured once. Measure counts what the builder adds, case by case, so a grammar over the limits
 * is refused before building starts.
 */
#include "grammarrules.h"

#include <QHash>
#include <QSet>
#include <QStringList>

namespace qel::speech {

namespace {

// What expanding a rule costs, worked out from its text: each rule is
// measured once and its cost reused wherever it is referred to.
class Measure {
public:
    // Costs add up: a caller sums them for each place a rule is expanded.
    struct Cost {
        qint64 states = 0;
        qint64 arcs = 0;
        qint64 steps = 0;  // elements visited
        int depth = 0;     // rules in the longest chain of references
        // Two limits, what the graph would hold and the work done to make it; a chain of
        // references to rules with empty bodies adds steps but nothing to the graph.
        bool over() const { return states + arcs > kMaxGrammarSize || steps > kMaxGrammarSize; }
        void add(const Cost& c) {
            states += c.states;
            arcs += c.arcs;
            steps += c.steps;
            // Depth is the longest chain, not a sum: two references side by side make no longer
            // chain.
            depth = std::max(depth, c.depth);
        }
    };

    explicit Measure(const RuleLookup& lookup) : m_lookup(lookup) {}

    // depth is how many rules lie above this one. Example: a remembered rule with depth 3 reached
    // at depth 30 gives 33, over 32, as measuring it afresh would, its third rule sitting at depth
    // 32.
    RecoStatus rule(const GrammarRule* rule, Cost& out, int depth = 0) {
        if (auto it = m_done.constFind(rule); it != m_done.constEnd()) {
            if (depth + it->depth > kMaxRuleDepth) return RecoStatus::GrammarTooLarge;
            out = *it;
            return RecoStatus::Ok;
        }
        // Meeting a rule still being measured means it refers to itself through some chain.
        if (m_open.contains(rule)) return RecoStatus::RecursiveRule;
        if (depth >= kMaxRuleDepth) return RecoStatus::GrammarTooLarge;
        m_open.insert(rule);
        Cost cost;
        const RecoStatus s = node(rule->body, cost, depth + 1);
        m_open.remove(rule);
        // A failed rule is not remembered.
        if (s != RecoStatus::Ok) return s;
        // The rule counts in its own chain: one that refers to none has depth 1.
        cost.depth += 1;
        m_done.insert(rule, cost);
        out = cost;
        return RecoStatus::Ok;
    }

private:
    // Example: a sequence of three words costs 2 states, 3 arcs and 4 steps, the 2 inner states
    // and 3 arcs the builder makes.
    RecoStatus node(const GrammarNode& n, Cost& c, int depth) {
        c.steps += 1;
        switch (n.kind) {
            case GrammarNode::Word:
                c.arcs += 1;
                break;
            case GrammarNode::Optional:
                // The empty arc that skips an optional part; then it is counted as a sequence.
                c.arcs += 1;
                [[fallthrough]];
            case GrammarNode::Sequence:
                // An empty sequence becomes one empty arc; n parts need n - 1 states between them.
                if (n.children.empty())
                    c.arcs += 1;
                else
                    c.states += qint64(n.children.size()) - 1;
                [[fallthrough]];
            case GrammarNode::Choice:
                for (const GrammarNode& child : n.children) {
                    if (RecoStatus s = node(child, c, depth); s != RecoStatus::Ok) return s;
                    // Checked after each child, so a huge choice stops early.
                    if (c.over()) return RecoStatus::GrammarTooLarge;
                }
                break;
            case GrammarNode::RuleRef: {
                const GrammarRule* target = m_lookup(n.text);
                if (!target) return RecoStatus::RuleNotFound;
                Cost sub;
                if (RecoStatus s = rule(target, sub, depth); s != RecoStatus::Ok) return s;
                // A rule referred to twice is measured once, but its cost is added twice, as the
                // builder expands it twice.
                c.add(sub);
                break;
            }
        }
        return c.over() ? RecoStatus::GrammarTooLarge : RecoStatus::Ok;
    }

    const RuleLookup& m_lookup;
    QHash<const GrammarRule*, Cost> m_done;
    QSet<const GrammarRule*> m_open;  // being measured: met again, it refers to itself
};

// Expands nodes in place into m_out, each between given from and to states, numbering new states
// from stateCount.
class FsgBuilder {
public:
    FsgBuilder(const RuleLookup& lookup, FsgGraph& out) : m_lookup(lookup), m_out(out) {}

    RecoStatus expand(const GrammarNode& node, int from, int to) {
        // Measured before, so these only hold against a measure gone wrong.
        if (m_out.stateCount + int(m_out.arcs.size()) > kMaxGrammarSize ||
            ++m_steps > kMaxGrammarSize)
            return RecoStatus::GrammarTooLarge;
        switch (node.kind) {
            case GrammarNode::Word:
                arc(from, to, node.text);
                return RecoStatus::Ok;
            case GrammarNode::Sequence:
                return sequence(node.children, from, to);
            // All children run between the same two states, so they are alternatives; an empty
            // choice adds no path.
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
                // m_stack starts with the top rule, so 32 names refuse a 33rd, matching Measure's
                // depth limit.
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
        // Every top-level rule is a path between the shared start and final states.
        m_stack = {rule.name};
        return expand(rule.body, m_out.start, m_out.final);
    }

private:
    // Example: [a, b, c] from 0 to 1 with stateCount 2 gives a 0→2, b 2→3, c 3→1 and leaves
    // stateCount at 4.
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
    qint64 m_steps = 0;
};

}  // namespace

RecoStatus buildFsgGraph(const std::vector<const GrammarRule*>& active, const RuleLookup& lookup,
                         FsgGraph& out) {
    out = FsgGraph{};
    // One Measure for all active rules, so shared rules are measured once; their totals are
    // checked before anything is built.
    Measure measure(lookup);
    Measure::Cost total;
    for (const GrammarRule* rule : active) {
        Measure::Cost cost;
        if (RecoStatus s = measure.rule(rule, cost); s != RecoStatus::Ok) return s;
        total.add(cost);
        if (total.over()) return RecoStatus::GrammarTooLarge;
    }
    // States 0 and 1 are shared by every rule, hence stateCount starts at 2.
    out.stateCount = 2;
    out.start = 0;
    out.final = 1;
    FsgBuilder builder(lookup, out);
    for (const GrammarRule* rule : active) {
        if (RecoStatus s = builder.rule(*rule); s != RecoStatus::Ok) {
            // A failed build leaves an empty graph, not a partial one.
            out = FsgGraph{};
            return s;
        }
    }
    // Only empty arcs: nothing can be said, so there is no grammar.
    bool anyWord = false;
    // No active rules, or rules whose items are all empty, leave no word arc.
    for (const FsgGraph::Arc& a : out.arcs) anyWord = anyWord || !a.word.isEmpty();
    if (!anyWord) out = FsgGraph{};
    return RecoStatus::Ok;
}

RecoStatus checkRules(const std::vector<const GrammarRule*>& rules, const RuleLookup& lookup,
                      int* failedRule) {
    // One Measure for all rules, so one reached from several is measured once; each given rule is
    // measured from depth 0.
    Measure measure(lookup);
    for (size_t i = 0; i < rules.size(); ++i) {
        Measure::Cost cost;
        if (RecoStatus s = measure.rule(rules[i], cost); s != RecoStatus::Ok) {
            if (failedRule) *failedRule = int(i);
            return s;
        }
    }
    return RecoStatus::Ok;
}

// Preorder with duplicates kept; only the node's own tree is walked, not the rules it refers to.
void collectWords(const GrammarNode& node, QStringList& words) {
    if (node.kind == GrammarNode::Word) words << node.text;
    for (const GrammarNode& child : node.children) collectWords(child, words);
}

void collectRuleRefs(const GrammarNode& node, QStringList& names) {
    // Duplicates are kept; CommandGrammar::setLive removes them.
    if (node.kind == GrammarNode::RuleRef) names << node.text;
    for (const GrammarNode& child : node.children) collectRuleRefs(child, names);
}

}  // namespace qel::speech
