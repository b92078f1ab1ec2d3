#pragma once
// What the feed reader uses of the platform's XML document and regular
// expression objects: only the members it calls. The module satisfies these
// with objects created by ProgID; tests may bind the engines directly.

#include <QString>
#include <cstdint>
#include <exception>
#include <memory>

namespace qel::feedreader {

// A run-time error raised by one of those objects (or by the reader itself):
// its number and text, as the reader records them.
struct RunTimeError : std::exception {
    RunTimeError(int32_t n, QString text) : number(n), description(std::move(text)) {}
    const char* what() const noexcept override { return "feed reader run-time error"; }
    int32_t number;
    QString description;
};

class FeedNode {
public:
    virtual ~FeedNode() = default;
    // null when the path selects nothing.
    virtual std::unique_ptr<FeedNode> selectSingleNode(const QString& path) = 0;
    virtual QString nodeTypedValue() = 0;
};

class FeedNodeList {
public:
    virtual ~FeedNodeList() = default;
    virtual int length() = 0;
    virtual std::unique_ptr<FeedNode> item(int index) = 0;  // 0-based
};

class FeedDocument {
public:
    virtual ~FeedDocument() = default;
    // Takes the text, so that the only copy can be freed while it loads.
    virtual bool loadXML(QString text) = 0;
    virtual QString xml() = 0;
    // Whether a text has loaded: a root element exists exactly then, and
    // asking for it costs nothing, where "xml" writes out the whole tree.
    virtual bool hasDocumentElement() = 0;
    virtual std::unique_ptr<FeedNode> selectSingleNode(const QString& path) = 0;
    virtual std::unique_ptr<FeedNodeList> selectNodes(const QString& path) = 0;
};

class FeedRegExp {
public:
    virtual ~FeedRegExp() = default;
    virtual void setPattern(const QString& pattern) = 0;
    virtual void setIgnoreCase(bool on) = 0;
    virtual void setGlobal(bool on) = 0;
    virtual QString replace(const QString& source, const QString& replacement) = 0;
};

class FeedRequest {
public:
    virtual ~FeedRequest() = default;
    virtual void open(const QString& method, const QString& url, bool async) = 0;
    virtual void open(const QString& method, const QString& url, bool async, const QString& user,
                      const QString& password) = 0;
    // target 0: the server, 1: the proxy.
    virtual void setCredentials(const QString& user, const QString& password, int target) = 0;
    virtual void send() = 0;
    virtual int32_t status() = 0;
    virtual QString statusText() = 0;
    virtual QString responseText() = 0;
};

// Makes the platform objects by ProgID; null when none can be made.
class FeedObjects {
public:
    virtual ~FeedObjects() = default;
    virtual std::unique_ptr<FeedRequest> createRequest(const QString& progId) = 0;
    virtual std::unique_ptr<FeedDocument> createDocument(const QString& progId) = 0;
    virtual std::unique_ptr<FeedRegExp> createRegExp(const QString& progId) = 0;
};

}  // namespace qel::feedreader
