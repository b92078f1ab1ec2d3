/*
 * Builds a window that hosts one or more dispatch controls side by side, each in its own group box
 * above one shared event log. placeControl creates and initialises each object, embeds its window,
 * reads its type information into a Hosted record, and builds the property grid, method chooser
 * and buttons; every widget calls back with the control's index into m_controls. Edits, choices,
 * method calls, property pages, loads and events all end in refreshProperties, which reads the
 * values back. The updating flag stops those reads, and the table edits they cause, from writing
 * properties or starting another refresh.
 */
#include "controlhostwindow.h"

#include "creation.h"
#include "dispatch.h"
#include "errorinfo.h"
#include "events.h"
#include "persist.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLineEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMap>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace qel::controlhost {

using namespace qelcom;

namespace {

// Hands each event to the window, by dispatch id with its arguments.
class EventSink : public Object<IDispatch> {
public:
    using Handler = std::function<void(DISPID, const DISPPARAMS*)>;
    // The handler captures the host window and runs for every Invoke until disconnect clears it;
    // the destructor clears it before Unadvise, so an event arriving during teardown reaches no
    // handler.
    EventSink(Module* m, Handler handler) : Object(m), m_handler(std::move(handler)) {}
    void disconnect() { m_handler = nullptr; }

    // The sink offers no type information and resolves no names, because the connection point
    // calls it by dispatch id only; the handler looks names up in the control's type library.
    HRESULT GetTypeInfoCount(uint32_t* count) override {
        if (count) *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, OLECHAR**, uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
    // Reports success for every event, whether a handler ran or not, and fills in no result.
    HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                   uint32_t*) override {
        if (m_handler) m_handler(id, params);
        return S_OK;
    }

private:
    Handler m_handler;
};

// Eight hex digits, zero-padded and lower case: 1 becomes "0x00000001".
QString hex(HRESULT h) {
    return QStringLiteral("0x%1").arg(uint32_t(h), 8, 16, QLatin1Char('0'));
}

// The member's error description when the call supplied one, otherwise the bare error code.
QString failureText(const CallResult& r) {
    return r.description.isEmpty() ? hex(r.scode) : r.description;
}

// Colours (0x00BBGGRR) as #RRGGBB; a system colour (high bit set) as its number.
QString colourText(const Variant& v) {
    // Example: 0x00336699 reads as 3368601; red is the low byte 0x99, green 0x66 and blue 0x33,
    // giving "#996633". A value above 0xFFFFFF, or text that is not an unsigned number such as a
    // negative i4, is shown as read.
    bool ok = false;
    const uint32_t c = v.toString().toUInt(&ok);
    if (!ok || c > 0xFFFFFF) return v.toString();
    return QStringLiteral("#%1%2%3")
        .arg(c & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((c >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((c >> 16) & 0xFF, 2, 16, QLatin1Char('0'))
        .toUpper();
}

// "#RRGGBB" typed back becomes the colour's number; anything else goes as typed.
Variant colourValue(const QString& text) {
    // The whole text must match, with optional spaces around it; the pattern is static, so it
    // compiles once.
    static const QRegularExpression form(QStringLiteral("^\\s*#([0-9A-Fa-f]{6})\\s*$"));
    const auto m = form.match(text);
    if (!m.hasMatch()) return Variant::fromString(text);
    const uint32_t rgb = m.captured(1).toUInt(nullptr, 16);
    // Swaps the outer bytes back, the inverse of colourText: "#996633" gives rgb 0x996633 and bgr
    // 0x336699.
    const uint32_t bgr = ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
    return Variant::fromI4(int32_t(bgr));
}

// A property list that asks for room for all of its rows and columns, so
// that the window opens showing them whole; it gives way when the window
// is made smaller.
class PropertyGrid : public QTableWidget {
public:
    using QTableWidget::QTableWidget;
    // Width is the columns' total plus both frame edges, plus the vertical scroll bar only while
    // it shows. Height counts every row, so a long list asks for a tall grid and the layout's
    // stretch settles the rest.
    QSize sizeHint() const override {
        const int width = frameWidth() * 2 + horizontalHeader()->length() +
                          (verticalScrollBar()->isVisible() ? verticalScrollBar()->width() : 0);
        // Room for a scroll bar below, should the window be too narrow.
        const int height = frameWidth() * 2 + horizontalHeader()->sizeHint().height() +
                           verticalHeader()->length() + horizontalScrollBar()->sizeHint().height();
        return {width, height};
    }
    // A small floor, so the layout may shrink the grid well below its hint; scroll bars then take
    // over.
    QSize minimumSizeHint() const override { return {160, 120}; }
};

// The event log asks for room for a dozen lines of a long event.
class EventList : public QListWidget {
public:
    using QListWidget::QListWidget;
    // Seventy-two average characters wide and twelve lines tall, so the hint scales with the font.
    QSize sizeHint() const override {
        return {fontMetrics().averageCharWidth() * 72, fontMetrics().lineSpacing() * 12};
    }
};

}  // namespace

// The open and save dialogs share one filter. A cancelled dialog returns an empty path, which save
// and load treat as a cancel.
FileChooser standardFileChooser() {
    const QString filter = QStringLiteral("Property bags (*.txt);;All files (*)");
    return {[filter](QWidget* parent, const QString& caption) {
                return QFileDialog::getOpenFileName(parent, caption, QString(), filter);
            },
            [filter](QWidget* parent, const QString& caption) {
                return QFileDialog::getSaveFileName(parent, caption, QString(), filter);
            }};
}

// Holds everything known about one placed control; the window owns these records through
// m_controls and deletes them in its destructor. A control that could not be created keeps its
// record with a null object, so the indices still line up with the group boxes.
struct ControlHostWindow::Hosted {
    QString progId;
    ComPtr<IDispatch> object;
    ComPtr<IControlEmbedding> embedding;
    QPointer<QWidget> window;
    QTableWidget* table = nullptr;
    QStringList properties;  // readable, in the type information's order
    QStringList writable;
    QStringList objects;  // properties that hand out an object: not read
    QStringList putOnly;  // written, never read: the row keeps what was typed
    QStringList colours;  // OLE_COLOR properties, shown as #RRGGBB
    // Properties with predefined values: a drop-down list in the row.
    QMap<QString, QComboBox*> choices;
    // Keyed by property name, alongside choices; each entry list is in the drop-down list's item
    // order, so a list index picks its value.
    QMap<QString, QList<PredefinedValue>> choiceValues;
    // Points into the type information's member list, in the order the method chooser lists them;
    // methodBox's current index selects one.
    QList<const MemberDesc*> methods;
    QComboBox* methodBox = nullptr;
    QFormLayout* arguments = nullptr;
    // One field per non-result parameter of the chosen method, in parameter order; callMethod
    // reads them in the same order.
    QList<QLineEdit*> argumentFields;
    QPushButton* callButton = nullptr;
    const InterfaceDesc* events = nullptr;
    // Kept with cookie for Unadvise in the destructor; reset when Advise fails.
    ComPtr<IConnectionPoint> point;
    ComPtr<EventSink> sink;
    uint32_t cookie = 0;
    // True while refreshProperties writes into the table; propertyEdited and choose ignore any
    // change made then.
    bool updating = false;
};

// The three ProgIDs placed when the command line names none.
QStringList ControlHostWindow::defaultProgIds() {
    return {QStringLiteral("TONALIS.KnobCtrl.1"), QStringLiteral("TONALIS.LevelSliderCtrl.1"),
            QStringLiteral("TONALIS.CurveEditCtrl.1")};
}

// Each control's area is built before the event log exists, so placeControl must not write to
// m_log directly.
ControlHostWindow::ControlHostWindow(const QStringList& progIds, FileChooser files, QWidget* parent)
    : QWidget(parent), m_files(std::move(files)) {
    setWindowTitle(QStringLiteral("Control Host"));
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    layout->addLayout(row);
    for (const QString& progId : progIds) {
        auto* area = new QGroupBox(progId, this);
        area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        row->addWidget(area);
        placeControl(progId, area);
    }
    auto* logLabel = new QLabel(QStringLiteral("&Events:"), this);
    m_log = new EventList(this);
    m_log->setAccessibleName(QStringLiteral("Events"));
    logLabel->setBuddy(m_log);
    layout->addWidget(logLabel);
    layout->addWidget(m_log);
    // The property lists and the event log grow and shrink with the window
    // in proportion to the room they ask for.
    layout->setStretch(0, std::max(1, row->sizeHint().height()));
    // Stretches go to item 0, the row of controls, and item 2, the log (item 1 is its label). Each
    // is at least 1, since a stretch of 0 means none; hints of 600 and 200 pixels share spare room
    // 3:1.
    layout->setStretch(2, std::max(1, m_log->sizeHint().height()));

    // Large enough for the controls, their whole property lists and a few
    // events, as far as the screen allows.
    QSize size = sizeHint();
    // Fits the hint to the primary screen's free area; with no screen the hint is used whole.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size());
    resize(size);
}

// The order matters. The sink is cut off first so a late event reaches no handler, then the
// connection is unadvised, then the control's window is unembedded, and only then is the record
// freed.
ControlHostWindow::~ControlHostWindow() {
    for (Hosted* h : m_controls) {
        if (h->sink) h->sink->disconnect();
        if (h->point) h->point->Unadvise(h->cookie);
        // The controls' windows are theirs, not this window's children.
        if (h->embedding) h->embedding->Unembed();
        delete h;
    }
}

// Every log line lands at the bottom and stays in view.
void ControlHostWindow::addLine(const QString& line) {
    m_log->addItem(line);
    m_log->scrollToBottom();
}

// What a control did leads its line; the control is named after it when
// the window holds more than one.
void ControlHostWindow::addControlLine(int index, const QString& line) {
    // An out-of-range index gives null, and the line goes out plain. With two or more controls,
    // the line ends in two spaces and the ProgID in brackets.
    const Hosted* h = m_controls.value(index);
    if (h && m_controls.size() > 1)
        addLine(line + QStringLiteral("  [") + h->progId + u']');
    else
        addLine(line);
}

// The control's index is its position in m_controls, taken before the record is appended. Every
// connection below captures the index rather than the record and looks the record up when it
// fires.
void ControlHostWindow::placeControl(const QString& progId, QWidget* area) {
    const int index = int(m_controls.size());
    auto* h = new Hosted;
    h->progId = progId;
    m_controls << h;
    auto* layout = new QVBoxLayout(area);

    // InitNew is tried through IPersistStreamInit first, then through IPersistPropertyBag. An
    // object that offers neither stays uninitialised but still counts as created.
    HRESULT hr = createInstance(progId, &h->object);
    if (SUCCEEDED(hr)) {
        if (auto p = h->object.query<IPersistStreamInit>())
            hr = p->InitNew();
        else if (auto b = h->object.query<IPersistPropertyBag>())
            hr = b->InitNew();
    }
    // The record stays in m_controls with a null object, so later controls' indices still match
    // their areas and the object checks in other methods return early.
    if (FAILED(hr)) {
        h->object.reset();
        const QString text = QStringLiteral("%1: not created (%2)").arg(progId, hex(hr));
        layout->addWidget(new QLabel(text, area));
        // Queued because the constructor creates the log only after placing every control; the
        // line is written once the event loop runs.
        QMetaObject::invokeMethod(
            this, [this, text] { addLine(text); }, Qt::QueuedConnection);
        return;
    }

    // Embed returns the control's window. Without embedding or a window, the area shows only the
    // lists and buttons, and controlWindow returns null.
    h->embedding = h->object.query<IControlEmbedding>();
    QWidget* w = nullptr;
    if (h->embedding && SUCCEEDED(h->embedding->Embed(area, &w)) && w) {
        h->window = w;
        // At the control's extent.
        w->setFixedSize(w->size());
        layout->addWidget(w, 0, Qt::AlignHCenter);
    }

    // The properties, from the type information.
    ComPtr<ITypeInfo> type;
    // Only the object's first type information is read; without it the control gets no property
    // rows and no method chooser.
    if (SUCCEEDED(h->object->GetTypeInfo(0, 0, type.out())) && type && type->interfaceDesc()) {
        for (const MemberDesc& m : type->interfaceDesc()->members) {
            const QString name = QString::fromUtf8(m.name);
            // A property with both a getter and a setter appears once, from its getter; duplicate
            // getters are skipped, so each name has exactly one row.
            if (m.kind == MemberKind::Get && !h->properties.contains(name)) {
                h->properties << name;
                // The property's type is that of its getter's last parameter, the returned value.
                // A getter with no parameters gives a default TypeDesc, which matches neither test
                // below.
                const TypeDesc type = m.params.empty() ? TypeDesc() : m.params.back().type;
                if (type.vt == VT_UNKNOWN || type.vt == VT_DISPATCH) h->objects << name;
                if (type.userType && qstrcmp(type.userType, "OLE_COLOR") == 0) h->colours << name;
            }
            // Setters are added to writable wherever they stand in the member list; a row's
            // editability is decided only after the whole list has been read.
            if (m.kind == MemberKind::Put) h->writable << name;
            if (m.kind == MemberKind::Method) h->methods << &m;
        }
    }
    // Properties that can only be put (a command list, a device number)
    // get a row too, below the readable ones.
    for (const QString& name : std::as_const(h->writable))
        if (!h->properties.contains(name)) {
            h->properties << name;
            h->putOnly << name;
        }
    auto* tableLabel = new QLabel(QStringLiteral("P&roperties:"), area);
    // Two columns and one row per property, in the order of properties, so row r always names
    // properties[r].
    h->table = new PropertyGrid(int(h->properties.size()), 2, area);
    h->table->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Value")});
    h->table->verticalHeader()->hide();
    // Rows as tall as a drop-down list needs, no taller.
    h->table->verticalHeader()->setDefaultSectionSize(QComboBox().sizeHint().height());
    h->table->horizontalHeader()->setStretchLastSection(true);
    h->table->setAccessibleName(QStringLiteral("Properties of %1").arg(progId));
    // Tab leaves the grid instead of walking through its cells.
    h->table->setTabKeyNavigation(false);
    tableLabel->setBuddy(h->table);
    for (int r = 0; r < h->properties.size(); ++r) {
        auto* name = new QTableWidgetItem(h->properties[r]);
        // Names are never editable.
        name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        h->table->setItem(r, 0, name);
        auto* value = new QTableWidgetItem;
        // A read-only property's value cell takes the name cell's flags, which leaves out
        // editable.
        if (!h->writable.contains(h->properties[r])) value->setFlags(name->flags());
        h->table->setItem(r, 1, value);
        // Must follow setItem, since any drop-down list covers the value cell.
        addChoices(index, r);
    }
    // Connected after the cells are filled, so building the rows puts nothing. Later writes from
    // refreshProperties still fire this signal and are dropped by the updating check.
    QObject::connect(h->table, &QTableWidget::itemChanged, this,
                     [this, index](QTableWidgetItem* i) {
                         if (i->column() == 1) propertyEdited(index, i->row());
                     });
    layout->addWidget(tableLabel);
    layout->addWidget(h->table, 1);

    // The method area exists only when the type information lists methods; otherwise methodBox
    // stays null, and methodChosen and callMethod return early.
    if (!h->methods.isEmpty()) {
        auto* methodLabel = new QLabel(QStringLiteral("&Method:"), area);
        h->methodBox = new QComboBox(area);
        h->methodBox->setAccessibleName(QStringLiteral("Method of %1").arg(progId));
        methodLabel->setBuddy(h->methodBox);
        for (const MemberDesc* m : h->methods) h->methodBox->addItem(QString::fromUtf8(m->name));
        auto* row = new QHBoxLayout;
        row->addWidget(methodLabel);
        row->addWidget(h->methodBox, 1);
        layout->addLayout(row);
        h->arguments = new QFormLayout;
        layout->addLayout(h->arguments);
        h->callButton = new QPushButton(area);
        layout->addWidget(h->callButton);
        QObject::connect(h->methodBox, &QComboBox::currentIndexChanged, this,
                         [this, index] { methodChosen(index); });
        QObject::connect(h->callButton, &QPushButton::clicked, this,
                         [this, index] { callMethod(index); });
        // The items were added before the connection, so the first method's fields and caption are
        // built here.
        methodChosen(index);
    }

    auto* buttons = new QHBoxLayout;
    layout->addLayout(buttons);
    // Each button calls a member through a pointer, with this control's index.
    const std::pair<QString, void (ControlHostWindow::*)(int)> actions[] = {
        {QStringLiteral("Properties…"), &ControlHostWindow::showProperties},
        {QStringLiteral("Save…"), &ControlHostWindow::save},
        {QStringLiteral("Load…"), &ControlHostWindow::load},
    };
    for (const auto& [caption, action] : actions) {
        auto* b = new QPushButton(caption, area);
        // The accessible name drops the ellipsis: "Save…" becomes "Save".
        b->setAccessibleName(QString(caption).remove(u'…'));
        QObject::connect(b, &QPushButton::clicked, this,
                         [this, index, action] { (this->*action)(index); });
        buttons->addWidget(b);
    }

    // Every event of the default source, named from the type library.
    IID source;
    // Events come through the default source interface the class names. Both queries and both
    // lookups must succeed, or the control gets no sink and no event lines.
    ComPtr<IProvideClassInfo2> info = h->object.query<IProvideClassInfo2>();
    auto container = h->object.query<IConnectionPointContainer>();
    if (info && container && SUCCEEDED(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source)) &&
        SUCCEEDED(container->FindConnectionPoint(source, h->point.out()))) {
        ComPtr<ITypeInfo> coclass;
        // Event and parameter names come from the coclass's type library; without it, events log
        // by dispatch id and arguments by position.
        if (SUCCEEDED(info->GetClassInfo(coclass.out())) && coclass && coclass->typeLib())
            h->events = findInterface(*coclass->typeLib(), source);
        // The handler reads the control's record when each event arrives, not when the sink is
        // made.
        h->sink = makeObject<EventSink>(nullptr, [this, index](DISPID id, const DISPPARAMS* p) {
            Hosted* hosted = m_controls[index];
            const MemberDesc* m =
                hosted->events ? findMember(*hosted->events, id, MemberKind::Method) : nullptr;
            QString line = m ? QString::fromUtf8(m->name) : QString::number(id);
            const int count = p ? int(p->cArgs) : 0;
            for (int i = 0; i < count; ++i) {
                Variant v;
                // Arguments sit last-first in rgvarg, so i = 0 reads the last slot: with cArgs 2,
                // the first parameter is rgvarg[1]. VariantCopyInd follows by-reference arguments
                // to their values.
                VariantCopyInd(&v, &p->rgvarg[count - 1 - i]);
                // Arguments beyond the described parameters are numbered from 1, as in "Change
                // value=5 2=True".
                const QString name = m && size_t(i) < m->params.size()
                                         ? QString::fromUtf8(m->params[size_t(i)].name)
                                         : QString::number(i + 1);
                line += u' ' + name + u'=' + v.toString();
            }
            addControlLine(index, line);
            // An event may follow a property change, so the grid is read again; refreshProperties
            // ignores an event raised by its own reads.
            refreshProperties(index);
        });
        // A failed Advise clears point, so the destructor does not Unadvise a cookie it never got.
        if (FAILED(h->point->Advise(h->sink.get(), &h->cookie))) h->point.reset();
    }
    // Reads every value for the first time, before the columns are sized to them.
    refreshProperties(index);
    // Names and values whole, as they first read, with room to type.
    h->table->resizeColumnsToContents();
    // Keeps the value column at least 32 average characters wide, leaving room to type into an
    // empty or short value.
    h->table->setColumnWidth(
        1, std::max(h->table->columnWidth(1), h->table->fontMetrics().averageCharWidth() * 32));
}

// A property the object offers values for gets a drop-down list of them in
// its row; choosing one puts its value.
void ControlHostWindow::addChoices(int index, int row) {
    // Only writable properties whose dispatch id is found and that return predefined values get a
    // list; every other row keeps its plain cell.
    Hosted* h = m_controls.value(index);
    const QString name = h->properties.value(row);
    DISPID id;
    if (!h->writable.contains(name) || FAILED(dispIdOf(h->object.get(), name, &id))) return;
    QList<PredefinedValue> values = predefinedValues(h->object.get(), id);
    if (values.isEmpty()) return;
    auto* box = new QComboBox(h->table);
    box->setAccessibleName(name);
    for (const PredefinedValue& v : std::as_const(values)) box->addItem(v.text);
    // The list sits over the value cell. The item beneath still exists, and refreshProperties
    // writes its text too.
    h->table->setCellWidget(row, 1, box);
    h->choices.insert(name, box);
    h->choiceValues.insert(name, std::move(values));
    // activated fires only on a user's choice, so refreshProperties setting the current index puts
    // nothing.
    QObject::connect(box, &QComboBox::activated, this,
                     [this, index, row](int chosen) { choose(index, row, chosen); });
}

// chosen is the list index, which indexes choiceValues in the same order. An index outside the
// list, or a choice made during a refresh, does nothing.
void ControlHostWindow::choose(int index, int row, int chosen) {
    Hosted* h = m_controls.value(index);
    if (!h || h->updating) return;
    const QString name = h->properties.value(row);
    const QList<PredefinedValue> values = h->choiceValues.value(name);
    if (chosen < 0 || chosen >= values.size()) return;
    // The entry's own value is put, not its display text; the log line shows the text.
    const CallResult r = putProperty(h->object.get(), name, values[chosen].value);
    if (!r.ok())
        addControlLine(
            index,
            QStringLiteral("%1 = %2 refused: %3").arg(name, values[chosen].text, failureText(r)));
    // Reads back so the list shows what the object kept, whether the put was refused or not.
    refreshProperties(index);
}

// The QPointer yields null once the control's window is gone.
QWidget* ControlHostWindow::controlWindow(int index) const {
    return m_controls.value(index) ? m_controls[index]->window.data() : nullptr;
}

IDispatch* ControlHostWindow::control(int index) const {
    return m_controls.value(index) ? m_controls[index]->object.get() : nullptr;
}

QTableWidget* ControlHostWindow::propertyTable(int index) const {
    return m_controls.value(index) ? m_controls[index]->table : nullptr;
}

void ControlHostWindow::refreshProperties(int index) {
    Hosted* h = m_controls.value(index);
    // A read may raise events, which refresh: one refresh at a time.
    if (!h || !h->object || !h->table || h->updating) return;
    // Set before any read or setText, so itemChanged from the writes below and refreshes from
    // events raised by the reads all return early; cleared only at the end.
    h->updating = true;
    for (int r = 0; r < h->properties.size(); ++r) {
        // Reading an object property may make what it hands out.
        if (h->objects.contains(h->properties[r])) {
            // A fixed marker stands in for the value; the object is never fetched.
            h->table->item(r, 1)->setText(QStringLiteral("(object)"));
            continue;
        }
        // Not read, so the cell keeps whatever was last typed into it.
        if (h->putOnly.contains(h->properties[r])) continue;
        const CallResult res = getProperty(h->object.get(), h->properties[r]);
        // A refused read shows its description or error code in the cell rather than leaving the
        // old value.
        QString text = res.ok() ? res.value.toString() : failureText(res);
        if (res.ok() && h->colours.contains(h->properties[r])) text = colourText(res.value);
        h->table->item(r, 1)->setText(text);
        if (QComboBox* box = h->choices.value(h->properties[r])) {
            // The entry whose value the property holds; none shows the value.
            const QList<PredefinedValue>& values = h->choiceValues[h->properties[r]];
            int at = -1;
            // Matches by text; a failed read never matches, so the list is left with no current
            // entry.
            for (int i = 0; res.ok() && at < 0 && i < values.size(); ++i)
                if (values[i].value.toString() == text) at = i;
            // At index -1 the combo box shows its placeholder, which here is the read value, so a
            // value outside the list still shows.
            box->setPlaceholderText(text);
            box->setCurrentIndex(at);
        }
    }
    h->updating = false;
}

// Fires for every change to a value cell, including refreshProperties' own writes, which the
// updating check drops.
void ControlHostWindow::propertyEdited(int index, int row) {
    Hosted* h = m_controls.value(index);
    if (!h || h->updating) return;
    const QString name = h->properties.value(row);
    const QString text = h->table->item(row, 1)->text();
    // Colour rows accept #RRGGBB, which becomes the object's colour number; anything else goes as
    // a string for dispatch to convert.
    const Variant value = h->colours.contains(name) ? colourValue(text) : Variant::fromString(text);
    const CallResult r = putProperty(h->object.get(), name, value);
    if (!r.ok())
        addControlLine(index,
                       QStringLiteral("%1 = %2 refused: %3").arg(name, text, failureText(r)));
    // The read-back replaces the typed text with what the object holds, so a refused value
    // reverts.
    refreshProperties(index);
}

QComboBox* ControlHostWindow::methodChooser(int index) const {
    return m_controls.value(index) ? m_controls[index]->methodBox : nullptr;
}

QList<QLineEdit*> ControlHostWindow::argumentFields(int index) const {
    return m_controls.value(index) ? m_controls[index]->argumentFields : QList<QLineEdit*>();
}

QPushButton* ControlHostWindow::callButton(int index) const {
    return m_controls.value(index) ? m_controls[index]->callButton : nullptr;
}

// One field per parameter the caller gives; the button says the method.
void ControlHostWindow::methodChosen(int index) {
    Hosted* h = m_controls.value(index);
    if (!h || !h->methodBox) return;
    while (h->arguments->rowCount() > 0) h->arguments->removeRow(0);
    // Removing the form's rows deletes the old fields, and the list of them is then emptied to
    // match.
    h->argumentFields.clear();
    // With no chosen method (index -1) there are no fields, and the button keeps its old caption.
    const MemberDesc* m = h->methods.value(h->methodBox->currentIndex());
    if (!m) return;
    const QWidget* area = h->methodBox->parentWidget();
    for (const ParamDesc& p : m->params) {
        // Result parameters get no field. callMethod skips them the same way, so field k matches
        // the k-th parameter the caller gives.
        if (p.flags & ParamRetval) continue;
        QString name = QString::fromUtf8(p.name);
        if (p.flags & ParamOptional) name += QStringLiteral(" (optional)");
        // The fields are children of the control's group box, which is the method box's parent.
        auto* field = new QLineEdit(const_cast<QWidget*>(area));
        field->setAccessibleName(name);
        h->arguments->addRow(name + u':', field);
        h->argumentFields << field;
    }
    const QString caption = QString::fromUtf8(m->name);
    h->callButton->setText(caption);
    h->callButton->setAccessibleName(QStringLiteral("Call %1").arg(caption));
    // The layout shows the new fields a moment later; only then do they count.
    QMetaObject::invokeMethod(this, &ControlHostWindow::growToHint, Qt::QueuedConnection);
}

// New argument fields take room of their own rather than the property
// lists': the window grows as far as the screen allows.
void ControlHostWindow::growToHint() {
    // A window not yet shown opens at a size that counts them.
    if (!isVisible()) return;
    // Only grows, never shrinks: a hint at or below the current height does nothing.
    const int wanted = sizeHint().height();
    if (wanted <= height()) return;
    const QScreen* s = screen();
    if (!s) {
        resize(width(), wanted);
        return;
    }
    const QRect area = s->availableGeometry();
    const QRect frame = frameGeometry();
    // The height of the title bar and frame, the difference between the outer frame and the client
    // area.
    const int decoration = frame.height() - height();
    // The largest client height that, together with its decoration, fits the screen's free height.
    const int grown = std::min(wanted, area.height() - decoration);
    if (grown <= height()) return;
    resize(width(), grown);
    // Up as far as it takes to stay on the screen.
    const int below = frame.top() + grown + decoration - 1 - area.bottom();
    // below counts the pixels by which the grown frame's bottom row passes the area's bottom row.
    // Example: frame top 100, grown 900, decoration 30 and area bottom 999 give 100 + 900 + 30 - 1
    // - 999 = 30, so the window moves up to top 70, but never above the area's top.
    if (below > 0) move(frame.left(), std::max(area.top(), frame.top() - below));
}

// Builds one argument per non-result parameter, in parameter order, just as methodChosen built the
// fields.
void ControlHostWindow::callMethod(int index) {
    Hosted* h = m_controls.value(index);
    if (!h || !h->object || !h->methodBox) return;
    const MemberDesc* m = h->methods.value(h->methodBox->currentIndex());
    if (!m) return;
    // Arguments as text: dispatch converts each to its parameter's type.
    QList<Variant> args;
    QStringList shown;
    int field = 0;
    for (const ParamDesc& p : m->params) {
        if (p.flags & ParamRetval) continue;
        const QString text = h->argumentFields.value(field++)->text();
        // An empty optional field is passed as missing and left out of the logged call; an empty
        // required field goes as an empty string.
        if (text.isEmpty() && (p.flags & ParamOptional)) {
            args << Variant::missing();
            continue;
        }
        args << Variant::fromString(text);
        shown << u'"' + text + u'"';
    }
    const QString name = QString::fromUtf8(m->name);
    // The log line is the method with its quoted arguments, as in Play("3", "True"), followed by "
    // = " and the result when it returned one, or by " failed: " and the reason.
    const QString call = QStringLiteral("%1(%2)").arg(name, shown.join(u", "));
    const CallResult r = invokeByName(h->object.get(), name, DISPATCH_METHOD, args);
    addControlLine(
        index,
        r.ok() ? (r.value.vt == VT_EMPTY ? call : call + QStringLiteral(" = ") + r.value.toString())
               : call + QStringLiteral(" failed: ") + failureText(r));
    refreshProperties(index);
}

// Only embedded controls offer the properties verb. The pages may change values, so the grid is
// read afterwards whatever the outcome.
void ControlHostWindow::showProperties(int index) {
    Hosted* h = m_controls.value(index);
    if (!h || !h->embedding) return;
    const HRESULT hr = h->embedding->DoVerb(OLEIVERB_PROPERTIES, this);
    if (FAILED(hr)) addControlLine(index, QStringLiteral("no property pages (%1)").arg(hex(hr)));
    refreshProperties(index);
}

// Needs IPersistPropertyBag; without it, or after a cancelled dialog, nothing happens and nothing
// is logged.
void ControlHostWindow::save(int index) {
    Hosted* h = m_controls.value(index);
    auto persist = h && h->object ? h->object.query<IPersistPropertyBag>() : nullptr;
    if (!persist) return;
    const QString path = m_files.saveFile(this, QStringLiteral("Save %1").arg(h->progId));
    if (path.isEmpty()) return;
    auto bag = makeObject<PropertyBag>(nullptr, true);
    // Clears the dirty flag and saves every property; the file is written only if the object saved
    // into the bag.
    HRESULT hr = persist->Save(bag.get(), true, true);
    if (SUCCEEDED(hr)) hr = bag->writeFile(path);
    addControlLine(index, SUCCEEDED(hr)
                              ? QStringLiteral("saved to %1").arg(path)
                              : QStringLiteral("not saved to %1 (%2)").arg(path, hex(hr)));
}

void ControlHostWindow::load(int index) {
    Hosted* h = m_controls.value(index);
    auto persist = h && h->object ? h->object.query<IPersistPropertyBag>() : nullptr;
    if (!persist) return;
    const QString path = m_files.openFile(this, QStringLiteral("Load %1").arg(h->progId));
    if (path.isEmpty()) return;
    ComPtr<PropertyBag> bag;
    // The bag is read from the file first, and the object loads only from a file that was read.
    HRESULT hr = PropertyBag::readFile(path, &bag);
    if (SUCCEEDED(hr)) hr = persist->Load(bag.get(), nullptr);
    addControlLine(index, SUCCEEDED(hr)
                              ? QStringLiteral("loaded from %1").arg(path)
                              : QStringLiteral("not loaded from %1 (%2)").arg(path, hex(hr)));
    // Reads back so the grid shows the loaded state, even after a failed load.
    refreshProperties(index);
}

}  // namespace qel::controlhost
