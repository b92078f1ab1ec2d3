/*
 * Decides from the effective user id whether the web engine's sandbox must be turned off, and sets
 * the environment variable for it before start-up.
 */
#include "webenginestart.h"

#include <QByteArray>
#include <QtGlobal>
#include <unistd.h>

namespace qel {

bool webEngineNeedsNoSandbox(unsigned effectiveUid) {
    return effectiveUid == 0;
}

void prepareWebEngineStart() {
    static const char kDisableSandbox[] = "QTWEBENGINE_DISABLE_SANDBOX";
    if (webEngineNeedsNoSandbox(geteuid()) && !qEnvironmentVariableIsSet(kDisableSandbox))
        qputenv(kDisableSandbox, QByteArray("1"));
}

}  // namespace qel
