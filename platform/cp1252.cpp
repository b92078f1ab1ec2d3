/*
 * Converts between QString and Windows-1252 bytes one UTF-16 unit at a time. Bytes below 0x80 and
 * from 0xA0 up map to the code point of the same value. Bytes 0x80..0x9F go through the table, and
 * those with a zero entry map to the code point of their own value, so toCp1252 turns them back
 * into the same byte.
 */
#include "cp1252.h"

namespace qel {
namespace {

// 0x80..0x9F; 0 marks the five codes that Windows-1252 leaves undefined.
constexpr char16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

QByteArray toCp1252(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    for (QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out.append(char(u));
            continue;
        }
        // A character in neither range and absent from the table becomes '?', as does each half of
        // a surrogate pair, since no table entry is a surrogate.
        char byte = '?';
        for (int i = 0; i < 32; ++i) {
            if (kHigh[i] != 0 && kHigh[i] == u) {
                byte = char(0x80 + i);
                break;
            }
        }
        // The five undefined codes pass through, as fromCp1252 reads them.
        if (u >= 0x80 && u < 0xA0 && kHigh[u - 0x80] == 0) byte = char(u);
        out.append(byte);
    }
    return out;
}

QString fromCp1252(const QByteArray& bytes) {
    QString out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b >= 0x80 && b < 0xA0) {
            const char16_t u = kHigh[b - 0x80];
            out.append(QChar(u ? u : char16_t(b)));
        } else {
            out.append(QChar(char16_t(b)));
        }
    }
    return out;
}

}  // namespace qel
