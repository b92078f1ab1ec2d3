/*
 * Connection points for this library's objects. Each ConnectionPoint keeps its advised sinks under
 * nonzero cookies and calls them when the object fires. ConnectionPointContainerImpl owns the
 * points: the property-change point at index 0, then event points in the order added. A point has
 * no reference count of its own; its AddRef and Release go to the container, which owns it and
 * destroys it. Firing walks a copy of the sink list and rechecks each cookie. The enumerators copy
 * their items when made and hand out a new reference with each item returned.
 */
#include "events.h"

#include <algorithm>

namespace qelcom {

// The variant points at the caller's variable instead of holding a copy, so the variable must
// outlive the firing, and a sink writing through it changes the caller's value.
Variant byRefArg(int16_t* value) {
    Variant v;
    v.vt = VT_BYREF | VT_I2;
    v.piVal = value;
    return v;
}

Variant byRefArg(int32_t* value) {
    Variant v;
    v.vt = VT_BYREF | VT_I4;
    v.plVal = value;
    return v;
}

namespace {

// Holds a reference to the sink inside a CONNECTDATA list.
struct HeldConnection : CONNECTDATA {
    // Takes its own reference, so an enumerator's copy stays valid even after the sink is
    // unadvised.
    HeldConnection(IUnknown* unk, uint32_t cookie) : CONNECTDATA{unk, cookie} {
        if (pUnk) pUnk->AddRef();
    }
    // Each copy holds its own reference; assignment is deleted because it would also have to
    // release the old sink.
    HeldConnection(const HeldConnection& o) : HeldConnection(o.pUnk, o.dwCookie) {}
    HeldConnection& operator=(const HeldConnection&) = delete;
    ~HeldConnection() {
        if (pUnk) pUnk->Release();
    }
};

// Enumerates a fixed list of items taken when it was made.
template <class Enum, class Item, class Holder>
class ListEnum : public Object<Enum> {
public:
    ListEnum(Module* m, std::vector<Holder> items) : Object<Enum>(m), m_items(std::move(items)) {}

    // Copies up to count items from the current position, each with a new reference for the
    // caller. A null fetched is allowed only when one item is asked for. Example: with three
    // items, position 2 and count 2, one item comes back, fetched is 1 and the result is S_FALSE.
    HRESULT Next(ULONG count, Item* out, ULONG* fetched) override {
        if (!out || (count > 1 && !fetched)) return E_POINTER;
        ULONG n = 0;
        for (; n < count && m_pos < m_items.size(); ++n, ++m_pos) out[n] = give(m_items[m_pos]);
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    // Never moves past the end. Example: with 5 items, position 3 and Skip(4), the position
    // becomes 5 and the result is S_FALSE.
    HRESULT Skip(ULONG count) override {
        const size_t left = m_items.size() - m_pos;
        m_pos += std::min<size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        m_pos = 0;
        return S_OK;
    }
    // The clone holds its own copy of the items and starts at the same position, so the two
    // advance independently. It has no module, so the module does not count it as a live object.
    HRESULT Clone(Enum** out) override {
        if (!out) return E_POINTER;
        auto copy = makeObject<ListEnum>(nullptr, m_items);
        copy->m_pos = m_pos;
        *out = copy.detach();
        return S_OK;
    }

private:
    // Each overload returns an item with a reference that the caller now owns.
    static CONNECTDATA give(const HeldConnection& d) {
        if (d.pUnk) d.pUnk->AddRef();
        return d;
    }
    static IConnectionPoint* give(const ComPtr<IConnectionPoint>& p) {
        p->AddRef();
        return p.get();
    }
    std::vector<Holder> m_items;
    size_t m_pos = 0;
};

using PointEnum = ListEnum<IEnumConnectionPoints, IConnectionPoint*, ComPtr<IConnectionPoint>>;
using ConnectionEnum = ListEnum<IEnumConnections, CONNECTDATA, HeldConnection>;

}  // namespace

// ---------------------------------------------------------------- ConnectionPoint

ConnectionPoint::ConnectionPoint(IConnectionPointContainer* owner, const IID& iid)
    : m_owner(owner), m_iid(iid) {}

ConnectionPoint::~ConnectionPoint() = default;

HRESULT ConnectionPoint::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != IUnknown::kIid && iid != IConnectionPoint::kIid) return E_NOINTERFACE;
    *out = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
}

