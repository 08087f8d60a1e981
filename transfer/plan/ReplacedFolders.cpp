/*
 * Decides which files inside folders the user agreed to replace are asked about again.
 * AskAboutNewerTargets walks only the list's files and keeps those whose target path lies below a
 * replaced folder. For each one it gets the target's copy from the given lookup and asks only when
 * NewerAndDifferent holds.
 */
#include "transfer/plan/ReplacedFolders.h"

#include "connection/Utilities.h"
#include "platform/MessageService.h"

namespace {

// Listings that give minutes only, and file systems that keep two-second
// times, make equal times differ by that much.
constexpr std::int64_t TimeSlackSeconds = 2;

// A path counts only when it continues the folder with a '/'. So "a/bc" is not below "a/b", and
// the folder itself is not below itself.
bool Below(const std::wstring& path, const std::vector<std::wstring>& folders) {
    for (const std::wstring& folder : folders) {
        if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
            path[folder.size()] == L'/') {
            return true;
        }
    }
    return false;
}

} // namespace

// Example: source time 997 gives a same-time window of 995 to 999. A target at 999 of equal size
// gives false. A target at 1000 gives true, even with the same size. A target at 999 of a
// different size still gives false, because the target must be newer beyond the slack.
bool NewerAndDifferent(const TargetCopy& target, std::int64_t sourceSize, std::int64_t sourceTime) {
    const bool sameTime = target.time >= sourceTime - TimeSlackSeconds &&
                          target.time <= sourceTime + TimeSlackSeconds;
    const bool differs = (sourceSize != UnknownSize && target.size != sourceSize) || !sameTime;
    return differs && target.time > sourceTime + TimeSlackSeconds;
}

bool AskAboutNewerTargets(TransferJob& job, const std::vector<std::wstring>& replacedFolders,
                          const TargetLookup& target, std::vector<std::int32_t>& skipped) {
    // With no replaced folders nothing is looked up or asked.
    if (replacedFolders.empty()) {
        return true;
    }
    TransferList& list = *job.list;
    const bool upload = job.mode == ModeUpload;
    for (TransferItem* item = list.FirstItem(true); item; item = list.NextItem(true)) {
        if (!Below(item->TargetPath(), replacedFolders)) {
            continue;
        }
        const std::optional<TargetCopy> copy = target(*item);
        const std::int64_t sourceTime = platform::UnixFromFileTime(item->modified);
        if (!copy || !NewerAndDifferent(*copy, item->size, sourceTime)) {
            continue;
        }
        const std::wstring sourceText = ReplaceText(item->size, sourceTime, upload);
        const std::wstring targetText = ReplaceText(copy->size, copy->time, !upload);
        // The question's two sides are the server's and the local copy.
        const int answer =
            job.dialog.AskReplace(false, item->TargetPath(), upload ? targetText : sourceText,
                                  upload ? sourceText : targetText, false);
        // Skip adds the item's index and the walk goes on. Ok goes on. Any other answer ends the
        // walk at once and returns false.
        if (answer == platform::IdSkip) {
            skipped.push_back(item->itemIndex);
        } else if (answer != platform::IdOk) {
            return false;
        }
    }
    return true;
}
