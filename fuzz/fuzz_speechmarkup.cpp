// Speech markup to SSML over arbitrary text: the position map covers the
// SSML and stays within the caller's text, every span reported back lies
// within it too, and the pieces espeak-ng gets make up the SSML.
#include "speechmarkup.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int baseRate = int(data[0] % 21) - 10;
    const QString markup =
        QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const qel::speech::SpeechText t = qel::speech::markupToSsml(markup, baseRate);
    const int n = int(markup.size());
    if (t.origin.size() != size_t(t.text.size()) || t.originEnd.size() != t.origin.size())
        std::abort();
    for (size_t i = 0; i < t.origin.size(); ++i)
        if (t.origin[i] < 0 || t.origin[i] >= n || t.originEnd[i] < t.origin[i] ||
            t.originEnd[i] >= n)
            std::abort();
    // Spans as espeak-ng would report them, in characters from 1, from one
    // table as a voice uses it: a table made for each span would cost time
    // in proportion to the text every time.
    const qel::speech::CallerSpans spans(t, n);
    for (int start = -1; start <= int(t.text.size()) + 2; start += 3) {
        for (int length : {0, 1, 4, 1000}) {
            const auto s = spans.span(start, length);
            if (s.position < 0 || s.length < 0 || (n > 0 && s.position + s.length > n) ||
                (n == 0 && (s.position || s.length)))
                std::abort();
        }
    }
    // The pieces espeak-ng gets: each opens with prosody tags only, then goes
    // on where the last one ended, and together they are the whole text.
    QByteArray joined;
    int characters = 0;
    for (const auto& p : qel::speech::speechPieces(t)) {
        const int opening = characters - p.characterBase;
        if (opening < 0 || opening > p.utf8.size()) std::abort();
        const QByteArray head = p.utf8.left(opening);
        if (opening && (!head.startsWith("<prosody ") || !head.endsWith('>'))) std::abort();
        const QByteArray body = p.utf8.mid(opening);
        joined += body;
        characters += int(QString::fromUtf8(body).toUcs4().size());
    }
    if (joined != t.text.toUtf8()) std::abort();
    return 0;
}
