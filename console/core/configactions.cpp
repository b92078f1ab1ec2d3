/*
 * Backs the configuration buttons. Each confirmation asks through its dialog, and only an answer
 * of 1 in the shared flag counts. Saving copies data.ini to data.bak at once. The two restores
 * only set ConfigAction, which carryOutConfigAction later reads and clears before it deletes
 * data.ini or copies data.bak over it. Every failure reaches the operator as a message box.
 */
#include "configactions.h"

#include "RestoreDefaults.h"
#include "frmConfigRestore.h"
#include "frmConfigSave.h"
#include "inihelpers.h"
#include "programfolder.h"
#include "regularfile.h"
#include "sharedstate.h"
#include "uiservices.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace qel {
namespace {

QString appTitle() {
    return QString::fromLatin1(kAppTitle);
}

QString dataBakPath() {
    return programFile(QStringLiteral("data.bak"));
}

}  // namespace

// A read failure names the source file and a write failure names the target, each followed by the
// FileError's text. The target is touched only after the whole source has been read.
bool copyWhole(const QString& from, const QString& to, QString* error, bool ownerOnly) {
    FileError readError = FileError::None;
    const std::optional<QByteArray> bytes = readRegularFile(from, kMaxWholeFileBytes, &readError);
    if (!bytes) {
        *error = QFileInfo(from).fileName() + QStringLiteral(": ") + fileErrorText(readError);
        return false;
    }
    if (const FileError e = replaceFile(to, *bytes, 0666, ownerOnly); e != FileError::None) {
        *error = QFileInfo(to).fileName() + QStringLiteral(": ") + fileErrorText(e);
        return false;
    }
    return true;
}

void saveConfigurationClicked(QWidget* owner) {
    // Cleared before showing, so an answer of 1 left from an earlier showing is not taken as a
    // confirmation.
    SaveConfirmed = 0;
    form<frmConfigSave>()->showModal(owner);
    if (SaveConfirmed != 1) return;
    QString error;
    if (!copyWhole(dataIniPath(), dataBakPath(), &error))
        msgBox(QStringLiteral("The configuration could not be saved.\n") + error,
               MbOkOnly | MbExclamation, appTitle());
}

bool restoreConfigurationClicked(QWidget* owner) {
    RestoreConfirmed = 0;
    form<frmConfigRestore>()->showModal(owner);
    if (RestoreConfirmed != 1) return false;
    // Nothing is copied here; carryOutConfigAction carries the action out later.
    ConfigAction = ConfigRestoreBackup;
    return true;
}

bool restoreFactoryDefaultsClicked(QWidget* owner) {
    DefaultsConfirmed = 0;
    form<RestoreDefaults>()->showModal(owner);
    if (DefaultsConfirmed != 1) return false;
    ConfigAction = ConfigFactoryDefaults;
    return true;
}

void openActivityLogClicked(QWidget* owner) {
    // The console's file dialog matches the pattern whatever the case of the
    // names, so "activity_ 3_ 2025.txt" is listed too.
    const QString filter = QStringLiteral("Data Log Files (Activity*.txt)");
    const QString file = ui().getOpenFileName(owner, QStringLiteral("Open"), QString(), filter);
    if (file.isEmpty()) return;  // cancelled
    // The desktop's viewer for text files takes the place of WordPad; the name
    // goes to it whole, never through a shell. A failure says what failed:
    // the file itself, or the viewer.
    int number = 0;
    QString text;
    // Opening the file first tells a missing or unreadable file (errno kept) apart from a viewer
    // that fails. A directory opens too, hence the isFile check.
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        number = errno;
    } else {
        ::close(fd);
        if (!QFileInfo(file).isFile()) {
            number = EISDIR;
        } else if (!ui().openDocument(file)) {
            number = ENOEXEC;
            text = QStringLiteral("No viewer could be started for the file");
        }
    }
    if (number == 0) return;
    // Only the viewer failure brings its own text; any other number is described by strerror, so a
    // missing file shows ENOENT's number and its description.
    if (text.isEmpty()) text = QString::fromLocal8Bit(std::strerror(number));
    msgBox(QStringLiteral("Unexpected error. Err %1 : %2").arg(number).arg(text), MbOkOnly,
           appTitle());
}

void carryOutConfigAction() {
    const uint8_t action = ConfigAction;
    if (action != ConfigFactoryDefaults && action != ConfigRestoreBackup) return;
    // Cleared before the work, so a later call finds nothing pending whichever way this one ends.
    ConfigAction = ConfigNone;
    const QString ini = dataIniPath();
    if (action == ConfigFactoryDefaults) {
        QFile file(ini);
        // A data.ini that does not exist already counts as restored; only a failed removal is
        // reported.
        if (file.exists() && !file.remove())
            msgBox(QStringLiteral("The factory defaults could not be restored.\ndata.ini: ") +
                       file.errorString(),
                   MbOkOnly | MbExclamation, appTitle());
        return;
    }
    if (!QFileInfo::exists(dataBakPath())) {
        msgBox(QStringLiteral("The configuration was not previously saved."), MbOkOnly, appTitle());
        return;
    }
    QString error;
    // ownerOnly stays at its default, so the restored data.ini is readable by its owner only.
    if (!copyWhole(dataBakPath(), ini, &error))
        msgBox(QStringLiteral("The configuration could not be restored.\n") + error,
               MbOkOnly | MbExclamation, appTitle());
}

}  // namespace qel
