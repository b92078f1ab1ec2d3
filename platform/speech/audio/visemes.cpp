/*
 * Maps a phone's IPA name to one of the mouth-shape numbers 0 to 21. Primary and secondary stress
 * marks are removed first. The whole name is then compared with a short table of diphthongs and
 * affricates, and failing that its first character picks the shape.
 */
#include "visemes.h"

namespace qel::speech {

// espeak-ng's IPA names of phones to the 22 mouth shapes (0 is silence).
int visemeOf(const QString& ipa) {
    QString p = ipa;
    // Only the two stress marks are removed. A length mark stays, which is why "u" with a length
    // mark can match the exact table.
    p.remove(QChar(0x02C8)).remove(QChar(0x02CC));  // stress marks
    if (p.isEmpty()) return 0;
    // These entries need whole-string equality. "aɪ" gives 11, but "aɪ" with a further letter
    // falls through to its first character 'a' and gives 1.
    static const std::pair<const char16_t*, int> exact[] = {
        {u"a\u026A", 11},     {u"a\u028A", 9},  {u"\u0254\u026A", 10}, {u"o\u028A", 8},
        {u"\u0259\u028A", 8}, {u"e\u0259", 4},  {u"e\u026A", 4},       {u"\u026A\u0259", 6},
        {u"\u028A\u0259", 7}, {u"t\u0283", 16}, {u"d\u0292", 16},      {u"u\u02D0", 7}};
    for (const auto& [name, viseme] : exact)
        if (p == QStringView(name)) return viseme;
    // p is not empty here, so p[0] always exists.
    switch (p[0].unicode()) {
        case u'a':
        case 0x00E6:
        case 0x0259:
        case 0x028C:
        case 0x0250:
        case 0x0276:
            return 1;
        case 0x0251:
            return 2;
        case 0x0254:
        case 0x0252:
        case u'o':
        case 0x00F8:
        case 0x0153:
            return 3;
        case 0x025C:
        case 0x025A:
        case 0x025D:
            return 5;
        case u'e':
        case 0x025B:
        case 0x028A:
        case 0x0264:
        case 0x0258:
            return 4;
        case u'i':
        case 0x026A:
        case u'j':
        case u'y':
        case 0x028F:
        case 0x0268:
            return 6;
        case u'u':
        case u'w':
        case 0x026F:
        case 0x0289:
        case 0x028D:
            return 7;
        case u'h':
        case u'x':
        case 0x0266:
        case 0x03C7:
        case 0x0127:
            return 12;
        case u'r':
        case 0x0279:
        case 0x027E:
        case 0x0281:
        case 0x0280:
        case 0x027D:
        case 0x027B:
            return 13;
        case u'l':
        case 0x028E:
        case 0x026B:
        case 0x026D:
        case 0x029F:
            return 14;
        case u's':
        case u'z':
        case 0x0282:
        case 0x0290:
            return 15;
        case 0x0283:
        case 0x0292:
        case u'\u00E7':
        case 0x025F:
        case 0x02A7:
        case 0x02A4:
        case 0x0255:
        case 0x0291:
            return 16;
        case 0x03B8:
        case 0x00F0:
            return 17;
        case u'f':
        case u'v':
        case 0x0278:
        case 0x03B2:
        case 0x028B:
            return 18;
        case u't':
        case u'd':
        case u'n':
        case 0x0272:
        case 0x0273:
        case 0x0288:
        case 0x0256:
            return 19;
        case u'k':
        case u'g':
        case 0x0261:
        case 0x014B:
        case u'q':
        case 0x0263:
        case 0x0262:
        case 0x0294:
            return 20;
        case u'p':
        case u'b':
        case u'm':
        case 0x0271:
            return 21;
        // Any first character not listed above, a diacritic included, gets shape 4, the same shape
        // as 'e'.
        default:
            return 4;
    }
}

}  // namespace qel::speech
