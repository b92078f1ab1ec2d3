/*
 * Implements FeedReaderCore. ReadFeed resets the state, makes a new item list and a document, then
 * tries each request ProgID in order. HttpGet sends a synchronous GET, records the HTTP status and
 * cleans the body, and the document loads the result. Once a body gives the document a root
 * element, Parse detects or uses the feed type and hands each item to the list through a sink.
 * CreateObj turns a null or throwing factory into error 429. One regular-expression object, made
 * in the constructor, serves both CleanXML and StripHTML, and each sets its own pattern before
 * replacing.
 */
#include "feedreadercore.h"

namespace qel::feedreader {

namespace {

// The item path is absolute; title, description and link are evaluated relative to each item node.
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
    // Atom takes its description from content, and its link from the href attribute of the
    // alternate link element.
    static const FeedPaths atom{"/feed/entry", "title", "content", "link[@rel='alternate']/@href"};
    switch (type) {
        case RSS:
            return &rss;
        case RDF:
            return &rdf;
        case Atom:
            return &atom;
        default:
            // Reached by AutoDetect when detection found nothing, so Parse returns false.
            return nullptr;
    }
}

}  // namespace

// Built once. The order decides which request object is tried first.
const QStringList& FeedReaderCore::requestProgIds() {
    static const QStringList ids =
        QStringLiteral(
            "WinHttp.WinHttpRequest.5|MSXML2.XMLHTTP|MSXML2.ServerXMLHTTP|Microsoft.XMLHTTP")
            .split(u'|');
    return ids;
}

FeedReaderCore::FeedReaderCore(FeedObjects& objects, ItemListMaker makeItems)
    : m_objects(objects), m_makeItems(std::move(makeItems)) {
    // Without a maker, each read gets a plain FeedItemList.
    if (!m_makeItems) m_makeItems = [] { return std::make_shared<FeedItemList>(); };
    Clear();
    // Clear leaves the proxy credentials alone, so once the host sets them they persist across
    // reads.
    ProxyUser.clear();
    ProxyPass.clear();
    // On failure, error 429 is recorded and every ReadFeed returns false at once, keeping that
    // error.
    m_regexp = CreateObj(QStringLiteral("VBScript.RegExp"), &FeedObjects::createRegExp);
    if (m_regexp) {
        // Set once here; only the pattern changes between calls.
        m_regexp->setIgnoreCase(true);
        m_regexp->setGlobal(true);
    }
}

FeedReaderCore::~FeedReaderCore() = default;

template <typename T>
std::unique_ptr<T> FeedReaderCore::CreateObj(
    const QString& progId, std::unique_ptr<T> (FeedObjects::*make)(const QString&)) {
    std::unique_ptr<T> obj;
    try {
        obj = (m_objects.*make)(progId);
    } catch (const RunTimeError&) {
        // A throwing factory is treated exactly like one returning null: both record "Error
        // creating object '<id>'" with 429.
        obj.reset();
    }
    if (!obj)
        SetError(kErrCannotCreate, QStringLiteral("Error creating object '") + progId + u'\'');
    return obj;
}

bool FeedReaderCore::ReadFeed(const QString& sURL, const QString& sUserName,
                              const QString& sPassWord, eFeedType& lType, bool bAllowHTML) {
    bool result = false;
    if (!m_regexp) return false;
    try {
        const QStringList& progIds = requestProgIds();
        Clear();
        // A list the host still holds keeps its items.
        m_items = m_makeItems();
        std::unique_ptr<FeedDocument> document =
            CreateObj(QStringLiteral("MSXML.DomDocument"), &FeedObjects::createDocument);
        if (!document) return false;
        // The next request object gets its turn whenever a body did not load
        // (the document's text is empty exactly when it has no root).
        for (int i = 0; !document->hasDocumentElement() && i < progIds.size(); ++i)
            document->loadXML(HttpGet(sURL, sUserName, sPassWord, progIds[i]));
        // For example, if the WinHTTP object cannot be made, HttpGet returns "" and records 429,
        // loading "" fails, and the next ProgID is tried. Nothing clears that 429 when a later
        // object succeeds.
        if (document->hasDocumentElement()) {
            // The lambda captures this read's list by shared pointer.
            const std::shared_ptr<FeedItemList> items = m_items;
            result = Parse(*document, lType, bAllowHTML,
                           [&items](const FeedItemData& d) { items->append(d); });
        }
    } catch (const RunTimeError& e) {
        SetError(e.number, e.description);
        return false;
    }
    // A document that parsed but came with, say, status 404 still returns false, though its items
    // were appended.
    return LastHTTPStatus == 200 && result;
}

