#pragma once
// What a server has been found to refuse, learned on any connection to it
// and shared by all of them (a job's extra connections take the first
// one's): each is learned once, not again on every connection.

#include <array>
#include <atomic>
#include <cstddef>

namespace nsFTP {

class CServerFacts {
public:
    enum Fact : std::size_t {
        // "TYPE A N" was refused: listings go with "TYPE A".
        PlainAsciiType,
        // EPSV was refused with a 5xx: PASV instead.
        NoExtendedPassive,
        // MLST announced, MLSD refused: LIST instead.
        NoMachineListing,
        // RETR or STOR sent before the data connection got 425: the usual
        // order for that command.
        NoRetrieveAhead,
        NoStoreAhead,
        FactCount
    };
    // Any thread.
    bool Knows(Fact fact) const { return facts[fact].load(std::memory_order_relaxed); }
    void Learn(Fact fact) { facts[fact].store(true, std::memory_order_relaxed); }

private:
    std::array<std::atomic<bool>, FactCount> facts{};
};

} // namespace nsFTP
