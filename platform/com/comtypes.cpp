/*
 * Supplies portable versions of the COM memory, GUID, BSTR and VARIANT routines, plus the Variant
 * wrapper built on them. A BSTR is one malloc block: a 4-byte byte count, then the UTF-16 text and
 * a terminating zero. The BSTR pointer points just past the count, so SysStringLen and
 * SysFreeString step back four bytes. Copying a VARIANT copies its string or AddRefs its
 * interface, and VariantClear frees or releases them. VariantChangeType first follows one level of
 * VT_BYREF through VariantCopyInd and then converts with changeType, writing the destination only
 * when the conversion succeeds.
 */
#include "comtypes.h"
#include "interfaces.h"
#include "cp1252.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace qelcom {

void* CoTaskMemAlloc(size_t size) {
    // A zero-size request still gets its own block, since malloc(0) may return null.
    return std::malloc(size ? size : 1);
}

void CoTaskMemFree(void* memory) {
    std::free(memory);
}

// ---------------------------------------------------------------- GUID

std::optional<GUID> guidFromString(const QString& text) {
    // Accepts only the braced 38-character form, with hyphens at 9, 14, 19 and 24 and hex digits
    // in either case. The 32 digits are read in order: 8 into data1, 4 into data2, 4 into data3,
    // then pairs into the eight data4 bytes. Values are built arithmetically, so host byte order
    // does not matter.
    if (text.size() != 38 || text[0] != u'{' || text[37] != u'}') return std::nullopt;
    static constexpr int kDash[] = {9, 14, 19, 24};
    uint8_t nibbles[32];
    int n = 0;
    for (int i = 1; i < 37; ++i) {
        const char16_t c = text[i].unicode();
        if (i == 9 || i == 14 || i == 19 || i == 24) {
            if (c != u'-') return std::nullopt;
            continue;
        }
        int d;
        if (c >= u'0' && c <= u'9')
            d = c - u'0';
        else if (c >= u'a' && c <= u'f')
            d = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            d = c - u'A' + 10;
        else
            return std::nullopt;
        nibbles[n++] = uint8_t(d);
    }
    (void)kDash;
    auto take = [&](int from, int count) {
        uint32_t v = 0;
        for (int i = 0; i < count; ++i) v = v * 16 + nibbles[from + i];
        return v;
    };
    GUID g;
    g.data1 = take(0, 8);
    g.data2 = uint16_t(take(8, 4));
    g.data3 = uint16_t(take(12, 4));
    for (int i = 0; i < 8; ++i) g.data4[i] = uint8_t(take(16 + 2 * i, 2));
    return g;
}

QString guidToString(const GUID& g) {
    char buf[40];
    // Writes the same braced form in uppercase hex (38 characters plus the terminator, inside the
    // 40-byte buffer), so guidFromString reads it back.
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.data1,
                  g.data2, g.data3, g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4],
                  g.data4[5], g.data4[6], g.data4[7]);
    return QString::fromLatin1(buf);
}

// ---------------------------------------------------------------- BSTR

BSTR SysAllocStringLen(const OLECHAR* text, uint32_t length) {
    // Caps length so that the byte count, 2 * length, cannot wrap in the 32-bit prefix and the
    // block size stays in range.
    if (length > (std::numeric_limits<uint32_t>::max() - 8) / 2) return nullptr;
    auto* block = static_cast<char*>(std::malloc(4 + size_t(length) * 2 + 2));
    if (!block) return nullptr;
    // The prefix holds the length in bytes; SysStringLen halves it back to characters.
    const uint32_t bytes = length * 2;
    std::memcpy(block, &bytes, 4);
    auto* s = reinterpret_cast<OLECHAR*>(block + 4);
    // Null text gives a zero-filled string of the requested length.
    if (text)
        std::memcpy(s, text, size_t(length) * 2);
    else
        std::memset(s, 0, size_t(length) * 2);
    // The extra terminator, which the prefix does not count, lets the result also serve as a
    // zero-terminated string.
    s[length] = 0;
    return s;
}

BSTR SysAllocString(const OLECHAR* text) {
    // Null text gives a null BSTR; otherwise the length runs to the first zero.
    if (!text) return nullptr;
    uint32_t n = 0;
    while (text[n]) ++n;
    return SysAllocStringLen(text, n);
}

void SysFreeString(BSTR text) {
    if (text) std::free(reinterpret_cast<char*>(text) - 4);
}

