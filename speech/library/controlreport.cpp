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

QByteArray ControlReporter::Send(const char* format, va_list args) {
    char buffer[kMessageBuffer];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    m_message = buffer;
    // The receiver may run anything, this reporter's next text included.
    const QByteArray text = m_message;
    if (m_debug) m_debug(text);
    return text;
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
    ReportError(code, m_clsid, m_source, description.constData());
    return code;
}

// The description is the text sent, whatever a receiver of it sent after.
qelcom::HRESULT ControlReporter::Report(qelcom::HRESULT code, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const QByteArray text = Send(format, args);
    va_end(args);
    return ReportDescription(code, text);
}

qelcom::HRESULT ControlReporter::DebugError(int id, const char* argument) {
    return ReportDescription(qelcom::E_FAIL, SendNumbered(id, argument));
}

int ControlReporter::DebugNumbered(int id, const char* argument) {
    SendNumbered(id, argument);
    return id;
}

QByteArray ControlReporter::SendNumbered(int id, const char* argument) {
    const char* text = LoadStringText(id);
    if (!text) text = "";
    // The texts carry at most one %s.
    return Sendf(text, argument ? argument : "");
}

QByteArray ControlReporter::Sendf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const QByteArray text = Send(format, args);
    va_end(args);
    return text;
}

QByteArray ShortenedText(const QByteArray& text, int n) {
    return text.size() > n ? text.left(n) + "..." : text;
}

}  // namespace vocalith
