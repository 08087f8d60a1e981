#include "Common/TransferNotification.h"

namespace nsFTP {

bool COutputStream::ConsumeBytes(const std::vector<char>& buffer, long count) {
    const auto size = static_cast<std::size_t>(count);
    if (overflowed || bytes.size() + size > maxBytes) {
        overflowed = true;
        return false;
    }
    bytes.append(buffer.data(), size);
    return true;
}

bool COutputStream::TakeLine(std::wstring& line, bool* fellBack) {
    if (readPosition >= bytes.size()) {
        return false;
    }
    std::size_t lf = bytes.find('\n', readPosition);
    std::size_t end = lf == std::string::npos ? bytes.size() : lf;
    std::size_t next = lf == std::string::npos ? bytes.size() : lf + 1;
    if (end > readPosition && bytes[end - 1] == '\r') {
        --end;
    }
    line = DecodeWireText(std::string_view(bytes).substr(readPosition, end - readPosition),
                          encoding, fellBack);
    readPosition = next;
    return true;
}

} // namespace nsFTP
