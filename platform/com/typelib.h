#pragma once
// Type libraries as tables. A module declares its library (attributes,
// interfaces with their members and parameters, coclasses, enumerations) as
// constexpr tables; dispatch, type information and registration read them.
//
//   constexpr ParamDesc kAddParams[] = {
//       {"a", {VT_I4}},
//       {"b", {VT_I4}, ParamOptional, defaultInt(10)},
//       {"result", {VT_I4}, ParamRetval}};
//   constexpr MemberDesc kMembers[] = {
//       {3, MemberKind::Method, "Add", kAddParams, &binding<&IMine::Add>}};
//   constexpr InterfaceDesc kIMine = {"IMine", IMine::kIid, IfDual, kMembers};

#include "object.h"

#include <span>

namespace qelcom {

struct Binding;  // dispatch.h

struct TypeDesc {
    VARTYPE vt = VT_EMPTY;           // VT_I4, VT_BSTR, VT_VARIANT, VT_DISPATCH, ...
    const char* userType = nullptr;  // the enumeration or interface it stands for
};

struct DefaultValue {
    enum Kind { None, Int, Real, Text };
    Kind kind = None;
    int64_t i = 0;
    double r = 0;
    const char* s = nullptr;
};
constexpr DefaultValue defaultInt(int64_t v) {
    return {DefaultValue::Int, v, 0, nullptr};
}
constexpr DefaultValue defaultReal(double v) {
    return {DefaultValue::Real, 0, v, nullptr};
}
constexpr DefaultValue defaultText(const char* v) {
    return {DefaultValue::Text, 0, 0, v};
}

enum ParamFlags : unsigned {
    ParamIn = 0,
    ParamOptional = 1,  // may be left out; takes its default when it has one
    ParamByRef = 2,     // in/out: passed as a pointer to the declared type
    ParamRetval = 4,    // the result; last, always a pointer
};

enum class MemberKind { Method, Get, Put };

enum MemberFlags : unsigned { MemberHidden = 1 };

struct ParamDesc {
    const char* name;
    TypeDesc type;
    unsigned flags = ParamIn;
    DefaultValue def = {};
};

struct MemberDesc {
    DISPID id;
    MemberKind kind;
    const char* name;
    std::span<const ParamDesc> params;  // the retval, if any, last
    const Binding* binding = nullptr;   // the C++ member dispatch calls
    unsigned flags = 0;
};

enum InterfaceFlags : unsigned {
    IfDual = 1,          // vtable and dispatch
    IfDispatchOnly = 2,  // a pure dispatch interface
    IfHidden = 4,
    IfNonExtensible = 8,
    IfOleAutomation = 16,
};

struct InterfaceDesc {
    const char* name;
    GUID iid;
    unsigned flags;
    std::span<const MemberDesc> members;
    const char* helpString = "";
};

struct EnumMember {
    const char* name;
    int32_t value;
};
struct EnumDesc {
    const char* name;
    std::span<const EnumMember> members;
    const char* helpString = "";
};

enum CoclassInterfaceFlags : unsigned { ImplDefault = 1, ImplSource = 2 };
struct CoclassInterface {
    const InterfaceDesc* iface;
    unsigned flags = 0;
};
enum CoclassFlags : unsigned { CoclassNonCreatable = 1, CoclassControl = 2 };
struct CoclassDesc {
    const char* name;
    GUID clsid;
    std::span<const CoclassInterface> interfaces;
    unsigned flags = 0;
    const char* helpString = "";
};

enum TypeLibFlags : unsigned { LibControl = 2 };
struct TypeLibDesc {
    const char* name;
    GUID libid;
    uint16_t major = 1;
    uint16_t minor = 0;
    LCID lcid = 0;
    const char* helpString = "";
    unsigned flags = 0;
    std::span<const InterfaceDesc* const> interfaces = {};
    std::span<const CoclassDesc> coclasses = {};
    std::span<const EnumDesc> enums = {};
};

// Type information of one interface, coclass or the library's enumerations.
struct ITypeInfo : IUnknown {
    static constexpr GUID kIid = makeGuid("{6C8C7E35-3F0A-4E8B-9B0C-2A1D5E7F4B10}");
    using Base = IUnknown;
    virtual const InterfaceDesc* interfaceDesc() = 0;  // null when not an interface
    virtual const CoclassDesc* coclassDesc() = 0;      // null when not a coclass
    virtual const TypeLibDesc* typeLib() = 0;          // may be null
    virtual HRESULT GetIDsOfNames(OLECHAR** names, uint32_t count, DISPID* ids) = 0;
    virtual HRESULT Invoke(IDispatch* instance, DISPID id, uint16_t flags, DISPPARAMS* params,
                           VARIANT* result, EXCEPINFO* excep, uint32_t* argErr) = 0;
};

QELCOM_EXPORT ComPtr<ITypeInfo> typeInfoOf(const InterfaceDesc& desc,
                                           const TypeLibDesc* lib = nullptr);
QELCOM_EXPORT ComPtr<ITypeInfo> typeInfoOf(const CoclassDesc& desc,
                                           const TypeLibDesc* lib = nullptr);

QELCOM_EXPORT const MemberDesc* findMember(const InterfaceDesc& desc, DISPID id, MemberKind kind);
QELCOM_EXPORT const MemberDesc* findMember(const InterfaceDesc& desc, const QString& name);
QELCOM_EXPORT const InterfaceDesc* findInterface(const TypeLibDesc& lib, REFIID iid);
// "long", "BSTR", "VARIANT_BOOL", an enumeration's name, ...
QELCOM_EXPORT QString typeName(const TypeDesc& type);
// Each member's binding against its parameters (event interfaces, the
// coclasses' sources, have none); empty when all agree.
QELCOM_EXPORT QStringList checkTypeLib(const TypeLibDesc& lib);

// HKCR\TypeLib\{LIBID}\<major>.<minor>: the help string, "0\linux" = the
// module path and FLAGS.
QELCOM_EXPORT QString typeLibKey(const TypeLibDesc& lib);
QELCOM_EXPORT HRESULT registerTypeLib(const TypeLibDesc& lib, const QString& modulePath);
// TYPE_E_LIBNOTREGISTERED when the version is not registered.
QELCOM_EXPORT HRESULT unregisterTypeLib(const TypeLibDesc& lib);

}  // namespace qelcom
