/*
 * Turns the caller's text, with its bookmark, silence, rate, volume and pitch tags, into SSML for
 * espeak-ng. For every output UTF-16 unit it keeps the first and last caller position that unit
 * came from. Builder walks the input once: characters are copied with XML escapes, and each tag is
 * parsed by parseTag and turned by element() into a mark, a break or a prosody element. A stack of
 * Levels tracks nested prosody so that closing tags, and tags never closed, end in order.
 * speechPieces cuts the result into bounded UTF-8 pieces that reopen the prosody in force, and
 * CallerSpans maps espeak-ng's character positions back to the caller's text.
 */
#include "speechmarkup.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace qel::speech {

namespace {

struct Attribute {
    QString name;
    QString value;
};

struct Tag {
    QString name;  // lower case
    bool closing = false;
    bool empty = false;
    std::vector<Attribute> attributes;

    QString attribute(const char* wanted) const {
        for (const auto& a : attributes)
            if (a.name.compare(QLatin1String(wanted), Qt::CaseInsensitive) == 0) return a.value;
        return {};
    }
    bool has(const char* wanted) const {
        return std::any_of(attributes.begin(), attributes.end(), [&](const Attribute& a) {
            return a.name.compare(QLatin1String(wanted), Qt::CaseInsensitive) == 0;
        });
    }
};

// body is the trimmed text between "<" and ">". Examples: "/rate" is a closing tag named rate;
// "silence msec=500/" is an empty tag with msec 500; "Volume level='80'" is named volume, with
// level 80.
Tag parseTag(QStringView body) {
    Tag tag;
    int i = 0;
    const int n = int(body.size());
    if (i < n && body[i] == u'/') {
        tag.closing = true;
        ++i;
    }
    // A trailing "/" marks an empty element and is kept out of the name and the attributes.
    if (n > i && body[n - 1] == u'/') tag.empty = true;
    const int end = tag.empty ? n - 1 : n;
    int start = i;
    while (i < end && !body[i].isSpace()) ++i;
    tag.name = body.mid(start, i - start).toString().toLower();
    while (i < end) {
        while (i < end && body[i].isSpace()) ++i;
        start = i;
        while (i < end && body[i] != u'=' && !body[i].isSpace()) ++i;
        // An attribute without "=" keeps an empty value. An unquoted value runs to the next space,
        // and an unclosed quote runs to the end of the tag.
        Attribute a{body.mid(start, i - start).toString(), {}};
        while (i < end && body[i].isSpace()) ++i;
        if (i < end && body[i] == u'=') {
            ++i;
            while (i < end && body[i].isSpace()) ++i;
            if (i < end && (body[i] == u'"' || body[i] == u'\'')) {
                const QChar quote = body[i++];
                start = i;
                while (i < end && body[i] != quote) ++i;
                a.value = body.mid(start, i - start).toString();
                if (i < end) ++i;
            } else {
                start = i;
                while (i < end && !body[i].isSpace()) ++i;
                a.value = body.mid(start, i - start).toString();
            }
        }
        // A stray "=" with no name before it yields no attribute.
        if (!a.name.isEmpty()) tag.attributes.push_back(a);
    }
    return tag;
}

// The five XML entities and numeric references; a numeric one must name a
// character espeak-ng can take.
int entityLength(QStringView rest) {
    // Most "&" in a text start no entity at all: spare them the expression.
    if (rest.size() < 4 || !(rest[1] == u'#' || (rest[1] >= u'a' && rest[1] <= u'q'))) return 0;
    // 16 units hold the longest form this expression accepts: "&#" followed by seven digits and
    // ";", or "&#x" followed by six hex digits and ";".
    static const QRegularExpression re(
        QStringLiteral("^&(amp|lt|gt|quot|apos|#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6});"));
    const auto m = re.match(rest.left(16).toString());
    if (!m.hasMatch()) return 0;
    const QString body = m.captured(1);
    if (body.startsWith(u'#')) {
        bool ok = false;
        const uint code = body.startsWith(QLatin1String("#x"), Qt::CaseInsensitive)
                              ? body.mid(2).toUInt(&ok, 16)
                              : body.mid(1).toUInt(&ok, 10);
        // A reference to 0, to a value above U+10FFFF or to a surrogate is no entity. Neither is a
        // control character other than tab, line feed and carriage return. Example: "&#65;" gives
        // 5, while "&#0;" gives 0 and its "&" is escaped.
        if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
        if (code < 0x20 && code != 9 && code != 10 && code != 13) return 0;
    }
    return int(m.capturedLength(0));
}

// "&amp;" is replaced last, so "&amp;lt;" becomes "&lt;" and not "<".
QString unescape(QString v) {
    v.replace(QLatin1String("&lt;"), QLatin1String("<"));
    v.replace(QLatin1String("&gt;"), QLatin1String(">"));
    v.replace(QLatin1String("&quot;"), QLatin1String("\""));
    v.replace(QLatin1String("&apos;"), QLatin1String("'"));
    v.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return v;
}

class Builder {
public:
    // The base level holds the voice's rate, full volume and pitch 0; build() never pops it.
    Builder(const QString& markup, int baseRate) : m_in(markup) {
        m_levels.push_back({QString(), double(baseRate), 100.0, 0.0});
    }

