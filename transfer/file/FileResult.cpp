/*
 * Turns what ended a file's transfer into a FileResult, and words the mismatch texts shown to the
 * user. Unfinished checks a cancel request first, then a lost connection, and otherwise reports
 * Failed. LocalFailure wraps an error code's text. The mismatch texts put thousands separators
 * into byte counts.
 */
#include "transfer/file/FileResult.h"

#include "connection/Utilities.h"
#include "transfer/TransferJob.h"
#include "transfer/file/FailureRecord.h"

namespace {

// 1234567 as "1,234,567".
std::wstring GroupedDigits(std::int64_t value) {
    std::wstring digits = std::to_wstring(value < 0 ? -value : value);
    // Commas go in from the right, every three digits: "1234567" gets one at 4, giving "1234,567",
    // then one at 1, giving "1,234,567".
    for (std::size_t at = digits.size(); at > 3; at -= 3) {
        digits.insert(at - 3, L",");
    }
    return value < 0 ? L"-" + digits : digits;
}

} // namespace

FileResult Unfinished(const TransferJob& job, const CFailureRecord& record, std::wstring reason) {
    if (job.dialog.IsCancelRequested()) {
        return {FileResult::End::Cancelled, {}};
    }
    // A reason given by the caller wins over a lost connection, so such a file ends Failed with
    // that reason.
    if (reason.empty() && record.ConnectionLost()) {
        const std::wstring why = record.Reason();
        return {FileResult::End::Lost,
                why.empty() ? L"The connection to the server was lost." : why};
    }
    return {FileResult::End::Failed, reason.empty() ? record.Reason() : reason};
}

FileResult LocalFailure(int error, bool stopsJob) {
    FileResult result{FileResult::End::Failed, ErrorCodeText(error)};
    result.stopsJob = stopsJob;
    return result;
}

std::wstring SizeMismatchText(std::int64_t arrived, std::int64_t expected) {
    if (arrived < expected) {
        return L"It arrived short: " + GroupedDigits(arrived) + L" of " + GroupedDigits(expected) +
               L" bytes.";
    }
    return L"It arrived longer than the server says: " + GroupedDigits(arrived) + L" bytes, not " +
           GroupedDigits(expected) + L".";
}

std::wstring ChecksumMismatchText(nsFTP::HashAlgorithm hash) {
    return std::wstring(L"Its checksum differs from the server's (") + nsFTP::HashName(hash) +
           L").";
}
