/*
 * Keeps a registry tree in memory and turns it into the registry editor's text format and back.
 * RegTree holds three hive roots. A path is split on backslashes: its first part names a hive by
 * its long or short name, and the remaining parts are child keys looked up through a case-folded
 * index. Each RegKey keeps its children and values in lists in insertion order, plus hash indexes
 * from folded name to child pointer or to value position. toText walks each hive depth first
 * through writeKey, while fromText reads the text line by line, creating keys with create and
 * setting values on the last section seen.
 */
#include "regfile.h"

namespace qelcom {

namespace {

const char* const kHiveNames[3] = {"HKEY_CLASSES_ROOT", "HKEY_LOCAL_MACHINE", "HKEY_USERS"};
const char* const kHiveShort[3] = {"HKCR", "HKLM", "HKU"};

// Every index is keyed by this folding, so lookups ignore case: "Foo" and "FOO" reach the same
// child or value.
QString folded(const QString& s) {
    return s.toCaseFolded();
}

// Escapes quote, backslash, newline and carriage return so that readQuoted gives back the same
// text; other characters go out as UTF-8. For example, a"b is written as "a\"b".
void appendQuoted(QByteArray& out, const QString& text) {
    out += '"';
    for (QChar c : text) {
        switch (c.unicode()) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += QString(c).toUtf8();
        }
    }
    out += '"';
}

// Reads a quoted text from pos; pos ends after the closing quote.
bool readQuoted(const QString& line, qsizetype& pos, QString* out) {
    // Fails unless pos is at an opening quote; an unknown escape or a missing closing quote also
    // fails, leaving *out untouched.
    if (pos >= line.size() || line[pos] != u'"') return false;
    ++pos;
    QString text;
    while (pos < line.size()) {
        const QChar c = line[pos++];
        if (c == u'"') {
            *out = text;
            return true;
        }
        if (c == u'\\') {
            if (pos >= line.size()) return false;
            const QChar e = line[pos++];
            if (e == u'n')
                text += u'\n';
            else if (e == u'r')
                text += u'\r';
            else if (e == u'"' || e == u'\\')
                text += e;
            else
                return false;
        } else {
            text += c;
        }
    }
    return false;
}

// A value is either a quoted text that must end the line, or "dword:" (any case) followed by one
// to eight hex digits. For example, dword:0000001f gives 31, and text after the closing quote is
// rejected.
bool readValue(const QString& line, qsizetype pos, RegValue* out) {
    if (pos < line.size() && line[pos] == u'"') {
        QString text;
        if (!readQuoted(line, pos, &text) || pos != line.size()) return false;
        *out = RegValue::fromText(text);
        return true;
    }
    const QString rest = line.mid(pos);
    if (!rest.startsWith(u"dword:", Qt::CaseInsensitive)) return false;
    const QString digits = rest.mid(6);
    if (digits.isEmpty() || digits.size() > 8) return false;
    bool ok = false;
    const uint32_t v = digits.toUInt(&ok, 16);
    if (!ok) return false;
    *out = RegValue::fromDword(v);
    return true;
}

// Writes the section header, then each value with @ for the unnamed one and dwords as eight
// zero-padded hex digits, then a blank line, then each child recursively with the path extended by
// a backslash.
void writeKey(QByteArray& out, const RegKey& key, const QString& path) {
    out += '[';
    out += path.toUtf8();
    out += "]\n";
    for (const auto& [name, value] : key.values()) {
        if (name.isEmpty())
            out += '@';
        else
            appendQuoted(out, name);
        out += '=';
        if (value.type == RegValue::Dword)
            out += "dword:" + QByteArray::number(value.dword, 16).rightJustified(8, '0');
        else
            appendQuoted(out, value.text);
        out += '\n';
    }
    out += '\n';
    for (const auto& child : key.children()) writeKey(out, *child, path + u'\\' + child->name());
}

}  // namespace

// ---------------------------------------------------------------- RegKey

bool RegKey::validKeyName(const QString& name) {
    // Rejects empty or over-long names, backslashes (which would split a path) and control
    // characters.
    if (name.isEmpty() || name.size() > kMaxNameLength) return false;
    for (QChar c : name)
        if (c == u'\\' || c.unicode() < 0x20) return false;
    return true;
}

RegKey* RegKey::child(const QString& name) const {
    return m_childIndex.value(folded(name));
}

// Returns an existing child whose folded name matches, keeping its first spelling; returns null
// only when a new name is invalid.
RegKey* RegKey::ensureChild(const QString& name) {
    if (RegKey* k = child(name)) return k;
    if (!validKeyName(name)) return nullptr;
    m_children.push_back(std::make_unique<RegKey>(name));
    RegKey* k = m_children.back().get();
    m_childIndex.insert(folded(name), k);
    return k;
}

// The erased unique_ptr frees the child and its whole subtree, so any pointers held into it dangle
// afterwards.
bool RegKey::removeChild(const QString& name) {
    RegKey* k = child(name);
    if (!k) return false;
    m_childIndex.remove(folded(name));
    for (auto it = m_children.begin(); it != m_children.end(); ++it) {
        if (it->get() == k) {
            m_children.erase(it);
            break;
        }
    }
    return true;
}

QStringList RegKey::childNames() const {
    QStringList names;
    for (const auto& c : m_children) names << c->name();
    return names;
}

const RegValue* RegKey::value(const QString& name) const {
    auto it = m_valueIndex.constFind(folded(name));
    return it == m_valueIndex.cend() ? nullptr : &m_values[*it].second;
}