    SpeechText build() {
        const int n = int(m_in.size());
        int i = 0;
        while (i < n) {
            const QChar c = m_in[i];
            if (c == u'<') {
                i = tag(i);
            } else if (c == u'&') {
                const int len = entityLength(QStringView(m_in).mid(i));
                if (len) {
                    // espeak-ng places a word that is an entity at its end.
                    for (int k = 0; k < len; ++k) put(m_in[i + k], i, i + len - 1);
                    i += len;
                } else {
                    // A "&" that starts no entity is escaped, and all five output units map to its
                    // one position.
                    put(QStringLiteral("&amp;"), i++);
                }
            } else if (c == u'>') {
                put(QStringLiteral("&gt;"), i++);
            } else if (c.unicode() < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') {
                put(QChar(u' '), i++);  // not allowed in XML
            } else {
                put(c, i++);
            }
        }
        while (m_levels.size() > 1) pop(n - 1);
        m_out.ssml = true;
        return std::move(m_out);
    }

private:
    struct Level {
        QString element;  // rate, volume or pitch
        double rate;      // -10..10
        double volume;    // 0..100, of the voice's volume
        double pitch;     // -10..10
    };

    void put(QChar c, int origin) { put(c, origin, origin); }
    // Each output unit adds one entry to origin and one to originEnd, so all three stay the same
    // length.
    void put(QChar c, int origin, int originEnd) {
        m_out.text.append(c);
        m_out.origin.push_back(origin);
        m_out.originEnd.push_back(originEnd);
    }
    void put(const QString& s, int origin) {
        m_out.text.append(s);
        m_out.origin.insert(m_out.origin.end(), s.size(), origin);
        m_out.originEnd.insert(m_out.originEnd.end(), s.size(), origin);
    }

    // The tag starting at i; returns where the text goes on.
    int tag(int i) {
        const int n = int(m_in.size());
        // A comment is dropped whole; one that is never closed swallows the rest of the text.
        if (QStringView(m_in).mid(i).startsWith(QLatin1String("<!--"))) {
            const int end = m_in.indexOf(QLatin1String("-->"), i + 4);
            return end < 0 ? n : end + 3;
        }
        const QChar first = i + 1 < n ? m_in[i + 1] : QChar();
        // Only a letter, "/", "?" or "!" after "<" can start a tag, so in "a < b" the "<" stays
        // text.
        const bool tagStart = first.isLetter() || first == u'/' || first == u'?' || first == u'!';
        // A tag ends at the first ">" with no "<" before it. The scan stops at
        // the next "<", where the text goes on if this one is stray, so the
        // whole conversion reads each character a bounded number of times.
        int close = i + 1;
        while (tagStart && close < n && m_in[close] != u'>' && m_in[close] != u'<') ++close;
        if (!tagStart || close >= n || m_in[close] != u'>') {
            put(QStringLiteral("&lt;"), i);  // a stray "<" is text
            return i + 1;
        }
        const QStringView body = QStringView(m_in).mid(i + 1, close - i - 1).trimmed();
        // Processing instructions, declarations and empty tags are skipped with no output.
        if (!body.isEmpty() && body[0] != u'?' && body[0] != u'!') element(parseTag(body), i);
        return close + 1;
    }

