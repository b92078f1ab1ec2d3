#pragma once
#include <QString>
#include <optional>

namespace qel {

// An INI reader and writer with the rules that the console relies on:
// section and key names match without regard to case; blanks around names,
// "=" and values are ignored; lines may end in CR LF or LF; ';' starts a
// comment line; the first matching key wins. A write replaces the value in
// place, or appends the key at the end of its section, or appends the section
// at the end of the file, creating the file as needed. Text is Windows-1252.
//
// A write replaces the whole file atomically: the new content goes to a
// temporary file beside it, which is then renamed over the old one, so a
// crash or a full disk never leaves a torn file.

// The value of key in section, or nothing when the file, the section or the
// key is missing.
std::optional<QString> iniReadValue(const QString& file, const QString& section,
                                    const QString& key);

// Writes value under key in section. A new file is created readable and
// writable by its owner only; an existing one keeps its permissions. Returns
// false, with a reason in *error, when the file could not be read or written,
// or when a name or the value holds a line break; the old content is then
// left untouched.
bool iniWriteValue(const QString& file, const QString& section, const QString& key,
                   const QString& value, QString* error = nullptr);

}  // namespace qel
