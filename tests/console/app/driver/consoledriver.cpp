// Preloaded into the console by a test: once the main window shows, it
// chooses Help > Web Browser, waits for a window with the caption that
// QEL_DRIVER_CAPTION names, prints that caption and presses Exit, all
// through the widgets a user would use. Where a step does not come within
// its time, the program ends with 5 and says which.

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTextStream>
#include <QTimer>

#include <memory>

namespace {

QMainWindow* consoleWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* main = qobject_cast<QMainWindow*>(w);
            main && main->isVisible() && main->menuBar()->actions().size())
            return main;
    return nullptr;
}

QAction* menuItem(QMainWindow* main, const QString& menu, const QString& item) {
    for (QAction* m : main->menuBar()->actions())
        if (m->text() == menu && m->menu())
            for (QAction* a : m->menu()->actions())
                if (a->text() == item) return a;
    return nullptr;
}

void drive() {
    // The engine's own processes start without the driver.
    qunsetenv("LD_PRELOAD");
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    auto* timer = new QTimer(QCoreApplication::instance());
    auto deadline = std::make_shared<QDeadlineTimer>(90000);
    auto step = std::make_shared<int>(0);
    const QString caption = qEnvironmentVariable("QEL_DRIVER_CAPTION");
    QObject::connect(timer, &QTimer::timeout, [=] {
        QMainWindow* main = consoleWindow();
        if (*step == 0 && main) {
            QAction* browser =
                menuItem(main, QStringLiteral("&Help"), QStringLiteral("&Web Browser"));
            if (!browser || !browser->isEnabled()) return;
            browser->trigger();
            *step = 1;
        } else if (*step == 1) {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (w == main || !w->isVisible() || w->windowTitle() != caption) continue;
                if (!main) break;
                for (QPushButton* exit : main->findChildren<QPushButton*>()) {
                    if (exit->accessibleName() != QLatin1String("Exit")) continue;
                    QTextStream(stdout) << caption << Qt::endl;
                    timer->stop();
                    exit->click();
                    return;
                }
                break;
            }
        }
        if (deadline->hasExpired()) {
            QTextStream(stderr) << "console driver: step " << *step << " did not come in time\n";
            timer->stop();
            QCoreApplication::exit(5);
        }
    });
    timer->start(200);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(drive)
