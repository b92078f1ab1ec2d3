/*
 * Builds the main window: titled with caption(), sized 640 by 420, then placed from the stored
 * settings.
 */
#include "frmMain.h"

#include "sharedstate.h"

namespace qel {

frmMain::frmMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(caption());
    resize(640, 420);
    placeFromSettings(this);
}

}  // namespace qel
