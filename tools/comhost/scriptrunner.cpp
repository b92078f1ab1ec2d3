#include "scriptrunner.h"

#include "creation.h"
#include "dispatch.h"
#include "errorinfo.h"

#include <QRegularExpression>

using namespace qelcom;

namespace {

struct Failure {
    HRESULT code;
    QString text;
};

Failure failure(HRESULT code, QString text = QString()) {
    if (text.isEmpty()) text = errorMessage(code);
    return {code, text};
}

const Failure kSyntax{E_FAIL, QStringLiteral("Syntax error")};

// True when the member called has no result of its own.
bool returnsNothing(IDispatch* object, const QString& name, uint16_t flags) {
    DISPID id;
    if (FAILED(dispIdOf(object, name, &id))) return false;
    ComPtr<ITypeInfo> info;
    if (FAILED(object->GetTypeInfo(0, 0, info.out())) || !info || !info->interfaceDesc())
        return false;
    const InterfaceDesc& d = *info->interfaceDesc();
    const MemberDesc* m = (flags & DISPATCH_PROPERTYPUT) ? findMember(d, id, MemberKind::Put)
                                                         : findMember(d, id, MemberKind::Method);
    if (!m) m = findMember(d, id, MemberKind::Get);
    return m && (m->params.empty() || !(m->params.back().flags & ParamRetval));
}

}  // namespace

// A recursive-descent reader over one line that evaluates as it goes.
class ScriptParser {
public:
    ScriptParser(ScriptRunner& runner, const QString& line) : m_r(runner), m_s(line) {}

    // The value of the expression; *lastCallSilent tells that it ended in a
    // call of a member without result.
    Variant expression(bool* silent) {
        *silent = false;
        Variant value = primary();
        while (peek() == u'.') {
            ++m_pos;
            const QString name = identifier();
            if (name.isEmpty()) throw kSyntax;
            QList<Variant> args;
            if (peek() == u'(') args = arguments();
            if (peek() == u'=' && m_allowPut) {
                m_putTarget = value;
                m_putName = name;
                m_putArgs = args;
                return Variant();
            }
            IDispatch* object = objectOf(value);
            const uint16_t flags = DISPATCH_METHOD | DISPATCH_PROPERTYGET;
            CallResult r = invokeByName(object, name, flags, args);
            if (!r.ok()) throw resultFailure(r);
            *silent = returnsNothing(object, name, flags);
            value = std::move(r.value);
        }
        return value;
    }

    void statement() {
        skipSpace();
        if (m_pos >= m_s.size() || m_s[m_pos] == u'\'') return;
        static const QRegularExpression newForm(
            QStringLiteral("^\\s*([A-Za-z_][A-Za-z0-9_]*)\\s*=\\s*new\\s+(\\S+)\\s*$"),
            QRegularExpression::CaseInsensitiveOption);
        const auto m = newForm.match(m_s);
        if (m.hasMatch()) {
            ComPtr<IDispatch> object;
            const HRESULT h = createInstance(m.captured(2), &object);
            if (FAILED(h)) throw failure(h);
            m_r.m_vars[m.captured(1).toLower()] = Variant::fromDispatch(object.get());
            return;
        }
        // "v = EXPR"
        static const QRegularExpression assign(
            QStringLiteral("^\\s*([A-Za-z_][A-Za-z0-9_]*)\\s*=(?!=)"));
        const auto a = assign.match(m_s);
        if (a.hasMatch()) {
            m_pos = a.capturedEnd();
            bool silent;
            Variant v = expression(&silent);
            atEnd();
            m_r.m_vars[a.captured(1).toLower()] = std::move(v);
            return;
        }
        m_allowPut = true;
        bool silent;
        Variant v = expression(&silent);
        if (!m_putName.isEmpty()) {
            ++m_pos;  // '='
            m_allowPut = false;
            Variant value = expression(&silent);
            atEnd();
            QList<Variant> args = m_putArgs;
            args << value;
            CallResult r =
                invokeByName(objectOf(m_putTarget), m_putName, DISPATCH_PROPERTYPUT, args);
            if (!r.ok()) throw resultFailure(r);
            return;
        }
        atEnd();
        if (!silent) m_r.m_out << formatVariant(v) << '\n';
    }

private:
    static Failure resultFailure(const CallResult& r) {
        if (r.hr == DISP_E_EXCEPTION) return failure(r.scode, r.description);
        return failure(r.hr);
    }

