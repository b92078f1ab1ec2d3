#pragma once
#include "form.h"

class QLabel;
class QFrame;
class QPushButton;

namespace qel {

// "Version " + major.minor.revision, each a plain decimal.
QString aboutVersionText(int major, int minor, int revision);

// The About box: the console's name, version and description, and a button
// that starts the desktop's system-information tool.
class frmAbout : public Form {
    Q_OBJECT
public:
    explicit frmAbout(QWidget* parent = nullptr);

    // Starts the first system-information tool installed on this desktop, or
    // says that there is none.
    void StartSysInfo();

    // The tools tried, in this order.
    static QStringList sysInfoPrograms();

    QLabel* Picture1;
    QLabel* lblTitle;
    QLabel* lblVersion;
    QLabel* lblDescription;
    QFrame* Line1;
    QLabel* lblDisclaimer;
    QPushButton* cmdOK;
    QPushButton* cmdSysInfo;

protected:
    void Form_Load() override;

private:
    void cmdOK_Click();
    void cmdSysInfo_Click();
};

// The main window's "&About " entry: shows the About box modally over owner.
void showAboutBox(QWidget* owner);

}  // namespace qel
