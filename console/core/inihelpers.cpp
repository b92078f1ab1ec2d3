/*
 * Wraps the ini reader and writer with the console's value rules. Reads look the key up in lower
 * case, fall back to the default, cut the stored text to 749 characters and turn "~13" into CR LF.
 * Writes upper-case the key and store each line break as "~13". A flag at file scope limits a
 * failed write to one message box per run, until resetIniWriteFailure clears it.
 */
#include "inihelpers.h"

#include "inifile.h"
#include "programfolder.h"
#include "uiservices.h"

namespace qel {
namespace {

// The platform's profile read fills a buffer of 750 characters, one of them
// the terminating zero.
constexpr int kReadLimit = 749;

bool g_writeFailed = false;

}  // namespace

QString dataIniPath() { return programFile(QStringLiteral("data.ini")); }

QString encodeIniValue(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == QLatin1Char('\r')) {
            // A CR LF pair becomes a single "~13", not two, so "a\r\nb" is stored as "a~13b". A
            // lone CR or LF is stored the same way, which means decoding always yields CR LF.
            if (i + 1 < value.size() && value[i + 1] == QLatin1Char('\n')) ++i;
            out += QLatin1String("~13");
        } else if (c == QLatin1Char('\n')) {
            out += QLatin1String("~13");
        } else {
            out += c;
        }
    }
    return out;
}

QString decodeIniValue(const QString& stored) {
    QString out = stored;
    out.replace(QLatin1String("~13"), QLatin1String("\r\n"));
    return out;
}

QString ReadIni(const QString& section, const QString& key, const QString& defaultValue,
                const QString& file) {
    const QString value =
        iniReadValue(file, section, key.toLower()).value_or(defaultValue).left(kReadLimit);
    return decodeIniValue(value);
}

void WriteIni(const QString& section, const QString& key, const QString& value,
              const QString& file) {
    QString error;
    if (iniWriteValue(file, section, key.toUpper(), encodeIniValue(value), &error)) return;
    // Only the first failure shows a box; later ones return silently, and the flag stays set for
    // iniWriteFailed.
    if (g_writeFailed) return;
    g_writeFailed = true;
    msgBox(QStringLiteral("Settings could not be saved to %1 (%2). Changes made from now on may "
                          "be lost.")
               .arg(file, error),
           MbExclamation, QStringLiteral("ERROR"));
}

bool iniWriteFailed() { return g_writeFailed; }
void resetIniWriteFailure() { g_writeFailed = false; }

}  // namespace qel
