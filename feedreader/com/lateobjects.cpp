/*
 * Gives the feed reader core its request, document and regular-expression objects as COM objects
 * created by ProgID and driven only by member names through IDispatch. Each wrapper method turns
 * one core call into one named call. invoke checks each result and throws RunTimeError numbered
 * the way a script would, so a failure reaches the core as an exception, and reaches StripHTML's
 * caller as error info. Factories return null when creation fails, and lookups return null when
 * the result is not an object.
 */
#include "lateobjects.h"

#include "creation.h"
#include "dispatch.h"
#include "errorinfo.h"

namespace qel::feedreader {

using namespace qelcom;

namespace {

constexpr int32_t kErrNoSuchMember = 438;

// A failed call as a script would number it: errors of the control facility
// by their own number, others by the whole code.
[[noreturn]] void raise(const CallResult& r) {
    // Both lookup failures become the same no-such-member error.
    if (r.hr == DISP_E_UNKNOWNNAME || r.hr == DISP_E_MEMBERNOTFOUND)
        throw RunTimeError(kErrNoSuchMember,
                           QStringLiteral("Object doesn't support this property or method"));
    // DISP_E_EXCEPTION means the object raised its own error, carried in scode. Example:
    // 0x800A0005 gives number 5, while a code outside that facility is kept whole.
    const SCODE code = r.hr == DISP_E_EXCEPTION ? r.scode : r.hr;
    const int32_t number =
        (uint32_t(code) & 0xFFFF0000u) == 0x800A0000u ? int32_t(code & 0xFFFF) : int32_t(code);
    // Without a description, errorMessage supplies the text for the code.
    const QString text = r.description.isEmpty() ? errorMessage(code) : r.description;
    throw RunTimeError(number, text);
}

Variant invoke(IDispatch* object, const char* name, uint16_t flags, QList<Variant> args = {}) {
    CallResult r = invokeByName(object, QString::fromLatin1(name), flags, std::move(args));
    if (!r.ok()) raise(r);
    return std::move(r.value);
}

Variant callMember(IDispatch* object, const char* name, QList<Variant> args = {}) {
    // Asking for method or property get lets a name work whether the object exposes it as a method
    // or as a property that takes arguments.
    return invoke(object, name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, std::move(args));
}

Variant get(IDispatch* object, const char* name) {
    return invoke(object, name, DISPATCH_PROPERTYGET);
}

void put(IDispatch* object, const char* name, const Variant& value) {
    invoke(object, name, DISPATCH_PROPERTYPUT, {value});
}

// A value that is not an object, or an unknown without IDispatch, gives an empty pointer, which
// the wrappers below turn into null.
ComPtr<IDispatch> objectOf(const Variant& v) {
    if (v.vt == VT_DISPATCH) return ComPtr<IDispatch>(v.pdispVal);
    if (v.vt == VT_UNKNOWN && v.punkVal) {
        ComPtr<IDispatch> d;
        v.punkVal->QueryInterface(IDispatch::kIid, d.outVoid());
        return d;
    }
    return {};
}

// Any creation failure gives an empty pointer rather than an error.
ComPtr<IDispatch> make(const QString& progId) {
    ComPtr<IDispatch> object;
    if (FAILED(createInstance(progId, &object))) return {};
    return object;
}

Variant text(const QString& s) {
    return Variant::fromString(s);
}

class LateNode : public FeedNode {
public:
    explicit LateNode(ComPtr<IDispatch> node) : m_node(std::move(node)) {}
    std::unique_ptr<FeedNode> selectSingleNode(const QString& path) override {
        ComPtr<IDispatch> n = objectOf(callMember(m_node.get(), "SelectSingleNode", {text(path)}));
        // No match gives null, not an exception.
        return n ? std::make_unique<LateNode>(n) : nullptr;
    }
    QString nodeTypedValue() override { return get(m_node.get(), "NodeTypedValue").toString(); }

private:
    ComPtr<IDispatch> m_node;
};

class LateNodeList : public FeedNodeList {
public:
    explicit LateNodeList(ComPtr<IDispatch> list) : m_list(std::move(list)) {}
    int length() override { return get(m_list.get(), "Length").toInt(); }
    std::unique_ptr<FeedNode> item(int index) override {
        // The index goes over as a 32-bit integer.
        ComPtr<IDispatch> n = objectOf(callMember(m_list.get(), "Item", {Variant::fromI4(index)}));
        return n ? std::make_unique<LateNode>(n) : nullptr;
    }

private:
    ComPtr<IDispatch> m_list;
};

class LateDocument : public FeedDocument {
public:
    explicit LateDocument(ComPtr<IDispatch> doc) : m_doc(std::move(doc)) {}
    bool loadXML(QString s) override {
        QList<Variant> args{text(s)};
        s = QString();
        return callMember(m_doc.get(), "LoadXML", std::move(args)).toBool();
    }
    QString xml() override { return get(m_doc.get(), "XML").toString(); }
    bool hasDocumentElement() override {
        // True only when documentElement comes back as an object.
        return bool(objectOf(get(m_doc.get(), "documentElement")));
    }
    std::unique_ptr<FeedNode> selectSingleNode(const QString& path) override {
        ComPtr<IDispatch> n = objectOf(callMember(m_doc.get(), "SelectSingleNode", {text(path)}));
        return n ? std::make_unique<LateNode>(n) : nullptr;
    }
    std::unique_ptr<FeedNodeList> selectNodes(const QString& path) override {
        ComPtr<IDispatch> l = objectOf(callMember(m_doc.get(), "SelectNodes", {text(path)}));
        return l ? std::make_unique<LateNodeList>(l) : nullptr;
    }

private:
    ComPtr<IDispatch> m_doc;
};

class LateRegExp : public FeedRegExp {
public:
    explicit LateRegExp(ComPtr<IDispatch> re) : m_re(std::move(re)) {}
    void setPattern(const QString& pattern) override { put(m_re.get(), "Pattern", text(pattern)); }
    void setIgnoreCase(bool on) override { put(m_re.get(), "IgnoreCase", Variant::fromBool(on)); }
    void setGlobal(bool on) override { put(m_re.get(), "Global", Variant::fromBool(on)); }
    QString replace(const QString& source, const QString& replacement) override {
        return callMember(m_re.get(), "Replace", {text(source), text(replacement)}).toString();
    }

private:
    ComPtr<IDispatch> m_re;
};

class LateRequest : public FeedRequest {
public:
    explicit LateRequest(ComPtr<IDispatch> request) : m_request(std::move(request)) {}
    void open(const QString& method, const QString& url, bool async) override {
        callMember(m_request.get(), "Open", {text(method), text(url), Variant::fromBool(async)});
    }
    // This form adds the user and password as two more arguments to Open.
    void open(const QString& method, const QString& url, bool async, const QString& user,
              const QString& password) override {
        callMember(m_request.get(), "Open",
                   {text(method), text(url), Variant::fromBool(async), text(user), text(password)});
    }
    void setCredentials(const QString& user, const QString& password, int target) override {
        callMember(m_request.get(), "SetCredentials",
                   {text(user), text(password), Variant::fromI4(target)});
    }
    // Like every call here, a failed Send throws RunTimeError.
    void send() override { callMember(m_request.get(), "Send"); }
    int32_t status() override { return get(m_request.get(), "Status").toInt(); }
    QString statusText() override { return get(m_request.get(), "StatusText").toString(); }
    QString responseText() override { return get(m_request.get(), "ResponseText").toString(); }

private:
    ComPtr<IDispatch> m_request;
};

}  // namespace

// Null when the ProgID cannot be instantiated; the two factories below behave the same way.
std::unique_ptr<FeedRequest> LateObjects::createRequest(const QString& progId) {
    ComPtr<IDispatch> o = make(progId);
    return o ? std::make_unique<LateRequest>(o) : nullptr;
}

std::unique_ptr<FeedDocument> LateObjects::createDocument(const QString& progId) {
    ComPtr<IDispatch> o = make(progId);
    return o ? std::make_unique<LateDocument>(o) : nullptr;
}

std::unique_ptr<FeedRegExp> LateObjects::createRegExp(const QString& progId) {
    ComPtr<IDispatch> o = make(progId);
    return o ? std::make_unique<LateRegExp>(o) : nullptr;
}

}  // namespace qel::feedreader
