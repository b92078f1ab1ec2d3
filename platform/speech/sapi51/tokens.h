#pragma once
// The token category, tokens, their enumerator and data keys over the
// process's registry. Each reads the registry when asked, so a token sees
// what is registered now.

#include "object.h"
#include "sapi51tokens.h"

namespace qelspeech {

// A token over the key at path (which must exist).
qelcom::ComPtr<ISpObjectToken> makeToken(qelcom::Module* module, const QString& path);

// For the module's class table.
qelcom::HRESULT createTokenCategory(qelcom::Module& module, const qelcom::IID& iid, void** out);

// Whether a token's Attributes key matches "Name=Value;Name" (values
// compared without regard to case; a value listing several, separated by
// ";", matches any of them). An empty text matches every token.
bool attributesMatch(const QString& tokenPath, const QString& clauses);

}  // namespace qelspeech
