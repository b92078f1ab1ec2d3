#pragma once
// Object tokens of the 5.1 speech interfaces, as the stand-in offers them:
// a token category over a registry key, its tokens (each the key of one
// subkey of the category's "Tokens" key) and their data keys. Texts are
// UTF-16; every text handed out comes from CoTaskMemAlloc and is freed by the
// caller with CoTaskMemFree.

#include "interfaces.h"

namespace qelspeech {

using qelcom::GUID;
using qelcom::HRESULT;
using qelcom::IUnknown;
using qelcom::makeGuid;
using qelcom::OLECHAR;
using qelcom::ULONG;

// Our codes for the token interfaces (facility 4, interface-defined).
constexpr HRESULT SPERR_UNINITIALIZED = qelcom::hr(0x80045201);
constexpr HRESULT SPERR_ALREADY_INITIALIZED = qelcom::hr(0x80045202);
// A value or key that is not there.
constexpr HRESULT SPERR_NOT_FOUND = qelcom::hr(0x80045203);

// A registry key as the speech interfaces see it.
struct ISpDataKey : IUnknown {
    static constexpr GUID kIid = makeGuid("{02567634-7B63-4389-8DF8-A54B25BC2BF5}");
    using Base = IUnknown;
    // name null or "" reads the default value; SPERR_NOT_FOUND when absent.
    virtual HRESULT GetStringValue(const OLECHAR* name, OLECHAR** value) = 0;
    // A subkey; SPERR_NOT_FOUND when absent.
    virtual HRESULT OpenKey(const OLECHAR* subKeyName, ISpDataKey** out) = 0;
    // The name of the index-th subkey; SPERR_NOT_FOUND past the last.
    virtual HRESULT EnumKeys(ULONG index, OLECHAR** name) = 0;
};

struct ISpObjectToken : ISpDataKey {
    static constexpr GUID kIid = makeGuid("{A3177942-CD9B-4D54-9E3E-E7DFB14F41C2}");
    using Base = ISpDataKey;
    // tokenId is the token's full key path ("HKEY_LOCAL_MACHINE\..."); the
    // category may be null. SPERR_NOT_FOUND when the key is missing and
    // createIfNotExist is 0.
    virtual HRESULT SetId(const OLECHAR* categoryId, const OLECHAR* tokenId,
                          int createIfNotExist) = 0;
    virtual HRESULT GetId(OLECHAR** tokenId) = 0;
};

struct IEnumSpObjectTokens : IUnknown {
    static constexpr GUID kIid = makeGuid("{68B1F884-478F-4010-9953-2A1D92AC28A7}");
    using Base = IUnknown;
    // S_FALSE when fewer than count were left.
    virtual HRESULT Next(ULONG count, ISpObjectToken** tokens, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumSpObjectTokens** out) = 0;
    virtual HRESULT Item(ULONG index, ISpObjectToken** token) = 0;
    virtual HRESULT GetCount(ULONG* count) = 0;
};

struct ISpObjectTokenCategory : ISpDataKey {
    static constexpr GUID kIid = makeGuid("{B4002099-3A9B-4FB5-92A1-4F03859DA2CD}");
    using Base = ISpDataKey;
    // id is the category's key path; once only (SPERR_ALREADY_INITIALIZED).
    virtual HRESULT SetId(const OLECHAR* id, int createIfNotExist) = 0;
    virtual HRESULT GetId(OLECHAR** id) = 0;
    // The tokens in the order of their keys. required: "Name=Value;Name"
    // clauses every token must match in its Attributes key (a value may list
    // several, separated by ";"); optional: tokens matching it come first.
    // Either may be null.
    virtual HRESULT EnumTokens(const OLECHAR* required, const OLECHAR* optional,
                               IEnumSpObjectTokens** out) = 0;
    // The category's "DefaultTokenId" value, else the first token.
    virtual HRESULT GetDefaultTokenId(OLECHAR** id) = 0;
};

}  // namespace qelspeech
