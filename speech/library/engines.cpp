/*
 * Fills the four process-wide engine lists. The two 5.1 lists walk an object-token category, the
 * two 4.0 lists walk a mode enumerator, and each EngineList caches what its enumeration function
 * returns. fill enumerates only while its list is empty, under the list's mutex, and clear empties
 * it so the next fill enumerates again. Names and token ids are stored as Windows-1252 byte
 * strings.
 */
#include "engines.h"

#include "creation.h"
#include "sapi40modes.h"
#include "sapi51classes.h"
#include "speechsystem.h"

namespace vocalith {

using namespace qelcom;
using namespace qelspeech;

namespace {

QByteArray ansi(const QString& text) {
    return cp1252FromBstr(Bstr(text).get());
}

// Both 4.0 lists: one entry per record the enumerator yields.
template <class Enum, class Record>
HRESULT enumerateModes(const CLSID& clsid, std::vector<EngineEntry>& out) {
    ComPtr<Enum> modes;
    const HRESULT h = createInstance(clsid, Enum::kIid, modes.outVoid());
    if (FAILED(h)) return h;
    Record record;
    ULONG fetched = 0;
    // Stops at the first call that does not return S_OK with exactly one record, whether the list
    // ended or the call failed.
    while (modes->Next(1, &record, &fetched) == S_OK && fetched == 1) {
        EngineEntry e;
        e.Name = ansi(QString::fromUtf16(record.modeName));
        e.ModeId = record.modeId;
        out.push_back(std::move(e));
    }
    // S_OK even when Next failed part way; only a failed creation of the enumerator is reported.
    return S_OK;
}

HRESULT enumerateVoices(std::vector<EngineEntry>& out) {
    return EnumerateTokens(QString::fromLatin1(kVoicesCategory), out);
}
HRESULT enumerateRecognizers(std::vector<EngineEntry>& out) {
    return EnumerateTokens(QString::fromLatin1(kRecognizersCategory), out);
}
HRESULT enumerateTTSModes(std::vector<EngineEntry>& out) {
    return enumerateModes<ITTSEnumW, TTSModeRecord>(CLSID_TTSEnumerator, out);
}
HRESULT enumerateSRModes(std::vector<EngineEntry>& out) {
    return enumerateModes<ISREnumW, SRModeRecord>(CLSID_SREnumerator, out);
}

}  // namespace

HRESULT EngineList::fill() {
    std::lock_guard lock(m_mutex);
    // Only a non-empty list counts as filled: an enumeration that found nothing runs again on the
    // next fill.
    if (!m_entries.empty()) return S_OK;
    std::vector<EngineEntry> found;
    const HRESULT h = m_enumerate(found);
    // What was found before a failure stays listed.
    m_entries = std::move(found);
    return h;
}

std::vector<EngineEntry> EngineList::entries() const {
    std::lock_guard lock(m_mutex);
    return m_entries;
}

void EngineList::clear() {
    // gone is declared before the lock, so it is destroyed after the lock is released; the old
    // entries, with their token references, go outside the mutex.
    std::vector<EngineEntry> gone;
    std::lock_guard lock(m_mutex);
    gone.swap(m_entries);
}

EngineList& Sapi5Recognizers() {
    static EngineList list(&enumerateRecognizers);
    return list;
}
EngineList& Sapi5Voices() {
    static EngineList list(&enumerateVoices);
    return list;
}
EngineList& Sapi4RecognizerModes() {
    static EngineList list(&enumerateSRModes);
    return list;
}
EngineList& Sapi4TTSModes() {
    static EngineList list(&enumerateTTSModes);
    return list;
}

uint16_t TokenLanguage() {
    SystemVersion version;
    // On NT 5 or later the user's interface language is used, falling back to the default language
    // ID when it is 0; elsewhere only the default language ID is used.
    if (getSystemVersion(&version) && version.platform == kPlatformNT && version.major >= 5) {
        const uint16_t ui = GetUserDefaultUILanguage();
        return ui ? ui : GetUserDefaultLangID();
    }
    return GetUserDefaultLangID();
}

HRESULT EnumerateTokens(const QString& categoryId, std::vector<EngineEntry>& out) {
    ComPtr<ISpObjectTokenCategory> category;
    HRESULT h = createInstance(CLSID_SpObjectTokenCategory, ISpObjectTokenCategory::kIid,
                               category.outVoid());
    if (FAILED(h)) return h;
    if (FAILED(h = category->SetId(reinterpret_cast<const OLECHAR*>(categoryId.utf16()), 0)))
        return h;
    ComPtr<IEnumSpObjectTokens> tokens;
    if (FAILED(h = category->EnumTokens(nullptr, nullptr, tokens.out()))) return h;

    // The value name under the token is the language in upper-case hex without a prefix: 0x409
    // becomes "409".
    const QString language = QString::number(TokenLanguage(), 16).toUpper();
    for (;;) {
        ComPtr<ISpObjectToken> token;
        ULONG fetched = 0;
        if (tokens->Next(1, token.out(), &fetched) != S_OK || fetched != 1) break;
        OLECHAR* text = nullptr;
        h = token->GetStringValue(reinterpret_cast<const OLECHAR*>(language.utf16()), &text);
        // A token without a description in that language falls back to its default value.
        if (h == SPERR_NOT_FOUND) h = token->GetStringValue(nullptr, &text);
        if (FAILED(h)) continue;  // no description at all: not listed
        const QString description = fromWide(text);
        CoTaskMemFree(text);
        OLECHAR* id = nullptr;
        // A token whose id cannot be read is skipped; its description text was already freed
        // above.
        if (FAILED(token->GetId(&id))) continue;
        EngineEntry e;
        e.Name = ansi(description);
        e.TokenId = ansi(fromWide(id));
        CoTaskMemFree(id);
        // The entry keeps the token pointer itself, so the token can be used later without looking
        // it up again by id.
        e.Token = token;
        out.push_back(std::move(e));
    }
    return S_OK;
}

}  // namespace vocalith
