#pragma once
// The 4.0 command grammar's text form and the compiler class that reads it.

#include "object.h"
#include "sapi40sr.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace qelspeech {

// A command grammar read from its text form: rules in order of their
// sections, each with its phrases in order of their lines.
struct CommandRules {
    struct Rule {
        QString name;
        QStringList phrases;  // white space simplified, never empty
    };
    std::vector<Rule> rules;

    // The compiled form central objects load (kGrammarFormatCFG).
    QByteArray toData() const;
    static std::optional<CommandRules> fromData(const void* data, DWORD size);
};

// Reads the text form. On failure *error says what and on which line.
std::optional<CommandRules> parseGrammarText(const QString& text, QString* error);

// Wide text of at most size / 2 characters, ending at the first terminator.
QString wideText(const void* data, DWORD size);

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
