#pragma once
// Objects, modules and class tables.
//
// A module (a library loaded by path, or the static library its tests link)
// has one Module: it counts the module's live objects and server locks and
// holds its class table. An object derives from Object<Interfaces...>, which
// answers QueryInterface for each listed interface and the interfaces they
// extend, counts references atomically and tells its module it lives.

#include "interfaces.h"

#include <atomic>
#include <new>
#include <tuple>
#include <span>
#include <type_traits>
#include <utility>

namespace qelcom {

// Holds one reference.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    ComPtr(T* p) : m_p(p) {  // AddRefs
        if (m_p) m_p->AddRef();
    }
    ComPtr(const ComPtr& o) : ComPtr(o.m_p) {}
    ComPtr(ComPtr&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    // From a pointer to a derived class (a static conversion, no query).
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    ComPtr(ComPtr<U> o) : m_p(o.detach()) {}
    ComPtr& operator=(ComPtr o) noexcept {
        std::swap(m_p, o.m_p);
        return *this;
    }
    ~ComPtr() {
        if (m_p) m_p->Release();
    }
    static ComPtr attach(T* p) {
        ComPtr c;
        c.m_p = p;
        return c;
    }
    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    T* detach() { return std::exchange(m_p, nullptr); }
    // For out parameters: releases what is held first.
    T** out() {
        reset();
        return &m_p;
    }
    void** outVoid() { return reinterpret_cast<void**>(out()); }
    void reset() {
        if (m_p) std::exchange(m_p, nullptr)->Release();
    }
    template <class U>
    ComPtr<U> query() const {
        ComPtr<U> r;
        if (m_p) m_p->QueryInterface(U::kIid, r.outVoid());
        return r;
    }

private:
    T* m_p = nullptr;
};

// The interfaces a base class implements when it implements more than one
// (`using Interfaces = InterfaceList<IA, IB>;`).
template <class... Is>
struct InterfaceList {};

class Module;

// One row of a module's class table.
struct ClassEntry {
    GUID clsid;
    // Makes an object and queries it for iid; null for a class that has no
    // factory (made only by other objects of the module).
    HRESULT (*create)(Module& module, REFIID iid, void** out) = nullptr;
    const char* description = "";
    const char* progId = nullptr;                    // "Lib.Class.1"
    const char* versionIndependentProgId = nullptr;  // "Lib.Class"
    const char* threadingModel = nullptr;            // "Apartment", "both", or none
    bool writeCurVer = true;  // the version-independent ProgID names the versioned one
};

struct TypeLibDesc;

class QELCOM_EXPORT Module {
public:
    Module(std::span<const ClassEntry> classes, const TypeLibDesc* typeLib = nullptr);
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    void objectCreated() { m_objects.fetch_add(1, std::memory_order_relaxed); }
    void objectDestroyed() { m_objects.fetch_sub(1, std::memory_order_acq_rel); }
    void lock() { m_locks.fetch_add(1, std::memory_order_relaxed); }
    void unlock() { m_locks.fetch_sub(1, std::memory_order_acq_rel); }
    long liveObjects() const { return m_objects.load(); }
    long locks() const { return m_locks.load(); }

    std::span<const ClassEntry> classes() const { return m_classes; }
    const ClassEntry* findClass(REFCLSID clsid) const;
    const TypeLibDesc* typeLib() const { return m_typeLib; }

    // DllGetClassObject: the factory of a table row, else CLASS_E_CLASSNOTAVAILABLE.
    HRESULT getClassObject(REFCLSID clsid, REFIID iid, void** out);
    // DllCanUnloadNow: S_OK when no object and no lock lives.
    HRESULT canUnloadNow() const {
        return m_objects.load() == 0 && m_locks.load() == 0 ? S_OK : S_FALSE;
    }
    // Full path of the file this module object lives in.
    QString path() const;
    // Creates an object of a table row directly (for the module's own code).
    HRESULT createInstance(REFCLSID clsid, REFIID iid, void** out);

    // The ordinary registration: the type library (when there is one), then
    // each class's CLSID and ProgID keys, each step in one registry write.
    // Failures give the failing step's code.
    HRESULT registerServer();
    HRESULT unregisterServer();

private:
    std::span<const ClassEntry> m_classes;
    const TypeLibDesc* m_typeLib;
    std::atomic<long> m_objects{0};
    std::atomic<long> m_locks{0};
};

