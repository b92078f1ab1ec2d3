/*
 * Implements the 4.0 grammar compiler object. FromMemory or FromFile store grammar text and drop
 * any earlier compiled result. Compile parses that text into command rules. GrammarLoad serialises
 * the rules and passes them to a central object's GrammarLoad in the compiled format. IsCompiled
 * reports whether a parse has succeeded since the text last changed, so GrammarLoad must follow a
 * successful Compile.
 */
#include "gramcomp.h"

#include "recoevents.h"
#include "speechsystem.h"

namespace qelspeech {

using namespace qelcom;

HRESULT GrammarCompiler::FromMemory(const void* data, DWORD size) {
    if (!data) return E_POINTER;
    // size is in bytes: 10 bytes give at most 5 characters, and fewer if a terminator comes first.
    m_text = wideText(data, size);
    m_compiled.reset();
    return S_OK;
}

HRESULT GrammarCompiler::FromFile(const OLECHAR* path) {
    if (!path) return E_POINTER;
    qel::FileError error = qel::FileError::None;
    const auto file =
        qel::readRegularFile(fromWide(path), qel::speech::kMaxGrammarFileBytes, &error);
    // A failed read returns before any assignment, so the earlier text and compiled rules stay as
    // they were.
    if (!file) return hresultFromFileError(error);
    const QByteArray& bytes = *file;
    // Files are UTF-8 or, with a byte order mark, UTF-16.
    if (bytes.startsWith("\xFF\xFE"))
        m_text = wideText(bytes.constData() + 2, DWORD(bytes.size() - 2));
    else
        m_text = QString::fromUtf8(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes);
    m_compiled.reset();
    return S_OK;
}

HRESULT GrammarCompiler::IsCompiled(BOOL* compiled) {
    if (!compiled) return E_POINTER;
    *compiled = m_compiled ? 1 : 0;
    return S_OK;
}

HRESULT GrammarCompiler::Compile(OLECHAR** errors) {
    if (errors) *errors = nullptr;
    QString error;
    // A failed parse also clears m_compiled, so IsCompiled turns false even after an earlier
    // successful Compile.
    m_compiled = parseGrammarText(m_text, &error);
    if (m_compiled) return S_OK;
    if (errors) *errors = coTaskString(error);
    return E_INVALIDARG;
}

HRESULT GrammarCompiler::GrammarLoad(IUnknown* central, IUnknown* sink, REFIID sinkIid,
                                     IUnknown** grammar) {
    if (!grammar) return E_POINTER;
    *grammar = nullptr;
    if (!central) return E_POINTER;
    if (!m_compiled) return E_UNEXPECTED;
    ComPtr<ISRCentralW> c;
    if (FAILED(central->QueryInterface(ISRCentralW::kIid, c.outVoid()))) return E_NOINTERFACE;
    const QByteArray data = m_compiled->toData();
    return c->GrammarLoad(kGrammarFormatCFG, data.constData(), DWORD(data.size()), sink, sinkIid,
                          grammar);
}

}  // namespace qelspeech
