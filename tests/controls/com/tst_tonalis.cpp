// Tonalis.so as a host sees it: registration in a temporary registry,
// names and dispatch ids from the type information, the modified flag,
// persistence through stream and bag with the version defaults, the pages
// and the events through a sink.
// ctest: LINK tonalis_ids
// ctest: LINK Tonalis
#include "childprocess.h"
#include "control.h"
#include "creation.h"
#include "pages.h"
#include "registry.h"
#include "tonalis.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>
#include <QtTest>

using namespace qelcom;

namespace {

// Path of the built control module, taken from the QEL_TARGET_FILE_Tonalis definition set by the
// build.
const QString kModule = QStringLiteral(QEL_TARGET_FILE_Tonalis);
// These ProgIDs are used to create each control and also select its property list in namesOf.
const QString kKnob = QStringLiteral("TONALIS.KnobCtrl.1");
const QString kSlider = QStringLiteral("TONALIS.LevelSliderCtrl.1");
const QString kCurve = QStringLiteral("TONALIS.CurveEditCtrl.1");

const LoadedModule* module() {
    const LoadedModule* m = nullptr;
    // Yields nullptr when loadModule fails, so init's QVERIFY stops the test before any use.
    return SUCCEEDED(loadModule(kModule, &m)) ? m : nullptr;
}

// Returns an empty pointer if creation fails. By default the control gets InitNew through
// IPersistStreamInit, so it starts from new-control values. Passing false lets the caller pick the
// persistence interface, or skip initialisation.
ComPtr<IDispatch> newControl(const QString& progId, bool initNew = true) {
    ComPtr<IDispatch> c;
    if (FAILED(createInstance(progId, &c))) return {};
    if (initNew)
        if (auto p = c.query<IPersistStreamInit>()) p->InitNew();
    return c;
}

// "Name=value" for each property named, values as the dispatch gives them.
QString props(IDispatch* c, const QStringList& names) {
    QStringList out;
    // Values are printed through Variant::toString: a Scale of 0.25 prints "0.25" and an empty
    // UnitName prints "UnitName=". The joined text can therefore be compared directly with the
    // data strings.
    for (const QString& n : names) out << n + u'=' + getProperty(c, n).value.toString();
    return out.join(u' ');
}

const QStringList& namesOf(const QString& progId) {
    // The order of each list is the order props prints. roundTrip also compares it with the bag's
    // entry order. BackColor is resolvable on the knob but is absent here.
    static const QStringList knob = {"Min", "Max", "Position", "Scale", "UnitName"};
    static const QStringList slider = {"Min", "Max", "Position", "RulerTicks", "Scale", "UnitName"};
    static const QStringList curve = {"HorizontalLines", "VerticalLines", "Static"};
    // Any ProgID other than the knob or slider falls through to the curve list.
    return progId == kKnob ? knob : progId == kSlider ? slider : curve;
}

// Gives the stored type for each name written by streamState. _Version is 32-bit unsigned, other
// underscore names 32-bit signed, Scale float, UnitName string and Static bool. Every other name,
// such as Min, Position or HorizontalLines, is 16-bit.
VARTYPE typeOf(const QString& name) {
    if (name == "_Version") return VT_UI4;
    if (name.startsWith(u'_')) return VT_I4;
    if (name == "Scale") return VT_R4;
    if (name == "UnitName") return VT_BSTR;
    if (name == "Static") return VT_BOOL;
    return VT_I2;
}

template <class T>
void put(QByteArray& out, T v) {
    // The value is converted to little-endian first, so the layout is the same on any host:
    // uint16_t(1) appends the bytes 01 00.
    v = qToLittleEndian(v);
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// A saved state in the stream layout with just the entries given.
QByteArray streamState(const CLSID& clsid, const QStringList& entries) {
    // The layout is the magic "QELP", a uint16 format 1, the class id in its four parts, and a
    // uint32 entry count. Each entry then has a uint16 name length, the UTF-8 name, a uint16 type,
    // a uint32 byte size and the payload.
    QByteArray out("QELP");
    put(out, uint16_t(1));
    put(out, clsid.data1);
    put(out, clsid.data2);
    put(out, clsid.data3);
    out.append(reinterpret_cast<const char*>(clsid.data4), 8);
    put(out, uint32_t(entries.size()));
    for (const QString& e : entries) {
        const QString name = e.section(u'=', 0, 0);
        const VARTYPE vt = typeOf(name);
        // The text is parsed and then converted to the entry's type. A failed conversion falls
        // back to a default-constructed Variant.
        const Variant v = Variant::fromString(e.section(u'=', 1)).converted(vt).value_or(Variant());
        put(out, uint16_t(name.size()));
        out += name.toUtf8();
        put(out, uint16_t(vt));
        switch (vt) {
            case VT_I2:
            case VT_BOOL:
                // 16-bit types take two bytes from the 16-bit view of the value.
                put(out, uint32_t(2));
                put(out, v.uiVal);
                break;
            case VT_BSTR: {
                // The string is written from the raw text, not the converted Variant, as UTF-16
                // units. "dB" writes a size of 4 and then two 16-bit units.
                const QString text = e.section(u'=', 1);
                put(out, uint32_t(text.size() * 2));
                for (QChar ch : text) put(out, ch.unicode());
                break;
            }
            // The 32-bit types, including Scale's float, take four bytes from the 32-bit view of
            // the value.
            default:
                put(out, uint32_t(4));
                put(out, v.ulVal);
        }
    }
    return out;
}

ComPtr<PropertyBag> bagState(const QStringList& entries) {
    auto bag = makeObject<PropertyBag>(nullptr, true);
    for (const QString& e : entries) {
        // Bag values keep whatever type fromString gives, with no conversion by name. The bag path
        // of loadsWithTheVersionDefaults therefore loads entries without the per-name types
        // streamState writes.
        Variant v = Variant::fromString(e.section(u'=', 1));
        bag->Write(Bstr(e.section(u'=', 0, 0)).get(), &v);
    }
    return bag;
}

CLSID clsidOf(IDispatch* c) {
    CLSID id;
    // The class id is read from the control itself, so the header streamState writes names the
    // same class that later loads it.
    ComPtr<IDispatch>(c).query<IPersistStreamInit>()->GetClassID(&id);
    return id;
}

// Records each event as "Name arg ...", named from the event interface.
class Sink : public Object<IDispatch> {
public:
    // Invoke is the one dispatch method the tests need, so the type-information methods just
    // return E_NOTIMPL. advise fills desc, and each fired event appends one line to events.
    explicit Sink(Module* m) : Object(m) {}
    QStringList events;
    const InterfaceDesc* desc = nullptr;
    HRESULT GetTypeInfoCount(uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, OLECHAR**, uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t, DISPPARAMS* p, VARIANT*, EXCEPINFO*,
                   uint32_t*) override {
        // The dispid is looked up among the event interface's methods: -604 becomes "KeyUp".
        // Without desc or a match, the plain number is printed.
        const MemberDesc* m = desc ? findMember(*desc, id, MemberKind::Method) : nullptr;
        QString line = m ? QString::fromUtf8(m->name) : QString::number(id);
        // rgvarg holds arguments last-first, so walking it backwards prints them in declared
        // order. VariantCopyInd dereferences by-reference arguments, so values are printed rather
        // than pointers.
        for (int i = int(p->cArgs) - 1; i >= 0; --i) {
            Variant v;
            VariantCopyInd(&v, &p->rgvarg[i]);
            line += u' ' + v.toString();
        }
        events << line;
        return S_OK;
    }
};

// A sink on the control's default source, found through its class information.
ComPtr<Sink> advise(IDispatch* control) {
    // Returns null when the control has no class information or default source, when the
    // connection point is missing, or when Advise fails.
    auto info = ComPtr<IDispatch>(control).query<IProvideClassInfo2>();
    IID events;
    ComPtr<ITypeInfo> type;
    if (!info || FAILED(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events)) ||
        FAILED(info->GetClassInfo(type.out())))
        return {};
    auto sink = makeObject<Sink>(nullptr);
    // desc may be null if the source interface is not in the library. Sink then prints dispids as
    // numbers.
    sink->desc = findInterface(*type->typeLib(), events);
    auto container = ComPtr<IDispatch>(control).query<IConnectionPointContainer>();
    ComPtr<IConnectionPoint> point;
    uint32_t cookie = 0;
    if (FAILED(container->FindConnectionPoint(events, point.out())) ||
        FAILED(point->Advise(sink.get(), &cookie)))
        return {};
    return sink;
}

}  // namespace

