/*
 * Implements property pages and the modal tabbed dialog that hosts them. PropertyPageImpl holds a
 * page's site, the objects it edits, its dirty flag and its widget. It turns Activate and Apply
 * into calls to the subclass hooks createPage, showValues and applyChanges. BoundPage lays out
 * check boxes and line edits from a field table in dialog units, fills them from the first object
 * and validates every field before writing to each object by name. PropertyFrame creates pages
 * from CLSIDs and gives each a FrameSite whose status reports keep the Apply button in step.
 */
#include "pages.h"

#include "creation.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cfloat>
#include <cmath>

namespace qelcom {

// ---------------------------------------------------------------- PropertyPageImpl

PropertyPageImpl::~PropertyPageImpl() {
    // The widget is held by a QPointer, so if its parent already destroyed it, data() is null and
    // the delete does nothing.
    delete m_widget.data();
}

HRESULT PropertyPageImpl::SetPageSite(IPropertyPageSite* site) {
    m_site = site;
    return S_OK;
}

HRESULT PropertyPageImpl::Activate(QWidget* parent, const QRect& rect, int) {
    // Any widget from an earlier activation is deleted first, so a second Activate never leaves
    // two widgets in the parent.
    delete m_widget.data();
    m_widget = createPage(parent);
    if (!m_widget) return E_FAIL;
    m_widget->setGeometry(rect);
    // Values are filled in after the geometry is set and before the widget becomes visible.
    showValues();
    m_widget->show();
    return S_OK;
}

HRESULT PropertyPageImpl::Deactivate() {
    // The QPointer becomes null here, so Show and Move do nothing until the next Activate.
    delete m_widget.data();
    return S_OK;
}

HRESULT PropertyPageImpl::GetPageInfo(PROPPAGEINFO* info) {
    if (!info) return E_POINTER;
    *info = m_info;
    return S_OK;
}

HRESULT PropertyPageImpl::SetObjects(ULONG count, IUnknown** objects) {
    // A null array is refused only when count is nonzero, so SetObjects(0, nullptr) just clears
    // the list. Null entries are skipped, so objects() may hold fewer than count.
    if (count && !objects) return E_POINTER;
    m_objects.clear();
    for (ULONG i = 0; i < count; ++i)
        if (objects[i]) m_objects << ComPtr<IUnknown>(objects[i]);
    return S_OK;
}

HRESULT PropertyPageImpl::Show(uint32_t show) {
    if (m_widget) m_widget->setVisible(show != 0);
    return S_OK;
}

HRESULT PropertyPageImpl::Move(const QRect& rect) {
    if (m_widget) m_widget->setGeometry(rect);
    return S_OK;
}

HRESULT PropertyPageImpl::IsPageDirty() {
    return m_dirty ? S_OK : S_FALSE;
}

HRESULT PropertyPageImpl::Apply() {
    // A clean page succeeds without calling applyChanges. Only S_OK clears the flag; S_FALSE or a
    // failure is returned as is and leaves the page dirty.
    if (!m_dirty) return S_OK;
    const HRESULT h = applyChanges();
    if (h == S_OK) setDirty(false);
    return h;
}

void PropertyPageImpl::setDirty(bool dirty) {
    m_dirty = dirty;
    // Every call is reported: dirty as DIRTY|VALIDATE and clean as CLEAN. With a FrameSite, this
    // makes the frame recount its dirty pages.
    if (m_site)
        m_site->OnStatusChange(dirty ? PROPPAGESTATUS_DIRTY | PROPPAGESTATUS_VALIDATE
                                     : PROPPAGESTATUS_CLEAN);
}

// ---------------------------------------------------------------- BoundPage

QRect pixelsFromDialogUnits(const DialogRect& r, const QFont& font) {
    const QFontMetrics fm(font);
    // The platform's average width: the 52 letters, halved and rounded up.
    const int w = (fm.horizontalAdvance(
                       QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) /
                       26 +
                   1) /
                  2;
    const int h = fm.height();
    // Example: if the letters advance 364 pixels, 364 / 26 = 14 and (14 + 1) / 2 = 7. With height
    // 16, x 8 becomes 8 * 7 / 4 = 14 and y 8 becomes 8 * 16 / 8 = 16 pixels.
    return {r.x * w / 4, r.y * h / 8, r.width * w / 4, r.height * h / 8};
}

namespace {

PageMessageHandler& messageHandler() {
    // A function-local static, so it exists on first use. An empty function means the default
    // warning box.
    static PageMessageHandler handler;
    return handler;
}

void say(QWidget* page, const QString& text) {
    if (messageHandler()) {
        messageHandler()(page, text);
        return;
    }
    // Without a handler, the box is parented to the page's top-level window and takes its title. A
    // null page gives no parent and an empty title.
    QWidget* top = page ? page->window() : nullptr;
    QMessageBox::warning(top, top ? top->windowTitle() : QString(), text);
}

bool isInteger(VARTYPE t) {
    switch (t) {
        case VT_I1:
        case VT_UI1:
        case VT_I2:
        case VT_UI2:
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
            return true;
        default:
            return false;
    }
}

// Inclusive bounds, shown in the refusal text. VT_I4, VT_INT and every other type fall to the
// 32-bit signed range.
std::pair<qint64, qint64> integerRange(VARTYPE t) {
    switch (t) {
        case VT_I1:
            return {-128, 127};
        case VT_UI1:
            return {0, 255};
        case VT_I2:
            return {-32768, 32767};
        case VT_UI2:
            return {0, 65535};
        case VT_UI4:
        case VT_UINT:
            return {0, 4294967295LL};
        default:
            return {INT32_MIN, INT32_MAX};
    }
}

}  // namespace

void setPageMessageHandler(PageMessageHandler handler) {
    messageHandler() = std::move(handler);
}

QString BoundPage::refusal(const QString& input, VARTYPE type, Variant* value) {
    // Numbers are trimmed before parsing, but a text field stores the untrimmed input.
    const QString text = input.trimmed();
    if (isInteger(type)) {
        const auto [lo, hi] = integerRange(type);
        // Only an optional sign and decimal digits pass, so "12.5" or "0x10" are refused before
        // toLongLong. Example: "200" for VT_I1 parses but exceeds 127, giving "Enter an integer
        // between -128 and 127."
        static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
        bool ok = false;
        const qint64 v = digits.match(text).hasMatch() ? text.toLongLong(&ok) : 0;
        if (!ok || v < lo || v > hi)
            return QStringLiteral("Enter an integer between %1 and %2.").arg(lo).arg(hi);
        // A double holds every 32-bit value exactly, so going through R8 before converting to the
        // field's type loses nothing.
        Variant r = Variant::fromR8(double(v));
        *value = *r.converted(type);
        return {};
    }
    if (type == VT_R4 || type == VT_R8) {
        bool ok = false;
        // The C locale fixes '.' as the decimal point, so "1,5" is refused. NaN, infinity and, for
        // VT_R4, magnitudes beyond FLT_MAX such as 1e39 are refused too.
        const double v = QLocale::c().toDouble(text, &ok);
        if (!ok || !std::isfinite(v) || (type == VT_R4 && std::fabs(v) > double(FLT_MAX)))
            return QStringLiteral("Enter a number.");
        *value = type == VT_R4 ? Variant::fromR4(float(v)) : Variant::fromR8(v);
        return {};
    }
    *value = Variant::fromString(input);
    return {};
}

void BoundPage::setBoundPage(const BoundPageDesc& desc, const QFont& font) {
    m_desc = desc;
    m_font = font;
    // The page info is set here, so GetPageInfo reports the title and pixel size before any
    // activation.
    const QRect size = pixelsFromDialogUnits(desc.size, font);
    setPageInfo(QString::fromUtf8(desc.title), size.size());
}

QWidget* BoundPage::field(int id) const {
    // createPage fills m_fields in the order of m_desc.fields, so index i matches in both. The
    // result is null before activation, for an unknown id or for a destroyed widget.
    for (qsizetype i = 0; i < m_fields.size(); ++i)
        if (m_desc.fields[size_t(i)].id == id) return m_fields[i];
    return nullptr;
}

QWidget* BoundPage::createPage(QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setFont(m_font);
    m_fields.clear();
    for (const BoundField& f : m_desc.fields) {
        const QString label = QString::fromUtf8(f.label);
        QString name = label;
        // The '&' marks the mnemonic in the visible label; removing it gives the accessible name,
        // so "&Width" becomes "Width".
        name.remove(u'&');
        QWidget* w = nullptr;
        if (f.kind == BoundField::CheckBox) {
            auto* box = new QCheckBox(label, page);
            // clicked and textEdited fire only on user action, not on setChecked or setText, so
            // showValues filling the fields leaves the page clean.
            QObject::connect(box, &QCheckBox::clicked, page, [this] { setDirty(true); });
            w = box;
        } else {
            auto* tag = new QLabel(label, page);
            tag->setGeometry(pixelsFromDialogUnits(f.labelRect, m_font));
            auto* edit = new QLineEdit(page);
            // This placeholder stays when the property cannot be read.
            edit->setText(f.type == VT_BSTR ? QString() : QStringLiteral("0"));
            tag->setBuddy(edit);
            QObject::connect(edit, &QLineEdit::textEdited, page, [this] { setDirty(true); });
            w = edit;
        }
        w->setObjectName(QString::number(f.id));
        w->setAccessibleName(name);
        w->setGeometry(pixelsFromDialogUnits(f.rect, m_font));
        m_fields << w;
    }
    return page;
}

void BoundPage::showValues() {
    ComPtr<IDispatch> first;
    // Only the first object is read. If it is missing or lacks IDispatch, every field keeps its
    // placeholder.
    if (!objects().isEmpty()) objects().first()->QueryInterface(IDispatch::kIid, first.outVoid());
    if (!first) return;
    for (qsizetype i = 0; i < m_fields.size(); ++i) {
        const BoundField& f = m_desc.fields[size_t(i)];
        CallResult r = getProperty(first.get(), QString::fromUtf8(f.property));
        if (!r.ok() || !m_fields[i]) continue;
        if (auto* box = qobject_cast<QCheckBox*>(m_fields[i].data()))
            box->setChecked(r.value.toBool());
        else if (auto* edit = qobject_cast<QLineEdit*>(m_fields[i].data()))
            edit->setText(r.value.toString());
    }
}

HRESULT BoundPage::applyChanges() {
    // Every field is checked before any object is touched, so one refused field leaves all objects
    // unchanged.
    QList<Variant> values;
    for (qsizetype i = 0; i < m_fields.size(); ++i) {
        const BoundField& f = m_desc.fields[size_t(i)];
        QWidget* w = m_fields[i];
        Variant v;
        if (auto* box = qobject_cast<QCheckBox*>(w)) {
            v = Variant::fromBool(box->isChecked());
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            const QString why = refusal(edit->text(), f.type, &v);
            // On a refusal, the message is shown and the text is selected for retyping. The
            // failure keeps the page dirty, and applyAll switches to this page's tab.
            if (!why.isEmpty()) {
                say(pageWidget(), why);
                edit->setFocus(Qt::OtherFocusReason);
                edit->selectAll();
                return DISP_E_TYPEMISMATCH;
            }
        }
        values << v;
    }
    // Each value goes to each object that has IDispatch; objects without it are skipped.
    for (const ComPtr<IUnknown>& o : objects()) {
        ComPtr<IDispatch> d;
        o->QueryInterface(IDispatch::kIid, d.outVoid());
        if (!d) continue;
        for (qsizetype i = 0; i < values.size(); ++i)
            putProperty(d.get(), QString::fromUtf8(m_desc.fields[size_t(i)].property), values[i]);
    }
    return S_OK;
}

// ---------------------------------------------------------------- the frame

namespace {

// Reports page status to its frame. The frame is held by a QPointer, so a call after the frame is
// gone does nothing and gives locale 0.
class FrameSite : public Object<IPropertyPageSite> {
public:
    FrameSite(Module* m, PropertyFrame* frame) : Object(m), m_frame(frame) {}
    HRESULT OnStatusChange(uint32_t) override {
        if (m_frame) m_frame->updateApply();
        return S_OK;
    }
    HRESULT GetLocaleID(LCID* lcid) override {
        if (!lcid) return E_POINTER;
        *lcid = m_frame ? m_frame->lcid() : 0;
        return S_OK;
    }
    HRESULT GetPageContainer(IUnknown** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }

private:
    QPointer<PropertyFrame> m_frame;
};

}  // namespace

PropertyFrame::PropertyFrame(QWidget* owner, const QString& caption,
                             std::span<IUnknown* const> objects, std::span<const CLSID> pages,
                             LCID lcid)
    : QDialog(owner), m_lcid(lcid) {
    setWindowTitle(caption);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    m_buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
    layout->addWidget(m_tabs);
    layout->addWidget(m_buttons);
    // SetObjects takes a non-const array, so the span is copied into a vector whose data() can be
    // passed.
    std::vector<IUnknown*> list(objects.begin(), objects.end());
    for (const CLSID& clsid : pages) {
        ComPtr<IPropertyPage> page;
        const HRESULT h = createInstance(clsid, IPropertyPage::kIid, page.outVoid());
        if (FAILED(h)) {
            // Only the first failure's code is kept. Failed pages get no tab, so tab i always
            // holds m_pages[i].
            if (m_status == S_OK) m_status = h;
            continue;
        }
        auto site = makeObject<FrameSite>(nullptr, this);
        page->SetPageSite(site.get());
        page->SetObjects(ULONG(list.size()), list.data());
        PROPPAGEINFO info;
        page->GetPageInfo(&info);
        // addTab reparents the holder into the tab widget. Its minimum size and the page's
        // rectangle both come from the size the page reports.
        auto* holder = new QWidget;
        holder->setMinimumSize(info.size);
        m_tabs->addTab(holder, info.title);
        page->Activate(holder, QRect(QPoint(), info.size), true);
        m_pages << page;
        m_sites << ComPtr<IPropertyPageSite>(site);
    }
    // A page may be dirty from the start (a preselected entry).
    updateApply();
    // After applying, Apply is enabled again only if some page is still dirty, such as one that
    // refused.
    connect(applyButton(), &QPushButton::clicked, this, [this] {
        applyAll();
        updateApply();
    });
    // OK closes only when every dirty page applied. Cancel rejects without applying.
    connect(okButton(), &QPushButton::clicked, this, [this] {
        if (applyAll()) accept();
    });
    connect(cancelButton(), &QPushButton::clicked, this, &QDialog::reject);
}

PropertyFrame::~PropertyFrame() {
    for (const auto& page : m_pages) {
        // Each page's widget is deleted while its holder still exists, and its objects and site
        // are released before the frame goes away.
        page->Deactivate();
        page->SetObjects(0, nullptr);
        page->SetPageSite(nullptr);
    }
}

QPushButton* PropertyFrame::okButton() const {
    return m_buttons->button(QDialogButtonBox::Ok);
}

QPushButton* PropertyFrame::cancelButton() const {
    return m_buttons->button(QDialogButtonBox::Cancel);
}

QPushButton* PropertyFrame::applyButton() const {
    return m_buttons->button(QDialogButtonBox::Apply);
}

void PropertyFrame::updateApply() {
    bool dirty = false;
    // The || stops asking once one page is dirty. Only S_OK counts, so S_FALSE or an error reads
    // as clean.
    for (const auto& page : m_pages) dirty = dirty || page->IsPageDirty() == S_OK;
    applyButton()->setEnabled(dirty);
}

bool PropertyFrame::applyAll() {
    for (qsizetype i = 0; i < m_pages.size(); ++i) {
        // Pages are applied in tab order. The first failure shows its tab and stops, leaving
        // earlier pages applied and later ones untouched; S_FALSE does not stop the loop.
        if (m_pages[i]->IsPageDirty() != S_OK) continue;
        if (FAILED(m_pages[i]->Apply())) {
            m_tabs->setCurrentIndex(int(i));
            return false;
        }
    }
    return true;
}

HRESULT showPropertyFrame(QWidget* owner, const QString& caption,
                          std::span<IUnknown* const> objects, std::span<const CLSID> pages,
                          LCID lcid) {
    PropertyFrame frame(owner, caption, objects, pages, lcid);
    // With no tabs, the frame is not shown. Since every failed creation sets m_status, E_FAIL is
    // returned only for an empty pages span.
    if (frame.tabs()->count() == 0) return FAILED(frame.status()) ? frame.status() : E_FAIL;
    frame.exec();
    // exec blocks until the dialog closes; S_OK is returned for OK and Cancel alike.
    return S_OK;
}

}  // namespace qelcom
