#pragma once
#include <QString>

namespace qel {

// The console's settings file: programFolder() + "/data.ini", built anew at
// every call.
QString dataIniPath();

// Reads one value. The key is looked up in lower case (names match without
// regard to case); a missing file, section or key gives the default. The
// result holds at most 749 characters; every "~13" in it becomes a line break.
QString ReadIni(const QString& section, const QString& key, const QString& defaultValue,
                const QString& file);

// Writes one value under the upper-cased key. Every line break of the value
// (CR LF, or a lone CR or LF) is stored as "~13", so that a value can never
// split its line or inject a key or a section. A failed write is reported to
// the operator once per run; the caller carries on.
void WriteIni(const QString& section, const QString& key, const QString& value,
              const QString& file);

// The value as WriteIni stores it on disk, and back.
QString encodeIniValue(const QString& value);
QString decodeIniValue(const QString& stored);

// Whether a write has failed in this run (the operator has been told).
bool iniWriteFailed();
// Forgets an earlier failure, so that the next one is reported again.
void resetIniWriteFailure();

}  // namespace qel
