// The HTTP request (under its four ProgIDs), XML document and regular-
// expression objects over the engines. Pure dispatch interfaces; a failing
// engine call becomes the object's error number and text.
#include "collection.h"
#include "errorinfo.h"
#include "httprequest.h"
#include "regexp.h"
#include "xmldocument.h"

#include <optional>

namespace qelauto {

using namespace qelcom;
using qel::automation::Error;

namespace {

// Declared before its definition at the end so that Node, NodeList and Document can create child
// objects in the same module before g_module is defined.
Module& theModule();

// Writes the text as a new BSTR that the caller then owns. The only failure is a null out-pointer.
// Callers inside guarded lambdas drop this return value, so they check the pointer themselves
// before calling.
HRESULT give(const QString& text, BSTR* out) {
    if (!out) return E_POINTER;
    *out = bstrFromQString(text);
    return S_OK;
}

// Script errors are reported in the control facility, as the script engine's.
HRESULT fail(const Error& e, const char* source) {
    HRESULT code = e.number;
    // A non-negative number is a script error number: its low 16 bits go into the 0x800A facility,
    // so 5 becomes 0x800A0005. A negative number is already a failing HRESULT, such as one built
    // by win32Error, and passes unchanged. The source and description go to setErrorInfo with the
    // code, and its result is returned.
    if (code >= 0) code = HRESULT(0x800A0000u | (uint32_t(code) & 0xFFFFu));
    return setErrorInfo(code, QString::fromLatin1(source), e.description);
}

// Runs f and turns an automation Error thrown by an engine into the COM failure built by fail; no
// other exception type is caught here. Anything f wrote before throwing stays written, which is
// why callers null their out-pointers first.
template <typename F>
HRESULT guarded(const char* source, F&& f) {
    try {
        f();
        return S_OK;
    } catch (const Error& e) {
        return fail(e, source);
    }
}

// An omitted optional argument and an empty variant both give an empty string. Any other value
// goes through Variant's string conversion.
QString optionalText(const VARIANT& v) {
    const Variant value(v);
    return value.isMissing() || value.vt == VT_EMPTY ? QString() : value.toString();
}

// ---- HTTP request

struct IQelHttpRequest : IDispatch {
    static constexpr GUID kIid = makeGuid("{A48068F8-EB52-4A58-AED8-C1200F698E77}");
    using Base = IDispatch;
    static const InterfaceDesc& typeDesc();
};
struct IQelWinHttpRequest : IDispatch {
    static constexpr GUID kIid = makeGuid("{7E4D17EB-9268-4224-9CE9-007C559A567F}");
    using Base = IDispatch;
    static const InterfaceDesc& typeDesc();
};

template <class I>
class Request : public Object<Dispatch<I>, SupportsErrorInfo> {
public:
    explicit Request(Module* m) : Object<Dispatch<I>, SupportsErrorInfo>(m) {}
    // Source name written into the error info for every failure of either request interface.
    static constexpr const char* kSource = "HttpRequest";

