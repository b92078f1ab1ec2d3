/*
 * Keeps one command grammar as committed rule bodies plus uncommitted edits and turns the active
 * top-level rules into the decoder's graph. Every change that may reach the decoder goes through
 * rebuild(), which compares the revisions of all rules reachable from the active ones with those
 * last built and calls the decoder only when they differ. commit(), state changes and file loads
 * put their changes back when the rebuild fails, so the rules match the grammar the decoder still
 * holds. m_index holds positions in m_rules, so reindex() must follow any erase or wholesale
 * replacement of the rule list.
 */
#include "commandgrammar.h"

#include "grammarxml.h"
#include "phrasespelling.h"
#include "recodecoder.h"
#include "regularfile.h"

#include <QSet>

#include <limits>

namespace qel::speech {

namespace {

// Structural equality: same kind, text and children in the same order. commit() uses it so that an
// edit that ends where it began gets no new revision.
bool sameNode(const GrammarNode& a, const GrammarNode& b) {
    if (a.kind != b.kind || a.text != b.text || a.children.size() != b.children.size())
        return false;
    for (size_t i = 0; i < a.children.size(); ++i) {
        if (!sameNode(a.children[i], b.children[i])) return false;
    }
    return true;
}

}  // namespace

CommandGrammar::CommandGrammar(RecoDecoder& decoder) : m_decoder(decoder) {}

// The pointer points into m_rules, so it is good only until that vector next gains or loses an
// element.
CommandGrammar::Rule* CommandGrammar::find(const QString& name) {
    const auto it = m_index.constFind(name);
    return it == m_index.constEnd() ? nullptr : &m_rules[*it];
}

// Reuses the non-const lookup; nothing is changed through the cast.
const CommandGrammar::Rule* CommandGrammar::find(const QString& name) const {
    return const_cast<CommandGrammar*>(this)->find(name);
}

// Needed after every erase or replacement of m_rules, since positions shift; a name that appears
// twice keeps its later position.
void CommandGrammar::reindex() {
    m_index.clear();
    for (size_t i = 0; i < m_rules.size(); ++i) m_index.insert(m_rules[i].live.name, i);
}

// Revisions come from one counter for the whole grammar, so no two live bodies share a number and
// rebuild() can tell a changed rule by its revision alone.
void CommandGrammar::setLive(Rule& rule, GrammarNode body) {
    rule.live.body = std::move(body);
    rule.revision = ++m_revisions;
    QStringList refs;
    collectRuleRefs(rule.live.body, refs);
    refs.removeDuplicates();
    rule.refs = std::move(refs);
}

// Resolves names to live bodies only, so pending edits never reach measuring, building or
// spelling. The lambda holds this and must not outlive the grammar.
RuleLookup CommandGrammar::lookup() const {
    return [this](const QString& name) -> const GrammarRule* {
        const Rule* found = find(name);
        return found ? &found->live : nullptr;
    };
}

// An existing rule answers Ok whatever create, topLevel and activeAttribute say, and keeps its own
// settings; an empty name is never created.
RecoStatus CommandGrammar::getRule(const QString& name, bool create, bool topLevel,
                                   bool activeAttribute) {
    if (find(name)) return RecoStatus::Ok;
    if (!create || name.isEmpty()) return RecoStatus::RuleNotFound;
    Rule rule;
    rule.live.name = name;
    rule.live.topLevel = topLevel;
    // The active attribute only counts for top-level rules, so it is dropped otherwise.
    rule.live.activeAttribute = topLevel && activeAttribute;
    rule.revision = ++m_revisions;
    // A new rule starts inactive, with the empty choice both live and pending; nothing is rebuilt,
    // since an inactive rule changes no grammar.
    rule.pending = rule.live.body;
    m_rules.push_back(std::move(rule));
    m_index.insert(name, m_rules.size() - 1);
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
        // Words reach the decoder one at a time: when the third of three fails, the first two stay
        // added to it though the rule is unchanged.
        if (RecoStatus s = m_decoder.addWord(w); s != RecoStatus::Ok) return s;
        item.children.push_back({GrammarNode::Word, w, {}});
    }
    // pending is a choice, so each item becomes one more alternative sequence.
    rule->pending.children.push_back(std::move(item));
    rule->edited = true;
    return RecoStatus::Ok;
}

RecoStatus CommandGrammar::clearRule(const QString& name) {
    Rule* rule = find(name);
    if (!rule) return RecoStatus::RuleNotFound;
    // Only the pending alternatives go; the live body stays until commit().
    rule->pending.children.clear();
    rule->edited = true;
    return RecoStatus::Ok;
}

RecoStatus CommandGrammar::removeRules(const QStringList& names) {
    const QSet<QString> gone(names.cbegin(), names.cend());
    // Names that match no rule are ignored, and when none matches nothing is rebuilt.
    if (std::erase_if(m_rules, [&](const Rule& r) { return gone.contains(r.live.name); }) == 0)
        return RecoStatus::Ok;
    // The rules stay removed whatever rebuild() returns.
    reindex();
    return rebuild();
}

