#pragma once

#include <cstdint>
#include <string>

namespace nsFTP {

// Reads "(h1,h2,h3,h4,p1,p2)" from a 227 reply: the address in host byte
// order and the port p1 * 256 + p2. Each of the six numbers must be 0 to 255
// and the port must not be 0; spaces inside the parentheses fail the parse.
bool ParsePassiveReply(const std::wstring& text, std::uint32_t& address, unsigned short& port);

// Reads "(|||port|)" from a 229 reply (RFC 2428): the delimiter is any
// printable character, the three fields before the port are empty, and the
// port must be 1-65535.
bool ParseExtendedPassiveReply(const std::wstring& text, unsigned short& port);

// What the user is told of a 227 reply that cannot be used.
std::wstring UnusablePassiveReplyText(const std::wstring& reply);
// The same for a 229 reply to EPSV.
std::wstring UnusableExtendedPassiveReplyText(const std::wstring& reply);

} // namespace nsFTP
