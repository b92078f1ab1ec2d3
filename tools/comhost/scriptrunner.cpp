/*
 * Runs a host script one line at a time, against the variables and output stream held by
 * ScriptRunner. runLine builds a fresh ScriptParser for each line, and statement() then tries, in
 * order, the `new` form, the host commands (load, save, snapshot, advise, unadvise, wait), plain
 * assignment, a property put, and finally a bare expression whose value is printed. Each failure
 * is thrown as a Failure, which runLine catches and prints as an error line. Event connections
 * made by advise are kept in the runner until unadvise or the runner's destructor undoes them. A
 * `wait` with an event name runs a local event loop that the EventPrinter's callback quits when
 * that event arrives.
 */
#include "scriptrunner.h"

#include "control.h"
#include "creation.h"
#include "dispatch.h"
#include "errorinfo.h"
#include "events.h"
#include "persist.h"
#include "regularfile.h"

#include <QBuffer>
#include <QEventLoop>
#include <algorithm>
#include <functional>
#include <QImage>
#include <QRegularExpression>
#include <QTimer>

using namespace qelcom;

namespace {

// The one exception type the parser throws; runLine prints its code and, when not empty, its text.
struct Failure {
    HRESULT code;
    QString text;
};

// An empty text is filled with the standard message for the code, so callers pass text only to
// replace it.
Failure failure(HRESULT code, QString text = QString()) {
    if (text.isEmpty()) text = errorMessage(code);
    return {code, text};
}

// Thrown for any malformed line, and printed with E_FAIL and "Syntax error".
const Failure kSyntax{E_FAIL, QStringLiteral("Syntax error")};

// Turns a failed HRESULT into a thrown Failure, so a statement stops at its first failing step and
// prints that step's code.
void check(HRESULT h) {
    if (FAILED(h)) throw failure(h);
}

// A file name as written: bare, or in double quotes.
QString fileArgument(QString text) {
    text = text.trimmed();
    // Quotes are stripped only when the text both starts and ends with one, so a lone `"` stays as
    // it is.
    if (text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"'))
        text = text.mid(1, text.size() - 2);
    // A quoted empty name such as `""` ends up empty and counts as a syntax error.
    if (text.isEmpty()) throw kSyntax;
    return text;
}

// A value as an event line shows it: without its type, text in quotes.
QString eventArgument(const VARIANT& arg) {
    Variant v;
    // Copying with VariantCopyInd follows a by-reference argument, so its value is shown rather
    // than the reference.
    VariantCopyInd(&v, &arg);
    const QString shown = formatVariant(v);
    static const QStringList types = {"i1",  "i2",   "i4", "ui1", "ui2",  "ui4",
                                      "int", "uint", "r4", "r8",  "bool", "str"};
    const qsizetype space = shown.indexOf(u' ');
    // Only a leading word from this list is dropped, e.g. "i4 5" becomes "5"; any other prefix
    // stays in the shown text.
    if (space > 0 && types.contains(shown.left(space))) return shown.mid(space + 1);
    return shown;
}

// Prints each event it receives, named from the event interface's table.
class EventPrinter : public Object<IDispatch> {
public:
    // `seen` gets the event's name after the line is printed; ScriptParser uses it to end a
    // `wait`.
    EventPrinter(Module* m, QTextStream& out, const InterfaceDesc* events,
                 std::function<void(const QString&)> seen)
        : Object(m), m_out(out), m_events(events), m_seen(std::move(seen)) {}
    // Offers no type information; GetTypeInfo and GetIDsOfNames are not supported either, so the
    // printer is reachable only through Invoke by DISPID.
    HRESULT GetTypeInfoCount(uint32_t* count) override {
        if (count) *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, OLECHAR**, uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                   uint32_t*) override {
        // The DISPID is looked up among the methods of the event interface; with no table, or no
        // match, the number itself is printed.
        const MemberDesc* m = m_events ? findMember(*m_events, id, MemberKind::Method) : nullptr;
        QString line =
            QStringLiteral("event ") + (m ? QString::fromUtf8(m->name) : QString::number(id));
        // COM passes rgvarg in reverse order, so walking from the last entry prints the arguments
        // in call order.
        for (int i = params ? int(params->cArgs) - 1 : -1; i >= 0; --i)
            line += u' ' + eventArgument(params->rgvarg[i]);
        m_out << line << '\n';
        // Flushed on every event so the line appears while a `wait` is still running, not after
        // it.
        m_out.flush();
        // Only events found in the table report a name, so only they can end a `wait`.
        if (m_seen && m) m_seen(QString::fromUtf8(m->name));
        return S_OK;
    }

private:
    QTextStream& m_out;
    const InterfaceDesc* m_events;
    std::function<void(const QString&)> m_seen;
};

// Initialises a new object through whichever persistence it has.
HRESULT initNew(IUnknown* object) {
    // Stream initialisation is tried before the property bag; an object with neither is left as
    // created and counts as success.
    ComPtr<IPersistStreamInit> stream;
    if (SUCCEEDED(object->QueryInterface(IPersistStreamInit::kIid, stream.outVoid())))
        return stream->InitNew();
    ComPtr<IPersistPropertyBag> bag;
    if (SUCCEEDED(object->QueryInterface(IPersistPropertyBag::kIid, bag.outVoid())))
        return bag->InitNew();
    return S_OK;
}

// True when the member called has no result of its own.
bool returnsNothing(IDispatch* object, const QString& name, uint16_t flags) {
    DISPID id;
    // An unknown name or missing type information gives false, which makes the caller print the
    // result.
    if (FAILED(dispIdOf(object, name, &id))) return false;
    ComPtr<ITypeInfo> info;
    if (FAILED(object->GetTypeInfo(0, 0, info.out())) || !info || !info->interfaceDesc())
        return false;
    const InterfaceDesc& d = *info->interfaceDesc();
    // A put looks for the put member, anything else for the method; both fall back to the getter.
    const MemberDesc* m = (flags & DISPATCH_PROPERTYPUT) ? findMember(d, id, MemberKind::Put)
                                                         : findMember(d, id, MemberKind::Method);
    if (!m) m = findMember(d, id, MemberKind::Get);
    // No result means no parameters, or a last parameter not marked as the return value.
    return m && (m->params.empty() || !(m->params.back().flags & ParamRetval));
}

}  // namespace

// A recursive-descent reader over one line that evaluates as it goes.
class ScriptParser {
public:
    // One parser serves one line; the runner reference gives it the shared variables and output.
    ScriptParser(ScriptRunner& runner, const QString& line) : m_r(runner), m_s(line) {}

