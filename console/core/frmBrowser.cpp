#include "frmBrowser.h"

#include "inihelpers.h"
#include "sharedstate.h"
#include "ticksource.h"

#include <QAction>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace qel {
namespace {

const QString kWorking = QStringLiteral("Working...");

// How long a request counts as busy before the control has started to load:
// a jump within the page or a script address loads nothing and reports
// nothing, and the caption must not wait for it for ever.
constexpr uint32_t kStartGraceMs = 1000;

// Qt's styles have no magnifying glass, so Search gets a drawn one.
QIcon searchIcon() {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x30, 0x30, 0x30), 3));
    p.setBrush(QColor(0xd8, 0xe8, 0xf8));
    p.drawEllipse(QPointF(13, 13), 8, 8);
    p.setPen(QPen(QColor(0x30, 0x30, 0x30), 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(19.5, 19.5), QPointF(27, 27));
    return QIcon(pm);
}

// Sets one extent in twips, leaving it as it is when it would be negative.
void setWidthTwips(QWidget* w, double twips) {
    if (twips >= 0) w->resize(twipsToPixels(twips), w->height());
}
void setHeightTwips(QWidget* w, double twips) {
    if (twips >= 0) w->resize(w->width(), twipsToPixels(twips));
}

}  // namespace

QString BrowserHomePage() {
    return ReadIni(QStringLiteral("Main"), QStringLiteral("BrowserHomePage"),
                   QStringLiteral("https://www.wikipedia.org/"), dataIniPath());
}

QString BrowserSearchPage() {
    return ReadIni(QStringLiteral("Main"), QStringLiteral("BrowserSearchPage"),
                   QStringLiteral("https://duckduckgo.com/"), dataIniPath());
}

frmBrowser::frmBrowser(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmBrowser"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);

    QStyle* st = style();
    imlToolbarIcons = {
        st->standardIcon(QStyle::SP_ArrowBack),   st->standardIcon(QStyle::SP_ArrowForward),
        st->standardIcon(QStyle::SP_BrowserStop), st->standardIcon(QStyle::SP_BrowserReload),
        st->standardIcon(QStyle::SP_DirHomeIcon), searchIcon()};

    tbToolBar = new QToolBar(this);
    tbToolBar->setObjectName(QStringLiteral("tbToolBar"));
    tbToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    tbToolBar->setMovable(false);
    const QStringList keys = {"Back", "Forward", "Stop", "Refresh", "Home", "Search"};
    for (int i = 0; i < keys.size(); ++i) {
        const QString key = keys.at(i);
        QAction* button = tbToolBar->addAction(imlToolbarIcons.at(i), key);
        button->setObjectName(key);
        button->setToolTip(key);
        connect(button, &QAction::triggered, this, [this, key] { tbToolBar_ButtonClick(key); });
    }

    picAddress = new QWidget(this);
    picAddress->setObjectName(QStringLiteral("picAddress"));
    lblAddress = new QLabel(QStringLiteral("&Address:"), picAddress);
    lblAddress->setObjectName(QStringLiteral("lblAddress"));
    cboAddress = new QComboBox(picAddress);
    cboAddress->setObjectName(QStringLiteral("cboAddress"));
    cboAddress->setEditable(true);
    // The window keeps the list itself (newest first, each address once);
    // the combo must neither add typed text nor complete it.
    cboAddress->setInsertPolicy(QComboBox::NoInsert);
    cboAddress->setCompleter(nullptr);
    cboAddress->setAccessibleName(QStringLiteral("Address:"));
    lblAddress->setBuddy(cboAddress);
    // The combo would take the typed text as a choice from the list when it
    // matches an entry, and navigate a second time, or on a mere focus loss.
    disconnect(cboAddress->lineEdit(), &QLineEdit::editingFinished, cboAddress, nullptr);

    brwWebBrowser = new QWebEngineView(this);
    brwWebBrowser->setObjectName(QStringLiteral("brwWebBrowser"));

    timTimer = new QTimer(this);
    timTimer->setObjectName(QStringLiteral("timTimer"));
    timTimer->setInterval(5);

    // Design positions, in twips; the layout step sets only the sizes.
    const int toolbarHeight = tbToolBar->sizeHint().height();
    tbToolBar->setGeometry(0, 0, 800, toolbarHeight);
    lblAddress->move(twipsToPixels(50), twipsToPixels(30));
    lblAddress->resize(lblAddress->sizeHint());
    cboAddress->move(twipsToPixels(50), lblAddress->y() + lblAddress->height() + twipsToPixels(15));
    cboAddress->resize(cboAddress->sizeHint());
    picAddress->setGeometry(0, toolbarHeight, 800,
                            cboAddress->y() + cboAddress->height() + twipsToPixels(60));
    brwWebBrowser->move(twipsToPixels(50), picAddress->y() + picAddress->height());
    resize(800, 600);

    connect(brwWebBrowser, &QWebEngineView::loadFinished, this, [this] {
        m_requested = false;
        brwWebBrowser_NavigateComplete2();
        brwWebBrowser_DownloadComplete();
    });
    connect(cboAddress, &QComboBox::activated, this, &frmBrowser::cboAddress_Click);
    // Key presses reach the combo (the focus widget) before its text box.
    cboAddress->installEventFilter(this);
    connect(timTimer, &QTimer::timeout, this, &frmBrowser::timTimer_Timer);
}

