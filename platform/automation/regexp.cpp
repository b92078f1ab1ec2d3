#include "regexp.h"

#include <algorithm>

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

namespace qel::automation {

namespace {

// Lone surrogates would make the engine refuse the whole subject; they
// become U+FFFD so that the subject is checked once, not at every match.
QString validSubject(const QString& s) {
    // Most texts hold no surrogate at all: that is quick to see.
    if (std::none_of(s.utf16(), s.utf16() + s.size(),
                     [](char16_t c) { return c >= 0xD800 && c <= 0xDFFF; }) ||
        QStringView(s).isValidUtf16())
        return s;
    QString out = s;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out[i];
        if (c.isHighSurrogate() && i + 1 < out.size() && out[i + 1].isLowSurrogate()) {
            ++i;
        } else if (c.isSurrogate()) {
            out[i] = QChar::ReplacementCharacter;
        }
    }
    return out;
}

// One match in the subject: the whole match and the groups that took part.
struct Match {
    const QString& subject;
    const PCRE2_SIZE* ovector;
    int groups;  // highest group that captured
    QStringView captured(int g) const {
        if (g > groups || ovector[2 * g] == PCRE2_UNSET) return {};
        return QStringView(subject).mid(qsizetype(ovector[2 * g]),
                                        qsizetype(ovector[2 * g + 1] - ovector[2 * g]));
    }
};

void appendExpanded(QString& out, const QString& replacement, const Match& m) {
    const int groups = m.groups;
    for (qsizetype i = 0; i < replacement.size(); ++i) {
        const QChar c = replacement[i];
        if (c != u'$' || i + 1 >= replacement.size()) {
            out += c;
            continue;
        }
        const QChar n = replacement[i + 1];
        if (n == u'$') {
            out += u'$';
            ++i;
        } else if (n == u'&') {
            out += m.captured(0);
            ++i;
        } else if (n.isDigit() && n != u'0') {
            int g = n.digitValue();
            qsizetype used = 1;
            if (i + 2 < replacement.size() && replacement[i + 2].isDigit() &&
                g * 10 + replacement[i + 2].digitValue() <= groups) {
                g = g * 10 + replacement[i + 2].digitValue();
                used = 2;
            }
            if (g <= groups) {
                out += m.captured(g);
                i += used;
            } else {
                out += c;
            }
        } else {
            out += c;
        }
    }
}

// A character that stands for itself outside a class.
bool isPlainLiteral(QChar c) {
    return c.unicode() > 0x20 && !c.isSurrogate() && !QStringView(u"\\^$.|?*+()[]{}#").contains(c);
}

}  // namespace

QString RegExp::enginePattern(const QString& p) {
    static const QString lazyRun = QStringLiteral(R"((.|\n)+?)");
    // Quoting, comments and extended mode would hide what a character is.
    if (!p.contains(lazyRun) || p.contains(u"\\Q") || p.contains(u"(?#") ||
        p.contains(QLatin1String("(*")))
        return p;
    for (qsizetype at = p.indexOf(u"(?"); at >= 0; at = p.indexOf(u"(?", at + 2)) {
        for (qsizetype j = at + 2;
             j < p.size() && (p[j].isLetter() || p[j] == u'-' || p[j] == u'^'); ++j)
            if (p[j] == u'x') return p;
    }

    QString out;
    out.reserve(p.size() + 64);
    int depth = 0;
    for (qsizetype i = 0; i < p.size(); ++i) {
        const QChar c = p[i];
        if (c == u'\\') {
            out += c;
            if (i + 1 < p.size()) out += p[++i];
        } else if (c == u'[') {
            // A class up to its "]"; one right after "[" or "[^" is literal.
            out += c;
            if (i + 1 < p.size() && p[i + 1] == u'^') out += p[++i];
            if (i + 1 < p.size() && p[i + 1] == u']') out += p[++i];
            while (++i < p.size()) {
                out += p[i];
                if (p[i] == u'\\' && i + 1 < p.size()) {
                    out += p[++i];
                } else if (p[i] == u']') {
                    break;
                }
            }
        } else if (c == u'(') {
            const qsizetype after = i + lazyRun.size();
            if (depth == 0 && QStringView(p).mid(i).startsWith(lazyRun) && after < p.size() &&
                isPlainLiteral(p[after]) && (after + 1 == p.size() || p[after + 1] == u'|')) {
                // Nothing after the literal can fail, so the first match is
                // the shortest run: one character, then up to the next
                // literal, taken whole (no backtracking, no match limit).
                // Group 1 still gets the run's last character.
                out += QStringLiteral("(?s:.)[^%1]*+(?<=((?s:.)))").arg(p[after]);
                i = after - 1;
            } else {
                ++depth;
                out += c;
            }
        } else if (c == u')') {
            if (depth > 0) --depth;
            out += c;
        } else {
            out += c;
        }
    }
    return out;
}

