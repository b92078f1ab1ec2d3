#include "inifile.h"

#include "cp1252.h"
#include "regularfile.h"

#include <QList>

namespace qel {
namespace {

QByteArray trimBlanks(QByteArrayView v) {
    qsizetype b = 0, e = v.size();
    while (b < e && (v[b] == ' ' || v[b] == '\t')) ++b;
    while (e > b && (v[e - 1] == ' ' || v[e - 1] == '\t' || v[e - 1] == '\r')) --e;
    return v.sliced(b, e - b).toByteArray();
}

bool namesMatch(const QByteArray& raw, const QString& name) {
    return fromCp1252(raw).compare(name.trimmed(), Qt::CaseInsensitive) == 0;
}

// Splits the file into lines without their line ends.
QList<QByteArray> splitLines(const QByteArray& content) {
    QList<QByteArray> lines = content.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    for (QByteArray& l : lines)
        if (l.endsWith('\r')) l.chop(1);
    return lines;
}

// Section heading name, or nothing when the line is no heading.
std::optional<QByteArray> sectionName(const QByteArray& line) {
    const QByteArray t = trimBlanks(line);
    if (!t.startsWith('[')) return std::nullopt;
    qsizetype close = t.indexOf(']');
    if (close < 0) close = t.size();
    return trimBlanks(QByteArrayView(t).sliced(1, close - 1));
}

struct KeyLine {
    QByteArray key;
    QByteArray value;
};

std::optional<KeyLine> keyLine(const QByteArray& line) {
    const QByteArray t = trimBlanks(line);
    if (t.isEmpty() || t.startsWith(';')) return std::nullopt;
    const qsizetype eq = t.indexOf('=');
    if (eq < 0) return KeyLine{t, {}};
    return KeyLine{trimBlanks(QByteArrayView(t).first(eq)),
                   trimBlanks(QByteArrayView(t).sliced(eq + 1))};
}

enum class ReadResult { Missing, Read, Failed };

// A settings file is a few kilobytes.
constexpr qint64 kMaxIniBytes = 16 * 1024 * 1024;

// Whole, from a regular file only: a FIFO would block, and a read that
// fails part-way must not pass for the file.
ReadResult readAll(const QString& file, QByteArray* out, QString* error = nullptr) {
    FileError e = FileError::None;
    std::optional<QByteArray> bytes = readRegularFile(file, kMaxIniBytes, &e);
    if (!bytes) {
        if (e == FileError::FileNotFound || e == FileError::PathNotFound)
            return ReadResult::Missing;
        if (error) *error = fileErrorText(e);
        return ReadResult::Failed;
    }
    *out = std::move(*bytes);
    return ReadResult::Read;
}

bool hasLineBreak(const QString& text) {
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

}  // namespace

std::optional<QString> iniReadValue(const QString& file, const QString& section,
                                    const QString& key) {
    QByteArray content;
    if (readAll(file, &content) != ReadResult::Read) return std::nullopt;
    bool inSection = false;
    for (const QByteArray& line : splitLines(content)) {
        if (auto name = sectionName(line)) {
            inSection = namesMatch(*name, section);
            continue;
        }
        if (!inSection) continue;
        if (auto kv = keyLine(line); kv && namesMatch(kv->key, key)) return fromCp1252(kv->value);
    }
    return std::nullopt;
}

bool iniWriteValue(const QString& file, const QString& section, const QString& key,
                   const QString& value, QString* error) {
    // A line break would end the line early and let the rest pass for a key
    // or a section.
    if (hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(value)) {
        if (error) *error = QStringLiteral("line break in a name or value");
        return false;
    }
    QByteArray content;
    const ReadResult read = readAll(file, &content, error);
    // Rewriting a file that could not be read would lose its other settings.
    if (read == ReadResult::Failed) return false;
    QList<QByteArray> lines = splitLines(content);
    const QByteArray newLine = toCp1252(key.trimmed()) + '=' + toCp1252(value);

    qsizetype sectionStart = -1;   // index of the heading
    qsizetype lastInSection = -1;  // last non-blank line of the section
    qsizetype replaceAt = -1;
    for (qsizetype i = 0; i < lines.size() && replaceAt < 0; ++i) {
        if (auto name = sectionName(lines[i])) {
            if (sectionStart >= 0) break;  // left the section
            if (namesMatch(*name, section)) sectionStart = lastInSection = i;
            continue;
        }
        if (sectionStart < 0) continue;
        if (!trimBlanks(lines[i]).isEmpty()) lastInSection = i;
        if (auto kv = keyLine(lines[i]); kv && namesMatch(kv->key, key)) replaceAt = i;
    }

    if (replaceAt >= 0) {
        lines[replaceAt] = newLine;
    } else if (sectionStart >= 0) {
        lines.insert(lastInSection + 1, newLine);
    } else {
        lines.append('[' + toCp1252(section.trimmed()) + ']');
        lines.append(newLine);
    }

    QByteArray out;
    out.reserve(content.size() + newLine.size() + 64);
    for (const QByteArray& l : lines) out += l + "\r\n";

    // A new file is its owner's alone; an existing one keeps its mode.
    if (const FileError e = replaceFile(file, out, 0600); e != FileError::None) {
        if (error) *error = fileErrorText(e);
        return false;
    }
    return true;
}

}  // namespace qel