    HRESULT Open(BSTR method, BSTR url, VARIANT async, VARIANT user, VARIANT password) {
        return guarded(kSource, [&] {
            // Async is true only when the argument is given and converts to true, so an omitted
            // argument means false. If user or password is non-empty, the engine's open stores
            // them as server credentials.
            const Variant a(async);
            m_request.open(qstringFromBstr(method), qstringFromBstr(url),
                           !a.isMissing() && a.toBool(), optionalText(user),
                           optionalText(password));
        });
    }
    HRESULT SetCredentials(BSTR user, BSTR password, int32_t flags) {
        return guarded(kSource, [&] {
            m_request.setCredentials(qstringFromBstr(user), qstringFromBstr(password), flags);
        });
    }
    HRESULT Send(VARIANT) {
        // send blocks until the transfer ends. A failed transfer leaves no response, so the
        // getters below then fail with the "not sent" error.
        return guarded(kSource, [&] { m_request.send(); });
    }
    HRESULT get_Status(int32_t* out) {
        // The pointer is checked outside guarded because guarded cannot return E_POINTER. Before a
        // successful send, status() throws, and the caller gets that error instead of a value.
        if (!out) return E_POINTER;
        return guarded(kSource, [&] { *out = m_request.status(); });
    }
    HRESULT get_StatusText(BSTR* out) {
        if (!out) return E_POINTER;
        return guarded(kSource, [&] { give(m_request.statusText(), out); });
    }
    HRESULT get_ResponseText(BSTR* out) {
        if (!out) return E_POINTER;
        return guarded(kSource, [&] { give(m_request.responseText(), out); });
    }

private:
    qel::automation::HttpRequest m_request;
};
using XmlHttp = Request<IQelHttpRequest>;
using WinHttp = Request<IQelWinHttpRequest>;

// The last three parameters are optional VARIANTs, so a script may omit them. Open turns a missing
// Async into false, and optionalText turns a missing User or Password into an empty string.
constexpr ParamDesc kOpen[] = {{"Method", {VT_BSTR}},
                               {"Url", {VT_BSTR}},
                               {"Async", {VT_VARIANT}, ParamOptional},
                               {"User", {VT_VARIANT}, ParamOptional},
                               {"Password", {VT_VARIANT}, ParamOptional}};
constexpr ParamDesc kSetCredentials[] = {
    {"UserName", {VT_BSTR}}, {"Password", {VT_BSTR}}, {"Flags", {VT_I4}}};
constexpr ParamDesc kSend[] = {{"Body", {VT_VARIANT}, ParamOptional}};
constexpr ParamDesc kStatus[] = {{"Status", {VT_I4}, ParamRetval}};
constexpr ParamDesc kStatusText[] = {{"StatusText", {VT_BSTR}, ParamRetval}};
constexpr ParamDesc kResponseText[] = {{"ResponseText", {VT_BSTR}, ParamRetval}};

// The XMLHTTP interface has no SetCredentials, so DISPID 2 is left out. The shared members keep
// the same DISPIDs on both interfaces.
constexpr MemberDesc kXmlHttpMembers[] = {
    {1, MemberKind::Method, "Open", kOpen, &binding<&XmlHttp::Open>},
    {3, MemberKind::Method, "Send", kSend, &binding<&XmlHttp::Send>},
    {4, MemberKind::Get, "Status", kStatus, &binding<&XmlHttp::get_Status>},
    {5, MemberKind::Get, "StatusText", kStatusText, &binding<&XmlHttp::get_StatusText>},
    {6, MemberKind::Get, "ResponseText", kResponseText, &binding<&XmlHttp::get_ResponseText>},
};
constexpr MemberDesc kWinHttpMembers[] = {
    {1, MemberKind::Method, "Open", kOpen, &binding<&WinHttp::Open>},
    {2, MemberKind::Method, "SetCredentials", kSetCredentials, &binding<&WinHttp::SetCredentials>},
    {3, MemberKind::Method, "Send", kSend, &binding<&WinHttp::Send>},
    {4, MemberKind::Get, "Status", kStatus, &binding<&WinHttp::get_Status>},
    {5, MemberKind::Get, "StatusText", kStatusText, &binding<&WinHttp::get_StatusText>},
    {6, MemberKind::Get, "ResponseText", kResponseText, &binding<&WinHttp::get_ResponseText>},
};
constexpr InterfaceDesc kXmlHttpDesc = {"IQelHttpRequest", IQelHttpRequest::kIid, IfDispatchOnly,
                                        kXmlHttpMembers};
constexpr InterfaceDesc kWinHttpDesc = {"IQelWinHttpRequest", IQelWinHttpRequest::kIid,
                                        IfDispatchOnly, kWinHttpMembers};
const InterfaceDesc& IQelHttpRequest::typeDesc() {
    return kXmlHttpDesc;
}
const InterfaceDesc& IQelWinHttpRequest::typeDesc() {
    return kWinHttpDesc;
}

// ---- XML document, nodes and node lists

struct IQelXmlNode : IDispatch {
    static constexpr GUID kIid = makeGuid("{AC169694-1CBE-4688-883C-544EA3D5A944}");
    using Base = IDispatch;
    static const InterfaceDesc& typeDesc();
};
struct IQelXmlNodeList : IDispatch {
    static constexpr GUID kIid = makeGuid("{17AB1DEB-C161-4345-9C35-DD3EABAF124C}");
    using Base = IDispatch;
    static const InterfaceDesc& typeDesc();
};
struct IQelXmlDocument : IDispatch {
    static constexpr GUID kIid = makeGuid("{504FCF10-3065-4FE2-BE2C-2937B76D6086}");
    using Base = IDispatch;
    static const InterfaceDesc& typeDesc();
};

constexpr const char* kXmlSource = "DomDocument";

// Wraps one engine node by value. Every node a query or list returns gets a new Node object, so
// two queries for the same element give two distinct dispatch objects.
class Node : public Object<Dispatch<IQelXmlNode>, SupportsErrorInfo> {
public:
    Node(Module* m, qel::automation::XmlNode node) : Object(m), m_node(std::move(node)) {}
    HRESULT SelectSingleNode(BSTR path, IDispatch** out);
    // The typed value is always handed out as a string variant.
    HRESULT get_NodeTypedValue(VARIANT* out) {
        if (!out) return E_POINTER;
        *out = Variant::fromString(m_node.nodeTypedValue()).detach();
        return S_OK;
    }

private:
    qel::automation::XmlNode m_node;
};

// Null (Nothing) when there is no node.
HRESULT giveNode(const std::optional<qel::automation::XmlNode>& node, IDispatch** out) {
    *out = node ? static_cast<IDispatch*>(makeObject<Node>(&theModule(), *node).detach()) : nullptr;
    return S_OK;
}

HRESULT Node::SelectSingleNode(BSTR path, IDispatch** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // out is nulled before the query so that a thrown engine error returns with Nothing rather
    // than an unset pointer. giveNode writes through out without checking it, so the check above
    // is what guards that write.
    return guarded(kXmlSource,
                   [&] { giveNode(m_node.selectSingleNode(qstringFromBstr(path)), out); });
}

class NodeList : public Object<Dispatch<IQelXmlNodeList>, SupportsErrorInfo> {
public:
    // Holds the list that SelectNodes produced, by value.
    NodeList(Module* m, qel::automation::XmlNodeList list) : Object(m), m_list(std::move(list)) {}
    HRESULT get_Length(int32_t* out) {
        if (!out) return E_POINTER;
        *out = m_list.length();
        return S_OK;
    }
    HRESULT get_Item(int32_t index, IDispatch** out) {
        if (!out) return E_POINTER;
        // When the engine has no node at the index, giveNode returns Nothing with S_OK rather than
        // an error.
        return giveNode(m_list.item(index), out);
    }
    HRESULT get__NewEnum(IUnknown** out) {
        if (!out) return E_POINTER;
        // Builds a snapshot: each node is wrapped now, in index order, and the enumerator walks
        // these variants. A For Each over the list therefore sees the nodes present when it began.
        // Each index below length() is dereferenced without a check, relying on item() returning a
        // node for each of them.
        std::vector<Variant> items;
        for (int i = 0; i < m_list.length(); ++i) {
            ComPtr<Node> n = makeObject<Node>(&theModule(), *m_list.item(i));
            items.push_back(Variant::fromDispatch(n.get()));
        }
        *out = newEnumVariant(&theModule(), std::move(items)).detach();
        return S_OK;
    }

private:
    qel::automation::XmlNodeList m_list;
};

// Owns one engine document. Each node it hands out is a new Node object built from the node the
// engine returns.
class Document : public Object<Dispatch<IQelXmlDocument>, SupportsErrorInfo> {
public:
    explicit Document(Module* m) : Object(m) {}
    HRESULT LoadXML(BSTR text, VARIANT_BOOL* out) {
        if (!out) return E_POINTER;
        *out = m_doc.loadXML(qstringFromBstr(text)) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    // give supplies the null-pointer check here.
    HRESULT get_XML(BSTR* out) { return give(m_doc.xml(), out); }
    HRESULT get_documentElement(IDispatch** out) {
        if (!out) return E_POINTER;
        return giveNode(m_doc.documentElement(), out);
    }
    HRESULT SelectSingleNode(BSTR path, IDispatch** out) {
        if (!out) return E_POINTER;
        *out = nullptr;
        return guarded(kXmlSource,
                       [&] { giveNode(m_doc.selectSingleNode(qstringFromBstr(path)), out); });
    }
    HRESULT SelectNodes(BSTR path, IDispatch** out) {
        if (!out) return E_POINTER;
        *out = nullptr;
        // The NodeList is created only after selectNodes returns. If the query throws, out stays
        // null and the error goes through fail under the DomDocument source.
        return guarded(kXmlSource, [&] {
            *out = makeObject<NodeList>(&theModule(), m_doc.selectNodes(qstringFromBstr(path)))
                       .detach();
        });
    }

private:
    qel::automation::XmlDocument m_doc;
};

// Node and Document share this list, so their SelectSingleNode members have the same dispatch
// signature.
constexpr ParamDesc kPath[] = {{"QueryString", {VT_BSTR}},
                               {"Node", {VT_DISPATCH, "IQelXmlNode"}, ParamRetval}};
constexpr ParamDesc kPathList[] = {{"QueryString", {VT_BSTR}},
                                   {"Nodes", {VT_DISPATCH, "IQelXmlNodeList"}, ParamRetval}};
constexpr ParamDesc kTypedValue[] = {{"Value", {VT_VARIANT}, ParamRetval}};
constexpr ParamDesc kLength[] = {{"Length", {VT_I4}, ParamRetval}};
constexpr ParamDesc kItem[] = {{"Index", {VT_I4}},
                               {"Node", {VT_DISPATCH, "IQelXmlNode"}, ParamRetval}};
constexpr ParamDesc kNewEnum[] = {{"Enum", {VT_UNKNOWN}, ParamRetval}};
constexpr ParamDesc kLoadXML[] = {{"Text", {VT_BSTR}}, {"Loaded", {VT_BOOL}, ParamRetval}};
constexpr ParamDesc kXml[] = {{"XML", {VT_BSTR}, ParamRetval}};
constexpr ParamDesc kRoot[] = {{"Root", {VT_DISPATCH, "IQelXmlNode"}, ParamRetval}};

constexpr MemberDesc kNodeMembers[] = {
    {1, MemberKind::Method, "SelectSingleNode", kPath, &binding<&Node::SelectSingleNode>},
    {2, MemberKind::Get, "NodeTypedValue", kTypedValue, &binding<&Node::get_NodeTypedValue>},
};
// Item has DISPID 0, the dispatch default member, so list(i) reaches it without naming Item.
// DISPID_NEWENUM on _NewEnum is what makes the list enumerable by For Each, and the member is
// marked hidden.
constexpr MemberDesc kNodeListMembers[] = {
    {0, MemberKind::Get, "Item", kItem, &binding<&NodeList::get_Item>},
    {1, MemberKind::Get, "Length", kLength, &binding<&NodeList::get_Length>},
    {DISPID_NEWENUM, MemberKind::Get, "_NewEnum", kNewEnum, &binding<&NodeList::get__NewEnum>,
     MemberHidden},
};
constexpr MemberDesc kDocumentMembers[] = {
    {1, MemberKind::Method, "LoadXML", kLoadXML, &binding<&Document::LoadXML>},
    {2, MemberKind::Get, "XML", kXml, &binding<&Document::get_XML>},
    {3, MemberKind::Method, "SelectSingleNode", kPath, &binding<&Document::SelectSingleNode>},
    {4, MemberKind::Method, "SelectNodes", kPathList, &binding<&Document::SelectNodes>},
    {5, MemberKind::Get, "documentElement", kRoot, &binding<&Document::get_documentElement>},
};
constexpr InterfaceDesc kNodeDesc = {"IQelXmlNode", IQelXmlNode::kIid, IfDispatchOnly,
                                     kNodeMembers};
constexpr InterfaceDesc kNodeListDesc = {"IQelXmlNodeList", IQelXmlNodeList::kIid, IfDispatchOnly,
                                         kNodeListMembers};
constexpr InterfaceDesc kDocumentDesc = {"IQelXmlDocument", IQelXmlDocument::kIid, IfDispatchOnly,
                                         kDocumentMembers};
const InterfaceDesc& IQelXmlNode::typeDesc() {
    return kNodeDesc;
}
const InterfaceDesc& IQelXmlNodeList::typeDesc() {
    return kNodeListDesc;
}
const InterfaceDesc& IQelXmlDocument::typeDesc() {
    return kDocumentDesc;
}

// ---- regular expression

struct IQelRegExp : IDispatch {
    static constexpr GUID kIid = makeGuid("{AEF927B5-5AA7-4D17-BD97-AFD90A259FCE}");
    using Base = IDispatch;
    static const InterfaceDesc& typeDesc();
};

class RegExp : public Object<Dispatch<IQelRegExp>, SupportsErrorInfo> {
public:
    // Pattern, IgnoreCase and Global are only stored in the engine by these setters, and the
    // setters never return a failure. Replace uses whatever values are set at the time of the
    // call.
    explicit RegExp(Module* m) : Object(m) {}
    HRESULT get_Pattern(BSTR* out) { return give(m_re.pattern(), out); }
    HRESULT put_Pattern(BSTR value) {
        m_re.setPattern(qstringFromBstr(value));
        return S_OK;
    }
    HRESULT get_IgnoreCase(VARIANT_BOOL* out) {
        if (!out) return E_POINTER;
        *out = m_re.ignoreCase() ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT put_IgnoreCase(VARIANT_BOOL value) {
        // Any non-zero VARIANT_BOOL counts as true, not only VARIANT_TRUE.
        m_re.setIgnoreCase(value != VARIANT_FALSE);
        return S_OK;
    }
    HRESULT get_Global(VARIANT_BOOL* out) {
        if (!out) return E_POINTER;
        *out = m_re.global() ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT put_Global(VARIANT_BOOL value) {
        m_re.setGlobal(value != VARIANT_FALSE);
        return S_OK;
    }
    HRESULT Replace(BSTR source, VARIANT replacement, BSTR* out) {
        if (!out) return E_POINTER;
        *out = nullptr;
        // The replacement is a VARIANT, so an omitted or empty value means replacing with an empty
        // string. Engine errors here are reported under the source RegExp, and fail moves a script
        // error number into the 0x800A facility.
        return guarded("RegExp", [&] {
            give(m_re.replace(qstringFromBstr(source), optionalText(replacement)), out);
        });
    }

private:
    qel::automation::RegExp m_re;
};

constexpr ParamDesc kPatternGet[] = {{"Pattern", {VT_BSTR}, ParamRetval}};
constexpr ParamDesc kPatternPut[] = {{"Pattern", {VT_BSTR}}};
constexpr ParamDesc kBoolGet[] = {{"Value", {VT_BOOL}, ParamRetval}};
constexpr ParamDesc kBoolPut[] = {{"Value", {VT_BOOL}}};
constexpr ParamDesc kReplace[] = {
    {"Source", {VT_BSTR}}, {"ReplaceVar", {VT_VARIANT}}, {"Result", {VT_BSTR}, ParamRetval}};
// Each property's get and put share one DISPID; that is how dispatch pairs a property's read and
// write. Callers that cached a DISPID depend on these numbers staying the same.
constexpr MemberDesc kRegExpMembers[] = {
    {0x2711, MemberKind::Get, "Pattern", kPatternGet, &binding<&RegExp::get_Pattern>},
    {0x2711, MemberKind::Put, "Pattern", kPatternPut, &binding<&RegExp::put_Pattern>},
    {0x2712, MemberKind::Get, "IgnoreCase", kBoolGet, &binding<&RegExp::get_IgnoreCase>},
    {0x2712, MemberKind::Put, "IgnoreCase", kBoolPut, &binding<&RegExp::put_IgnoreCase>},
    {0x2713, MemberKind::Get, "Global", kBoolGet, &binding<&RegExp::get_Global>},
    {0x2713, MemberKind::Put, "Global", kBoolPut, &binding<&RegExp::put_Global>},
    {0x2717, MemberKind::Method, "Replace", kReplace, &binding<&RegExp::Replace>},
};
constexpr InterfaceDesc kRegExpDesc = {"IQelRegExp", IQelRegExp::kIid, IfDispatchOnly,
                                       kRegExpMembers};
const InterfaceDesc& IQelRegExp::typeDesc() {
    return kRegExpDesc;
}

// ---- classes

constexpr ClassEntry kClasses[] = {
    {makeGuid("{2292E1D4-88BF-4A84-8835-105CA34E1FA6}"), &classCreator<WinHttp>,
     "HTTP request (WinHTTP)", "WinHttp.WinHttpRequest.5", nullptr, "Apartment"},
    {makeGuid("{FBB9A47F-7356-412D-80D5-8A5EB4616A71}"), &classCreator<XmlHttp>,
     "HTTP request (XMLHTTP)", "MSXML2.XMLHTTP", nullptr, "Apartment"},
    {makeGuid("{FC6974B2-0D19-40A2-A88F-4FFD2E291F50}"), &classCreator<XmlHttp>,
     "HTTP request (server XMLHTTP)", "MSXML2.ServerXMLHTTP", nullptr, "Apartment"},
    {makeGuid("{A0CA76EA-2225-41BC-942F-5676457073AB}"), &classCreator<XmlHttp>,
     "HTTP request (Microsoft XMLHTTP)", "Microsoft.XMLHTTP", nullptr, "Apartment"},
    {makeGuid("{E761D164-34A4-4EAD-B66A-F24736ECB7B0}"), &classCreator<Document>, "XML document",
     "MSXML.DomDocument", nullptr, "Apartment"},
    {makeGuid("{DE084924-D3C4-40AA-A3E7-082258954C61}"), &classCreator<RegExp>,
     "Regular expression", "VBScript.RegExp", nullptr, "Apartment"},
};

// Serves the classes in kClasses. Three request ProgIDs share the XmlHttp implementation under
// separate CLSIDs, one ProgID gets WinHttp with SetCredentials, and every entry names the
// Apartment threading model.
Module g_module(kClasses);
// Defines the accessor declared at the top. g_module is a namespace-scope object, so it exists
// before any class creator runs.
Module& theModule() {
    return g_module;
}

}  // namespace
}  // namespace qelauto

QELCOM_MODULE_ENTRY_POINTS(qelauto::g_module)