    // The value of the expression; *lastCallSilent tells that it ended in a
    // call of a member without result.
    Variant expression(bool* silent) {
        *silent = false;
        // A value followed by a chain of `.name` or `.name(args)` calls, each applied to the
        // previous result.
        Variant value = primary();
        while (peek() == u'.') {
            ++m_pos;
            const QString name = identifier();
            if (name.isEmpty()) throw kSyntax;
            QList<Variant> args;
            if (peek() == u'(') args = arguments();
            // In put position the chain stops before `=`: the target, name and arguments are
            // recorded and statement() completes the put.
            if (peek() == u'=' && m_allowPut) {
                m_putTarget = value;
                m_putName = name;
                m_putArgs = args;
                return Variant();
            }
            IDispatch* object = objectOf(value);
            // Method and get flags together let one `a.b` form call either a method or a property
            // getter.
            const uint16_t flags = DISPATCH_METHOD | DISPATCH_PROPERTYGET;
            CallResult r = invokeByName(object, name, flags, args);
            if (!r.ok()) throw resultFailure(r);
            *silent = returnsNothing(object, name, flags);
            // Each call's result becomes the object for the next link in the chain.
            value = std::move(r.value);
        }
        return value;
    }

    // The order of forms matters: `x = new P` and `x = load ...` must be matched before plain
    // assignment, which would otherwise read `new` or `load` as a variable name.
    void statement() {
        skipSpace();
        // Empty lines and lines starting with `'` do nothing and succeed.
        if (m_pos >= m_s.size() || m_s[m_pos] == u'\'') return;
        static const QRegularExpression newForm(
            QStringLiteral("^\\s*([A-Za-z_][A-Za-z0-9_]*)\\s*=\\s*new\\s+(\\S+)\\s*$"),
            QRegularExpression::CaseInsensitiveOption);
        const auto m = newForm.match(m_s);
        if (m.hasMatch()) {
            ComPtr<IDispatch> object;
            check(createInstance(m.captured(2), &object));
            check(initNew(object.get()));
            // Variable names are stored lower-case, so they match in any case; a new object
            // replaces any earlier value of the name.
            m_r.m_vars[m.captured(1).toLower()] = Variant::fromDispatch(object.get());
            return;
        }
        if (hostCommand()) return;
        // "v = EXPR"
        static const QRegularExpression assign(
            QStringLiteral("^\\s*([A-Za-z_][A-Za-z0-9_]*)\\s*=(?!=)"));
        // The `(?!=)` keeps `a == b` from being read as an assignment to `a`.
        const auto a = assign.match(m_s);
        if (a.hasMatch()) {
            m_pos = a.capturedEnd();
            bool silent;
            Variant v = expression(&silent);
            atEnd();
            m_r.m_vars[a.captured(1).toLower()] = std::move(v);
            return;
        }
        // Puts are allowed only in the line's top-level chain; arguments() switches this off while
        // parsing each argument.
        m_allowPut = true;
        bool silent;
        Variant v = expression(&silent);
        if (!m_putName.isEmpty()) {
            // expression() returned with m_pos on the `=` it saw.
            ++m_pos;  // '='
            // The right-hand side cannot itself become a put.
            m_allowPut = false;
            Variant value = expression(&silent);
            atEnd();
            QList<Variant> args = m_putArgs;
            // The value goes after any indexed arguments, e.g. `o.Item(2) = 5` puts Item with (2,
            // 5).
            args << value;
            CallResult r =
                invokeByName(objectOf(m_putTarget), m_putName, DISPATCH_PROPERTYPUT, args);
            if (!r.ok()) throw resultFailure(r);
            return;
        }
        atEnd();
        // A bare variable, or a call with a result, is printed; a call to a member without result
        // prints nothing.
        if (!silent) m_r.m_out << formatVariant(v) << '\n';
    }

private:
    // For DISP_E_EXCEPTION the object's own scode is reported, with its description prefixed by
    // "source: " when a source is given.
    static Failure resultFailure(const CallResult& r) {
        if (r.hr == DISP_E_EXCEPTION)
            return failure(r.scode, r.source.isEmpty()
                                        ? r.description
                                        : r.source + QStringLiteral(": ") + r.description);
        return failure(r.hr);
    }

