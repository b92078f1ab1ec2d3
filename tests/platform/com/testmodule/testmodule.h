#pragma once
// The test module's classes and interfaces, shared with the tests that load it.

#include "object.h"

namespace comtest {

using namespace qelcom;

constexpr GUID kWidgetClsid = makeGuid("{0B7C31A2-5D2E-4F43-9D11-7A6B4C3E2F01}");
constexpr GUID kGadgetClsid = makeGuid("{0B7C31A2-5D2E-4F43-9D11-7A6B4C3E2F02}");
constexpr GUID kPartClsid = makeGuid("{0B7C31A2-5D2E-4F43-9D11-7A6B4C3E2F03}");  // no factory

struct ITestKind : IUnknown {
    static constexpr GUID kIid = makeGuid("{0B7C31A2-5D2E-4F43-9D11-7A6B4C3E2F10}");
    using Base = IUnknown;
    virtual HRESULT Kind(BSTR* name) = 0;
};

}  // namespace comtest
