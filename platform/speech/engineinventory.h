#pragma once
// The engines installed on this machine, as the stand-in modules register
// them: one voice per espeak-ng voice, one recognizer per pocketsphinx model.

#include "speechsystem.h"

#include <QString>
#include <vector>

namespace qelspeech {

struct InstalledVoice {
    QString language;       // espeak-ng's first language of the voice ("en-us")
    QString name;           // "English (America)"
    QString identifier;     // the voice file ("gmw/en-US"), what espeak-ng selects by
    int gender = 0;         // espeak-ng's: 0 none, 1 male, 2 female
    int age = 0;            // years; 0 not given
    LANGID languageId = 0;  // 0 when the language is not in our table
};

struct InstalledModel {
    QString name;           // the model folder's name ("en-us")
    QString acousticModel;  // the folder with mdef
    QString dictionary;
    QString languageModel;
    LANGID languageId = 0;
};

// The folder holding one subfolder per pocketsphinx model.
inline constexpr const char* kModelRoot = "/usr/share/pocketsphinx/model";

std::vector<InstalledVoice> installedVoices();
// The voice espeak-ng itself would choose for a language tag or POSIX locale
// name ("en_AU.UTF-8" gives "gmw/en", British English): the identifier of
// the first of installedVoices() in espeak-ng's ranking for that language;
// empty when it ranks none.
QString preferredVoice(const QString& locale);
// The user's voice: espeak-ng's choice for localeName(); US English for C,
// POSIX, no locale or a language espeak-ng has no voice for.
QString usersVoice();
// Each subfolder <name> of root with an acoustic model <name>/<name>/mdef,
// a dictionary (cmudict-<name>.dict, else the first *.dict) and a language
// model <name>.lm.bin.
std::vector<InstalledModel> installedModels(const QString& root = QString::fromLatin1(kModelRoot));

}  // namespace qelspeech