// Each test starts from init's freshly registered module in its own temporary registry file. The
// modified flag is read through IsDirty: S_OK means modified.
class TestTonalis : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void registersTheKeys_data();
    void registersTheKeys();
    void readOnlyRegistry();
    void exportsOnlyTheEntryPoints();
    void unregisterRemovesTheKeys();
    void typeInformation_data();
    void typeInformation();
    void putsMarkModified_data();
    void putsMarkModified();
    void newControls_data();
    void newControls();
    void roundTrip_data();
    void roundTrip();
    void loadsWithTheVersionDefaults_data();
    void loadsWithTheVersionDefaults();
    void eventsReachASink();
    void curveEventsReachASink();
    void pagesShowApplyAndRefuse();
    void curvePageAppliesTheCheckBox();

private:
    // Held by pointer so each init replaces it. Destroying the previous QTemporaryDir removes that
    // test's registry file and state file.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Collects the texts the page message handler reports. pagesShowApplyAndRefuse expects exactly
    // one after a refused OK.
    QStringList m_messages;
};

void TestTonalis::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    // The registry file must be chosen and the read-only flag cleared before registerServer, so
    // every test begins from an empty registry plus this module's keys.
    qputenv("QELCOM_REGISTRY", m_dir->filePath("registry.reg").toLocal8Bit());
    qunsetenv("QELCOM_REGISTRY_READONLY");
    QVERIFY(module());
    QCOMPARE(module()->registerServer(), S_OK);
    m_messages.clear();
    setPageMessageHandler([this](QWidget*, const QString& text) { m_messages << text; });
}

