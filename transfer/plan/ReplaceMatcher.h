#pragma once
// The replace question for the items the user chose, uploads and downloads
// alike: each top-level item whose name the target folder holds already
// (letter case aside, as servers that ignore it would match), or that can
// go on from what an earlier try left, is asked about once.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "transfer/TransferJob.h"

// A copy in the target folder, as its listing shows it.
struct ExistingCopy {
    std::wstring name;
    bool isDirectory = false;
    std::int64_t size = 0;
    // Seconds since 1970.
    std::int64_t time = 0;
};

// What an item can go on from instead of starting over: the server's copy
// (upload) or the part beside the local file (download).
struct ResumableCopy {
    std::int64_t size = 0;
    std::int64_t time = 0;
};
using ResumeOffer =
    std::function<std::optional<ResumableCopy>(const TransferItem&, const ExistingCopy*)>;

struct ReplaceDecisions {
    // Items the user skipped (their indexes).
    std::vector<std::int32_t> skipped;
    // Folders the user agreed to replace (target paths): what they hold is
    // looked at once the trees are known.
    std::vector<std::wstring> replacedFolders;
    // Items the user chose to go on with, and from what.
    std::vector<std::pair<const TransferItem*, ResumableCopy>> resumed;
    // The user cancelled the job.
    bool refused = false;
};

// Asks about the job's items against the target's copies, each clash once
// (also after one was refused); the question's two sides are the server's
// and the local copy, whichever way the job goes.
ReplaceDecisions MatchReplacements(TransferJob& job, const std::vector<ExistingCopy>& existing,
                                   const ResumeOffer& offer);

// Names as servers that ignore letter case might match them.
std::wstring FoldCase(std::wstring text);
