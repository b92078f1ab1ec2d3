#pragma once
#include <QByteArray>
#include <QString>

namespace qel {

// Text on disk and on the wire is Windows-1252. Characters it cannot hold
// become '?'.
QByteArray toCp1252(const QString& text);
QString fromCp1252(const QByteArray& bytes);

}  // namespace qel