uint32_t SysStringLen(BSTR text) {
    if (!text) return 0;
    uint32_t bytes;
    std::memcpy(&bytes, reinterpret_cast<char*>(text) - 4, 4);
    return bytes / 2;
}

BSTR bstrFromQString(const QString& text) {
    // The length comes from size(), so embedded zeros are kept.
    return SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.utf16()), uint32_t(text.size()));
}

QString qstringFromBstr(BSTR text) {
    if (!text) return QString();
    // The length comes from the prefix, not the terminator, so embedded zeros survive.
    return QString(reinterpret_cast<const QChar*>(text), qsizetype(SysStringLen(text)));
}

BSTR bstrFromCp1252(const QByteArray& text) {
    return bstrFromQString(qel::fromCp1252(text));
}
QByteArray cp1252FromBstr(BSTR text) {
    return qel::toCp1252(qstringFromBstr(text));
}

// ---------------------------------------------------------------- VARIANT

void VariantInit(VARIANT* v) {
    if (v) *v = VARIANT();
}

HRESULT VariantClear(VARIANT* v) {
    // Frees the string or releases the interface the variant owns, then resets it to empty.
    // By-reference variants fall into the default branch and are only reset.
    if (!v) return E_POINTER;
    switch (v->vt) {
        case VT_BSTR:
            SysFreeString(v->bstrVal);
            break;
        case VT_DISPATCH:
        case VT_UNKNOWN:
            if (v->punkVal) v->punkVal->Release();
            break;
        default:
            break;
    }
    *v = VARIANT();
    return S_OK;
}

// The number of union bytes a value of vt fills, used to copy the target of a by-reference
// variant; 0 marks a type not handled here.
int variantValueSize(VARTYPE vt) {
    switch (vt) {
        case VT_I1:
        case VT_UI1:
            return 1;
        case VT_I2:
        case VT_UI2:
        case VT_BOOL:
            return 2;
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
        case VT_R4:
        case VT_ERROR:
            return 4;
        case VT_R8:
            return 8;
        case VT_BSTR:
        case VT_DISPATCH:
        case VT_UNKNOWN:
            return int(sizeof(void*));
        case VT_VARIANT:
            return int(sizeof(VARIANT));
        default:
            return 0;
    }
}

// Types VariantCopy can copy by value: empty, null and every sized scalar, string and interface
// type, but not an embedded VARIANT.
static bool knownPlainType(VARTYPE vt) {
    return vt == VT_EMPTY || vt == VT_NULL || (variantValueSize(vt) > 0 && vt != VT_VARIANT);
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
    if (!dest || !src) return E_POINTER;
    // Returning early here matters, because otherwise clearing dest below would free the very
    // string or interface being copied.
    if (dest == src) return S_OK;
    // A by-reference source is copied as the pointer alone, with no string copy or AddRef, so both
    // variants refer to the same storage.
    if (src->vt & VT_BYREF) {
        if ((src->vt & ~VT_BYREF) != VT_VARIANT && !knownPlainType(src->vt & ~VT_BYREF))
            return DISP_E_BADVARTYPE;
    } else if (!knownPlainType(src->vt)) {
        return DISP_E_BADVARTYPE;
    }
    // The copy is built before dest is cleared, so a failed string allocation leaves dest
    // unchanged.
    VARIANT copy = *src;
    if (src->vt == VT_BSTR && src->bstrVal) {
        copy.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
        if (!copy.bstrVal) return E_OUTOFMEMORY;
    } else if ((src->vt == VT_DISPATCH || src->vt == VT_UNKNOWN) && src->punkVal) {
        src->punkVal->AddRef();
    }
    VariantClear(dest);
    *dest = copy;
    return S_OK;
}

HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src) {
    if (!dest || !src) return E_POINTER;
    // Turns a by-reference variant into an owned copy of what it points to. For VT_BYREF|VT_I4
    // pointing at 7, four bytes go into plain's raw storage and dest ends up as VT_I4 7. For
    // VT_BYREF|VT_BSTR the string pointer is read and VariantCopy makes a new string.
    if (!(src->vt & VT_BYREF)) return VariantCopy(dest, src);
    if (!src->byref) return E_POINTER;
    const VARTYPE base = src->vt & ~VT_BYREF;
    if (base == VT_VARIANT) {
        if (src->pvarVal->vt & VT_BYREF) return DISP_E_BADVARTYPE;  // one level only
        return VariantCopy(dest, src->pvarVal);
    }
    const int size = variantValueSize(base);
    if (size == 0) return DISP_E_BADVARTYPE;
    VARIANT plain;
    plain.vt = base;
    std::memcpy(&plain.raw, src->byref, size_t(size));
    // plain only borrows the pointee and is never cleared; tmp takes the owned copy, and dest is
    // cleared only after that copy succeeds.
    VARIANT tmp;
    const HRESULT h = VariantCopy(&tmp, &plain);  // copies the string, AddRefs the object
    if (FAILED(h)) return h;
    VariantClear(dest);
    *dest = tmp;
    return S_OK;
}

