#pragma once
// Per-thread error information, the system's message texts and last error.

#include "object.h"

namespace qelcom {

// Installs info (or clears with null) as this thread's error information.
QELCOM_EXPORT HRESULT SetErrorInfo(uint32_t reserved, IErrorInfo* info);
// Hands over this thread's error information and clears it; S_FALSE when none.
QELCOM_EXPORT HRESULT GetErrorInfo(uint32_t reserved, IErrorInfo** out);
QELCOM_EXPORT HRESULT CreateErrorInfo(ICreateErrorInfo** out);

// Sets this thread's error information in one step and returns code.
QELCOM_EXPORT HRESULT setErrorInfo(HRESULT code, const QString& source, const QString& description,
                                   const GUID& iid = GUID(), const QString& helpFile = QString(),
                                   uint32_t helpContext = 0);

// For objects whose every interface reports error information.
class SupportsErrorInfo : public ISupportErrorInfo {
public:
    HRESULT InterfaceSupportsErrorInfo(REFIID) override { return S_OK; }
};

// The system's text for a Win32 error number; "" when it has none.
QELCOM_EXPORT QString systemMessage(uint32_t code);
// A text for any HRESULT: the Win32 text for facility 7, the known COM and
// dispatch texts and the 5.1 speech recognizer's codes, else "".
QELCOM_EXPORT QString errorMessage(HRESULT code);

// The thread's last Win32 error number.
QELCOM_EXPORT uint32_t GetLastError();
QELCOM_EXPORT void SetLastError(uint32_t code);

}  // namespace qelcom
