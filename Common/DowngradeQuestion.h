#pragma once
// The question a logon asks before it gives up protection the user chose
// "if available": the caller decides (the window asks the user); without a
// question nothing is given up.

#include <functional>
#include <string>

namespace nsFTP {

// What going on would cost.
enum class Downgrade {
    // The server takes no AUTH: user name, password and files go in clear.
    PlainLogon,
    // The logon ran over TLS, but the server refuses PROT P: listings and
    // files go in clear.
    PlainData,
};

enum class DowngradeAnswer {
    Cancel,
    Accept,
    // Accept, and do not ask again for this site (the caller keeps that).
    AcceptAlways,
};

// Called on the thread that runs the logon, which waits for the answer;
// server is "host:port".
using DowngradeQuestion = std::function<DowngradeAnswer(Downgrade, const std::wstring& server)>;

} // namespace nsFTP
