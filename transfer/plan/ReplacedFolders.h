#pragma once
// Inside a folder the user agreed to replace, a file whose copy in the
// target differs and is newer than the one about to replace it is not
// overwritten without a word: the user is asked about it (the same question
// as for the folder, with "Do the same for the remaining items").

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "transfer/TransferJobs.h"

// A file's copy in the target: bytes and last-write time (seconds since 1970).
struct TargetCopy {
    std::int64_t size = 0;
    std::int64_t time = 0;
};

// The target's copy of an item, when it has one.
using TargetLookup = std::function<std::optional<TargetCopy>(const TransferItem&)>;

// True when the target's copy is to be asked about: it differs from the
// source (size or time) and was written after it.
bool NewerAndDifferent(const TargetCopy& target, std::int64_t sourceSize, std::int64_t sourceTime);

// Asks about each file below the replaced folders (target paths) whose
// target copy is newer and different; collects the items the user skipped.
// False when the user cancelled the job.
bool AskAboutNewerTargets(TransferJob& job, const std::vector<std::wstring>& replacedFolders,
                          const TargetLookup& target, std::vector<std::int32_t>& skipped);
