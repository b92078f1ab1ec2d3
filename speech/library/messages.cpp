/*
 * Holds the numbered message texts and installs the thread's COM error information from narrow
 * texts. LoadStringText scans a fixed table. ReportError widens each Windows-1252 text, fills a
 * new ICreateErrorInfo field by field, queries it for IErrorInfo and installs that with
 * SetErrorInfo.
 */
#include "messages.h"

#include "errorinfo.h"

namespace vocalith {

using namespace qelcom;

namespace {

struct MessageRow {
    int id;
    const char* text;
};

// Spelt as they have always been shown.
constexpr MessageRow kMessages[] = {
    {100, "VocalithSpeech"},
    {107, "TTS Configure"},
    {108, "Help File Name"},
    {109, "TTS Configure Propery Page"},
    {123, "Speech Recognition Configure"},
    {124, "Help File Name"},
    {125, "Speech Recognition Configure"},
    {250, "Error, TTS Engine '%s' is not available."},
    {251, "Invaild property CurrEngineMode (not GUID String)."},
    {252, "Error, Speech Recognition Engine '%s' is not available."},
    {253, "Failed in initialize the Speech Recognition."},
    {254, "Error, Microsoft SAPI %s is not installed."},
    {255, "Error, No engine available."},
    {256, "Neither Microsoft  SAPI 5.1 nor SAPI 4.0 installed."},
};

QString wide(const char* text) {
    // The BSTR from the conversion is attached, so the Bstr owns and frees it once the QString is
    // made.
    return Bstr::attach(bstrFromCp1252(QByteArray(text))).toQString();
}

const OLECHAR* olestr(const QString& text) {
    // The pointer lives only as long as text. In the calls below, a temporary from wide() lasts to
    // the end of the full expression, which covers the setter call.
    return reinterpret_cast<const OLECHAR*>(text.utf16());
}

}  // namespace

const char* LoadStringText(int id) {
    for (const MessageRow& row : kMessages)
        if (row.id == id) return row.text;
    return nullptr;
}

HRESULT ReportError(HRESULT code, const CLSID& clsid, const char* source, const char* description,
                    uint32_t helpContext, const char* helpFile) {
    QString text;
    // When description is null and code is not a Win32 code, no description is set at all.
    const bool haveText = description != nullptr || facilityOf(code) == FACILITY_WIN32;
    if (description) {
        text = wide(description);
    } else if (facilityOf(code) == FACILITY_WIN32) {
        // For example, 0x80070002 has facility 7, and its low 16 bits, 2, name the system error
        // whose text is taken.
        text = systemMessage(uint32_t(code) & 0xFFFF);
        // No text for it: the failure itself still stands.
        if (text.isEmpty()) return code;
    }

    ComPtr<ICreateErrorInfo> info;
    HRESULT h = CreateErrorInfo(info.out());
    if (FAILED(h)) return h;
    if (FAILED(h = info->SetGUID(clsid))) return h;
    if (haveText && FAILED(h = info->SetDescription(olestr(text)))) return h;
    if (source && FAILED(h = info->SetSource(olestr(wide(source))))) return h;
    if (helpFile && FAILED(h = info->SetHelpFile(olestr(wide(helpFile))))) return h;
    // The help context is set on every path, 0 when the caller gives none.
    if (FAILED(h = info->SetHelpContext(helpContext))) return h;
    ComPtr<IErrorInfo> error = info.query<IErrorInfo>();
    if (!error) return E_NOINTERFACE;
    if (FAILED(h = SetErrorInfo(0, error.get()))) return h;
    return code;
}

}  // namespace vocalith
