/*
 * Debug, Report, DebugNumbered and DebugError all pass their text through Send, which formats it,
 * keeps it in m_message and hands it to the debug callback. ReportMessage reads m_message, so
 * Report and DebugError send first and report second. ReportLast reuses whatever text was sent
 * most recently, while ReportDescription reports its own text without touching the buffer.
 */
#include "controlreport.h"

#include "messages.h"

#include <cstdarg>
#include <cstdio>

namespace vocalith {

namespace {
constexpr int kMessageBuffer = 200;
}

ControlReporter::ControlReporter(const qelcom::CLSID& clsid, const char* source,
                                 std::function<void(const QByteArray&)> debug)
    : m_clsid(clsid), m_source(source), m_debug(std::move(debug)) {}

void ControlReporter::Send(const char* format, va_list args) {
    char buffer[kMessageBuffer];
    // vsnprintf cuts the result to 199 characters plus the terminator, so a 250-character text
    // keeps its first 199.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    m_message = buffer;
    // The receiver may run anything, this reporter's next text included;
    // the buffer then holds this text again, for the step that sent it to
    // report.
    const QByteArray text = m_message;
    if (m_debug) m_debug(text);
    m_message = text;
}

void ControlReporter::Debug(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Send(format, args);
    va_end(args);
}

qelcom::HRESULT ControlReporter::ReportMessage(qelcom::HRESULT code) {
    return ReportDescription(code, m_message);
}

qelcom::HRESULT ControlReporter::ReportDescription(qelcom::HRESULT code,
                                                   const QByteArray& description) {
    // ReportError's own result is dropped: a failure to install the error information still
    // returns code.
    ReportError(code, m_clsid, m_source, description.constData());
    return code;
}

qelcom::HRESULT ControlReporter::Report(qelcom::HRESULT code, const char* format, ...) {
    va_list args;
    va_start(args, format);
    Send(format, args);
    va_end(args);
    return ReportMessage(code);
}

qelcom::HRESULT ControlReporter::DebugError(int id, const char* argument) {
    DebugNumbered(id, argument);
    return ReportMessage(qelcom::E_FAIL);
}

int ControlReporter::DebugNumbered(int id, const char* argument) {
    const char* text = LoadStringText(id);
    // An unknown number still produces a debug text, an empty one.
    if (!text) text = "";
    // The texts carry at most one %s.
    Debug(text, argument ? argument : "");
    return id;
}

QByteArray ShortenedText(const QByteArray& text, int n) {
    // With n = 30, a 40-character text gives its first 30 and "...", 33 in all; a text of exactly
    // 30 comes back unchanged.
    return text.size() > n ? text.left(n) + "..." : text;
}

}  // namespace vocalith
