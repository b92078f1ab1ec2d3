#pragma once
#include "grammarrules.h"
#include "recoevents.h"

#include <QHash>
#include <QStringList>

#include <vector>

namespace qel::speech {

class RecoDecoder;

// A command grammar over one decoder: rules made in code (dynamic rules, whose
// items are word sequences from the rule's start to its end) and the rules of
// one loaded XML file. Edits to rules take effect at commit(); rule states and
// a loaded file at once. Only active top-level rules reach the decoder, and
// the decoder's grammar is built again only when what they say has changed.
class CommandGrammar {
public:
    explicit CommandGrammar(RecoDecoder& decoder);

    // Finds a rule by its exact name; with `create`, makes a missing one in
    // code, top-level or not, with or without the active attribute.
    RecoStatus getRule(const QString& name, bool create, bool topLevel = true,
                       bool activeAttribute = false);
    bool hasRule(const QString& name) const;
    QStringList ruleNames() const;

    // Adds one item: the words in order, from the rule's start to its end.
    // Each word is checked against the dictionary and given a pronunciation
    // when missing; when that fails the rule is unchanged.
    RecoStatus addItem(const QString& rule, const QStringList& words);
    RecoStatus clearRule(const QString& rule);
    // Forgets rules at once, committed or not; the decoder's grammar follows.
    RecoStatus removeRules(const QStringList& rules);
    RecoStatus commit();

    RecoStatus setRuleState(const QString& rule, bool active);
    // Several rules at once, with one change of the decoder's grammar; on a
    // failure none changes.
    RecoStatus setRulesState(const QStringList& rules, bool active);
    // Every top-level rule that has the active attribute, from code or file.
    RecoStatus setAllRulesState(bool active);
    bool ruleActive(const QString& rule) const;
    bool anyRuleActive() const;

    // Replaces the rules of the previous file; a file that fails to load
    // changes nothing. Its rules start inactive.
    RecoStatus loadFile(const QString& path, QString* error = nullptr);
    RecoStatus loadXml(const QByteArray& data, QString* error = nullptr);

    // The heard words of a command as the active rules spell them.
    QStringList spell(const QStringList& heard) const;

private:
    struct Rule {
        GrammarRule live;     // what the decoder has
        GrammarNode pending;  // edits not yet committed
        bool edited = false;  // pending may differ from live
        bool fromFile = false;
        bool active = false;
        quint64 revision = 0;  // new whenever live changes
        QStringList refs;      // rules live refers to, each once
    };

    Rule* find(const QString& name);
    const Rule* find(const QString& name) const;
    void setLive(Rule& rule, GrammarNode body);
    void reindex();
    // The active top-level rules and every rule they reach, as revisions.
    std::vector<quint64> activeRevisions() const;
    RecoStatus rebuild();
    RuleLookup lookup() const;

    RecoDecoder& m_decoder;
    std::vector<Rule> m_rules;
    QHash<QString, size_t> m_index;  // rule name -> position in m_rules
    quint64 m_revisions = 0;
    // What the decoder's grammar was last built from; empty: no grammar.
    std::vector<quint64> m_built;
};

}  // namespace qel::speech
