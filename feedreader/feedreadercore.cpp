#include "feedreadercore.h"

namespace qel::feedreader {

namespace {

struct FeedPaths {
    const char* item;
    const char* title;
    const char* description;
    const char* link;
};

// Item, title, description and link paths per feed type.
const FeedPaths* pathsFor(eFeedType type) {
    static const FeedPaths rss{"/rss/channel/item", "title", "description", "link"};
    static const FeedPaths rdf{"/rdf:RDF/item", "title", "description", "link"};
    static const FeedPaths atom{"/feed/entry", "title", "content", "link[@rel='alternate']/@href"};
    switch (type) {
        case RSS:
            return &rss;
        case RDF:
            return &rdf;
        case Atom:
            return &atom;
        default:
            return nullptr;
    }
}

}  // namespace

FeedReaderCore::FeedReaderCore(std::unique_ptr<FeedRegExp> regexp) : m_regexp(std::move(regexp)) {
    Clear();
    ProxyUser.clear();
    ProxyPass.clear();
    if (m_regexp) {
        m_regexp->setIgnoreCase(true);
        m_regexp->setGlobal(true);
    }
}

FeedReaderCore::~FeedReaderCore() = default;

void FeedReaderCore::Clear() {
    LastHTTPStatus = 0;
    LastHTTPStatusText.clear();
    LastErrorCode = 0;
    LastErrorDesc.clear();
    FeedType = AutoDetect;
}

void FeedReaderCore::SetError(int32_t code, const QString& text) {
    LastErrorCode = code;
    LastErrorDesc = text;
}

QString FeedReaderCore::FeedTypeString() const {
    switch (FeedType) {
        case RSS:
            return QStringLiteral("RSS");
        case RDF:
            return QStringLiteral("RDF");
        case Atom:
            return QStringLiteral("Atom");
        default:
            return QStringLiteral("Unknown / None");
    }
}

FeedRegExp& FeedReaderCore::regexp() {
    if (!m_regexp)
        throw RunTimeError(kErrObjectNotSet,
                           QStringLiteral("Object variable or With block variable not set"));
    return *m_regexp;
}

QString FeedReaderCore::CleanXML(const QString& text) {
    FeedRegExp& re = regexp();
    re.setPattern(QStringLiteral(R"(<!DOCTYPE(.|\n)+?>|[^\x20-\xFF])"));
    return re.replace(text, QString());
}

QString FeedReaderCore::StripHTML(const QString& sString) {
    FeedRegExp& re = regexp();
    re.setPattern(QStringLiteral(R"(<(.|\n)+?>)"));
    return re.replace(sString, QString());
}

bool FeedReaderCore::Parse(FeedDocument& document, eFeedType& lType, bool allowHTML,
                           const ItemSink& sink) {
    try {
        if (lType == AutoDetect) {
            // Detection looks for an item, not for the channel.
            if (document.selectSingleNode(QStringLiteral("/rss/channel/item")))
                lType = RSS;
            else if (document.selectSingleNode(QStringLiteral("/rdf:RDF/item")))
                lType = RDF;
            else if (document.selectSingleNode(QStringLiteral("/feed/entry")))
                lType = Atom;
        }
        FeedType = lType;
        const FeedPaths* paths = pathsFor(lType);
        if (!paths) return false;

        const std::unique_ptr<FeedNodeList> nodes =
            document.selectNodes(QString::fromLatin1(paths->item));
        const int count = nodes ? nodes->length() : 0;
        for (int i = 0; i < count; ++i) {
            const std::unique_ptr<FeedNode> node = nodes->item(i);
            if (!node) continue;
            FeedItemData item;
            item.URL = NodeText(*node, QString::fromLatin1(paths->link));
            item.Title = NodeText(*node, QString::fromLatin1(paths->title));
            item.Description = NodeText(*node, QString::fromLatin1(paths->description));
            if (!allowHTML) item.Description = StripHTML(item.Description);
            sink(item);
        }
        return true;
    } catch (const RunTimeError& e) {
        SetError(e.number, e.description);
        return false;
    }
}

QString FeedReaderCore::NodeText(FeedNode& node, const QString& path) {
    try {
        const std::unique_ptr<FeedNode> found = node.selectSingleNode(path);
        return found ? found->nodeTypedValue() : QString();
    } catch (const RunTimeError& e) {
        SetError(e.number, e.description);
        return QString();
    }
}

}  // namespace qel::feedreader
