/*
 * Serves registry keys as speech data keys, object tokens, token categories and token enumerators.
 * Each reads the live registry through regQueryValue, regSubkeys and related helpers, by a full
 * key path held in m_path. A category lists its tokens with the default token first, and tokens
 * that match the optional attributes ahead of the rest. An enumerator shares that list, unchanged,
 * with its clones and keeps only its own position. The default token is an explicit
 * DefaultTokenId, else the user's engine voice, else the best language match.
 */
#include "tokens.h"

#include "engineinventory.h"
#include "registry.h"
#include "speechsystem.h"

#include <algorithm>
#include <vector>

namespace qelspeech {

using namespace qelcom;

namespace {

// The subkey under a category that holds one key per token.
const QString kTokensKey = QStringLiteral("Tokens");

// The data-key members shared by keys, tokens and categories; m_path is the
// full key path, empty until the object is given one.
template <class I>
class DataKeyImpl : public I {
public:
    HRESULT GetStringValue(const OLECHAR* name, OLECHAR** value) override {
        // Every failure after the pointer check leaves *value null.
        if (!value) return E_POINTER;
        *value = nullptr;
        if (m_path.isEmpty()) return SPERR_UNINITIALIZED;
        const auto v = regQueryValue(m_path, fromWide(name));
        if (!v) return SPERR_NOT_FOUND;
        return giveCoTaskString(v->toString(), value);
    }
    HRESULT OpenKey(const OLECHAR* subKeyName, ISpDataKey** out) override;
    HRESULT EnumKeys(ULONG index, OLECHAR** name) override {
        if (!name) return E_POINTER;
        *name = nullptr;
        if (m_path.isEmpty()) return SPERR_UNINITIALIZED;
        const QStringList keys = regSubkeys(m_path);
        // An index past the last subkey ends enumeration with SPERR_NOT_FOUND. The subkey list is
        // read afresh on each call.
        if (index >= ULONG(keys.size())) return SPERR_NOT_FOUND;
        return giveCoTaskString(keys[qsizetype(index)], name);
    }

protected:
    QString m_path;
    Module* m_keyModule = nullptr;  // for the keys it opens
};

// SetId of tokens and categories: once only; a missing key is made only
// when asked to.
HRESULT assignPath(QString* path, const QString& to, int createIfNotExist) {
    if (!path->isEmpty()) return SPERR_ALREADY_INITIALIZED;
    // Only the last path segment is checked as a key name; for A\B\C, only C is checked.
    if (to.isEmpty() || !RegKey::validKeyName(to.section(u'\\', -1))) return E_INVALIDARG;
    if (!regKeyExists(to)) {
        // The key is created only when createIfNotExist is nonzero, and the path is stored only
        // once the key exists.
        if (!createIfNotExist) return SPERR_NOT_FOUND;
        const HRESULT h = regCreateKey(to);
        if (FAILED(h)) return h;
    }
    *path = to;
    return S_OK;
}

// The languages a token's "Language" attribute lists ("409;9").
QList<LANGID> tokenLanguages(const QString& tokenPath) {
    QList<LANGID> out;
    const QString list =
        regQueryText(tokenPath + QStringLiteral("\\Attributes"), QStringLiteral("Language"));
    for (const QString& item : list.split(u';', Qt::SkipEmptyParts)) {
        bool ok = false;
        // Each item is trimmed and read as hex; for example, "409; 9" gives 0x409 and 0x9, and
        // items that do not parse are skipped.
        const uint id = item.trimmed().toUInt(&ok, 16);
        if (ok) out << LANGID(id);
    }
    return out;
}

// A category's default token: the one its DefaultTokenId names; else the
// voice espeak-ng itself chooses for the user's language; else the first in
// the user's interface language, else in its base language, else in US
// English, else the first. Empty when it has no tokens.
QString defaultTokenOf(const QString& category) {
    const QString chosen = regQueryText(category, QStringLiteral("DefaultTokenId"));
    // A DefaultTokenId that names a key which no longer exists is ignored.
    if (!chosen.isEmpty() && regKeyExists(chosen)) return chosen;
    const QString base = category + u'\\' + kTokensKey + u'\\';
    QStringList paths;
    for (const QString& name : regSubkeys(category + u'\\' + kTokensKey)) paths << base + name;
    if (paths.isEmpty()) return {};
    const QString voiceKey = QStringLiteral("VoiceIdentifier");
    // The voice match is tried only where some token has a VoiceIdentifier; categories without
    // one, such as recognizers, go straight to language ranking.
    if (std::any_of(paths.begin(), paths.end(),
                    [&](const QString& p) { return regQueryValue(p, voiceKey).has_value(); })) {
        const QString voice = usersVoice();
        for (const QString& path : paths)
            if (!voice.isEmpty() && regQueryText(path, voiceKey) == voice) return path;
    }
    QString best = paths.first();
    // Only ranks below 3 replace the first path, and only a strictly lower rank wins; for example,
    // tokens ranked 2 and then 0 give the second, while equal ranks keep the earlier token.
    int bestRank = 3;
    for (const QString& path : paths)
        for (LANGID id : tokenLanguages(path))
            if (const int rank = languagePreference(id); rank < bestRank) {
                best = path;
                bestRank = rank;
            }
    return best;
}

class DataKey final : public Object<DataKeyImpl<ISpDataKey>> {
public:
    // A key opened below another key; it takes the opener's module, so the keys it opens in turn
    // get it too.
    DataKey(Module* m, const QString& path) : Object(m) {
        m_path = path;
        m_keyModule = m;
    }
};

template <class I>
HRESULT DataKeyImpl<I>::OpenKey(const OLECHAR* subKeyName, ISpDataKey** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (m_path.isEmpty()) return SPERR_UNINITIALIZED;
    const QString name = fromWide(subKeyName);
    // An empty name is refused before the path is built.
    if (name.isEmpty()) return E_INVALIDARG;
    const QString path = m_path + u'\\' + name;
    if (!regKeyExists(path)) return SPERR_NOT_FOUND;
    *out = makeObject<DataKey>(m_keyModule, path).detach();
    return S_OK;
}

class ObjectToken final : public Object<DataKeyImpl<ISpObjectToken>> {
public:
    explicit ObjectToken(Module* m) : Object(m) { m_keyModule = m; }