void TestTonalis::cleanup() {
    // Clears the read-only flag, so the setting made by readOnlyRegistry cannot affect
    // registration in later tests.
    qunsetenv("QELCOM_REGISTRY_READONLY");
}

void TestTonalis::registersTheKeys_data() {
    QTest::addColumn<QString>("clsid");
    QTest::addColumn<QString>("progId");
    QTest::addColumn<QString>("typeName");
    QTest::addColumn<int>("bitmap");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("pageName");
    // The bitmap column is the index shown after the module path in ToolboxBitmap32, such as
    // "path, 1" for the slider.
    QTest::newRow("slider") << "{018FDBA7-1999-415F-9BED-DF47E0B818BD}" << kSlider
                            << "LevelSlider Control" << 1
                            << "{02D4863E-154F-40C3-9FF1-31F2F0F62A47}"
                            << "LevelSlider Property Page";
    QTest::newRow("knob") << "{852BAC69-85C1-4E22-A9F5-4A6D9100B6A4}" << kKnob << "Knob Control"
                          << 2 << "{5E4F85E7-E6AC-4BC3-8C04-0A62D65C4278}"
                          << "Knob Property Page";
    QTest::newRow("curve") << "{D2DCCD86-F9B5-49C4-B4E2-481DF99E44AB}" << kCurve
                           << "CurveEdit Control" << 4 << "{ECFA7321-14D6-4B33-8106-273E71ED05E8}"
                           << "CurveEdit Property Page";
}

void TestTonalis::registersTheKeys() {
    QFETCH(QString, clsid);
    QFETCH(QString, progId);
    QFETCH(QString, typeName);
    QFETCH(int, bitmap);
    QFETCH(QString, page);
    QFETCH(QString, pageName);
    const QString path = module()->path;
    const QString key = "HKCR\\CLSID\\" + clsid;
    QCOMPARE(regQueryText(key), typeName);
    QCOMPARE(regQueryText(key + "\\InprocServer32"), path);
    QCOMPARE(regQueryText(key + "\\InprocServer32", "ThreadingModel"), QString("Apartment"));
    QCOMPARE(regQueryText(key + "\\ToolboxBitmap32"), QString("%1, %2").arg(path).arg(bitmap));
    QCOMPARE(regQueryText(key + "\\MiscStatus"), QString("0"));
    // The decimal 131473 is the same number as the 0x20191 that GetMiscStatus returns in
    // typeInformation.
    QCOMPARE(regQueryText(key + "\\MiscStatus\\1"), QString("131473"));
    QCOMPARE(regQueryText(key + "\\TypeLib"), QString("{66D3CBC4-D446-4BAA-B8B2-AF97BC09A7D2}"));
    QCOMPARE(regQueryText(key + "\\Version"), QString("1.0"));
    QVERIFY(regKeyExists(key + "\\Control"));
    QVERIFY(!regKeyExists(key + "\\Insertable"));
    QCOMPARE(regQueryText(key + "\\ProgID"), progId);
    QCOMPARE(regQueryText("HKCR\\" + progId), typeName);
    QCOMPARE(regQueryText("HKCR\\" + progId + "\\CLSID"), clsid);

    const QString pageKey = "HKCR\\CLSID\\" + page;
    QCOMPARE(regQueryText(pageKey), pageName);
    QCOMPARE(regQueryText(pageKey + "\\InprocServer32"), path);
    // A page class registers nothing but its server path: InprocServer32 must be its only subkey.
    QCOMPARE(regSubkeys(pageKey), QStringList{"InprocServer32"});

    QCOMPARE(regQueryText("HKCR\\TypeLib\\{66D3CBC4-D446-4BAA-B8B2-AF97BC09A7D2}\\1.0"),
             QString("Tonalis ActiveX Control module"));
}

