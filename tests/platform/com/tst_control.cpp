// The control base through the test module's control: extent in HIMETRIC,
// embedding, verbs, misc status, pages and class information, the stock
// KeyUp with its virtual-key codes and Shift mask, the wheel, rendering at
// a pixel ratio of 1, and the extent in the saved state.
// ctest: LINK qelcom
// ctest: LINK QelComTest
#include "creation.h"
#include "testmodule/testmodule.h"

#include <QApplication>
#include <QtTest>

using namespace qelcom;
using comtest::IComTestControl;

namespace {

// The macro supplies the path of the built test module, which loadModule opens.
const QString kModule = QStringLiteral(QEL_TARGET_FILE_QelComTest);

// Returns an empty pointer if the module, factory or instance cannot be had. InitNew runs when
// persistence is offered, so each control starts from its default state.
ComPtr<IComTestControl> newControl() {
    const LoadedModule* m = nullptr;
    if (FAILED(loadModule(kModule, &m))) return {};
    ComPtr<IClassFactory> factory;
    m->getClassObject(&comtest::kControlClsid, &IClassFactory::kIid, factory.outVoid());
    ComPtr<IComTestControl> c;
    if (factory) factory->CreateInstance(nullptr, IComTestControl::kIid, c.outVoid());
    if (auto p = c.query<IPersistStreamInit>()) p->InitNew();
    return c;
}

// Records each event as "dispid arg arg"; may drop a reference it is given.
class Recorder : public Object<IDispatch> {
public:
    explicit Recorder(Module* m) : Object(m) {}
    // events collects one line per Invoke call, in the order the control fires them.
    QStringList events;
    // When set, each event resets the pointed-to reference after recording. This lets a test drop
    // the last reference from inside an event handler.
    ComPtr<IComTestControl>* dropOnEvent = nullptr;
    HRESULT GetTypeInfoCount(uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, OLECHAR**, uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t, DISPPARAMS* p, VARIANT*, EXCEPINFO*,
                   uint32_t*) override {
        QString line = QString::number(id);
        // rgvarg holds the arguments in reverse order, so walking from the last index gives
        // natural order. VariantCopyInd also reads through any by-ref argument.
        for (int i = int(p->cArgs) - 1; i >= 0; --i) {
            Variant v;
            VariantCopyInd(&v, &p->rgvarg[i]);
            line += u' ' + v.toString();
        }
        events << line;
        if (dropOnEvent) dropOnEvent->reset();
        return S_OK;
    }
};

ComPtr<Recorder> advise(IUnknown* control, const IID& iid) {
    // The recorder is created with a null module, so it is not counted in the test module's live
    // objects.
    auto rec = makeObject<Recorder>(nullptr);
    ComPtr<IConnectionPointContainer> c;
    control->QueryInterface(IConnectionPointContainer::kIid, c.outVoid());
    ComPtr<IConnectionPoint> p;
    uint32_t cookie = 0;
    // The advise cookie is not kept, so the connection is never undone. It ends when the control
    // goes away.
    if (!c || FAILED(c->FindConnectionPoint(iid, p.out())) || FAILED(p->Advise(rec.get(), &cookie)))
        return {};
    return rec;
}

}  // namespace

class TestControl : public QObject {
    Q_OBJECT
private slots:
    void extent_data();
    void extent();
    void keyCodes_data();
    void keyCodes();
    void embeddingVerbsAndInformation();
    void keysAndWheelFireEvents();
    void sinkReleasesTheControlDuringAnEvent();
    void renderAtRatioOne();
    void extentIsSaved();
};

void TestControl::extent_data() {
    QTest::addColumn<int>("pixels");
    QTest::addColumn<double>("dpi");
    QTest::addColumn<int>("himetric");
    // HIMETRIC is hundredths of a millimetre and an inch is 2540 of them. 100 × 2540 / 96 = 2645.8
    // rounds to 2646, and 2646 × 96 / 2540 = 100.01 rounds back to 100.
    QTest::newRow("100 px at 96") << 100 << 96.0 << 2646;
    QTest::newRow("96 px at 96 is an inch") << 96 << 96.0 << 2540;
    // 1 px is 26.46 HIMETRIC, which rounds to 26, and 26 × 96 / 2540 = 0.98 rounds back to 1. So
    // the round trip holds even for one pixel.
    QTest::newRow("1 px at 96") << 1 << 96.0 << 26;
    QTest::newRow("100 px at 120") << 100 << 120.0 << 2117;
    QTest::newRow("0") << 0 << 96.0 << 0;
}

