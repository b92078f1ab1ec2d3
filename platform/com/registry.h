#pragma once
// The process's registry: one text file, named by QELCOM_REGISTRY (default
// "qelcom/registry.reg" in the user's config folder). Every write locks the
// file (a lock file beside it), reads it afresh, applies the change and
// replaces it atomically. QELCOM_REGISTRY_READONLY=1 refuses every write with
// E_ACCESSDENIED, since file modes stop nothing for root.

#include "regfile.h"

#include <functional>
#include <optional>

namespace qelcom {

QELCOM_EXPORT QString registryPath();
QELCOM_EXPORT bool registryReadOnly();

// The registry as it is now in the file (a shared, read-only snapshot).
QELCOM_EXPORT std::shared_ptr<const RegTree> registrySnapshot();

QELCOM_EXPORT bool regKeyExists(const QString& key);
// name "" is the default value.
QELCOM_EXPORT std::optional<RegValue> regQueryValue(const QString& key, const QString& name = {});
QELCOM_EXPORT QString regQueryText(const QString& key, const QString& name = {});
QELCOM_EXPORT QStringList regSubkeys(const QString& key);

// One change under the lock; the file is replaced only when edit succeeds.
QELCOM_EXPORT HRESULT regEdit(const std::function<HRESULT(RegTree&)>& edit);
QELCOM_EXPORT HRESULT regSetValue(const QString& key, const QString& name, const RegValue& value);
QELCOM_EXPORT HRESULT regCreateKey(const QString& key);
// With its subkeys; an absent key gives the Win32 "file not found" code.
QELCOM_EXPORT HRESULT regDeleteKey(const QString& key);
QELCOM_EXPORT HRESULT regDeleteValue(const QString& key, const QString& name);

}  // namespace qelcom