void TestTonalis::readOnlyRegistry() {
    // Unregisters first so init's keys are gone. With the flag set, registration then fails with
    // the given code and writes no keys.
    QCOMPARE(module()->unregisterServer(), S_OK);
    qputenv("QELCOM_REGISTRY_READONLY", "1");
    QCOMPARE(module()->registerServer(), hr(0x80040200));
    QVERIFY(!regKeyExists("HKCR\\CLSID\\{852BAC69-85C1-4E22-A9F5-4A6D9100B6A4}"));
    QVERIFY(!regKeyExists("HKCR\\TONALIS.KnobCtrl.1"));
}

void TestTonalis::exportsOnlyTheEntryPoints() {
    const auto symbols = qel::test::exportedSymbols(kModule);
    // exportedSymbols gives an empty optional when nm cannot run. The check then exports exactly
    // these four names, in this order.
    if (!symbols) QSKIP("nm is not available");
    QCOMPARE(*symbols, QStringList({"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                    "DllUnregisterServer"}));
}

void TestTonalis::unregisterRemovesTheKeys() {
    QCOMPARE(module()->unregisterServer(), S_OK);
    // These are the three control classes and their three property pages; none may remain after
    // unregistering.
    for (const char* clsid :
         {"{018FDBA7-1999-415F-9BED-DF47E0B818BD}", "{852BAC69-85C1-4E22-A9F5-4A6D9100B6A4}",
          "{D2DCCD86-F9B5-49C4-B4E2-481DF99E44AB}", "{02D4863E-154F-40C3-9FF1-31F2F0F62A47}",
          "{5E4F85E7-E6AC-4BC3-8C04-0A62D65C4278}", "{ECFA7321-14D6-4B33-8106-273E71ED05E8}"})
        QVERIFY2(!regKeyExists(QString("HKCR\\CLSID\\") + clsid), clsid);
    for (const QString& progId : {kKnob, kSlider, kCurve})
        QVERIFY(!regKeyExists("HKCR\\" + progId));
    QVERIFY(!regKeyExists("HKCR\\TypeLib\\{66D3CBC4-D446-4BAA-B8B2-AF97BC09A7D2}"));
    ComPtr<IDispatch> gone;
    // With the ProgID key gone, the name no longer resolves, so creation fails with
    // CO_E_CLASSSTRING.
    QCOMPARE(createInstance(kKnob, &gone), CO_E_CLASSSTRING);
}

void TestTonalis::typeInformation_data() {
    QTest::addColumn<QString>("progId");
    QTest::addColumn<QString>("members");  // name=dispid
    QTest::addColumn<QString>("events");
    // Members are "name=dispid" pairs. The events column is the source interface name followed by
    // each member in declared order. -604 is the stock KeyUp dispid.
    QTest::newRow("knob") << kKnob << "Min=1 Max=2 Position=3 UnitName=4 Scale=5 BackColor=6"
                          << "_DKnobEvents PositionChanged=1 KeyUp=-604";
    QTest::newRow("slider") << kSlider << "Min=1 Max=2 Position=3 RulerTicks=4 Scale=5 UnitName=6"
                            << "_DLevelSliderEvents PositionChanged=1 KeyUp=-604";
    QTest::newRow("curve") << kCurve
                           << "HorizontalLines=1 VerticalLines=2 Static=3 AddPoint=4 "
                              "EvaluateAt=5 Reset=6 GetPoint=7 GetNumberOfPoints=8"
                           << "_DCurveEditEvents CurveChanged=1 CaptureReleased=2";
}

void TestTonalis::typeInformation() {
    QFETCH(QString, progId);
    QFETCH(QString, members);
    QFETCH(QString, events);
    ComPtr<IDispatch> c = newControl(progId);
    QVERIFY(c);
    for (const QString& m : members.split(u' ')) {
        DISPID id = 0;
        QCOMPARE(dispIdOf(c.get(), m.section(u'=', 0, 0), &id), S_OK);
        // Each name must resolve through the dispatch to exactly the dispid listed.
        QCOMPARE(id, m.section(u'=', 1).toInt());
    }
    auto info = c.query<IProvideClassInfo2>();
    ComPtr<ITypeInfo> type;
    QCOMPARE(info->GetClassInfo(type.out()), S_OK);
    QVERIFY(type->coclassDesc()->flags & CoclassControl);
    QCOMPARE(QString(type->typeLib()->name), QString("TONALISLib"));
    // checkTypeLib returns a list of problems, and an empty list is expected.
    QCOMPARE(checkTypeLib(*type->typeLib()), QStringList());
    IID source;
    QCOMPARE(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source), S_OK);
    const InterfaceDesc* desc = findInterface(*type->typeLib(), source);
    QVERIFY(desc);
    QStringList seen{QString::fromUtf8(desc->name)};
    for (const MemberDesc& m : desc->members)
        seen << QString("%1=%2").arg(QString::fromUtf8(m.name)).arg(m.id);
    // Everything is compared as one string, so member order and count are checked as well as the
    // names.
    QCOMPARE(seen.join(u' '), events);
    QVERIFY(c.query<IControlEmbedding>());
    uint32_t misc = 0;
    c.query<IControlEmbedding>()->GetMiscStatus(&misc);
    QCOMPARE(misc, 0x20191u);
}

void TestTonalis::putsMarkModified_data() {
    QTest::addColumn<QString>("progId");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("modified");
    QTest::newRow("knob Min") << kKnob << "Min"
                              << "-5" << true;
    QTest::newRow("knob Position") << kKnob << "Position"
                                   << "3" << true;
    QTest::newRow("knob UnitName") << kKnob << "UnitName"
                                   << "dB" << true;
    QTest::newRow("knob Scale") << kKnob << "Scale"
                                << "0.5" << true;
    // BackColor can be put and read back, but unlike the persisted properties it does not mark the
    // control modified.
    QTest::newRow("knob BackColor") << kKnob << "BackColor"
                                    << "255" << false;
    QTest::newRow("slider RulerTicks") << kSlider << "RulerTicks"
                                       << "4" << true;
    QTest::newRow("curve HorizontalLines") << kCurve << "HorizontalLines"
                                           << "4" << true;
    QTest::newRow("curve Static") << kCurve << "Static"
                                  << "True" << true;
}

void TestTonalis::putsMarkModified() {
    QFETCH(QString, progId);
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(bool, modified);
    ComPtr<IDispatch> c = newControl(progId);
    auto persist = c.query<IPersistStreamInit>();
    // A freshly initialised control is not modified.
    QCOMPARE(persist->IsDirty(), S_FALSE);
    QVERIFY(putProperty(c.get(), name, Variant::fromString(value)).ok());
    QCOMPARE(persist->IsDirty(), modified ? S_OK : S_FALSE);
    const Variant back = getProperty(c.get(), name).value;
    // The value read back must print as the text that was put, such as "0.5" for Scale.
    QCOMPARE(back.toString(), value.compare("True") == 0 ? QString("True") : value);
}

void TestTonalis::newControls_data() {
    QTest::addColumn<QString>("progId");
    QTest::addColumn<QString>("values");
    // These are the new-control values of each class; UnitName starts empty.
    QTest::newRow("knob") << kKnob << "Min=-10 Max=10 Position=0 Scale=1 UnitName=";
    QTest::newRow("slider 0/100/50")
        << kSlider << "Min=0 Max=100 Position=50 RulerTicks=10 Scale=1 UnitName=";
    QTest::newRow("curve") << kCurve << "HorizontalLines=0 VerticalLines=0 Static=False";
}

void TestTonalis::newControls() {
    QFETCH(QString, progId);
    QFETCH(QString, values);
    // Both InitNew routes must give identical values.
    for (bool viaBag : {false, true}) {
        ComPtr<IDispatch> c = newControl(progId, false);
        if (viaBag)
            c.query<IPersistPropertyBag>()->InitNew();
        else
            c.query<IPersistStreamInit>()->InitNew();
        QCOMPARE(props(c.get(), namesOf(progId)), values);
    }
    // Even a control the host never initialises starts so.
    QCOMPARE(props(newControl(progId, false).get(), namesOf(progId)), values);
}

void TestTonalis::roundTrip_data() {
    QTest::addColumn<QString>("progId");
    QTest::addColumn<QString>("values");
    QTest::newRow("knob") << kKnob << "Min=-20 Max=30 Position=7 Scale=0.25 UnitName=dB";
    QTest::newRow("slider") << kSlider
                            << "Min=-5 Max=5 Position=-3 RulerTicks=4 Scale=2.5 UnitName=V";
    QTest::newRow("curve") << kCurve << "HorizontalLines=4 VerticalLines=3 Static=True";
}

void TestTonalis::roundTrip() {
    QFETCH(QString, progId);
    QFETCH(QString, values);
    ComPtr<IDispatch> c = newControl(progId);
    for (const QString& pair : values.split(u' '))
        QVERIFY(putProperty(c.get(), pair.section(u'=', 0, 0),
                            Variant::fromString(pair.section(u'=', 1)))
                    .ok());
    QCOMPARE(props(c.get(), namesOf(progId)), values);
    // The extent is set to something non-default so the bag load can show that _ExtentX and
    // _ExtentY are restored.
    const SIZEL extent{2000, 3000};
    c.query<IControlEmbedding>()->SetExtent(&extent);

    // Stream.
    ComPtr<IStream> stream = newMemoryStream();
    // Saving with clear-dirty set must leave the control unmodified.
    QCOMPARE(c.query<IPersistStreamInit>()->Save(stream.get(), true), S_OK);
    QCOMPARE(c.query<IPersistStreamInit>()->IsDirty(), S_FALSE);
    ComPtr<IDispatch> fromStream = newControl(progId);
    // The saved bytes are copied into a new stream that starts at position 0, so Load reads from
    // the beginning.
    ComPtr<IStream> in = newMemoryStream(memoryStreamBytes(stream.get()));
    QCOMPARE(fromStream.query<IPersistStreamInit>()->Load(in.get()), S_OK);
    QCOMPARE(props(fromStream.get(), namesOf(progId)), values);

    // Bag, written as the host's text file.
    auto bag = makeObject<PropertyBag>(nullptr, true);
    // The bag holds the four underscore entries first, then the class's properties in namesOf
    // order.
    QCOMPARE(c.query<IPersistPropertyBag>()->Save(bag.get(), true, true), S_OK);
    QStringList names;
    for (const auto& [name, value] : bag->entries()) names << name;
    QCOMPARE(names,
             QStringList({"_Version", "_ExtentX", "_ExtentY", "_StockProps"}) + namesOf(progId));
    const QString file = m_dir->filePath("state.txt");
    // The bag goes through the text file and back, so the values must survive conversion to text
    // before the fresh control loads them.
    QCOMPARE(bag->writeFile(file), S_OK);
    ComPtr<PropertyBag> read;
    QCOMPARE(PropertyBag::readFile(file, &read), S_OK);
    ComPtr<IDispatch> fromBag = newControl(progId);
    QCOMPARE(fromBag.query<IPersistPropertyBag>()->Load(read.get(), nullptr), S_OK);
    QCOMPARE(props(fromBag.get(), namesOf(progId)), values);
    SIZEL back;
    fromBag.query<IControlEmbedding>()->GetExtent(&back);
    QCOMPARE(back.cx, 2000);
    QCOMPARE(back.cy, 3000);
}

void TestTonalis::loadsWithTheVersionDefaults_data() {
    QTest::addColumn<QString>("progId");
    QTest::addColumn<QStringList>("state");
    QTest::addColumn<QString>("values");
    // With _Version 65536, given entries are used and missing ones take the defaults shown. For
    // the slider these are not a new control's 100/50. With any other version shown, every entry
    // is ignored and the values listed apply instead.
    QTest::newRow("knob, only the version")
        << kKnob << QStringList{"_Version=65536"} << "Min=-10 Max=10 Position=0 Scale=1 UnitName=";
    QTest::newRow("knob, some entries")
        << kKnob << QStringList{"_Version=65536", "Max=40", "UnitName=Hz"}
        << "Min=-10 Max=40 Position=0 Scale=1 UnitName=Hz";
    QTest::newRow("knob, another version")
        << kKnob << QStringList{"_Version=131072", "Min=3", "Max=4", "Position=4", "UnitName=x"}
        << "Min=-10 Max=10 Position=0 Scale=1 UnitName=";
    QTest::newRow("slider, only the version: not the new control's values")
        << kSlider << QStringList{"_Version=65536"}
        << "Min=0 Max=0 Position=0 RulerTicks=10 Scale=1 UnitName=";
    QTest::newRow("slider, another version")
        << kSlider << QStringList{"_Version=1", "Min=1", "Max=2", "RulerTicks=3", "Scale=4"}
        << "Min=-10 Max=10 Position=0 RulerTicks=10 Scale=1 UnitName=";
    QTest::newRow("curve, only the version") << kCurve << QStringList{"_Version=65536"}
                                             << "HorizontalLines=0 VerticalLines=0 Static=False";
    QTest::newRow("curve, another version")
        << kCurve << QStringList{"_Version=65537", "HorizontalLines=2", "Static=True"}
        << "HorizontalLines=10 VerticalLines=10 Static=False";
}

void TestTonalis::loadsWithTheVersionDefaults() {
    QFETCH(QString, progId);
    QFETCH(QStringList, state);
    QFETCH(QString, values);
    // Each from a control whose values all differ from the defaults.
    auto dirtied = [&] {
        // Puts 9, q or True everywhere, so any property Load fails to set shows up in props.
        ComPtr<IDispatch> c = newControl(progId);
        for (const QString& n : namesOf(progId))
            putProperty(c.get(), n,
                        Variant::fromString(n == "Static"     ? "True"
                                            : n == "UnitName" ? "q"
                                                              : "9"));
        return c;
    };
    ComPtr<IDispatch> c = dirtied();
    // The stream header carries the control's own class id, and the entries are only those in the
    // row's state.
    ComPtr<IStream> stream = newMemoryStream(streamState(clsidOf(c.get()), state));
    QCOMPARE(c.query<IPersistStreamInit>()->Load(stream.get()), S_OK);
    QCOMPARE(props(c.get(), namesOf(progId)), values);

    // A freshly dirtied control is used for the bag, so nothing the stream load set can hide a bag
    // failure.
    c = dirtied();
    QCOMPARE(c.query<IPersistPropertyBag>()->Load(bagState(state).get(), nullptr), S_OK);
    QCOMPARE(props(c.get(), namesOf(progId)), values);
    // Loading from the bag clears the modified flag set by dirtied's puts.
    QCOMPARE(c.query<IPersistStreamInit>()->IsDirty(), S_FALSE);
}

void TestTonalis::eventsReachASink() {
    ComPtr<IDispatch> knob = newControl(kKnob);
    auto sink = advise(knob.get());
    QVERIFY(sink);
    QWidget host;
    QWidget* w = nullptr;
    // Embed puts the control's widget, returned in w, inside host. w receives the synthetic input
    // below.
    QCOMPARE(knob.query<IControlEmbedding>()->Embed(&host, &w), S_OK);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    // Puts by the host fire nothing.
    putProperty(knob.get(), "Position", Variant::fromI2(10));
    QCOMPARE(sink->events, QStringList());

    const QPointF at(w->width() / 2, w->height() / 2);
    // One upward wheel notch of 120 at the widget's centre.
    QWheelEvent wheel(at, w->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &wheel);
    QCOMPARE(sink->events, QStringList{"PositionChanged 10"});  // at Max, fired again

    sink->events.clear();
    // Each key release yields a PositionChanged, with 0 after Page Down, then KeyUp with the key
    // code and shift state. That is 34 for Page Down, 65 with shift 1 for A, then 16 for Shift.
    QTest::keyRelease(w, Qt::Key_PageDown);
    QTest::keyRelease(w, Qt::Key_A, Qt::ShiftModifier);
    // The Shift key's own release is a key up too.
    QCOMPARE(sink->events, QStringList({"PositionChanged 0", "KeyUp 34 0", "PositionChanged 0",
                                        "KeyUp 65 1", "PositionChanged 0", "KeyUp 16 0"}));
    // Unembedding frees host so the slider can be embedded in it next.
    knob.query<IControlEmbedding>()->Unembed();

    // The slider fires on a press even when the value stays.
    ComPtr<IDispatch> slider = newControl(kSlider);
    auto sliderSink = advise(slider.get());
    QCOMPARE(slider.query<IControlEmbedding>()->Embed(&host, &w), S_OK);
    // A fixed size makes the press at (8, 57) land on a known spot. Press plus release fire once,
    // with the new slider's unchanged 50.
    w->resize(60, 135);
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(8, 57));
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(8, 57));
    QCOMPARE(sliderSink->events, QStringList{"PositionChanged 50"});
    slider.query<IControlEmbedding>()->Unembed();
}

