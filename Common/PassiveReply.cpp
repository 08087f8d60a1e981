/*
 * Reads the data port the server offers from a 227 reply to PASV or a 229 reply to EPSV, and
 * builds the message shown when such a reply cannot be used. Both parsers start at the first '('
 * and check the syntax one character at a time. They write their outputs only after the whole
 * pattern has matched, so a false return leaves the caller's address and port as they were.
 */
#include "Common/PassiveReply.h"

namespace nsFTP {

bool ParsePassiveReply(const std::wstring& text, std::uint32_t& address, unsigned short& port) {
    const std::size_t open = text.find(L'(');
    if (open == std::wstring::npos) {
        return false;
    }
    unsigned numbers[6] = {};
    std::size_t at = open + 1;
    for (int n = 0; n < 6; ++n) {
        // One to three digits, 0 to 255, then a comma (the last: ")").
        std::size_t digits = 0;
        unsigned value = 0;
        // The loop may read a fourth digit so that "1000" or "0001" counts as too long, rather
        // than being cut after three digits and failing later at the comma.
        while (at < text.size() && text[at] >= L'0' && text[at] <= L'9' && digits < 4) {
            value = value * 10 + static_cast<unsigned>(text[at] - L'0');
            ++at;
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255 || at >= text.size() ||
            text[at] != (n < 5 ? L',' : L')')) {
            return false;
        }
        ++at;
        numbers[n] = value;
    }
    // For p1 = 19 and p2 = 137 the port is 19 * 256 + 137 = 5001.
    const unsigned parsedPort = numbers[4] << 8 | numbers[5];
    if (parsedPort == 0) {
        return false;
    }
    // The first number becomes the highest byte, which is why the address comes out in host byte
    // order.
    address = numbers[0] << 24 | numbers[1] << 16 | numbers[2] << 8 | numbers[3];
    port = static_cast<unsigned short>(parsedPort);
    return true;
}

} // namespace nsFTP

namespace nsFTP {

// The explanation comes first, then the server's reply as received on the next line.
std::wstring UnusablePassiveReplyText(const std::wstring& reply) {
    return L"The server's answer to PASV gives no address to connect to: it must hold six "
           L"numbers from 0 to 255 in parentheses, and a port other than 0.\n" +
           reply;
}

std::wstring UnusableExtendedPassiveReplyText(const std::wstring& reply) {
    return L"The server's answer to EPSV gives no port to connect to: it must hold a port from 1 "
           L"to 65535 between delimiters in parentheses, as in (|||6446|).\n" +
           reply;
}

bool ParseExtendedPassiveReply(const std::wstring& text, unsigned short& port) {
    const std::size_t open = text.find(L'(');
    // Past the '(' there must be room for the three delimiters, at least one digit and the closing
    // delimiter; the ')' is checked after the digits.
    if (open == std::wstring::npos || open + 5 >= text.size()) {
        return false;
    }
    const wchar_t delimiter = text[open + 1];
    // A digit as delimiter would run into the port, so only printable ASCII that is not a digit is
    // accepted.
    if (delimiter < 33 || delimiter > 126 || (delimiter >= L'0' && delimiter <= L'9') ||
        text[open + 2] != delimiter || text[open + 3] != delimiter) {
        return false;
    }
    std::size_t i = open + 4;
    long value = 0;
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= L'0' && text[i] <= L'9' && digits < 6) {
        value = value * 10 + (text[i] - L'0');
        ++i;
        ++digits;
    }
    // Values above 65535 and runs of six or more digits fail here, because the character after the
    // last digit read is then no delimiter.
    if (digits == 0 || value < 1 || value > 65535 || i + 1 >= text.size() || text[i] != delimiter ||
        text[i + 1] != L')') {
        return false;
    }
    port = static_cast<unsigned short>(value);
    return true;
}

} // namespace nsFTP
