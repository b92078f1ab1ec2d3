// Heard words spelled by an XML grammar, both from arbitrary bytes (the first
// line the words, the rest the grammar): never a crash, and the spelling
// keeps the heard words apart from their letter case.
#include "grammarxml.h"
#include "phrasespelling.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace qel::speech;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype eol = bytes.indexOf('\n');
    if (eol < 0) return 0;
    const QStringList heard = QString::fromUtf8(bytes.left(eol)).split(u' ', Qt::SkipEmptyParts);
    const XmlGrammar g = readXmlGrammar(bytes.mid(eol + 1), {});
    if (g.status != RecoStatus::Ok) return 0;
    std::vector<const GrammarRule*> all;
    for (const GrammarRule& r : g.rules) all.push_back(&r);
    const QStringList spelled = spellAsGrammar(
        all,
        [&](const QString& name) -> const GrammarRule* {
            for (const GrammarRule& r : g.rules)
                if (r.name == name) return &r;
            return nullptr;
        },
        heard);
    if (spelled.size() != heard.size()) std::abort();
    for (qsizetype i = 0; i < heard.size(); ++i)
        if (spelled[i].compare(heard[i], Qt::CaseInsensitive) != 0) std::abort();
    return 0;
}
