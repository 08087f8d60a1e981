#pragma once
// Keeps the failures of one client's operations while it lives, for the
// caller to judge: what a file or a folder ran into, and whether its
// connection is still of use.

#include <string>
#include <vector>

#include "Common/FTPClient.h"

class CFailureRecord {
public:
    explicit CFailureRecord(nsFTP::CFTPClient& client);
    CFailureRecord(const CFailureRecord&) = delete;
    CFailureRecord& operator=(const CFailureRecord&) = delete;

    bool Any() const { return !failures.empty(); }
    // The connection cannot carry on: a failure said so, or it is gone.
    bool ConnectionLost() const;
    // The first failure's text ("" when none).
    std::wstring Reason() const;
    // Forgets what was kept (an attempt that had another way to go).
    void Clear() { failures.clear(); }
    // Hands what was kept to the sink that was in force before, and forgets it.
    void PassOn();

private:
    nsFTP::CFTPClient& client;
    nsFTP::FailureSink outer;
    std::vector<nsFTP::EngineFailure> failures;
    nsFTP::CFTPClient::CFailureScope scope;
};
