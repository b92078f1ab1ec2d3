// Arbitrary bytes as a response body through decoding, cleaning, loading and
// parsing as every feed type: no crash, no read outside a buffer, and errors
// only as recorded run-time errors.
#include "directobjects.h"
#include "feedreadercore.h"
#include "httprequest.h"

#include <cstdint>
#include <cstdlib>

using namespace qel::feedreader;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    // The first byte picks a content type, so that named charsets get a turn.
    static const char* const types[] = {"", "text/xml; charset=utf-8",
                                        "text/xml; charset=iso-8859-1", "text/xml; charset=utf-16",
                                        "text/xml; charset=shift_jis"};
    const char* type = size ? types[data[0] % 5] : "";
    const QString text = qel::automation::HttpRequest::decodeBody(body, type);

    DirectObjects objects;
    FeedReaderCore core(objects);
    QString cleaned;
    try {
        cleaned = core.CleanXML(text);
    } catch (const RunTimeError&) {
        return 0;
    }
    for (const QString& candidate : {cleaned, text}) {
        DirectDocument doc;
        if (!doc.loadXML(candidate)) {
            if (!doc.xml().isEmpty()) std::abort();
            continue;
        }
        if (doc.xml().isEmpty()) std::abort();
        for (int t = AutoDetect; t <= Atom; ++t) {
            auto type = eFeedType(t);
            int items = 0;
            core.Parse(doc, type, t % 2 == 0, [&](const FeedItemData&) { ++items; });
            if (t != AutoDetect && type != t) std::abort();
        }
    }
    return 0;
}