    void element(const Tag& t, int at) {
        // Tags of any other name are dropped; the text between them is kept.
        if (t.name == QLatin1String("bookmark")) {
            if (t.closing) return;
            // Only the name's index goes into the SSML, so any characters in the name pass
            // through. Example: the third bookmark becomes <mark name="2"/>.
            m_out.bookmarks << unescape(t.attribute("mark"));
            put(QStringLiteral("<mark name=\"%1\"/>").arg(m_out.bookmarks.size() - 1), at);
        } else if (t.name == QLatin1String("silence")) {
            if (t.closing) return;
            // A non-numeric msec reads as 0, and the value is kept to 0..65535 ms.
            const int ms = std::clamp(t.attribute("msec").toInt(), 0, 65535);
            put(QStringLiteral("<break time=\"%1ms\"/>").arg(ms), at);
        } else if (t.name == QLatin1String("rate") || t.name == QLatin1String("volume") ||
                   t.name == QLatin1String("pitch")) {
            if (t.closing) {
                closeElement(t.name, at);
            } else {
                open(t, at);
            }
        }
    }

    void open(const Tag& t, int at) {
        const Level& parent = m_levels.back();
        Level next = parent;
        next.element = t.name;
        // An absolute value or a step from the enclosing one, within -10..10.
        auto step = [&t](double current, const char* absolute, const char* relative) {
            const double v = t.has(absolute) ? t.attribute(absolute).toDouble()
                                             : current + t.attribute(relative).toDouble();
            return std::clamp(v, -10.0, 10.0);
        };
        // percent is the change from the enclosing level, not from the voice's base.
        double percent;
        if (t.name == QLatin1String("rate")) {
            next.rate = step(parent.rate, "absspeed", "speed");
            // Ten steps of rate triple the speed: speed="5" under rate 0 gives 100 * 3^0.5 ≈ 173,
            // written as <prosody rate="173%">.
            percent = 100.0 * std::pow(3.0, (next.rate - parent.rate) / 10.0);
        } else if (t.name == QLatin1String("volume")) {
            next.volume = std::clamp(t.attribute("level").toDouble(), 0.0, 100.0);
            // Volume is an absolute 0..100 written as a share of the parent's: level 50 under 80
            // gives 63%. Under a silent parent it stays 0%.
            percent = parent.volume > 0 ? 100.0 * next.volume / parent.volume : 0;
        } else {
            next.pitch = step(parent.pitch, "absmiddle", "middle");
            // Pitch steps are semitones: middle="12" from 0 is clamped to 10 and gives 100 *
            // 2^(10/12) ≈ 178%.
            percent = 100.0 * std::pow(2.0, (next.pitch - parent.pitch) / 12.0);
        }
        const QString attr = QStringLiteral("%1=\"%2%\"").arg(t.name).arg(std::lround(percent));
        put(QStringLiteral("<prosody %1>").arg(attr), at);
        m_levels.push_back(next);
        // A self-closing rate tag changes the rest of its enclosing element:
        // it stays open until that closes.
        if (t.empty)
            m_levels.back().element = QStringLiteral("~") + t.name;
        else
            openOf(t.name).push_back(m_levels.size() - 1);
    }

    // The levels each element has open, innermost last: a closing tag finds
    // its level without walking the whole nesting.
    std::vector<size_t>& openOf(const QString& name) {
        return name == QLatin1String("rate")     ? m_openRates
               : name == QLatin1String("volume") ? m_openVolumes
                                                 : m_openPitches;
    }

