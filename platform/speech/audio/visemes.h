#pragma once
// espeak-ng's phones as the 22 mouth shapes a voice reports.

#include <QString>

namespace qel::speech {

// The viseme of a phone by espeak-ng's IPA name, stress marks ignored: 0 is
// silence (an empty name), 1 to 21 the shapes.
int visemeOf(const QString& ipa);

}  // namespace qel::speech
