/*
 * Turns tagged speech text into SSML text for the speech engine, and reduces a phone's IPA name to
 * the one character it is reported by. The builder walks the input once: XML special and control
 * characters are escaped, and backslash tags become mark or break elements. Every output character
 * records in origin and originEnd the input position it came from, so positions in the result map
 * back to the caller's text.
 */
#include "taggedtext.h"

#include <algorithm>

namespace qel::speech {

namespace {

class TaggedBuilder {
public:
    explicit TaggedBuilder(const QString& in) : m_in(in) {}

    // A single left-to-right pass. Each branch either consumes one character or lets tag() say
    // where scanning resumes.
    SpeechText build() {
        const int n = int(m_in.size());
        int i = 0;
        while (i < n) {
            const QChar c = m_in[i];
            if (c == u'\\') {
                i = tag(i);
            } else if (c == u'&') {
                put(QStringLiteral("&amp;"), i++);
            } else if (c == u'<') {
                put(QStringLiteral("&lt;"), i++);
            } else if (c == u'>') {
                put(QStringLiteral("&gt;"), i++);
            } else if (c.unicode() < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') {
                put(QStringLiteral(" "), i++);  // not allowed in XML
            } else {
                put(QString(c), i++);
            }
        }
        m_out.ssml = true;
        return std::move(m_out);
    }

private:
    // Every character of s gets the same origin, so all five characters of "&amp;" map back to the
    // one '&' they replace.
    void put(const QString& s, int origin) {
        m_out.text.append(s);
        m_out.origin.insert(m_out.origin.end(), s.size(), origin);
        m_out.originEnd.insert(m_out.originEnd.end(), s.size(), origin);
    }

    // The tag that starts at i; returns where the text goes on.
    int tag(int i) {
        // A doubled backslash is one literal backslash and consumes both characters.
        if (i + 1 < int(m_in.size()) && m_in[i + 1] == u'\\') {
            put(QStringLiteral("\\"), i);
            return i + 2;
        }
        const int close = m_in.indexOf(u'\\', i + 1);
        // With no closing backslash the lone one is plain text, and scanning resumes just after
        // it.
        if (close < 0) {
            put(QStringLiteral("\\"), i);
            return i + 1;
        }
        const QStringView body = QStringView(m_in).mid(i + 1, close - i - 1);
        const qsizetype eq = body.indexOf(u'=');
        const QStringView name = (eq < 0 ? body : body.left(eq)).trimmed();
        const QStringView value = eq < 0 ? QStringView() : body.mid(eq + 1).trimmed();
        bool ok = false;
        if (name.compare(QLatin1String("Mrk"), Qt::CaseInsensitive) == 0) {
            const uint mark = value.toUInt(&ok);
            if (ok) {
                put(QStringLiteral("<mark name=\"%1\"/>").arg(m_out.bookmarks.size()), i);
                m_out.bookmarks << QString::number(mark);
            }
        } else if (name.compare(QLatin1String("Pau"), Qt::CaseInsensitive) == 0) {
            const qlonglong ms = value.toLongLong(&ok);
            if (ok)
                put(QStringLiteral("<break time=\"%1ms\"/>")
                        .arg(std::clamp<qlonglong>(ms, 0, 65535)),
                    i);
        }
        // Any tag is consumed through its closing backslash, including an unknown one or one whose
        // value fails to parse, and adds no output.
        return close + 1;
    }

    const QString& m_in;
    SpeechText m_out;
};

}  // namespace

SpeechText taggedSpeechText(const QString& text) {
    return TaggedBuilder(text).build();
}

char16_t ipaCharacter(const QString& phoneme) {
    QString p = phoneme;
    // Stress, length and syllable marks say nothing of the mouth's shape.
    for (const char16_t mark : {u'\u02C8', u'\u02CC', u'\u02D0', u'\u02D1', u'\u0361'})
        p.remove(QChar(mark));
    // A name made only of marks, or an empty one, reports 0.
    if (p.isEmpty()) return 0;
    static const std::pair<const char16_t*, char16_t> ligatures[] = {
        {u"t\u0283", u'\u02A7'}, {u"d\u0292", u'\u02A4'}, {u"ts", u'\u02A6'},
        {u"dz", u'\u02A3'},      {u"t\u0255", u'\u02A8'}, {u"d\u0291", u'\u02A5'}};
    // Only the prefix has to match, so an aspirated "ts" followed by more letters still reports
    // the ligature. This check runs before the first-character fallback, so these affricates are
    // not reported by their first letter.
    for (const auto& [pair, ligature] : ligatures)
        if (p.startsWith(QStringView(pair))) return ligature;
    const char16_t first = p[0].unicode();
    // Every other phone reports its first remaining character, and U+0261 becomes ASCII 'g'.
    return first == u'\u0261' ? u'g' : first;
}

}  // namespace qel::speech
