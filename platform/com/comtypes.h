#pragma once
// The basic types of our COM stand-in: result codes, GUIDs, length-prefixed
// UTF-16 strings and VARIANTs. One shared library (qelcom) serves the host
// and every module, so error information and loaded modules are per process.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

#define QELCOM_EXPORT __attribute__((visibility("default")))

namespace qelcom {

using HRESULT = int32_t;
using SCODE = int32_t;
using ULONG = uint32_t;
using LONG = int32_t;
using DISPID = int32_t;
using LCID = uint32_t;
using VARTYPE = uint16_t;
// A type of its own, so that bindings tell it from a 16-bit integer.
enum VARIANT_BOOL : int16_t { VARIANT_FALSE = 0, VARIANT_TRUE = -1 };
// wchar_t is 32 bits here; the platform's strings are UTF-16.
using OLECHAR = char16_t;
using BSTR = OLECHAR*;

constexpr bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}
constexpr HRESULT hr(uint32_t code) {
    return static_cast<HRESULT>(code);
}

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = hr(0x80004001);
constexpr HRESULT E_NOINTERFACE = hr(0x80004002);
constexpr HRESULT E_POINTER = hr(0x80004003);
constexpr HRESULT E_ABORT = hr(0x80004004);
constexpr HRESULT E_FAIL = hr(0x80004005);
constexpr HRESULT E_UNEXPECTED = hr(0x8000FFFF);
constexpr HRESULT E_ACCESSDENIED = hr(0x80070005);
constexpr HRESULT E_HANDLE = hr(0x80070006);
constexpr HRESULT E_OUTOFMEMORY = hr(0x8007000E);
constexpr HRESULT E_INVALIDARG = hr(0x80070057);
constexpr HRESULT CLASS_E_NOAGGREGATION = hr(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = hr(0x80040111);
constexpr HRESULT REGDB_E_READREGDB = hr(0x80040150);
constexpr HRESULT REGDB_E_WRITEREGDB = hr(0x80040151);
constexpr HRESULT REGDB_E_CLASSNOTREG = hr(0x80040154);
constexpr HRESULT CO_E_CLASSSTRING = hr(0x800401F3);
constexpr HRESULT CO_E_DLLNOTFOUND = hr(0x800401F8);
constexpr HRESULT CO_E_ERRORINDLL = hr(0x800401F9);
constexpr HRESULT DISP_E_UNKNOWNINTERFACE = hr(0x80020001);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = hr(0x80020003);
constexpr HRESULT DISP_E_PARAMNOTFOUND = hr(0x80020004);
constexpr HRESULT DISP_E_TYPEMISMATCH = hr(0x80020005);
constexpr HRESULT DISP_E_UNKNOWNNAME = hr(0x80020006);
constexpr HRESULT DISP_E_NONAMEDARGS = hr(0x80020007);
constexpr HRESULT DISP_E_BADVARTYPE = hr(0x80020008);
constexpr HRESULT DISP_E_EXCEPTION = hr(0x80020009);
constexpr HRESULT DISP_E_OVERFLOW = hr(0x8002000A);
constexpr HRESULT DISP_E_BADINDEX = hr(0x8002000B);
constexpr HRESULT DISP_E_BADPARAMCOUNT = hr(0x8002000E);
constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = hr(0x8002000F);
constexpr HRESULT TYPE_E_REGISTRYACCESS = hr(0x8002801C);
constexpr HRESULT TYPE_E_LIBNOTREGISTERED = hr(0x8002801D);
constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = hr(0x8002802B);
constexpr HRESULT CONNECT_E_NOCONNECTION = hr(0x80040200);
constexpr HRESULT CONNECT_E_ADVISELIMIT = hr(0x80040201);
constexpr HRESULT CONNECT_E_CANNOTCONNECT = hr(0x80040202);
constexpr HRESULT SELFREG_E_TYPELIB = hr(0x80040200);
constexpr HRESULT SELFREG_E_CLASS = hr(0x80040201);

// Win32 error numbers used here and their HRESULT form (failure, facility 7).
constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
constexpr uint32_t ERROR_PATH_NOT_FOUND = 3;
constexpr uint32_t ERROR_ACCESS_DENIED = 5;
constexpr uint32_t ERROR_WRITE_FAULT = 29;
constexpr uint32_t ERROR_LOCK_VIOLATION = 33;
constexpr uint32_t ERROR_OPEN_FAILED = 110;
constexpr uint32_t ERROR_DISK_FULL = 112;
constexpr uint32_t ERROR_MOD_NOT_FOUND = 126;
constexpr uint32_t ERROR_PROC_NOT_FOUND = 127;
constexpr uint32_t ERROR_BAD_FILE_TYPE = 222;
constexpr uint32_t ERROR_FILE_TOO_LARGE = 223;
constexpr HRESULT hresultFromWin32(uint32_t code) {
    return code == 0 ? S_OK : hr((code & 0xFFFF) | 0x80070000u);
}
constexpr uint32_t facilityOf(HRESULT h) {
    return (static_cast<uint32_t>(h) >> 16) & 0x1FFF;
}
constexpr uint32_t FACILITY_WIN32 = 7;

// ---------------------------------------------------------------- GUID
struct GUID {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};

    friend constexpr bool operator==(const GUID& a, const GUID& b) {
        if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
        for (int i = 0; i < 8; ++i)
            if (a.data4[i] != b.data4[i]) return false;
        return true;
    }
    bool isNull() const { return *this == GUID{}; }
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const GUID&;
using REFCLSID = const GUID&;

// Reads "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in either case; the braces
// are required. Anything else gives nothing.
QELCOM_EXPORT std::optional<GUID> guidFromString(const QString& text);
// Upper case, in braces.
QELCOM_EXPORT QString guidToString(const GUID& guid);

// Compile-time GUID from its braces form, for interface and class tables.
consteval GUID makeGuid(const char (&s)[39]) {
    auto hex = [&](int pos, int digits) {
        uint64_t v = 0;
        for (int i = 0; i < digits; ++i) {
            const char c = s[pos + i];
            int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : throw "not a GUID";
            v = v * 16 + uint64_t(d);
        }
        return v;
    };
    if (s[0] != '{' || s[9] != '-' || s[14] != '-' || s[19] != '-' || s[24] != '-' || s[37] != '}')
        throw "not a GUID";
    GUID g;
    g.data1 = uint32_t(hex(1, 8));
    g.data2 = uint16_t(hex(10, 4));
    g.data3 = uint16_t(hex(15, 4));
    g.data4[0] = uint8_t(hex(20, 2));
    g.data4[1] = uint8_t(hex(22, 2));
    for (int i = 0; i < 6; ++i) g.data4[2 + i] = uint8_t(hex(25 + 2 * i, 2));
    return g;
}

// ---------------------------------------------------------------- task memory
// Memory handed across module boundaries: what one side allocates here, the
// other frees here (out strings and arrays of the platform interfaces).
QELCOM_EXPORT void* CoTaskMemAlloc(size_t size);
QELCOM_EXPORT void CoTaskMemFree(void* memory);

// ---------------------------------------------------------------- BSTR
// Length-prefixed (bytes, 32 bits) UTF-16, always null-terminated. A null
// BSTR is the empty string everywhere.
QELCOM_EXPORT BSTR SysAllocString(const OLECHAR* text);
QELCOM_EXPORT BSTR SysAllocStringLen(const OLECHAR* text, uint32_t length);
QELCOM_EXPORT void SysFreeString(BSTR text);
QELCOM_EXPORT uint32_t SysStringLen(BSTR text);

QELCOM_EXPORT BSTR bstrFromQString(const QString& text);
QELCOM_EXPORT QString qstringFromBstr(BSTR text);
// Windows-1252, the narrow code page of the modules.
QELCOM_EXPORT BSTR bstrFromCp1252(const QByteArray& text);
QELCOM_EXPORT QByteArray cp1252FromBstr(BSTR text);

// Owns one BSTR.
class QELCOM_EXPORT Bstr {
public:
    Bstr() = default;
    Bstr(const QString& text) : m_s(bstrFromQString(text)) {}
    Bstr(const char* text) : m_s(bstrFromQString(QString::fromUtf8(text))) {}
    Bstr(const Bstr& o) : m_s(o.m_s ? SysAllocStringLen(o.m_s, SysStringLen(o.m_s)) : nullptr) {}
    Bstr(Bstr&& o) noexcept : m_s(o.m_s) { o.m_s = nullptr; }
    Bstr& operator=(Bstr o) noexcept {
        std::swap(m_s, o.m_s);
        return *this;
    }
    ~Bstr() { SysFreeString(m_s); }
    static Bstr attach(BSTR s) {
        Bstr b;
        b.m_s = s;
        return b;
    }
    BSTR get() const { return m_s; }
    BSTR detach() {
        BSTR s = m_s;
        m_s = nullptr;
        return s;
    }
    BSTR* out() {
        SysFreeString(m_s);
        m_s = nullptr;
        return &m_s;
    }
    QString toQString() const { return qstringFromBstr(m_s); }
    uint32_t length() const { return SysStringLen(m_s); }

private:
    BSTR m_s = nullptr;
};

// ---------------------------------------------------------------- VARIANT
enum : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_INT = 22,
    VT_UINT = 23,
    VT_VOID = 24,
    VT_HRESULT = 25,
    VT_TYPEMASK = 0x0FFF,
    VT_BYREF = 0x4000,
};