QAction* frmBrowser::toolbarButton(const QString& key) const {
    return tbToolBar->findChild<QAction*>(key);
}

bool frmBrowser::Busy() const {
    if (brwWebBrowser->page()->isLoading()) return true;
    return m_requested && tickCount() - m_requestedAt < kStartGraceMs;
}
QString frmBrowser::LocationName() const {
    return brwWebBrowser->title();
}
QString frmBrowser::LocationURL() const {
    return brwWebBrowser->url().toString();
}

void frmBrowser::Form_Load() {
    show();
    tbToolBar->update();
    Form_Resize();
    cboAddress->move(twipsToPixels(50), lblAddress->y() + lblAddress->height() + twipsToPixels(15));
    if (!StartingAddress.isEmpty()) {
        cboAddress->setEditText(StartingAddress);
        cboAddress->addItem(StartingAddress);
        timTimer->start();
        Navigate(StartingAddress);
    }
}

void frmBrowser::resizeEvent(QResizeEvent* event) {
    Form::resizeEvent(event);
    Form_Resize();
}

bool frmBrowser::eventFilter(QObject* watched, QEvent* event) {
    if (watched == cboAddress && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) cboAddress_KeyPress(13);
    }
    return Form::eventFilter(watched, event);  // the key goes on unchanged
}

void frmBrowser::Form_Resize() {
    const double w = pixelsToTwips(width());
    const double h = pixelsToTwips(height());
    // The toolbar and the address strip run along the top edge.
    tbToolBar->resize(width(), tbToolBar->height());
    picAddress->resize(width(), picAddress->height());
    setWidthTwips(cboAddress, w - 100);
    setWidthTwips(brwWebBrowser, w - 100);
    setHeightTwips(brwWebBrowser, h - pixelsToTwips(picAddress->y() + picAddress->height()) - 100);
}

void frmBrowser::brwWebBrowser_DownloadComplete() {
    setWindowTitle(LocationName());
}

void frmBrowser::brwWebBrowser_NavigateComplete2() {
    setWindowTitle(LocationName());
    const QString url = LocationURL();
    int found = -1;
    for (int i = 0; i < cboAddress->count(); ++i) {
        if (cboAddress->itemText(i) == url) {
            found = i;
            break;
        }
    }
    NavigationSuppressed = true;
    if (found >= 0) cboAddress->removeItem(found);
    cboAddress->insertItem(0, url);
    cboAddress->setCurrentIndex(0);
    NavigationSuppressed = false;
}

void frmBrowser::cboAddress_Click() {
    if (NavigationSuppressed) return;
    timTimer->start();
    Navigate(cboAddress->currentText());
}

void frmBrowser::cboAddress_KeyPress(int keyAscii) {
    if (keyAscii == 13) cboAddress_Click();
}

void frmBrowser::timTimer_Timer() {
    if (!Busy()) {
        timTimer->stop();
        setWindowTitle(LocationName());
    } else {
        setWindowTitle(kWorking);
    }
}

void frmBrowser::tbToolBar_ButtonClick(const QString& key) {
    timTimer->start();
    if (key == QLatin1String("Back")) {
        GoBack();
    } else if (key == QLatin1String("Forward")) {
        GoForward();
    } else if (key == QLatin1String("Refresh")) {
        Refresh();
    } else if (key == QLatin1String("Home")) {
        GoHome();
    } else if (key == QLatin1String("Search")) {
        GoSearch();
    } else if (key == QLatin1String("Stop")) {
        timTimer->stop();
        Stop();
        setWindowTitle(LocationName());
    }
}

void frmBrowser::requested() {
    m_requested = true;
    m_requestedAt = tickCount();
}

void frmBrowser::Navigate(const QString& address) {
    const QString text = address.trimmed();
    // A full address is taken as written: guessing at a malformed one would
    // send the browser to a host named after its scheme. A short one such
    // as "example.com" gets its scheme added.
    const QUrl url = text.contains(QLatin1String("://")) ? QUrl(text, QUrl::StrictMode)
                                                         : QUrl::fromUserInput(text);
    if (url.isEmpty() || !url.isValid()) return;
    requested();
    brwWebBrowser->setUrl(url);
}

void frmBrowser::GoBack() {
    if (!brwWebBrowser->history()->canGoBack()) return;
    requested();
    brwWebBrowser->back();
}

void frmBrowser::GoForward() {
    if (!brwWebBrowser->history()->canGoForward()) return;
    requested();
    brwWebBrowser->forward();
}

void frmBrowser::GoHome() {
    Navigate(BrowserHomePage());
}

void frmBrowser::GoSearch() {
    Navigate(BrowserSearchPage());
}

void frmBrowser::Refresh() {
    if (brwWebBrowser->url().isEmpty()) return;
    requested();
    brwWebBrowser->reload();
}

void frmBrowser::Stop() {
    m_requested = false;
    brwWebBrowser->stop();
}

frmBrowser* openBrowserWindow() {
    auto* window = new frmBrowser();
    window->StartingAddress = BrowserHomePage();
    window->ensureLoaded();
    return window;
}

}  // namespace qel
