#include "transfer/plan/JobPlan.h"

#include <map>
#include <memory>
#include <sys/stat.h>

#include "connection/ServerConnection.h"
#include "connection/Utilities.h"
#include "platform/MessageService.h"
#include "platform/TextCodec.h"
#include "transfer/TransferJobs.h"
#include "transfer/file/FailureRecord.h"
#include "transfer/file/PartFile.h"
#include "transfer/file/RangeRecord.h"
#include "transfer/plan/LocalDirectory.h"
#include "transfer/plan/ReplaceMatcher.h"
#include "transfer/plan/ReplacedFolders.h"
#include "transfer/run/TransferLanes.h"

namespace {

// The bytes a transfer job will move: the known sizes of its files. Folder
// sizes a server lists are not bytes anybody moves.
std::uint64_t FileBytes(TransferList& list) {
    std::uint64_t total = 0;
    for (TransferItem* item = list.FirstItem(true); item; item = list.NextItem(true)) {
        if (item->size > 0) {
            total += static_cast<std::uint64_t>(item->size);
        }
    }
    return total;
}

// Lists the remote folders of the job's list, on all its connections when
// it has them.
void ExpandRemote(TransferJob& job) {
    if (job.lanes) {
        job.list->ExpandRemoteDirectories(*job.lanes,
                                          [&job] { return job.dialog.IsCancelRequested(); });
    } else {
        job.list->ExpandRemoteDirectories();
    }
}

void SetRange(TransferJob& job, std::uint64_t total) {
    job.progressTotal = total;
    job.dialog.SetProgressRange(total);
}

// The local copies a download would replace.
TargetLookup LocalCopies(const TransferJob& job) {
    return [&job](const TransferItem& item) -> std::optional<TargetCopy> {
        struct stat info {};
        const std::wstring path = JoinLocalPath(job.targetDirectory, item.TargetPath());
        if (::stat(platform::ToUtf8(path).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            return std::nullopt;
        }
        return TargetCopy{static_cast<std::int64_t>(info.st_size),
                          static_cast<std::int64_t>(info.st_mtime)};
    };
}

// The server's copies an upload would replace, from listings of the
// folders being replaced (a listing that fails leaves its folder unknown).
TargetLookup ServerCopies(TransferJob& job, const std::vector<std::wstring>& folders) {
    auto copies = std::make_shared<std::map<std::wstring, TargetCopy>>();
    if (!folders.empty()) {
        TransferList remote(&job.connection);
        for (const std::wstring& folder : folders) {
            remote.AddItem(0, 1, folder, JoinRemotePath(job.targetDirectory, folder), {});
        }
        {
            nsFTP::CFTPClient::CWithoutRefusals quiet(job.connection.Client());
            remote.ExpandRemoteDirectories();
        }
        for (const TransferItem& item : remote.Items()) {
            if (item.isDirectory == 0) {
                (*copies)[item.TargetPath()] =
                    TargetCopy{item.size, platform::UnixFromFileTime(item.modified)};
            }
        }
    }
    return [copies](const TransferItem& item) -> std::optional<TargetCopy> {
        const auto found = copies->find(item.TargetPath());
        return found == copies->end() ? std::nullopt : std::optional(found->second);
    };
}

// Lists the job's target folder on its own connection. A connection lost
// on the way logs on again and is asked once more, as a file would be.
std::optional<std::vector<ListingEntry>> ListTarget(TransferJob& job) {
    nsFTP::CFTPClient& client = job.connection.Client();
    for (int attempt = 0;; ++attempt) {
        CFailureRecord record(client);
        if (auto entries = job.connection.ListFolder(job.targetDirectory)) {
            return entries;
        }
        if (attempt == 0 && record.ConnectionLost() && job.lanes &&
            !job.dialog.IsCancelRequested()) {
            {
                nsFTP::CFTPClient::CFailureScope quiet(client, nsFTP::CFTPClient::Dropping());
                client.CloseControlConnection();
            }
            if (job.lanes->RestoreFirst()) {
                continue;
            }
        }
        record.PassOn();
        return std::nullopt;
    }
}

} // namespace

// Tells once what a job leaves out: names no local file can have, local
// items that cannot be read or sent, and folders too deep or too long to
// follow.
void ReportLeftOut(const TransferList& list) {
    auto listOf = [](const std::vector<std::wstring>& paths) {
        std::wstring text;
        const std::size_t shown = std::min<std::size_t>(paths.size(), 20);
        for (std::size_t i = 0; i < shown; ++i) {
            text += L"\n" + paths[i];
        }
        if (shown < paths.size()) {
            text += L"\n... and " + std::to_wstring(paths.size() - shown) + L" more";
        }
        return text;
    };
    std::wstring text;
    if (!list.rejectedNames.empty()) {
        text = L"The server listed names that cannot be used as file names. These entries were "
               L"left out:\n" +
               listOf(list.rejectedNames);
    }
    if (!list.leftOutLocal.empty()) {
        text += (text.empty() ? L"" : L"\n\n") +
                std::wstring(L"These local items cannot be read, or are neither files nor "
                             L"folders (links to folders are not followed), and were left out:\n") +
                listOf(list.leftOutLocal);
    }
    if (!list.leftOutFolders.empty()) {
        text += (text.empty() ? L"" : L"\n\n") + std::wstring(L"These folders lie more than ") +
                std::to_wstring(MaxTreeDepth) + L" levels deep or have a path longer than " +
                std::to_wstring(MaxTreePathLength) +
                L" characters; what they hold was left out:\n" + listOf(list.leftOutFolders);
    }
    if (!list.unlistedFolders.empty()) {
        text += (text.empty() ? L"" : L"\n\n") +
                std::wstring(L"The connection to the server was lost and could not be made "
                             L"again; these folders could not be listed and were left out:\n") +
                listOf(list.unlistedFolders);
    }
    if (!text.empty()) {
        platform::ShowMessage(text, platform::ProgramCaption(), platform::MbIconWarning);
    }
}

bool PrepareJob(TransferJob& job) {
    TransferList& list = *job.list;
    // A tree past the budget would take the memory of the whole machine to
    // plan: the user decides whether it may.
    list.pastBudget = [](const TransferList& grown) {
        const std::wstring text =
            L"This job holds more than " + std::to_wstring(grown.fileCount) +
            L" files so far, and planning it takes " + FormatSizeText(grown.PlanBytes()) +
            L" of memory.\n\nGo on listing the folders? Cancel ends the job without "
            L"transferring anything.";
        return platform::ShowMessage(text, platform::ProgramCaption(),
                                     platform::MbOkCancel | platform::MbIconQuestion) ==
               platform::IdOk;
    };
    const bool canResume = job.connection.Client().Features().restStream;
    ReplaceDecisions decisions;
    std::vector<std::int32_t> skipped;
    switch (job.mode) {
    case ModeUpload: {
        if (std::optional<std::vector<ListingEntry>> entries = ListTarget(job)) {
            job.targetNames.emplace();
            std::vector<ExistingCopy> copies;
            copies.reserve(entries->size());
            for (const ListingEntry& entry : *entries) {
                job.targetNames->insert(FoldCase(entry.name));
                copies.push_back({entry.name, entry.isDirectory != 0, entry.size,
                                  TimeFromFileTime(entry.modified)});
            }
            entries.reset();
            // The server's copy is the start of the local file when an
            // upload of it broke off: it can go on.
            decisions = MatchReplacements(
                job, copies,
                [canResume](const TransferItem& item,
                            const ExistingCopy* copy) -> std::optional<ResumableCopy> {
                    if (canResume && copy && !copy->isDirectory && !item.isDirectory &&
                        copy->size > 0 && copy->size < item.size) {
                        return ResumableCopy{copy->size, copy->time};
                    }
                    return std::nullopt;
                });
            for (const auto& [item, from] : decisions.resumed) {
                job.resumeUploads[JoinRemotePath(job.targetDirectory, item->TargetPath())] =
                    from.size;
            }
        }
        if (!decisions.refused) {
            list.RemoveItems(decisions.skipped);
            list.ExpandLocalDirectories();
            ReportLeftOut(list);
            decisions.refused =
                !AskAboutNewerTargets(job, decisions.replacedFolders,
                                      ServerCopies(job, decisions.replacedFolders), skipped);
            list.RemoveItems(skipped);
        }
        SetRange(job, FileBytes(list));
        break;
    }
    case ModeDownload: {
        std::vector<LocalEntry> entries;
        if (ReadLocalDirectory(job.targetDirectory, entries)) {
            std::vector<ExistingCopy> copies;
            copies.reserve(entries.size());
            for (const LocalEntry& local : entries) {
                copies.push_back(
                    {local.name, local.isDirectory, local.size, TimeFromFileTime(local.modified)});
            }
            // A file whose earlier download stopped has its part beside it;
            // the question then offers to go on from there, where the
            // server can start in the middle of a file.
            decisions = MatchReplacements(
                job, copies,
                [&job, canResume](const TransferItem& item,
                                  const ExistingCopy*) -> std::optional<ResumableCopy> {
                    if (!canResume || item.isDirectory) {
                        return std::nullopt;
                    }
                    const std::wstring localPath =
                        JoinLocalPath(job.targetDirectory, item.TargetPath());
                    struct stat part {};
                    if (::stat(platform::ToUtf8(PartFilePath(localPath)).c_str(), &part) != 0 ||
                        !S_ISREG(part.st_mode)) {
                        return std::nullopt;
                    }
                    // A part filled in ranges says itself what it holds; it
                    // is gone on from only for the same file.
                    // (every range may be in when the program ended before
                    // the part was put in place).
                    std::int64_t arrived = part.st_size;
                    std::int64_t most = item.size - 1;
                    if (const std::optional<RangeRecord> ranges = ReadRangeRecord(localPath)) {
                        if (ranges->size != item.size || item.sizeApproximate) {
                            return std::nullopt;
                        }
                        arrived = ranges->Arrived();
                        most = item.size;
                    }
                    if (arrived > 0 && (item.size == UnknownSize || arrived <= most)) {
                        return ResumableCopy{arrived, part.st_mtime};
                    }
                    return std::nullopt;
                });
            for (const auto& resumed : decisions.resumed) {
                job.resumeParts.insert(
                    JoinLocalPath(job.targetDirectory, resumed.first->TargetPath()));
            }
        }
        if (!decisions.refused) {
            list.RemoveItems(decisions.skipped);
            // A download fetches what a link leads to: a folder's files or
            // the file.
            list.followLinks = true;
            ExpandRemote(job);
            ReportLeftOut(list);
            decisions.refused =
                !AskAboutNewerTargets(job, decisions.replacedFolders, LocalCopies(job), skipped);
            list.RemoveItems(skipped);
        }
        SetRange(job, FileBytes(list));
        break;
    }
    case ModeDelete:
        ExpandRemote(job);
        ReportLeftOut(list);
        SetRange(job, static_cast<std::uint64_t>(list.itemCount));
        break;
    case ModeMove:
        SetRange(job, static_cast<std::uint64_t>(list.itemCount));
        break;
    }
    // A tree cut short at its budget is not transferred in part.
    return !decisions.refused && !list.budgetRefused;
}