void TestTonalis::curveEventsReachASink() {
    ComPtr<IDispatch> curve = newControl(kCurve);
    auto sink = advise(curve.get());
    QWidget host;
    QWidget* w = nullptr;
    QCOMPARE(curve.query<IControlEmbedding>()->Embed(&host, &w), S_OK);
    // A click at (50, 30) on this fixed 101×101 widget adds one point. The two default points
    // become 3, with CurveChanged followed by CaptureReleased.
    w->resize(101, 101);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(50, 30));
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(50, 30));
    QCOMPARE(sink->events, QStringList({"CurveChanged", "CaptureReleased"}));
    QCOMPARE(call(curve.get(), "GetNumberOfPoints").value.toInt(), 3);

    // The host's methods fire nothing; GetPoint writes through its references.
    sink->events.clear();
    QVERIFY(call(curve.get(), "AddPoint", {Variant::fromR4(0.25f), Variant::fromR4(0.5f)}).ok());
    // Both references start at -1, so a GetPoint that wrote nothing would fail the checks below.
    Variant x = Variant::fromR4(-1), y = Variant::fromR4(-1);
    QVERIFY(
        call(curve.get(), "GetPoint", {Variant::fromI2(1), Variant::byRef(&x), Variant::byRef(&y)})
            .ok());
    QCOMPARE(x.toDouble(), 0.25);
    QCOMPARE(y.toDouble(), 0.5);
    QCOMPARE(call(curve.get(), "EvaluateAt", {Variant::fromR4(0.125f)}).value.toDouble(), 0.25);
    // Reset removes every point, leaving 0.
    QVERIFY(call(curve.get(), "Reset").ok());
    QCOMPARE(call(curve.get(), "GetNumberOfPoints").value.toInt(), 0);
    QCOMPARE(sink->events, QStringList());

    // A loaded control starts from the two default points again.
    ComPtr<IStream> stream = newMemoryStream();
    // Saving with clear-dirty false leaves the modified flag alone. The Seek back to 0 is needed
    // because Load reads the same stream that Save just wrote.
    curve.query<IPersistStreamInit>()->Save(stream.get(), false);
    stream->Seek(0, STREAM_SEEK_SET, nullptr);
    QCOMPARE(curve.query<IPersistStreamInit>()->Load(stream.get()), S_OK);
    QCOMPARE(call(curve.get(), "GetNumberOfPoints").value.toInt(), 2);
    curve.query<IControlEmbedding>()->Unembed();
}

