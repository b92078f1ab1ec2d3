#pragma once
// Dispatch from type library tables.
//
// A dual interface is a C++ class deriving from IDispatch with its members in
// vtable order, its kIid, `using Base = IDispatch;` and a static typeDesc()
// returning its InterfaceDesc. An object implements it by deriving from
// Object<Dispatch<IMine>, ...>: Dispatch<> answers GetIDsOfNames, Invoke and
// GetTypeInfo from the table, and Invoke calls the C++ member named by each
// row's binding (`&binding<&IMine::Member>`).
//
// A pure dispatch interface works the same way: its C++ class has no members
// of its own, and the bindings name members of the implementing class.

#include "typelib.h"

#include <QList>
#include <initializer_list>
#include <type_traits>
#include <utility>

namespace qelcom {

struct Binding {
    // self is the object as the IDispatch it was invoked through.
    HRESULT (*call)(IDispatch* self, void* const* argSlots);
    int argc;
    const VARTYPE* types;  // per argument; VT_BYREF marks a pointer
};

namespace detail {

template <class T, class = void>
struct VtOf {
    static constexpr VARTYPE value = VT_VOID;  // not usable in dispatch
};
template <>
struct VtOf<int8_t> {
    static constexpr VARTYPE value = VT_I1;
};
template <>
struct VtOf<uint8_t> {
    static constexpr VARTYPE value = VT_UI1;
};
template <>
struct VtOf<int16_t> {
    static constexpr VARTYPE value = VT_I2;
};
template <>
struct VtOf<uint16_t> {
    static constexpr VARTYPE value = VT_UI2;
};
template <>
struct VtOf<int32_t> {
    static constexpr VARTYPE value = VT_I4;
};
template <>
struct VtOf<uint32_t> {
    static constexpr VARTYPE value = VT_UI4;
};
template <>
struct VtOf<float> {
    static constexpr VARTYPE value = VT_R4;
};
template <>
struct VtOf<double> {
    static constexpr VARTYPE value = VT_R8;
};
template <>
struct VtOf<VARIANT_BOOL> {
    static constexpr VARTYPE value = VT_BOOL;
};
template <>
struct VtOf<BSTR> {
    static constexpr VARTYPE value = VT_BSTR;
};
template <>
struct VtOf<VARIANT> {
    static constexpr VARTYPE value = VT_VARIANT;
};
template <>
struct VtOf<IUnknown*> {
    static constexpr VARTYPE value = VT_UNKNOWN;
};
template <>
struct VtOf<IDispatch*> {
    static constexpr VARTYPE value = VT_DISPATCH;
};
// Enumerations are 32-bit values.
template <class T>
struct VtOf<
    T, std::enable_if_t<std::is_enum_v<T> && !std::is_same_v<T, VARIANT_BOOL> && sizeof(T) == 4>> {
    static constexpr VARTYPE value = VT_I4;
};
// A pointer to any of them is BYREF; an interface pointer out (an object
// result) may name the interface itself.
template <class T>
struct VtOf<T*, std::enable_if_t<VtOf<T>::value != VT_VOID>> {
    static constexpr VARTYPE value = VtOf<T>::value | VT_BYREF;
};
template <class I>
struct VtOf<I**, std::enable_if_t<std::is_base_of_v<IUnknown, I> && !std::is_same_v<I, IUnknown> &&
                                  !std::is_same_v<I, IDispatch>>> {
    static constexpr VARTYPE value =
        (std::is_base_of_v<IDispatch, I> ? VT_DISPATCH : VT_UNKNOWN) | VT_BYREF;
};

// A slot points at the value's storage; a by-ref argument is that pointer.
template <class T>
struct ArgCast {
    static T get(void* p) {
        if constexpr ((VtOf<T>::value & VT_BYREF) != 0)
            return static_cast<T>(p);
        else
            return *static_cast<T*>(p);
    }
};

template <auto F>
struct Thunk;
template <class C, class... A, HRESULT (C::*F)(A...)>
struct Thunk<F> {
    static_assert(std::is_base_of_v<IDispatch, C>, "bound members belong to a dispatch class");
    static HRESULT call(IDispatch* self, void* const* argSlots) {
        return callWith(static_cast<C*>(self), argSlots, std::index_sequence_for<A...>{});
    }
    template <size_t... I>
    static HRESULT callWith(C* object, void* const* argSlots, std::index_sequence<I...>) {
        (void)argSlots;
        return (object->*F)(ArgCast<A>::get(argSlots[I])...);
    }
    static constexpr VARTYPE types[] = {VtOf<A>::value..., VT_EMPTY};
    static constexpr int argc = int(sizeof...(A));
};

}  // namespace detail

// The binding of one C++ member function: `&binding<&IMine::Member>`.
template <auto F>
inline constexpr Binding binding = {&detail::Thunk<F>::call, detail::Thunk<F>::argc,
                                    detail::Thunk<F>::types};

// The table-driven parts of IDispatch.
QELCOM_EXPORT HRESULT dispGetIDsOfNames(const InterfaceDesc& desc, OLECHAR** names, uint32_t count,
                                        DISPID* ids);
// Arguments in reverse order; a put's value is the named DISPID_PROPERTYPUT
// argument; missing optionals take their defaults; each argument is
// converted to its declared type (by-ref: BYREF|type in place, BYREF|VARIANT
// converted in and written back in the declared type, a plain value through
// a temporary). A member failing with error information gives
// DISP_E_EXCEPTION with its code and text in excep.
QELCOM_EXPORT HRESULT dispInvoke(const InterfaceDesc& desc, IDispatch* self, DISPID id,
                                 uint16_t flags, DISPPARAMS* params, VARIANT* result,
                                 EXCEPINFO* excep, uint32_t* argErr);

template <class I>
class Dispatch : public I {
public:
    HRESULT GetTypeInfoCount(uint32_t* count) override {
        if (!count) return E_POINTER;
        *count = 1;
        return S_OK;
    }
    HRESULT GetTypeInfo(uint32_t index, LCID, ITypeInfo** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (index != 0) return DISP_E_BADINDEX;
        *out = typeInfoOf(I::typeDesc()).detach();
        return S_OK;
    }
    HRESULT GetIDsOfNames(REFIID, OLECHAR** names, uint32_t count, LCID, DISPID* ids) override {
        return dispGetIDsOfNames(I::typeDesc(), names, count, ids);
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excep, uint32_t* argErr) override {
        return dispInvoke(I::typeDesc(), static_cast<IDispatch*>(this), id, flags, params, result,
                          excep, argErr);
    }
};

// ---------------------------------------------------------------- client side

struct CallResult {
    HRESULT hr = S_OK;   // what Invoke returned
    SCODE scode = S_OK;  // the member's own code when hr is DISP_E_EXCEPTION, else hr
    QString source;
    QString description;
    uint32_t argErr = 0;
    Variant value;
    bool ok() const { return SUCCEEDED(hr); }
};

QELCOM_EXPORT HRESULT dispIdOf(IDispatch* object, const QString& name, DISPID* id);
// Calls a member by name. args in their natural order (the helper reverses
// them); for DISPATCH_PROPERTYPUT the last is the value.
QELCOM_EXPORT CallResult invokeByName(IDispatch* object, const QString& name, uint16_t flags,
                                      QList<Variant> args = {});
inline CallResult call(IDispatch* object, const QString& name, QList<Variant> args = {}) {
    return invokeByName(object, name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, std::move(args));
}
inline CallResult getProperty(IDispatch* object, const QString& name) {
    return invokeByName(object, name, DISPATCH_PROPERTYGET);
}
inline CallResult putProperty(IDispatch* object, const QString& name, const Variant& value) {
    return invokeByName(object, name, DISPATCH_PROPERTYPUT, {value});
}

}  // namespace qelcom
