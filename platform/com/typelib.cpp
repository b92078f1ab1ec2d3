/*
 * Gives the constexpr library tables their run-time uses. An ITypeInfo object wraps one interface
 * or coclass table and hands name lookup and calls to the dispatch code. Members and interfaces
 * are found by linear search, and each member's binding is checked against its parameter list. The
 * library is registered under HKEY_CLASSES_ROOT\TypeLib through regEdit, so each register or
 * unregister is one locked read, change and replace of the registry file, and a step that fails
 * leaves the file as it was.
 */
#include "typelib.h"
#include "dispatch.h"
#include "registry.h"

#include <QFileInfo>

namespace qelcom {

namespace {

// Holds only the addresses of the tables it was built from, so those tables must outlive it; each
// typeInfoOf function sets exactly one of m_iface and m_coclass.
class TypeInfo final : public Object<ITypeInfo> {
public:
    TypeInfo(Module* m, const InterfaceDesc* iface, const CoclassDesc* coclass,
             const TypeLibDesc* lib)
        : Object(m), m_iface(iface), m_coclass(coclass), m_lib(lib) {}

    const InterfaceDesc* interfaceDesc() override { return m_iface; }
    const CoclassDesc* coclassDesc() override { return m_coclass; }
    const TypeLibDesc* typeLib() override { return m_lib; }
    HRESULT GetIDsOfNames(OLECHAR** names, uint32_t count, DISPID* ids) override {
        // Type information of a coclass has no member table, so every name lookup on it fails
        // here.
        if (!m_iface) return TYPE_E_ELEMENTNOTFOUND;
        return dispGetIDsOfNames(*m_iface, names, count, ids);
    }
    HRESULT Invoke(IDispatch* instance, DISPID id, uint16_t flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* excep, uint32_t* argErr) override {
        if (!m_iface) return TYPE_E_ELEMENTNOTFOUND;
        // The tables describe the call but hold no object: dispInvoke runs the call against
        // instance, so a null instance is refused up front.
        if (!instance) return E_INVALIDARG;
        return dispInvoke(*m_iface, instance, id, flags, params, result, excep, argErr);
    }

private:
    const InterfaceDesc* m_iface;
    const CoclassDesc* m_coclass;
    const TypeLibDesc* m_lib;
};

}  // namespace

ComPtr<ITypeInfo> typeInfoOf(const InterfaceDesc& desc, const TypeLibDesc* lib) {
    return makeObject<TypeInfo>(nullptr, &desc, nullptr, lib);
}

ComPtr<ITypeInfo> typeInfoOf(const CoclassDesc& desc, const TypeLibDesc* lib) {
    return makeObject<TypeInfo>(nullptr, nullptr, &desc, lib);
}

const MemberDesc* findMember(const InterfaceDesc& desc, DISPID id, MemberKind kind) {
    // A property's Get and Put share one DISPID, so the kind picks between them; the first match
    // in table order wins.
    for (const MemberDesc& m : desc.members)
        if (m.id == id && m.kind == kind) return &m;
    return nullptr;
}

const MemberDesc* findMember(const InterfaceDesc& desc, const QString& name) {
    // Names compare case-insensitively as Latin-1, and the first match in table order is returned,
    // so for a property this is whichever of its Get or Put is listed first.
    for (const MemberDesc& m : desc.members)
        if (name.compare(QLatin1String(m.name), Qt::CaseInsensitive) == 0) return &m;
    return nullptr;
}

const InterfaceDesc* findInterface(const TypeLibDesc& lib, REFIID iid) {
    for (const InterfaceDesc* i : lib.interfaces)
        if (i->iid == iid) return i;
    return nullptr;
}

QString typeName(const TypeDesc& type) {
    // An enumeration or interface name takes precedence over the variant type. The switch matches
    // vt exactly, so a type combined with VT_BYREF, or any type not listed, gives "?".
    if (type.userType) return QString::fromUtf8(type.userType);
    switch (type.vt) {
        case VT_I1:
            return QStringLiteral("char");
        case VT_UI1:
            return QStringLiteral("unsigned char");
        case VT_I2:
            return QStringLiteral("short");
        case VT_UI2:
            return QStringLiteral("unsigned short");
        case VT_I4:
            return QStringLiteral("long");
        case VT_UI4:
            return QStringLiteral("unsigned long");
        case VT_INT:
            return QStringLiteral("int");
        case VT_UINT:
            return QStringLiteral("unsigned int");
        case VT_R4:
            return QStringLiteral("single");
        case VT_R8:
            return QStringLiteral("double");
        case VT_BOOL:
            return QStringLiteral("VARIANT_BOOL");
        case VT_BSTR:
            return QStringLiteral("BSTR");
        case VT_VARIANT:
            return QStringLiteral("VARIANT");
        case VT_DISPATCH:
            return QStringLiteral("IDispatch*");
        case VT_UNKNOWN:
            return QStringLiteral("IUnknown*");
        default:
            return QStringLiteral("?");
    }
}

QStringList checkTypeLib(const TypeLibDesc& lib) {
    QStringList problems;
    // Event interfaces are called on the sinks: nothing of ours to bind.
    auto isSource = [&](const InterfaceDesc* i) {
        for (const CoclassDesc& c : lib.coclasses)
            for (const CoclassInterface& ci : c.interfaces)
                if (ci.iface == i && (ci.flags & ImplSource)) return true;
        return false;
    };
    for (const InterfaceDesc* i : lib.interfaces) {
        // An interface listed as a source by any coclass is skipped completely, even where another
        // coclass implements it.
        if (isSource(i)) continue;
        for (const MemberDesc& m : i->members) {
            const QString where =
                QStringLiteral("%1.%2").arg(QLatin1String(i->name), QLatin1String(m.name));
            if (!m.binding) {
                problems << where + QStringLiteral(": no binding");
                continue;
            }
            // A count mismatch skips the per-parameter check, since the binding's types could not
            // be paired with the parameters.
            if (m.binding->argc != int(m.params.size())) {
                problems << where + QStringLiteral(": %1 parameters, binding takes %2")
                                        .arg(m.params.size())
                                        .arg(m.binding->argc);
                continue;
            }
            for (size_t p = 0; p < m.params.size(); ++p) {
                const ParamDesc& d = m.params[p];
                const bool pointer = d.flags & (ParamByRef | ParamRetval);
                // By-reference and retval parameters arrive as pointers, so the binding must carry
                // VT_BYREF: a retval declared VT_I4 needs 0x4003 in the binding.
                VARTYPE expected = d.type.vt | (pointer ? VT_BYREF : 0);
                if (m.binding->types[p] != expected)
                    problems << where + QStringLiteral(": parameter %1 is %2, binding has 0x%3")
                                            .arg(QLatin1String(d.name), typeName(d.type))
                                            .arg(m.binding->types[p], 0, 16);
                // Checked even when the type matched, so one parameter can give two problems.
                if ((d.flags & ParamRetval) && p + 1 != m.params.size())
                    problems << where + QStringLiteral(": the retval is not last");
            }
        }
    }
    return problems;
}

QString typeLibKey(const TypeLibDesc& lib) {
    // Version parts are written in hexadecimal: major 1, minor 10 gives "1.a".
    return QStringLiteral("HKEY_CLASSES_ROOT\\TypeLib\\%1\\%2.%3")
        .arg(guidToString(lib.libid))
        .arg(lib.major, 0, 16)
        .arg(lib.minor, 0, 16);
}

HRESULT registerTypeLib(const TypeLibDesc& lib, const QString& modulePath) {
    return regEdit([&](RegTree& tree) {
        // Removing the version key first drops subkeys left by an earlier registration; the result
        // is ignored because a first registration finds nothing to remove.
        tree.remove(typeLibKey(lib));
        RegKey* key = tree.create(typeLibKey(lib));
        if (!key) return TYPE_E_REGISTRYACCESS;
        // The help string becomes the version key's default value.
        key->setValue(QString(), RegValue::fromText(QString::fromUtf8(lib.helpString)));
        key->ensureChild(QStringLiteral("0"))
            ->ensureChild(QStringLiteral("linux"))
            ->setValue(QString(), RegValue::fromText(modulePath));
        // The library flags are stored as decimal text, not as a dword.
        key->ensureChild(QStringLiteral("FLAGS"))
            ->setValue(QString(), RegValue::fromText(QString::number(lib.flags)));
        return S_OK;
    });
}

HRESULT unregisterTypeLib(const TypeLibDesc& lib) {
    return regEdit([&](RegTree& tree) {
        // Only this version's key has to exist; without it the edit fails with
        // TYPE_E_LIBNOTREGISTERED and regEdit leaves the file unwritten.
        if (!tree.remove(typeLibKey(lib))) return TYPE_E_LIBNOTREGISTERED;
        const QString libKey =
            QStringLiteral("HKEY_CLASSES_ROOT\\TypeLib\\") + guidToString(lib.libid);
        const RegKey* k = tree.find(libKey);
        // The LIBID key goes too once no version or value is left under it; any other registered
        // version keeps it.
        if (k && k->children().empty() && k->values().isEmpty()) tree.remove(libKey);
        return S_OK;
    });
}

}  // namespace qelcom
