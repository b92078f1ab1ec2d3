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
// from a short file: both what an expansion makes (states plus arcs) and the
// elements it visits to make them (references to rules that add nothing
// included) stop at this size.
constexpr int kMaxGrammarSize = 200000;
constexpr int kMaxRuleDepth = 32;

// Looks up a rule by name among the grammar's rules; null when missing.
using RuleLookup = std::function<const GrammarRule*(const QString& name)>;

// Builds the decoder grammar of the given top-level rules: one start and one
// final state, every rule a path between them. What it would cost is
// measured first, so a grammar over the limits is refused before any work.
RecoStatus buildFsgGraph(const std::vector<const GrammarRule*>& active, const RuleLookup& lookup,
                         FsgGraph& out);

// Measures each rule's expansion on its own, without building it: a rule
// that refers to itself or to a missing rule, or whose expansion is over the
// limits, fails. Each rule is measured once however often it is referred to,
// so this costs time in proportion to the rules' text. On a failure
// *failedRule (when given) is the index of the rule that failed.
RecoStatus checkRules(const std::vector<const GrammarRule*>& rules, const RuleLookup& lookup,
                      int* failedRule = nullptr);

// Every word of a node and the rules it refers to, in order.
void collectWords(const GrammarNode& node, QStringList& words);
void collectRuleRefs(const GrammarNode& node, QStringList& names);

}  // namespace qel::speech
