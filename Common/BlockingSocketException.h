#pragma once

#include <string>

namespace nsSocket {

// What every failing socket operation throws: a fixed message, the system's
// error code at the moment of the failure with its description, and what the
// operation was talking to (set by the caller that knows it).
class CBlockingSocketException {
public:
    // Takes the error code from errno.
    explicit CBlockingSocketException(std::wstring message);
    // A system error code (errno values); its description is the system's.
    CBlockingSocketException(std::wstring message, int errorCode);
    // An error code of another family (the resolver's) with its description.
    CBlockingSocketException(std::wstring message, int errorCode, std::wstring description);
    CBlockingSocketException(const CBlockingSocketException&) = default;
    CBlockingSocketException& operator=(const CBlockingSocketException&) = default;
    ~CBlockingSocketException() = default;

    // The display text: the message; a line naming what failed
    // ("127.0.0.1:2121: Connection refused"); a blank line; "Error code: N".
    virtual std::wstring GetErrorText();
    // Writes the display text into text and returns true.
    virtual bool FormatErrorText(std::wstring& text);

    // What the failed operation talked to, in the user's terms ("host:port").
    void SetContext(std::wstring text) { context = std::move(text); }

    const std::wstring& Message() const { return message; }
    int ErrorCode() const { return errorCode; }
    const std::wstring& Description() const { return description; }
    const std::wstring& Context() const { return context; }

private:
    std::wstring message;
    int errorCode;
    std::wstring description;
    std::wstring context;
};

// The system's description of an errno value ("Connection refused").
std::wstring SystemErrorText(int errorCode);

} // namespace nsSocket