    // The first argument is ignored; the token id alone is the key path.
    HRESULT SetId(const OLECHAR*, const OLECHAR* tokenId, int createIfNotExist) override {
        return assignPath(&m_path, fromWide(tokenId), createIfNotExist);
    }
    HRESULT GetId(OLECHAR** tokenId) override {
        if (!tokenId) return E_POINTER;
        *tokenId = nullptr;
        if (m_path.isEmpty()) return SPERR_UNINITIALIZED;
        return giveCoTaskString(m_path, tokenId);
    }
    // Lets makeToken set a path without assignPath's existence check; any later SetId then fails
    // as already initialized.
    void setPath(const QString& path) { m_path = path; }
};

using TokenList = std::shared_ptr<const std::vector<ComPtr<ISpObjectToken>>>;

// Walks a shared, read-only token list; a clone shares the list and copies the current position.
class TokenEnum final : public Object<IEnumSpObjectTokens> {
public:
    TokenEnum(Module* m, TokenList tokens, ULONG position)
        : Object(m), m_tokens(std::move(tokens)), m_position(position) {}

    HRESULT Next(ULONG count, ISpObjectToken** tokens, ULONG* fetched) override {
        if (fetched) *fetched = 0;
        // A null array is allowed only when asking for nothing, and fetched may be null only when
        // asking for one token.
        if (count && !tokens) return E_POINTER;
        if (count > 1 && !fetched) return E_POINTER;
        ULONG n = 0;
        while (n < count && m_position < m_tokens->size()) {
            ISpObjectToken* t = (*m_tokens)[m_position++].get();
            t->AddRef();
            tokens[n++] = t;
        }
        if (fetched) *fetched = n;
        // S_FALSE when fewer than count tokens remain; for example, with 5 tokens, position 3 and
        // count 4, two tokens are fetched.
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        // A skip past the end stops at the end and returns S_FALSE.
        const ULONG left = ULONG(m_tokens->size()) - m_position;
        m_position += std::min(count, left);
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        m_position = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumSpObjectTokens** out) override {
        if (!out) return E_POINTER;
        *out = makeObject<TokenEnum>(module(), m_tokens, m_position).detach();
        return S_OK;
    }
    HRESULT Item(ULONG index, ISpObjectToken** token) override {
        if (!token) return E_POINTER;
        *token = nullptr;
        if (index >= m_tokens->size()) return SPERR_NOT_FOUND;
        *token = ComPtr<ISpObjectToken>((*m_tokens)[index]).detach();
        return S_OK;
    }
    HRESULT GetCount(ULONG* count) override {
        if (!count) return E_POINTER;
        *count = ULONG(m_tokens->size());
        return S_OK;
    }

private:
    TokenList m_tokens;
    ULONG m_position;
};

class TokenCategory final : public Object<DataKeyImpl<ISpObjectTokenCategory>> {
public:
    explicit TokenCategory(Module* m) : Object(m) { m_keyModule = m; }