namespace detail {

template <class I, class Target>
bool chainHas(REFIID iid) {
    if constexpr (std::is_void_v<I>) {
        return false;
    } else {
        return iid == I::kIid || chainHas<typename I::Base, Target>(iid);
    }
}

template <class Self, class First, class... Rest>
bool findInterface(Self* self, REFIID iid, void** out);

template <class Self, class List>
struct FindInList;
template <class Self, class... Is>
struct FindInList<Self, InterfaceList<Is...>> {
    static bool find(Self* self, REFIID iid, void** out) {
        return findInterface<Self, Is...>(self, iid, out);
    }
};

// Finds iid in the chain of one of the bases; stores the matching pointer.
// A base that implements several interfaces names them in `Interfaces`.
template <class Self, class First, class... Rest>
bool findInterface(Self* self, REFIID iid, void** out) {
    if constexpr (requires { typename First::Interfaces; }) {
        if (FindInList<Self, typename First::Interfaces>::find(self, iid, out)) return true;
    } else if (chainHas<First, First>(iid)) {
        *out = static_cast<First*>(self);
        return true;
    }
    if constexpr (sizeof...(Rest) > 0) return findInterface<Self, Rest...>(self, iid, out);
    return false;
}

}  // namespace detail

// Base of every object. Bases are interfaces or interface implementations
// (such as Dispatch<I>) that expose kIid and Base, or implementations of
// several interfaces that list them in Interfaces. The first base's chain
// answers IUnknown.
// An object lives while it has references; the last Release deletes it.
template <class... Bases>
class Object : public Bases... {
    static_assert(sizeof...(Bases) > 0);

public:
    explicit Object(Module* module = nullptr) : m_module(module) {
        if (m_module) m_module->objectCreated();
    }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() {
        if (m_module) m_module->objectDestroyed();
    }

    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!detail::findInterface<Object, Bases...>(this, iid, out)) {
            *out = queryExtra(iid);
            if (!*out) return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() override {
        const ULONG left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return left;
    }

    // The object as its first interface, without a new reference.
    IUnknown* unknown() { return static_cast<IUnknown*>(static_cast<FirstBase*>(this)); }
    Module* module() const { return m_module; }

protected:
    // Further interfaces not in Bases (answers without AddRef; null for none).
    virtual void* queryExtra(REFIID) { return nullptr; }

private:
    using FirstBase = std::tuple_element_t<0, std::tuple<Bases...>>;
    std::atomic<ULONG> m_refs{0};
    Module* m_module;
};

// Makes an object of T (constructed from module and args) and queries it.
template <class T, class... Args>
HRESULT createObject(Module* module, REFIID iid, void** out, Args&&... args) {
    if (!out) return E_POINTER;
    *out = nullptr;
    T* object = new (std::nothrow) T(module, std::forward<Args>(args)...);
    if (!object) return E_OUTOFMEMORY;
    object->AddRef();
    const HRESULT h = object->QueryInterface(iid, out);
    object->Release();
    return h;
}

// For ClassEntry::create: `&qelcom::classCreator<MyObject>`.
template <class T>
HRESULT classCreator(Module& module, REFIID iid, void** out) {
    return createObject<T>(&module, iid, out);
}

// Makes a new object of T with one reference held by the result.
template <class T, class... Args>
ComPtr<T> makeObject(Module* module, Args&&... args) {
    T* object = new T(module, std::forward<Args>(args)...);
    object->AddRef();
    return ComPtr<T>::attach(object);
}

}  // namespace qelcom

// The four entry points of a module library: its module object serves them.
// Registration uses the ordinary keys; a module with other needs writes its
// own DllRegisterServer/DllUnregisterServer and uses QELCOM_CLASS_ENTRY_POINTS.
#define QELCOM_CLASS_ENTRY_POINTS(module)                                                 \
    extern "C" __attribute__((visibility("default"))) qelcom::HRESULT DllGetClassObject(  \
        const qelcom::GUID* clsid, const qelcom::GUID* iid, void** out) {                 \
        if (!clsid || !iid) return qelcom::E_POINTER;                                     \
        return (module).getClassObject(*clsid, *iid, out);                                \
    }                                                                                     \
    extern "C" __attribute__((visibility("default"))) qelcom::HRESULT DllCanUnloadNow() { \
        return (module).canUnloadNow();                                                   \
    }

#define QELCOM_MODULE_ENTRY_POINTS(module)                                                    \
    QELCOM_CLASS_ENTRY_POINTS(module)                                                         \
    extern "C" __attribute__((visibility("default"))) qelcom::HRESULT DllRegisterServer() {   \
        return (module).registerServer();                                                     \
    }                                                                                         \
    extern "C" __attribute__((visibility("default"))) qelcom::HRESULT DllUnregisterServer() { \
        return (module).unregisterServer();                                                   \
    }
