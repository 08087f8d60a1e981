/*
 * Collects the client's failures through a failure scope for as long as the record lives. It keeps
 * the sink that was in force before, so PassOn can forward the failures to it; when there is no
 * such sink, PassOn discards them.
 */
#include "transfer/file/FailureRecord.h"

#include <algorithm>

CFailureRecord::CFailureRecord(nsFTP::CFTPClient& owner)
    : client(owner), outer(owner.Sink()),
      scope(owner, [this](const nsFTP::EngineFailure& failure) { failures.push_back(failure); }) {}

bool CFailureRecord::ConnectionLost() const {
    return !client.IsConnected() ||
           std::any_of(failures.begin(), failures.end(), [](const nsFTP::EngineFailure& failure) {
               return failure.ConnectionFault();
           });
}

std::wstring CFailureRecord::Reason() const {
    return failures.empty() ? std::wstring() : failures.front().text;
}

void CFailureRecord::PassOn() {
    if (outer) {
        for (const nsFTP::EngineFailure& failure : failures) {
            outer(failure);
        }
    }
    failures.clear();
}
