#pragma once
// The voice and recognizer tokens the 5.1 stand-in registers.

#include "engineinventory.h"
#include "regfile.h"

namespace qelspeech {

// Replaces our tokens (those whose CLSID names one of our engine classes)
// with one token per voice and per model, and makes sure both categories
// have their Tokens key. False when a key cannot be made.
bool writeEngineTokens(qelcom::RegTree& tree, const std::vector<InstalledVoice>& voices,
                       const std::vector<InstalledModel>& models);
// Removes our tokens, and the category keys when nothing else is left in them.
void removeEngineTokens(qelcom::RegTree& tree);

// "Adult", "Female", ... as the voice tokens' attributes spell them.
QString ageAttribute(int years);
QString genderAttribute(int gender);

}  // namespace qelspeech
