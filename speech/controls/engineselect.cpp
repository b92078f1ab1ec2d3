#include "engineselect.h"

namespace vocalith {

void ApiFromMode(const QString& mode, SPEECH_API* api) {
    if (mode.startsWith(QLatin1String("HKEY_")))
        *api = MS_SAPI5;
    else if (guidFromString(mode))
        *api = MS_SAPI4;
}

int SettleApi(ControlReporter& report, bool v51, bool v40, SPEECH_API* api) {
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
        const QByteArray id = cp1252FromBstr(Bstr(mode).get());
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].TokenId == id) return int(i);
    } else if (const auto guid = guidFromString(mode)) {
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].ModeId == *guid) return int(i);
    }
    return -1;
}

}  // namespace vocalith
