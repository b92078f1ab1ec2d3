#pragma once
#include "grammarrules.h"

#include <QStringList>

#include <vector>

namespace qel::speech {

// The decoder hears words in its dictionary's lower case; a phrase comes back
// as its own item spells it. The first of the active rules, and in it the
// first path, whose words equal the heard ones in any letter case gives the
// spelling; without one, or beyond kMaxSpelledWords, the words stay as heard.
constexpr int kMaxSpelledWords = 100;
QStringList spellAsGrammar(const std::vector<const GrammarRule*>& active, const RuleLookup& lookup,
                           const QStringList& heard);

}  // namespace qel::speech
