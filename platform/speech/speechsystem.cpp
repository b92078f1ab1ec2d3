/*
 * Maps locale and language tags to language identifiers, reads the user's locale from the
 * environment, and ranks a language against it. It also reports a fixed system version and
 * converts between QString and caller-freed UTF-16 texts. File and errno failures are turned into
 * HRESULTs. lcidFromLanguageTag relies on findTag, which scans kTags; the two user-language
 * getters and languagePreference all build on lcidFromLanguageTag and localeName.
 */
#include "speechsystem.h"

#include <QStringList>

#include <cstring>

namespace qelspeech {

namespace {

struct TagRow {
    const char* tag;
    LANGID id;
};

// Language tags (lower case, "-" between language and region) and their
// identifiers; a language alone names its most common region.
constexpr TagRow kTags[] = {
    {"af", 0x436},      {"ar", 0x401},     {"ar-sa", 0x401},  {"ar-iq", 0x801},  {"ar-eg", 0xC01},
    {"ar-ly", 0x1001},  {"ar-dz", 0x1401}, {"ar-ma", 0x1801}, {"ar-tn", 0x1C01}, {"ar-om", 0x2001},
    {"ar-ye", 0x2401},  {"ar-sy", 0x2801}, {"ar-jo", 0x2C01}, {"ar-lb", 0x3001}, {"ar-kw", 0x3401},
    {"ar-ae", 0x3801},  {"ar-bh", 0x3C01}, {"ar-qa", 0x4001}, {"sq", 0x41C},     {"eu", 0x42D},
    {"bg", 0x402},      {"be", 0x423},     {"ca", 0x403},     {"zh", 0x804},     {"cmn", 0x804},
    {"zh-cn", 0x804},   {"zh-tw", 0x404},  {"zh-hk", 0xC04},  {"yue", 0xC04},    {"zh-sg", 0x1004},
    {"hr", 0x41A},      {"cs", 0x405},     {"da", 0x406},     {"nl", 0x413},     {"nl-nl", 0x413},
    {"nl-be", 0x813},   {"en", 0x409},     {"en-us", 0x409},  {"en-gb", 0x809},  {"en-au", 0xC09},
    {"en-ca", 0x1009},  {"en-nz", 0x1409}, {"en-ie", 0x1809}, {"en-za", 0x1C09}, {"en-jm", 0x2009},
    {"en-029", 0x2409}, {"et", 0x425},     {"fo", 0x438},     {"fa", 0x429},     {"fi", 0x40B},
    {"fr", 0x40C},      {"fr-fr", 0x40C},  {"fr-be", 0x80C},  {"fr-ca", 0xC0C},  {"fr-ch", 0x100C},
    {"fr-lu", 0x140C},  {"de", 0x407},     {"de-de", 0x407},  {"de-ch", 0x807},  {"de-at", 0xC07},
    {"de-lu", 0x1007},  {"de-li", 0x1407}, {"el", 0x408},     {"he", 0x40D},     {"hu", 0x40E},
    {"is", 0x40F},      {"id", 0x421},     {"it", 0x410},     {"it-it", 0x410},  {"it-ch", 0x810},
    {"ja", 0x411},      {"ko", 0x412},     {"lv", 0x426},     {"lt", 0x427},     {"nb", 0x414},
    {"no", 0x414},      {"nn", 0x814},     {"pl", 0x415},     {"pt", 0x816},     {"pt-pt", 0x816},
    {"pt-br", 0x416},   {"ro", 0x418},     {"ru", 0x419},     {"sk", 0x41B},     {"sl", 0x424},
    {"hsb", 0x42E},     {"es", 0xC0A},     {"es-es", 0xC0A},  {"es-mx", 0x80A},  {"es-419", 0x80A},
    {"es-gt", 0x100A},  {"es-cr", 0x140A}, {"es-pa", 0x180A}, {"es-do", 0x1C0A}, {"es-ve", 0x200A},
    {"es-co", 0x240A},  {"es-pe", 0x280A}, {"es-ar", 0x2C0A}, {"es-ec", 0x300A}, {"es-cl", 0x340A},
    {"es-uy", 0x380A},  {"es-py", 0x3C0A}, {"es-bo", 0x400A}, {"sv", 0x41D},     {"th", 0x41E},
    {"tr", 0x41F},      {"uk", 0x422},
};

// Linear scan for an exact match; the first matching row wins.
std::optional<LANGID> findTag(const QString& tag) {
    for (const TagRow& row : kTags)
        if (tag == QLatin1String(row.tag)) return row.id;
    return std::nullopt;
}

}  // namespace

// Example: "en_GB.UTF-8" is cut to "en_gb", becomes "en-gb" and matches 0x809. "en-latn-gb" fails
// whole, passes "latn" as a script and finds "en-gb".
std::optional<LANGID> lcidFromLanguageTag(const QString& text) {
    QString tag = text.trimmed().toLower();
    // "en_US.UTF-8@euro": the code set and modifier say nothing of the language.
    for (QChar stop : {u'.', u'@'})
        if (const qsizetype at = tag.indexOf(stop); at >= 0) tag.truncate(at);
    tag.replace(u'_', u'-');
    // A text such as ".UTF-8" leaves nothing, so no identifier.
    if (tag.isEmpty()) return std::nullopt;
    if (auto id = findTag(tag)) return id;
    // A variant ("en-gb-scotland", "en-gb-x-rp") takes its language and
    // region, a script subtag passed over; then the language alone.
    const QStringList parts = tag.split(u'-');
    // A "x" subtag starts private use, so nothing after it is read as a region.
    for (qsizetype i = 1; i < parts.size() && parts[i] != QLatin1String("x"); ++i) {
        const QString& p = parts[i];
        const bool region = (p.size() == 2 && p[0].isLetter() && p[1].isLetter()) ||
                            (p.size() == 3 && p[0].isDigit() && p[1].isDigit() && p[2].isDigit());
        if (region) {
            // A region found but not in the table ends the search: "fr-xx" falls back to "fr".
            if (auto id = findTag(parts[0] + u'-' + p)) return id;
            break;
        }
        // Any four-character subtag, digits included, is passed over like a script.
        if (p.size() != 4) break;  // only a script may come before the region
    }
    // nullopt when even the bare language has no row.
    return findTag(parts[0]);
}

// The first non-empty of LC_ALL, LC_MESSAGES and LANG; an empty result means no language.
QString localeName() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty()) return value;
    }
    return QString();
}

