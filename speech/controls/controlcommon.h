#pragma once
// What the speak and listen controls carry word for word: the three reserved
// properties of their dispatch interfaces, and the engine generation that
// the configuration pages read and set.

#include "vocalithspeech.h"

#include <QString>

namespace vocalith {

// A control's dispatch interface with its reserved properties: they read as
// 0 and empty, and take any value without keeping it.
template <class I>
class ControlDispatch : public Dispatch<I> {
public:
    HRESULT get_ReserveProp1(int32_t* value) override {
        if (!value) return E_POINTER;
        *value = 0;
        return S_OK;
    }
    HRESULT put_ReserveProp1(int32_t) override { return S_OK; }
    HRESULT get_ReserveProp2(BSTR* value) override {
        if (!value) return E_POINTER;
        *value = bstrFromQString(QString());
        return S_OK;
    }
    HRESULT put_ReserveProp2(BSTR) override { return S_OK; }
    HRESULT get_ReserveProp3(BSTR* value) override { return get_ReserveProp2(value); }
    HRESULT put_ReserveProp3(BSTR) override { return S_OK; }
};

// The interface generation a control uses, for the configuration pages.
class ControlEngineApi : public IVocalithEngineApi {
public:
    HRESULT GetApi(SPEECH_API* api) override {
        if (!api) return E_POINTER;
        *api = m_api;
        return S_OK;
    }
    HRESULT SetApi(SPEECH_API api) override {
        if (api != MS_SAPI4 && api != MS_SAPI5) return E_INVALIDARG;
        m_api = api;
        return S_OK;
    }

protected:
    SPEECH_API m_api = MS_SAPI5;
};

}  // namespace vocalith
