#pragma once
// An IPv4 or IPv6 socket address, as the system's calls take and give them.

#include <netinet/in.h>
#include <string>
#include <sys/socket.h>

namespace nsSocket {

class CSocketAddress {
public:
    CSocketAddress() = default;
    // Implicit: an IPv4 address is one of these.
    CSocketAddress(const sockaddr_in& v4);  // NOLINT(google-explicit-constructor)
    CSocketAddress(const sockaddr_in6& v6); // NOLINT(google-explicit-constructor)
    // Copies at most sizeof(sockaddr_storage) bytes.
    static CSocketAddress FromRaw(const sockaddr* raw, socklen_t length);

    // AF_INET, AF_INET6, or AF_UNSPEC when empty.
    int Family() const { return storage.ss_family; }
    bool IsV6() const { return Family() == AF_INET6; }
    unsigned short Port() const;
    void SetPort(unsigned short port);

    const sockaddr* Raw() const { return reinterpret_cast<const sockaddr*>(&storage); }
    // For calls that fill the address in: the whole storage, then the
    // length they report.
    sockaddr* Fill() { return reinterpret_cast<sockaddr*>(&storage); }
    socklen_t Length() const { return length; }
    void SetLength(socklen_t filled) { length = filled; }
    static constexpr socklen_t Capacity() { return sizeof(sockaddr_storage); }

    // The IPv4 form (all zero for another family).
    sockaddr_in V4() const;

private:
    sockaddr_storage storage{};
    socklen_t length = 0;
};

// True when both are the same host address, ports aside (an IPv4 address
// and its IPv4-mapped IPv6 form are the same host).
bool SameHost(const CSocketAddress& a, const CSocketAddress& b);

// The numeric text of the address without the port: "127.0.0.1", "::1".
std::wstring AddressText(const CSocketAddress& address);

} // namespace nsSocket