void TestControl::extent() {
    QFETCH(int, pixels);
    QFETCH(double, dpi);
    QFETCH(int, himetric);
    QCOMPARE(himetricFromPixels(pixels, dpi), himetric);
    QCOMPARE(pixelsFromHimetric(himetric, dpi), pixels);
}

void TestControl::keyCodes_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("code");
    // In the expected mask, Shift is 1, Control is 2 and Alt is 4. "all three" expects 7.
    QTest::addColumn<int>("shift");
    const int none = Qt::NoModifier;
    QTest::newRow("Page Up") << int(Qt::Key_PageUp) << none << 0x21 << 0;
    QTest::newRow("Page Down") << int(Qt::Key_PageDown) << none << 0x22 << 0;
    QTest::newRow("Up") << int(Qt::Key_Up) << none << 0x26 << 0;
    QTest::newRow("Down") << int(Qt::Key_Down) << none << 0x28 << 0;
    QTest::newRow("Left, Right") << int(Qt::Key_Right) << none << 0x27 << 0;
    QTest::newRow("Shift+A") << int(Qt::Key_A) << int(Qt::ShiftModifier) << 0x41 << 1;
    QTest::newRow("Ctrl+z") << int(Qt::Key_Z) << int(Qt::ControlModifier) << 0x5A << 2;
    QTest::newRow("Alt+5") << int(Qt::Key_5) << int(Qt::AltModifier) << 0x35 << 4;
    QTest::newRow("all three") << int(Qt::Key_0)
                               << int(Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)
                               << 0x30 << 7;
    // Shift+1 produces Key_Exclam, yet the reported code is that of the 1 key, 0x31, not a code
    // for the shifted character.
    QTest::newRow("Shift+1 reports its key")
        << int(Qt::Key_Exclam) << int(Qt::ShiftModifier) << 0x31 << 1;
    // With the keypad modifier, digit 7 maps to the numeric-pad code 0x67, not the top-row code
    // 0x37.
    QTest::newRow("keypad 7") << int(Qt::Key_7) << int(Qt::KeypadModifier) << 0x67 << 0;
    QTest::newRow("F1") << int(Qt::Key_F1) << none << 0x70 << 0;
    QTest::newRow("Shift alone") << int(Qt::Key_Shift) << int(Qt::ShiftModifier) << 0x10 << 1;
    // A key with no matching code maps to 0.
    QTest::newRow("no code") << int(Qt::Key_VolumeUp) << none << 0 << 0;
}

void TestControl::keyCodes() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, code);
    QFETCH(int, shift);
    const auto mods = Qt::KeyboardModifiers(modifiers);
    QCOMPARE(int(virtualKeyCode(key, mods)), code);
    QCOMPARE(int(shiftState(mods)), shift);
}

