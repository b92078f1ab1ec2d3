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

// Where the two controls' engine choices differ: their lists, their texts
// and the number of the text for a 5.1 engine not installed.
struct EngineKind {
    EngineList& (*list51)();
    EngineList& (*list40)();
    const char* name;       // "TTS" or "SR", in the 4.0 texts
    const char* default51;  // said when an empty mode takes the first 5.1 engine; null: chosen51
    const char* chosen51;   // said when a 5.1 engine is taken
    int unknown51;          // the text for a 5.1 mode that names no engine
};

// The entry (Flags 0) the control makes its engine for: with an empty mode
// api first moves to an installed version; then the first engine of the
// version for an empty mode, else the one the mode names (a 4.0 mode GUID
// that is not listed is taken as it is, without a name). Each step is
// narrated through report; a failure sends its numbered text and gives its
// number (250-256), success 0.
int ChooseEngine(ControlReporter& report, const EngineKind& kind, const QString& mode,
                 SPEECH_API* api, EngineEntry* entry);

// A control's EngineModes: the collection of class clsid in the control's
// module, made and filled on the first request and kept; out gets a new
// reference.
template <class Modes>
qelcom::HRESULT KeptEngineModes(qelcom::Module* module, const qelcom::CLSID& clsid,
                                qelcom::ComPtr<Modes>& kept, Modes** out) {
    if (!out) return qelcom::E_POINTER;
    *out = nullptr;
    if (!kept) {
        qelcom::ComPtr<Modes> modes;
        if (!module) return qelcom::E_UNEXPECTED;
        const qelcom::HRESULT h = module->createInstance(clsid, Modes::kIid, modes.outVoid());
        if (qelcom::FAILED(h)) return h;
        modes->Init();
        kept = modes;
    }
    *out = qelcom::ComPtr<Modes>(kept).detach();
    return qelcom::S_OK;
}

}  // namespace vocalith
