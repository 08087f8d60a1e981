#pragma once
// One local file sent to the server as a task of a job.

#include <cstdint>
#include <string>

#include "transfer/file/FileResult.h"

struct TransferJob;
struct TransferLane;
class CJobProgress;

// Sends one local file; Done when every byte of it was sent and the server
// confirmed it. A file that may exist on the server already (mayExist) goes
// under a temporary name first and replaces the old copy only once whole.
// attempt, when given, carries what earlier tries left.
FileResult UploadFile(TransferJob& job, TransferLane& lane, const std::wstring& remotePath,
                      const std::wstring& localPath, std::int64_t expectedSize,
                      CJobProgress& progress, bool mayExist = true, FileAttempt* attempt = nullptr);
