#pragma once
// Property pages and the property frame.
//
// A page is an object made from its CLSID. The frame gives it a site and
// the objects it edits, activates it in a tab, asks whether it is dirty and
// tells it to apply. PropertyPageImpl is the base of a page with its own
// widgets; BoundPage builds a page from a table of fields bound to
// properties by name.

#include "dispatch.h"

#include <QDialog>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QRect>
#include <functional>
#include <span>

class QDialogButtonBox;
class QPushButton;
class QTabWidget;

namespace qelcom {

struct PROPPAGEINFO {
    QString title;      // the tab's text
    QSize size;         // pixels
    QString docString;  // what the page is for
    QString helpFile;
};

constexpr uint32_t PROPPAGESTATUS_DIRTY = 0x1;
constexpr uint32_t PROPPAGESTATUS_VALIDATE = 0x2;
constexpr uint32_t PROPPAGESTATUS_CLEAN = 0x4;

struct IPropertyPageSite : IUnknown {
    static constexpr GUID kIid = makeGuid("{B196B28C-BAB4-101A-B69C-00AA00341D07}");
    using Base = IUnknown;
    virtual HRESULT OnStatusChange(uint32_t flags) = 0;
    virtual HRESULT GetLocaleID(LCID* lcid) = 0;
    virtual HRESULT GetPageContainer(IUnknown** out) = 0;
};

struct IPropertyPage : IUnknown {
    static constexpr GUID kIid = makeGuid("{B196B28D-BAB4-101A-B69C-00AA00341D07}");
    using Base = IUnknown;
    virtual HRESULT SetPageSite(IPropertyPageSite* site) = 0;
    // Makes the page's widgets in parent at rect.
    virtual HRESULT Activate(QWidget* parent, const QRect& rect, int modal) = 0;
    virtual HRESULT Deactivate() = 0;
    virtual HRESULT GetPageInfo(PROPPAGEINFO* info) = 0;
    // count 0 releases the objects.
    virtual HRESULT SetObjects(ULONG count, IUnknown** objects) = 0;
    virtual HRESULT Show(uint32_t show) = 0;  // 0 hides
    virtual HRESULT Move(const QRect& rect) = 0;
    virtual HRESULT IsPageDirty() = 0;  // S_OK when dirty
    // Puts the page's values into the objects; a failure keeps the page
    // dirty and the frame open.
    virtual HRESULT Apply() = 0;
};

// The base of a page with its own widgets.
class QELCOM_EXPORT PropertyPageImpl : public IPropertyPage {
public:
    PropertyPageImpl() = default;
    ~PropertyPageImpl();
    void setPageInfo(const QString& title, const QSize& size, const QString& docString = {},
                     const QString& helpFile = {}) {
        m_info = {title, size, docString, helpFile};
    }

    HRESULT SetPageSite(IPropertyPageSite* site) override;
    HRESULT Activate(QWidget* parent, const QRect& rect, int modal) override;
    HRESULT Deactivate() override;
    HRESULT GetPageInfo(PROPPAGEINFO* info) override;
    HRESULT SetObjects(ULONG count, IUnknown** objects) override;
    HRESULT Show(uint32_t show) override;
    HRESULT Move(const QRect& rect) override;
    HRESULT IsPageDirty() override;
    HRESULT Apply() override;

    QWidget* pageWidget() const { return m_widget; }
    const QList<ComPtr<IUnknown>>& objects() const { return m_objects; }
    // Tells the site; the frame enables Apply while a page is dirty.
    void setDirty(bool dirty);

protected:
    // Makes the page's widget as a child of parent.
    virtual QWidget* createPage(QWidget* parent) = 0;
    // After activation: show the objects' values.
    virtual void showValues() {}
    // Writes the values to the objects. S_OK makes the page clean; S_FALSE
    // (nothing to apply yet) keeps it dirty without stopping the frame; a
    // failure keeps the frame open.
    virtual HRESULT applyChanges() = 0;

private:
    PROPPAGEINFO m_info;
    ComPtr<IPropertyPageSite> m_site;
    QList<ComPtr<IUnknown>> m_objects;
    QPointer<QWidget> m_widget;
    bool m_dirty = false;
};

// ---------------------------------------------------------------- name-bound pages

// A rectangle in dialog units: x and width in quarters of the page font's
// average character width, y and height in eighths of its height.
struct DialogRect {
    int x = 0, y = 0, width = 0, height = 0;
};
QELCOM_EXPORT QRect pixelsFromDialogUnits(const DialogRect& r, const QFont& font);

struct BoundField {
    enum Kind { Edit, CheckBox };
    int id;
    Kind kind;
    const char* label;     // beside an edit; a check box's own text
    DialogRect labelRect;  // an edit's label
    const char* property;  // read and put by name
    VARTYPE type;          // integers, VT_R4, VT_R8, VT_BSTR; VT_BOOL for a check box
    DialogRect rect;
};

struct BoundPageDesc {
    const char* title;
    DialogRect size;  // width and height
    std::span<const BoundField> fields;
};

// A page whose fields are bound to properties by name: values are read
// from the first object when shown and put into every object on Apply. A
// text that is not a number of the field's type, or out of its range, is
// not applied: the page says so and keeps the focus there.
class QELCOM_EXPORT BoundPage : public PropertyPageImpl {
public:
    BoundPage() = default;
    // The font is the page's; its average character size sets the layout.
    void setBoundPage(const BoundPageDesc& desc, const QFont& font = QFont());
    QWidget* field(int id) const;

    // The text a field's value is refused with; empty when it is accepted.
    static QString refusal(const QString& text, VARTYPE type, Variant* value);

protected:
    QWidget* createPage(QWidget* parent) override;
    void showValues() override;
    HRESULT applyChanges() override;

private:
    BoundPageDesc m_desc{};
    QFont m_font;
    QList<QPointer<QWidget>> m_fields;
};

// How a page says that a value was refused; by default a warning box over
// the page's window. Tests set their own.
using PageMessageHandler = std::function<void(QWidget* page, const QString& text)>;
QELCOM_EXPORT void setPageMessageHandler(PageMessageHandler handler);

// ---------------------------------------------------------------- the frame

// The property frame: a dialog with the caption as its title, a tab per
// page, OK, Cancel and Apply. Apply is enabled while a page is dirty; OK
// applies, then closes; a page that refuses keeps the frame open.
class QELCOM_EXPORT PropertyFrame : public QDialog {
public:
    PropertyFrame(QWidget* owner, const QString& caption, std::span<IUnknown* const> objects,
                  std::span<const CLSID> pages, LCID lcid = 0);
    ~PropertyFrame() override;
    // S_OK when every page was made; else the first failure's code.
    HRESULT status() const { return m_status; }
    QTabWidget* tabs() const { return m_tabs; }
    QPushButton* okButton() const;
    QPushButton* cancelButton() const;
    QPushButton* applyButton() const;
    // Applies each dirty page; false when one refused (it is shown).
    bool applyAll();
    void updateApply();
    LCID lcid() const { return m_lcid; }

private:
    QList<ComPtr<IPropertyPage>> m_pages;
    QList<ComPtr<IPropertyPageSite>> m_sites;
    QTabWidget* m_tabs;
    QDialogButtonBox* m_buttons;
    HRESULT m_status = S_OK;
    LCID m_lcid;
};

// Opens the modal frame over owner (no owner when null) and waits for it.
QELCOM_EXPORT HRESULT showPropertyFrame(QWidget* owner, const QString& caption,
                                        std::span<IUnknown* const> objects,
                                        std::span<const CLSID> pages, LCID lcid = 0);

}  // namespace qelcom
