#pragma once
// The script language of `comhost run`, one statement a line:
//   v = new ProgID        creates an object
//   v = EXPR              keeps a value
//   EXPR.Name = EXPR      puts a property
//   EXPR                  prints the value ("i4 200", "str \"...\"", "object", ...)
// EXPR: "text" (\" \\ \n), an integer (i4), a decimal (r8), True, False,
// nothing, a variable, EXPR.Name, EXPR.Name(args), &v (by reference).
// A failing statement prints "error 0x%08X text" and the script goes on.
// Lines that are blank or start with ' are passed over.

#include "comtypes.h"

#include <QString>
#include <QTextStream>
#include <map>

class ScriptRunner {
public:
    explicit ScriptRunner(QTextStream& out) : m_out(out) {}
    // Runs one line; false when it failed.
    bool runLine(const QString& line);

private:
    QTextStream& m_out;
    std::map<QString, qelcom::Variant> m_vars;  // by lower-case name; addresses stay put
    friend class ScriptParser;
};
