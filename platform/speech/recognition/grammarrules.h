#pragma once
#include "recodecoder.h"
#include "recoevents.h"

#include <QString>

#include <functional>
#include <vector>

namespace qel::speech {

// A rule's content: words, sequences, alternatives, optional parts and
// references to other rules.
struct GrammarNode {
    enum Kind { Word, Sequence, Choice, Optional, RuleRef };
    Kind kind = Sequence;
    QString text;  // the word, or the name of the rule referred to
    std::vector<GrammarNode> children;
};

struct GrammarRule {
    QString name;
    bool topLevel = false;
    // A top-level rule that a state change of all rules reaches (TOPLEVEL="ACTIVE").
    bool activeAttribute = false;
    GrammarNode body{GrammarNode::Choice, {}, {}};
};

// Rule references are expanded in place, so a grammar can grow without bound
// from a short file: the expansion stops here.
constexpr int kMaxGrammarSize = 200000;  // states plus arcs
constexpr int kMaxRuleDepth = 32;

// Looks up a rule by name among the grammar's rules; null when missing.
using RuleLookup = std::function<const GrammarRule*(const QString& name)>;

// Builds the decoder grammar of the given top-level rules: one start and one
// final state, every rule a path between them.
RecoStatus buildFsgGraph(const std::vector<const GrammarRule*>& active, const RuleLookup& lookup,
                         FsgGraph& out);

// Every word of a node and the rules it refers to, in order.
void collectWords(const GrammarNode& node, QStringList& words);
void collectRuleRefs(const GrammarNode& node, QStringList& names);

}  // namespace qel::speech