    // The object an expression of its own (a part of the line) names.
    IDispatch* objectIn(const QString& text, Variant* holder) {
        // The sub-parser has puts off and must use up the whole text; the caller's holder keeps
        // the value the returned pointer came from.
        ScriptParser sub(m_r, text);
        bool silent;
        *holder = sub.expression(&silent);
        sub.atEnd();
        return objectOf(*holder);
    }

    // load, save, snapshot, advise and wait; false for other statements.
    bool hostCommand() {
        // `x = load PROGID FILE` creates an object and loads it from a property-bag file.
        static const QRegularExpression load(
            QStringLiteral("^\\s*([A-Za-z_][A-Za-z0-9_]*)\\s*=\\s*load\\s+(\\S+)\\s+(.+)$"),
            QRegularExpression::CaseInsensitiveOption);
        // The `(?!=)` after the keyword lets `save = 1`, `snapshot = ...` or `advise = ...` still
        // assign a variable of that name.
        static const QRegularExpression save(QStringLiteral("^\\s*save\\s+(?!=)(\\S+)\\s+(.+)$"),
                                             QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression snapshot(
            QStringLiteral("^\\s*snapshot\\s+(?!=)(\\S+)\\s+(\\d+)\\s+(\\d+)\\s+(.+)$"),
            QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression advise(
            QStringLiteral("^\\s*(un)?advise\\s+(?!=)(\\S+)\\s*$"),
            QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression wait(
            QStringLiteral("^\\s*wait\\s+(\\d+)(?:\\s+for\\s+([A-Za-z_][A-Za-z0-9_]*))?\\s*$"),
            QRegularExpression::CaseInsensitiveOption);
        // Declared once here so the object found by objectIn stays held until the command has
        // finished.
        Variant holder;
        if (const auto m = load.match(m_s); m.hasMatch()) {
            const QString file = fileArgument(m.captured(3));
            ComPtr<IDispatch> object;
            check(createInstance(m.captured(2), &object));
            // Loading needs IPersistPropertyBag; an object without it fails with E_NOINTERFACE
            // before the file is read.
            auto persist = ComPtr<IDispatch>(object).query<IPersistPropertyBag>();
            if (!persist) throw failure(E_NOINTERFACE);
            ComPtr<PropertyBag> bag;
            if (const HRESULT h = PropertyBag::readFile(file, &bag); FAILED(h))
                throw failure(h, QStringLiteral("Cannot read ") + file);
            // Load takes the place of InitNew for an object read from a file.
            check(persist->Load(bag.get(), nullptr));
            m_r.m_vars[m.captured(1).toLower()] = Variant::fromDispatch(object.get());
            return true;
        }
        if (const auto m = save.match(m_s); m.hasMatch()) {
            IDispatch* object = objectIn(m.captured(1), &holder);
            const QString file = fileArgument(m.captured(2));
            ComPtr<IPersistPropertyBag> persist;
            check(object->QueryInterface(IPersistPropertyBag::kIid, persist.outVoid()));
            auto bag = makeObject<PropertyBag>(nullptr, true);
            check(persist->Save(bag.get(), true, true));
            if (const HRESULT h = bag->writeFile(file); FAILED(h))
                throw failure(h, QStringLiteral("Cannot write ") + file);
            return true;
        }
        if (const auto m = snapshot.match(m_s); m.hasMatch()) {
            IDispatch* object = objectIn(m.captured(1), &holder);
            const QString file = fileArgument(m.captured(4));
            ComPtr<IControlEmbedding> control;
            check(object->QueryInterface(IControlEmbedding::kIid, control.outVoid()));
            QImage image;
            // `snapshot OBJ N M FILE` passes the two numbers to Render in the order they are
            // written.
            check(control->Render(m.captured(2).toInt(), m.captured(3).toInt(), &image));
            QByteArray png;
            QBuffer buffer(&png);
            // The PNG is built in memory first, so a rendering or encoding failure throws before
            // the file is touched.
            if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
                throw failure(STG_E_WRITEFAULT, QStringLiteral("Cannot write ") + file);
            if (const qel::FileError e = qel::replaceFile(file, png); e != qel::FileError::None)
                throw failure(storageError(e, STG_E_WRITEFAULT),
                              QStringLiteral("Cannot write ") + file);
            return true;
        }
        if (const auto m = advise.match(m_s); m.hasMatch()) {
            IDispatch* object = objectIn(m.captured(2), &holder);
            // An empty first group means `advise`, and `un` means `unadvise`.
            if (m.captured(1).isEmpty())
                adviseEvents(object);
            else
                unadviseEvents(object);
            return true;
        }
        if (const auto m = wait.match(m_s); m.hasMatch()) {
            // A local event loop lets events be delivered during the wait; the timer ends it after
            // the given number of milliseconds.
            QEventLoop loop;
            QTimer::singleShot(m.captured(1).toInt(), &loop, &QEventLoop::quit);
            // With an event name: until that event arrives, at the most.
            m_r.m_awaited = m.captured(2);
            // The loop is published only when an event name is given, so a plain `wait N` always
            // runs its full time.
            m_r.m_awaitLoop = m_r.m_awaited.isEmpty() ? nullptr : &loop;
            loop.exec();
            // Cleared before the local loop is destroyed, so a later event cannot quit a loop that
            // no longer exists.
            m_r.m_awaited.clear();
            m_r.m_awaitLoop = nullptr;
            return true;
        }
        return false;
    }

    void adviseEvents(IDispatch* object) {
        // Objects without connection points fail here with the code from QueryInterface.
        ComPtr<IConnectionPointContainer> container;
        check(object->QueryInterface(IConnectionPointContainer::kIid, container.outVoid()));
        // The default source, named by the class information, else the
        // first event point.
        IID events = GUID();
        // Stays null without class information, in which case events print as DISPID numbers.
        const InterfaceDesc* desc = nullptr;
        ComPtr<IProvideClassInfo2> info;
        if (SUCCEEDED(object->QueryInterface(IProvideClassInfo2::kIid, info.outVoid()))) {
            info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events);
            ComPtr<ITypeInfo> type;
            if (SUCCEEDED(info->GetClassInfo(type.out())) && type && type->typeLib())
                desc = findInterface(*type->typeLib(), events);
        }
        ComPtr<IConnectionPoint> point;
        // With no default source named, the first connection point other than property-change
        // notification is used.
        if (events.isNull()) {
            ComPtr<IEnumConnectionPoints> all;
            check(container->EnumConnectionPoints(all.out()));
            ComPtr<IConnectionPoint> p;
            while (all->Next(1, p.out(), nullptr) == S_OK) {
                IID iid;
                p->GetConnectionInterface(&iid);
                if (iid != IPropertyNotifySink::kIid) {
                    point = p;
                    break;
                }
            }
            // Only property notifications, or no points at all, leave nothing to advise.
            if (!point) throw failure(CONNECT_E_NOCONNECTION);
        } else {
            check(container->FindConnectionPoint(events, point.out()));
        }
        // The callback refers to the runner, not to this parser, which is gone once the line ends
        // while the printer keeps receiving events.
        ScriptRunner& runner = m_r;
        auto printer =
            makeObject<EventPrinter>(nullptr, m_r.m_out, desc, [&runner](const QString& name) {
                if (runner.m_awaitLoop && name == runner.m_awaited) runner.m_awaitLoop->quit();
            });
        uint32_t cookie = 0;
        check(point->Advise(printer.get(), &cookie));
        // The point, cookie and IUnknown identity are kept so unadvise or the destructor can undo
        // this connection.
        m_r.m_advised.push_back({ComPtr<IUnknown>(point), cookie, identity(object)});
    }

    // Every connection advise made to the object, undone.
    void unadviseEvents(IDispatch* object) {
        // Compared through IUnknown, so different interface pointers to one object still match its
        // advises.
        const void* id = identity(object);
        auto& all = m_r.m_advised;
        // Moves this object's advises to the end while keeping the order of the others.
        const auto first = std::stable_partition(all.begin(), all.end(),
                                                 [id](const auto& a) { return a.object != id; });
        // Throws when the object has no recorded advise.
        if (first == all.end())
            throw failure(CONNECT_E_NOCONNECTION, QStringLiteral("Not advised"));
        // Out of the list first: an event raised while unadvising finds it gone.
        std::vector<ScriptRunner::Advised> gone(std::make_move_iterator(first),
                                                std::make_move_iterator(all.end()));
        all.erase(first, all.end());
        for (const auto& a : gone)
            static_cast<IConnectionPoint*>(a.point.get())->Unadvise(a.cookie);
    }

    // The pointer is used only for comparison; it is not kept alive past this call.
    static const void* identity(IDispatch* object) {
        ComPtr<IUnknown> unknown;
        object->QueryInterface(IUnknown::kIid, unknown.outVoid());
        return unknown.get();
    }

    IDispatch* objectOf(const Variant& value) {
        const VARIANT* v = &value;
        // A by-reference value, as `&name` yields, is followed one level before the type is
        // checked.
        if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
        if (v->vt != VT_DISPATCH) throw failure(DISP_E_TYPEMISMATCH);
        // `nothing` is a dispatch value with a null pointer and fails here with E_POINTER.
        if (!v->pdispVal) throw failure(E_POINTER);
        return v->pdispVal;
    }

    void skipSpace() {
        while (m_pos < m_s.size() && m_s[m_pos].isSpace()) ++m_pos;
    }
    // Skips spaces and returns a null character at the end of the line, which is how atEnd() tells
    // the end.
    QChar peek() {
        skipSpace();
        return m_pos < m_s.size() ? m_s[m_pos] : QChar();
    }
    void atEnd() {
        if (!peek().isNull()) throw kSyntax;
    }
    QString identifier() {
        skipSpace();
        const qsizetype start = m_pos;
        // Letters, digits and `_`, but not a leading digit, so `2a` yields an empty name, which
        // callers treat as a syntax error.
        while (m_pos < m_s.size() && (m_s[m_pos].isLetterOrNumber() || m_s[m_pos] == u'_') &&
               (m_pos > start || !m_s[m_pos].isDigit()))
            ++m_pos;
        return m_s.mid(start, m_pos - start);
    }

    QList<Variant> arguments() {
        QList<Variant> args;
        // Called with m_pos on `(`; `()` gives an empty list.
        ++m_pos;  // '('
        if (peek() == u')') {
            ++m_pos;
            return args;
        }
        for (;;) {
            bool silent;
            // Each argument is parsed with puts off, so an `=` inside the parentheses is a syntax
            // error, and the caller's setting is restored.
            const bool allow = std::exchange(m_allowPut, false);
            args << expression(&silent);
            m_allowPut = allow;
            const QChar c = peek();
            ++m_pos;
            if (c == u')') return args;
            // After each argument a `,` continues and a `)` ends; anything else, including the end
            // of the line, is a syntax error.
            if (c != u',') throw kSyntax;
        }
    }

    Variant primary() {
        const QChar c = peek();
        if (c == u'"') return text();
        if (c.isDigit() || c == u'-') return number();
        // `&name` passes a reference to a variable, creating it empty when missing, so a call can
        // write a result back into it.
        if (c == u'&') {
            ++m_pos;
            const QString name = identifier().toLower();
            auto it = m_r.m_vars.find(name);
            if (name.isEmpty()) throw kSyntax;
            if (it == m_r.m_vars.end()) it = m_r.m_vars.emplace(name, Variant()).first;
            return Variant::byRef(&it->second);
        }
        const QString name = identifier();
        if (name.isEmpty()) throw kSyntax;
        // These words are checked before variables in any case, so a variable named true, false or
        // nothing cannot be read.
        if (name.compare(u"True", Qt::CaseInsensitive) == 0) return Variant::fromBool(true);
        if (name.compare(u"False", Qt::CaseInsensitive) == 0) return Variant::fromBool(false);
        if (name.compare(u"nothing", Qt::CaseInsensitive) == 0)
            return Variant::fromDispatch(nullptr);
        auto it = m_r.m_vars.find(name.toLower());
        // An unknown variable fails with DISP_E_UNKNOWNNAME and its name as written.
        if (it == m_r.m_vars.end())
            throw failure(DISP_E_UNKNOWNNAME, QStringLiteral("Unknown name: ") + name);
        return it->second;
    }

    Variant text() {
        ++m_pos;
        QString out;
        while (m_pos < m_s.size()) {
            const QChar c = m_s[m_pos++];
            if (c == u'"') return Variant::fromString(out);
            // Backslash escapes are \n, \r, \" and \\; e.g. `"a\"b"` gives a"b. Any other escape,
            // or a line ending before the closing quote, is a syntax error.
            if (c != u'\\') {
                out += c;
                continue;
            }
            if (m_pos >= m_s.size()) break;
            const QChar e = m_s[m_pos++];
            if (e == u'n')
                out += u'\n';
            else if (e == u'r')
                out += u'\r';
            else if (e == u'"' || e == u'\\')
                out += e;
            else
                throw kSyntax;
        }
        throw kSyntax;
    }

    Variant number() {
        static const QRegularExpression form(QStringLiteral("-?[0-9]+(\\.[0-9]+)?"));
        // The match is anchored at m_pos, so a `-` without digits, as in `-x`, is a syntax error.
        const auto m = form.match(m_s, m_pos, QRegularExpression::NormalMatch,
                                  QRegularExpression::AnchorAtOffsetMatchOption);
        if (!m.hasMatch()) throw kSyntax;
        m_pos = m.capturedEnd();
        Variant literal = Variant::fromString(m.captured());
        Variant out;
        // The literal is converted from text: to VT_R8 when it has a fraction part, to VT_I4
        // otherwise, and a failed conversion is reported with its own code.
        const HRESULT h = VariantChangeType(&out, &literal, 0, m.hasCaptured(1) ? VT_R8 : VT_I4);
        if (FAILED(h)) throw failure(h);
        return out;
    }

    ScriptRunner& m_r;
    QString m_s;
    qsizetype m_pos = 0;
    // Set only for the line's top-level expression; while it is set, expression() can record a put
    // target instead of calling.
    bool m_allowPut = false;
    Variant m_putTarget;
    // Non-empty once expression() has found `name =` in put position.
    QString m_putName;
    QList<Variant> m_putArgs;
};

// Undoes every advise still recorded when the runner ends.
ScriptRunner::~ScriptRunner() {
    for (const Advised& a : m_advised)
        static_cast<IConnectionPoint*>(a.point.get())->Unadvise(a.cookie);
}

// Returns false on failure so the caller can report that some line failed, while the remaining
// lines still run.
bool ScriptRunner::runLine(const QString& line) {
    try {
        ScriptParser(*this, line).statement();
        return true;
    } catch (const Failure& f) {
        // arg() prints lower-case hex; only what follows the 8 characters of "error 0x" is then
        // upper-cased, so the prefix keeps its lower-case x.
        QString text = QStringLiteral("error 0x%1").arg(uint32_t(f.code), 8, 16, QLatin1Char('0'));
        text = text.left(8) + text.mid(8).toUpper();
        if (!f.text.isEmpty()) text += u' ' + f.text;
        m_out << text << '\n';
        return false;
    }
}
