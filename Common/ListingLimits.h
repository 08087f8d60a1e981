#pragma once
// How much of a listing and of one reply the engine takes before it calls
// the server broken: generous for any real server, and small enough that a
// hostile one cannot take the machine's memory.

#include <cstddef>

namespace nsFTP {

struct ListingLimits {
    // The raw bytes of one listing.
    std::size_t maxBytes = 512u * 1024 * 1024;
    // The entries of one listing.
    std::size_t maxEntries = 2'000'000;
};

// The bytes of one reply, all its lines together.
inline constexpr std::size_t MaxReplyBytes = 1024 * 1024;

} // namespace nsFTP
