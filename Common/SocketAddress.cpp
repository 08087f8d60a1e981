/*
 * Wraps a sockaddr_storage and its used length so that IPv4 and IPv6 addresses can be stored, read
 * and compared through one type. Family-specific access casts the storage to sockaddr_in or
 * sockaddr_in6 after checking ss_family. Any other family reads as port 0, and SetPort leaves it
 * unchanged. SameHost compares both addresses as 16-byte IPv6 values, with IPv4 mapped to
 * ::ffff:a.b.c.d.
 */
#include "Common/SocketAddress.h"

#include <arpa/inet.h>
#include <cstring>

namespace nsSocket {

CSocketAddress::CSocketAddress(const sockaddr_in& v4) : length(sizeof v4) {
    std::memcpy(&storage, &v4, sizeof v4);
    // The family is set from the constructor's parameter type, whatever sin_family held.
    storage.ss_family = AF_INET;
}

CSocketAddress::CSocketAddress(const sockaddr_in6& v6) : length(sizeof v6) {
    std::memcpy(&storage, &v6, sizeof v6);
    storage.ss_family = AF_INET6;
}

CSocketAddress CSocketAddress::FromRaw(const sockaddr* raw, socklen_t rawLength) {
    CSocketAddress address;
    if (raw && rawLength > 0) {
        // A longer input is cut to the storage size rather than copied past it.
        address.length = rawLength < Capacity() ? rawLength : Capacity();
        std::memcpy(&address.storage, raw, address.length);
    }
    return address;
}

unsigned short CSocketAddress::Port() const {
    if (Family() == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port);
    }
    if (Family() == AF_INET) {
        return ntohs(reinterpret_cast<const sockaddr_in*>(&storage)->sin_port);
    }
    return 0;
}

void CSocketAddress::SetPort(unsigned short port) {
    if (Family() == AF_INET6) {
        reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port = htons(port);
    } else if (Family() == AF_INET) {
        reinterpret_cast<sockaddr_in*>(&storage)->sin_port = htons(port);
    }
}

sockaddr_in CSocketAddress::V4() const {
    sockaddr_in v4{};
    if (Family() == AF_INET) {
        std::memcpy(&v4, &storage, sizeof v4);
    }
    return v4;
}

namespace {

// The 16 bytes of an IPv6 address, IPv4 addresses in their mapped form.
bool HostBytes(const CSocketAddress& address, in6_addr& bytes) {
    if (address.IsV6()) {
        bytes = reinterpret_cast<const sockaddr_in6*>(address.Raw())->sin6_addr;
        return true;
    }
    if (address.Family() == AF_INET) {
        const sockaddr_in v4 = address.V4();
        bytes = in6_addr{};
        bytes.s6_addr[10] = 0xFF;
        bytes.s6_addr[11] = 0xFF;
        std::memcpy(&bytes.s6_addr[12], &v4.sin_addr, 4);
        return true;
    }
    return false;
}

} // namespace

bool SameHost(const CSocketAddress& a, const CSocketAddress& b) {
    in6_addr first{};
    in6_addr second{};
    // An address that is neither IPv4 nor IPv6, including an empty one, makes the result false.
    return HostBytes(a, first) && HostBytes(b, second) &&
           std::memcmp(&first, &second, sizeof first) == 0;
}

std::wstring AddressText(const CSocketAddress& address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.IsV6()) {
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address.Raw())->sin6_addr,
                    text, sizeof text);
    } else {
        // Any address that is not IPv6 goes through V4, so an empty or other-family address prints
        // as 0.0.0.0.
        const sockaddr_in v4 = address.V4();
        ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    }
    return std::wstring(text, text + std::strlen(text));
}

} // namespace nsSocket