// Short lowercase labels that formatVariant uses for types without their own text.
const char* vartypeName(VARTYPE vt) {
    switch (vt) {
        case VT_EMPTY:
            return "empty";
        case VT_NULL:
            return "null";
        case VT_I1:
            return "i1";
        case VT_I2:
            return "i2";
        case VT_I4:
            return "i4";
        case VT_INT:
            return "int";
        case VT_UI1:
            return "ui1";
        case VT_UI2:
            return "ui2";
        case VT_UI4:
            return "ui4";
        case VT_UINT:
            return "uint";
        case VT_R4:
            return "r4";
        case VT_R8:
            return "r8";
        case VT_BOOL:
            return "bool";
        case VT_BSTR:
            return "str";
        case VT_DISPATCH:
            return "dispatch";
        case VT_UNKNOWN:
            return "unknown";
        case VT_ERROR:
            return "error";
        case VT_VARIANT:
            return "variant";
        default:
            return "?";
    }
}

namespace {

// VT_BOOL counts as an integer, so numeric conversions read True as -1 and False as 0.
bool isInteger(VARTYPE vt) {
    switch (vt) {
        case VT_I1:
        case VT_I2:
        case VT_I4:
        case VT_INT:
        case VT_UI1:
        case VT_UI2:
        case VT_UI4:
        case VT_UINT:
        case VT_BOOL:
            return true;
        default:
            return false;
    }
}

int64_t integerOf(const VARIANT& v) {
    switch (v.vt) {
        case VT_I1:
            return v.cVal;
        case VT_I2:
            return v.iVal;
        case VT_I4:
        case VT_INT:
            return v.lVal;
        case VT_UI1:
            return v.bVal;
        case VT_UI2:
            return v.uiVal;
        case VT_UI4:
        case VT_UINT:
            return v.ulVal;
        case VT_BOOL:
            return v.boolVal ? -1 : 0;
        default:
            return 0;
    }
}

// Stores value in an integer type, or DISP_E_OVERFLOW.
HRESULT putInteger(VARIANT& out, VARTYPE vt, int64_t value) {
    // out is reset and given vt before the range check. On DISP_E_OVERFLOW it still holds a zeroed
    // value of the target type, but callers copy it to dest only on success. Example: 300 into
    // VT_UI1 overflows, while 255 fits.
    auto fits = [&](int64_t lo, int64_t hi) { return value >= lo && value <= hi; };
    out = VARIANT();
    out.vt = vt;
    switch (vt) {
        case VT_I1:
            if (!fits(INT8_MIN, INT8_MAX)) return DISP_E_OVERFLOW;
            out.cVal = int8_t(value);
            return S_OK;
        case VT_I2:
            if (!fits(INT16_MIN, INT16_MAX)) return DISP_E_OVERFLOW;
            out.iVal = int16_t(value);
            return S_OK;
        case VT_I4:
        case VT_INT:
            if (!fits(INT32_MIN, INT32_MAX)) return DISP_E_OVERFLOW;
            out.lVal = int32_t(value);
            return S_OK;
        case VT_UI1:
            if (!fits(0, UINT8_MAX)) return DISP_E_OVERFLOW;
            out.bVal = uint8_t(value);
            return S_OK;
        case VT_UI2:
            if (!fits(0, UINT16_MAX)) return DISP_E_OVERFLOW;
            out.uiVal = uint16_t(value);
            return S_OK;
        case VT_UI4:
        case VT_UINT:
            if (!fits(0, UINT32_MAX)) return DISP_E_OVERFLOW;
            out.ulVal = uint32_t(value);
            return S_OK;
        case VT_BOOL:
            // Any nonzero value becomes VARIANT_TRUE.
            out.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
            return S_OK;
        default:
            return DISP_E_TYPEMISMATCH;
    }
}

// Floating point to an integer type: rounded half to even, as the platform does.
HRESULT putRounded(VARIANT& out, VARTYPE vt, double value) {
    // Booleans skip rounding, so 0.4 becomes true; only exactly zero is false.
    if (vt == VT_BOOL) return putInteger(out, vt, value != 0.0 ? 1 : 0);
    // The bounds sit just inside the int64 range so the cast below is defined. std::nearbyint uses
    // the current rounding mode, which by default sends halves to even: 2.5 gives 2 and 3.5 gives
    // 4.
    if (std::isnan(value) || value >= 9.3e18 || value <= -9.3e18) return DISP_E_OVERFLOW;
    return putInteger(out, vt, int64_t(std::nearbyint(value)));
}

QString shortest(double value, bool single) {
    if (std::isnan(value)) return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    char buf[64];
    // std::to_chars without a precision gives the shortest text that reads back to the same value.
    // single narrows to float first, so a VT_R4 holding 0.1 prints "0.1" rather than the double
    // expansion of that float.
    auto r = single ? std::to_chars(buf, buf + sizeof buf, float(value))
                    : std::to_chars(buf, buf + sizeof buf, value);
    return QString::fromLatin1(buf, r.ptr - buf);
}

// Parses text in the C locale: optional blanks, a decimal number.
std::optional<double> parseNumber(const QString& text, bool* integral, int64_t* asInteger) {
    // An exact 64-bit integer is tried first, so "9007199254740993" keeps every digit in
    // asInteger. A 20-digit value too big for int64 falls through to the double path as a
    // non-integral number. The whole text must be used, so "12abc" fails both parses.
    const QByteArray s = text.trimmed().toLatin1();
    if (s.isEmpty()) return std::nullopt;
    const char* b = s.constData();
    const char* e = b + s.size();
    const char* p = b;
    if (*p == '+') ++p;  // from_chars takes no plus sign
    if (p == e) return std::nullopt;
    int64_t i = 0;
    auto ri = std::from_chars(p, e, i);
    if (ri.ec == std::errc() && ri.ptr == e) {
        *integral = true;
        *asInteger = i;
        return double(i);
    }
    double d = 0;
    auto rd = std::from_chars(p, e, d, std::chars_format::general);
    if (rd.ptr != e) return std::nullopt;
    // An out-of-range result comes back as infinity, so changeType reports DISP_E_OVERFLOW rather
    // than a type mismatch.
    if (rd.ec == std::errc::result_out_of_range) {
        *integral = false;
        return std::numeric_limits<double>::infinity();  // reported as overflow
    }
    // Words such as "inf" or "nan" parse but are turned down here as not finite.
    if (rd.ec != std::errc() || !std::isfinite(d)) return std::nullopt;
    *integral = false;
    return d;
}

// in has already been dereferenced. The checks run in this order: same type copies; an empty
// target clears; null and error convert to nothing else; empty becomes zero or an empty string;
// interfaces convert only to each other through QueryInterface; then text targets; then numeric
// targets.
HRESULT changeType(VARIANT& out, const VARIANT& in, VARTYPE to) {
    const VARTYPE from = in.vt;
    if (from == to) return VariantCopy(&out, &in);
    if (to == VT_EMPTY) {
        out = VARIANT();
        return S_OK;
    }
    if (from == VT_NULL || to == VT_NULL || from == VT_ERROR || to == VT_ERROR)
        return DISP_E_TYPEMISMATCH;
    if (from == VT_EMPTY) {
        if (isInteger(to)) return putInteger(out, to, 0);
        out = VARIANT();
        out.vt = to;
        if (to == VT_R4 || to == VT_R8) return S_OK;  // raw is 0
        if (to == VT_BSTR) {
            // A zero-length BSTR, not a null one, so readers of bstrVal get a real empty string.
            out.bstrVal = SysAllocStringLen(u"", 0);
            return S_OK;
        }
        return DISP_E_TYPEMISMATCH;
    }
    if (from == VT_DISPATCH || from == VT_UNKNOWN) {
        if (to != VT_DISPATCH && to != VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
        out = VARIANT();
        out.vt = to;
        // A null interface converts to a null interface of the other kind.
        if (!in.punkVal) return S_OK;
        if (to == VT_UNKNOWN) {
            // QueryInterface writes straight into punkVal, and its HRESULT is returned unchanged.
            return in.punkVal->QueryInterface(IUnknown::kIid,
                                              reinterpret_cast<void**>(&out.punkVal));
        }
        void* p = nullptr;
        // A failed query for IDispatch gives a type mismatch and resets out to empty.
        if (FAILED(in.punkVal->QueryInterface(IDispatch::kIid, &p))) {
            out = VARIANT();
            return DISP_E_TYPEMISMATCH;
        }
        out.pdispVal = static_cast<IDispatch*>(p);
        return S_OK;
    }
    if (to == VT_DISPATCH || to == VT_UNKNOWN) return DISP_E_TYPEMISMATCH;

    if (to == VT_BSTR) {
        QString text;
        // Booleans become "True" or "False", integers decimal text and floats their shortest
        // round-trip form.
        if (from == VT_BOOL)
            text = in.boolVal ? QStringLiteral("True") : QStringLiteral("False");
        else if (isInteger(from))
            text = QString::number(integerOf(in));
        else if (from == VT_R4)
            text = shortest(in.fltVal, true);
        else if (from == VT_R8)
            text = shortest(in.dblVal, false);
        else
            return DISP_E_TYPEMISMATCH;
        out = VARIANT();
        out.vt = VT_BSTR;
        out.bstrVal = bstrFromQString(text);
        return S_OK;
    }

    // Numeric targets from a number or a text.
    bool integral = false;
    int64_t ival = 0;
    double dval = 0;
    if (isInteger(from)) {
        integral = true;
        ival = integerOf(in);
        dval = double(ival);
    } else if (from == VT_R4 || from == VT_R8) {
        dval = from == VT_R4 ? in.fltVal : in.dblVal;
    } else if (from == VT_BSTR) {
        const QString text = qstringFromBstr(in.bstrVal);
        // Text becomes a boolean from "True" or "False" in any case after trimming; otherwise it
        // is parsed as a number, so "0" gives false and "2" true.
        if (to == VT_BOOL) {
            const QString t = text.trimmed();
            if (t.compare(u"True", Qt::CaseInsensitive) == 0) return putInteger(out, to, 1);
            if (t.compare(u"False", Qt::CaseInsensitive) == 0) return putInteger(out, to, 0);
        }
        auto n = parseNumber(text, &integral, &ival);
        if (!n) return DISP_E_TYPEMISMATCH;
        dval = *n;
    } else {
        return DISP_E_TYPEMISMATCH;
    }
    // Exact integers go straight to the range check, and other values round half to even first:
    // "2.5" into VT_I4 gives 2, and "300" into VT_UI1 overflows.
    if (isInteger(to)) return integral ? putInteger(out, to, ival) : putRounded(out, to, dval);
    if (to == VT_R8) {
        // Non-finite text reaches here only as an out-of-range number, so it reports overflow. An
        // infinite float from a numeric source is stored as is.
        if (!std::isfinite(dval) && from == VT_BSTR) return DISP_E_OVERFLOW;
        out = VARIANT();
        out.vt = VT_R8;
        out.dblVal = dval;
        return S_OK;
    }
    if (to == VT_R4) {
        // A finite double beyond float's range overflows: 1e39 fails, while 3e38 narrows normally.
        if (std::isfinite(dval) && std::fabs(dval) > double(std::numeric_limits<float>::max()))
            return DISP_E_OVERFLOW;
        if (!std::isfinite(dval) && from == VT_BSTR) return DISP_E_OVERFLOW;
        out = VARIANT();
        out.vt = VT_R4;
        out.fltVal = float(dval);
        return S_OK;
    }
    return DISP_E_TYPEMISMATCH;
}

}  // namespace

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, uint16_t, VARTYPE vt) {
    if (!dest || !src) return E_POINTER;
    // Targets must be plain types; by-reference or array flags give DISP_E_BADVARTYPE. The flags
    // argument is not used.
    if (vt & ~VT_TYPEMASK) return DISP_E_BADVARTYPE;
    if (vt != VT_EMPTY && vt != VT_NULL && !knownPlainType(vt)) return DISP_E_BADVARTYPE;
    Variant plain;
    HRESULT h = VariantCopyInd(&plain, src);
    if (FAILED(h)) return h;
    VARIANT result;
    h = changeType(result, plain, vt);
    if (FAILED(h)) return h;
    // Converting into a temporary and clearing dest only on success leaves dest unchanged on
    // failure, and lets dest and src be the same variant.
    VariantClear(dest);
    *dest = result;
    return S_OK;
}