    HRESULT SetId(const OLECHAR* id, int createIfNotExist) override {
        return assignPath(&m_path, fromWide(id), createIfNotExist);
    }
    HRESULT GetId(OLECHAR** id) override {
        if (!id) return E_POINTER;
        *id = nullptr;
        if (m_path.isEmpty()) return SPERR_UNINITIALIZED;
        return giveCoTaskString(m_path, id);
    }
    HRESULT EnumTokens(const OLECHAR* required, const OLECHAR* optional,
                       IEnumSpObjectTokens** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (m_path.isEmpty()) return SPERR_UNINITIALIZED;
        const QString base = m_path + u'\\' + kTokensKey + u'\\';
        const QString need = fromWide(required);
        const QString want = fromWide(optional);
        std::vector<ComPtr<ISpObjectToken>> first, rest;
        // The default token leads, so a caller that takes the first token
        // speaks the user's language.
        QStringList paths;
        for (const QString& name : regSubkeys(m_path + u'\\' + kTokensKey)) paths << base + name;
        // at > 0 because a default that is already first, or not listed (-1), needs no move.
        if (const qsizetype at = paths.indexOf(defaultTokenOf(m_path)); at > 0) paths.move(at, 0);
        for (const QString& path : paths) {
            if (!attributesMatch(path, need)) continue;
            auto token = makeToken(module(), path);
            (!want.isEmpty() && attributesMatch(path, want) ? first : rest).push_back(token);
        }
        first.insert(first.end(), rest.begin(), rest.end());
        auto list = std::make_shared<const std::vector<ComPtr<ISpObjectToken>>>(std::move(first));
        *out = makeObject<TokenEnum>(module(), list, 0).detach();
        return S_OK;
    }
    HRESULT GetDefaultTokenId(OLECHAR** id) override {
        if (!id) return E_POINTER;
        *id = nullptr;
        if (m_path.isEmpty()) return SPERR_UNINITIALIZED;
        const QString chosen = defaultTokenOf(m_path);
        // No tokens in the category means no default.
        if (chosen.isEmpty()) return SPERR_NOT_FOUND;
        return giveCoTaskString(chosen, id);
    }
};

}  // namespace

// Builds a token for a path without checking that the key exists, and without going through SetId.
ComPtr<ISpObjectToken> makeToken(Module* module, const QString& path) {
    auto token = makeObject<ObjectToken>(module);
    token->setPath(path);
    return ComPtr<ISpObjectToken>(token.get());
}

HRESULT createTokenCategory(Module& module, const IID& iid, void** out) {
    return createObject<TokenCategory>(&module, iid, out);
}

// Clauses are separated by ';'. A bare name needs only the attribute to exist, while name=value
// needs one of the attribute's ';'-separated values to equal the value without regard to case. For
// example, "Language=409" matches a Language of "409;9". An empty clause string matches any token.
bool attributesMatch(const QString& tokenPath, const QString& clauses) {
    const QString attributes = tokenPath + QStringLiteral("\\Attributes");
    for (const QString& clause : clauses.split(u';', Qt::SkipEmptyParts)) {
        const QString name = clause.section(u'=', 0, 0).trimmed();
        const auto value = regQueryValue(attributes, name);
        if (!value) return false;
        if (!clause.contains(u'=')) continue;
        const QString wanted = clause.section(u'=', 1).trimmed();
        const QStringList offered = value->toString().split(u';');
        if (!std::any_of(offered.begin(), offered.end(), [&](const QString& o) {
                return o.trimmed().compare(wanted, Qt::CaseInsensitive) == 0;
            }))
            return false;
    }
    return true;
}

}  // namespace qelspeech
