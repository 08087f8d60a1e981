#include "Common/TransferNotification.h"

#include <algorithm>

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
    // A large listing gives back the text already taken as it goes, so that
    // its text and what is made of it are not held in full at once.
    constexpr std::size_t CompactFrom = 16u * 1024 * 1024;
    if (readPosition >= CompactFrom && readPosition * 2 >= bytes.size()) {
        bytes.erase(0, readPosition);
        bytes.shrink_to_fit();
        readPosition = 0;
    }
    return true;
}

std::size_t COutputStream::LineCount() const {
    if (readPosition >= bytes.size()) {
        return 0;
    }
    const std::size_t ends = static_cast<std::size_t>(
        std::count(bytes.begin() + static_cast<std::ptrdiff_t>(readPosition), bytes.end(), '\n'));
    return ends + (bytes.back() == '\n' ? 0 : 1);
}

} // namespace nsFTP