// Falls back to 0x409, the table's id for "en" and "en-us".
LANGID GetUserDefaultUILanguage() {
    return lcidFromLanguageTag(localeName()).value_or(0x409);
}

// Reads the same locale as GetUserDefaultUILanguage, so both always agree.
LANGID GetUserDefaultLangID() {
    return lcidFromLanguageTag(localeName()).value_or(0x409);
}

// Lower ranks first. With user 0x809 ("en-gb"), 0x809 gives 0, and 0x409 gives 1 because the low
// ten bits 0x009 match, which is checked before the 0x409 case. A language that shares no bits
// with the user's gets 2 for 0x409 and 3 otherwise.
int languagePreference(LANGID id) {
    const LANGID user = GetUserDefaultUILanguage();
    if (id == user) return 0;
    if ((id & 0x3FF) == (user & 0x3FF)) return 1;
    return id == 0x409 ? 2 : 3;
}

bool getSystemVersion(SystemVersion* out) {
    if (!out) return false;
    *out = {kPlatformNT, 5, 1};
    return true;
}

qelcom::OLECHAR* coTaskString(const QString& text) {
    // One code unit more than the length, so the terminating null from utf16() is copied too.
    const size_t bytes = (size_t(text.size()) + 1) * sizeof(qelcom::OLECHAR);
    auto* out = static_cast<qelcom::OLECHAR*>(qelcom::CoTaskMemAlloc(bytes));
    if (out) std::memcpy(out, text.utf16(), bytes);
    // Null when allocation fails; otherwise the caller frees it with CoTaskMemFree.
    return out;
}

qelcom::HRESULT giveCoTaskString(const QString& text, qelcom::OLECHAR** out) {
    if (!out) return qelcom::E_POINTER;
    *out = coTaskString(text);
    // On E_OUTOFMEMORY, *out is left null.
    return *out ? qelcom::S_OK : qelcom::E_OUTOFMEMORY;
}

QString fromWide(const qelcom::OLECHAR* text) {
    return text ? QString::fromUtf16(text) : QString();
}

qelcom::HRESULT hresultFromFileError(qel::FileError error) {
    // A failure reported as None still gives E_FAIL, never success.
    if (error == qel::FileError::None) return qelcom::E_FAIL;
    return qelcom::hresultFromWin32(uint32_t(error));
}

qelcom::HRESULT hresultFromWriteErrno(int e) {
    // Only disk full, too large and access denied keep their own code; every other errno becomes
    // ERROR_WRITE_FAULT.
    switch (const qel::FileError error = qel::fileErrorFromErrno(e, QString())) {
        case qel::FileError::DiskFull:
        case qel::FileError::TooLarge:
        case qel::FileError::AccessDenied:
            return hresultFromFileError(error);
        default:
            return qelcom::hresultFromWin32(qelcom::ERROR_WRITE_FAULT);
    }
}

}  // namespace qelspeech
