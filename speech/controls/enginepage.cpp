/*
 * Builds the parts both engine pages share and fills their engine combo box. Items are placed in
 * dialog units of the page font and named "item<id>", so EnginePageItem finds them again by
 * number. FromAnsi turns the stored Windows-1252 names into QString through a BSTR.
 */
#include "enginepage.h"

#include "engineselect.h"
#include "gdisurface.h"

#include <QComboBox>
#include <algorithm>
#include <QLabel>
#include <QRadioButton>

namespace vocalith {

using qelcom::DialogRect;

EnginePageLayout::EnginePageLayout(QWidget* parent)
    : m_page(new QWidget(parent)), m_font(qel::gdi::msSansSerif8()) {
    m_page->setFont(m_font);
}

QWidget* EnginePageLayout::place(QWidget* w, DialogRect r, int id) const {
    // Dialog units become pixels through the page font, so the layout scales with it; id 0 leaves
    // the object name unset.
    w->setGeometry(qelcom::pixelsFromDialogUnits(r, m_font));
    if (id) w->setObjectName(QStringLiteral("item%1").arg(id));
    return w;
}

QLabel* EnginePageLayout::label(const char* text, DialogRect r) const {
    auto* l = new QLabel(QString::fromLatin1(text), m_page);
    place(l, r);
    return l;
}

void EnginePageLayout::interfaceRadios(QRadioButton** radio51, QRadioButton** radio40) const {
    label("Interface:", {7, 7, 40, 8});
    *radio51 = new QRadioButton(QStringLiteral("MS SAPI 5.1"), m_page);
    *radio40 = new QRadioButton(QStringLiteral("MS SAPI 4.0"), m_page);
    // Not auto-exclusive: a click does not uncheck the other radio, so the page itself decides
    // both checks.
    for (QRadioButton* r : {*radio51, *radio40}) r->setAutoExclusive(false);
    place(*radio51, {50, 6, 62, 10}, 214);
    place(*radio40, {118, 6, 62, 10}, 215);
}

QWidget* EnginePageItem(QWidget* page, int id) {
    return page ? page->findChild<QWidget*>(QStringLiteral("item%1").arg(id)) : nullptr;
}

QString FromAnsi(const QByteArray& text) {
    return qelcom::qstringFromBstr(qelcom::Bstr::attach(qelcom::bstrFromCp1252(text)).get());
}

int FillEngineList(QComboBox* engines, std::vector<EngineEntry>& entries, const QString& mode,
                   bool v51) {
    // The first enumerated is the user's default; a reader finds the rest
    // by name.
    if (entries.size() > 2)
        std::stable_sort(
            entries.begin() + 1, entries.end(), [](const EngineEntry& a, const EngineEntry& b) {
                return FromAnsi(a.Name).compare(FromAnsi(b.Name), Qt::CaseInsensitive) < 0;
            });
    engines->clear();
    // Each row's data is its index in the now sorted entries, so rows and entries stay aligned.
    for (size_t i = 0; i < entries.size(); ++i) engines->addItem(FromAnsi(entries[i].Name), int(i));
    // FindEntry's -1 becomes 0: with entries A, B, C and a mode naming none, row 0 is selected and
    // returned. With no entries no row is set, yet 0 is returned.
    const int selected = std::max(0, FindEntry(entries, mode, v51));
    if (!entries.empty()) engines->setCurrentIndex(selected);
    return selected;
}

}  // namespace vocalith
