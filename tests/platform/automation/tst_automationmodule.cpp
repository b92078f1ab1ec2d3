// The platform objects as the feed reader reaches them: registered from the
// module into a temporary registry, made by ProgID and called by name.
// ctest: LINK qelcom
// ctest: LINK qelautomation
// ctest: LINK qel_automation
#include "creation.h"
#include "dispatch.h"
#include "httprequest.h"
#include "loopbackhttpserver.h"
#include "registry.h"
#include "xmldocument.h"

#include <QTemporaryDir>
#include <QTest>

using namespace qelcom;
using qel::test::LoopbackHttpServer;

namespace {

// Creates the object through createInstance and drops the HRESULT, so a failed creation comes back
// as an empty pointer that QVERIFY can test directly.
ComPtr<IDispatch> make(const char* progId) {
    ComPtr<IDispatch> object;
    const HRESULT hr = createInstance(QString::fromLatin1(progId), &object);
    return SUCCEEDED(hr) ? object : ComPtr<IDispatch>();
}

// Yields a pointer only when the variant holds VT_DISPATCH, so any other type, including a failed
// call's value, gives an empty pointer. A dispatch variant holding null also converts to false, so
// one QVERIFY checks both the type and that the object exists.
ComPtr<IDispatch> objectOf(const CallResult& r) {
    return r.value.vt == VT_DISPATCH ? ComPtr<IDispatch>(r.value.pdispVal) : ComPtr<IDispatch>();
}

}  // namespace

class TestAutomationModule : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void everyProgIdMakesAnObject();
    void documentByName();
    void regExpByName();
    void requestByName();

private:
    // Holds the registry file that initTestCase points the module at; the directory lives as long
    // as the test object.
    QTemporaryDir m_dir;
};

void TestAutomationModule::initTestCase() {
    // Set before loadModule and registerServer run, so the entries they write go into the file
    // inside m_dir.
    qputenv("QELCOM_REGISTRY", m_dir.filePath(QStringLiteral("registry.reg")).toLocal8Bit());
    // With no proxy variables in the environment, requests to the loopback server go straight to
    // it.
    qel::test::clearProxyVariables();
    // A short timeout so the silent path in requestByName fails after about 300 ms.
    qputenv("QELCOM_HTTP_TIMEOUT_MS", "300");
    const LoadedModule* m = nullptr;
    // A failed comparison in initTestCase stops QTest from running the other slots, so none of
    // them runs against an unregistered module.
    QCOMPARE(loadModule(QStringLiteral(QEL_TARGET_FILE_qelautomation), &m), S_OK);
    // m is dereferenced only after the comparison above has passed, because QCOMPARE returns from
    // the function when it fails.
    QCOMPARE(m->registerServer(), S_OK);
}

void TestAutomationModule::everyProgIdMakesAnObject() {
    // The last ProgID repeats the first in lower case, so lookup has to ignore case.
    for (const char* id :
         {"WinHttp.WinHttpRequest.5", "MSXML2.XMLHTTP", "MSXML2.ServerXMLHTTP", "Microsoft.XMLHTTP",
          "MSXML.DomDocument", "VBScript.RegExp", "winhttp.winhttprequest.5"})
        QVERIFY2(make(id), id);
    // A ProgID that only extends a registered one by a suffix makes no object, so matching is not
    // by prefix.
    QVERIFY(!make("WinHttp.WinHttpRequest.5.1"));
}

