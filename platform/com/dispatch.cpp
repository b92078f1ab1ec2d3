/*
 * Serves the table-driven side of IDispatch and a client helper that calls it. dispGetIDsOfNames
 * maps a member name and its parameter names to DISPIDs from an InterfaceDesc. dispInvoke picks
 * the row by DISPID and call flags, converts each DISPPARAMS argument into a slot laid out as the
 * binding's types expect, calls the bound thunk, copies converted by-ref VARIANTs back and turns
 * the thread's error information into DISP_E_EXCEPTION. invokeByName drives the same protocol from
 * the caller's side: DISPID lookup, reversed arguments and EXCEPINFO unpacking.
 */
#include "dispatch.h"
#include "errorinfo.h"

#include <vector>

namespace qelcom {

namespace {

// Compares ignoring case; a null name never matches.
bool nameIs(const OLECHAR* name, const char* ascii) {
    if (!name) return false;
    return QString::fromUtf16(name).compare(QLatin1String(ascii), Qt::CaseInsensitive) == 0;
}

// An Int default outside the 32-bit range becomes a double, e.g. 3000000000 gives VT_R8 3e9; any
// other kind gives an empty Variant.
Variant defaultOf(const DefaultValue& d) {
    switch (d.kind) {
        case DefaultValue::Int:
            if (d.i >= INT32_MIN && d.i <= INT32_MAX) return Variant::fromI4(int32_t(d.i));
            return Variant::fromR8(double(d.i));
        case DefaultValue::Real:
            return Variant::fromR8(d.r);
        case DefaultValue::Text:
            return Variant::fromString(QString::fromUtf8(d.s));
        default:
            return Variant();
    }
}

// A put looks only at Put rows. Otherwise the order is Method (for DISPATCH_METHOD), then Get (for
// method or get), then Method again for a get alone, so a plain get can still read a method; with
// METHOD|PROPERTYGET on a property, the Get row answers.
const MemberDesc* pickMember(const InterfaceDesc& desc, DISPID id, uint16_t flags) {
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF))
        return findMember(desc, id, MemberKind::Put);
    const MemberDesc* m = nullptr;
    if (flags & DISPATCH_METHOD) m = findMember(desc, id, MemberKind::Method);
    if (!m && (flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD)))
        m = findMember(desc, id, MemberKind::Get);
    if (!m && (flags & DISPATCH_PROPERTYGET)) m = findMember(desc, id, MemberKind::Method);
    return m;
}

// info must be non-null; the three BSTRs become owned by excep and are freed by whoever reads it,
// as invokeByName does.
void fillException(EXCEPINFO* excep, HRESULT code, IErrorInfo* info) {
    if (!excep) return;
    *excep = EXCEPINFO();
    excep->scode = code;
    info->GetSource(&excep->bstrSource);
    info->GetDescription(&excep->bstrDescription);
    info->GetHelpFile(&excep->bstrHelpFile);
    info->GetHelpContext(&excep->dwHelpContext);
}

}  // namespace