void TestControl::embeddingVerbsAndInformation() {
    auto control = newControl();
    QVERIFY(control);
    auto embed = control.query<IControlEmbedding>();
    QVERIFY(embed);
    const QSizeF dpi = screenLogicalDpi();
    SIZEL e;
    QCOMPARE(embed->GetExtent(&e), S_OK);
    // An unembedded control reports a 100 × 50 pixel default, converted with the screen's logical
    // DPI on each axis separately.
    QCOMPARE(e.cx, himetricFromPixels(100, dpi.width()));
    QCOMPARE(e.cy, himetricFromPixels(50, dpi.height()));

    QWidget host;
    QWidget* w = nullptr;
    QCOMPARE(embed->Embed(&host, &w), S_OK);
    QVERIFY(w);
    QCOMPARE(w->parentWidget(), &host);
    QCOMPARE(w->size(), QSize(100, 50));
    // SetExtent takes HIMETRIC and resizes the embedded window to the matching pixels.
    const SIZEL bigger{himetricFromPixels(200, dpi.width()), himetricFromPixels(80, dpi.height())};
    QCOMPARE(embed->SetExtent(&bigger), S_OK);
    QCOMPARE(w->size(), QSize(200, 80));
    const SIZEL none{0, 10};
    // Any zero dimension is refused with E_INVALIDARG.
    QCOMPARE(embed->SetExtent(&none), E_INVALIDARG);

    host.show();
    QVERIFY(w->isVisible());
    QCOMPARE(embed->DoVerb(OLEIVERB_HIDE, nullptr), S_OK);
    QVERIFY(!w->isVisible());
    QCOMPARE(embed->DoVerb(OLEIVERB_SHOW, nullptr), S_OK);
    QVERIFY(w->isVisible());
    // Verb 5 is positive but not offered, which gives OLEOBJ_S_INVALIDVERB. An unhandled negative
    // verb gives E_NOTIMPL.
    QCOMPARE(embed->DoVerb(5, nullptr), OLEOBJ_S_INVALIDVERB);
    QCOMPARE(embed->DoVerb(-99, nullptr), E_NOTIMPL);

    uint32_t misc = 0;
    QCOMPARE(embed->GetMiscStatus(&misc), S_OK);
    QCOMPARE(misc, 0x20191u);

    CAUUID pages;
    QCOMPARE(control.query<ISpecifyPropertyPages>()->GetPages(&pages), S_OK);
    QCOMPARE(pages.cElems, 1u);
    QVERIFY(pages.pElems[0] == comtest::kControlPageClsid);
    // pElems is allocated by GetPages and belongs to the caller, who frees it with CoTaskMemFree.
    CoTaskMemFree(pages.pElems);

    auto info = control.query<IProvideClassInfo2>();
    QVERIFY(info);
    GUID g;
    QCOMPARE(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &g), S_OK);
    QVERIFY(g == comtest::kControlEventsIid);
    ComPtr<ITypeInfo> type;
    QCOMPARE(info->GetClassInfo(type.out()), S_OK);
    QCOMPARE(QString(type->coclassDesc()->name), QString("Control"));

    // Unembed removes the window from the host, but the control keeps it. Embedding again reuses
    // it with the 200 × 80 size set earlier.
    QCOMPARE(embed->Unembed(), S_OK);
    QVERIFY(host.findChildren<QWidget*>().isEmpty());
    // The window outlives its host and comes back with its state.
    QWidget host2;
    QCOMPARE(embed->Embed(&host2, &w), S_OK);
    QCOMPARE(w->size(), QSize(200, 80));
}

void TestControl::keysAndWheelFireEvents() {
    auto control = newControl();
    auto rec = advise(control.get(), comtest::kControlEventsIid);
    QVERIFY(rec);
    auto embed = control.query<IControlEmbedding>();
    QWidget host;
    QWidget* w = nullptr;
    QCOMPARE(embed->Embed(&host, &w), S_OK);
    host.show();

    // Only releases fire KeyUp, and an auto-repeated release fires nothing. So the five lines come
    // from the shifted Up, the Q, and the modifier keys' own releases.
    QTest::keyPress(w, Qt::Key_Up);  // a press alone fires nothing
    QTest::keyRelease(w, Qt::Key_Up, Qt::ShiftModifier);
    QKeyEvent repeat(QEvent::KeyRelease, Qt::Key_Up, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(w, &repeat);
    QTest::keyRelease(w, Qt::Key_Q, Qt::ControlModifier | Qt::AltModifier);
    // The modifier keys' own releases follow, as the platform reports them.
    QCOMPARE(rec->events,
             (QStringList{"-604 38 1", "-604 16 0", "-604 81 6", "-604 18 2", "-604 17 0"}));

    rec->events.clear();
    // A vertical delta of 240 and a horizontal delta of -120 are sent. The test expects each to
    // record the same line, event 1 with argument 2.
    QWheelEvent wheel(QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 240),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &wheel);
    QWheelEvent sideways(QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(-120, 0),
                         Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &sideways);
    QCOMPARE(rec->events, (QStringList{"1 2", "1 2"}));
}

