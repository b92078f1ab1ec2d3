#pragma once
#include "form.h"

#include <QIcon>
#include <QList>
#include <cstdint>

class QAction;
class QComboBox;
class QLabel;
class QTimer;
class QToolBar;
class QWebEngineView;

namespace qel {

// Settings in [Main] of data.ini: the page the menu's browser opens and Home
// goes to, and the page Search goes to.
QString BrowserHomePage();
QString BrowserSearchPage();

// A small web browser window. Unlike the other windows there may be several:
// each is created for one use and goes when it is closed.
class frmBrowser : public Form {
    Q_OBJECT
public:
    explicit frmBrowser(QWidget* parent = nullptr);

    // The address opened at load; empty opens nothing.
    QString StartingAddress;

    QToolBar* tbToolBar;
    QList<QIcon> imlToolbarIcons;
    QWidget* picAddress;
    QLabel* lblAddress;
    QComboBox* cboAddress;
    QWebEngineView* brwWebBrowser;
    QTimer* timTimer;

    // The toolbar's button with the given key ("Back" ... "Search").
    QAction* toolbarButton(const QString& key) const;

    // What the browser control reports.
    bool Busy() const;
    QString LocationName() const;
    QString LocationURL() const;

protected:
    void Form_Load() override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Form_Resize();
    void brwWebBrowser_DownloadComplete();
    void brwWebBrowser_NavigateComplete2();
    void cboAddress_Click();
    void cboAddress_KeyPress(int keyAscii);
    void timTimer_Timer();
    void tbToolBar_ButtonClick(const QString& key);

    // The control's operations; a request that the control cannot carry out
    // (nothing to go back to, an address it cannot read) does nothing.
    void Navigate(const QString& address);
    void GoBack();
    void GoForward();
    void GoHome();
    void GoSearch();
    void Refresh();
    void Stop();

    void requested();

    bool NavigationSuppressed = false;
    // A navigation asked for whose end has not been reported yet: the control
    // reports loading only a moment after it is asked.
    bool m_requested = false;
    uint32_t m_requestedAt = 0;
};

// The main window's "&Web Browser" entry: a new browser window at the home
// page, shown modeless and without an owner. Returns the new window.
frmBrowser* openBrowserWindow();

}  // namespace qel
