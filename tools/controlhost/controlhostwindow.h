#pragma once
// The control host's window: each control named by ProgID placed at its
// extent, with its properties from the type information to edit by name,
// its methods to call by name with arguments typed as text, its property
// pages (the properties verb) and Save and Load of its state as a bag text
// file; every event of every control goes to one log. Properties the control
// offers predefined values for are chosen from drop-down lists; colours
// read and are typed as #RRGGBB.

#include "control.h"

#include <QList>
#include <QStringList>
#include <QWidget>
#include <functional>

class QComboBox;
class QLineEdit;
class QFormLayout;
class QListWidget;
class QPushButton;
class QTableWidget;

namespace qel::controlhost {

// Where Save and Load ask for a file; tests set their own. An empty path
// is a cancel.
struct FileChooser {
    std::function<QString(QWidget* parent, const QString& caption)> openFile;
    std::function<QString(QWidget* parent, const QString& caption)> saveFile;
};
FileChooser standardFileChooser();

class ControlHostWindow : public QWidget {
public:
    static QStringList defaultProgIds();

    explicit ControlHostWindow(const QStringList& progIds,
                               FileChooser files = standardFileChooser(),
                               QWidget* parent = nullptr);
    ~ControlHostWindow() override;

    int controlCount() const { return int(m_controls.size()); }
    // The control's window (null when it could not be made), its object and
    // its property list.
    QWidget* controlWindow(int index) const;
    qelcom::IDispatch* control(int index) const;
    QTableWidget* propertyTable(int index) const;
    QListWidget* log() const { return m_log; }

    // The method chooser, its argument fields (in parameter order, the
    // result left out) and the button that calls it.
    QComboBox* methodChooser(int index) const;
    QList<QLineEdit*> argumentFields(int index) const;
    QPushButton* callButton(int index) const;
    // Calls the chosen method with the fields' texts; an empty field of an
    // optional parameter is left out. The result goes to the log.
    void callMethod(int index);

    void showProperties(int index);
    void save(int index);
    void load(int index);
    // Reads every property of the control into its list again.
    void refreshProperties(int index);

private:
    struct Hosted;
    void addLine(const QString& line);
    void addControlLine(int index, const QString& line);
    void addChoices(int index, int row);
    void choose(int index, int row, int chosen);
    void placeControl(const QString& progId, QWidget* area);
    void propertyEdited(int index, int row);
    void methodChosen(int index);
    void growToHint();

    FileChooser m_files;
    QList<Hosted*> m_controls;
    QListWidget* m_log = nullptr;
};

}  // namespace qel::controlhost