struct IUnknown;
struct IDispatch;
struct VARIANT;

struct VARIANT {
    VARTYPE vt = VT_EMPTY;
    uint16_t reserved1 = 0, reserved2 = 0, reserved3 = 0;
    union {
        int8_t cVal;
        uint8_t bVal;
        int16_t iVal;
        uint16_t uiVal;
        int32_t lVal;
        uint32_t ulVal;
        int32_t intVal;
        uint32_t uintVal;
        float fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        int8_t* pcVal;
        uint8_t* pbVal;
        int16_t* piVal;
        uint16_t* puiVal;
        int32_t* plVal;
        uint32_t* pulVal;
        int32_t* pintVal;
        uint32_t* puintVal;
        float* pfltVal;
        double* pdblVal;
        VARIANT_BOOL* pboolVal;
        SCODE* pscode;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        VARIANT* pvarVal;
        void* byref;
        int64_t raw = 0;
    };
};
using VARIANTARG = VARIANT;

QELCOM_EXPORT void VariantInit(VARIANT* v);
// Frees the string or releases the object a VARIANT holds (not what a
// BYREF one points to) and leaves it empty.
QELCOM_EXPORT HRESULT VariantClear(VARIANT* v);
QELCOM_EXPORT HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
// Like VariantCopy, but a BYREF source gives the value it points to.
QELCOM_EXPORT HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src);
// Converts in the C locale. Numbers out of the target's range give
// DISP_E_OVERFLOW, impossible conversions DISP_E_TYPEMISMATCH; dest is left
// untouched on failure. dest may be src.
QELCOM_EXPORT HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, uint16_t flags,
                                        VARTYPE vt);