    // A closing tag with no open element of its name is ignored. Otherwise it ends its innermost
    // element of that name and every level opened inside it, self-closing ones included, writing
    // one </prosody> for each.
    void closeElement(const QString& name, int at) {
        const std::vector<size_t>& open = openOf(name);
        if (open.empty()) return;
        const size_t k = open.back();
        while (m_levels.size() > k) pop(at);
    }

    void pop(int at) {
        put(QStringLiteral("</prosody>"), std::max(at, 0));
        const QString& element = m_levels.back().element;
        // A "~" level is in no open list, so popping it removes nothing there.
        if (!element.isEmpty() && !element.startsWith(u'~')) openOf(element).pop_back();
        m_levels.pop_back();
    }

    // A reference to the caller's string; markupToSsml uses the Builder only within the one call.
    const QString& m_in;
    SpeechText m_out;
    std::vector<Level> m_levels;
    std::vector<size_t> m_openRates, m_openVolumes, m_openPitches;
};

}  // namespace

// Each unit maps to itself, both as origin and as end.
SpeechText plainSpeechText(const QString& text) {
    SpeechText t;
    t.text = text;
    t.origin.resize(text.size());
    for (int i = 0; i < int(text.size()); ++i) t.origin[i] = i;
    t.originEnd = t.origin;
    return t;
}

SpeechText markupToSsml(const QString& markup, int baseRate) {
    return Builder(markup, baseRate).build();
}

// Example: after 600 units, ". " cuts the piece. After 1100 units without a sentence end, the next
// whitespace cuts it. A 40000 ms break alone adds 600 units and may cut right after its tag.
std::vector<SpeechPiece> speechPieces(const SpeechText& text) {
    // Sizes in UTF-16 units. A sentence end makes a piece from kMinPiece on,
    // a space from kSpacePiece, any place outside markup from kMaxPiece; a
    // pause counts as text of its length spoken, so long silences part too.
    constexpr int kMinPiece = 512;
    constexpr int kSpacePiece = 1024;
    constexpr int kMaxPiece = 2048;
    // A second of pause weighs as much as 15 units of text.
    constexpr int kUnitsPerSecond = 15;
    // espeak-ng keeps up to this many prosody levels and ignores deeper ones.
    constexpr size_t kProsodyLevels = 18;

    const QString& s = text.text;
    const int n = int(s.size());
    std::vector<SpeechPiece> pieces;
    QStringList prosody;  // the prosody tags espeak-ng has in force
    QString opening;      // what the current piece opens with
    int pieceStart = 0;
    int pieceCharacter = 0;  // characters before pieceStart
    int character = 0;
    qint64 weight = 0;
    int tagStart = -1;
    bool inEntity = false;
    // The piece runs from pieceStart to at, prefixed with the prosody open at its start, and the
    // next piece starts with the prosody open now. characterBase is moved back by the prefix's
    // length, so positions counted within a piece that include the prefix map back to characters
    // of the whole text.
    auto cut = [&](int at) {
        SpeechPiece p;
        p.utf8 = opening.toUtf8() + QStringView(s).mid(pieceStart, at - pieceStart).toUtf8();
        p.characterBase = pieceCharacter - int(opening.size());
        pieces.push_back(std::move(p));
        opening = prosody.join(QString());
        pieceStart = at;
        pieceCharacter = character;
        weight = 0;
    };
    for (int u = 0; u < n;) {
        const QChar c = s[u];
        // A surrogate pair counts as one character but two units.
        const int step = c.isHighSurrogate() ? 2 : 1;
        bool tagEnded = false;
        // Inside a tag only its closing ">" matters. Prosody tags deeper than kProsodyLevels are
        // not carried into later pieces.
        if (text.ssml && tagStart >= 0) {
            if (c == u'>') {
                const QStringView tag = QStringView(s).mid(tagStart, u + 1 - tagStart);
                if (tag.startsWith(QLatin1String("<prosody"))) {
                    if (prosody.size() < qsizetype(kProsodyLevels)) prosody << tag.toString();
                } else if (tag.startsWith(QLatin1String("</prosody"))) {
                    if (!prosody.isEmpty()) prosody.removeLast();
                } else if (tag.startsWith(QLatin1String("<break time=\""))) {
                    // The prefix "<break time=\"" is 13 units, so mid(13) starts at the number.
                    // "500ms\"/>" gives 500, and 500 * 15 / 1000 = 7 units of weight.
                    weight += tag.mid(13).toString().section(u'm', 0, 0).toLongLong() *
                              kUnitsPerSecond / 1000;
                    // Only a break lets a piece end at its tag, as a sentence end does.
                    tagEnded = true;
                }
                tagStart = -1;
            }
        } else if (text.ssml && c == u'<') {
            tagStart = u;
        } else if (text.ssml && c == u'&') {
            inEntity = true;
        } else if (inEntity && c == u';') {
            inEntity = false;
        }
        u += step;
        ++character;
        weight += step;
        // No cut falls inside a tag or an entity, nor at the very end, which the final cut(n)
        // covers.
        if (u >= n || tagStart >= 0 || inEntity) continue;
        const bool space = s[u - 1].isSpace();
        // A sentence end is ".", "!" or "?" followed by whitespace, and the cut falls after the
        // whitespace.
        const bool sentence = space && u >= 2 && QStringView(u".!?").contains(s[u - 2]);
        if ((weight >= kMinPiece && (sentence || tagEnded)) || (weight >= kSpacePiece && space) ||
            weight >= kMaxPiece)
            cut(u);
    }
    cut(n);
    return pieces;
}

