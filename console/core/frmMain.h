#pragma once
#include <QMainWindow>

namespace qel {

// The console's main window. Its menus, start-up and shutdown grow here.
class frmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit frmMain(QWidget* parent = nullptr);

    static QString caption() { return QStringLiteral("Velmora Wireless Clock System"); }
};

}  // namespace qel
