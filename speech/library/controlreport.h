#pragma once
// How the speech controls narrate and report: each text goes into the
// control's 200-character message buffer and out as OnDebug; a reported
// failure also sets the thread's error information with the control's
// class and source name.

#include "comtypes.h"

#include <QByteArray>
#include <functional>

namespace vocalith {

class ControlReporter {
public:
    // debug receives each text (Windows-1252) for the control's OnDebug.
    ControlReporter(const qelcom::CLSID& clsid, const char* source,
                    std::function<void(const QByteArray&)> debug);

    // printf-style into the message buffer (cut at 199 characters), then OnDebug.
    void Debug(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Debug, then the error information with the buffer as description;
    // returns code.
    qelcom::HRESULT Report(qelcom::HRESULT code, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    // Message number id formatted with one text argument (or none), sent and
    // reported as E_FAIL; returns E_FAIL.
    qelcom::HRESULT DebugError(int id, const char* argument = nullptr);
    // Message number id formatted and sent, without error information;
    // returns id.
    int DebugNumbered(int id, const char* argument = nullptr);
    // The error information with the last text as description; returns code.
    qelcom::HRESULT ReportLast(qelcom::HRESULT code) { return ReportMessage(code); }
    // The error information with description (Windows-1252), without
    // OnDebug; returns code.
    qelcom::HRESULT ReportDescription(qelcom::HRESULT code, const QByteArray& description);

    const QByteArray& Message() const { return m_message; }

private:
    void Send(const char* format, va_list args);
    qelcom::HRESULT ReportMessage(qelcom::HRESULT code);

    qelcom::CLSID m_clsid;
    const char* m_source;
    std::function<void(const QByteArray&)> m_debug;
    QByteArray m_message;
};

// The first n characters of text and "..." when it is longer.
QByteArray ShortenedText(const QByteArray& text, int n = 30);

}  // namespace vocalith
