#pragma once
// The 4.0 command grammar's text form and the compiler class that reads it.

#include "grammartext.h"
#include "object.h"
#include "sapi40sr.h"

namespace qelspeech {

class GrammarCompiler final : public qelcom::Object<ISTGramComp> {
public:
    using Object::Object;
    HRESULT FromMemory(const void* data, DWORD size) override;
    HRESULT FromFile(const OLECHAR* path) override;
    HRESULT IsCompiled(BOOL* compiled) override;
    HRESULT Compile(OLECHAR** errors) override;
    HRESULT GrammarLoad(IUnknown* central, IUnknown* sink, REFIID sinkIid,
                        IUnknown** grammar) override;

private:
    QString m_text;
    std::optional<CommandRules> m_compiled;
};

}  // namespace qelspeech
