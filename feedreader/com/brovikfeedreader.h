/*
 * Declares the module's two dual interfaces and its library and class GUIDs, so the module and the
 * tests that load it share one definition. Each interface derives from IDispatch, names it as
 * Base, and offers typeDesc, which returns the member table defined in brovikfeedreader.cpp. The
 * FeedReader and FeedItem classes there implement them.
 */
#pragma once
// The feed reader's classes and interfaces, shared with the tests that load
// the module.

#include "collection.h"
#include "dispatch.h"
#include "feedreadercore.h"

namespace brovik {

using namespace qelcom;
using qel::feedreader::eFeedType;

constexpr GUID kLibId = makeGuid("{84946E43-DCF2-49CD-8D38-3DD5D013CA94}");
constexpr GUID kFeedReaderClsid = makeGuid("{6ADA75F0-BB13-48C5-8FEA-5E707E8E5479}");
constexpr GUID kFeedItemClsid = makeGuid("{0021E697-EC90-4CC5-88A7-A19DD83B932F}");

// Dual; every parameter by reference.
struct _FeedReader : IDispatch {
    // Also passed as the interface of the error info StripHTML records.
    static constexpr GUID kIid = makeGuid("{41A96E2E-A04D-4473-8367-FBFF763B53AC}");
    using Base = IDispatch;
    static const InterfaceDesc& typeDesc();

    // lType is read and written: the type used by the read comes back in it.
    virtual HRESULT ReadFeed(BSTR* sURL, BSTR* sUserName, BSTR* sPassWord, eFeedType* lType,
                             VARIANT_BOOL* bAllowHTML, VARIANT_BOOL* result) = 0;
    virtual HRESULT get_LastHTTPStatus(int32_t* value) = 0;
    virtual HRESULT get_LastHTTPStatusText(BSTR* value) = 0;
    virtual HRESULT get_LastErrorCode(int32_t* value) = 0;
    virtual HRESULT get_LastErrorDesc(BSTR* value) = 0;
    virtual HRESULT get_ProxyUser(BSTR* value) = 0;
    virtual HRESULT get_ProxyPass(BSTR* value) = 0;
    virtual HRESULT put_ProxyUser(BSTR* value) = 0;
    virtual HRESULT put_ProxyPass(BSTR* value) = 0;
    virtual HRESULT get_FeedType(eFeedType* value) = 0;
    virtual HRESULT get_FeedTypeString(BSTR* value) = 0;
    // The collection comes back with a reference the caller owns; it is null when the core has no
    // list.
    virtual HRESULT get_FeedItems(ICollection** value) = 0;
    virtual HRESULT StripHTML(BSTR* sString, BSTR* result) = 0;
    virtual HRESULT Clear() = 0;
};

struct _FeedItem : IDispatch {
    static constexpr GUID kIid = makeGuid("{61CFF190-FACC-47F9-AC27-C3A713055627}");
    using Base = IDispatch;
    static const InterfaceDesc& typeDesc();

    virtual HRESULT get_URL(BSTR* value) = 0;
    virtual HRESULT get_Title(BSTR* value) = 0;
    virtual HRESULT get_Description(BSTR* value) = 0;
};

}  // namespace brovik