void TestAutomationModule::documentByName() {
    ComPtr<IDispatch> doc = make("MSXML.DomDocument");
    // A new document gives an empty string for XML.
    QCOMPARE(getProperty(doc.get(), QStringLiteral("XML")).value.toString(), QString());
    // Malformed text makes LoadXML return false instead of raising a dispatch error.
    QCOMPARE(call(doc.get(), QStringLiteral("LoadXML"), {Variant::fromString(QStringLiteral("<a"))})
                 .value.toBool(),
             false);
    // With nothing loaded, documentElement still succeeds but holds a null VT_DISPATCH, which a
    // script sees as Nothing.
    const CallResult noRoot = getProperty(doc.get(), QStringLiteral("documentElement"));
    QVERIFY(noRoot.ok());
    QCOMPARE(noRoot.value.vt, VT_DISPATCH);
    QVERIFY(!noRoot.value.pdispVal);  // Nothing until a text loads
    // The lower-case method name shows that names are matched without regard to case.
    QVERIFY(call(doc.get(), QStringLiteral("loadxml"),
                 {Variant::fromString(QStringLiteral(
                     "<feed><entry><link rel='alternate' href='h1'/><title>One</title></entry>"
                     "<entry><title>Two</title></entry></feed>"))})
                .value.toBool());
    QVERIFY(!getProperty(doc.get(), QStringLiteral("XML")).value.toString().isEmpty());
    QVERIFY(objectOf(getProperty(doc.get(), QStringLiteral("documentElement"))));

    // A path that matches nothing returns Nothing, not an error.
    const CallResult none = call(doc.get(), QStringLiteral("SelectSingleNode"),
                                 {Variant::fromString(QStringLiteral("/rss/channel/item"))});
    QVERIFY(none.ok());
    QCOMPARE(none.value.vt, VT_DISPATCH);
    QVERIFY(!none.value.pdispVal);  // Nothing

    ComPtr<IDispatch> list = objectOf(call(doc.get(), QStringLiteral("SelectNodes"),
                                           {Variant::fromString(QStringLiteral("/feed/entry"))}));
    QVERIFY(list);
    // The two entry elements in the loaded text give Length 2.
    QCOMPARE(getProperty(list.get(), QStringLiteral("Length")).value.toInt(), 2);
    // Item is read as an indexed property get, and it counts from 0.
    ComPtr<IDispatch> first = objectOf(invokeByName(list.get(), QStringLiteral("Item"),
                                                    DISPATCH_PROPERTYGET, {Variant::fromI4(0)}));
    QVERIFY(first);
    // The path is relative to the first entry and ends in an attribute step; reading
    // NodeTypedValue on that attribute gives its text.
    ComPtr<IDispatch> href =
        objectOf(call(first.get(), QStringLiteral("SelectSingleNode"),
                      {Variant::fromString(QStringLiteral("link[@rel='alternate']/@href"))}));
    QCOMPARE(getProperty(href.get(), QStringLiteral("NodeTypedValue")).value.toString(),
             QStringLiteral("h1"));
    // Index 2 equals Length, one past the last node, so no object comes back.
    QVERIFY(!objectOf(invokeByName(list.get(), QStringLiteral("Item"), DISPATCH_PROPERTYGET,
                                   {Variant::fromI4(2)})));

    // Enumeration gives the nodes in document order.
    const CallResult e = invokeByName(list.get(), QStringLiteral("_NewEnum"), DISPATCH_PROPERTYGET);
    QVERIFY(e.ok());
    ComPtr<IEnumVARIANT> walk;
    QVERIFY(e.value.vt == VT_UNKNOWN && e.value.punkVal);
    QCOMPARE(e.value.punkVal->QueryInterface(IEnumVARIANT::kIid, walk.outVoid()), S_OK);
    QStringList titles;
    Variant node;
    ULONG fetched = 0;
    // The loop stops on any result other than S_OK, or when fewer than one node comes back. The
    // second entry has no link, but it still has the title that each pass reads.
    while (walk->Next(1, node.out(), &fetched) == S_OK && fetched == 1) {
        ComPtr<IDispatch> title = objectOf(call(node.pdispVal, QStringLiteral("SelectSingleNode"),
                                                {Variant::fromString(QStringLiteral("title"))}));
        titles << getProperty(title.get(), QStringLiteral("NodeTypedValue")).value.toString();
    }
    QCOMPARE(titles, QStringList({QStringLiteral("One"), QStringLiteral("Two")}));

    // A descendant path is refused with DISP_E_EXCEPTION carrying the document's own code, while
    // the absolute child path used above works.
    const CallResult bad = call(doc.get(), QStringLiteral("SelectNodes"),
                                {Variant::fromString(QStringLiteral("//entry"))});
    QCOMPARE(bad.hr, DISP_E_EXCEPTION);
    QCOMPARE(bad.scode, qel::automation::XmlDocument::kErrBadPath);
}