// rebuild() runs even when no rule changed, which retries a grammar the decoder refused before and
// otherwise costs only a comparison.
RecoStatus CommandGrammar::commit() {
    // Only rules whose edits changed them get a new revision.
    struct Before {
        size_t index;
        GrammarNode body;
        quint64 revision;
        QStringList refs;
    };
    std::vector<Before> before;
    for (size_t i = 0; i < m_rules.size(); ++i) {
        Rule& r = m_rules[i];
        if (!r.edited) continue;
        r.edited = false;
        // An item added and then cleared leaves pending equal to live: edited is cleared without a
        // new revision, so the decoder is not rebuilt.
        if (sameNode(r.pending, r.live.body)) continue;
        before.push_back({i, r.live.body, r.revision, r.refs});
        // A copy: pending keeps the edits for a retry. Example: a rule at revision 3 with a new
        // item becomes revision 8; if rebuild fails it is 3 again and still edited.
        setLive(r, r.pending);
    }
    const RecoStatus s = rebuild();
    if (s != RecoStatus::Ok) {
        // The decoder keeps the last good grammar, and so do we.
        for (Before& b : before) {
            Rule& r = m_rules[b.index];
            r.live.body = std::move(b.body);
            r.revision = b.revision;
            r.refs = std::move(b.refs);
            r.edited = true;  // still pending: a later commit tries again
        }
    }
    return s;
}

RecoStatus CommandGrammar::setRuleState(const QString& name, bool active) {
    return setRulesState({name}, active);
}

RecoStatus CommandGrammar::setRulesState(const QStringList& names, bool active) {
    std::vector<Rule*> changed;
    for (const QString& name : names) {
        Rule* rule = find(name);
        // Every name is checked before any state changes, so one missing or non-top-level rule
        // leaves all rules as they were.
        if (!rule) return RecoStatus::RuleNotFound;
        if (!rule->live.topLevel) return RecoStatus::NotTopLevelRule;
        // Only rules that really change are collected, so the rollback below, which sets !active,
        // gives each its old state.
        if (rule->active != active) changed.push_back(rule);
    }
    if (changed.empty()) return RecoStatus::Ok;
    for (Rule* rule : changed) rule->active = active;
    const RecoStatus s = rebuild();
    if (s != RecoStatus::Ok) {
        for (Rule* rule : changed) rule->active = !active;
    }
    return s;
}

