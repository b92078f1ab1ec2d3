#include "frmMain.h"
#include "sharedstate.h"
#include "singleinstance.h"
#include "webenginestart.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    // Before the application object: the web engine reads it when it starts.
    qel::prepareWebEngineStart();
    QApplication app(argc, argv);  // the program takes no arguments of its own
    QApplication::setApplicationName(QString::fromLatin1(qel::kAppTitle));
    // No display name: the platform would append it to every window's caption.
    // Hidden windows stay loaded until the main window ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    // A second copy says so and ends before it reads or writes anything.
    qel::SingleInstance instance;
    if (!qel::claimSingleInstance(instance)) return 0;

    auto* window = new qel::frmMain;
    window->Form_Load();
    window->show();
    const int result = QApplication::exec();
    delete window;
    return result;
}
