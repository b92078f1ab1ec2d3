// Command lists of any text: every item holds words separated by single
// spaces, none holds a separator, and the items' words are the text's
// words in order.
#include "commandlist.h"

#include <QRegularExpression>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QStringList items = vocalith::SplitCommandList(text);
    static const QRegularExpression apart(QStringLiteral("[\\s|]+"));
    QStringList words;
    for (const QString& item : items) {
        if (item.isEmpty() || item.contains(u'|') || item.contains(u'\r') ||
            item.startsWith(u' ') || item.endsWith(u' ') || item.contains(QStringLiteral("  ")))
            std::abort();
        for (const QString& w : item.split(u' ')) {
            if (w.contains(apart)) std::abort();
            words << w;
        }
    }
    if (words != text.split(apart, Qt::SkipEmptyParts)) std::abort();
    return 0;
}
