#pragma once
// The recognizer's "EngineProperties" dialog: what the engine runs on, to read.

#include "comtypes.h"

#include <QString>
#include <cstdint>

namespace qelspeech {

struct EngineDescription {
    QString modelFolder;
    QString dictionary;
    QString languageModel;
    QString inputDevice;
};

// Shows the window modally over the window whose native id is owner (an id
// that names no window of the process means no owner; it is never used as a
// pointer) and returns when it is closed. E_FAIL in a process without a
// widget application.
qelcom::HRESULT showEngineProperties(uintptr_t owner, const QString& title,
                                     const EngineDescription& engine);

}  // namespace qelspeech