void TestTonalis::pagesShowApplyAndRefuse() {
    ComPtr<IDispatch> knob = newControl(kKnob);
    // Scale is changed and then saved with clear-dirty set, so the S_OK from IsDirty after Apply
    // shows that Apply marked the control modified.
    putProperty(knob.get(), "Scale", Variant::fromR4(0.5f));
    knob.query<IPersistStreamInit>()->Save(newMemoryStream().get(), true);
    IUnknown* objects[] = {knob.get()};
    const CLSID pages[] = {tonalis::kKnobPageClsid};
    PropertyFrame frame(nullptr, "Knob Control Properties", objects, pages);
    QCOMPARE(frame.status(), S_OK);
    frame.show();
    // Each edit is found by an object name equal to its numeric id. 216, 217, 227, 231 and 232
    // hold Min, Max, Position, Scale and UnitName.
    auto edit = [&](int id) { return frame.findChild<QLineEdit*>(QString::number(id)); };
    QStringList shown;
    for (int id : {216, 217, 227, 231, 232}) shown << edit(id)->text();
    QCOMPARE(shown, QStringList({"-10", "10", "0", "0.5", ""}));
    QCOMPARE(edit(216)->accessibleName(), QString("Minimum value:"));

    // Selecting all first makes the typed text replace the field's contents instead of adding to
    // them.
    edit(216)->selectAll();
    QTest::keyClicks(edit(216), "-20");
    edit(232)->selectAll();
    QTest::keyClicks(edit(232), "dB");
    QTest::mouseClick(frame.applyButton(), Qt::LeftButton);
    QCOMPARE(props(knob.get(), namesOf(kKnob)),
             QString("Min=-20 Max=10 Position=0 Scale=0.5 UnitName=dB"));
    QCOMPARE(knob.query<IPersistStreamInit>()->IsDirty(), S_OK);

    edit(227)->selectAll();
    QTest::keyClicks(edit(227), "40000");
    edit(231)->selectAll();
    QTest::keyClicks(edit(231), "2");
    // One refused field blocks the whole OK: a single message is shown, the frame stays open, and
    // the valid Scale of 2 is not applied.
    QTest::mouseClick(frame.okButton(), Qt::LeftButton);
    QCOMPARE(m_messages.size(), 1);
    QVERIFY(frame.isVisible());
    QCOMPARE(getProperty(knob.get(), "Scale").value.toDouble(), 0.5);  // nothing applied
}

