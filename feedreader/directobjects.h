/*
 * Adapts the automation engine objects to the feed reader's FeedObjects interfaces, so
 * FeedReaderCore runs against them with no COM objects at all. Each Direct class owns one engine
 * object and forwards each call to it. Most forwarding runs inside passErrors, so an engine
 * failure reaches the reader as the RunTimeError it records. DirectObjects acts as the ProgID
 * factory: it lowercases the ProgID, refuses ids found in missing, and returns the matching
 * wrapper or null. Documents, nodes and node lists wrap each engine node they find in a new
 * DirectNode.
 */
#pragma once
// The feed reader's objects bound straight to the engines, without COM: for
// tests, benchmarks and fuzzing. Header only, so that the feed reader
// library itself does not link the engines. Include it only where
// qel_automation is linked.

#include "feedobjects.h"
#include "httprequest.h"
#include "regexp.h"
#include "xmldocument.h"

#include <QSet>
#include <functional>
#include <memory>

namespace qel::feedreader {

// Returns f's result unchanged. An automation::Error leaving f is rethrown as RunTimeError with
// the same number and description, so code that catches only RunTimeError still sees engine
// failures. Other exceptions pass through as they are.
template <typename F>
auto passErrors(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const automation::Error& e) {
        throw RunTimeError(e.number, e.description);
    }
}

class DirectNode : public FeedNode {
public:
    explicit DirectNode(automation::XmlNode node) : m_node(std::move(node)) {}
    std::unique_ptr<FeedNode> selectSingleNode(const QString& path) override {
        return passErrors([&]() -> std::unique_ptr<FeedNode> {
            auto n = m_node.selectSingleNode(path);
            // An empty engine result becomes a null pointer, which FeedNode defines as "the path
            // selects nothing".
            return n ? std::make_unique<DirectNode>(std::move(*n)) : nullptr;
        });
    }
    QString nodeTypedValue() override { return m_node.nodeTypedValue(); }

private:
    automation::XmlNode m_node;
};

class DirectNodeList : public FeedNodeList {
public:
    explicit DirectNodeList(automation::XmlNodeList list) : m_list(std::move(list)) {}
    int length() override { return m_list.length(); }
    std::unique_ptr<FeedNode> item(int index) override {
        // A position with no engine node gives null; Parse skips such entries.
        auto n = m_list.item(index);
        return n ? std::make_unique<DirectNode>(std::move(*n)) : nullptr;
    }

private:
    automation::XmlNodeList m_list;
};

class DirectDocument : public FeedDocument {
public:
    bool loadXML(QString text) override { return m_doc.loadXML(std::move(text)); }
    QString xml() override { return m_doc.xml(); }
    bool hasDocumentElement() override { return m_doc.documentElement().has_value(); }
    std::unique_ptr<FeedNode> selectSingleNode(const QString& path) override {
        return passErrors([&]() -> std::unique_ptr<FeedNode> {
            auto n = m_doc.selectSingleNode(path);
            return n ? std::make_unique<DirectNode>(std::move(*n)) : nullptr;
        });
    }
    std::unique_ptr<FeedNodeList> selectNodes(const QString& path) override {
        // Always returns a list object, even when the path matches nothing; its length is then
        // whatever the engine list reports.
        return passErrors(
            [&] { return std::make_unique<DirectNodeList>(m_doc.selectNodes(path)); });
    }

private:
    automation::XmlDocument m_doc;
};

class DirectRegExp : public FeedRegExp {
public:
    void setPattern(const QString& pattern) override { m_re.setPattern(pattern); }
    void setIgnoreCase(bool on) override { m_re.setIgnoreCase(on); }
    void setGlobal(bool on) override { m_re.setGlobal(on); }
    QString replace(const QString& source, const QString& replacement) override {
        return passErrors([&] { return m_re.replace(source, replacement); });
    }

private:
    automation::RegExp m_re;
};

class DirectRequest : public FeedRequest {
public:
    // Only the WinHTTP object has setCredentials.
    explicit DirectRequest(bool hasSetCredentials) : m_hasSetCredentials(hasSetCredentials) {}
    void open(const QString& method, const QString& url, bool async) override {
        passErrors([&] { m_request.open(method, url, async); });
    }
    void open(const QString& method, const QString& url, bool async, const QString& user,
              const QString& password) override {
        passErrors([&] { m_request.open(method, url, async, user, password); });
    }
    // The object made for an XMLHTTP ProgID raises 438 here without touching the engine. HttpGet
    // calls this only for the WinHTTP ProgID, which makes an object with the flag set.
    void setCredentials(const QString& user, const QString& password, int target) override {
        if (!m_hasSetCredentials)
            throw RunTimeError(438,
                               QStringLiteral("Object doesn't support this property or method"));
        passErrors([&] { m_request.setCredentials(user, password, target); });
    }
    void send() override {
        passErrors([&] { m_request.send(); });
    }
    int32_t status() override {
        // The engine's status is narrowed to int32_t, the type the reader stores in
        // LastHTTPStatus.
        return passErrors([&] { return int32_t(m_request.status()); });
    }
    QString statusText() override {
        return passErrors([&] { return m_request.statusText(); });
    }
    QString responseText() override {
        return passErrors([&] { return m_request.responseText(); });
    }

private:
    automation::HttpRequest m_request;
    bool m_hasSetCredentials;
};

// The engines under the ProgIDs the reader asks for; a ProgID listed in
// `missing` (any case) cannot be made, as when it is not registered.
class DirectObjects : public FeedObjects {
public:
    // Compared against the lowercased ProgID, so an entry matches only when it is written in lower
    // case.
    QSet<QString> missing;
    // Replaceable, so a test can hand the reader a different FeedRegExp; createRegExp calls it
    // only after the ProgID check passes.
    std::function<std::unique_ptr<FeedRegExp>()> makeRegExp = [] {
        return std::make_unique<DirectRegExp>();
    };

    // For example, "WinHttp.WinHttpRequest.5" becomes "winhttp.winhttprequest.5" and yields a
    // request that supports setCredentials. The three XMLHTTP ids yield one that does not. Any
    // other id, or one listed in missing, yields null, which CreateObj records as error 429.
    std::unique_ptr<FeedRequest> createRequest(const QString& progId) override {
        const QString id = progId.toLower();
        if (missing.contains(id)) return nullptr;
        if (id == u"winhttp.winhttprequest.5") return std::make_unique<DirectRequest>(true);
        if (id == u"msxml2.xmlhttp" || id == u"msxml2.serverxmlhttp" || id == u"microsoft.xmlhttp")
            return std::make_unique<DirectRequest>(false);
        return nullptr;
    }
    std::unique_ptr<FeedDocument> createDocument(const QString& progId) override {
        const QString id = progId.toLower();
        // Exactly one document ProgID is recognised.
        if (missing.contains(id) || id != u"msxml.domdocument") return nullptr;
        return std::make_unique<DirectDocument>();
    }
    std::unique_ptr<FeedRegExp> createRegExp(const QString& progId) override {
        const QString id = progId.toLower();
        if (missing.contains(id) || id != u"vbscript.regexp") return nullptr;
        return makeRegExp();
    }
};

}  // namespace qel::feedreader