RecoStatus CommandGrammar::setAllRulesState(bool active) {
    // before is indexed like m_rules; no rule is added or removed before the rollback.
    std::vector<bool> before;
    for (Rule& r : m_rules) {
        before.push_back(r.active);
        // Rules without the active attribute, and non-top-level ones, keep their state.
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
    qel::FileError fileError = qel::FileError::None;
    // At most kMaxGrammarFileBytes are read; each file error maps to a RecoStatus, any unlisted
    // one to FileNotFound, and *error gets the path and the reason.
    const auto bytes = qel::readRegularFile(path, kMaxGrammarFileBytes, &fileError);
    if (!bytes) {
        if (error) *error = QStringLiteral("%1: %2").arg(path, qel::fileErrorText(fileError));
        switch (fileError) {
            case qel::FileError::PathNotFound:
                return RecoStatus::FilePathNotFound;
            case qel::FileError::AccessDenied:
                return RecoStatus::FileAccessDenied;
            case qel::FileError::NotRegularFile:
                return RecoStatus::FileNotRegular;
            case qel::FileError::TooLarge:
                return RecoStatus::FileTooLarge;
            default:
                return RecoStatus::FileNotFound;
        }
    }
    return loadXml(*bytes, error);
}

// Works in stages so that a failure leaves the rules as they were: names and words first, then the
// file's rules swapped in, measured and built, with the old rule list put back on a failure.
RecoStatus CommandGrammar::loadXml(const QByteArray& data, QString* error) {
    QStringList codeRules;
    for (const Rule& r : m_rules) {
        if (!r.fromFile) codeRules << r.live.name;
    }
    const QSet<QString> codeRuleSet(codeRules.cbegin(), codeRules.cend());
    XmlGrammar grammar = readXmlGrammar(data, codeRules);
    auto failed = [&](RecoStatus s, const QString& why) {
        if (error) *error = why;
        return s;
    };
    if (grammar.status != RecoStatus::Ok) return failed(grammar.status, grammar.error);
    for (const GrammarRule& r : grammar.rules) {
        // A file rule may not take the name of a rule made in code; the previous file's rules may
        // be replaced.
        if (codeRuleSet.contains(r.name))
            return failed(RecoStatus::BadGrammar,
                          QStringLiteral("rule \"%1\" already exists").arg(r.name));
        QStringList words;
        collectWords(r.body, words);
        for (const QString& w : words) {
            // Words go to the decoder before any rule changes; one it refuses ends the load with
            // the rules untouched.
            if (RecoStatus s = m_decoder.addWord(w); s != RecoStatus::Ok)
                return failed(s, QStringLiteral("word \"%1\": %2").arg(w, recoStatusText(s)));
        }
    }
    // Swap the file's rules in; put the old ones back if the decoder refuses.
    std::vector<Rule> before = m_rules;
    auto restore = [&] {
        m_rules = std::move(before);
        reindex();
    };
    // The previous file's rules go, code rules keep their order, and the new rules follow,
    // inactive by Rule's default.
    std::erase_if(m_rules, [](const Rule& r) { return r.fromFile; });
    for (GrammarRule& r : grammar.rules) {
        Rule rule;
        rule.live.name = r.name;
        rule.live.topLevel = r.topLevel;
        rule.live.activeAttribute = r.activeAttribute;
        // Each file rule gets a fresh revision, so an active code rule that refers to its name
        // changes its revision vector.
        setLive(rule, std::move(r.body));
        rule.pending = rule.live.body;
        rule.fromFile = true;
        m_rules.push_back(std::move(rule));
    }
    // lookup() resolves names through m_index, so it must see the new positions before the check.
    reindex();
    // A file whose rules reach too far is refused whole, even while inactive.
    std::vector<const GrammarRule*> fileRules;
    for (const Rule& r : m_rules) {
        if (r.fromFile) fileRules.push_back(&r.live);
    }
    int failedRule = -1;
    // Every file rule is measured, active or not, with names resolved among code and file rules;
    // failedRule indexes fileRules.
    if (RecoStatus s = checkRules(fileRules, lookup(), &failedRule); s != RecoStatus::Ok) {
        const QString why =
            QStringLiteral("rule \"%1\": %2").arg(fileRules[failedRule]->name, recoStatusText(s));
        restore();
        return failed(s, why);
    }
    // The new rules are inactive, but active code rules may refer to names the file now gives or
    // takes away, so the decoder's grammar can still change here.
    if (RecoStatus s = rebuild(); s != RecoStatus::Ok) {
        restore();
        // After a decoder refusal m_built holds the sentinel, so this sends the old grammar again;
        // after a build failure the decoder was never called and this changes nothing. Its result
        // is not checked.
        rebuild();
        return failed(s, recoStatusText(s));
    }
    return RecoStatus::Ok;
}

// Breadth first over refs from the active top-level rules, each name once. Example: active main
// (5) refers to digits (2) and then to a missing rule, giving {5, 2, 0}; committing a change to
// digits gives {5, 9, 0}.
std::vector<quint64> CommandGrammar::activeRevisions() const {
    std::vector<quint64> out;
    std::vector<const Rule*> reached;
    QSet<QString> seen;
    for (const Rule& r : m_rules) {
        if (!r.active || !r.live.topLevel) continue;
        out.push_back(r.revision);
        reached.push_back(&r);
        seen.insert(r.live.name);
    }
    for (size_t i = 0; i < reached.size(); ++i) {
        for (const QString& ref : reached[i]->refs) {
            if (seen.contains(ref)) continue;
            seen.insert(ref);
            const Rule* found = find(ref);
            // A missing rule counts as 0, so creating it later changes the vector.
            out.push_back(found ? found->revision : 0);
            if (found) reached.push_back(found);
        }
    }
    return out;
}

RecoStatus CommandGrammar::rebuild() {
    const std::vector<quint64> wanted = activeRevisions();
    // Equal revisions mean the decoder already has this grammar; with no active rules and nothing
    // built, both are empty.
    if (wanted == m_built) return RecoStatus::Ok;
    std::vector<const GrammarRule*> active;
    for (const Rule& r : m_rules) {
        if (r.active && r.live.topLevel) active.push_back(&r.live);
    }
    FsgGraph graph;
    // A build failure returns before the decoder is called, so m_built still describes what it
    // holds.
    if (RecoStatus s = buildFsgGraph(active, lookup(), graph); s != RecoStatus::Ok) return s;
    const RecoStatus s = m_decoder.setCommands(graph);
    // After a refusal the decoder may hold either grammar: build again next time.
    m_built =
        s == RecoStatus::Ok ? wanted : std::vector<quint64>{std::numeric_limits<quint64>::max()};
    return s;
}

QStringList CommandGrammar::spell(const QStringList& heard) const {
    // The same live active top-level rules, in the same order, that rebuild() builds from.
    std::vector<const GrammarRule*> active;
    for (const Rule& r : m_rules) {
        if (r.active && r.live.topLevel) active.push_back(&r.live);
    }
    return spellAsGrammar(active, lookup(), heard);
}

}  // namespace qel::speech
