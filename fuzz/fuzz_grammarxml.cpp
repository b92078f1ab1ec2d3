// The XML grammar reader over arbitrary bytes, and the expansion of what it
// read into a decoder grammar: never a crash, every arc between real states,
// and a grammar that refers to itself or grows without bound (in what it
// makes or in the references it follows) is refused.
#include "grammarxml.h"

#include <QHash>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace qel::speech;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const XmlGrammar g = readXmlGrammar(bytes, {QStringLiteral("DynRule")});
    if (g.status != RecoStatus::Ok) {
        if (!g.rules.empty() || g.error.isEmpty()) std::abort();
        return 0;
    }
    std::vector<const GrammarRule*> all;
    QHash<QString, const GrammarRule*> byName;
    for (const GrammarRule& r : g.rules) {
        all.push_back(&r);
        byName.insert(r.name, &r);
    }
    const RuleLookup lookup = [&](const QString& name) { return byName.value(name); };
    FsgGraph graph;
    const RecoStatus s = buildFsgGraph(all, lookup, graph);
    if (s != RecoStatus::Ok && !graph.arcs.empty()) std::abort();
    // Measured one by one, every rule fits when all of them together did.
    if (s == RecoStatus::Ok && checkRules(all, lookup) != RecoStatus::Ok) std::abort();
    if (graph.stateCount + int(graph.arcs.size()) > kMaxGrammarSize + 64) std::abort();
    for (const FsgGraph::Arc& a : graph.arcs) {
        if (a.from < 0 || a.to < 0 || a.from >= graph.stateCount || a.to >= graph.stateCount)
            std::abort();
    }
    return 0;
}
