#pragma once
// Making objects from the registry, and the ordinary registration keys.
//
// ProgID -> CLSID (following CurVer) -> HKCR\CLSID\{...}\InprocServer32 ->
// the module, loaded once per path and never unloaded (its Qt classes must
// not vanish) -> DllGetClassObject -> the factory. No apartments and no
// marshaling: an object is called on the thread that made it.

#include "object.h"
#include "regfile.h"

namespace qelcom {

struct LoadedModule {
    QString path;
    DllGetClassObjectFn getClassObject = nullptr;
    DllCanUnloadNowFn canUnloadNow = nullptr;
    DllRegisterServerFn registerServer = nullptr;
    DllUnregisterServerFn unregisterServer = nullptr;
};

// Loads a module by path (once per file). A missing or unloadable file gives
// the Win32 "module not found" code.
QELCOM_EXPORT HRESULT loadModule(const QString& path, const LoadedModule** out);
// The text dlopen gave for the last failure of this thread.
QELCOM_EXPORT QString lastModuleError();

// "{...}" or a ProgID; CO_E_CLASSSTRING when neither is known.
QELCOM_EXPORT HRESULT clsidFromProgId(const QString& progIdOrClsid, CLSID* out);
QELCOM_EXPORT HRESULT getClassObject(REFCLSID clsid, REFIID iid, void** out);
QELCOM_EXPORT HRESULT createInstance(REFCLSID clsid, REFIID iid, void** out);
QELCOM_EXPORT HRESULT createInstance(const QString& progIdOrClsid, REFIID iid, void** out);

template <class T>
HRESULT createInstance(const QString& progIdOrClsid, ComPtr<T>* out) {
    return createInstance(progIdOrClsid, T::kIid, out->outVoid());
}

QELCOM_EXPORT QString clsidKey(REFCLSID clsid);  // "HKEY_CLASSES_ROOT\CLSID\{...}"

// The ordinary keys of one class: the ProgID keys (description, CLSID, and
// CurVer on the version-independent one) and the CLSID key, replaced whole
// (description, ProgID, VersionIndependentProgID, InprocServer32 = path with
// ThreadingModel). Returns the CLSID key for further values.
QELCOM_EXPORT RegKey* writeClassKeys(RegTree& tree, const ClassEntry& entry,
                                     const QString& modulePath);
// Removes the CLSID key and the ProgID keys that still name this class;
// the shared CLSID key stays.
QELCOM_EXPORT void removeClassKeys(RegTree& tree, const ClassEntry& entry);

}  // namespace qelcom
