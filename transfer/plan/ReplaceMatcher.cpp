#include "transfer/plan/ReplaceMatcher.h"

#include <cwctype>
#include <unordered_map>

#include "connection/Utilities.h"
#include "platform/MessageService.h"
#include "transfer/TransferJobs.h"

std::wstring FoldCase(std::wstring text) {
    for (wchar_t& c : text) {
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    }
    return text;
}

ReplaceDecisions MatchReplacements(TransferJob& job, const std::vector<ExistingCopy>& existing,
                                   const ResumeOffer& offer) {
    ReplaceDecisions decisions;
    // The first copy of a name wins where a listing holds it twice.
    std::unordered_map<std::wstring, const ExistingCopy*> byName;
    for (const ExistingCopy& copy : existing) {
        byName.emplace(FoldCase(copy.name), &copy);
    }
    const bool upload = job.mode == ModeUpload;
    TransferList& list = *job.list;
    for (TransferItem* item = list.FirstItem(false); item; item = list.NextItem(false)) {
        const auto found = byName.find(FoldCase(item->TargetPath()));
        const ExistingCopy* copy = found == byName.end() ? nullptr : found->second;
        const std::optional<ResumableCopy> resumable = offer(*item, copy);
        if (!copy && !resumable) {
            continue;
        }
        // A folder's size is not known on either side.
        const bool folders = copy && copy->isDirectory && item->isDirectory != 0;
        auto sizeOf = [folders](std::int64_t size) { return folders ? UnknownSize : size; };
        const std::wstring itemText =
            ReplaceText(sizeOf(item->size), TimeFromFileTime(item->modified), true);
        int answer = 0;
        if (upload) {
            answer = job.dialog.AskReplace(copy->isDirectory, copy->name,
                                           ReplaceText(sizeOf(copy->size), copy->time), itemText,
                                           resumable.has_value());
        } else {
            // The local side as it stands: the part an earlier try left,
            // else the file or folder of the same name.
            const std::wstring localText =
                resumable ? ReplaceText(resumable->size, resumable->time, false)
                          : ReplaceText(sizeOf(copy->size), copy->time, false);
            answer = job.dialog.AskReplace(item->isDirectory != 0, item->TargetPath(), itemText,
                                           localText, resumable.has_value());
        }
        if (answer == platform::IdOk && folders) {
            decisions.replacedFolders.push_back(item->TargetPath());
        }
        if (answer == platform::IdSkip) {
            decisions.skipped.push_back(item->itemIndex);
        } else if (answer == platform::IdResume && resumable) {
            decisions.resumed.emplace_back(item, *resumable);
        } else if (answer != platform::IdOk) {
            // Refused; the other clashes are still asked about, as the user
            // may expect to see each of them once.
            decisions.refused = true;
        }
    }
    return decisions;
}
