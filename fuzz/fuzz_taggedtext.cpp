// Tagged text to SSML over arbitrary bytes (a Windows-1252 text is one
// character a byte): the position map covers the SSML and stays within the
// text, every bookmark is a number, and no markup comes through but the
// marks and pauses the tags make.
#include "taggedtext.h"

#include <QRegularExpression>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(size));
    const qel::speech::SpeechText t = qel::speech::taggedSpeechText(text);
    const int n = int(text.size());
    if (t.origin.size() != size_t(t.text.size()) || t.originEnd.size() != t.origin.size())
        std::abort();
    for (size_t i = 0; i < t.origin.size(); ++i)
        if (t.origin[i] < 0 || t.origin[i] >= n || t.originEnd[i] != t.origin[i]) std::abort();
    for (const QString& mark : t.bookmarks) {
        bool ok = false;
        mark.toUInt(&ok);
        if (!ok) std::abort();
    }
    static const QRegularExpression ours(
        QStringLiteral("<mark name=\"[0-9]+\"/>|<break time=\"[0-9]+ms\"/>|&(amp|lt|gt);"));
    QString rest = t.text;
    rest.remove(ours);
    if (rest.contains(u'<') || rest.contains(u'&')) std::abort();
    return 0;
}
