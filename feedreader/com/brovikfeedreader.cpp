// The BrovikFeedReader module: FeedReader over the reader's logic, FeedItem
// (made only by the reader), and the type library.
#include "brovikfeedreader.h"

#include "collection.h"
#include "errorinfo.h"
#include "lateobjects.h"

namespace brovik {

using namespace qel::feedreader;

namespace {

Module& theModule();

// Writes text into *out as a BSTR. A null out pointer gives E_POINTER and writes nothing; every
// text getter here goes through this.
HRESULT give(const QString& text, BSTR* out) {
    if (!out) return E_POINTER;
    *out = bstrFromQString(text);
    return S_OK;
}

// Every parameter comes by reference, and a missing pointer reads as empty text.
QString textOf(BSTR* value) {
    return value ? qstringFromBstr(*value) : QString();
}

// Holds its own copy of one item's data, moved in at construction; each getter returns one field
// as a BSTR.
class FeedItem : public Object<Dispatch<_FeedItem>, SupportsErrorInfo> {
public:
    FeedItem(Module* m, FeedItemData data) : Object(m), m_data(std::move(data)) {}
    HRESULT get_URL(BSTR* value) override { return give(m_data.URL, value); }
    HRESULT get_Title(BSTR* value) override { return give(m_data.Title, value); }
    HRESULT get_Description(BSTR* value) override { return give(m_data.Description, value); }

private:
    FeedItemData m_data;
};

// The items collection: a FeedItem object per item, 1-based.
class ComItemList : public FeedItemList {
public:
    explicit ComItemList(Module* m) : m_module(m), m_collection(newCollection(m, 1)) {}
    // Each appended item becomes its own FeedItem and takes the next index of the collection.
    void append(const FeedItemData& item) override {
        ComPtr<FeedItem> object = makeObject<FeedItem>(m_module, item);
        m_collection->add(Variant::fromDispatch(object.get()));
    }
    ICollectionEdit* collection() const { return m_collection.get(); }

private:
    Module* m_module;
    ComPtr<ICollectionEdit> m_collection;
};

class FeedReader : public Object<Dispatch<_FeedReader>, SupportsErrorInfo> {
public:
    // The factory makes the core build its item lists as ComItemList, which get_FeedItems later
    // casts back to. m_objects supplies the core's late-bound helper objects.
    explicit FeedReader(Module* m)
        : Object(m), m_core(m_objects, [m] { return std::make_shared<ComItemList>(m); }) {}