struct RegExp::Compiled {
    pcre2_code* code = nullptr;
    pcre2_match_data* data = nullptr;
    pcre2_match_context* context = nullptr;
    pcre2_jit_stack* stack = nullptr;
    bool jit = false;
    QString error;
    ~Compiled() {
        pcre2_jit_stack_free(stack);
        pcre2_match_context_free(context);
        pcre2_match_data_free(data);
        pcre2_code_free(code);
    }
};

RegExp::RegExp() = default;
RegExp::~RegExp() = default;

void RegExp::setPattern(const QString& pattern) {
    if (pattern == m_pattern) return;
    m_pattern = pattern;
    m_compiled.reset();
}

void RegExp::setIgnoreCase(bool on) {
    if (on == m_ignoreCase) return;
    m_ignoreCase = on;
    m_compiled.reset();
}

void RegExp::setGlobal(bool on) {
    m_global = on;
}

const RegExp::Compiled& RegExp::compiled() const {
    if (!m_compiled) {
        auto c = std::make_unique<Compiled>();
        const QString p = enginePattern(m_pattern);
        int code = 0;
        PCRE2_SIZE offset = 0;
        c->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(p.utf16()), PCRE2_SIZE(p.size()),
                                PCRE2_UTF | (m_ignoreCase ? PCRE2_CASELESS : 0u), &code, &offset,
                                nullptr);
        if (!c->code) {
            PCRE2_UCHAR text[256];
            const int n = pcre2_get_error_message(code, text, 256);
            c->error = n > 0 ? QString::fromUtf16(reinterpret_cast<const char16_t*>(text), n)
                             : QStringLiteral("error %1").arg(code);
        } else {
            // Without JIT the interpreter runs the same pattern, only slower.
            c->jit = pcre2_jit_compile(c->code, PCRE2_JIT_COMPLETE) == 0;
            c->data = pcre2_match_data_create_from_pattern(c->code, nullptr);
            c->context = pcre2_match_context_create(nullptr);
            c->stack = pcre2_jit_stack_create(32 * 1024, 1024 * 1024, nullptr);
            if (!c->data || !c->context)
                throw Error(kErrOutOfStack, QStringLiteral("Out of memory"));
            if (c->stack) pcre2_jit_stack_assign(c->context, nullptr, c->stack);
        }
        m_compiled = std::move(c);
    }
    if (!m_compiled->code)
        throw Error(kErrSyntax,
                    QStringLiteral("Syntax error in regular expression: ") + m_compiled->error);
    return *m_compiled;
}

QString RegExp::replace(const QString& source, const QString& replacement) const {
    const Compiled& c = compiled();
    const QString subject = validSubject(source);
    const auto* s = reinterpret_cast<PCRE2_SPTR>(subject.utf16());
    const auto length = PCRE2_SIZE(subject.size());
    const bool plain = !replacement.contains(u'$');
    QString out;
    qsizetype copied = 0;
    qsizetype from = 0;
    while (from <= subject.size()) {
        // The JIT entry skips the checks of pcre2_match, made once above.
        const int rc =
            c.jit ? pcre2_jit_match(c.code, s, length, PCRE2_SIZE(from), 0, c.data, c.context)
                  : pcre2_match(c.code, s, length, PCRE2_SIZE(from), PCRE2_NO_UTF_CHECK, c.data,
                                c.context);
        if (rc == PCRE2_ERROR_NOMATCH) break;
        if (rc < 0)
            throw Error(
                kErrOutOfStack,
                QStringLiteral("Out of stack space: the regular expression engine gave up"));
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(c.data);
        // \K can put the start after the end; the match then covers nothing.
        const auto start = qsizetype(std::min(ov[0], ov[1]));
        const auto end = qsizetype(ov[1]);
        if (out.isEmpty()) out.reserve(subject.size());
        out += QStringView(subject).mid(copied, start - copied);
        if (plain)
            out += replacement;
        else
            appendExpanded(out, replacement, Match{subject, ov, rc - 1});
        copied = end;
        if (!m_global) break;
        from = end;
        if (start == end) {
            // Step past an empty match, never into the middle of a pair.
            if (from >= subject.size()) break;
            from += (subject[from].isHighSurrogate() && from + 1 < subject.size()) ? 2 : 1;
        }
    }
    if (copied == 0) return subject;
    out += QStringView(subject).mid(copied);
    return out;
}

}  // namespace qel::automation
