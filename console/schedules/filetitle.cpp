/*
 * Derives a record file's caption title by removing the cleaned program-folder prefix from its
 * path.
 */
#include "filetitle.h"

#include "programfolder.h"

#include <QDir>

namespace qel {

QString fileTitleOf(const QString& path) {
    const QString folder = QDir::cleanPath(programFolder()) + QLatin1Char('/');
    if (path.startsWith(folder) && path.size() > folder.size()) return path.mid(folder.size(), 255);
    return path;
}

}  // namespace qel
