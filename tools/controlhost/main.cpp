// controlhost [ProgID ...]: places each control (the knob, level slider and
// curve editor by default) in one window.
#include "controlhostwindow.h"

#include <QApplication>
#include <csignal>

int main(int argc, char** argv) {
    // A file that outgrows the file-size limit fails its write, which the
    // library reports, rather than ending the host.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("controlhost"));
    QStringList progIds = QApplication::arguments().mid(1);
    if (progIds.isEmpty()) progIds = qel::controlhost::ControlHostWindow::defaultProgIds();
    qel::controlhost::ControlHostWindow window(progIds);
    window.show();
    return app.exec();
}
