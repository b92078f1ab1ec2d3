#pragma once
#include <QString>
#include <cstdint>
#include <exception>

namespace qel::automation {

// A failure of an engine call, as its object reports it: a number (an HRESULT
// for the request and document objects, a script error number for the
// regular expression) and a text. Texts never carry credentials or URLs.
struct Error : std::exception {
    Error(int32_t n, QString text) : number(n), description(std::move(text)) {}
    const char* what() const noexcept override { return "automation error"; }
    int32_t number;
    QString description;
};

// Builds the HRESULT of a Win32 error number (facility 7), which is how the
// request object's failures have always been numbered.
constexpr int32_t win32Error(uint32_t code) {
    return static_cast<int32_t>(0x80070000u | (code & 0xFFFFu));
}

}  // namespace qel::automation
