/*
 * Splits command list text into phrases in one pass, collecting characters into an item until a
 * separator and then normalising that item's white space.
 */
#include "commandlist.h"

#include <QRegularExpression>

namespace vocalith {

QStringList SplitCommandList(const QString& text) {
    QStringList items;
    QString item;
    auto finish = [&] {
        static const QRegularExpression space(QStringLiteral("\\s+"));
        const QStringList words = item.split(space, Qt::SkipEmptyParts);
        if (!words.isEmpty()) items << words.join(u' ');
        item.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A lone line feed is not a separator but white space inside an item. For example, "Open
        // file\r\n|Close\nnow" gives "Open file" and "Close now", and the empty item between \r\n
        // and | is left out.
        if (c == u'\r' || c == u'|') {
            finish();
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') ++i;
        } else {
            item += c;
        }
    }
    finish();
    return items;
}

}  // namespace vocalith
