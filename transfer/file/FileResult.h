#pragma once
// How one file of a job ended, as its task found it, and what its earlier
// tries left for the next one.

#include <string>

#include "Common/FileDigest.h"

class CFailureRecord;
struct TransferJob;

struct FileResult {
    enum class End {
        Done,
        // The server refused it, or its local file could not be read or
        // written.
        Failed,
        // Its connection was lost under it.
        Lost,
        // It arrived, but not as the server has it.
        Mismatch,
        // The user stopped it.
        Cancelled,
    };
    End end = End::Done;
    // Why it did not arrive, in the user's terms.
    std::wstring reason{};
    // Nothing else can go better (a local disk that takes no more).
    bool stopsJob = false;
    // Done is one range of a file whose other ranges are still under way.
    bool partOfFile = false;
};

struct FileAttempt {
    int lost = 0;
    // Why its connection was lost the last time.
    std::wstring lostReason{};
    int mismatches = 0;
    // Where an earlier try left bytes to go on from: the part beside the
    // local file (download), or the server's path it sent them to (upload).
    std::wstring leftBytesAt{};
};

// How a file ended that did not arrive, from what its connection ran into;
// reason, when given, is the file's own (a local read that failed).
FileResult Unfinished(const TransferJob& job, const CFailureRecord& record,
                      std::wstring reason = {});
// A local file that cannot be read or written: why, in the user's terms.
FileResult LocalFailure(int error, bool stopsJob);

// Why a download whose data ended well is not the file the server has.
std::wstring SizeMismatchText(std::int64_t arrived, std::int64_t expected);
// Why a file whose bytes all came is not the file the server has.
std::wstring ChecksumMismatchText(nsFTP::HashAlgorithm hash);
