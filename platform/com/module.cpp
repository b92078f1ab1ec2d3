/*
 * Serves a module's class table. getClassObject looks a CLSID up and returns a ClassFactory for
 * that row, whose CreateInstance calls the row's create function with the module. createInstance
 * does the same without a factory. path finds the file that holds the module object.
 */
#include "object.h"

#include <QFileInfo>
#include <dlfcn.h>

namespace qelcom {

namespace {

// Factories are not counted as objects: a host may keep one without keeping
// the module busy. LockServer is what keeps it.
class ClassFactory final : public Object<IClassFactory> {
public:
    ClassFactory(Module* module, const ClassEntry* entry)
        : Object(nullptr), m_owner(module), m_entry(entry) {}

    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // Aggregation is refused before create runs, so a row's create never sees an outer object.
        if (outer) return CLASS_E_NOAGGREGATION;
        return m_entry->create(*m_owner, iid, out);
    }
    // Each LockServer(1) needs a matching LockServer(0), or canUnloadNow keeps answering S_FALSE.
    HRESULT LockServer(int lock) override {
        if (lock)
            m_owner->lock();
        else
            m_owner->unlock();
        return S_OK;
    }

private:
    Module* m_owner;
    const ClassEntry* m_entry;
};

}  // namespace

Module::Module(std::span<const ClassEntry> classes, const TypeLibDesc* typeLib)
    : m_classes(classes), m_typeLib(typeLib) {}

const ClassEntry* Module::findClass(REFCLSID clsid) const {
    for (const ClassEntry& e : m_classes)
        if (e.clsid == clsid) return &e;
    return nullptr;
}

HRESULT Module::getClassObject(REFCLSID clsid, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    const ClassEntry* entry = findClass(clsid);
    // A row without a create function is treated like a missing CLSID.
    if (!entry || !entry->create) return CLASS_E_CLASSNOTAVAILABLE;
    // The factory is queried for iid, so an interface it lacks gives E_NOINTERFACE with *out null.
    return createObject<ClassFactory>(this, iid, out, entry);
}

HRESULT Module::createInstance(REFCLSID clsid, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    const ClassEntry* entry = findClass(clsid);
    if (!entry || !entry->create) return CLASS_E_CLASSNOTAVAILABLE;
    return entry->create(*this, iid, out);
}

QString Module::path() const {
    // dladdr on the module object's own address names the file it is linked into.
    Dl_info info{};
    if (!dladdr(this, &info) || !info.dli_fname) return QString();
    const QString name = QString::fromLocal8Bit(info.dli_fname);
    // The program itself may be named as it was started.
    if (!name.startsWith(u'/'))
        return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return name;
}

}  // namespace qelcom