// Counting on the owner means a point is never deleted on its own; it goes with the container's
// last Release.
ULONG ConnectionPoint::AddRef() {
    return m_owner->AddRef();
}

ULONG ConnectionPoint::Release() {
    return m_owner->Release();
}

HRESULT ConnectionPoint::GetConnectionInterface(IID* iid) {
    if (!iid) return E_POINTER;
    *iid = m_iid;
    return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** out) {
    if (!out) return E_POINTER;
    m_owner->AddRef();
    *out = m_owner;
    return S_OK;
}

// The cookie is zeroed before any check, so every failure leaves 0. The property-change point
// accepts only IPropertyNotifySink. An event point prefers the sink's own interface and falls back
// to IDispatch.
HRESULT ConnectionPoint::Advise(IUnknown* sink, uint32_t* cookie) {
    if (!cookie) return E_POINTER;
    *cookie = 0;
    if (!sink) return E_POINTER;
    ComPtr<IUnknown> held;
    if (m_iid == IPropertyNotifySink::kIid) {
        sink->QueryInterface(IPropertyNotifySink::kIid, held.outVoid());
    } else if (FAILED(sink->QueryInterface(m_iid, held.outVoid()))) {
        sink->QueryInterface(IDispatch::kIid, held.outVoid());
    }
    if (!held) return CONNECT_E_CANNOTCONNECT;
    if (m_nextCookie == 0) return CONNECT_E_ADVISELIMIT;  // wrapped after 4 billion
    *cookie = m_nextCookie++;
    m_sinks.push_back({*cookie, std::move(held)});
    return S_OK;
}

// 0 is never issued, so it is refused like an unknown cookie.
HRESULT ConnectionPoint::Unadvise(uint32_t cookie) {
    auto it = std::find_if(m_sinks.begin(), m_sinks.end(),
                           [&](const Sink& s) { return s.cookie == cookie; });
    if (cookie == 0 || it == m_sinks.end()) return CONNECT_E_NOCONNECTION;
    // The sink may be released last here and call back into this point.
    ComPtr<IUnknown> dropped = std::move(it->sink);
    // The entry is erased before the sink is released, so a reentrant call cannot find it again.
    m_sinks.erase(it);
    dropped.reset();
    return S_OK;
}

// A copy of the current sinks, each held again, so a later Advise or Unadvise does not change what
// the enumerator yields.
HRESULT ConnectionPoint::EnumConnections(IEnumConnections** out) {
    if (!out) return E_POINTER;
    std::vector<HeldConnection> items;
    for (const Sink& s : m_sinks) items.emplace_back(s.sink.get(), s.cookie);
    *out = makeObject<ConnectionEnum>(nullptr, std::move(items)).detach();
    return S_OK;
}

bool ConnectionPoint::connected(uint32_t cookie) const {
    return std::any_of(m_sinks.begin(), m_sinks.end(),
                       [&](const Sink& s) { return s.cookie == cookie; });
}

