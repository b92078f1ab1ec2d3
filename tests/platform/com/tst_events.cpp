// Connection points: what sinks run when others fail, unadvise or release
// the source during an event; advise and unadvise codes; property-change
// sinks; arguments in order and by reference.
// ctest: LINK qelcom
#include "events.h"

#include <QtTest>

using namespace qelcom;

namespace {

// Fires events from a connection-point container at dispatch sinks and property-change sinks, and
// checks which sinks get called. Each Sink writes its index, DISPID and arguments into a shared
// Stage, then acts on its behaviour word. It can fail, unadvise itself or the next sink through
// the Stage's cookies, drop the Stage's references to the source, or increment a by-reference
// short. Before anything is fired, the Stage must hold the source, its point and one cookie per
// sink index. Source flags its own destruction through a bool the test owns, so the test can tell
// when the last reference went.
constexpr IID kEventsIid = makeGuid("{3E0F6A10-1C55-4B7E-8A61-0D2C9B7A4E01}");
constexpr IID kOtherIid = makeGuid("{3E0F6A10-1C55-4B7E-8A61-0D2C9B7A4E02}");

// Source adds only the kEventsIid point; the enumeration in adviseAndUnadvise shows that the
// container also offers a property-change point. The destroyed flag must outlive the object, since
// the destructor writes through it.
class Source : public Object<ConnectionPointContainerImpl> {
public:
    Source(Module* m, bool* destroyed) : Object(m), m_destroyed(destroyed) {
        addConnectionPoint(kEventsIid);
    }
    ~Source() override { *m_destroyed = true; }

private:
    bool* m_destroyed;
};

struct Stage;

// A sink that records its call and then does what its behaviour says.
class Sink : public Object<IDispatch> {
public:
    // index selects this sink's cookie in Stage::cookies, so sinks must be advised in index order.
    // Invoke compares behaviour against fixed words, and any other word only records the call.
    Sink(Module* m, Stage* stage, int index, QString behaviour)
        : Object(m), m_stage(stage), m_index(index), m_behaviour(std::move(behaviour)) {}
    HRESULT GetTypeInfoCount(uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, OLECHAR**, uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                   uint32_t*) override;

private:
    Stage* m_stage;
    int m_index;
    QString m_behaviour;
};

// Shared by the test and all its sinks: sinks read point and cookies, may reset point and source
// in the middle of an event, and write ran, ids and args.
struct Stage {
    ComPtr<Source> source;
    ComPtr<IConnectionPoint> point;
    // One cookie per sink, stored at the sink's index.
    std::vector<uint32_t> cookies;
    // Sink indexes as strings, in call order, across every event until the test clears the list.
    QStringList ran;
    QList<DISPID> ids;
    QStringList args;  // as printed, natural order
};

HRESULT Sink::Invoke(DISPID id, REFIID, LCID, uint16_t, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                     uint32_t*) {
    // The call is recorded before the behaviour runs, so a failing sink still shows in ran.
    m_stage->ran << QString::number(m_index);
    m_stage->ids << id;
    QStringList a;
    // rgvarg holds the arguments last first, so walking down from cArgs-1 yields them in call
    // order: with two arguments, rgvarg[1] is printed first.
    for (int i = int(params->cArgs) - 1; i >= 0; --i) {
        Variant v;
        // VariantCopyInd follows a by-reference argument, so the printed value is whatever the
        // referenced variable holds when this sink runs.
        VariantCopyInd(&v, &params->rgvarg[i]);
        a << formatVariant(v);
    }
    // Each sink overwrites args, so after an event it holds what the last sink saw.
    m_stage->args = a;
    if (m_behaviour == u"fail") return E_FAIL;
    if (m_behaviour == u"self") m_stage->point->Unadvise(m_stage->cookies[size_t(m_index)]);
    // Used only on a sink that has a following one; sink 0 unadvising cookie 1 keeps sink 1 from
    // running even within the same event.
    if (m_behaviour == u"next") m_stage->point->Unadvise(m_stage->cookies[size_t(m_index) + 1]);
    if (m_behaviour == u"release") {
        // Drops the Stage's references mid-event; after this the source lives on only through the
        // reference the firing code holds.
        m_stage->point.reset();
        m_stage->source.reset();
    }
    // The last rgvarg entry is the first argument. Only a by-reference 16-bit integer there is
    // bumped, so each bump sink adds one to the caller's variable.
    if (m_behaviour == u"bump" && params->cArgs > 0 &&
        params->rgvarg[params->cArgs - 1].vt == (VT_BYREF | VT_I2))
        *params->rgvarg[params->cArgs - 1].piVal += 1;
    return S_OK;
}

class NotifySink : public Object<IPropertyNotifySink> {
public:
    NotifySink(Module* m, QList<DISPID>* changed, bool refuse)
        : Object(m), m_changed(changed), m_refuse(refuse) {}
    // Appends each changed DISPID to the caller's list, in notification order.
    HRESULT OnChanged(DISPID id) override {
        *m_changed << id;
        return S_OK;
    }
    // S_FALSE refuses the edit; one refusing sink is enough to make firePropertyRequestEdit report
    // false.
    HRESULT OnRequestEdit(DISPID) override { return m_refuse ? S_FALSE : S_OK; }

private:
    QList<DISPID>* m_changed;
    bool m_refuse;
};

// A property-change sink that is neither the events interface nor IDispatch, used to see Advise
// refused on the events point.
class Plain : public Object<IPropertyNotifySink> {
public:
    using Object::Object;
    HRESULT OnChanged(DISPID) override { return S_OK; }
    HRESULT OnRequestEdit(DISPID) override { return S_OK; }
};

}  // namespace

