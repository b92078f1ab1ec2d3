#pragma once
// The 4.0 engine modes as the stand-in registers them: one text-to-speech
// mode per espeak-ng voice and one recognizer mode per pocketsphinx model,
// each a key named by its mode GUID. The GUIDs are made from the voice or
// model name, so a mode keeps its GUID when the stand-in is registered again.

#include "engineinventory.h"
#include "regfile.h"
#include "sapi40modes.h"

#include <vector>

namespace qelspeech {

GUID ttsModeId(const InstalledVoice& voice);
// Named apart from the voice's 5.1 token ("eSpeak NG 4.0 English (America)"
// beside "English (America)"), so that a name picks one generation.
QString ttsModeName(const InstalledVoice& voice);
GUID srModeId(const InstalledModel& model);
GUID ttsEngineId();
GUID srEngineId();

// Replaces both mode lists.
bool writeModes(qelcom::RegTree& tree, const std::vector<InstalledVoice>& voices,
                const std::vector<InstalledModel>& models);
void removeModes(qelcom::RegTree& tree);

// The registered modes, in the order of their keys; keys that are not
// GUIDs are passed over.
std::vector<TTSModeRecord> registeredTTSModes();
std::vector<SRModeRecord> registeredSRModes();

}  // namespace qelspeech
