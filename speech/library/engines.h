#pragma once
// The installed engines as the controls see them: one EngineEntry per 5.1
// voice or recognizer token and per 4.0 mode, in four process-wide lists,
// each filled once on first use.

#include "object.h"
#include "sapi51tokens.h"

#include <QByteArray>
#include <mutex>
#include <vector>

namespace vocalith {

struct EngineEntry {
    // 5.1 only: the voice's or recognizer's token (the entry holds a reference).
    qelcom::ComPtr<qelspeech::ISpObjectToken> Token;
    QByteArray Name;      // Windows-1252: the description (5.1) or mode name (4.0)
    qelcom::GUID ModeId;  // 4.0 only
    QByteArray TokenId;   // 5.1 only: "HKEY_LOCAL_MACHINE\..."
    uint32_t Flags = 0;   // bit 0: the back-end uses its own audio stream
};
constexpr uint32_t kEngineOwnStream = 1;

class EngineList {
public:
    using Enumerate = qelcom::HRESULT (*)(std::vector<EngineEntry>& out);
    explicit EngineList(Enumerate enumerate) : m_enumerate(enumerate) {}
    EngineList(const EngineList&) = delete;
    EngineList& operator=(const EngineList&) = delete;

    // 0 when the list already holds entries; otherwise enumerates and gives
    // the enumeration's code (negative when the interfaces are missing).
    // Fills from several threads at once take turns.
    qelcom::HRESULT fill();
    std::vector<EngineEntry> entries() const;
    // Empties the list (at unload, and for tests that change what is installed).
    void clear();

private:
    Enumerate m_enumerate;
    mutable std::mutex m_mutex;
    std::vector<EngineEntry> m_entries;
};

EngineList& Sapi5Recognizers();
EngineList& Sapi5Voices();
EngineList& Sapi4RecognizerModes();
EngineList& Sapi4TTSModes();

// The token enumeration of both 5.1 lists over the category at categoryId.
qelcom::HRESULT EnumerateTokens(const QString& categoryId, std::vector<EngineEntry>& out);
// The language whose description a token shows: the user's interface language.
uint16_t TokenLanguage();

}  // namespace vocalith
