/*
 * Resolves a ProgID or "{...}" string to a CLSID, finds that class's InprocServer32 path in the
 * registry, loads the shared library once and asks its DllGetClassObject export for a class
 * factory; it also writes and removes the usual registration keys for a module's classes. A string
 * request runs createInstance, then clsidFromProgId, then createInstance by CLSID, getClassObject
 * and loadModule, and ends in the factory's CreateInstance. Loaded modules sit in one process-wide
 * map guarded by a mutex, while the text of the last load failure is kept per thread.
 * Module::registerServer and unregisterServer handle the type library first and then every class
 * entry inside a single regEdit call.
 */
#include "creation.h"
#include "registry.h"
#include "typelib.h"

#include <QFileInfo>
#include <map>
#include <memory>
#include <dlfcn.h>
#include <mutex>

namespace qelcom {

namespace {

// Held across dlopen as well as the map lookup, so two threads loading the same path wait on each
// other and only one entry is ever inserted.
std::mutex g_modulesMutex;
// By canonical path. The libraries stay loaded; their entries live until exit.
std::map<QString, std::unique_ptr<LoadedModule>> g_modules;
// Per thread, and set only on failure: a later successful load leaves the previous failure text in
// place.
thread_local QString t_moduleError;

// Prefix of every key path built in this file; registry paths here use backslashes.
const QString kClassesRoot = QStringLiteral("HKEY_CLASSES_ROOT\\");

}  // namespace

HRESULT loadModule(const QString& path, const LoadedModule** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // canonicalFilePath resolves relative parts and symlinks and is empty when the file does not
    // exist, so two spellings of one file share one map entry.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty()) {
        t_moduleError = QStringLiteral("%1: no such file").arg(path);
        return hresultFromWin32(ERROR_MOD_NOT_FOUND);
    }
    std::lock_guard lock(g_modulesMutex);
    if (auto it = g_modules.find(canonical); it != g_modules.end()) {
        *out = it->second.get();
        return S_OK;
    }
    // RTLD_NOW resolves every symbol at load so unresolved symbols fail here, RTLD_LOCAL keeps the
    // library's symbols out of the global scope, and RTLD_NODELETE keeps it mapped; the handle
    // itself is not stored.
    void* handle =
        dlopen(QFile::encodeName(canonical).constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        // dlerror can return null, in which case the stored text becomes empty.
        const char* e = dlerror();
        t_moduleError = e ? QString::fromLocal8Bit(e) : QString();
        return hresultFromWin32(ERROR_MOD_NOT_FOUND);
    }
    auto owned = std::make_unique<LoadedModule>();
    LoadedModule* m = owned.get();
    m->path = canonical;
    // A missing export leaves its pointer null; getClassObject checks only its own pointer before
    // calling it.
    m->getClassObject = reinterpret_cast<DllGetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
    m->canUnloadNow = reinterpret_cast<DllCanUnloadNowFn>(dlsym(handle, "DllCanUnloadNow"));
    m->registerServer = reinterpret_cast<DllRegisterServerFn>(dlsym(handle, "DllRegisterServer"));
    m->unregisterServer =
        reinterpret_cast<DllUnregisterServerFn>(dlsym(handle, "DllUnregisterServer"));
    // m stays valid after the move because the map now owns the object and entries are never
    // erased.
    g_modules.emplace(canonical, std::move(owned));
    *out = m;
    return S_OK;
}

QString lastModuleError() {
    return t_moduleError;
}

QString clsidKey(REFCLSID clsid) {
    return kClassesRoot + QLatin1String("CLSID\\") + guidToString(clsid);
}

HRESULT clsidFromProgId(const QString& progIdOrClsid, CLSID* out) {
    if (!out) return E_POINTER;
    *out = CLSID();
    // A leading brace means GUID text, which is parsed directly without reading the registry.
    if (progIdOrClsid.startsWith(u'{')) {
        auto g = guidFromString(progIdOrClsid);
        if (!g) return CO_E_CLASSSTRING;
        *out = *g;
        return S_OK;
    }
    // Every step of the CurVer chain below reads this one tree.
    auto tree = registrySnapshot();
    QString progId = progIdOrClsid;
    // A version-independent ProgID names the current one; a few steps at most.
    for (int step = 0; step < 4; ++step) {
        if (!RegKey::validKeyName(progId)) return CO_E_CLASSSTRING;
        const RegKey* key = tree->find(kClassesRoot + progId);
        if (!key) return CO_E_CLASSSTRING;
        const RegKey* curVer = key->child(QStringLiteral("CurVer"));
        const RegValue* next = curVer ? curVer->value(QString()) : nullptr;
        // CurVer is followed only when it is non-empty text, names a different ProgID (ignoring
        // case) and that key exists; for example "App.Doc" with CurVer "App.Doc.2" moves to
        // "App.Doc.2", and its CLSID is returned. Otherwise this key's own CLSID value is used.
        if (next && next->type == RegValue::Text && !next->text.isEmpty() &&
            next->text.compare(progId, Qt::CaseInsensitive) != 0 &&
            tree->find(kClassesRoot + next->text)) {
            progId = next->text;
            continue;
        }
        const RegKey* clsid = key->child(QStringLiteral("CLSID"));
        const RegValue* v = clsid ? clsid->value(QString()) : nullptr;
        auto g = v && v->type == RegValue::Text ? guidFromString(v->text) : std::nullopt;
        if (!g) return CO_E_CLASSSTRING;
        *out = *g;
        return S_OK;
    }
    // Reached when four hops all followed CurVer, such as a longer chain or two names pointing at
    // each other.
    return CO_E_CLASSSTRING;
}

