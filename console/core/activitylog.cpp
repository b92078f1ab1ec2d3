#include "activitylog.h"

#include "inihelpers.h"
#include "programfolder.h"
#include "ticksource.h"

namespace qel {

QString ActivityLogFile(const QDateTime& when) {
    // Each number keeps the blank where a minus sign would stand.
    return programFolder() + QStringLiteral("/activity_ %1_ %2.txt")
                                 .arg(when.date().month())
                                 .arg(when.date().year());
}

QString ActivityLogFile() { return ActivityLogFile(currentDateTime()); }

QString activityKey(const QDateTime& when) {
    // One fixed form for every file, whatever the regional settings.
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void logActivity(const QString& eventText) {
    const QDateTime now = currentDateTime();
    WriteIni(QStringLiteral("Activity Log"), activityKey(now), eventText, ActivityLogFile(now));
}

}  // namespace qel
