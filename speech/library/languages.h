#pragma once
// English names of language identifiers, as the mode records show them.

#include <cstdint>

namespace vocalith {

// By the low 16 bits of id; "Language Neutral" for an identifier not listed.
const char* LanguageNameFromId(uint32_t id);

}  // namespace vocalith
