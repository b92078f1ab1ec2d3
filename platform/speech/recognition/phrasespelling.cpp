/*
 * Recovers the grammar's own spelling of a phrase the decoder heard in lower case. spellAsGrammar
 * tries the active rules in order with one shared Speller. Speller matches a node at a position in
 * the heard words and returns each position where the match can end, with the words taken on the
 * way, memoising by node address and position. Only a match that ends exactly after the last heard
 * word supplies a spelling. Speller keeps references to the lookup and the heard words, so both
 * must outlive it.
 */
#include "phrasespelling.h"

#include <map>
#include <utility>

namespace qel::speech {

namespace {

// Where a part of a rule can end after the heard word at `pos`, each end with
// the spelling of the first path that reaches it. Each node is matched once
// per position, so the work stays in proportion to the grammar's size times
// the phrase's length.
class Speller {
public:
    using Ends = std::vector<std::pair<int, QStringList>>;

    Speller(const RuleLookup& lookup, const QStringList& heard)
        : m_lookup(lookup), m_heard(heard) {}

    Ends match(const GrammarNode& node, int pos) {
        switch (node.kind) {
            case GrammarNode::Word:
                // The comparison ignores case, but the grammar's text is kept: heard "paris"
                // against node "Paris" gives end pos+1 with the word "Paris".
                if (pos < m_heard.size() &&
                    m_heard[pos].compare(node.text, Qt::CaseInsensitive) == 0)
                    return {{pos + 1, {node.text}}};
                return {};
            case GrammarNode::RuleRef: {
                const GrammarRule* rule = m_lookup(node.text);
                // An unknown name or too many open references gives no ends. This is how a rule
                // that reaches itself stops instead of recursing forever.
                if (!rule || m_depth >= kMaxRuleDepth) return {};
                ++m_depth;
                Ends ends = remembered(rule->body, pos);
                --m_depth;
                return ends;
            }
            default:
                return remembered(node, pos);
        }
    }

private:
    Ends remembered(const GrammarNode& node, int pos) {
        // The key uses the node's address, so the grammar must not move while the Speller is in
        // use.
        const auto key = std::make_pair(&node, pos);
        if (auto it = m_memo.find(key); it != m_memo.end()) return it->second;
        Ends ends;
        switch (node.kind) {
            case GrammarNode::Sequence:
                ends = sequence(node.children, pos);
                break;
            // Children are tried in order, so for a shared end the earlier alternative's spelling
            // wins.
            case GrammarNode::Choice:
                for (const GrammarNode& child : node.children)
                    for (auto& [end, words] : match(child, pos)) add(ends, end, std::move(words));
                break;
            case GrammarNode::Optional:
                // The skip is added first, so staying at pos keeps the empty spelling.
                add(ends, pos, {});
                for (auto& [end, words] : sequence(node.children, pos))
                    add(ends, end, std::move(words));
                break;
            default:
                // Handles Word and RuleRef nodes that are handed here directly.
                ends = match(node, pos);
                break;
        }
        return m_memo.emplace(key, std::move(ends)).first->second;
    }

    Ends sequence(const std::vector<GrammarNode>& parts, int pos) {
        // For example, with parts "turn", O("the") and "light" and heard "turn light", the
        // frontier goes {0:[]} → {1:[turn]} → {1:[turn]} (the option is skipped) → {2:[turn,
        // light]}.
        Ends frontier{{pos, {}}};
        for (const GrammarNode& part : parts) {
            Ends next;
            for (const auto& [at, words] : frontier)
                for (auto& [end, more] : match(part, at)) add(next, end, words + more);
            frontier = std::move(next);
            // Once no path survives, the remaining parts cannot match, so they are not tried.
            if (frontier.empty()) break;
        }
        return frontier;
    }

    // The scan is linear, and ends are positions from 0 to the phrase length, so each list stays
    // short.
    static void add(Ends& ends, int end, QStringList words) {
        for (const auto& e : ends)
            if (e.first == end) return;  // the first path keeps its spelling
        ends.emplace_back(end, std::move(words));
    }

    const RuleLookup& m_lookup;
    const QStringList& m_heard;
    int m_depth = 0;
    // Shared across every rule that spellAsGrammar tries, so sub-rules reached from several rules
    // are matched only once.
    std::map<std::pair<const GrammarNode*, int>, Ends> m_memo;
};

}  // namespace

QStringList spellAsGrammar(const std::vector<const GrammarRule*>& active, const RuleLookup& lookup,
                           const QStringList& heard) {
    // Empty and overlong phrases come back unchanged without any matching.
    if (heard.isEmpty() || heard.size() > kMaxSpelledWords) return heard;
    Speller speller(lookup, heard);
    for (const GrammarRule* rule : active) {
        // A rule that matches only a prefix of the heard words is passed over.
        for (auto& [end, words] : speller.match(rule->body, 0))
            if (end == heard.size()) return words;
    }
    return heard;
}

}  // namespace qel::speech
