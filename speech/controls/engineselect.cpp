/*
 * Decides which interface version and which engine a control uses. For an empty mode ChooseEngine
 * first fills both lists just to see what is installed and lets SettleApi move api there. Then it
 * fills the chosen version's list and takes its first entry, or the one the mode names through
 * FindEntry (5.1) or a parsed GUID (4.0). Each step is narrated through the reporter, and a
 * failure returns what DebugNumbered gives for its number.
 */
#include "engineselect.h"

namespace vocalith {

void ApiFromMode(const QString& mode, SPEECH_API* api) {
    if (mode.startsWith(QLatin1String("HKEY_")))
        *api = MS_SAPI5;
    else if (guidFromString(mode))
        *api = MS_SAPI4;
}

int SettleApi(ControlReporter& report, bool v51, bool v40, SPEECH_API* api) {
    // This early return means one version is installed below, so the two moves can never undo each
    // other.
    if (!v51 && !v40) return report.DebugNumbered(256);
    if (!v51 && *api == MS_SAPI5) {
        report.Debug("MS SAPI 5.1 not installed, use SAPI 4.0 instead.");
        *api = MS_SAPI4;
    }
    if (!v40 && *api == MS_SAPI4) {
        report.Debug("MS SAPI 4.0 not installed, use SAPI 5.1 instead.");
        *api = MS_SAPI5;
    }
    return 0;
}

int FindEntry(const std::vector<EngineEntry>& entries, const QString& mode, bool v51) {
    if (v51) {
        // The mode is turned into Windows-1252 bytes to compare exactly with the stored token
        // identifiers.
        const QByteArray id = cp1252FromBstr(Bstr(mode).get());
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].TokenId == id) return int(i);
    } else if (const auto guid = guidFromString(mode)) {
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].ModeId == *guid) return int(i);
    }
    return -1;
}

int ChooseEngine(ControlReporter& report, const EngineKind& kind, const QString& mode,
                 SPEECH_API* api, EngineEntry* entry) {
    if (mode.isEmpty()) {
        const bool v51 = SUCCEEDED(kind.list51().fill());
        const bool v40 = SUCCEEDED(kind.list40().fill());
        if (const int n = SettleApi(report, v51, v40, api)) return n;
    }
    *entry = EngineEntry();
    if (*api == MS_SAPI4) {
        if (FAILED(kind.list40().fill())) return report.DebugNumbered(254, "4.0");
        const std::vector<EngineEntry> modes = kind.list40().entries();
        GUID guid;
        // An empty mode with no listed modes falls through to the parse, which fails and reports
        // 251.
        if (!modes.empty() && mode.isEmpty()) {
            report.Debug("Select the default SAPI 4.0 %s engine(%s).", kind.name,
                         modes.front().Name.constData());
            guid = modes.front().ModeId;
        } else {
            const auto parsed = guidFromString(mode);
            if (!parsed) return report.DebugNumbered(251);
            guid = *parsed;
        }
        // The GUID is kept even if no listed mode matches, leaving an entry with only ModeId set.
        entry->ModeId = guid;
        for (const EngineEntry& m : modes)
            if (m.ModeId == guid) {
                report.Debug("Select the SAPI 4.0 %s engine(%s).", kind.name, m.Name.constData());
                *entry = m;
                break;
            }
    } else {
        if (FAILED(kind.list51().fill())) return report.DebugNumbered(254, "5.1");
        const std::vector<EngineEntry> engines = kind.list51().entries();
        if (engines.empty()) return report.DebugNumbered(255);
        // k is -1 only when a non-empty mode names no listed engine.
        const int k = mode.isEmpty() ? 0 : FindEntry(engines, mode, true);
        if (k < 0)
            return report.DebugNumbered(kind.unknown51,
                                        cp1252FromBstr(Bstr(mode).get()).constData());
        *entry = engines[size_t(k)];
        const char* said = mode.isEmpty() && kind.default51 ? kind.default51 : kind.chosen51;
        report.Debug(said, entry->Name.constData());
    }
    // Flags are cleared whatever the source entry held.
    entry->Flags = 0;
    return 0;
}

}  // namespace vocalith