CallerSpans::CallerSpans(const SpeechText& text, int callerLength)
    : m_text(text), m_callerLength(callerLength) {
    // espeak-ng counts characters; the map counts UTF-16 units. Only a text
    // with pairs needs a table.
    const int n = int(text.text.size());
    const QChar* s = text.text.constData();
    // Without a surrogate pair, character k is unit k and m_units stays empty. Otherwise
    // m_units[k] is the unit where character k starts, and m_end is the unit count.
    if (std::none_of(s, s + n, [](QChar c) { return c.isHighSurrogate(); })) {
        m_end = n;
        return;
    }
    int unit = 0;
    while (unit < n) {
        m_units.push_back(unit);
        unit += s[unit].isHighSurrogate() ? 2 : 1;
    }
    m_end = unit;
}

// Example: in "a😀b", characters 0, 1 and 2 start at units 0, 1 and 3. Character 2 gives 3;
// character 5 gives m_end, 4, which is then limited to 3, the last origin entry.
int CallerSpans::unitOf(int character) const {
    int unit;
    if (character <= 0)
        unit = 0;
    else if (m_units.empty())
        unit = std::min(character, m_end);
    else
        unit = character < int(m_units.size()) ? m_units[size_t(character)] : m_end;
    return std::min(unit, int(m_text.origin.size()) - 1);
}

// start counts from 1 and length counts characters. Example: start 3, length 2 covers characters 2
// and 3; from is the origin of the first and to the end of the last, both kept inside the caller's
// text. A length of 0 gives an empty span at from.
TextSpan CallerSpans::span(int start, int length) const {
    if (m_callerLength <= 0 || m_text.origin.empty()) return {};
    const int first = unitOf(std::max(start - 1, 0));
    const int last = unitOf(std::max(start - 1 + length - 1, start - 1));
    const int from = std::clamp(m_text.origin[size_t(first)], 0, m_callerLength - 1);
    const int to = std::clamp(m_text.originEnd[size_t(last)], from, m_callerLength - 1);
    return {from, length > 0 ? to - from + 1 : 0};
}

// Builds the unit table for this one lookup; a kept CallerSpans saves that work when there are
// many lookups.
TextSpan callerSpan(const SpeechText& text, int callerLength, int start, int length) {
    return CallerSpans(text, callerLength).span(start, length);
}

}  // namespace qel::speech
