/*
 * Declares the interfaces the platform code speaks, as structs of pure virtual methods, with the
 * data structs and constants used by dispatch and error reporting. Each interface's Base names its
 * parent, and the chain ends at IUnknown, whose Base is void. Object<> walks that chain to answer
 * QueryInterface.
 */
#pragma once
// The platform interfaces that the stand-in offers. Each interface names its
// IID (kIid) and the interface it extends (Base), so that Object<> can answer
// QueryInterface for the whole chain.

#include "comtypes.h"

namespace qelcom {

struct IUnknown {
    static constexpr GUID kIid = makeGuid("{00000000-0000-0000-C000-000000000046}");
    using Base = void;
    virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    // Protected and non-virtual, so an interface pointer cannot be deleted directly; objects go
    // away through Release.
    ~IUnknown() = default;
};

struct IClassFactory : IUnknown {
    static constexpr GUID kIid = makeGuid("{00000001-0000-0000-C000-000000000046}");
    using Base = IUnknown;
    // outer must be null: there is no aggregation.
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) = 0;
    // This library's factory adds a server lock for a nonzero value and removes one for zero.
    virtual HRESULT LockServer(int lock) = 0;
};

struct ITypeInfo;

// The arguments of an Invoke call. cNamedArgs of them are named, with their ids in
// rgdispidNamedArgs.
struct DISPPARAMS {
    VARIANTARG* rgvarg = nullptr;  // arguments in reverse order
    DISPID* rgdispidNamedArgs = nullptr;
    uint32_t cArgs = 0;
    uint32_t cNamedArgs = 0;
};

// Error details a dispatch call can return. When pfnDeferredFillIn is set, it fills in the
// remaining fields later.
struct EXCEPINFO {
    uint16_t wCode = 0;
    uint16_t wReserved = 0;
    BSTR bstrSource = nullptr;
    BSTR bstrDescription = nullptr;
    BSTR bstrHelpFile = nullptr;
    uint32_t dwHelpContext = 0;
    void* pvReserved = nullptr;
    HRESULT (*pfnDeferredFillIn)(EXCEPINFO*) = nullptr;
    SCODE scode = 0;
};

// Reserved ids. DISPID_VALUE is the default member, DISPID_PROPERTYPUT names the argument holding
// a put's new value, and DISPID_NEWENUM is the member that returns an enumerator.
constexpr DISPID DISPID_UNKNOWN = -1;
constexpr DISPID DISPID_VALUE = 0;
constexpr DISPID DISPID_PROPERTYPUT = -3;
constexpr DISPID DISPID_NEWENUM = -4;

// Invoke flags are bits and may be combined, such as a method call together with a property get.
constexpr uint16_t DISPATCH_METHOD = 1;
constexpr uint16_t DISPATCH_PROPERTYGET = 2;
constexpr uint16_t DISPATCH_PROPERTYPUT = 4;
constexpr uint16_t DISPATCH_PROPERTYPUTREF = 8;

struct IDispatch : IUnknown {
    static constexpr GUID kIid = makeGuid("{00020400-0000-0000-C000-000000000046}");
    using Base = IUnknown;
    virtual HRESULT GetTypeInfoCount(uint32_t* count) = 0;
    virtual HRESULT GetTypeInfo(uint32_t index, LCID lcid, ITypeInfo** out) = 0;
    virtual HRESULT GetIDsOfNames(REFIID iid, OLECHAR** names, uint32_t count, LCID lcid,
                                  DISPID* ids) = 0;
    // argErr receives the index (in rgvarg) of an argument that failed.
    virtual HRESULT Invoke(DISPID id, REFIID iid, LCID lcid, uint16_t flags, DISPPARAMS* params,
                           VARIANT* result, EXCEPINFO* excep, uint32_t* argErr) = 0;
};

struct IEnumVARIANT : IUnknown {
    static constexpr GUID kIid = makeGuid("{00020404-0000-0000-C000-000000000046}");
    using Base = IUnknown;
    virtual HRESULT Next(ULONG count, VARIANT* items, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumVARIANT** out) = 0;
};

// Describes a failed call. A thread's current error info is installed with SetErrorInfo and taken
// with GetErrorInfo.
struct IErrorInfo : IUnknown {
    static constexpr GUID kIid = makeGuid("{1CF2B120-547D-101B-8E65-08002B2BD119}");
    using Base = IUnknown;
    virtual HRESULT GetGUID(GUID* guid) = 0;
    virtual HRESULT GetSource(BSTR* source) = 0;
    virtual HRESULT GetDescription(BSTR* description) = 0;
    virtual HRESULT GetHelpFile(BSTR* file) = 0;
    virtual HRESULT GetHelpContext(uint32_t* context) = 0;
};

struct ICreateErrorInfo : IUnknown {
    static constexpr GUID kIid = makeGuid("{22F03340-547D-101B-8E65-08002B2BD119}");
    using Base = IUnknown;
    virtual HRESULT SetGUID(REFIID guid) = 0;
    virtual HRESULT SetSource(const OLECHAR* source) = 0;
    virtual HRESULT SetDescription(const OLECHAR* description) = 0;
    virtual HRESULT SetHelpFile(const OLECHAR* file) = 0;
    virtual HRESULT SetHelpContext(uint32_t context) = 0;
};

// Answers S_OK for each interface whose failures set error information.
struct ISupportErrorInfo : IUnknown {
    static constexpr GUID kIid = makeGuid("{DF0B3D60-548F-101B-8E65-08002B2BD119}");
    using Base = IUnknown;
    virtual HRESULT InterfaceSupportsErrorInfo(REFIID iid) = 0;
};

// The four entry points of a module, as the host finds them by name.
using DllGetClassObjectFn = HRESULT (*)(const GUID* clsid, const GUID* iid, void** out);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();

}  // namespace qelcom
