#pragma once
// Automation collections: Count, Item with the base the owner chooses
// (1 for the feed reader's items, 0 for the speech mode lists) and
// _NewEnum, whose enumerators (and their clones, each with its own place)
// walk the items as they were when it was made.

#include "dispatch.h"

#include <vector>

namespace qelcom {

struct ICollection : IDispatch {
    static constexpr GUID kIid = makeGuid("{3E1F9A52-7C4B-4D8E-A1F0-6B2C9D4E8F11}");
    using Base = IDispatch;
    static const InterfaceDesc& typeDesc();
    // DISPID 0 Item(VARIANT Index) -> VARIANT; 1 Count; -4 _NewEnum.
    virtual HRESULT Item(VARIANT index, VARIANT* item) = 0;
    virtual HRESULT get_Count(int32_t* count) = 0;
    virtual HRESULT get__NewEnum(IUnknown** out) = 0;
};

// The owner's side of a collection; not part of the dispatch interface.
struct ICollectionEdit : ICollection {
    static constexpr GUID kIid = makeGuid("{3E1F9A52-7C4B-4D8E-A1F0-6B2C9D4E8F12}");
    using Base = ICollection;
    virtual void add(const VARIANT& item) = 0;
    virtual void clear() = 0;
    virtual int32_t count() = 0;
    // Zero-based; null when out of range.
    virtual const VARIANT* at(int32_t index) = 0;
};

QELCOM_EXPORT ComPtr<ICollectionEdit> newCollection(Module* module, int32_t base);
// An enumerator over a copy of items.
QELCOM_EXPORT ComPtr<IEnumVARIANT> newEnumVariant(Module* module, std::vector<Variant> items);
// For collections of their own: items[index - base] into out, or DISP_E_BADINDEX.
QELCOM_EXPORT HRESULT collectionItem(const std::vector<Variant>& items, int32_t base,
                                     const VARIANT& index, VARIANT* out);

}  // namespace qelcom
