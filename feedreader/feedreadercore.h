#pragma once
#include "feedobjects.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

namespace qel::feedreader {

enum eFeedType : int32_t { AutoDetect = 0, RSS = 1, RDF = 2, Atom = 3 };

struct FeedItemData {
    QString URL;
    QString Title;
    QString Description;
};

// The items of one feed read. The module's collection derives from it to
// make an item object per append.
class FeedItemList {
public:
    virtual ~FeedItemList() = default;
    virtual void append(const FeedItemData& item) { m_items.append(item); }
    const QList<FeedItemData>& items() const { return m_items; }

private:
    QList<FeedItemData> m_items;
};

// The feed reader without its COM object: state, fetching through request
// objects, cleaning, parsing. It makes the platform objects by ProgID
// through FeedObjects and uses only the members it calls. Failures are
// recorded in LastErrorCode and LastErrorDesc, never raised, except by
// StripHTML.
class FeedReaderCore {
public:
    using ItemSink = std::function<void(const FeedItemData&)>;
    using ItemListMaker = std::function<std::shared_ptr<FeedItemList>()>;

    // The request objects, tried in this order until a body loads.
    static const QStringList& requestProgIds();
    static constexpr int32_t kErrCannotCreate = 429;
    static constexpr int32_t kErrObjectNotSet = 91;

    // Clears the state and makes the regular-expression object (an error is
    // recorded when it cannot be made). objects must outlive the reader.
    explicit FeedReaderCore(FeedObjects& objects, ItemListMaker makeItems = {});
    ~FeedReaderCore();

    bool hasRegExp() const { return bool(m_regexp); }

    int32_t LastHTTPStatus = 0;
    QString LastHTTPStatusText;
    int32_t LastErrorCode = 0;
    QString LastErrorDesc;
    eFeedType FeedType = AutoDetect;
    QString ProxyUser;
    QString ProxyPass;
    // null until the first ReadFeed that got past its start.
    std::shared_ptr<FeedItemList> FeedItems() const { return m_items; }

    // Fetches and parses one feed; true only with status 200 and a parse
    // that succeeded. lType AutoDetect receives the detected type.
    bool ReadFeed(const QString& sURL, const QString& sUserName, const QString& sPassWord,
                  eFeedType& lType, bool bAllowHTML);
    void Clear();
    QString FeedTypeString() const;
    // Removes every shortest "<...>" run, across line ends. Throws
    // RunTimeError (also when there is no regular-expression object).
    QString StripHTML(const QString& sString);

    // The private operations, public for tests.
    QString HttpGet(const QString& url, const QString& user, const QString& password,
                    const QString& progId);
    // Removes document-type declarations and every character outside
    // U+0020..U+00FF. Throws RunTimeError on a regular-expression failure.
    QString CleanXML(const QString& text);
    // Hands the document's items to sink; lType AutoDetect is replaced by the
    // detected type. false on an unknown type or an error (recorded); items
    // handed over before an error stay handed over.
    bool Parse(FeedDocument& document, eFeedType& lType, bool allowHTML, const ItemSink& sink);
    // The typed value of the node the path selects below node; "" when none
    // or on an error (recorded).
    QString NodeText(FeedNode& node, const QString& path);
    void SetError(int32_t code, const QString& text);

private:
    template <typename T>
    std::unique_ptr<T> CreateObj(const QString& progId,
                                 std::unique_ptr<T> (FeedObjects::*make)(const QString&));
    FeedRegExp& regexp();

    FeedObjects& m_objects;
    ItemListMaker m_makeItems;
    std::unique_ptr<FeedRegExp> m_regexp;
    std::shared_ptr<FeedItemList> m_items;
};

}  // namespace qel::feedreader
