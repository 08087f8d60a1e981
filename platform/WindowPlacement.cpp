/*
 * Serialises a window placement as eleven 32-bit little-endian fields, 44 bytes in all, with the
 * length as the first field, and reads such bytes back.
 */
#include "platform/WindowPlacement.h"

#include "platform/LittleEndian.h"

namespace platform {
namespace {

constexpr std::size_t PlacementSize = 44;

} // namespace

std::vector<std::uint8_t> EncodePlacement(const WindowPlacement& p) {
    std::vector<std::uint8_t> out;
    out.reserve(PlacementSize);
    // Signed coordinates are stored as their two's-complement bits, so -1 is written as FF FF FF
    // FF and restored by the int32 cast in DecodePlacement.
    for (std::uint32_t v :
         {static_cast<std::uint32_t>(PlacementSize), p.flags, p.showCommand,
          static_cast<std::uint32_t>(p.minX), static_cast<std::uint32_t>(p.minY),
          static_cast<std::uint32_t>(p.maxX), static_cast<std::uint32_t>(p.maxY),
          static_cast<std::uint32_t>(p.left), static_cast<std::uint32_t>(p.top),
          static_cast<std::uint32_t>(p.right), static_cast<std::uint32_t>(p.bottom)}) {
        AppendLe32(out, v);
    }
    return out;
}

std::optional<WindowPlacement> DecodePlacement(const std::vector<std::uint8_t>& bytes) {
    // Only the total size is checked; the length stored at offset 0 is not read.
    if (bytes.size() != PlacementSize) {
        return std::nullopt;
    }
    // Field n sits at byte offset n*4; field 7, left, starts at byte 28.
    auto i = [&](std::size_t field) {
        return static_cast<std::int32_t>(ReadLe32(bytes, field * 4));
    };
    WindowPlacement p;
    p.flags = ReadLe32(bytes, 4);
    p.showCommand = ReadLe32(bytes, 8);
    p.minX = i(3);
    p.minY = i(4);
    p.maxX = i(5);
    p.maxY = i(6);
    p.left = i(7);
    p.top = i(8);
    p.right = i(9);
    p.bottom = i(10);
    return p;
}

} // namespace platform
