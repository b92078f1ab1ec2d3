#pragma once
// Connection points: how an object tells its sinks of events.
//
// An object derives from ConnectionPointContainerImpl (one point per event
// interface, plus one for property-change sinks) and calls
// addConnectionPoint for each event interface in its constructor, the
// default source first. fireEvent calls Invoke on every connected sink.

#include "dispatch.h"

#include <QList>
#include <memory>
#include <vector>

namespace qelcom {

struct IConnectionPoint;
struct IConnectionPointContainer;

struct CONNECTDATA {
    IUnknown* pUnk = nullptr;
    uint32_t dwCookie = 0;
};

struct IEnumConnections : IUnknown {
    static constexpr GUID kIid = makeGuid("{B196B287-BAB4-101A-B69C-00AA00341D07}");
    using Base = IUnknown;
    virtual HRESULT Next(ULONG count, CONNECTDATA* items, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumConnections** out) = 0;
};

struct IConnectionPoint : IUnknown {
    static constexpr GUID kIid = makeGuid("{B196B286-BAB4-101A-B69C-00AA00341D07}");
    using Base = IUnknown;
    virtual HRESULT GetConnectionInterface(IID* iid) = 0;
    virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** out) = 0;
    virtual HRESULT Advise(IUnknown* sink, uint32_t* cookie) = 0;
    virtual HRESULT Unadvise(uint32_t cookie) = 0;
    virtual HRESULT EnumConnections(IEnumConnections** out) = 0;
};

struct IEnumConnectionPoints : IUnknown {
    static constexpr GUID kIid = makeGuid("{B196B285-BAB4-101A-B69C-00AA00341D07}");
    using Base = IUnknown;
    virtual HRESULT Next(ULONG count, IConnectionPoint** items, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumConnectionPoints** out) = 0;
};

struct IConnectionPointContainer : IUnknown {
    static constexpr GUID kIid = makeGuid("{B196B284-BAB4-101A-B69C-00AA00341D07}");
    using Base = IUnknown;
    virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** out) = 0;
    virtual HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) = 0;
};

struct IPropertyNotifySink : IUnknown {
    static constexpr GUID kIid = makeGuid("{9BFBBC02-EFF1-101A-84ED-00AA00341D07}");
    using Base = IUnknown;
    virtual HRESULT OnChanged(DISPID id) = 0;
    // S_OK allows the change, S_FALSE refuses it.
    virtual HRESULT OnRequestEdit(DISPID id) = 0;
};

// A by-reference event argument (such as the stock KeyUp's KeyCode): sinks
// may change *value.
QELCOM_EXPORT Variant byRefArg(int16_t* value);
QELCOM_EXPORT Variant byRefArg(int32_t* value);

// One point of a container. It shares its container's reference count.
class QELCOM_EXPORT ConnectionPoint final : public IConnectionPoint {
public:
    ConnectionPoint(IConnectionPointContainer* owner, const IID& iid);
    ~ConnectionPoint();
    ConnectionPoint(const ConnectionPoint&) = delete;
    ConnectionPoint& operator=(const ConnectionPoint&) = delete;

    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetConnectionInterface(IID* iid) override;
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** out) override;
    // A sink answering the point's interface (or, for an event interface,
    // IDispatch); CONNECT_E_CANNOTCONNECT otherwise. Cookies are never 0.
    HRESULT Advise(IUnknown* sink, uint32_t* cookie) override;
    HRESULT Unadvise(uint32_t cookie) override;  // CONNECT_E_NOCONNECTION when unknown
    HRESULT EnumConnections(IEnumConnections** out) override;

    const IID& iid() const { return m_iid; }
    bool hasSinks() const { return !m_sinks.empty(); }
    // Calls Invoke on each sink connected when the firing starts and still
    // connected when its turn comes, in the order they were advised. Each
    // sink is kept alive during its call, the container during the whole
    // firing; a failing sink does not stop the others. args in natural order.
    // Never fire from the container's constructor or destructor.
    void fire(DISPID id, const QList<Variant>& args);
    // Property-change sinks: OnChanged to each.
    void notifyChanged(DISPID id);
    // False when a sink refuses the change.
    bool requestEdit(DISPID id);

private:
    struct Sink {
        uint32_t cookie;
        ComPtr<IUnknown> sink;  // IDispatch, or IPropertyNotifySink for that point
    };
    std::vector<Sink> snapshot() const { return m_sinks; }
    bool connected(uint32_t cookie) const;

    IConnectionPointContainer* m_owner;
    IID m_iid;
    std::vector<Sink> m_sinks;
    uint32_t m_nextCookie = 1;
};

// The container part of an object with events. The property-change point
// is always there; event points come from addConnectionPoint.
class QELCOM_EXPORT ConnectionPointContainerImpl : public IConnectionPointContainer {
public:
    ConnectionPointContainerImpl();
    ~ConnectionPointContainerImpl();

    HRESULT EnumConnectionPoints(IEnumConnectionPoints** out) override;
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) override;

    // The first event interface added is the default source.
    void addConnectionPoint(const IID& iid);
    ConnectionPoint* connectionPoint(const IID& iid);

    // Fires on the default source.
    void fireEvent(DISPID id, const QList<Variant>& args = {});
    void fireEvent(const IID& iid, DISPID id, const QList<Variant>& args);
    void firePropertyChanged(DISPID id);
    bool firePropertyRequestEdit(DISPID id);

private:
    std::vector<std::unique_ptr<ConnectionPoint>> m_points;  // property changes first
};

// Tells the property-change sinks of any object with connection points
// (through EnumConnections), as a property page does after it applied.
QELCOM_EXPORT void notifyPropertyChanged(IUnknown* object, DISPID id);

}  // namespace qelcom