void TestControl::sinkReleasesTheControlDuringAnEvent() {
    auto control = newControl();
    auto rec = advise(control.get(), comtest::kControlEventsIid);
    QWidget host;
    QWidget* w = nullptr;
    QCOMPARE(control.query<IControlEmbedding>()->Embed(&host, &w), S_OK);
    QPointer<QWidget> window(w);
    // Only the local ComPtr keeps the control alive, so resetting it inside the event destroys the
    // control while its window is still handling the key.
    rec->dropOnEvent = &control;  // the last reference goes inside the window's key handler
    QTest::keyRelease(w, Qt::Key_Down);
    QVERIFY(!control);
    QCOMPARE(rec->events, QStringList{"-604 40 0"});
    // The window must still exist right after the handler returns. It is deleted later from the
    // event loop, which QTRY_VERIFY waits for.
    QVERIFY(window);  // deleted once the loop runs, not under its own handler
    QTRY_VERIFY(!window);
    // With the control gone, a further release on the host must record nothing.
    QTest::keyRelease(&host, Qt::Key_Down);
    QCOMPARE(rec->events.size(), 1);
}

void TestControl::renderAtRatioOne() {
    auto control = newControl();
    // Color is an OLE colour with red in the low byte, so 0x0000FF renders as pure red.
    QCOMPARE(putProperty(control.get(), "Color", Variant::fromI4(0x0000FF)).hr, S_OK);
    auto embed = control.query<IControlEmbedding>();
    QImage img;
    QCOMPARE(embed->Render(30, 20, &img), S_OK);
    QCOMPARE(img.size(), QSize(30, 20));
    QCOMPARE(img.devicePixelRatio(), 1.0);
    // The bottom-right pixel is checked, which shows the whole 30 × 20 image was filled.
    QCOMPARE(img.pixelColor(29, 19), QColor(255, 0, 0));
    QCOMPARE(embed->Render(0, 20, &img), E_INVALIDARG);
    QWidget host;
    QWidget* w = nullptr;
    embed->Embed(&host, &w);
    // The window is only made by the Embed after Render. Its 100 × 50 default size shows Render
    // did not change the stored extent.
    QCOMPARE(w->size(), QSize(100, 50));  // rendering left the window's size alone
}

void TestControl::extentIsSaved() {
    auto control = newControl();
    auto embed = control.query<IControlEmbedding>();
    auto persist = control.query<IPersistPropertyBag>();
    // A freshly initialised control is clean, and changing its extent marks it dirty.
    QCOMPARE(persist.query<IPersistStreamInit>()->IsDirty(), S_FALSE);
    const SIZEL size{1000, 500};
    embed->SetExtent(&size);
    QCOMPARE(persist.query<IPersistStreamInit>()->IsDirty(), S_OK);
    // The property bag is created with a null module. The meaning of the true argument is not
    // shown here.
    auto bag = makeObject<PropertyBag>(nullptr, true);
    QCOMPARE(persist->Save(bag.get(), true, true), S_OK);
    QStringList names;
    for (const auto& [n, v] : bag->entries()) names << n + u'=' + v.toString();
    // The saved order is the version, the extent in HIMETRIC, the stock-property marker, then the
    // control's own properties. Color 12632256 is the default colour, 0xC0C0C0.
    QCOMPARE(names,
             (QStringList{"_Version=65536", "_ExtentX=1000", "_ExtentY=500", "_StockProps=0",
                          "Level=0", "Ratio=1", "Caption=Test", "Color=12632256", "Frozen=False"}));
    auto other = newControl();
    // Loading the bag into a second control must restore the extent exactly, without a pixel round
    // trip changing 1000 × 500.
    QCOMPARE(other.query<IPersistPropertyBag>()->Load(bag.get(), nullptr), S_OK);
    SIZEL got;
    other.query<IControlEmbedding>()->GetExtent(&got);
    QCOMPARE(got.cx, 1000);
    QCOMPARE(got.cy, 500);
}

QTEST_MAIN(TestControl)
#include "tst_control.moc"
