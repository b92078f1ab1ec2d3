#pragma once
// The script language of `comhost run`, one statement a line:
//   v = new ProgID        creates an object
//   v = EXPR              keeps a value
//   EXPR.Name = EXPR      puts a property
//   EXPR                  prints the value ("i4 200", "str \"...\"", "object", ...)
//   v = load ProgID FILE  creates an object and loads it from a bag file
//   save OBJ FILE         saves an object to a bag file
//   snapshot OBJ W H FILE.png   the control's window rendered at W x H
//   advise OBJ            prints each event: "event Name arg ..."
//   unadvise OBJ          stops that; the connection no longer holds the object,
//                         so "OBJ = nothing" then lets it go
//   wait MS               runs the event loop that long
//   wait MS for Name      the same, ended early by the event Name
// EXPR: "text" (\" \\ \n \r), an integer (i4), a decimal (r8), True, False,
// nothing, a variable, EXPR.Name, EXPR.Name(args), &v (by reference).
// A new object is initialised (InitNew). A failing statement prints
// "error 0x%08X text" (a member's error information as "source: text") and
// the script goes on.
// Lines that are blank or start with ' are passed over.

#include "comtypes.h"
#include "object.h"

#include <QString>
#include <QTextStream>
#include <map>
#include <vector>

class QEventLoop;

class ScriptRunner {
public:
    explicit ScriptRunner(QTextStream& out) : m_out(out) {}
    // Runs one line; false when it failed.
    bool runLine(const QString& line);

private:
    QTextStream& m_out;
    std::map<QString, qelcom::Variant> m_vars;  // by lower-case name; addresses stay put
    struct Advised {
        qelcom::ComPtr<qelcom::IUnknown> point;  // IConnectionPoint
        uint32_t cookie;
        const void* object;  // the advised object's identity, alive while advised
    };
    std::vector<Advised> m_advised;
    QString m_awaited;  // the event a wait ends on
    QEventLoop* m_awaitLoop = nullptr;

public:
    ~ScriptRunner();

private:
    friend class ScriptParser;
};