class TestEvents : public QObject {
    Q_OBJECT
private slots:
    void sinkBehaviours_data();
    void sinkBehaviours();
    void adviseAndUnadvise();
    void argumentsInOrderAndByReference();
    void propertyChangeSinks();
};

// Each row gives a behaviour per sink index, then the indexes run by a first and by a second
// event. A failing sink stops nobody. An unadvise made inside an event already applies to later
// sinks of that event, and a sink that unadvises itself has still run in it.
void TestEvents::sinkBehaviours_data() {
    QTest::addColumn<QStringList>("behaviours");
    QTest::addColumn<QStringList>("first");   // sinks run by the first event
    QTest::addColumn<QStringList>("second");  // and by the next one
    QTest::newRow("normal") << QStringList{"normal", "normal", "normal"}
                            << QStringList{"0", "1", "2"} << QStringList{"0", "1", "2"};
    QTest::newRow("failing") << QStringList{"fail", "normal", "fail"} << QStringList{"0", "1", "2"}
                             << QStringList{"0", "1", "2"};
    QTest::newRow("unadvises itself") << QStringList{"normal", "self", "normal"}
                                      << QStringList{"0", "1", "2"} << QStringList{"0", "2"};
    QTest::newRow("unadvises the next") << QStringList{"next", "normal", "normal"}
                                        << QStringList{"0", "2"} << QStringList{"0", "2"};
    QTest::newRow("last unadvises itself") << QStringList{"normal", "normal", "self"}
                                           << QStringList{"0", "1", "2"} << QStringList{"0", "1"};
    // This row returns before a second event, so its second list is never compared.
    QTest::newRow("releases the source") << QStringList{"normal", "release", "normal"}
                                         << QStringList{"0", "1", "2"} << QStringList{};
}

