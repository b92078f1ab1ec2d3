#pragma once
// The text form of a 4.0 command grammar and the compiled form that central
// objects load. Pure logic over Qt Core.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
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
    static std::optional<CommandRules> fromData(const void* data, uint32_t size);
};

// Reads the text form. On failure *error says what and on which line.
std::optional<CommandRules> parseGrammarText(const QString& text, QString* error);

// Wide text of at most size / 2 characters, ending at the first terminator.
QString wideText(const void* data, uint32_t size);

}  // namespace qelspeech
