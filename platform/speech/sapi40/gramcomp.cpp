#include "gramcomp.h"

#include "speechsystem.h"

#include <QDataStream>
#include <QFile>
#include <QIODevice>

namespace qelspeech {

using namespace qelcom;

namespace {

// Marks the compiled form, so that other data passed as a compiled grammar
// is refused rather than misread.
constexpr quint32 kCompiledMagic = 0x51434647;  // "QCFG"
constexpr quint32 kCompiledVersion = 1;

}  // namespace

QByteArray CommandRules::toData() const {
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s << kCompiledMagic << kCompiledVersion << quint32(rules.size());
    for (const Rule& r : rules) s << r.name << r.phrases;
    return out;
}

std::optional<CommandRules> CommandRules::fromData(const void* data, DWORD size) {
    if (!data) return std::nullopt;
    const QByteArray bytes = QByteArray::fromRawData(static_cast<const char*>(data), size);
    QDataStream s(bytes);
    quint32 magic = 0, version = 0, count = 0;
    s >> magic >> version >> count;
    if (magic != kCompiledMagic || version != kCompiledVersion) return std::nullopt;
    CommandRules out;
    for (quint32 i = 0; i < count && s.status() == QDataStream::Ok; ++i) {
        Rule r;
        s >> r.name >> r.phrases;
        out.rules.push_back(std::move(r));
    }
    if (s.status() != QDataStream::Ok || out.rules.empty()) return std::nullopt;
    return out;
}

std::optional<CommandRules> parseGrammarText(const QString& text, QString* error) {
    enum class Section { None, Grammar, Rule } section = Section::None;
    CommandRules out;
    bool typeSeen = false;
    auto fail = [error](int line, const QString& what) {
        if (error) *error = QStringLiteral("Line %1: %2").arg(line).arg(what);
        return std::nullopt;
    };
    const QStringList lines = text.split(u'\n');
    for (int i = 0; i < lines.size(); ++i) {
        const int number = i + 1;
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(u';')) continue;
        if (line.startsWith(u'[')) {
            if (!line.endsWith(u']')) return fail(number, QStringLiteral("unclosed section name"));
            const QString name = line.mid(1, line.size() - 2).trimmed();
            if (name.compare(QStringLiteral("Grammar"), Qt::CaseInsensitive) == 0) {
                section = Section::Grammar;
            } else if (name.size() > 2 && name.startsWith(u'(') && name.endsWith(u')')) {
                const QString rule = name.mid(1, name.size() - 2).trimmed();
                if (rule.isEmpty()) return fail(number, QStringLiteral("empty rule name"));
                for (const auto& r : out.rules)
                    if (r.name == rule) return fail(number, QStringLiteral("rule defined twice"));
                out.rules.push_back({rule, {}});
                section = Section::Rule;
            } else {
                return fail(number, QStringLiteral("unknown section ") + line);
            }
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0) return fail(number, QStringLiteral("expected key=value"));
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).simplified();
        switch (section) {
            case Section::None:
                return fail(number, QStringLiteral("value outside a section"));
            case Section::Grammar:
                if (key.compare(QStringLiteral("type"), Qt::CaseInsensitive) == 0) {
                    if (value.compare(QStringLiteral("cfg"), Qt::CaseInsensitive) != 0)
                        return fail(number, QStringLiteral("unsupported grammar type ") + value);
                    typeSeen = true;
                }
                break;  // other settings do not change a command grammar
            case Section::Rule:
                // An empty phrase could only be recognised from silence.
                if (!value.isEmpty()) out.rules.back().phrases << value;
                break;
        }
    }
    if (!typeSeen) return fail(int(lines.size()), QStringLiteral("no type=cfg in [Grammar]"));
    std::erase_if(out.rules, [](const CommandRules::Rule& r) { return r.phrases.isEmpty(); });
    if (out.rules.empty()) return fail(int(lines.size()), QStringLiteral("no phrases"));
    return out;
}

QString wideText(const void* data, DWORD size) {
    if (!data) return {};
    const auto* text = static_cast<const char16_t*>(data);
    const DWORD most = size / 2;
    DWORD n = 0;
    while (n < most && text[n]) ++n;
    return QString::fromUtf16(text, n);
}

HRESULT GrammarCompiler::FromMemory(const void* data, DWORD size) {
    if (!data) return E_POINTER;
    m_text = wideText(data, size);
    m_compiled.reset();
    return S_OK;
}

HRESULT GrammarCompiler::FromFile(const OLECHAR* path) {
    if (!path) return E_POINTER;
    QFile f(fromWide(path));
    if (!f.open(QIODevice::ReadOnly)) return E_INVALIDARG;
    const QByteArray bytes = f.readAll();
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