// ---------------------------------------------------------------- Variant

Variant Variant::fromI4(int32_t value) {
    Variant v;
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}
Variant Variant::fromI2(int16_t value) {
    Variant v;
    v.vt = VT_I2;
    v.iVal = value;
    return v;
}
Variant Variant::fromR8(double value) {
    Variant v;
    v.vt = VT_R8;
    v.dblVal = value;
    return v;
}
Variant Variant::fromR4(float value) {
    Variant v;
    v.vt = VT_R4;
    v.fltVal = value;
    return v;
}
Variant Variant::fromBool(bool value) {
    Variant v;
    v.vt = VT_BOOL;
    v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}
// Allocates a new BSTR that the Variant owns.
Variant Variant::fromString(const QString& text) {
    Variant v;
    v.vt = VT_BSTR;
    v.bstrVal = bstrFromQString(text);
    return v;
}
// The Variant takes its own reference and leaves the caller's untouched.
Variant Variant::fromDispatch(IDispatch* object) {
    Variant v;
    v.vt = VT_DISPATCH;
    v.pdispVal = object;
    if (object) object->AddRef();
    return v;
}
Variant Variant::fromUnknown(IUnknown* object) {
    Variant v;
    v.vt = VT_UNKNOWN;
    v.punkVal = object;
    if (object) object->AddRef();
    return v;
}
// VT_ERROR holding DISP_E_PARAMNOTFOUND is the COM convention for an omitted optional argument.
Variant Variant::missing() {
    Variant v;
    v.vt = VT_ERROR;
    v.scode = DISP_E_PARAMNOTFOUND;
    return v;
}
// Holds only the pointer, so the target must outlive the Variant; VariantClear does not reach
// through it.
Variant Variant::byRef(VARIANT* target) {
    Variant v;
    v.vt = VT_BYREF | VT_VARIANT;
    v.pvarVal = target;
    return v;
}
// Takes over whatever in owns and empties in, so the two never both own the same string or
// interface.
Variant Variant::attach(VARIANT& in) {
    Variant v;
    static_cast<VARIANT&>(v) = in;
    in = VARIANT();
    return v;
}

