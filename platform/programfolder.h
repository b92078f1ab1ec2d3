#pragma once
#include <QString>

namespace qel {

// The folder that holds data.ini, data.bak, the activity logs, schedule files,
// alarm sounds and the user guide: QELWIRELESS_HOME when set, otherwise the
// executable's own folder. Built anew at every call, never cached.
QString programFolder();

// programFolder() + "/" + name.
QString programFile(const QString& name);

}  // namespace qel
