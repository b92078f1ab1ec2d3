#pragma once

#include <QtGlobal>

class QString;
class QWidget;

namespace qel {

// The configuration buttons that the service window and the communications
// dialog share: "Save Configuration", "Restore User Configuration",
// "Restore Factory Defaults" and "Open Activity Log". `owner` owns the
// confirmation dialog (and the file dialog).

// Asks with frmConfigSave; when confirmed, copies data.ini to data.bak.
void saveConfigurationClicked(QWidget* owner);
// Asks with frmConfigRestore; when confirmed sets ConfigAction to 2 and
// returns true: the caller then unloads itself.
bool restoreConfigurationClicked(QWidget* owner);
// Asks with RestoreDefaults; when confirmed sets ConfigAction to 1 and returns
// true: the caller then unloads itself.
bool restoreFactoryDefaultsClicked(QWidget* owner);
// Lets the operator pick an activity-log file and opens it in a text viewer.
void openActivityLogClicked(QWidget* owner);

// The largest file read whole to be written elsewhere (a settings file, a
// schedule file of a quarter of a million records).
constexpr qint64 kMaxWholeFileBytes = 64 * 1024 * 1024;

// Copies a whole file through a temporary file and a rename, so that the
// target is either the old file or the complete new one, never a torn copy;
// a source that cannot be read whole is not copied.
// ownerOnly: the copy is readable by its owner only (data.ini and data.bak
// hold the receiver pass word). false with a reason in error.
bool copyWhole(const QString& from, const QString& to, QString* error, bool ownerOnly = true);

// Carries out a pending ConfigAction (1: delete data.ini; 2: copy data.bak
// over data.ini, or report that none was saved) and resets it to 0.
void carryOutConfigAction();

}  // namespace qel