// A failed conversion gives nullopt, which the helpers below turn into an empty string, 0, false
// or 0.0.
std::optional<Variant> Variant::converted(VARTYPE to) const {
    Variant out;
    if (FAILED(VariantChangeType(&out, this, 0, to))) return std::nullopt;
    return out;
}
QString Variant::toString() const {
    auto v = converted(VT_BSTR);
    return v ? qstringFromBstr(v->bstrVal) : QString();
}
int32_t Variant::toInt() const {
    auto v = converted(VT_I4);
    return v ? v->lVal : 0;
}
bool Variant::toBool() const {
    auto v = converted(VT_BOOL);
    // After conversion boolVal is VARIANT_TRUE or VARIANT_FALSE, so the test is exact.
    return v && v->boolVal;
}
double Variant::toDouble() const {
    auto v = converted(VT_R8);
    return v ? v->dblVal : 0.0;
}

// Builds a short label of type and value. By-reference values show what they point to, errors show
// "error 0x" and eight uppercase hex digits, and strings are quoted with backslash, quote and
// newline escaped.
QString formatVariant(const VARIANT& in) {
    Variant v;
    if (FAILED(VariantCopyInd(&v, &in))) return QStringLiteral("?");
    switch (v.vt) {
        case VT_EMPTY:
            return QStringLiteral("empty");
        case VT_NULL:
            return QStringLiteral("null");
        case VT_DISPATCH:
        case VT_UNKNOWN:
            return v.punkVal ? QStringLiteral("object") : QStringLiteral("nothing");
        case VT_ERROR:
            return QStringLiteral("error 0x") +
                   QStringLiteral("%1").arg(uint32_t(v.scode), 8, 16, QLatin1Char('0')).toUpper();
        case VT_BSTR: {
            QString text = qstringFromBstr(v.bstrVal);
            text.replace(u'\\', QLatin1String("\\\\"))
                .replace(u'"', QLatin1String("\\\""))
                .replace(u'\n', QLatin1String("\\n"));
            return QStringLiteral("str \"") + text + u'"';
        }
        case VT_BOOL:
            return v.boolVal ? QStringLiteral("bool True") : QStringLiteral("bool False");
        default:
            // Other numeric types print their vartypeName label and converted text, for example
            // "r8 0.5" or "i4 42".
            return QString::fromLatin1(vartypeName(v.vt)) + u' ' + v.toString();
    }
}

}  // namespace qelcom
