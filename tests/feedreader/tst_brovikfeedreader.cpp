// The feed reader as a host sees it: both modules registered in a temporary
// registry, FeedReader made by ProgID and called by name, and the platform
// objects taken away one at a time.
// ctest: LINK qelcom
// ctest: LINK BrovikFeedReader
// ctest: LINK qelautomation
#include "creation.h"
#include "dispatch.h"
#include "loopbackhttpserver.h"
#include "registry.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace qelcom;
using qel::test::LoopbackHttpServer;

namespace {

// Drives the feed reader through the COM layer, the way a host would. Each test starts from a
// fresh registry file and registers the reader module and the automation module into it. It then
// creates FeedReader by ProgID and reaches it only by name, through getProperty, putProperty, call
// and dispIdOf. A loopback HTTP server serves a fixture at /feed. missingObjects deletes one
// ProgID key before the reader is created and checks what ReadFeed, the error properties and
// StripHTML report. The helpers in the anonymous namespace read fixtures, install a 200 response
// and unwrap dispatch results.
QByteArray fixture(const char* name) {
    QFile f(QStringLiteral(QEL_SOURCE_DIR "/tests/feedreader/fixtures/") + QLatin1String(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Serves the fixture at /feed with status 200.
void serve(LoopbackHttpServer& server, const char* name) {
    LoopbackHttpServer::Response r;
    // fixture returns an empty array when the file cannot be opened, so a misnamed fixture serves
    // an empty body instead of failing here.
    r.body = fixture(name);
    server.setResponse("/feed", r);
}

ComPtr<IDispatch> objectOf(const CallResult& r) {
    // Any other variant type yields a null pointer, and so does a VT_DISPATCH holding null
    // (Nothing). missingObjects relies on this to tell Nothing apart from an empty list.
    return r.value.vt == VT_DISPATCH ? ComPtr<IDispatch>(r.value.pdispVal) : ComPtr<IDispatch>();
}

Variant prop(const ComPtr<IDispatch>& o, const char* name) {
    // The HRESULT of the read is dropped, so the comparisons that use prop check the returned
    // value alone.
    return getProperty(o.get(), QString::fromLatin1(name)).value;
}

}  // namespace

class TestBrovikFeedReader : public QObject {
    Q_OBJECT
private slots:
    void init();
    void registeredClasses();
    void readsAFeedByName();
    void namesAndDispIds_data();
    void namesAndDispIds();
    void missingObjects_data();
    void missingObjects();
    void clearKeepsItemsAndProxy();

private:
    ComPtr<IDispatch> newReader();
    // Owns the directory that holds the registry file; replacing it in init destroys the previous
    // directory together with that test's registry.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestBrovikFeedReader::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    // Pointing QELCOM_REGISTRY at a file in a new directory gives each test function, and each
    // data row, its own registry, so a key deleted by one missingObjects row is present again for
    // the next.
    qputenv("QELCOM_REGISTRY", m_dir->filePath(QStringLiteral("registry.reg")).toLocal8Bit());
    qel::test::clearProxyVariables();
    qputenv("QELCOM_HTTP_TIMEOUT_MS", "20000");
    // QCOMPARE returns from init on failure, so m is dereferenced only after loadModule returned
    // S_OK. The keys that missingObjects deletes exist because these registrations wrote them into
    // the new registry.
    for (const char* path : {QEL_TARGET_FILE_BrovikFeedReader, QEL_TARGET_FILE_qelautomation}) {
        const LoadedModule* m = nullptr;
        QCOMPARE(loadModule(QString::fromUtf8(path), &m), S_OK);
        QCOMPARE(m->registerServer(), S_OK);
    }
}

ComPtr<IDispatch> TestBrovikFeedReader::newReader() {
    ComPtr<IDispatch> reader;
    // A failed creation gives a null pointer instead of an error code; callers that care check it
    // with QVERIFY.
    if (FAILED(createInstance(QStringLiteral("BrovikFeedReader.FeedReader"), &reader))) return {};
    return reader;
}

void TestBrovikFeedReader::registeredClasses() {
    QCOMPARE(regQueryText(QStringLiteral("HKCR\\BrovikFeedReader.FeedReader\\CLSID")),
             QStringLiteral("{6ADA75F0-BB13-48C5-8FEA-5E707E8E5479}"));
    QCOMPARE(regQueryText(QStringLiteral("HKCR\\BrovikFeedReader.FeedItem\\CLSID")),
             QStringLiteral("{0021E697-EC90-4CC5-88A7-A19DD83B932F}"));
    QCOMPARE(
        regQueryText(
            QStringLiteral("HKCR\\CLSID\\{6ADA75F0-BB13-48C5-8FEA-5E707E8E5479}\\InprocServer32"),
            QStringLiteral("ThreadingModel")),
        QStringLiteral("Apartment"));
    QVERIFY(
        regKeyExists(QStringLiteral("HKCR\\TypeLib\\{84946E43-DCF2-49CD-8D38-3DD5D013CA94}\\1.0")));
    // FeedItem has a ProgID and a CLSID, yet creating it by ProgID fails with
    // CLASS_E_CLASSNOTAVAILABLE; items come only from the reader's list.
    ComPtr<IDispatch> item;
    QCOMPARE(createInstance(QStringLiteral("BrovikFeedReader.FeedItem"), &item),
             CLASS_E_CLASSNOTAVAILABLE);
    ComPtr<IDispatch> reader = newReader();
    QVERIFY(reader);
    // The property already has dispatch type before any read, so a host can compare it with
    // Nothing.
    QCOMPARE(prop(reader, "FeedItems").vt, VT_DISPATCH);
    QVERIFY(!prop(reader, "FeedItems").pdispVal);  // Nothing before the first read
    QCOMPARE(prop(reader, "FeedTypeString").toString(), QStringLiteral("Unknown / None"));
}

void TestBrovikFeedReader::readsAFeedByName() {
    LoopbackHttpServer server;
    serve(server, "atom10.xml");
    ComPtr<IDispatch> reader = newReader();

    // Starting at 0 lets ReadFeed detect the kind; 3 is the value whose FeedTypeString is "Atom".
    Variant type = Variant::fromI4(0);
    // The arguments are the URL, two omitted server credentials, the feed type by reference and
    // true. The true flag keeps markup in descriptions, which is why Description is still
    // "<p>Hello</p>".
    const CallResult read =
        call(reader.get(), QStringLiteral("ReadFeed"),
             {Variant::fromString(server.url(QStringLiteral("/feed"))), Variant::missing(),
              Variant::missing(), Variant::byRef(&type), Variant::fromBool(true)});
    QVERIFY(read.ok());
    QCOMPARE(read.value.toBool(), true);
    QCOMPARE(type.toInt(), 3);  // written back
    QCOMPARE(prop(reader, "FeedType").toInt(), 3);
    QCOMPARE(prop(reader, "FeedTypeString").toString(), QStringLiteral("Atom"));
    QCOMPARE(prop(reader, "LastHTTPStatus").toInt(), 200);
    QCOMPARE(prop(reader, "LastHTTPStatusText").toString(), QStringLiteral("OK"));
    QCOMPARE(prop(reader, "LastErrorCode").toInt(), 0);

    ComPtr<IDispatch> items = objectOf(getProperty(reader.get(), QStringLiteral("FeedItems")));
    QCOMPARE(prop(items, "Count").toInt(), 2);
    // Item is 1-based: Item(1) is the first of the fixture's two entries, and Item(0) fails with
    // DISP_E_BADINDEX.
    ComPtr<IDispatch> first =
        objectOf(call(items.get(), QStringLiteral("Item"), {Variant::fromI4(1)}));
    QCOMPARE(prop(first, "URL").toString(), QStringLiteral("http://example.com/1"));
    QCOMPARE(prop(first, "Title").toString(), QStringLiteral("With alternate"));
    QCOMPARE(prop(first, "Description").toString(), QStringLiteral("<p>Hello</p>"));
    QCOMPARE(call(items.get(), QStringLiteral("Item"), {Variant::fromI4(0)}).hr, DISP_E_BADINDEX);

    // The span from '<' to the last '>' before the next '<' is removed. Here that span is "<>2>",
    // which leaves "13".
    QCOMPARE(call(reader.get(), QStringLiteral("StripHTML"),
                  {Variant::fromString(QStringLiteral("1<>2>3"))})
                 .value.toString(),
             QStringLiteral("13"));
}

void TestBrovikFeedReader::namesAndDispIds_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("dispId");
    // Each name must resolve to exactly this DISPID. The final row looks up ReadFeed in lower case
    // and expects the same id, so lookup by name ignores case.
    const QList<QPair<const char*, int>> rows = {{"ReadFeed", 0x6003000B},
                                                 {"LastHTTPStatus", 0x68030008},
                                                 {"LastHTTPStatusText", 0x68030007},
                                                 {"LastErrorCode", 0x68030006},
                                                 {"LastErrorDesc", 0x68030005},
                                                 {"ProxyUser", 0x68030004},
                                                 {"ProxyPass", 0x68030003},
                                                 {"FeedType", 0x68030002},
                                                 {"FeedTypeString", 0x68030001},
                                                 {"FeedItems", 0x68030000},
                                                 {"StripHTML", 0x60030011},
                                                 {"Clear", 0x60030014},
                                                 {"readfeed", 0x6003000B}};
    for (const auto& [name, id] : rows) QTest::newRow(name) << QString::fromLatin1(name) << id;
}

void TestBrovikFeedReader::namesAndDispIds() {
    QFETCH(QString, name);
    QFETCH(int, dispId);
    ComPtr<IDispatch> reader = newReader();
    DISPID id = 0;
    // Only the mapping from name to id is checked; nothing is invoked.
    QCOMPARE(dispIdOf(reader.get(), name, &id), S_OK);
    QCOMPARE(int(id), dispId);
}

void TestBrovikFeedReader::missingObjects_data() {
    QTest::addColumn<QString>("progId");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("requests");
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<int>("items");  // -1: Nothing
    // Without the first request object the read still succeeds with one request. Without the
    // regular expression or the document, no request is made, ReadFeed returns false, and
    // FeedItems is Nothing or an empty list respectively.
    QTest::newRow("first request object") << "WinHttp.WinHttpRequest.5" << true << 1 << 200 << 3;
    QTest::newRow("regular expression") << "VBScript.RegExp" << false << 0 << 0 << -1;
    QTest::newRow("document") << "MSXML.DomDocument" << false << 0 << 0 << 0;
}

void TestBrovikFeedReader::missingObjects() {
    QFETCH(QString, progId);
    QFETCH(bool, result);
    QFETCH(int, requests);
    QFETCH(int, httpStatus);
    QFETCH(int, items);

    LoopbackHttpServer server;
    serve(server, "rss20.xml");
    // The key is deleted before newReader, so creating that object fails; init restores the full
    // registry for the next row.
    QCOMPARE(regDeleteKey(QStringLiteral("HKCR\\") + progId), S_OK);
    ComPtr<IDispatch> reader = newReader();
    QVERIFY(reader);

    const CallResult read = call(reader.get(), QStringLiteral("ReadFeed"),
                                 {Variant::fromString(server.url(QStringLiteral("/feed")))});
    QVERIFY(read.ok());
    QCOMPARE(read.value.toBool(), result);
    // Error 429 with this description stays recorded even when the read succeeds, as the first row
    // shows.
    QCOMPARE(prop(reader, "LastErrorCode").toInt(), 429);
    QCOMPARE(prop(reader, "LastErrorDesc").toString(),
             QStringLiteral("Error creating object '%1'").arg(progId));
    QCOMPARE(prop(reader, "LastHTTPStatus").toInt(), httpStatus);
    QCOMPARE(server.requestCount("/feed"), requests);
    ComPtr<IDispatch> list = objectOf(getProperty(reader.get(), QStringLiteral("FeedItems")));
    // A null list stands for Nothing and maps to -1 so that it matches the items column.
    QCOMPARE(list ? prop(list, "Count").toInt() : -1, items);

    const CallResult strip = call(reader.get(), QStringLiteral("StripHTML"),
                                  {Variant::fromString(QStringLiteral("<b>x</b>"))});
    // Without the regular expression, the failure reaches the caller as DISP_E_EXCEPTION whose
    // scode combines 0x800A0000 with 91. In the other rows StripHTML strips the markup normally.
    if (progId == u"VBScript.RegExp") {
        QCOMPARE(strip.hr, DISP_E_EXCEPTION);
        QCOMPARE(uint32_t(strip.scode), 0x800A0000u | 91u);
    } else {
        QCOMPARE(strip.value.toString(), QStringLiteral("x"));
    }
}

// Clear resets LastHTTPStatus and FeedType to 0 but keeps ProxyUser and the last item list: rss20
// gives three items, and Count still reports 3 afterwards.
void TestBrovikFeedReader::clearKeepsItemsAndProxy() {
    LoopbackHttpServer server;
    serve(server, "rss20.xml");
    ComPtr<IDispatch> reader = newReader();
    QVERIFY(putProperty(reader.get(), QStringLiteral("ProxyUser"),
                        Variant::fromString(QStringLiteral("pu")))
                .ok());
    QVERIFY(call(reader.get(), QStringLiteral("ReadFeed"),
                 {Variant::fromString(server.url(QStringLiteral("/feed")))})
                .value.toBool());
    QVERIFY(call(reader.get(), QStringLiteral("Clear")).ok());
    QCOMPARE(prop(reader, "LastHTTPStatus").toInt(), 0);
    QCOMPARE(prop(reader, "FeedType").toInt(), 0);
    QCOMPARE(prop(reader, "ProxyUser").toString(), QStringLiteral("pu"));
    ComPtr<IDispatch> items = objectOf(getProperty(reader.get(), QStringLiteral("FeedItems")));
    QCOMPARE(prop(items, "Count").toInt(), 3);
}

QTEST_GUILESS_MAIN(TestBrovikFeedReader)
#include "tst_brovikfeedreader.moc"