HRESULT dispGetIDsOfNames(const InterfaceDesc& desc, OLECHAR** names, uint32_t count, DISPID* ids) {
    if (!names || !ids || count == 0) return E_INVALIDARG;
    // Preset so every name that finds no match reports DISPID_UNKNOWN.
    for (uint32_t i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    const MemberDesc* member = nullptr;
    // A matching Put row is remembered, but the search goes on so a Get or Method row of the same
    // name takes its place; a name with only a Put row uses that row.
    for (const MemberDesc& m : desc.members) {
        if (nameIs(names[0], m.name)) {
            member = &m;
            if (m.kind != MemberKind::Put) break;  // a get or method names the parameters
        }
    }
    if (!member) return DISP_E_UNKNOWNNAME;
    ids[0] = member->id;
    HRESULT result = S_OK;
    // A parameter's DISPID is its zero-based position; names {"Move", "y"} against parameters (x,
    // y) give {Move's id, 1}.
    for (uint32_t i = 1; i < count; ++i) {
        for (size_t p = 0; p < member->params.size(); ++p)
            if (nameIs(names[i], member->params[p].name)) ids[i] = DISPID(p);
        // One unknown parameter name makes the whole result DISP_E_UNKNOWNNAME, while the known
        // ids stay filled in.
        if (ids[i] == DISPID_UNKNOWN) result = DISP_E_UNKNOWNNAME;
    }
    return result;
}

HRESULT dispInvoke(const InterfaceDesc& desc, IDispatch* self, DISPID id, uint16_t flags,
                   DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep, uint32_t* argErr) {
    DISPPARAMS none;
    if (!params) params = &none;
    // Rejects counts without their arrays, and more named arguments than arguments.
    if ((params->cArgs && !params->rgvarg) || (params->cNamedArgs && !params->rgdispidNamedArgs) ||
        params->cNamedArgs > params->cArgs)
        return E_INVALIDARG;
    const MemberDesc* member = pickMember(desc, id, flags);
    if (!member || !member->binding) return DISP_E_MEMBERNOTFOUND;

    const bool put = member->kind == MemberKind::Put;
    // The only named argument accepted is DISPID_PROPERTYPUT, and only on a put.
    for (uint32_t n = 0; n < params->cNamedArgs; ++n)
        if (!put || params->rgdispidNamedArgs[n] != DISPID_PROPERTYPUT) return DISP_E_NONAMEDARGS;

    const auto decl = member->params;
    // A trailing retval parameter is never passed by the caller, so fewer arguments than inCount
    // are allowed (optionals) but more are rejected.
    const bool hasRetval = !decl.empty() && (decl.back().flags & ParamRetval);
    const size_t inCount = decl.size() - (hasRetval ? 1 : 0);
    if (params->cArgs > inCount) return DISP_E_BADPARAMCOUNT;
    // The table row and the C++ binding must agree on arity; a mismatch gives E_UNEXPECTED without
    // touching argErr.
    if (member->binding->argc != int(decl.size())) return E_UNEXPECTED;

    // The three vectors are sized once and never grow, so slots pointing into temps stay valid
    // through the call.
    std::vector<Variant> temps(decl.size());
    std::vector<void*> argSlots(decl.size(), nullptr);
    std::vector<std::pair<VARIANT*, Variant*>> writeBack;
    // Records the failing argument's position in rgvarg, not in the declaration.
    auto fail = [&](HRESULT h, uint32_t index) {
        if (argErr) *argErr = index;
        return h;
    };

    for (size_t i = 0; i < inCount; ++i) {
        const ParamDesc& p = decl[i];
        const bool byRef = p.flags & ParamByRef;
        const VARTYPE vt = p.type.vt;
        if (member->binding->types[i] != (vt | (byRef ? VT_BYREF : 0))) return E_UNEXPECTED;
        // rgvarg holds arguments last-first: with three arguments, parameter 0 is rgvarg[2] and
        // parameter 2 is rgvarg[0].
        const uint32_t index = uint32_t(params->cArgs - 1 - i);  // where it stands in rgvarg
        VARIANT* arg = i < params->cArgs ? &params->rgvarg[index] : nullptr;
        // An absent trailing argument and a VT_ERROR placeholder carrying DISP_E_PARAMNOTFOUND
        // both count as missing.
        const bool missing = !arg || (arg->vt == VT_ERROR && arg->scode == DISP_E_PARAMNOTFOUND);
        Variant& temp = temps[i];

        if (missing) {
            if (!(p.flags & ParamOptional))
                return arg ? fail(DISP_E_PARAMNOTOPTIONAL, index) : DISP_E_PARAMNOTOPTIONAL;
            // A VARIANT parameter without a default receives the "missing" marker; a typed one
            // receives its default, or an empty value, converted to its type.
            Variant value = p.def.kind != DefaultValue::None ? defaultOf(p.def) : Variant();
            if (vt == VT_VARIANT) {
                temp = p.def.kind != DefaultValue::None ? value : Variant::missing();
            } else {
                const HRESULT h = VariantChangeType(&temp, &value, 0, vt);
                if (FAILED(h)) return E_UNEXPECTED;  // a table whose default does not fit
            }
            // VARIANT parameters get the whole VARIANT, typed ones the raw value storage, matching
            // how ArgCast reads each slot.
            argSlots[i] = vt == VT_VARIANT ? static_cast<void*>(static_cast<VARIANT*>(&temp))
                                           : static_cast<void*>(&temp.raw);
            continue;
        }

        if (vt == VT_VARIANT) {
            // The callee writes straight into the caller's VARIANT.
            if (byRef && arg->vt == (VT_BYREF | VT_VARIANT)) {
                if (!arg->pvarVal) return fail(E_POINTER, index);
                argSlots[i] = arg->pvarVal;
            } else if (byRef) {
                const HRESULT h = VariantCopyInd(&temp, arg);
                if (FAILED(h)) return fail(h, index);
                argSlots[i] = static_cast<VARIANT*>(&temp);
            } else {
                argSlots[i] = arg;  // by value: the callee reads it, as given
            }
            continue;
        }

        // An exact BYREF|type match hands over the caller's own pointer, so the callee writes in
        // place.
        if (byRef && arg->vt == (VT_BYREF | vt)) {
            if (!arg->byref) return fail(E_POINTER, index);
            argSlots[i] = arg->byref;
            continue;
        }
        // A BYREF VARIANT for a typed by-ref parameter is converted in now and written back after
        // the call, in the declared type.
        if (byRef && arg->vt == (VT_BYREF | VT_VARIANT)) {
            if (!arg->pvarVal) return fail(E_POINTER, index);
            const HRESULT h = VariantChangeType(&temp, arg->pvarVal, 0, vt);
            if (FAILED(h)) return fail(h == DISP_E_OVERFLOW ? h : DISP_E_TYPEMISMATCH, index);
            writeBack.push_back({arg->pvarVal, &temp});
            argSlots[i] = &temp.raw;
            continue;
        }
        // Other by-ref types are rejected rather than converted.
        if (byRef && (arg->vt & VT_BYREF)) return fail(DISP_E_TYPEMISMATCH, index);
        const HRESULT h = VariantChangeType(&temp, arg, 0, vt);
        // Every conversion failure except overflow is reported as a type mismatch.
        if (FAILED(h)) return fail(h == DISP_E_OVERFLOW ? h : DISP_E_TYPEMISMATCH, index);
        argSlots[i] = &temp.raw;
    }

    Variant* ret = nullptr;
    if (hasRetval) {
        const ParamDesc& p = decl.back();
        // The retval must be bound as a pointer to its declared type.
        if (member->binding->types[inCount] != (p.type.vt | VT_BYREF)) return E_UNEXPECTED;
        ret = &temps[inCount];
        if (p.type.vt == VT_VARIANT) {
            argSlots[inCount] = static_cast<VARIANT*>(ret);
        } else {
            // Setting vt first makes the temporary a typed VARIANT around whatever the callee
            // writes into raw.
            ret->vt = p.type.vt;
            argSlots[inCount] = &ret->raw;
        }
    }

    // Clears any stale error info so only what the member sets is reported.
    SetErrorInfo(0, nullptr);
    const HRESULT h = member->binding->call(self, argSlots.data());
    // Runs whether or not the call failed; each target is cleared, takes the temporary's contents,
    // and the temporary is reset so it no longer holds what was moved out.
    for (auto& [target, value] : writeBack) {
        VariantClear(target);
        *static_cast<VARIANT*>(target) = *value;
        static_cast<VARIANT&>(*value) = VARIANT();
    }
    if (FAILED(h)) {
        ComPtr<IErrorInfo> info;
        // GetErrorInfo empties the thread's slot as it hands the info over.
        if (GetErrorInfo(0, info.out()) == S_OK && info) {
            fillException(excep, h, info.get());
            return DISP_E_EXCEPTION;
        }
        return h;
    }
    // A non-null result is cleared even when the member has no retval, and then takes the retval's
    // contents.
    if (result) {
        VariantClear(result);
        if (ret) {
            *result = *ret;
            static_cast<VARIANT&>(*ret) = VARIANT();
        }
    }
    return h;
}

HRESULT dispIdOf(IDispatch* object, const QString& name, DISPID* id) {
    if (!object || !id) return E_POINTER;
    Bstr n(name);
    // riid is passed as a null GUID and the locale as 0.
    OLECHAR* names[] = {n.get() ? n.get() : const_cast<OLECHAR*>(u"")};
    return object->GetIDsOfNames(GUID(), names, 1, 0, id);
}

CallResult invokeByName(IDispatch* object, const QString& name, uint16_t flags,
                        QList<Variant> args) {
    CallResult r;
    DISPID id;
    r.hr = dispIdOf(object, name, &id);
    if (FAILED(r.hr)) {
        r.scode = r.hr;
        return r;
    }
    std::vector<VARIANT> reversed;
    // rgvarg wants the last argument first: (a, b, c) becomes [c, b, a].
    for (qsizetype i = args.size() - 1; i >= 0; --i) reversed.push_back(args[i]);
    DISPID putId = DISPID_PROPERTYPUT;
    DISPPARAMS params;
    params.rgvarg = reversed.data();
    params.cArgs = uint32_t(reversed.size());
    // The named DISPID_PROPERTYPUT argument is rgvarg[0], which is the last argument in natural
    // order.
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        params.rgdispidNamedArgs = &putId;
        params.cNamedArgs = 1;
    }
    // excep is read only when Invoke returns DISP_E_EXCEPTION.
    EXCEPINFO excep;
    r.hr = object->Invoke(id, GUID(), 0, flags, &params, r.value.out(), &excep, &r.argErr);
    r.scode = r.hr;
    // scode becomes the member's own code, and the BSTRs are freed after being turned into
    // QStrings.
    if (r.hr == DISP_E_EXCEPTION) {
        r.scode = excep.scode;
        r.source = qstringFromBstr(excep.bstrSource);
        r.description = qstringFromBstr(excep.bstrDescription);
        SysFreeString(excep.bstrSource);
        SysFreeString(excep.bstrDescription);
        SysFreeString(excep.bstrHelpFile);
    }
    // args' own values (the by-ref targets they point to) were updated in place.
    return r;
}

}  // namespace qelcom
