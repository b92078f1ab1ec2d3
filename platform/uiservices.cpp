/*
 * Puts the real desktop behind UiServices: Qt message boxes and file dialogs, the desktop's
 * handlers for files and web addresses, and detached processes. ui() hands out the override set by
 * setUiServices when there is one, and otherwise a DesktopServices created on first use. The
 * override is not owned. Message box styles arrive as the console's combined button and icon
 * numbers, and answers go back as its answer numbers.
 */
#include "uiservices.h"

#include "nestedwait.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace qel {
namespace {

class DesktopServices final : public UiServices {
public:
    int messageBox(const QString& text, int style, const QString& title) override {
        // Over the window that asks: the modal one in front, else the active one.
        QWidget* owner = QApplication::activeModalWidget();
        if (!owner) owner = QApplication::activeWindow();
        QMessageBox box(owner);
        box.setText(text);
        box.setWindowTitle(title.isEmpty() ? QApplication::applicationName() : title);
        // Bits 0x70 choose the icon and bits 0x7 the buttons. For example, MbYesNo | MbQuestion is
        // 36: 36 & 0x70 = 32 gives a question icon, and 36 & 0x7 = 4 gives Yes and No. Any other
        // icon value gives no icon.
        switch (style & 0x70) {
            case MbCritical:
                box.setIcon(QMessageBox::Critical);
                break;
            case MbQuestion:
                box.setIcon(QMessageBox::Question);
                break;
            case MbExclamation:
                box.setIcon(QMessageBox::Warning);
                break;
            case MbInformation:
                box.setIcon(QMessageBox::Information);
                break;
            default:
                break;
        }
        switch (style & 0x7) {
            case MbOkCancel:
                box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
                break;
            case MbYesNoCancel:
                box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
                break;
            case MbYesNo:
                box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
                break;
            default:
                // MbOkOnly and any button value not listed give a single OK button.
                box.setStandardButtons(QMessageBox::Ok);
                break;
        }
        const NestedWait wait;
        // Cancel, Yes and No map to their answers; Ok and any other result of exec map to IdOk.
        switch (box.exec()) {
            case QMessageBox::Cancel:
                return IdCancel;
            case QMessageBox::Yes:
                return IdYes;
            case QMessageBox::No:
                return IdNo;
            default:
                return IdOk;
        }
    }

    QString getOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                            const QString& filter) override {
        const NestedWait wait;
        // Both file dialogs pass fileDialogOptions, so the filters go to Qt's own dialog rather
        // than the platform's.
        return QFileDialog::getOpenFileName(parent, caption, dir, filter, nullptr,
                                            QFileDialog::Options(fileDialogOptions()));
    }

    QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                            const QString& filter) override {
        const NestedWait wait;
        return QFileDialog::getSaveFileName(parent, caption, dir, filter, nullptr,
                                            QFileDialog::Options(fileDialogOptions()));
    }

    bool openDocument(const QString& path) override {
        // A local path becomes a file URL, so the desktop picks the handler by the file's type.
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    }

    bool openUrl(const QString& url) override { return QDesktopServices::openUrl(QUrl(url)); }

    bool startProgram(const QString& program, const QStringList& args) override {
        return QProcess::startDetached(program, args);
    }

    // A name containing a slash is taken as a path and must be executable there; a bare name is
    // searched for on PATH.
    bool programAvailable(const QString& program) override {
        if (program.contains(QLatin1Char('/'))) return QFileInfo(program).isExecutable();
        return !QStandardPaths::findExecutable(program).isEmpty();
    }
};

UiServices* g_ui = nullptr;

}  // namespace

int fileDialogOptions() {
    return int(QFileDialog::DontUseNativeDialog);
}

UiServices& ui() {
    // The default services are constructed on the first call, even when an override is already
    // set.
    static DesktopServices desktop;
    return g_ui ? *g_ui : desktop;
}

void setUiServices(UiServices* services) {
    g_ui = services;
}

}  // namespace qel