void TestAutomationModule::regExpByName() {
    ComPtr<IDispatch> re = make("VBScript.RegExp");
    // The pattern matches a less-than sign, then, lazily, one or more characters including
    // newlines, up to the first greater-than sign that follows.
    QVERIFY(putProperty(re.get(), QStringLiteral("Pattern"),
                        Variant::fromString(QStringLiteral("<(.|\\n)+?>")))
                .ok());
    QVERIFY(putProperty(re.get(), QStringLiteral("IgnoreCase"), Variant::fromBool(true)).ok());
    QVERIFY(putProperty(re.get(), QStringLiteral("Global"), Variant::fromBool(true)).ok());
    QCOMPARE(getProperty(re.get(), QStringLiteral("Global")).value.toBool(), true);
    // Tracing "1<>2>3 <b>x</b>": at least one character must follow the less-than, so the first
    // match takes ">" as that character and stops at the next ">", which removes "<>2>". Then
    // "<b>" and "</b>" are removed, leaving "13 x".
    QCOMPARE(call(re.get(), QStringLiteral("Replace"),
                  {Variant::fromString(QStringLiteral("1<>2>3 <b>x</b>")), Variant::fromString({})})
                 .value.toString(),
             QStringLiteral("13 x"));

    // The result is not checked here; the bad pattern is asserted at the Replace call that
    // follows.
    putProperty(re.get(), QStringLiteral("Pattern"), Variant::fromString(QStringLiteral("(")));
    const CallResult bad =
        call(re.get(), QStringLiteral("Replace"),
             {Variant::fromString(QStringLiteral("x")), Variant::fromString({})});
    QCOMPARE(bad.hr, DISP_E_EXCEPTION);
    // scode is compared as an unsigned 32-bit value, so the high bit in the expected constant
    // compares bit for bit.
    QCOMPARE(uint32_t(bad.scode), 0x800A0000u | 5017u);
    // Only the start of the description is fixed; any detail after it may vary.
    QVERIFY(bad.description.startsWith(QLatin1String("Syntax error in regular expression")));
}

void TestAutomationModule::requestByName() {
    LoopbackHttpServer server;
    LoopbackHttpServer::Response r;
    r.reason = "Fine";
    r.body = "<ok/>";
    // /feed answers only requests that carry these basic-auth credentials.
    r.basicAuth = "reader:s3cret";
    server.setResponse("/feed", r);
    LoopbackHttpServer::Response silent;
    // /silent accepts the request but never answers, which drives the timeout path below.
    silent.silent = true;
    server.setResponse("/silent", silent);
    const Variant url = Variant::fromString(server.url(QStringLiteral("/feed")));
    const Variant get = Variant::fromString(QStringLiteral("GET"));

    ComPtr<IDispatch> win = make("WinHttp.WinHttpRequest.5");
    // Here Open takes only the method, the URL and false; the credentials come from
    // SetCredentials.
    QVERIFY(call(win.get(), QStringLiteral("Open"), {get, url, Variant::fromBool(false)}).ok());
    // The third argument 0 is accepted, and the request then passes the server's basic-auth check,
    // which the status 200 below confirms.
    QVERIFY(call(win.get(), QStringLiteral("SetCredentials"),
                 {Variant::fromString(QStringLiteral("reader")),
                  Variant::fromString(QStringLiteral("s3cret")), Variant::fromI4(0)})
                .ok());
    QVERIFY(call(win.get(), QStringLiteral("Send")).ok());
    QCOMPARE(getProperty(win.get(), QStringLiteral("Status")).value.toInt(), 200);
    QCOMPARE(getProperty(win.get(), QStringLiteral("StatusText")).value.toString(),
             QStringLiteral("Fine"));
    QCOMPARE(getProperty(win.get(), QStringLiteral("ResponseText")).value.toString(),
             QStringLiteral("<ok/>"));

    // The other objects take credentials in Open and have no SetCredentials.
    ComPtr<IDispatch> xml = make("MSXML2.XMLHTTP");
    // A member this object lacks is reported as DISP_E_UNKNOWNNAME, not as a failed call.
    QCOMPARE(call(xml.get(), QStringLiteral("SetCredentials"), {}).hr, DISP_E_UNKNOWNNAME);
    // The fourth and fifth arguments of Open carry the user and password.
    QVERIFY(call(xml.get(), QStringLiteral("Open"),
                 {get, url, Variant::fromBool(false), Variant::fromString(QStringLiteral("reader")),
                  Variant::fromString(QStringLiteral("s3cret"))})
                .ok());
    QVERIFY(call(xml.get(), QStringLiteral("Send")).ok());
    QCOMPARE(getProperty(xml.get(), QStringLiteral("Status")).value.toInt(), 200);

    // The same object is reopened on another URL after a completed request.
    QVERIFY(call(xml.get(), QStringLiteral("Open"),
                 {get, Variant::fromString(server.url(QStringLiteral("/silent"))),
                  Variant::fromBool(false)})
                .ok());
    // With the 300 ms limit from initTestCase, Send raises kErrTimeout.
    const CallResult timedOut = call(xml.get(), QStringLiteral("Send"));
    QCOMPARE(timedOut.hr, DISP_E_EXCEPTION);
    QCOMPARE(timedOut.scode, qel::automation::HttpRequest::kErrTimeout);
    // After the failed Send, Status raises an error instead of keeping the 200 from the earlier
    // request.
    QCOMPARE(getProperty(xml.get(), QStringLiteral("Status")).hr, DISP_E_EXCEPTION);
}

QTEST_GUILESS_MAIN(TestAutomationModule)
#include "tst_automationmodule.moc"
