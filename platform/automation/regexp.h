#pragma once
#include "automationerror.h"

#include <QString>
#include <memory>

namespace qel::automation {

// The script regular-expression object's replace over PCRE2, the engine
// under QRegularExpression, used directly: a match costs no object, and the
// JIT stack is ours to size. A pattern that does not compile, or a match the
// engine gives up on (its match limit), throws Error: never a silent
// "no match".
class RegExp {
public:
    static constexpr int32_t kErrOutOfStack = 28;
    static constexpr int32_t kErrSyntax = 5017;

    RegExp();
    ~RegExp();
    RegExp(const RegExp&) = delete;
    RegExp& operator=(const RegExp&) = delete;

    QString pattern() const { return m_pattern; }
    void setPattern(const QString& pattern);
    bool ignoreCase() const { return m_ignoreCase; }
    void setIgnoreCase(bool on);
    bool global() const { return m_global; }
    void setGlobal(bool on);

    // Replaces the first match (every match when global). In the replacement
    // "$&" is the match, "$1".."$99" a group, "$$" a "$".
    QString replace(const QString& source, const QString& replacement) const;

    // The pattern as the engine gets it: "(.|\n)+?" followed by a literal
    // character that ends a top-level alternative becomes an equivalent
    // without a backtracking frame per character, so that it can span a
    // whole body. Anything else is passed as written.
    static QString enginePattern(const QString& pattern);

private:
    struct Compiled;
    const Compiled& compiled() const;

    QString m_pattern;
    bool m_ignoreCase = false;
    bool m_global = false;
    mutable std::unique_ptr<Compiled> m_compiled;  // null after a change
};

}  // namespace qel::automation
