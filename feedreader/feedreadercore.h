#pragma once
#include "feedobjects.h"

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

// The feed reader's state and the operations that work on strings and
// documents; downloading and the COM objects stay outside. Errors are
// recorded, not raised, except where StripHTML passes them on.
class FeedReaderCore {
public:
    using ItemSink = std::function<void(const FeedItemData&)>;

    // Takes the regular-expression object (null when it could not be made)
    // and makes it case-insensitive and global.
    explicit FeedReaderCore(std::unique_ptr<FeedRegExp> regexp);
    ~FeedReaderCore();

    bool hasRegExp() const { return bool(m_regexp); }

    int32_t LastHTTPStatus = 0;
    QString LastHTTPStatusText;
    int32_t LastErrorCode = 0;
    QString LastErrorDesc;
    eFeedType FeedType = AutoDetect;
    QString ProxyUser;
    QString ProxyPass;

    void Clear();
    void SetError(int32_t code, const QString& text);
    QString FeedTypeString() const;

    // Removes document-type declarations and every character outside
    // U+0020..U+00FF. Throws RunTimeError on a regular-expression failure.
    QString CleanXML(const QString& text);
    // Removes every shortest "<...>" run, across line ends. Throws
    // RunTimeError (also when there is no regular-expression object).
    QString StripHTML(const QString& sString);

    // Collects the document's items into sink; lType AutoDetect is replaced
    // by the detected type. false on an unknown type or an error (recorded);
    // items handed over before an error stay handed over.
    bool Parse(FeedDocument& document, eFeedType& lType, bool allowHTML, const ItemSink& sink);
    // The typed value of the node the path selects below node; "" when none
    // or on an error (recorded).
    QString NodeText(FeedNode& node, const QString& path);

    static constexpr int32_t kErrObjectNotSet = 91;

private:
    FeedRegExp& regexp();
    std::unique_ptr<FeedRegExp> m_regexp;
};

}  // namespace qel::feedreader
