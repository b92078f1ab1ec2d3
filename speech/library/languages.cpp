/*
 * Names a language identifier in English by scanning a fixed table from its first row. The first
 * row whose identifier equals the low 16 bits of the argument wins. Anything unmatched gets the
 * first row's name.
 */
#include "languages.h"

#include <iterator>

namespace vocalith {

namespace {

// One table row: an exact 16-bit identifier and the English name returned for it.
struct LanguageRow {
    uint16_t id;
    const char* name;
};

// Searched from the top; a few identifiers carry a name of their own here
// that differs from the system's.
constexpr LanguageRow kLanguages[] = {
    {0x0, "Language Neutral"},
    {0x1, "Arabic"},
    {0x401, "Arabic (Saudi Arabia)"},
    {0x801, "Arabic (Iraq)"},
    {0xC01, "Arabic (Egypt)"},
    {0x1001, "Arabic (Libya)"},
    {0x1401, "Arabic (Algeria)"},
    {0x1801, "Arabic (Morocco)"},
    {0x1C01, "Arabic (Tunisia)"},
    {0x2001, "Arabic (Oman)"},
    {0x2401, "Arabic (Yemen)"},
    {0x2801, "Arabic (Syria)"},
    {0x2C01, "Arabic (Jordan)"},
    {0x3001, "Arabic (Lebanon)"},
    {0x3401, "Arabic (Kuwait)"},
    {0x3801, "Arabic (United Arab Emirates)"},
    {0x3C01, "Arabic (Bahrain)"},
    {0x4001, "Arabic (Qatar)"},
    {0x36, "Afrikaans"},
    {0x1C, "Albanian"},
    {0x2D, "Basque"},
    {0x2, "Bulgarian"},
    {0x23, "Byelorussian"},
    {0x3, "Catalan"},
    {0x4, "Chinese"},
    {0x404, "Chinese (Taiwan)"},
    {0x804, "Chinese (PR China)"},
    {0xC04, "Chinese (Hong Kong)"},
    {0x1004, "Chinese (Singapore)"},
    {0x1A, "Croatian"},
    {0x5, "Czech"},
    {0x6, "Danish"},
    {0x13, "Dutch"},
    {0x413, "Dutch (Dutch)"},
    {0x813, "Dutch (Belgian)"},
    {0x9, "English"},
    {0x409, "English (USA)"},
    {0x809, "English (UK)"},
    {0xC09, "English (Australian)"},
    {0x1009, "English (Canadian)"},
    {0x1409, "English (New Zealand)"},
    {0x1809, "English (Irish)"},
    {0x1C09, "English (South Africa)"},
    {0x2009, "English (Jamaica)"},
    {0x2409, "English (Carribean)"},
    {0x25, "Estonian"},
    {0x38, "Faeroese"},
    {0x29, "Farsi"},
    {0xB, "Finnish"},
    {0xC, "French"},
    {0x40C, "French (French)"},
    {0x80C, "French (Belgian)"},
    {0xC0C, "French (Canadian)"},
    {0x100C, "French (Swiss)"},
    {0x140C, "French (Luxembourg)"},
    {0x7, "German"},
    {0x407, "German (German)"},
    {0x807, "German (Swiss)"},
    {0xC07, "German (Austrian)"},
    {0x1007, "German (Luxembourg)"},
    {0x1407, "German (Liechtenstein)"},
    {0x8, "Greek"},
    {0xD, "Hebrew"},
    {0xE, "Hungarian"},
    {0xF, "Icelandic"},
    {0x21, "Indonesian"},
    {0x10, "Italian"},
    {0x410, "Italian"},
    {0x810, "Italian (Swiss)"},
    {0x11, "Japanese"},
    {0x12, "Korean"},
    {0x412, "Korean (Korean)"},
    {0x812, "Korean (Johab)"},
    {0x26, "Latvian"},
    {0x27, "Lithuanian"},
    {0x14, "Norwegian"},
    {0x414, "Norwegian (Bokmal)"},
    {0x814, "Norwegian (Nynorsk)"},
    {0x15, "Polish"},
    {0x16, "Portuguese"},
    {0x416, "Portuguese (Portuguese)"},
    {0x816, "Portuguese (Brazilian)"},
    {0x18, "Romanian"},
    {0x19, "Russian"},
    {0x1B, "Slovak"},
    {0x24, "Slovenian"},
    {0x2E, "Sorbian"},
    {0xA, "Spanish"},
    {0x40A, "Spanish (Castilian)"},
    {0x80A, "Spanish (Mexican)"},
    {0xC0A, "Spanish (Modern)"},
    {0x100A, "Spanish (Guatemala)"},
    {0x140A, "Spanish (Costa Rica)"},
    {0x180A, "Spanish (Panama)"},
    {0x1C0A, "Spanish (Dominican Republic)"},
    {0x200A, "Spanish (Venezuela)"},
    {0x240A, "Spanish (Colombia)"},
    {0x280A, "Spanish (Peru)"},
    {0x2C0A, "Spanish (Argentina)"},
    {0x300A, "Spanish (Ecuador)"},
    {0x340A, "Spanish (Chile)"},
    {0x380A, "Spanish (Uruguay)"},
    {0x3C0A, "Spanish (Paraguay)"},
    {0x400A, "Spanish (Bolivia)"},
    {0x1D, "Swedish"},
    {0x1E, "Thai"},
    {0x1F, "Turkish"},
    {0x22, "Ukrainian"},
};
// The row count is pinned at 108, so adding or removing a row means changing this check as well.
static_assert(std::size(kLanguages) == 108);

}  // namespace

const char* LanguageNameFromId(uint32_t id) {
    // Bits above 16 are dropped before the search: 0x00010409 becomes 0x409 and gives "English
    // (USA)".
    const uint16_t language = uint16_t(id & 0xFFFF);
    // Matching is exact, with no fall-back from a sublanguage to its primary language. 0x9 alone
    // gives "English", but 0x4409 is not listed and gets the neutral name. Both 0x10 and 0x410
    // give "Italian".
    for (const LanguageRow& row : kLanguages)
        if (row.id == language) return row.name;
    // The fallback is whichever row comes first, so the neutral row has to stay at the top for the
    // header's promise to hold.
    return kLanguages[0].name;
}

}  // namespace vocalith