HRESULT getClassObject(REFCLSID clsid, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Only the default text value of InprocServer32 is used; an empty or non-text value counts as
    // not registered.
    const auto server = regQueryValue(clsidKey(clsid) + QLatin1String("\\InprocServer32"));
    if (!server || server->type != RegValue::Text || server->text.isEmpty())
        return REGDB_E_CLASSNOTREG;
    const LoadedModule* m = nullptr;
    const HRESULT h = loadModule(server->text, &m);
    if (FAILED(h)) return h;
    // The library loaded but does not export DllGetClassObject.
    if (!m->getClassObject) return CO_E_ERRORINDLL;
    return m->getClassObject(&clsid, &iid, out);
}

HRESULT createInstance(REFCLSID clsid, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    ComPtr<IClassFactory> factory;
    HRESULT h = getClassObject(clsid, IClassFactory::kIid, factory.outVoid());
    if (FAILED(h)) return h;
    // Guards against a module that reports success but hands back no factory.
    if (!factory) return E_UNEXPECTED;
    // A null outer object means no aggregation.
    return factory->CreateInstance(nullptr, iid, out);
}

HRESULT createInstance(const QString& progIdOrClsid, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    CLSID clsid;
    const HRESULT h = clsidFromProgId(progIdOrClsid, &clsid);
    if (FAILED(h)) return h;
    return createInstance(clsid, iid, out);
}

RegKey* writeClassKeys(RegTree& tree, const ClassEntry& e, const QString& modulePath) {
    const QString clsid = guidToString(e.clsid);
    const QString description = QString::fromUtf8(e.description);
    // Creates HKCR\<name> with the description as its default value and a CLSID subkey; it returns
    // null when the key cannot be created.
    auto progIdKey = [&](const char* name) {
        RegKey* k = tree.create(kClassesRoot + QString::fromUtf8(name));
        if (!k) return k;
        k->setValue(QString(), RegValue::fromText(description));
        k->ensureChild(QStringLiteral("CLSID"))->setValue(QString(), RegValue::fromText(clsid));
        return k;
    };
    // A failing ProgID key returns before the CLSID key is touched.
    if (e.progId && !progIdKey(e.progId)) return nullptr;
    if (e.versionIndependentProgId) {
        RegKey* vi = progIdKey(e.versionIndependentProgId);
        if (!vi) return nullptr;
        // CurVer is written only when both ProgIDs are given and the entry asks for it.
        if (e.progId && e.writeCurVer)
            vi->ensureChild(QStringLiteral("CurVer"))
                ->setValue(QString(), RegValue::fromText(QString::fromUtf8(e.progId)));
    }
    // Removing first drops any values a previous registration left under this CLSID.
    tree.remove(clsidKey(e.clsid));  // replaced whole
    RegKey* key = tree.create(clsidKey(e.clsid));
    key->setValue(QString(), RegValue::fromText(description));
    if (e.progId)
        key->ensureChild(QStringLiteral("ProgID"))
            ->setValue(QString(), RegValue::fromText(QString::fromUtf8(e.progId)));
    if (e.versionIndependentProgId)
        key->ensureChild(QStringLiteral("VersionIndependentProgID"))
            ->setValue(QString(),
                       RegValue::fromText(QString::fromUtf8(e.versionIndependentProgId)));
    RegKey* server = key->ensureChild(QStringLiteral("InprocServer32"));
    // This is the path getClassObject reads back to load the module.
    server->setValue(QString(), RegValue::fromText(modulePath));
    if (e.threadingModel)
        server->setValue(QStringLiteral("ThreadingModel"),
                         RegValue::fromText(QString::fromUtf8(e.threadingModel)));
    return key;
}

void removeClassKeys(RegTree& tree, const ClassEntry& e) {
    const QString clsid = guidToString(e.clsid);
    for (const char* name : {e.progId, e.versionIndependentProgId}) {
        if (!name) continue;
        const QString path = kClassesRoot + QString::fromUtf8(name);
        const RegKey* k = tree.find(path);
        const RegKey* c = k ? k->child(QStringLiteral("CLSID")) : nullptr;
        const RegValue* v = c ? c->value(QString()) : nullptr;
        // A ProgID key is removed only while its CLSID still matches this class (ignoring case),
        // so a ProgID since taken over by another class survives.
        if (v && v->text.compare(clsid, Qt::CaseInsensitive) == 0) tree.remove(path);
    }
    tree.remove(clsidKey(e.clsid));
}

HRESULT Module::registerServer() {
    const QString modulePath = path();
    // The type library goes first; a failure there returns before any class key is written.
    if (m_typeLib) {
        const HRESULT h = registerTypeLib(*m_typeLib, modulePath);
        if (FAILED(h)) return h;
    }
    return regEdit([&](RegTree& tree) {
        for (const ClassEntry& e : m_classes)
            if (!writeClassKeys(tree, e, modulePath)) return E_INVALIDARG;
        return S_OK;
    });
}

HRESULT Module::unregisterServer() {
    if (m_typeLib) {
        const HRESULT h = unregisterTypeLib(*m_typeLib);
        if (FAILED(h)) return h;
    }
    return regEdit([&](RegTree& tree) {
        // removeClassKeys reports nothing, so the registry step always answers S_OK here.
        for (const ClassEntry& e : m_classes) removeClassKeys(tree, e);
        return S_OK;
    });
}

}  // namespace qelcom
