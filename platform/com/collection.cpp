/*
 * Implements automation collections and their enumerators on top of the Object and Dispatch
 * helpers. Collection keeps its items in a vector of Variant and answers Item through
 * collectionItem, which shifts the index by the owner's base. _NewEnum passes a copy of that
 * vector to newEnumVariant. Each EnumVariant holds a shared const pointer to the copy plus its own
 * position, so clones share the items but move independently. Later edits to the collection do not
 * reach an enumerator that already exists. The kMembers table maps dispatch ids and parameter
 * shapes onto the ICollection methods for IDispatch callers.
 */
#include "collection.h"

#include <memory>

namespace qelcom {

namespace {

using Items = std::shared_ptr<const std::vector<Variant>>;

class EnumVariant final : public Object<IEnumVARIANT> {
public:
    EnumVariant(Module* m, Items items, size_t position)
        : Object(m), m_items(std::move(items)), m_position(position) {}

    HRESULT Next(ULONG count, VARIANT* out, ULONG* fetched) override {
        // Copies up to count items from the current position. Asking for several items needs
        // fetched to report how many came back, hence E_INVALIDARG. With three items, position 1
        // and count 5, items 1 and 2 are copied, fetched is 2 and the result is S_FALSE.
        if (fetched) *fetched = 0;
        if (count && !out) return E_POINTER;
        if (count > 1 && !fetched) return E_INVALIDARG;
        ULONG n = 0;
        while (n < count && m_position < m_items->size()) {
            // Our VARIANTs always start empty, so what a reused one held is freed.
            VariantCopy(&out[n], &(*m_items)[m_position]);
            ++n;
            ++m_position;
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        // m_position never goes past size, so left cannot wrap. Skipping past the end stops at the
        // end and returns S_FALSE.
        const size_t left = m_items->size() - m_position;
        m_position += std::min<size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        m_position = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumVARIANT** out) override {
        if (!out) return E_POINTER;
        *out = makeObject<EnumVariant>(module(), m_items, m_position).detach();
        return S_OK;
    }

private:
    Items m_items;
    size_t m_position;
};

class Collection final : public Object<Dispatch<ICollectionEdit>> {
public:
    Collection(Module* m, int32_t base) : Object(m), m_base(base) {}

    HRESULT Item(VARIANT index, VARIANT* item) override {
        return collectionItem(m_items, m_base, index, item);
    }
    HRESULT get_Count(int32_t* count) override {
        if (!count) return E_POINTER;
        *count = int32_t(m_items.size());
        return S_OK;
    }
    HRESULT get__NewEnum(IUnknown** out) override {
        if (!out) return E_POINTER;
        *out = newEnumVariant(module(), m_items).detach();
        return S_OK;
    }
    // These owner-side edits change only this vector; enumerators already handed out keep their
    // copy.
    void add(const VARIANT& item) override { m_items.emplace_back(item); }
    void clear() override { m_items.clear(); }
    int32_t count() override { return int32_t(m_items.size()); }
    const VARIANT* at(int32_t index) override {
        return index >= 0 && size_t(index) < m_items.size() ? &m_items[size_t(index)] : nullptr;
    }

private:
    // The index a script uses for the first item: with base 1, Item(1) returns m_items[0].
    int32_t m_base;
    std::vector<Variant> m_items;
};

constexpr ParamDesc kItemParams[] = {{"Index", {VT_VARIANT}}, {"Item", {VT_VARIANT}, ParamRetval}};
constexpr ParamDesc kCountParams[] = {{"Count", {VT_I4}, ParamRetval}};
constexpr ParamDesc kNewEnumParams[] = {{"Enum", {VT_UNKNOWN}, ParamRetval}};
// Item takes DISPID_VALUE, so it is the default member. _NewEnum is hidden and uses
// DISPID_NEWENUM, the id For Each looks up.
constexpr MemberDesc kMembers[] = {
    {DISPID_VALUE, MemberKind::Method, "Item", kItemParams, &binding<&ICollection::Item>},
    {1, MemberKind::Get, "Count", kCountParams, &binding<&ICollection::get_Count>},
    {DISPID_NEWENUM, MemberKind::Get, "_NewEnum", kNewEnumParams,
     &binding<&ICollection::get__NewEnum>, MemberHidden},
};
constexpr InterfaceDesc kCollectionDesc = {"ICollection", ICollection::kIid,
                                           IfDual | IfOleAutomation, kMembers};

}  // namespace

const InterfaceDesc& ICollection::typeDesc() {
    return kCollectionDesc;
}

ComPtr<ICollectionEdit> newCollection(Module* module, int32_t base) {
    return ComPtr<ICollectionEdit>(makeObject<Collection>(module, base).get());
}

ComPtr<IEnumVARIANT> newEnumVariant(Module* module, std::vector<Variant> items) {
    auto shared = std::make_shared<const std::vector<Variant>>(std::move(items));
    return ComPtr<IEnumVARIANT>(makeObject<EnumVariant>(module, shared, 0).get());
}

HRESULT collectionItem(const std::vector<Variant>& items, int32_t base, const VARIANT& index,
                       VARIANT* out) {
    if (!out) return E_POINTER;
    Variant i;
    // The index is first coerced to a 32-bit integer, so the string "2" or the double 2.4 works
    // too. A value too large for 32 bits reports DISP_E_BADINDEX; any other conversion failure
    // reports a type mismatch.
    const HRESULT h = VariantChangeType(&i, &index, 0, VT_I4);
    if (FAILED(h)) return h == DISP_E_OVERFLOW ? DISP_E_BADINDEX : DISP_E_TYPEMISMATCH;
    // The subtraction is done in 64 bits so that extreme indexes or bases cannot overflow. With
    // base 1 and three items, index 3 gives at 2, the last item, and index 0 gives -1, which
    // fails.
    const int64_t at = int64_t(i.lVal) - base;
    if (at < 0 || at >= int64_t(items.size())) return DISP_E_BADINDEX;
    // out is initialised, not cleared, before the copy is written into it.
    VariantInit(out);
    return VariantCopy(out, &items[size_t(at)]);
}

}  // namespace qelcom