    IDispatch* objectOf(const Variant& value) {
        const VARIANT* v = &value;
        if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
        if (v->vt != VT_DISPATCH) throw failure(DISP_E_TYPEMISMATCH);
        if (!v->pdispVal) throw failure(E_POINTER);
        return v->pdispVal;
    }

    void skipSpace() {
        while (m_pos < m_s.size() && m_s[m_pos].isSpace()) ++m_pos;
    }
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
        while (m_pos < m_s.size() && (m_s[m_pos].isLetterOrNumber() || m_s[m_pos] == u'_') &&
               (m_pos > start || !m_s[m_pos].isDigit()))
            ++m_pos;
        return m_s.mid(start, m_pos - start);
    }

    QList<Variant> arguments() {
        QList<Variant> args;
        ++m_pos;  // '('
        if (peek() == u')') {
            ++m_pos;
            return args;
        }
        for (;;) {
            bool silent;
            const bool allow = std::exchange(m_allowPut, false);
            args << expression(&silent);
            m_allowPut = allow;
            const QChar c = peek();
            ++m_pos;
            if (c == u')') return args;
            if (c != u',') throw kSyntax;
        }
    }

    Variant primary() {
        const QChar c = peek();
        if (c == u'"') return text();
        if (c.isDigit() || c == u'-') return number();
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
        if (name.compare(u"True", Qt::CaseInsensitive) == 0) return Variant::fromBool(true);
        if (name.compare(u"False", Qt::CaseInsensitive) == 0) return Variant::fromBool(false);
        if (name.compare(u"nothing", Qt::CaseInsensitive) == 0)
            return Variant::fromDispatch(nullptr);
        auto it = m_r.m_vars.find(name.toLower());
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
            if (c != u'\\') {
                out += c;
                continue;
            }
            if (m_pos >= m_s.size()) break;
            const QChar e = m_s[m_pos++];
            if (e == u'n')
                out += u'\n';
            else if (e == u'"' || e == u'\\')
                out += e;
            else
                throw kSyntax;
        }
        throw kSyntax;
    }

    Variant number() {
        static const QRegularExpression form(QStringLiteral("-?[0-9]+(\\.[0-9]+)?"));
        const auto m = form.match(m_s, m_pos, QRegularExpression::NormalMatch,
                                  QRegularExpression::AnchorAtOffsetMatchOption);
        if (!m.hasMatch()) throw kSyntax;
        m_pos = m.capturedEnd();
        Variant literal = Variant::fromString(m.captured());
        Variant out;
        const HRESULT h = VariantChangeType(&out, &literal, 0, m.hasCaptured(1) ? VT_R8 : VT_I4);
        if (FAILED(h)) throw failure(h);
        return out;
    }

    ScriptRunner& m_r;
    QString m_s;
    qsizetype m_pos = 0;
    bool m_allowPut = false;
    Variant m_putTarget;
    QString m_putName;
    QList<Variant> m_putArgs;
};

bool ScriptRunner::runLine(const QString& line) {
    try {
        ScriptParser(*this, line).statement();
        return true;
    } catch (const Failure& f) {
        QString text = QStringLiteral("error 0x%1").arg(uint32_t(f.code), 8, 16, QLatin1Char('0'));
        text = text.left(8) + text.mid(8).toUpper();
        if (!f.text.isEmpty()) text += u' ' + f.text;
        m_out << text << '\n';
        return false;
    }
}
