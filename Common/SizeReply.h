#pragma once
// The size in a reply to SIZE ("213 1048576").

#include <cstdint>
#include <optional>
#include <string>

namespace nsFTP {

// The number after the code on the reply's last line; none when the line
// holds anything else or a number too large for a file.
std::optional<std::int64_t> ParseSizeReply(const std::wstring& replyText);

} // namespace nsFTP