void ConnectionPoint::fire(DISPID id, const QList<Variant>& args) {
    if (m_sinks.empty()) return;
    // A sink may release the source: keep it (and so this point) alive.
    ComPtr<IConnectionPointContainer> keep(m_owner);
    // Invoke expects arguments last to first: args (a, b, c) become rgvarg [c, b, a].
    std::vector<VARIANT> reversed(args.size());
    for (qsizetype i = 0; i < args.size(); ++i)
        reversed[size_t(args.size() - 1 - i)] = args[i];  // shallow: args own them
    DISPPARAMS params;
    params.rgvarg = reversed.empty() ? nullptr : reversed.data();
    params.cArgs = uint32_t(reversed.size());
    // Looping over a copy lets a sink advise or unadvise inside Invoke. The connected check skips
    // sinks that an earlier sink removed. Invoke's results are not looked at.
    for (const Sink& s : snapshot()) {
        if (!connected(s.cookie)) continue;
        auto* sink = static_cast<IDispatch*>(s.sink.get());
        sink->Invoke(id, GUID(), 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    }
}

void ConnectionPoint::notifyChanged(DISPID id) {
    if (m_sinks.empty()) return;
    ComPtr<IConnectionPointContainer> keep(m_owner);
    for (const Sink& s : snapshot())
        if (connected(s.cookie)) static_cast<IPropertyNotifySink*>(s.sink.get())->OnChanged(id);
}

// The first S_FALSE refuses the edit; every other answer, failures included, counts as allowing
// it.
bool ConnectionPoint::requestEdit(DISPID id) {
    if (m_sinks.empty()) return true;
    ComPtr<IConnectionPointContainer> keep(m_owner);
    for (const Sink& s : snapshot())
        if (connected(s.cookie) &&
            static_cast<IPropertyNotifySink*>(s.sink.get())->OnRequestEdit(id) == S_FALSE)
            return false;
    return true;
}

// ---------------------------------------------------------------- container

ConnectionPointContainerImpl::ConnectionPointContainerImpl() {
    // Created first so that it always sits at index 0, which the property methods rely on.
    m_points.push_back(std::make_unique<ConnectionPoint>(this, IPropertyNotifySink::kIid));
}

ConnectionPointContainerImpl::~ConnectionPointContainerImpl() = default;

void ConnectionPointContainerImpl::addConnectionPoint(const IID& iid) {
    // An interface that already has a point is ignored, so the first event point stays at index 1.
    if (!connectionPoint(iid)) m_points.push_back(std::make_unique<ConnectionPoint>(this, iid));
}

ConnectionPoint* ConnectionPointContainerImpl::connectionPoint(const IID& iid) {
    for (auto& p : m_points)
        if (p->iid() == iid) return p.get();
    return nullptr;
}

// Each item is held through the point, which counts on the container.
HRESULT ConnectionPointContainerImpl::EnumConnectionPoints(IEnumConnectionPoints** out) {
    if (!out) return E_POINTER;
    std::vector<ComPtr<IConnectionPoint>> items;
    // Event points first, in the order added; the property-change point last.
    for (size_t i = 1; i < m_points.size(); ++i) items.emplace_back(m_points[i].get());
    items.emplace_back(m_points[0].get());
    *out = makeObject<PointEnum>(nullptr, std::move(items)).detach();
    return S_OK;
}

// For an unknown interface *out stays null; the reference returned is counted on the container.
HRESULT ConnectionPointContainerImpl::FindConnectionPoint(REFIID iid, IConnectionPoint** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    ConnectionPoint* p = connectionPoint(iid);
    if (!p) return CONNECT_E_NOCONNECTION;
    p->AddRef();
    *out = p;
    return S_OK;
}

// With only the property-change point present, nothing fires.
void ConnectionPointContainerImpl::fireEvent(DISPID id, const QList<Variant>& args) {
    if (m_points.size() > 1) m_points[1]->fire(id, args);
}

void ConnectionPointContainerImpl::fireEvent(const IID& iid, DISPID id,
                                             const QList<Variant>& args) {
    // The property-change point is excluded because its sinks are reached through
    // firePropertyChanged, not Invoke.
    if (ConnectionPoint* p = connectionPoint(iid); p && iid != IPropertyNotifySink::kIid)
        p->fire(id, args);
}

void ConnectionPointContainerImpl::firePropertyChanged(DISPID id) {
    m_points[0]->notifyChanged(id);
}

bool ConnectionPointContainerImpl::firePropertyRequestEdit(DISPID id) {
    return m_points[0]->requestEdit(id);
}

// Uses only the public interfaces, so it reaches any object answering IConnectionPointContainer.
// An object without one, or without a property-change point, is passed over quietly.
void notifyPropertyChanged(IUnknown* object, DISPID id) {
    if (!object) return;
    ComPtr<IConnectionPointContainer> container;
    object->QueryInterface(IConnectionPointContainer::kIid, container.outVoid());
    ComPtr<IConnectionPoint> point;
    if (!container ||
        FAILED(container->FindConnectionPoint(IPropertyNotifySink::kIid, point.out())))
        return;
    ComPtr<IEnumConnections> connections;
    if (FAILED(point->EnumConnections(connections.out())) || !connections) return;
    CONNECTDATA d;
    // attach adopts the reference that Next handed over, so each sink is released at the end of
    // its turn even when it lacks IPropertyNotifySink.
    while (connections->Next(1, &d, nullptr) == S_OK) {
        ComPtr<IUnknown> unk = ComPtr<IUnknown>::attach(d.pUnk);
        if (auto sink = unk.query<IPropertyNotifySink>()) sink->OnChanged(id);
    }
}

}  // namespace qelcom
