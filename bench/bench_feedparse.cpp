// bench: LINK qel_feedreader qel_automation
//
// A generated 10 MB RSS 2.0 feed with escaped HTML descriptions through the
// reader's whole path on a body (cleaning, loading, parsing with tag
// stripping), against libxml2's plain parse of the same bytes. Prints the
// best of several runs of each and their ratio.
#include "directobjects.h"
#include "feedreadercore.h"

#include <QElapsedTimer>
#include <QTextStream>
#include <libxml/parser.h>

#include <algorithm>
#include <cstdio>

using namespace qel::feedreader;

namespace {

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

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const QByteArray bytes = makeFeed(10 * 1000 * 1000);
    const QString text = QString::fromUtf8(bytes);
    int items = 0;

    const double plain = bestMs(runs, [&] {
        xmlDocPtr d =
            xmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, nullptr, XML_PARSE_NONET);
        if (!d) std::abort();
        xmlFreeDoc(d);
    });
    double clean = 0, load = 0, parse = 0;
    const double whole = bestMs(runs, [&] {
        DirectObjects objects;
        FeedReaderCore core(objects);
        DirectDocument doc;
        QElapsedTimer t;
        t.start();
        const QString cleaned = core.CleanXML(text);
        clean = t.nsecsElapsed() / 1e6;
        t.restart();
        if (!doc.loadXML(cleaned)) std::abort();
        load = t.nsecsElapsed() / 1e6;
        t.restart();
        eFeedType type = AutoDetect;
        items = 0;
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
    return 0;
}
