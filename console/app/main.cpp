#include "frmMain.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QELWireless"));
    QApplication::setApplicationDisplayName(qel::frmMain::caption());
    qel::frmMain window;
    window.show();
    return app.exec();
}
