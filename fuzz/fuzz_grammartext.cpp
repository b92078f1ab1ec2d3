// 4.0 command grammar text and compiled data of any bytes. Text: either a
// failure naming a line of the text, or rules with phrases that are not
// empty and hold single spaces only, which survive the compiled form.
// Compiled data: read without trusting its counts.
#include "grammartext.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace qelspeech;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t* rest = data + 1;
    const auto restSize = uint32_t(size - 1);
    if (data[0] & 1) {
        CommandRules::fromData(rest, restSize);
        return 0;
    }
    // Wide text is read as char16_t: give it the alignment a caller's text has.
    std::vector<char16_t> wide(restSize / 2);
    if (!wide.empty()) std::memcpy(wide.data(), rest, wide.size() * 2);
    const QString text = wideText(wide.data(), uint32_t(wide.size() * 2));
    QString error;
    const auto rules = parseGrammarText(text, &error);
    if (!rules) {
        const qsizetype lines = text.count(u'\n') + 1;
        const int line = error.section(u' ', 1, 1).chopped(1).toInt();
        if (!error.startsWith(QStringLiteral("Line ")) || line < 1 || line > lines) std::abort();
        return 0;
    }
    if (rules->rules.empty()) std::abort();
    for (const auto& r : rules->rules) {
        if (r.name.isEmpty() || r.phrases.isEmpty()) std::abort();
        for (const QString& p : r.phrases)
            if (p.isEmpty() || p != p.simplified()) std::abort();
    }
    const QByteArray compiled = rules->toData();
    const auto back = CommandRules::fromData(compiled.constData(), uint32_t(compiled.size()));
    if (!back || back->rules.size() != rules->rules.size()) std::abort();
    for (size_t i = 0; i < back->rules.size(); ++i)
        if (back->rules[i].name != rules->rules[i].name ||
            back->rules[i].phrases != rules->rules[i].phrases)
            std::abort();
    return 0;
}
