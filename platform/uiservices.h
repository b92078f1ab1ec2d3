#pragma once
#include <QString>
#include <QStringList>

class QWidget;

namespace qel {

// Message box styles and answers, as the console's handlers combine them:
// buttons + icon, e.g. MbYesNo | MbQuestion.
enum MsgStyle : int {
    MbOkOnly = 0,
    MbOkCancel = 1,
    MbYesNoCancel = 3,
    MbYesNo = 4,
    MbCritical = 16,
    MbQuestion = 32,
    MbExclamation = 48,
    MbInformation = 64,
};
enum MsgAnswer : int { IdOk = 1, IdCancel = 2, IdYes = 6, IdNo = 7 };

// Everything that asks the operator or starts something outside the console
// goes through here, so that tests can script it.
class UiServices {
public:
    virtual ~UiServices() = default;

    // Modal message box; returns the answer (IdOk for a plain box).
    virtual int messageBox(const QString& text, int style, const QString& title) = 0;

    // Open-file dialog; empty when cancelled. filter as in QFileDialog.
    virtual QString getOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                                    const QString& filter) = 0;
    virtual QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                    const QString& filter) = 0;

    // Opens a document with the desktop's viewer for its type.
    virtual bool openDocument(const QString& path) = 0;
    // Opens a web address in the desktop's browser.
    virtual bool openUrl(const QString& url) = 0;
    // Starts a program with an argument list, never through a shell.
    virtual bool startProgram(const QString& program, const QStringList& args) = 0;
    // Whether a program can be found on the search path (or exists as given).
    virtual bool programAvailable(const QString& program) = 0;
};

// The options of the console's file dialogs: Qt's own dialog, which matches
// the filter patterns whatever the case of the file names (the patterns were
// written for a file system that ignores case).
int fileDialogOptions();

UiServices& ui();
// Replaces the services; nullptr puts the real ones back.
void setUiServices(UiServices* services);

// Shorthand for ui().messageBox().
inline int msgBox(const QString& text, int style = MbOkOnly, const QString& title = QString()) {
    return ui().messageBox(text, style, title);
}

}  // namespace qel
