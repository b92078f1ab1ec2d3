/*
 * Holds a per-thread error-information slot and a per-thread last-error code, with an object
 * implementing both IErrorInfo and ICreateErrorInfo to fill the slot. setErrorInfo creates such an
 * object, sets its fields, stores it with SetErrorInfo and returns the caller's code, so a member
 * can end with return setErrorInfo(...). GetErrorInfo hands the stored reference to its caller and
 * empties the slot, so each record is read at most once; ThreadErrorGuard releases whatever
 * remains when the thread ends. errorMessage turns an HRESULT into English text: Win32-facility
 * failures go through systemMessage's table, others through a fixed table, and unknown codes give
 * an empty string.
 */
#include "errorinfo.h"

namespace qelcom {

namespace {

// Owns one reference to the stored object, or is null when the slot is empty.
thread_local IErrorInfo* t_errorInfo = nullptr;
thread_local uint32_t t_lastError = 0;

// Releases what a thread leaves behind when it ends.
struct ThreadErrorGuard {
    ~ThreadErrorGuard() {
        if (t_errorInfo) std::exchange(t_errorInfo, nullptr)->Release();
    }
};
thread_local ThreadErrorGuard t_guard;

// Plain field storage: each setter overwrites a field and each getter reads it back.
class ErrorInfo final : public Object<IErrorInfo, ICreateErrorInfo> {
public:
    explicit ErrorInfo(Module* m) : Object(m) {}

