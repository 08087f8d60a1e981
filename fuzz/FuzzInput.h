#pragma once
// Reading a fuzzer's bytes as the pieces a harness needs.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzz {

class CInput {
public:
    CInput(const std::uint8_t* data, std::size_t size)
        : bytes(reinterpret_cast<const char*>(data), size) {}

    bool Empty() const { return bytes.empty(); }
    std::uint8_t Byte() {
        if (bytes.empty()) {
            return 0;
        }
        const auto b = static_cast<std::uint8_t>(bytes.front());
        bytes.remove_prefix(1);
        return b;
    }
    // Up to count bytes.
    std::string_view Take(std::size_t count) {
        std::string_view piece = bytes.substr(0, count);
        bytes.remove_prefix(piece.size());
        return piece;
    }
    std::string_view Rest() { return Take(bytes.size()); }

private:
    std::string_view bytes;
};

// Each byte as one character 0-255 (how the wire text reads them).
inline std::wstring Widen(std::string_view bytes) {
    std::wstring text;
    for (char c : bytes) {
        text.push_back(static_cast<unsigned char>(c));
    }
    return text;
}

} // namespace fuzz
