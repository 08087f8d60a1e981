/*
 * Builds the display text of a socket failure from the fixed message, the caller's context, the
 * error description and the numeric code. Codes are turned into descriptions with GNU strerror_r;
 * resolver codes arrive with their description already made.
 */
#include "Common/BlockingSocketException.h"

#include <cerrno>
#include <cstring>

namespace nsSocket {

std::wstring SystemErrorText(int errorCode) {
    // Code 0 gives an empty description, so FormatErrorText adds no description for it.
    if (errorCode == 0) {
        return {};
    }
    char buffer[256];
    // GNU strerror_r returns the text, which may or may not be in buffer.
    const char* text = ::strerror_r(errorCode, buffer, sizeof buffer);
    std::wstring wide;
    // Each byte is widened unchanged, and a null text gives an empty result.
    for (const char* p = text; p && *p; ++p) {
        wide.push_back(static_cast<unsigned char>(*p));
    }
    return wide;
}

// errno is read at construction, so the exception has to be built before any other call can change
// it.
CBlockingSocketException::CBlockingSocketException(std::wstring message)
    : CBlockingSocketException(std::move(message), errno) {}

CBlockingSocketException::CBlockingSocketException(std::wstring message, int errorCode)
    : CBlockingSocketException(std::move(message), errorCode, SystemErrorText(errorCode)) {}

CBlockingSocketException::CBlockingSocketException(std::wstring message, int errorCode,
                                                   std::wstring description)
    : message(std::move(message)), errorCode(errorCode), description(std::move(description)) {}

std::wstring CBlockingSocketException::GetErrorText() {
    std::wstring text;
    FormatErrorText(text);
    return text;
}

bool CBlockingSocketException::FormatErrorText(std::wstring& text) {
    text = message;
    std::wstring what = context;
    if (!description.empty()) {
        what += (what.empty() ? L"" : L": ") + description;
    }
    if (!what.empty()) {
        text += L"\n" + what;
    }
    // The code line is always added, even for code 0.
    text += L"\n\nError code: " + std::to_wstring(errorCode);
    return true;
}

} // namespace nsSocket
