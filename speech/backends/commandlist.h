#pragma once
// How a command list text becomes the phrases of the list rule.

#include <QString>
#include <QStringList>

namespace vocalith {

// The items of a command list: a carriage return or "|" ends an item, a
// line feed right after a carriage return belongs to that separator.
// Within an item any white space separates words; each item comes back with
// its words joined by single spaces. Items without words are left out.
QStringList SplitCommandList(const QString& text);

}  // namespace vocalith