// The size in bytes of the value of one plain type; 0 for types not held.
QELCOM_EXPORT int variantValueSize(VARTYPE vt);
// "i4", "str", ... for messages and the command-line host.
QELCOM_EXPORT const char* vartypeName(VARTYPE vt);

// One line for a value, as the command-line host prints it: "i4 200",
// "bool True", "r4 0.9", "str \"a \\\"b\\\"\"", "object", "nothing", "empty".
QELCOM_EXPORT QString formatVariant(const VARIANT& v);

constexpr SCODE kParamNotFound = DISP_E_PARAMNOTFOUND;

// Owns one VARIANT.
class QELCOM_EXPORT Variant : public VARIANT {
public:
    Variant() = default;
    Variant(const VARIANT& v) { VariantCopy(this, &v); }
    Variant(const Variant& v) : VARIANT() { VariantCopy(this, &v); }
    Variant(Variant&& v) noexcept : VARIANT(v) { static_cast<VARIANT&>(v) = VARIANT(); }
    Variant& operator=(const Variant& v) {
        if (this != &v) VariantCopy(this, &v);
        return *this;
    }
    Variant& operator=(Variant&& v) noexcept {
        if (this != &v) {
            VariantClear(this);
            static_cast<VARIANT&>(*this) = v;
            static_cast<VARIANT&>(v) = VARIANT();
        }
        return *this;
    }
    ~Variant() { VariantClear(this); }

    static Variant fromI4(int32_t value);
    static Variant fromI2(int16_t value);
    static Variant fromR8(double value);
    static Variant fromR4(float value);
    static Variant fromBool(bool value);
    static Variant fromString(const QString& text);
    static Variant fromDispatch(IDispatch* object);  // AddRefs
    static Variant fromUnknown(IUnknown* object);    // AddRefs
    static Variant missing();                        // VT_ERROR, DISP_E_PARAMNOTFOUND
    static Variant byRef(VARIANT* target);           // BYREF|VARIANT
    // Takes over v (leaves it empty).
    static Variant attach(VARIANT& v);
    // Hands the value over (for out parameters) and leaves this empty.
    VARIANT detach() {
        VARIANT v = *this;
        static_cast<VARIANT&>(*this) = VARIANT();
        return v;
    }

    bool isMissing() const { return vt == VT_ERROR && scode == DISP_E_PARAMNOTFOUND; }
    // Converted copy; nothing when the conversion fails.
    std::optional<Variant> converted(VARTYPE to) const;
    QString toString() const;  // "" when not convertible
    int32_t toInt() const;     // 0 when not convertible
    bool toBool() const;
    double toDouble() const;
    VARIANT* out() {
        VariantClear(this);
        return this;
    }
};

}  // namespace qelcom
