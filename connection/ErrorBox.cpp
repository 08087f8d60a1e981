/*
 * Turns an errno value into the program's error text and shows it with a caller's text in an error
 * box. The text is the code first, then the system's description of it.
 */
#include <cerrno>
#include <cstring>

#include "connection/Utilities.h"
#include "platform/MessageService.h"
#include "platform/TextCodec.h"

std::wstring ErrorCodeText(int errorCode) {
    char buffer[256];
    // GNU strerror_r returns the text, which may or may not be in buffer.
    const char* systemText = ::strerror_r(errorCode, buffer, sizeof buffer);
    std::wstring text = L"Error code: " + std::to_wstring(errorCode);
    if (systemText && *systemText) {
        text += L"\n" + platform::FromUtf8(systemText);
    }
    return text;
}

void ShowErrorCodeBox(int errorCode, const std::wstring& callerText) {
    platform::ShowMessage(ErrorCodeText(errorCode) + L"\n" + callerText, platform::ProgramCaption(),
                          platform::MbIconError);
}

// Reads errno itself, so it must be called before any other call can change errno.
void ShowLastErrorBox(const std::wstring& callerText) {
    ShowErrorCodeBox(errno, callerText);
}
