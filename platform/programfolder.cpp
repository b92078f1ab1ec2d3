/*
 * Finds the program's data folder, trying QELWIRELESS_HOME, then the executable's folder, then the
 * working directory, and joins file names onto it.
 */
#include "programfolder.h"

#include <QCoreApplication>
#include <QDir>

namespace qel {

QString programFolder() {
    const QByteArray home = qgetenv("QELWIRELESS_HOME");
    // An empty variable counts as unset.
    if (!home.isEmpty()) return QDir::cleanPath(QString::fromLocal8Bit(home));
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    return QDir::currentPath();
}

QString programFile(const QString& name) { return programFolder() + QLatin1Char('/') + name; }

}  // namespace qel