// Line breaks are refused because the text format is line-based. An existing value with the same
// folded name is overwritten in place, keeping its position and original spelling.
bool RegKey::setValue(const QString& name, const RegValue& value) {
    if (name.size() > 16383) return false;
    for (QChar c : name)
        if (c == u'\n' || c == u'\r') return false;
    auto it = m_valueIndex.constFind(folded(name));
    if (it != m_valueIndex.cend()) {
        m_values[*it].second = value;
        return true;
    }
    m_valueIndex.insert(folded(name), m_values.size());
    m_values.append({name, value});
    return true;
}

// Removal shifts later positions down, so the index is rebuilt; without that, later lookups would
// reach the wrong entry.
bool RegKey::removeValue(const QString& name) {
    auto it = m_valueIndex.constFind(folded(name));
    if (it == m_valueIndex.cend()) return false;
    m_values.removeAt(*it);
    m_valueIndex.clear();
    for (qsizetype i = 0; i < m_values.size(); ++i)
        m_valueIndex.insert(folded(m_values[i].first), i);
    return true;
}

void RegKey::clear() {
    m_children.clear();
    m_childIndex.clear();
    m_values.clear();
    m_valueIndex.clear();
}

// ---------------------------------------------------------------- RegTree

RegTree::RegTree() {
    for (int i = 0; i < 3; ++i)
        m_hives[i] = std::make_unique<RegKey>(QString::fromLatin1(kHiveNames[i]));
}

QStringList RegTree::hiveNames() {
    return {QString::fromLatin1(kHiveNames[0]), QString::fromLatin1(kHiveNames[1]),
            QString::fromLatin1(kHiveNames[2])};
}

// Empty parts are skipped, so "HKLM\\Software\\" gives hive 1 and names {"Software"}. More than
// kMaxDepth parts, or a first part that names no hive, fails.
bool RegTree::split(const QString& path, int* hive, QStringList* names) const {
    QStringList parts = path.split(u'\\', Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.size() > kMaxDepth) return false;
    const QString first = parts.takeFirst();
    *hive = -1;
    for (int i = 0; i < 3; ++i) {
        if (first.compare(QLatin1String(kHiveNames[i]), Qt::CaseInsensitive) == 0 ||
            first.compare(QLatin1String(kHiveShort[i]), Qt::CaseInsensitive) == 0)
            *hive = i;
    }
    if (*hive < 0) return false;
    *names = parts;
    return true;
}

RegKey* RegTree::find(const QString& path) const {
    int h;
    QStringList names;
    if (!split(path, &h, &names)) return nullptr;
    RegKey* k = m_hives[h].get();
    for (const QString& n : names) {
        k = k->child(n);
        if (!k) return nullptr;
    }
    return k;
}

RegKey* RegTree::create(const QString& path) {
    int h;
    QStringList names;
    if (!split(path, &h, &names)) return nullptr;
    // Every name is checked before any key is made, so an invalid name leaves the tree unchanged
    // and ensureChild cannot return null below.
    for (const QString& n : names)
        if (!RegKey::validKeyName(n)) return nullptr;
    RegKey* k = m_hives[h].get();
    for (const QString& n : names) k = k->ensureChild(n);
    return k;
}

bool RegTree::remove(const QString& path) {
    int h;
    QStringList names;
    if (!split(path, &h, &names)) return false;
    // A path naming only a hive empties that hive instead of removing it, since the three roots
    // always exist.
    if (names.isEmpty()) {
        m_hives[h]->clear();
        return true;
    }
    RegKey* parent = m_hives[h].get();
    for (qsizetype i = 0; i + 1 < names.size(); ++i) {
        parent = parent->child(names[i]);
        if (!parent) return false;
    }
    return parent->removeChild(names.last());
}

QByteArray RegTree::toText() const {
    QByteArray out = "Windows Registry Editor Version 5.00\n\n";
    for (const auto& h : m_hives) {
        // Hives are always there; only non-empty ones are written.
        for (const auto& child : h->children())
            writeKey(out, *child, h->name() + u'\\' + child->name());
    }
    return out;
}

// Parsing never fails as a whole. A section with an invalid path or no closing bracket sets
// current to null, so its values are skipped, and malformed value lines are dropped one by one.
// CRLF endings and ';' comment lines are accepted.
std::unique_ptr<RegTree> RegTree::fromText(const QByteArray& text) {
    auto tree = std::make_unique<RegTree>();
    RegKey* current = nullptr;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0) end = text.size();
        QString line = QString::fromUtf8(text.constData() + start, end - start);
        start = end + 1;
        if (line.endsWith(u'\r')) line.chop(1);
        if (line.isEmpty() || line.startsWith(u';')) continue;
        if (line.startsWith(u'[')) {
            // The text between the brackets is the full path, so the keys it names are created
            // even if the section has no values.
            current = line.endsWith(u']') ? tree->create(line.mid(1, line.size() - 2)) : nullptr;
            continue;
        }
        if (!current) continue;
        QString name;
        qsizetype pos = 0;
        if (line.startsWith(u'@')) {
            pos = 1;
        } else if (!readQuoted(line, pos, &name) || name.isEmpty()) {
            continue;
        }
        if (pos >= line.size() || line[pos] != u'=') continue;
        RegValue value;
        // A repeated name in one section leaves the last value read.
        if (readValue(line, pos + 1, &value)) current->setValue(name, value);
    }
    return tree;
}

}  // namespace qelcom