void TestEvents::sinkBehaviours() {
    QFETCH(QStringList, behaviours);
    QFETCH(QStringList, first);
    QFETCH(QStringList, second);
    bool destroyed = false;
    Stage stage;
    stage.source = makeObject<Source>(nullptr, &destroyed);
    QCOMPARE(stage.source->FindConnectionPoint(kEventsIid, stage.point.out()), S_OK);
    // The loop must advise in index order so that cookies[i] belongs to sink i. Each local sink
    // pointer ends with its iteration, yet the sinks are still called later, so the point keeps
    // them alive.
    for (int i = 0; i < behaviours.size(); ++i) {
        auto sink = makeObject<Sink>(nullptr, &stage, i, behaviours[i]);
        uint32_t cookie = 0;
        QCOMPARE(stage.point->Advise(sink.get(), &cookie), S_OK);
        // Zero is never handed out as a cookie; adviseAndUnadvise likewise expects Unadvise(0) to
        // fail.
        QVERIFY(cookie != 0);
        stage.cookies.push_back(cookie);
    }
    // The firing code holds its own reference, as a control firing from
    // its window would.
    ComPtr<Source> firing = stage.source;
    firing->fireEvent(7, {Variant::fromI4(1)});
    QCOMPARE(stage.ran, first);
    stage.ran.clear();
    // Only the release row empties stage.source.
    if (!stage.source) {
        QVERIFY(!destroyed);  // the firing reference still holds it
        firing.reset();
        QVERIFY(destroyed);
        return;
    }
    firing->fireEvent(7, {Variant::fromI4(1)});
    QCOMPARE(stage.ran, second);
    stage.point.reset();
    stage.source.reset();
    firing.reset();
    QVERIFY(destroyed);  // the sinks held no reference to the source
}

// Covers looking up points, the link back to the container, refused and accepted Advise calls, the
// connection list and the Unadvise codes.
void TestEvents::adviseAndUnadvise() {
    bool destroyed = false;
    auto source = makeObject<Source>(nullptr, &destroyed);
    ComPtr<IConnectionPoint> point;
    // An IID the source never added gives CONNECT_E_NOCONNECTION.
    QCOMPARE(source->FindConnectionPoint(kOtherIid, point.out()), CONNECT_E_NOCONNECTION);
    QCOMPARE(source->FindConnectionPoint(kEventsIid, point.out()), S_OK);
    IID iid;
    QCOMPARE(point->GetConnectionInterface(&iid), S_OK);
    QVERIFY(iid == kEventsIid);
    ComPtr<IConnectionPointContainer> back;
    QCOMPARE(point->GetConnectionPointContainer(back.out()), S_OK);
    // The returned container must be the source's own IConnectionPointContainer, compared as raw
    // addresses.
    QCOMPARE(static_cast<void*>(back.get()),
             static_cast<void*>(static_cast<IConnectionPointContainer*>(source.get())));

    uint32_t cookie = 99;
    auto plain = makeObject<Plain>(nullptr);  // neither the events nor IDispatch
    // A refused Advise still writes zero over the cookie, replacing the 99.
    QCOMPARE(point->Advise(plain.get(), &cookie), CONNECT_E_CANNOTCONNECT);
    QCOMPARE(cookie, 0u);
    QCOMPARE(point->Advise(nullptr, &cookie), E_POINTER);

    Stage stage;
    auto sink = makeObject<Sink>(nullptr, &stage, 0, "normal");
    uint32_t a = 0, b = 0;
    QCOMPARE(point->Advise(sink.get(), &a), S_OK);
    // The same sink advised twice gets two distinct cookies.
    QCOMPARE(point->Advise(sink.get(), &b), S_OK);
    QVERIFY(a != 0 && b != 0 && a != b);

    ComPtr<IEnumConnections> list;
    QCOMPARE(point->EnumConnections(list.out()), S_OK);
    CONNECTDATA d[3];
    ULONG got = 0;
    // Asking for three entries when there are two connections gives S_FALSE with got 2; the first
    // entry is the first advise.
    QCOMPARE(list->Next(3, d, &got), S_FALSE);
    QCOMPARE(got, 2u);
    QCOMPARE(d[0].dwCookie, a);
    // Next hands each pUnk back with a reference that the caller must release.
    for (ULONG i = 0; i < got; ++i) d[i].pUnk->Release();

    // Zero, an unknown cookie and a cookie already unadvised all give CONNECT_E_NOCONNECTION.
    QCOMPARE(point->Unadvise(0), CONNECT_E_NOCONNECTION);
    QCOMPARE(point->Unadvise(b + 100), CONNECT_E_NOCONNECTION);
    QCOMPARE(point->Unadvise(a), S_OK);
    QCOMPARE(point->Unadvise(a), CONNECT_E_NOCONNECTION);
    source->fireEvent(3);
    // Both connections lead to the same sink, index 0, so a single "0" means that only cookie b
    // remained.
    QCOMPARE(stage.ran, QStringList{"0"});

    ComPtr<IEnumConnectionPoints> points;
    QCOMPARE(source->EnumConnectionPoints(points.out()), S_OK);
    QList<IID> iids;
    ComPtr<IConnectionPoint> p;
    while (points->Next(1, p.out(), nullptr) == S_OK) {
        p->GetConnectionInterface(&iid);
        iids << iid;
    }
    // The events point comes first, then the property-change point that the container adds itself.
    QCOMPARE(iids.size(), 2);
    QVERIFY(iids[0] == kEventsIid);
    QVERIFY(iids[1] == IPropertyNotifySink::kIid);
}

