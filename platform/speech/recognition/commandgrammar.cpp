#include "commandgrammar.h"

#include "grammarxml.h"
#include "phrasespelling.h"
#include "recodecoder.h"

#include <QFile>

namespace qel::speech {

CommandGrammar::CommandGrammar(RecoDecoder& decoder) : m_decoder(decoder) {}

CommandGrammar::Rule* CommandGrammar::find(const QString& name) {
    for (Rule& r : m_rules) {
        if (r.live.name == name) return &r;
    }
    return nullptr;
}

const CommandGrammar::Rule* CommandGrammar::find(const QString& name) const {
    return const_cast<CommandGrammar*>(this)->find(name);
}

RuleLookup CommandGrammar::lookup() const {
    return [this](const QString& name) -> const GrammarRule* {
        const Rule* found = find(name);
        return found ? &found->live : nullptr;
    };
}

RecoStatus CommandGrammar::getRule(const QString& name, bool create, bool topLevel,
                                   bool activeAttribute) {
    if (find(name)) return RecoStatus::Ok;
    if (!create || name.isEmpty()) return RecoStatus::RuleNotFound;
    Rule rule;
    rule.live.name = name;
    rule.live.topLevel = topLevel;
    rule.live.activeAttribute = topLevel && activeAttribute;
    rule.pending = rule.live.body;
    m_rules.push_back(std::move(rule));
    return RecoStatus::Ok;
}

bool CommandGrammar::hasRule(const QString& name) const {
    return find(name) != nullptr;
}

QStringList CommandGrammar::ruleNames() const {
    QStringList names;
    for (const Rule& r : m_rules) names << r.live.name;
    return names;
}

RecoStatus CommandGrammar::addItem(const QString& name, const QStringList& words) {
    Rule* rule = find(name);
    if (!rule) return RecoStatus::RuleNotFound;
    if (words.isEmpty()) return RecoStatus::InvalidWord;
    GrammarNode item{GrammarNode::Sequence, {}, {}};
    for (const QString& w : words) {
        if (RecoStatus s = m_decoder.addWord(w); s != RecoStatus::Ok) return s;
        item.children.push_back({GrammarNode::Word, w, {}});
    }
    rule->pending.children.push_back(std::move(item));
    return RecoStatus::Ok;
}

RecoStatus CommandGrammar::clearRule(const QString& name) {
    Rule* rule = find(name);
    if (!rule) return RecoStatus::RuleNotFound;
    rule->pending.children.clear();
    return RecoStatus::Ok;
}

RecoStatus CommandGrammar::commit() {
    std::vector<GrammarNode> before;
    for (Rule& r : m_rules) {
        before.push_back(r.live.body);
        r.live.body = r.pending;
    }
    const RecoStatus s = rebuild();
    if (s != RecoStatus::Ok) {
        // The decoder keeps the last good grammar, and so do we.
        for (size_t i = 0; i < m_rules.size(); ++i) m_rules[i].live.body = before[i];
    }
    return s;
}

RecoStatus CommandGrammar::setRuleState(const QString& name, bool active) {
    Rule* rule = find(name);
    if (!rule) return RecoStatus::RuleNotFound;
    if (!rule->live.topLevel) return RecoStatus::NotTopLevelRule;
    if (rule->active == active) return RecoStatus::Ok;
    rule->active = active;
    const RecoStatus s = rebuild();
    if (s != RecoStatus::Ok) rule->active = !active;
    return s;
}

RecoStatus CommandGrammar::setAllRulesState(bool active) {
    std::vector<bool> before;
    for (Rule& r : m_rules) {
        before.push_back(r.active);
        if (r.live.topLevel && r.live.activeAttribute) r.active = active;
    }
    const RecoStatus s = rebuild();
    if (s != RecoStatus::Ok) {
        for (size_t i = 0; i < m_rules.size(); ++i) m_rules[i].active = before[i];
    }
    return s;
}

bool CommandGrammar::anyRuleActive() const {
    for (const Rule& r : m_rules) {
        if (r.active) return true;
    }
    return false;
}

bool CommandGrammar::ruleActive(const QString& name) const {
    const Rule* rule = find(name);
    return rule && rule->active;
}

RecoStatus CommandGrammar::loadFile(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = file.errorString();
        return RecoStatus::FileNotFound;
    }
    return loadXml(file.readAll(), error);
}

RecoStatus CommandGrammar::loadXml(const QByteArray& data, QString* error) {
    QStringList codeRules;
    for (const Rule& r : m_rules) {
        if (!r.fromFile) codeRules << r.live.name;
    }
    XmlGrammar grammar = readXmlGrammar(data, codeRules);
    auto failed = [&](RecoStatus s, const QString& why) {
        if (error) *error = why;
        return s;
    };
    if (grammar.status != RecoStatus::Ok) return failed(grammar.status, grammar.error);
    for (const GrammarRule& r : grammar.rules) {
        if (codeRules.contains(r.name))
            return failed(RecoStatus::BadGrammar,
                          QStringLiteral("rule \"%1\" already exists").arg(r.name));
        QStringList words;
        collectWords(r.body, words);
        for (const QString& w : words) {
            if (RecoStatus s = m_decoder.addWord(w); s != RecoStatus::Ok)
                return failed(s, QStringLiteral("word \"%1\": %2").arg(w, recoStatusText(s)));
        }
    }
    // Swap the file's rules in; put the old ones back if the decoder refuses.
    std::vector<Rule> before = m_rules;
    std::erase_if(m_rules, [](const Rule& r) { return r.fromFile; });
    for (GrammarRule& r : grammar.rules) {
        Rule rule;
        rule.live = std::move(r);
        rule.pending = rule.live.body;
        rule.fromFile = true;
        m_rules.push_back(std::move(rule));
    }
    // A file whose rules reach too far is refused whole, even while inactive.
    for (const Rule& r : m_rules) {
        if (!r.fromFile) continue;
        FsgGraph probe;
        const RecoStatus s = buildFsgGraph({&r.live}, lookup(), probe);
        if (s != RecoStatus::Ok) {
            const QString why =
                QStringLiteral("rule \"%1\": %2").arg(r.live.name, recoStatusText(s));
            m_rules = std::move(before);
            return failed(s, why);
        }
    }
    if (RecoStatus s = rebuild(); s != RecoStatus::Ok) {
        m_rules = std::move(before);
        rebuild();
        return failed(s, recoStatusText(s));
    }
    return RecoStatus::Ok;
}

RecoStatus CommandGrammar::rebuild() {
    std::vector<const GrammarRule*> active;
    for (const Rule& r : m_rules) {
        if (r.active && r.live.topLevel) active.push_back(&r.live);
    }
    FsgGraph graph;
    const RecoStatus s = buildFsgGraph(active, lookup(), graph);
    if (s != RecoStatus::Ok) return s;
    return m_decoder.setCommands(graph);
}

QStringList CommandGrammar::spell(const QStringList& heard) const {
    std::vector<const GrammarRule*> active;
    for (const Rule& r : m_rules) {
        if (r.active && r.live.topLevel) active.push_back(&r.live);
    }
    return spellAsGrammar(active, lookup(), heard);
}

}  // namespace qel::speech
