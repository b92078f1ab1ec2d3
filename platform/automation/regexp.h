#pragma once
#include "automationerror.h"

#include <QRegularExpression>
#include <QString>

namespace qel::automation {

// The script regular-expression object's replace over QRegularExpression.
// A pattern that does not compile, or a match the engine gives up on (its
// match limit), throws Error: never a silent "no match".
class RegExp {
public:
    static constexpr int32_t kErrOutOfStack = 28;
    static constexpr int32_t kErrSyntax = 5017;

    QString pattern() const { return m_pattern; }
    void setPattern(const QString& pattern);
    bool ignoreCase() const { return m_ignoreCase; }
    void setIgnoreCase(bool on);
    bool global() const { return m_global; }
    void setGlobal(bool on);

    // Replaces the first match (every match when global). In the replacement
    // "$&" is the match, "$1".."$99" a group, "$$" a "$".
    QString replace(const QString& source, const QString& replacement) const;

private:
    const QRegularExpression& compiled() const;

    QString m_pattern;
    bool m_ignoreCase = false;
    bool m_global = false;
    mutable QRegularExpression m_re;
    mutable bool m_dirty = true;
};

}  // namespace qel::automation