// Two bump sinks share one by-reference short. key starts at 0x26 (38) and sink 0 bumps it to 39.
// Sink 1 then prints the first argument as "i2 39" and bumps it to 40, which is 0x28. args keeps
// the last sink's view, in call order.
void TestEvents::argumentsInOrderAndByReference() {
    bool destroyed = false;
    Stage stage;
    stage.source = makeObject<Source>(nullptr, &destroyed);
    stage.source->FindConnectionPoint(kEventsIid, stage.point.out());
    uint32_t cookie;
    for (int i = 0; i < 2; ++i) {
        // A placeholder cookie per sink keeps the indexes valid; bump never unadvises.
        stage.cookies.push_back(0);
        auto sink = makeObject<Sink>(nullptr, &stage, i, "bump");
        QCOMPARE(stage.point->Advise(sink.get(), &cookie), S_OK);
    }
    int16_t key = 0x26;
    stage.source->fireEvent(-604, {byRefArg(&key), Variant::fromI2(1)});
    QCOMPARE(stage.ids, (QList<DISPID>{-604, -604}));
    QCOMPARE(stage.args, (QStringList{"i2 39", "i2 1"}));  // the second saw the first's change
    QCOMPARE(key, int16_t(0x28));
    // This overload names the interface IID; the check only shows that the arguments again arrive
    // in call order.
    stage.source->fireEvent(kEventsIid, 2, {Variant::fromString("a"), Variant::fromI4(5)});
    QCOMPARE(stage.args, (QStringList{"str \"a\"", "i4 5"}));
}

// The property-change point accepts IPropertyNotifySink sinks and refuses a sink that only offers
// IDispatch.
void TestEvents::propertyChangeSinks() {
    bool destroyed = false;
    auto source = makeObject<Source>(nullptr, &destroyed);
    ComPtr<IConnectionPoint> point;
    QCOMPARE(source->FindConnectionPoint(IPropertyNotifySink::kIid, point.out()), S_OK);
    QList<DISPID> changed;
    auto agree = makeObject<NotifySink>(nullptr, &changed, false);
    uint32_t cookie = 0;
    QCOMPARE(point->Advise(agree.get(), &cookie), S_OK);
    Stage stage;
    auto dispatchOnly = makeObject<Sink>(nullptr, &stage, 0, "normal");
    uint32_t other = 0;
    // Refused, so no Sink is connected anywhere in this test.
    QCOMPARE(point->Advise(dispatchOnly.get(), &other), CONNECT_E_CANNOTCONNECT);

    source->firePropertyChanged(10);
    // Notifying through the object's IUnknown reaches the same sinks as firePropertyChanged.
    notifyPropertyChanged(source->unknown(), 9);  // as a page does
    QCOMPARE(changed, (QList<DISPID>{10, 9}));
    // True while every connected sink agrees; once a refusing sink is added it becomes false.
    QVERIFY(source->firePropertyRequestEdit(3));
    auto refuse = makeObject<NotifySink>(nullptr, &changed, true);
    QCOMPARE(point->Advise(refuse.get(), &other), S_OK);
    QVERIFY(!source->firePropertyRequestEdit(3));
    source->fireEvent(1);  // property-change sinks get no events
    QVERIFY(stage.ran.isEmpty());
}

QTEST_GUILESS_MAIN(TestEvents)
#include "tst_events.moc"
