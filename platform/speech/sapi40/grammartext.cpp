/*
 * Converts 4.0 command grammars between three forms: an INI-like text form, a CommandRules value,
 * and a QDataStream-serialised compiled form. The compiled form is a header of magic, version and
 * rule count, then each rule's name, phrase count and phrases. toData writes it and fromData reads
 * it back. wideText turns caller-supplied UTF-16 bytes into the QString that parseGrammarText
 * reads.
 */
#include "grammartext.h"

#include <QDataStream>
#include <QIODevice>
#include <QSet>

namespace qelspeech {

namespace {

// Marks the compiled form, so that other data passed as a compiled grammar
// is refused rather than misread.
constexpr quint32 kCompiledMagic = 0x51434647;  // "QCFG"
// fromData refuses any other version, so a change to the stream layout needs a new number here.
constexpr quint32 kCompiledVersion = 1;

}  // namespace

QByteArray CommandRules::toData() const {
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s << kCompiledMagic << kCompiledVersion << quint32(rules.size());
    for (const Rule& r : rules) {
        s << r.name << quint32(r.phrases.size());
        for (const QString& p : r.phrases) s << p;
    }
    return out;
}

std::optional<CommandRules> CommandRules::fromData(const void* data, uint32_t size) {
    if (!data) return std::nullopt;
    // fromRawData does not copy, so bytes is only valid while data is, which holds for the length
    // of this call.
    const QByteArray bytes = QByteArray::fromRawData(static_cast<const char*>(data), size);
    QDataStream s(bytes);
    quint32 magic = 0, version = 0, count = 0;
    s >> magic >> version >> count;
    if (magic != kCompiledMagic || version != kCompiledVersion) return std::nullopt;
    CommandRules out;
    // Counts are not trusted for allocations: the data ends a read first.
    for (quint32 i = 0; i < count && s.status() == QDataStream::Ok; ++i) {
        Rule r;
        quint32 phrases = 0;
        s >> r.name >> phrases;
        for (quint32 k = 0; k < phrases && s.status() == QDataStream::Ok; ++k) {
            QString p;
            s >> p;
            r.phrases << p;
        }
        out.rules.push_back(std::move(r));
    }
    // A stream error at any point, or a rule count of zero, discards the whole result, while a
    // rule with zero phrases is kept.
    if (s.status() != QDataStream::Ok || out.rules.empty()) return std::nullopt;
    return out;
}

std::optional<CommandRules> parseGrammarText(const QString& text, QString* error) {
    enum class Section { None, Grammar, Rule } section = Section::None;
    CommandRules out;
    QSet<QString> ruleNames;
    bool typeSeen = false;
    auto fail = [error](int line, const QString& what) {
        if (error) *error = QStringLiteral("Line %1: %2").arg(line).arg(what);
        // Returning nullopt lets each failure site write return fail(...) directly.
        return std::nullopt;
    };
    const QStringList lines = text.split(u'\n');
    for (int i = 0; i < lines.size(); ++i) {
        const int number = i + 1;
        const QString line = lines[i].trimmed();
        // Lines are trimmed first, so indented comments and section headers are recognised too.
        if (line.isEmpty() || line.startsWith(u';')) continue;
        if (line.startsWith(u'[')) {
            if (!line.endsWith(u']')) return fail(number, QStringLiteral("unclosed section name"));
            const QString name = line.mid(1, line.size() - 2).trimmed();
            if (name.compare(QStringLiteral("Grammar"), Qt::CaseInsensitive) == 0) {
                section = Section::Grammar;
            } else if (name.size() > 2 && name.startsWith(u'(') && name.endsWith(u')')) {
                const QString rule = name.mid(1, name.size() - 2).trimmed();
                if (rule.isEmpty()) return fail(number, QStringLiteral("empty rule name"));
                // Names are compared case-sensitively, so (Open) and (open) are two separate
                // rules.
                if (ruleNames.contains(rule))
                    return fail(number, QStringLiteral("rule defined twice"));
                ruleNames.insert(rule);
                out.rules.push_back({rule, {}});
                section = Section::Rule;
            } else {
                return fail(number, QStringLiteral("unknown section ") + line);
            }
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // eq <= 0 refuses both a line with no '=' (-1) and one starting with '=' (0), which would
        // have an empty key.
        if (eq <= 0) return fail(number, QStringLiteral("expected key=value"));
        const QString key = line.left(eq).trimmed();
        // In a rule section the key is ignored, and "1=open   file" becomes the phrase "open
        // file".
        const QString value = line.mid(eq + 1).simplified();
        switch (section) {
            case Section::None:
                return fail(number, QStringLiteral("value outside a section"));
            case Section::Grammar:
                if (key.compare(QStringLiteral("type"), Qt::CaseInsensitive) == 0) {
                    if (value.compare(QStringLiteral("cfg"), Qt::CaseInsensitive) != 0)
                        return fail(number, QStringLiteral("unsupported grammar type ") + value);
                    typeSeen = true;
                }
                break;  // other settings do not change a command grammar
            case Section::Rule:
                // An empty phrase could only be recognised from silence.
                if (!value.isEmpty()) out.rules.back().phrases << value;
                break;
        }
    }
    if (!typeSeen) return fail(int(lines.size()), QStringLiteral("no type=cfg in [Grammar]"));
    // A rule with no non-empty values is dropped rather than refused; parsing fails only when
    // every rule is dropped.
    std::erase_if(out.rules, [](const CommandRules::Rule& r) { return r.phrases.isEmpty(); });
    if (out.rules.empty()) return fail(int(lines.size()), QStringLiteral("no phrases"));
    return out;
}

QString wideText(const void* data, uint32_t size) {
    if (!data) return {};
    const auto* text = static_cast<const char16_t*>(data);
    // An odd size drops the last byte: size 7 allows at most 3 characters.
    const uint32_t most = size / 2;
    uint32_t n = 0;
    while (n < most && text[n]) ++n;
    return QString::fromUtf16(text, n);
}

}  // namespace qelspeech
