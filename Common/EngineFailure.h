#pragma once
// A failure of an engine operation, handed to the sink its caller gave: the
// caller decides what the user sees of it (a box, a line in a job's
// report, nothing for an attempt that has another way to go).

#include <functional>
#include <string>

namespace nsFTP {

struct EngineFailure {
    enum class Kind {
        // The connection failed: closed, reset, timed out, TLS, a reply
        // that cannot be used.
        Connection,
        // The server answered with a refusal (4xx/5xx, or a code out of
        // place).
        Refusal,
    };
    Kind kind = Kind::Connection;
    std::wstring text;
    // The refusal's reply code ("550"), "" when the text holds none.
    std::wstring code;

    // The connection cannot carry on as it is: it failed, the server closes
    // it (421), or the data connection could not be opened or was lost
    // (425, 426). The same request may work on another connection.
    bool ConnectionFault() const {
        return kind == Kind::Connection || code == L"421" || code == L"425" || code == L"426";
    }
};

using FailureSink = std::function<void(const EngineFailure&)>;

// The box the user sees when nobody else takes a failure.
void ShowFailureBox(const EngineFailure& failure);

} // namespace nsFTP