QString FeedReaderCore::HttpGet(const QString& url, const QString& user, const QString& password,
                                const QString& progId) {
    std::unique_ptr<FeedRequest> obj = CreateObj(progId, &FeedObjects::createRequest);
    if (!obj) return QString();
    try {
        if (progId.compare(u"WinHTTP.WinHTTPRequest.5", Qt::CaseInsensitive) == 0) {
            obj->open(QStringLiteral("GET"), url, false);
            // Proxy credentials use target 1 and server credentials target 0; each is set only
            // when its user or password is non-empty.
            if (!ProxyUser.isEmpty() || !ProxyPass.isEmpty())
                obj->setCredentials(ProxyUser, ProxyPass, 1);
            if (!user.isEmpty() || !password.isEmpty()) obj->setCredentials(user, password, 0);
        } else {
            // These objects have no proxy credentials.
            obj->open(QStringLiteral("GET"), url, false, user, password);
        }
        obj->send();
        LastHTTPStatusText = obj->statusText();
        LastHTTPStatus = obj->status();
        const QString text = obj->responseText();
        obj.reset();  // frees its bytes of the body before the cleaned copy is made
        // CleanXML can throw RunTimeError; the handler below then returns "", which ReadFeed
        // treats as a body that did not load.
        return CleanXML(text);
    } catch (const RunTimeError& e) {
        SetError(e.number, e.description);
        return QString();
    }
}

// Neither the proxy credentials nor the item list are touched here.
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
    // Error 91 is raised here, so CleanXML and StripHTML throw instead of dereferencing null.
    if (!m_regexp)
        throw RunTimeError(kErrObjectNotSet,
                           QStringLiteral("Object variable or With block variable not set"));
    return *m_regexp;
}

QString FeedReaderCore::CleanXML(const QString& text) {
    FeedRegExp& re = regexp();
    // The class ignores the case option: folded, seven characters above
    // U+00FF (such as U+0178, whose small letter is U+00FF) would fall in it.
    re.setPattern(QStringLiteral(R"(<!DOCTYPE(.|\n)+?>|(?-i:[^\x20-\xFF]))"));
    // Characters below U+0020 are outside the range too, so tabs and line ends go: "<a>\r\n<b/>"
    // becomes "<a><b/>".
    return re.replace(text, QString());
}

QString FeedReaderCore::StripHTML(const QString& sString) {
    FeedRegExp& re = regexp();
    re.setPattern(QStringLiteral(R"(<(.|\n)+?>)"));
    // For example, "a<b>c</b>" becomes "ac"; a "<" with no later ">" stays.
    return re.replace(sString, QString());
}

bool FeedReaderCore::Parse(FeedDocument& document, eFeedType& lType, bool allowHTML,
                           const ItemSink& sink) {
    try {
        // RSS is checked first, then RDF, then Atom, and the first match wins; with no match lType
        // stays AutoDetect.
        if (lType == AutoDetect) {
            // Detection looks for an item, not for the channel.
            if (document.selectSingleNode(QStringLiteral("/rss/channel/item")))
                lType = RSS;
            else if (document.selectSingleNode(QStringLiteral("/rdf:RDF/item")))
                lType = RDF;
            else if (document.selectSingleNode(QStringLiteral("/feed/entry")))
                lType = Atom;
        }
        // Recorded even when the type is unknown, so FeedTypeString reflects what was tried.
        FeedType = lType;
        const FeedPaths* paths = pathsFor(lType);
        if (!paths) return false;

        const std::unique_ptr<FeedNodeList> nodes =
            document.selectNodes(QString::fromLatin1(paths->item));
        // A null list counts as zero items.
        const int count = nodes ? nodes->length() : 0;
        const QString link = QString::fromLatin1(paths->link);
        const QString title = QString::fromLatin1(paths->title);
        const QString description = QString::fromLatin1(paths->description);
        for (int i = 0; i < count; ++i) {
            const std::unique_ptr<FeedNode> node = nodes->item(i);
            if (!node) continue;
            FeedItemData item;
            item.URL = NodeText(*node, link);
            item.Title = NodeText(*node, title);
            item.Description = NodeText(*node, description);
            // Only the description is stripped. A throw from StripHTML ends the loop, and items
            // already sunk stay in the list.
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
    // Errors are recorded but not thrown, so one failing path gives "" and the item is still
    // produced.
    try {
        const std::unique_ptr<FeedNode> found = node.selectSingleNode(path);
        return found ? found->nodeTypedValue() : QString();
    } catch (const RunTimeError& e) {
        SetError(e.number, e.description);
        return QString();
    }
}

}  // namespace qel::feedreader
