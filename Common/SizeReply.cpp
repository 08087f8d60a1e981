/*
 * Reads the byte count from a SIZE reply. It trims trailing CR, LF and spaces, keeps only the last
 * line, and accepts it only as "213 " followed by digits alone.
 */
#include "Common/SizeReply.h"

namespace nsFTP {

std::optional<std::int64_t> ParseSizeReply(const std::wstring& replyText) {
    std::wstring line = replyText;
    while (!line.empty() && (line.back() == L'\r' || line.back() == L'\n' || line.back() == L' ')) {
        line.pop_back();
    }
    const std::size_t lastBreak = line.find_last_of(L'\n');
    if (lastBreak != std::wstring::npos) {
        line.erase(0, lastBreak + 1);
    }
    if (line.size() < 5 || line.compare(0, 3, L"213") != 0 || line[3] != L' ') {
        return std::nullopt;
    }
    std::int64_t size = 0;
    for (std::size_t at = 4; at < line.size(); ++at) {
        // At most 18 digits are taken, which keeps the value below the int64_t limit. "213 12a" or
        // a 19th digit gives no result.
        if (line[at] < L'0' || line[at] > L'9' || at - 4 >= 18) {
            return std::nullopt;
        }
        size = size * 10 + (line[at] - L'0');
    }
    return size;
}

} // namespace nsFTP
