#include "regexp.h"

namespace qel::automation {

namespace {

// Lone surrogates would make the engine refuse the whole subject; they
// become U+FFFD so that the subject is checked once, not at every match.
QString validSubject(const QString& s) {
    if (QStringView(s).isValidUtf16()) return s;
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

void appendExpanded(QString& out, const QString& replacement, const QRegularExpressionMatch& m) {
    if (!replacement.contains(u'$')) {
        out += replacement;
        return;
    }
    const int groups = m.lastCapturedIndex();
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

}  // namespace

void RegExp::setPattern(const QString& pattern) {
    m_pattern = pattern;
    m_dirty = true;
}

void RegExp::setIgnoreCase(bool on) {
    m_ignoreCase = on;
    m_dirty = true;
}

void RegExp::setGlobal(bool on) {
    m_global = on;
}

const QRegularExpression& RegExp::compiled() const {
    if (m_dirty) {
        m_re.setPattern(m_pattern);
        m_re.setPatternOptions(m_ignoreCase ? QRegularExpression::CaseInsensitiveOption
                                            : QRegularExpression::NoPatternOption);
        m_dirty = false;
    }
    if (!m_re.isValid())
        throw Error(kErrSyntax,
                    QStringLiteral("Syntax error in regular expression: ") + m_re.errorString());
    return m_re;
}

QString RegExp::replace(const QString& source, const QString& replacement) const {
    const QRegularExpression& re = compiled();
    const QString subject = validSubject(source);
    QString out;
    qsizetype copied = 0;
    qsizetype from = 0;
    while (from <= subject.size()) {
        const QRegularExpressionMatch m =
            re.match(subject, from, QRegularExpression::NormalMatch,
                     QRegularExpression::DontCheckSubjectStringMatchOption);
        if (!m.isValid())
            throw Error(
                kErrOutOfStack,
                QStringLiteral("Out of stack space: the regular expression engine gave up"));
        if (!m.hasMatch()) break;
        out += QStringView(subject).mid(copied, m.capturedStart() - copied);
        appendExpanded(out, replacement, m);
        copied = m.capturedEnd();
        if (!m_global) break;
        from = m.capturedEnd();
        if (m.capturedLength() == 0) {
            // Step past an empty match, never into the middle of a pair.
            if (from >= subject.size()) break;
            from += (subject[from].isHighSurrogate() && from + 1 < subject.size()) ? 2 : 1;
        }
    }
    out += QStringView(subject).mid(copied);
    return out;
}

}  // namespace qel::automation
