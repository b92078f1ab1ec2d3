#pragma once
// What the speech library asks of the system beside COM: the system version,
// the user's interface and default language (from the POSIX locale), and the
// UTF-16 texts of the speech interfaces.

#include "comtypes.h"
#include "regularfile.h"

#include <QString>
#include <optional>

namespace qelspeech {

using LANGID = uint16_t;

// The language identifier of a language tag or POSIX locale name ("en-us",
// "en_US.UTF-8", "de_AT@euro", "pt-BR"); the language alone when the region
// is not known; nothing for an unknown language.
std::optional<LANGID> lcidFromLanguageTag(const QString& tag);

// The POSIX locale in force for messages: LC_ALL, else LC_MESSAGES, else LANG.
QString localeName();
// From localeName(); "C", "POSIX", none or an unknown language gives 0x409.
LANGID GetUserDefaultUILanguage();
LANGID GetUserDefaultLangID();
// How well an engine of this language suits the user, best first: 0 their
// interface language, 1 its base language, 2 US English, 3 any other.
int languagePreference(LANGID id);

constexpr uint32_t kPlatformNT = 2;
struct SystemVersion {
    uint32_t platform = 0;
    uint32_t major = 0;
    uint32_t minor = 0;
};
// The stand-in reports an NT platform, version 5.1.
bool getSystemVersion(SystemVersion* out);

// A copy from CoTaskMemAlloc (free with CoTaskMemFree); null when out of memory.
qelcom::OLECHAR* coTaskString(const QString& text);
// Hands text out through out (null out: E_POINTER).
qelcom::HRESULT giveCoTaskString(const QString& text, qelcom::OLECHAR** out);
// A null pointer reads as "".
QString fromWide(const qelcom::OLECHAR* text);

// The code for a file that could not be used, as the platform gives it;
// E_FAIL when the file was not the reason.
qelcom::HRESULT hresultFromFileError(qel::FileError error);
// A failed write as the platform tells it: a full disk, a file grown too
// large or access taken away; anything else is a write fault.
qelcom::HRESULT hresultFromWriteErrno(int error);

}  // namespace qelspeech