void TestTonalis::curvePageAppliesTheCheckBox() {
    ComPtr<IDispatch> curve = newControl(kCurve);
    putProperty(curve.get(), "HorizontalLines", Variant::fromI2(4));
    IUnknown* objects[] = {curve.get()};
    const CLSID pages[] = {tonalis::kCurveEditPageClsid};
    PropertyFrame frame(nullptr, "CurveEdit Control Properties", objects, pages);
    frame.show();
    // Edit 238 shows the HorizontalLines value put above. Check box 240 starts unchecked because
    // Static defaults to False.
    QCOMPARE(frame.findChild<QLineEdit*>("238")->text(), QString("4"));
    auto* box = frame.findChild<QCheckBox*>("240");
    QCOMPARE(box->text(), QString("Static Curve"));
    QVERIFY(!box->isChecked());
    QTest::mouseClick(box, Qt::LeftButton);
    // OK applies the clicked box and closes the frame as accepted, so Static reads back true.
    QTest::mouseClick(frame.okButton(), Qt::LeftButton);
    QCOMPARE(frame.result(), int(QDialog::Accepted));
    QCOMPARE(getProperty(curve.get(), "Static").value.toBool(), true);
}

QTEST_MAIN(TestTonalis)
#include "tst_tonalis.moc"
