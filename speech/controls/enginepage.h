#pragma once
// What both engine pages share in building their dialog: items placed in
// dialog units of the page font and named by number, the interface radios
// at the top, the engine names in the page's text.

#include "engines.h"
#include "pages.h"

#include <QByteArray>
#include <QFont>
#include <QString>

class QComboBox;
class QLabel;
class QRadioButton;
class QWidget;

namespace vocalith {

class EnginePageLayout {
public:
    // A new page widget in parent with the page font.
    explicit EnginePageLayout(QWidget* parent);
    QWidget* page() const { return m_page; }

    // Puts w at r; a non-zero id names it "item<id>".
    QWidget* place(QWidget* w, qelcom::DialogRect r, int id = 0) const;
    QLabel* label(const char* text, qelcom::DialogRect r) const;
    // "Interface:" and the radios 214 (5.1) and 215 (4.0), which change only
    // when the page says so.
    void interfaceRadios(QRadioButton** radio51, QRadioButton** radio40) const;

private:
    QWidget* m_page;
    QFont m_font;
};

// The dialog item numbered id of a page built so; null without one.
QWidget* EnginePageItem(QWidget* page, int id);
// A Windows-1252 name as the page shows it.
QString FromAnsi(const QByteArray& text);
// Puts the entries in the page's order (the first, the user's default, stays
// first; the rest by name), lists their names in engines (each row's data
// its index) and selects the entry mode names (by token identifier for 5.1,
// by mode GUID for 4.0), else the first. Returns the row selected.
int FillEngineList(QComboBox* engines, std::vector<EngineEntry>& entries, const QString& mode,
                   bool v51);

}  // namespace vocalith
