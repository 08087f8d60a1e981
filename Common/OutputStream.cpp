#include "Common/TransferNotification.h"

namespace nsFTP {

bool COutputStream::ConsumeBytes(const std::vector<char>& buffer, long count) {
    const auto size = static_cast<std::size_t>(count);
    if (overflowed || received + size > maxBytes) {
        overflowed = true;
        return false;
    }
    received += size;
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
    // The text already taken is given back as it goes, so that a listing
    // taken as it arrives holds little more than a block of it.
    constexpr std::size_t CompactFrom = 256u * 1024;
    if (readPosition >= CompactFrom && readPosition * 2 >= bytes.size()) {
        bytes.erase(0, readPosition);
        readPosition = 0;
    }
    return true;
}

bool COutputStream::TakeWholeLine(std::wstring& line, bool* fellBack) {
    if (bytes.find('\n', readPosition) == std::string::npos) {
        return false;
    }
    return TakeLine(line, fellBack);
}

} // namespace nsFTP
