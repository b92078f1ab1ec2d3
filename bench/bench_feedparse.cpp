// bench: LINK qel_feedreader qel_automation
//
// Speed: a generated 10 MB RSS 2.0 feed with escaped HTML descriptions
// through the reader's whole path on a body (cleaning, loading, parsing with
// tag stripping), against libxml2's plain parse of the same bytes. Prints the
// best of several runs of each and their ratio.
//
// Memory: ReadFeed of that feed and of heavy and hostile bodies from a
// loopback server, each in a fresh child process that reports how far its
// resident memory rose above where it stood before the call (the peak the
// kernel records, so nothing between two samples escapes). Goal for the
// 10 MB feed: at most 8 times the body.
#include "directobjects.h"
#include "feedreadercore.h"
#include "loopbackhttpserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <libxml/parser.h>

#include <algorithm>
#include <cstdio>

using namespace qel::feedreader;
using qel::test::LoopbackHttpServer;

namespace {

// Appends whole items until the body reaches the target, so it ends at most one item plus the
// closing tags past it. Each description holds escaped HTML markup and multi-byte UTF-8 characters
// for the reader to unescape and strip.
QByteArray makeFeed(qsizetype target) {
    QByteArray out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel>\n"
        "<title>Bench</title><link>http://example.com/</link><description>d</description>\n";
    for (int i = 0; out.size() < target; ++i) {
        const QByteArray n = QByteArray::number(i);
        out += "<item><title>Item " + n + " &amp; more</title><link>http://example.com/item/" + n +
               "</link>\n<description>&lt;p&gt;Paragraph " + n +
               " with &lt;b&gt;bold&lt;/b&gt; text,\n&lt;a href=\"http://example.com/" + n +
               "\"&gt;a link&lt;/a&gt; and caf\xc3\xa9 \xe2\x82\xac 5.&lt;/p&gt;"
               "&lt;p&gt;Second paragraph of the description.&lt;/p&gt;</description></item>\n";
    }
    return out + "</channel></rss>\n";
}

// Wraps the given items in a minimal RSS 2.0 channel that has a title and a closing tag pair.
QByteArray rssWith(const QByteArray& items) {
    return "<?xml version=\"1.0\"?>\n<rss version=\"2.0\"><channel><title>T</title>\n" + items +
           "</channel></rss>\n";
}

// Puts count empty attributes on one item element; count 2 gives ` a0="" a1=""`.
QByteArray manyAttributes(int count) {
    QByteArray attributes;
    for (int i = 0; i < count; ++i) attributes += " a" + QByteArray::number(i) + "=\"\"";
    return rssWith("<item" + attributes + "><title>x</title></item>");
}

QByteArray oneItemHolding(const QByteArray& description) {
    return rssWith("<item><title>t</title><description>" + description + "</description></item>");
}

// Returns the fastest of the runs. The 1e300 start is replaced by the first run, so runs must be
// at least 1, which main ensures.
template <typename F>
double bestMs(int runs, F&& f) {
    double best = 1e300;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        f();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

// Finds the first line of /proc/self/status that begins with key and returns the first number
// after it, in kB; "VmRSS:   12345 kB" gives 12345. Returns -1 if the file does not open or the
// key is absent.
qint64 statusKb(const char* key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ')[0].toLongLong();
    return -1;
}

// The child: one ReadFeed, then "growth-kB result items ms" on stdout.
int readOnce(const QString& url) {
    // Sets a 60-second HTTP timeout through the environment before the reader is built, so the
    // slowest bodies below are not cut short by the timeout.
    qputenv("QELCOM_HTTP_TIMEOUT_MS", "60000");
    DirectObjects objects;
    FeedReaderCore reader(objects);
    const qint64 before = statusKb("VmRSS:");
    eFeedType type = AutoDetect;
    QElapsedTimer t;
    t.start();
    const bool result = reader.ReadFeed(url, {}, {}, type, false);
    const qint64 ms = t.elapsed();
    // VmHWM is the highest resident size the kernel recorded for this process, so peak minus the
    // VmRSS taken before the call counts transient peaks inside ReadFeed. That only works because
    // the process is fresh and has done little before.
    const qint64 peak = statusKb("VmHWM:");
    // The parent expects exactly these four space-separated fields and reports a failure
    // otherwise.
    std::printf("%lld %d %lld %lld\n", peak - before, int(result),
                (long long)reader.FeedItems()->items().size(), (long long)ms);
    return 0;
}

void speed(int runs) {
    // The UTF-8 text is decoded once, outside the timed lambdas, so no run pays for that
    // conversion.
    const QByteArray bytes = makeFeed(10 * 1000 * 1000);
    const QString text = QString::fromUtf8(bytes);
    int items = 0;

    const double plain = bestMs(runs, [&] {
        xmlDocPtr d =
            xmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, nullptr, XML_PARSE_NONET);
        // Aborting on a failed parse keeps a broken feed from producing a misleading time.
        if (!d) std::abort();
        xmlFreeDoc(d);
    });
    // These hold the split of the last run, which need not be the run that bestMs keeps.
    double clean = 0, load = 0, parse = 0;
    const double whole = bestMs(runs, [&] {
        DirectObjects objects;
        FeedReaderCore core(objects);
        DirectDocument doc;
        QElapsedTimer t;
        t.start();
        QString cleaned = core.CleanXML(text);
        clean = t.nsecsElapsed() / 1e6;
        t.restart();
        if (!doc.loadXML(std::move(cleaned))) std::abort();
        load = t.nsecsElapsed() / 1e6;
        t.restart();
        eFeedType type = AutoDetect;
        items = 0;
        // The callback only counts items, so the time is spent in parsing and tag stripping.
        if (!core.Parse(doc, type, false, [&](const FeedItemData&) { ++items; })) std::abort();
        parse = t.nsecsElapsed() / 1e6;
    });

    std::printf("feed: %.1f MB, %d items, best of %d runs\n", bytes.size() / 1e6, items, runs);
    std::printf("libxml2 plain parse:           %8.1f ms\n", plain);
    std::printf(
        "CleanXML + load + Parse:       %8.1f ms  (last run: clean %.1f, load %.1f, "
        "parse with StripHTML %.1f)\n",
        whole, clean, load, parse);
    std::printf("ratio to the plain parse:      %8.1f x\n", whole / plain);
}

void memory() {
    struct Body {
        const char* name;
        QByteArray bytes;
    };
    // A description carrying a 200,000-character base64 data image inside escaped markup.
    const QByteArray image =
        "&lt;img src=\"data:image/png;base64," + QByteArray(200'000, 'Q') + "\"&gt;";
    QByteArray big;
    for (int i = 0; big.size() < 31'000'000; ++i)
        big += "<item><title>Item " + QByteArray::number(i) + "</title><link>http://example.com/" +
               QByteArray::number(i) + "</link><description>&lt;p&gt;Text of item " +
               QByteArray::number(i) +
               " with a &lt;b&gt;word&lt;/b&gt; in bold and more words after it "
               "to fill the line.&lt;/p&gt;</description></item>\n";
    const QByteArray bigFeed = rssWith(big);
    QByteArray elements;
    // 7,900,000 copies of the 4-byte "<a/>" make 31.6 MB, so reserving 32 MB keeps the loop from
    // reallocating.
    elements.reserve(32'000'000);
    for (int i = 0; i < 7'900'000; ++i) elements += "<a/>";
    const Body bodies[] = {
        {"10 MB feed", makeFeed(10 * 1000 * 1000)},
        {"31 MB feed", bigFeed},
        {"unterminated 31 MB", bigFeed.left(bigFeed.size() - 40)},
        {"100,000 attributes", manyAttributes(100'000)},
        {"200 kB inline image",
         rssWith("<item><title>a</title><description>&lt;p&gt;See " + image +
                 " here&lt;/p&gt;</description></item>\n"
                 "<item><title>b</title><description>after</description></item>")},
        {"100 kB declaration", "<?xml version=\"1.0\"?>\n<!DOCTYPE rss SYSTEM \"" +
                                   QByteArray(100'000, 'd') + ".dtd\">\n" +
                                   rssWith("<item><title>t</title></item>").mid(22)},
        {"7.9 million <a/>", oneItemHolding(elements)},
    };

    LoopbackHttpServer server;
    std::printf("\nReadFeed peak memory (rise of resident memory in a fresh process):\n");
    std::printf("%-22s %9s %11s %8s %7s %7s %8s\n", "body", "MB", "peak MB", "x body", "result",
                "items", "ms");
    for (const Body& b : bodies) {
        LoopbackHttpServer::Response r;
        r.headers.append(LoopbackHttpServer::Header{"Content-Type", "text/xml"});
        r.body = b.bytes;
        // Each body is served at its own path, taken from a hash of its name.
        const QByteArray path = "/" + QByteArray::number(qHash(QByteArray(b.name)));
        server.setResponse(path, r);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The child is this same program started with --read and the URL. main dispatches it
        // before creating QCoreApplication.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--read"), server.url(QString::fromLatin1(path))});
        // Waits up to 10 minutes. A child still running then is killed and its row is skipped.
        if (!child.waitForFinished(600'000)) {
            std::printf("%-22s did not finish\n", b.name);
            child.kill();
            continue;
        }
        const QList<QByteArray> f = child.readAllStandardOutput().trimmed().split(' ');
        if (f.size() != 4) {
            std::printf("%-22s failed\n", b.name);
            continue;
        }
        const double mb = b.bytes.size() / 1e6;
        // Converts kB to decimal MB: 80,000 kB gives 81.9 MB.
        const double peak = f[0].toLongLong() * 1024 / 1e6;
        std::printf("%-22s %9.1f %11.1f %8.1f %7s %7d %8lld\n", b.name, mb, peak, peak / mb,
                    f[1] == "1" ? "True" : "False", f[2].toInt(), f[3].toLongLong());
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && qstrcmp(argv[1], "--read") == 0)
        return readOnce(QString::fromLocal8Bit(argv[2]));
    QCoreApplication app(argc, argv);
    // A missing or non-numeric count gives 0 from atoi, which is raised to 1.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    speed(runs);
    // The memory part runs unless the second argument is --speed-only.
    if (!(argc > 2 && qstrcmp(argv[2], "--speed-only") == 0)) memory();
    return 0;
}
