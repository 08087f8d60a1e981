#pragma once
// 32-bit little-endian values in stored bytes (settings values, the window
// placement).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// The value at bytes[offset..offset+3]; the caller has checked the size.
inline std::uint32_t ReadLe32(const std::vector<std::uint8_t>& bytes, std::size_t offset = 0) {
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
           static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

inline void AppendLe32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

inline std::vector<std::uint8_t> Le32Bytes(std::uint32_t value) {
    std::vector<std::uint8_t> bytes;
    AppendLe32(bytes, value);
    return bytes;
}

} // namespace platform
