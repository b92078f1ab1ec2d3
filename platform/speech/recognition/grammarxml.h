#pragma once
#include "grammarrules.h"

#include <QByteArray>

namespace qel::speech {

struct XmlGrammar {
    RecoStatus status = RecoStatus::Ok;
    QString error;  // where and why reading stopped
    std::vector<GrammarRule> rules;
};

// Reads the XML grammar form: GRAMMAR holding RULE elements (NAME, TOPLEVEL
// ACTIVE or INACTIVE) whose content is text, P (a sequence), L (one of its
// parts), O (optional) and RULEREF (NAME). Element and attribute names match in
// any letter case; rule names are exact. A document type declaration is refused, as is a compiled
// (binary) grammar. Rule references must name rules of the same file or
// `known` ones.
XmlGrammar readXmlGrammar(const QByteArray& data, const QStringList& known = {});

}  // namespace qel::speech
