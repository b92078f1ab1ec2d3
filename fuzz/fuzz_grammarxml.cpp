// The XML grammar reader over arbitrary bytes, and the expansion of what it
// read into a decoder grammar: never a crash, every arc between real states,
// and a grammar that refers to itself or grows without bound is refused.
#include "grammarxml.h"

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
    for (const GrammarRule& r : g.rules) all.push_back(&r);
    FsgSpec spec;
    const RecoStatus s = buildFsgSpec(
        all,
        [&](const QString& name) -> const GrammarRule* {
            for (const GrammarRule& r : g.rules)
                if (r.name == name) return &r;
            return nullptr;
        },
        spec);
    if (s != RecoStatus::Ok && !spec.arcs.empty()) std::abort();
    if (spec.stateCount + int(spec.arcs.size()) > kMaxGrammarSize + 64) std::abort();
    for (const FsgSpec::Arc& a : spec.arcs) {
        if (a.from < 0 || a.to < 0 || a.from >= spec.stateCount || a.to >= spec.stateCount)
            std::abort();
    }
    return 0;
}
