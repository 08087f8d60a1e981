#pragma once
// One server file fetched as a task of a job.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "transfer/file/FileResult.h"

struct TransferJob;
struct TransferLane;
class CJobProgress;

// The file a connection downloads next, claimed once this one's data has
// arrived: its commands then go out before this one's final reply.
struct NextDownload {
    std::wstring remotePath;
    // It goes on from a part (REST first): only its passive port goes early.
    bool resumes = false;
};
using ClaimNextDownload = std::function<std::optional<NextDownload>()>;

// Fetches one remote file; the local file is replaced only once the whole
// file has arrived. Done when every byte arrived.
FileResult DownloadFile(TransferJob& job, TransferLane& lane, const std::wstring& remotePath,
                        const std::wstring& localPath, std::int64_t expectedSize,
                        CJobProgress& progress, const ClaimNextDownload& claimNext = {},
                        FileAttempt* attempt = nullptr);
