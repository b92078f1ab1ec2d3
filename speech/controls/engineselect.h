#pragma once
// What both speech controls and both pages share in choosing an engine:
// the interface version a CurrEngineMode implies, the fall-back to the
// installed version, and finding the entry a mode names.

#include "controlreport.h"
#include "engines.h"
#include "vocalithspeech.h"

#include <QString>
#include <vector>

namespace vocalith {

// "HKEY_..." means 5.1, a GUID in braces 4.0; anything else keeps api.
void ApiFromMode(const QString& mode, SPEECH_API* api);
// With an empty mode: moves api to the installed version, narrating the
// move. 256 (sent) when neither is installed, else 0.
int SettleApi(ControlReporter& report, bool v51, bool v40, SPEECH_API* api);
// The entry whose token identifier (5.1) or mode GUID (4.0) the mode
// names; -1 for none.
int FindEntry(const std::vector<EngineEntry>& entries, const QString& mode, bool v51);

}  // namespace vocalith