    HRESULT GetGUID(GUID* guid) override {
        if (!guid) return E_POINTER;
        *guid = m_guid;
        return S_OK;
    }
    HRESULT GetSource(BSTR* s) override { return give(m_source, s); }
    HRESULT GetDescription(BSTR* s) override { return give(m_description, s); }
    HRESULT GetHelpFile(BSTR* s) override { return give(m_helpFile, s); }
    HRESULT GetHelpContext(uint32_t* c) override {
        if (!c) return E_POINTER;
        *c = m_helpContext;
        return S_OK;
    }
    HRESULT SetGUID(REFIID guid) override {
        m_guid = guid;
        return S_OK;
    }
    HRESULT SetSource(const OLECHAR* s) override { return take(s, &m_source); }
    HRESULT SetDescription(const OLECHAR* s) override { return take(s, &m_description); }
    HRESULT SetHelpFile(const OLECHAR* s) override { return take(s, &m_helpFile); }
    HRESULT SetHelpContext(uint32_t c) override {
        m_helpContext = c;
        return S_OK;
    }

private:
    // Makes a new BSTR on every call; the caller owns and frees it.
    static HRESULT give(const QString& text, BSTR* out) {
        if (!out) return E_POINTER;
        *out = bstrFromQString(text);
        return S_OK;
    }
    // A null text stores an empty string rather than failing.
    static HRESULT take(const OLECHAR* text, QString* to) {
        *to = text ? QString::fromUtf16(text) : QString();
        return S_OK;
    }
    GUID m_guid;
    QString m_source, m_description, m_helpFile;
    uint32_t m_helpContext = 0;
};

}  // namespace

HRESULT SetErrorInfo(uint32_t, IErrorInfo* info) {
    (void)t_guard;  // makes sure the thread's guard exists
    // The new object is AddRef'd before the old one is released, so storing the object already in
    // the slot never drops it to zero; passing null just empties the slot.
    if (info) info->AddRef();
    if (IErrorInfo* old = std::exchange(t_errorInfo, info)) old->Release();
    return S_OK;
}

HRESULT GetErrorInfo(uint32_t, IErrorInfo** out) {
    if (!out) return E_POINTER;
    *out = std::exchange(t_errorInfo, nullptr);
    return *out ? S_OK : S_FALSE;
}

HRESULT CreateErrorInfo(ICreateErrorInfo** out) {
    // The object belongs to no module, and the caller gets its ICreateErrorInfo side.
    return createObject<ErrorInfo>(nullptr, ICreateErrorInfo::kIid, reinterpret_cast<void**>(out));
}

HRESULT setErrorInfo(HRESULT code, const QString& source, const QString& description,
                     const GUID& iid, const QString& helpFile, uint32_t helpContext) {
    ComPtr<ICreateErrorInfo> create;
    HRESULT h = CreateErrorInfo(create.out());
    if (FAILED(h)) return h;
    // Setter results are not checked; every setter of ErrorInfo returns S_OK, with GetGUID reading
    // back whatever was set here.
    create->SetGUID(iid);
    create->SetSource(reinterpret_cast<const OLECHAR*>(source.utf16()));
    create->SetDescription(reinterpret_cast<const OLECHAR*>(description.utf16()));
    if (!helpFile.isEmpty())
        create->SetHelpFile(reinterpret_cast<const OLECHAR*>(helpFile.utf16()));
    create->SetHelpContext(helpContext);
    // SetErrorInfo takes its own reference before the temporary returned by query releases its
    // reference.
    SetErrorInfo(0, create.query<IErrorInfo>().get());
    // The code passes through unchanged for the caller to return.
    return code;
}

// Covers a fixed set of Win32 codes; any other code gives an empty string.
QString systemMessage(uint32_t code) {
    switch (code) {
        case 0:
            return QStringLiteral("The operation completed successfully.");
        case 1:
            return QStringLiteral("Incorrect function.");
        case 2:
            return QStringLiteral("The system cannot find the file specified.");
        case 3:
            return QStringLiteral("The system cannot find the path specified.");
        case 5:
            return QStringLiteral("Access is denied.");
        case 6:
            return QStringLiteral("The handle is invalid.");
        case 8:
            return QStringLiteral(
                "Not enough memory resources are available to process this command.");
        case 14:
            return QStringLiteral(
                "Not enough memory resources are available to complete this operation.");
        case 29:
            return QStringLiteral("The system cannot write to the specified device.");
        case 32:
            return QStringLiteral(
                "The process cannot access the file because it is being used by another process.");
        case 33:
            return QStringLiteral(
                "The process cannot access the file because another process has locked a portion "
                "of the file.");
        case 87:
            return QStringLiteral("The parameter is incorrect.");
        case 110:
            return QStringLiteral("The system cannot open the device or file specified.");
        case 112:
            return QStringLiteral("There is not enough space on the disk.");
        case 122:
            return QStringLiteral("The data area passed to a system call is too small.");
        case 126:
            return QStringLiteral("The specified module could not be found.");
        case 127:
            return QStringLiteral("The specified procedure could not be found.");
        case 222:
            return QStringLiteral("The file type being saved or retrieved has been blocked.");
        case 223:
            return QStringLiteral("The file size exceeds the limit allowed and cannot be saved.");
        case 1168:
            return QStringLiteral("Element not found.");
        default:
            return QString();
    }
}

QString errorMessage(HRESULT code) {
    // For a failure in the Win32 facility, the low 16 bits are the Win32 code: 0x80070002 gives 2,
    // "The system cannot find the file specified."
    if (facilityOf(code) == FACILITY_WIN32 && FAILED(code))
        return systemMessage(uint32_t(code) & 0xFFFF);
    // Every other code must match exactly; S_OK is not Win32-facility, so it gives an empty string
    // here rather than systemMessage(0)'s text.
    switch (uint32_t(code)) {
        case 0x80004001:
            return QStringLiteral("Not implemented");
        case 0x80004002:
            return QStringLiteral("No such interface supported");
        case 0x80004003:
            return QStringLiteral("Invalid pointer");
        case 0x80004004:
            return QStringLiteral("Operation aborted");
        case 0x80004005:
            return QStringLiteral("Unspecified error");
        case 0x8000FFFF:
            return QStringLiteral("Catastrophic failure");
        case 0x80040110:
            return QStringLiteral("Class does not support aggregation");
        case 0x80040111:
            return QStringLiteral("ClassFactory cannot supply requested class");
        case 0x80040154:
            return QStringLiteral("Class not registered");
        case 0x800401F3:
            return QStringLiteral("Invalid class string");
        case 0x800401F9:
            return QStringLiteral("Error in the DLL");
        case 0x80020003:
            return QStringLiteral("Member not found.");
        case 0x80020004:
            return QStringLiteral("Parameter not found.");
        case 0x80020005:
            return QStringLiteral("Type mismatch.");
        case 0x80020006:
            return QStringLiteral("Unknown name.");
        case 0x80020007:
            return QStringLiteral("No named arguments.");
        case 0x80020008:
            return QStringLiteral("Bad variable type.");
        case 0x80020009:
            return QStringLiteral("Exception occurred.");
        case 0x8002000A:
            return QStringLiteral("Out of present range.");
        case 0x8002000B:
            return QStringLiteral("Invalid index.");
        case 0x8002000E:
            return QStringLiteral("Invalid number of parameters.");
        case 0x8002000F:
            return QStringLiteral("Parameter not optional.");
        case 0x8002801D:
            return QStringLiteral("Library not registered.");
        // The 5.1 recognizer's codes, which reach scripts as a method's
        // result. The 4.0 output's Select returns 0x80045220 for a mode it
        // lacks and 0x80045224 for an output that cannot open: 0x80045220
        // stays without a text for that reason.
        // An input (or output) device that cannot open.
        case 0x80045210:
            return QStringLiteral("The audio device cannot be opened");
        case 0x80045221:
            return QStringLiteral("The grammar is not valid");
        case 0x80045222:
            return QStringLiteral("The word cannot be pronounced");
        case 0x80045223:
            return QStringLiteral("The rule was not found");
        case 0x80045224:
            return QStringLiteral("The rule is not a top-level rule");
        case 0x80045225:
            return QStringLiteral("The grammar is too large");
        case 0x80045226:
            return QStringLiteral("The recognizer's model cannot be loaded");
        // An empty string lets callers tell an unknown code apart from a described one.
        default:
            return QString();
    }
}

uint32_t GetLastError() {
    // Per thread, and changed only by SetLastError.
    return t_lastError;
}
void SetLastError(uint32_t code) {
    t_lastError = code;
}

}  // namespace qelcom