    HRESULT ReadFeed(BSTR* sURL, BSTR* sUserName, BSTR* sPassWord, eFeedType* lType,
                     VARIANT_BOOL* bAllowHTML, VARIANT_BOOL* result) override {
        // result is checked first, so a null result leaves the core untouched.
        if (!result) return E_POINTER;
        // A missing lType means AutoDetect. Whatever type holds after the read is written back
        // when the caller passed lType, and a missing bAllowHTML counts as false.
        eFeedType type = lType ? *lType : AutoDetect;
        const bool ok = m_core.ReadFeed(textOf(sURL), textOf(sUserName), textOf(sPassWord), type,
                                        bAllowHTML && *bAllowHTML != VARIANT_FALSE);
        if (lType) *lType = type;
        *result = ok ? VARIANT_TRUE : VARIANT_FALSE;
        // A failed read still returns S_OK; the outcome is only in *result.
        return S_OK;
    }
    HRESULT get_LastHTTPStatus(int32_t* value) override {
        return give32(m_core.LastHTTPStatus, value);
    }
    HRESULT get_LastHTTPStatusText(BSTR* value) override {
        return give(m_core.LastHTTPStatusText, value);
    }
    HRESULT get_LastErrorCode(int32_t* value) override {
        return give32(m_core.LastErrorCode, value);
    }
    HRESULT get_LastErrorDesc(BSTR* value) override { return give(m_core.LastErrorDesc, value); }
    HRESULT get_ProxyUser(BSTR* value) override { return give(m_core.ProxyUser, value); }
    HRESULT get_ProxyPass(BSTR* value) override { return give(m_core.ProxyPass, value); }
    HRESULT put_ProxyUser(BSTR* value) override {
        // A null value pointer stores empty text; put_ProxyPass does the same.
        m_core.ProxyUser = textOf(value);
        return S_OK;
    }
    HRESULT put_ProxyPass(BSTR* value) override {
        m_core.ProxyPass = textOf(value);
        return S_OK;
    }
    HRESULT get_FeedType(eFeedType* value) override {
        if (!value) return E_POINTER;
        *value = m_core.FeedType;
        return S_OK;
    }
    HRESULT get_FeedTypeString(BSTR* value) override {
        return give(m_core.FeedTypeString(), value);
    }
    HRESULT get_FeedItems(ICollection** value) override {
        if (!value) return E_POINTER;
        // The cast relies on every list of the core coming from the factory given in the
        // constructor.
        const auto items = std::static_pointer_cast<ComItemList>(m_core.FeedItems());
        *value = nullptr;
        // When the core has no list, the caller gets a null collection and S_OK.
        if (items) {
            *value = items->collection();
            (*value)->AddRef();
        }
        return S_OK;
    }
    HRESULT StripHTML(BSTR* sString, BSTR* result) override {
        if (!result) return E_POINTER;
        *result = nullptr;
        try {
            return give(m_core.StripHTML(textOf(sString)), result);
        } catch (const RunTimeError& e) {
            // A script raises small numbers in the control facility.
            const HRESULT code = e.number >= 0
                                     ? HRESULT(0x800A0000u | (uint32_t(e.number) & 0xFFFFu))
                                     : HRESULT(e.number);
            // Records the source, description and interface as error info for the caller.
            return setErrorInfo(code, QStringLiteral("BrovikFeedReader.FeedReader"), e.description,
                                _FeedReader::kIid);
        }
    }
    HRESULT Clear() override {
        m_core.Clear();
        return S_OK;
    }

private:
    // Same null rule as give, for 32-bit values.
    static HRESULT give32(int32_t v, int32_t* out) {
        if (!out) return E_POINTER;
        *out = v;
        return S_OK;
    }
    // Declared before m_core so it is built before the core's constructor receives it.
    LateObjects m_objects;
    FeedReaderCore m_core;
};

// ---- type library

using R = _FeedReader;
using I = _FeedItem;
// Parameters follow the order of ReadFeed. Everything after sURL is optional with a default, so a
// script may pass only a URL; result becomes the call's return value.
constexpr ParamDesc kReadFeed[] = {
    {"sURL", {VT_BSTR}, ParamByRef},
    {"sUserName", {VT_BSTR}, ParamByRef | ParamOptional, defaultText("")},
    {"sPassWord", {VT_BSTR}, ParamByRef | ParamOptional, defaultText("")},
    {"lType", {VT_I4, "eFeedType"}, ParamByRef | ParamOptional, defaultInt(AutoDetect)},
    {"bAllowHTML", {VT_BOOL}, ParamByRef | ParamOptional, defaultInt(0)},
    {"result", {VT_BOOL}, ParamRetval}};
constexpr ParamDesc kLongGet[] = {{"value", {VT_I4}, ParamRetval}};
constexpr ParamDesc kTextGet[] = {{"value", {VT_BSTR}, ParamRetval}};
constexpr ParamDesc kTextPut[] = {{"value", {VT_BSTR}, ParamByRef}};
constexpr ParamDesc kTypeGet[] = {{"value", {VT_I4, "eFeedType"}, ParamRetval}};
constexpr ParamDesc kItemsGet[] = {{"value", {VT_DISPATCH, "ICollection"}, ParamRetval}};
constexpr ParamDesc kStrip[] = {{"sString", {VT_BSTR}, ParamByRef},
                                {"result", {VT_BSTR}, ParamRetval}};

// A getter and setter sharing one member ID make ProxyUser and ProxyPass single read-write
// properties. Each binding points at the interface method that serves its entry.
constexpr MemberDesc kReaderMembers[] = {
    {0x6003000B, MemberKind::Method, "ReadFeed", kReadFeed, &binding<&R::ReadFeed>},
    {0x68030008, MemberKind::Get, "LastHTTPStatus", kLongGet, &binding<&R::get_LastHTTPStatus>},
    {0x68030007, MemberKind::Get, "LastHTTPStatusText", kTextGet,
     &binding<&R::get_LastHTTPStatusText>},
    {0x68030006, MemberKind::Get, "LastErrorCode", kLongGet, &binding<&R::get_LastErrorCode>},
    {0x68030005, MemberKind::Get, "LastErrorDesc", kTextGet, &binding<&R::get_LastErrorDesc>},
    {0x68030004, MemberKind::Get, "ProxyUser", kTextGet, &binding<&R::get_ProxyUser>},
    {0x68030003, MemberKind::Get, "ProxyPass", kTextGet, &binding<&R::get_ProxyPass>},
    {0x68030004, MemberKind::Put, "ProxyUser", kTextPut, &binding<&R::put_ProxyUser>},
    {0x68030003, MemberKind::Put, "ProxyPass", kTextPut, &binding<&R::put_ProxyPass>},
    {0x68030002, MemberKind::Get, "FeedType", kTypeGet, &binding<&R::get_FeedType>},
    {0x68030001, MemberKind::Get, "FeedTypeString", kTextGet, &binding<&R::get_FeedTypeString>},
    {0x68030000, MemberKind::Get, "FeedItems", kItemsGet, &binding<&R::get_FeedItems>},
    {0x60030011, MemberKind::Method, "StripHTML", kStrip, &binding<&R::StripHTML>},
    {0x60030014, MemberKind::Method, "Clear", {}, &binding<&R::Clear>},
};
// These IDs belong to a different interface, so they may repeat numbers used by the reader's
// table.
constexpr MemberDesc kItemMembers[] = {
    {0x68030002, MemberKind::Get, "URL", kTextGet, &binding<&I::get_URL>},
    {0x68030001, MemberKind::Get, "Title", kTextGet, &binding<&I::get_Title>},
    {0x68030000, MemberKind::Get, "Description", kTextGet, &binding<&I::get_Description>},
};
constexpr unsigned kIfFlags = IfDual | IfHidden | IfNonExtensible | IfOleAutomation;
constexpr InterfaceDesc kReaderDesc = {"_FeedReader", R::kIid, kIfFlags, kReaderMembers};
constexpr InterfaceDesc kItemDesc = {"_FeedItem", I::kIid, kIfFlags, kItemMembers};

// Names and values come from the core's eFeedType, so the library shows the same values the code
// uses.
constexpr EnumMember kFeedTypes[] = {
    {"AutoDetect", AutoDetect}, {"RSS", RSS}, {"RDF", RDF}, {"Atom", Atom}};
constexpr EnumDesc kEnums[] = {{"eFeedType", kFeedTypes}};
constexpr const InterfaceDesc* kInterfaces[] = {&kReaderDesc, &kItemDesc};
constexpr CoclassInterface kReaderImpl[] = {{&kReaderDesc, ImplDefault}};
constexpr CoclassInterface kItemImpl[] = {{&kItemDesc, ImplDefault}};
// FeedItem is non-creatable, so scripts only get items through FeedItems.
constexpr CoclassDesc kCoclasses[] = {
    {"FeedReader", kFeedReaderClsid, kReaderImpl},
    {"FeedItem", kFeedItemClsid, kItemImpl, CoclassNonCreatable},
};

// Only FeedReader has a creator. FeedItem is registered with none, matching its non-creatable
// coclass.
constexpr ClassEntry kClasses[] = {
    {kFeedReaderClsid, &classCreator<FeedReader>, "BrovikFeedReader.FeedReader",
     "BrovikFeedReader.FeedReader", nullptr, "Apartment"},
    {kFeedItemClsid, nullptr, "BrovikFeedReader.FeedItem", "BrovikFeedReader.FeedItem", nullptr,
     "Apartment"},
};

}  // namespace

constexpr TypeLibDesc kTypeLib = {"BrovikFeedReader", kLibId,     1,     0, 1033, "", 0,
                                  kInterfaces,        kCoclasses, kEnums};
// Ties each interface to its member table above.
const InterfaceDesc& _FeedReader::typeDesc() {
    return kReaderDesc;
}
const InterfaceDesc& _FeedItem::typeDesc() {
    return kItemDesc;
}

namespace {
// The single module object, built from the class table and the type library; the entry points
// below serve it.
Module g_module(kClasses, &kTypeLib);
Module& theModule() {
    return g_module;
}
}  // namespace

}  // namespace brovik

// Exports the module's entry points over g_module. The name is reachable here because members of
// an unnamed namespace are visible in the enclosing namespace.
QELCOM_MODULE_ENTRY_POINTS(brovik::g_module)
