#include "transfer/TransferJobs.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cwctype>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "connection/ServerConnection.h"
#include "connection/Utilities.h"
#include "platform/MessageService.h"
#include "platform/TextCodec.h"
#include "transfer/FailureRecord.h"
#include "transfer/JobFailures.h"
#include "transfer/LocalDirectory.h"
#include "transfer/ReplacedFolders.h"
#include "transfer/TransferLanes.h"

namespace {

// Names as servers that ignore letter case might match them.
std::wstring FoldCase(std::wstring text) {
    for (wchar_t& c : text) {
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    }
    return text;
}

// A descriptor closed when it goes out of scope.
class CFile {
public:
    explicit CFile(int descriptor = -1) : fd(descriptor) {}
    ~CFile() { Close(); }
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    int Get() const { return fd; }
    bool Close() {
        int result = fd >= 0 ? ::close(fd) : 0;
        fd = -1;
        return result == 0;
    }

private:
    int fd;
};

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// 1234567 as "1,234,567".
std::wstring GroupedDigits(std::int64_t value) {
    std::wstring digits = std::to_wstring(value < 0 ? -value : value);
    for (std::size_t at = digits.size(); at > 3; at -= 3) {
        digits.insert(at - 3, L",");
    }
    return value < 0 ? L"-" + digits : digits;
}

// Why a download whose data ended well is not the file the server has.
std::wstring SizeMismatchText(std::int64_t arrived, std::int64_t expected) {
    if (arrived < expected) {
        return L"It arrived short: " + GroupedDigits(arrived) + L" of " + GroupedDigits(expected) +
               L" bytes.";
    }
    return L"It arrived longer than the server says: " + GroupedDigits(arrived) + L" bytes, not " +
           GroupedDigits(expected) + L".";
}

// Why a file whose bytes all came is not the file the server has.
std::wstring ChecksumMismatchText(nsFTP::HashAlgorithm hash) {
    return std::wstring(L"Its checksum differs from the server's (") + nsFTP::HashName(hash) +
           L").";
}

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

// The connections of one job run, lent to the job while it runs. Logons
// start at once when the job may have several things to do, so that the
// connections are ready when the folders are listed or the files go.
class CJobLanes {
public:
    explicit CJobLanes(TransferJob& running)
        : job(running), lanes(running.connection, running.connections) {
        if (job.awaitLogons) {
            lanes.AwaitLogons();
        }
        const auto& items = job.list->Items();
        if (job.dialog.IsCancelRequested()) {
            // Nothing will be done.
        } else if (items.size() > 1 ||
                   std::any_of(items.begin(), items.end(),
                               [](const auto& item) { return item.isDirectory != 0; })) {
            lanes.Prepare();
        }
        job.lanes = &lanes;
    }
    ~CJobLanes() { job.lanes = nullptr; }
    CJobLanes(const CJobLanes&) = delete;
    CJobLanes& operator=(const CJobLanes&) = delete;
    CTransferLanes* operator->() { return &lanes; }
    CTransferLanes& operator*() { return lanes; }

private:
    TransferJob& job;
    CTransferLanes lanes;
};

void SetRange(TransferJob& job, std::uint64_t total) {
    job.progressTotal = total;
    job.dialog.SetProgressRange(total);
}

// The file beside the target that the download is written into before it
// replaces the target: emptied first, or kept to be appended to (resume).
int OpenPartFile(const std::wstring& localPath, bool resume, std::string& partPath) {
    const std::string target = platform::ToUtf8(localPath);
    partPath = platform::ToUtf8(PartFilePath(localPath));
    // Never through a link someone left under the part's name.
    // A resumed part is written on at its end (not opened for appending,
    // which the kernel's zero-copy moves refuse).
    const int fd =
        ::open(partPath.c_str(),
               O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (resume ? 0 : O_TRUNC), 0666);
    if (fd >= 0 && resume && ::lseek(fd, 0, SEEK_END) < 0) {
        ::close(fd);
        return -1;
    }
    if (fd >= 0 && !resume) {
        struct stat existing {};
        // A replaced file keeps its permissions.
        if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
            ::fchmod(fd, existing.st_mode & 07777);
        }
    }
    return fd;
}

// A downloaded file keeps the time the server listed for it (none listed:
// the time it arrived).
void KeepListedTime(const std::wstring& localPath, const platform::FILETIME& modified) {
    if (modified == platform::FILETIME{}) {
        return;
    }
    const std::int64_t seconds = platform::UnixFromFileTime(modified);
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<std::time_t>(seconds), 0}};
    ::utimensat(AT_FDCWD, platform::ToUtf8(localPath).c_str(), times, 0);
}

// The local copies a download would replace.
TargetLookup LocalCopies(const TransferJob& job) {
    return [&job](const TransferItem& item) -> std::optional<TargetCopy> {
        struct stat info {};
        const std::wstring path = JoinLocalPath(job.targetDirectory, item.targetPath);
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
                (*copies)[item.targetPath] =
                    TargetCopy{item.size, platform::UnixFromFileTime(item.modified)};
            }
        }
    }
    return [copies](const TransferItem& item) -> std::optional<TargetCopy> {
        const auto found = copies->find(item.targetPath);
        return found == copies->end() ? std::nullopt : std::optional(found->second);
    };
}

// Lists the job's target folder on its own connection. A connection lost
// on the way logs on again and is asked once more, as a file would be.
bool ListTarget(TransferJob& job, std::vector<nsSP::RCIPtr<nsFTP::CFTPFileStatus>>& entries) {
    nsFTP::CFTPClient& client = job.connection.Client();
    for (int attempt = 0;; ++attempt) {
        CFailureRecord record(client);
        if (job.connection.ListDirectory(job.targetDirectory, entries)) {
            return true;
        }
        if (attempt == 0 && record.ConnectionLost() && job.lanes &&
            !job.dialog.IsCancelRequested()) {
            {
                nsFTP::CFTPClient::CFailureScope quiet(client, nsFTP::CFTPClient::Dropping());
                client.CloseControlConnection();
            }
            if (job.lanes->RestoreFirst()) {
                entries.clear();
                continue;
            }
        }
        record.PassOn();
        return false;
    }
}

} // namespace

bool PrepareJob(TransferJob& job) {
    TransferList& list = *job.list;
    bool refused = false;
    // Items whose question was answered with Skip: left out of the job.
    std::vector<std::int32_t> skipped;
    // Top-level folders the user agreed to replace: what they hold is looked
    // at once the trees are known.
    std::vector<std::wstring> replacedFolders;
    switch (job.mode) {
    case ModeUpload: {
        std::vector<nsSP::RCIPtr<nsFTP::CFTPFileStatus>> entries;
        const bool canResume = job.connection.Client().Features().restStream;
        if (ListTarget(job, entries)) {
            job.targetNames.emplace();
            for (const auto& status : entries) {
                const ListingEntry entry = MakeListingEntry(*status);
                job.targetNames->insert(FoldCase(entry.name));
                for (TransferItem* item = list.FirstItem(false); item;
                     item = list.NextItem(false)) {
                    if (!platform::EqualNoCase(item->targetPath, entry.name)) {
                        continue;
                    }
                    // The server's copy is the start of the local file
                    // when an upload of it broke off: it can go on.
                    const bool resumable = canResume && !entry.isDirectory && !item->isDirectory &&
                                           entry.size > 0 && entry.size < item->size;
                    // A folder's size is not known on either side.
                    const bool folders = entry.isDirectory != 0 && item->isDirectory != 0;
                    const int answer = job.dialog.AskReplace(
                        entry.isDirectory != 0, entry.name,
                        ReplaceText(folders ? UnknownSize : entry.size, status->modificationTime),
                        ReplaceText(folders ? UnknownSize : item->size,
                                    TimeFromFileTime(item->modified)),
                        resumable);
                    if (answer == platform::IdOk && folders) {
                        replacedFolders.push_back(item->targetPath);
                    }
                    if (answer == platform::IdSkip) {
                        skipped.push_back(item->itemIndex);
                    } else if (answer == platform::IdResume && resumable) {
                        job.resumeUploads[JoinRemotePath(job.targetDirectory, item->targetPath)] =
                            entry.size;
                    } else if (answer != platform::IdOk) {
                        refused = true;
                        break;
                    }
                }
            }
        }
        if (!refused) {
            list.RemoveItems(skipped);
            list.ExpandLocalDirectories();
            ReportLeftOut(list);
            skipped.clear();
            refused = !AskAboutNewerTargets(job, replacedFolders,
                                            ServerCopies(job, replacedFolders), skipped);
            list.RemoveItems(skipped);
        }
        SetRange(job, FileBytes(list));
        break;
    }
    case ModeDownload: {
        std::vector<LocalEntry> entries;
        if (ReadLocalDirectory(job.targetDirectory, entries)) {
            // A file whose earlier download stopped has its part beside it;
            // the question then offers to go on from there, where the server
            // can start in the middle of a file.
            const bool canResume = job.connection.Client().Features().restStream;
            for (TransferItem* item = list.FirstItem(false); item && !refused;
                 item = list.NextItem(false)) {
                const LocalEntry* existing = nullptr;
                for (const LocalEntry& local : entries) {
                    if (platform::EqualNoCase(item->targetPath, local.name)) {
                        existing = &local;
                        break;
                    }
                }
                const std::wstring localPath = JoinLocalPath(job.targetDirectory, item->targetPath);
                struct stat part {};
                const bool resumable =
                    canResume && !item->isDirectory &&
                    ::stat(platform::ToUtf8(PartFilePath(localPath)).c_str(), &part) == 0 &&
                    S_ISREG(part.st_mode) && part.st_size > 0 &&
                    (item->size == UnknownSize || part.st_size < item->size);
                if (!existing && !resumable) {
                    continue;
                }
                const bool folders = item->isDirectory != 0 && existing && existing->isDirectory;
                const int answer = job.dialog.AskReplace(
                    item->isDirectory != 0, item->targetPath,
                    ReplaceText(folders ? UnknownSize : item->size,
                                TimeFromFileTime(item->modified)),
                    resumable ? ReplaceText(part.st_size, part.st_mtime, false)
                              : ReplaceText(folders ? UnknownSize : existing->size,
                                            TimeFromFileTime(existing->modified), false),
                    resumable);
                if (answer == platform::IdOk && folders) {
                    replacedFolders.push_back(item->targetPath);
                }
                if (answer == platform::IdSkip) {
                    skipped.push_back(item->itemIndex);
                } else if (answer == platform::IdResume && resumable) {
                    job.resumeParts.insert(localPath);
                } else if (answer != platform::IdOk) {
                    refused = true;
                }
            }
        }
        if (!refused) {
            list.RemoveItems(skipped);
            // A download fetches what a link leads to: a folder's files or
            // the file.
            list.followLinks = true;
            ExpandRemote(job);
            ReportLeftOut(list);
            skipped.clear();
            refused = !AskAboutNewerTargets(job, replacedFolders, LocalCopies(job), skipped);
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
    return !refused;
}

namespace {

// The common start of every job: the preparation, and the end of a job the
// user refused (IdCancel). A delete or move that finds the dialog already
// cancelled ends without a word, the dialog being on its way out.
bool BeginJob(TransferJob& job, bool quietWhenCancelled) {
    if (quietWhenCancelled && job.dialog.IsCancelRequested()) {
        job.list.reset();
        return false;
    }
    if (!PrepareJob(job)) {
        job.list.reset();
        job.dialog.PostClose(platform::IdCancel);
        return false;
    }
    return true;
}

// The common end: the job's one message when anything failed, then the
// list goes, and the dialog learns how the job ended.
void EndJob(TransferJob& job, CJobFailures& failures, bool failed = false) {
    if (job.lanes && !job.dialog.IsCancelRequested()) {
        // Handed back logged on, before the dialog learns the job is done.
        job.lanes->RestoreFirst();
    }
    failures.Show(job.mode);
    failed = failed || !failures.Empty();
    job.list.reset();
    job.dialog.PostClose(job.dialog.IsCancelRequested() ? platform::IdCancel
                         : failed                       ? platform::IdAbort
                                                        : platform::IdOk);
}

// Where an upload goes before it replaces its target: a hidden name beside it.
std::wstring TemporaryUploadPath(const std::wstring& remotePath) {
    const std::size_t slash = remotePath.find_last_of(L'/');
    const std::wstring folder = slash == std::wstring::npos ? L"" : remotePath.substr(0, slash + 1);
    const std::wstring name =
        slash == std::wstring::npos ? remotePath : remotePath.substr(slash + 1);
    return folder + L"." + name + L".pellix-upload";
}

// Sends the local file from byte "from" over data. True when every byte was
// sent and the server's final reply says it has them all. fileBytes counts
// what this file added to the progress.
bool SendFile(TransferJob& job, TransferLane& lane, int localFd, std::int64_t expectedSize,
              CJobProgress& progress, std::int64_t& fileBytes,
              std::unique_ptr<nsSocket::IBlockingSocket> data, std::int64_t from,
              nsFTP::CFileDigest* digest, std::wstring& localReason) {
    nsFTP::CFTPClient& client = lane.client;
    std::vector<char> block;
    std::int64_t sent = from;
    progress.Add(from);
    fileBytes += from;
    bool readFailed = ::lseek(localFd, static_cast<off_t>(from), SEEK_SET) != from ||
                      (digest && !digest->UpdateFromFile(localFd, from));
    // The kernel sends the file itself where it can (plain connections);
    // otherwise blocks are read and sent, and checksummed on the way when
    // the server can be asked for its checksum.
    bool zeroCopy = digest == nullptr;
    if (!zeroCopy) {
        block.resize(static_cast<std::size_t>(job.blockSize));
    }
    while (!readFailed) {
        int count = 0;
        if (zeroCopy) {
            const auto move = client.SendFromFile(*data, localFd, sent, job.blockSize, count);
            if (move == nsFTP::CFTPClient::FileMoveResult::Unsupported) {
                zeroCopy = false;
                block.resize(static_cast<std::size_t>(job.blockSize));
                readFailed = ::lseek(localFd, static_cast<off_t>(sent), SEEK_SET) != sent;
                continue;
            }
            if (move == nsFTP::CFTPClient::FileMoveResult::Failed || count == 0) {
                break;
            }
        } else {
            ssize_t got = ::read(localFd, block.data(), block.size());
            if (got < 0 && errno == EINTR) {
                continue;
            }
            readFailed = got < 0;
            if (got <= 0) {
                break;
            }
            if (digest) {
                digest->Update(block.data(), static_cast<std::size_t>(got));
            }
            if (!client.SendBlock(*data, block.data(), static_cast<int>(got), count)) {
                break;
            }
        }
        progress.Add(count);
        fileBytes += count;
        sent += count;
        if (job.dialog.IsCancelRequested()) {
            break;
        }
    }
    if (job.dialog.IsCancelRequested()) {
        // Ended by the user: the server is told with ABOR, nothing shown.
        client.StopTransfer();
    }
    // The server's word decides: a 452 after the last byte is a failed file.
    const bool confirmed = client.CloseTransfer(std::move(data));
    if (readFailed) {
        localReason = ErrorCodeText(errno);
    } else if (sent != expectedSize && confirmed && !job.dialog.IsCancelRequested()) {
        localReason = L"The local file changed while it was sent.";
    }
    return !readFailed && sent == expectedSize && confirmed;
}

// Creates the local folders of a relative path below the target folder, one
// level after the other; never anything outside the target.
void MakeLocalFolders(const std::wstring& target, const std::wstring& relative) {
    ::mkdir(platform::ToUtf8(target).c_str(), 0777);
    std::wstring path = target;
    std::size_t start = 0;
    while (start < relative.size()) {
        std::size_t slash = relative.find(L'/', start);
        if (slash == std::wstring::npos) {
            slash = relative.size();
        }
        path = JoinLocalPath(path, relative.substr(start, slash - start));
        ::mkdir(platform::ToUtf8(path).c_str(), 0777);
        start = slash + 1;
    }
}

// How a file ended that did not arrive, from what its connection ran into.
FileResult Unfinished(TransferJob& job, const CFailureRecord& record, std::wstring reason = {}) {
    if (job.dialog.IsCancelRequested()) {
        return {FileResult::End::Cancelled, {}};
    }
    if (reason.empty() && record.ConnectionLost()) {
        const std::wstring why = record.Reason();
        return {FileResult::End::Lost,
                why.empty() ? L"The connection to the server was lost." : why};
    }
    return {FileResult::End::Failed, reason.empty() ? record.Reason() : reason};
}

// A local file that cannot be read or written: why, in the user's terms.
FileResult LocalFailure(int error, bool stopsJob) {
    FileResult result{FileResult::End::Failed, ErrorCodeText(error)};
    result.stopsJob = stopsJob;
    return result;
}

// Runs the levels of a tree, a depth at a time (the items are sorted by
// depth): the items of one depth on all the job's connections at once, the
// next depth once they are all done. Stops between depths on a cancel. An
// item whose connection is lost goes again on another. left learns the
// items no connection was left for.
template <typename Item>
void RunDepthByDepth(TransferJob& job, CTransferLanes& lanes, const std::vector<Item>& items,
                     const std::function<bool(TransferLane&, const Item&)>& work,
                     std::vector<std::size_t>* left = nullptr) {
    for (std::size_t start = 0; start < items.size() && !job.dialog.IsCancelRequested();) {
        std::size_t end = start;
        while (end < items.size() && items[end].depth == items[start].depth) {
            ++end;
        }
        lanes.Run(
            end - start,
            [&](TransferLane& lane, std::size_t i) {
                CFailureRecord record(lane.client);
                if (work(lane, items[start + i]) || !record.ConnectionLost() ||
                    job.dialog.IsCancelRequested()) {
                    record.PassOn();
                    return LaneWork::Done;
                }
                return LaneWork::Lost;
            },
            [&] { return job.dialog.IsCancelRequested(); });
        if (left) {
            for (std::size_t i : lanes.Left()) {
                left->push_back(start + i);
            }
        }
        start = end;
    }
}

// How lost connections come back for this job; the dialog says so while
// nothing moves.
void UseReconnectPolicy(TransferJob& job, CTransferLanes& lanes) {
    lanes.SetReconnectPolicy(
        {job.reconnectTries, job.reconnectPause, [&job](int attempt, int tries) {
             job.dialog.PostCurrentPath(L"Reconnecting (" + std::to_wstring(attempt) + L" of " +
                                        std::to_wstring(tries) + L")...");
         }});
}

// Runs count files of a job on its connections as file tasks. A file whose
// connection was lost goes again on the next free connection, from where
// it stopped where it can, while its connection logs on again; a file that
// did not arrive whole goes once more; a file the server refuses fails with
// its reason and the others go on; a local file that cannot be written ends
// the job. Every failure lands in failures, named by subject(index).
void RunFiles(TransferJob& job, CTransferLanes& lanes, CJobFailures& failures, std::size_t count,
              const std::function<std::wstring(std::size_t)>& subject,
              const std::function<FileResult(TransferLane&, std::size_t, FileAttempt&)>& file) {
    std::vector<FileAttempt> attempts(count);
    // Files whose task has ended, one way or another (each set by the
    // connection that holds the file; read once every connection is done).
    std::vector<char> settled(count, 0);
    std::atomic<bool> ended{false};
    std::mutex lostLock;
    std::wstring lastLost;
    UseReconnectPolicy(job, lanes);
    auto stop = [&] { return ended || job.dialog.IsCancelRequested(); };
    lanes.Run(
        count,
        [&](TransferLane& lane, std::size_t index) {
            FileAttempt& attempt = attempts[index];
            const FileResult result = file(lane, index, attempt);
            switch (result.end) {
            case FileResult::End::Done:
            case FileResult::End::Cancelled:
                settled[index] = 1;
                return LaneWork::Done;
            case FileResult::End::Mismatch:
                if (++attempt.mismatches < 2) {
                    return LaneWork::Again;
                }
                break;
            case FileResult::End::Lost: {
                std::lock_guard guard(lostLock);
                lastLost = result.reason;
            }
                attempt.lostReason = result.reason;
                // A file that keeps losing its connection fails alone.
                if (++attempt.lost <= job.reconnectTries) {
                    return LaneWork::Lost;
                }
                break;
            case FileResult::End::Failed:
                ended = ended || result.stopsJob;
                break;
            }
            failures.Add(subject(index), result.reason);
            settled[index] = 1;
            return LaneWork::Done;
        },
        stop);
    if (ended && !job.dialog.IsCancelRequested()) {
        // Stopped by a failure nothing else could get past: every file it
        // left is named.
        std::vector<std::wstring> notTried;
        for (std::size_t index = 0; index < count; ++index) {
            if (!settled[index]) {
                notTried.push_back(subject(index));
            }
        }
        if (!notTried.empty()) {
            failures.NotTried(std::move(notTried));
        }
        return;
    }
    if (!lanes.Left().empty() && !job.dialog.IsCancelRequested()) {
        // A file that was under way when the last connection went failed
        // with it; the ones never tried were not done.
        std::vector<std::wstring> notDone;
        for (std::size_t index : lanes.Left()) {
            if (attempts[index].lost > 0) {
                failures.Add(subject(index), attempts[index].lostReason);
            } else {
                notDone.push_back(subject(index));
            }
        }
        if (!notDone.empty()) {
            failures.NotDone(std::move(notDone), lastLost);
        }
    }
}

} // namespace

FileResult UploadFile(TransferJob& job, TransferLane& lane, const std::wstring& remotePath,
                      const std::wstring& localPath, std::int64_t expectedSize,
                      CJobProgress& progress, bool mayExist, FileAttempt* attempt) {
    if (job.dialog.IsCancelRequested()) {
        return {FileResult::End::Cancelled, {}};
    }
    // The local file first: a file that cannot be read must not cost the
    // server's copy.
    // Non-blocking open: a pipe put where a file was must not hold the job
    // until somebody writes into it.
    CFile local(::open(platform::ToUtf8(localPath).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    if (local.Get() >= 0 && (::fstat(local.Get(), &info) != 0 || !S_ISREG(info.st_mode))) {
        local.Close();
        errno = EINVAL; // not a file to send
    }
    if (local.Get() < 0 || ::fcntl(local.Get(), F_SETFL, 0) != 0) {
        return LocalFailure(errno, false);
    }
    FileAttempt once;
    FileAttempt& tries = attempt ? *attempt : once;
    nsFTP::CFTPClient& client = lane.client;
    CFailureRecord record(client);
    // Where an earlier try of this file stopped on the server: it goes on
    // from there when the server can start in the middle of a file.
    auto resumeAt = [&](const std::wstring& path) -> std::int64_t {
        if (tries.leftBytesAt != path || !client.Features().restStream) {
            return 0;
        }
        const std::optional<std::int64_t> size = client.RemoteFileSize(path);
        return size && *size > 0 && *size <= expectedSize ? *size : 0;
    };
    std::int64_t fileBytes = 0;
    bool result = false;
    bool done = false;
    // Where the server can tell a file's checksum, the bytes are summed as
    // they go and compared with its sum of what it stored.
    const nsFTP::HashAlgorithm hash = client.VerifyingHash();
    std::optional<nsFTP::CFileDigest> digest;
    std::wstring mismatch;
    std::wstring localReason;
    auto send = [&](std::unique_ptr<nsSocket::IBlockingSocket> data, std::int64_t from,
                    const std::wstring& storedAt) {
        if (hash != nsFTP::HashAlgorithm::None) {
            digest.emplace(hash);
        }
        bool sent = SendFile(job, lane, local.Get(), expectedSize, progress, fileBytes,
                             std::move(data), from, digest ? &*digest : nullptr, localReason);
        if (sent && digest) {
            const std::optional<std::wstring> theirs = client.RemoteFileHash(storedAt);
            if (theirs && *theirs != digest->Hex()) {
                mismatch = ChecksumMismatchText(hash);
                sent = false;
            }
        }
        return sent;
    };
    if (const auto resume = job.resumeUploads.find(remotePath); resume != job.resumeUploads.end()) {
        // Goes on where the server's copy ends: REST, then STOR of the rest.
        const std::int64_t from = std::max(resume->second, resumeAt(remotePath));
        std::unique_ptr<nsSocket::IBlockingSocket> data = lane.OpenTransfer(remotePath, true, from);
        if (!data) {
            return Unfinished(job, record);
        }
        tries.leftBytesAt = remotePath;
        job.dialog.PostCurrentPath(localPath);
        result = send(std::move(data), from, remotePath);
        done = true;
    } else if (mayExist && job.connection.SafeUploads()) {
        // Under a temporary name first, renamed over the target only once the
        // server has confirmed every byte: a broken upload leaves the old file.
        const std::wstring temporary = TemporaryUploadPath(remotePath);
        const std::int64_t from = resumeAt(temporary);
        std::unique_ptr<nsSocket::IBlockingSocket> data = lane.OpenTransfer(temporary, true, from);
        if (data) {
            tries.leftBytesAt = temporary;
            job.dialog.PostCurrentPath(localPath);
            result = send(std::move(data), from, temporary);
            bool renamed = false;
            if (result) {
                renamed = lane.Rename(temporary, remotePath);
                if (!renamed && !record.ConnectionLost()) {
                    record.Clear(); // the file goes again, directly
                }
            }
            done = !result || renamed;
            // A connection that broke keeps the temporary copy to go on from.
            if (!renamed && !(!result && record.ConnectionLost())) {
                nsFTP::CFTPClient::CFailureScope quiet(client, nsFTP::CFTPClient::Dropping());
                lane.DeleteFile(temporary);
                tries.leftBytesAt.clear();
            }
            if (renamed) {
                tries.leftBytesAt.clear();
            }
            if (!done) {
                // The server keeps its files from being renamed over: the
                // file goes again, directly.
                job.connection.NoteUnsafeUploads();
                progress.Add(-fileBytes);
                fileBytes = 0;
            }
        } else if (!record.ConnectionLost() && !job.dialog.IsCancelRequested()) {
            record.Clear();
            job.connection.NoteUnsafeUploads(); // it refused the temporary name
        } else {
            return Unfinished(job, record);
        }
    }
    if (!done) {
        const std::int64_t from = resumeAt(remotePath);
        std::unique_ptr<nsSocket::IBlockingSocket> data = lane.OpenTransfer(remotePath, true, from);
        if (!data) {
            return Unfinished(job, record);
        }
        tries.leftBytesAt = remotePath;
        job.dialog.PostCurrentPath(localPath);
        result = send(std::move(data), from, remotePath);
    }
    if (result) {
        tries.leftBytesAt.clear();
        return {};
    }
    if (!job.dialog.IsCancelRequested()) {
        // Counted again when the file goes again.
        progress.Add(-fileBytes);
    }
    if (!mismatch.empty() && !job.dialog.IsCancelRequested()) {
        tries.leftBytesAt.clear(); // what the server has cannot be trusted
        return {FileResult::End::Mismatch, mismatch};
    }
    return Unfinished(job, record, localReason);
}

FileResult DownloadFile(TransferJob& job, TransferLane& lane, const std::wstring& remotePath,
                        const std::wstring& localPath, std::int64_t expectedSize,
                        CJobProgress& progress, const ClaimNextDownload& claimNext,
                        FileAttempt* attempt) {
    if (job.dialog.IsCancelRequested()) {
        return {FileResult::End::Cancelled, {}};
    }
    FileAttempt once;
    FileAttempt& tries = attempt ? *attempt : once;
    nsFTP::CFTPClient& client = lane.client;
    // Written beside the target and renamed over it only when complete, so a
    // failed or cancelled download leaves the user's old file as it was. It
    // goes on from its part when the user chose so, or when an earlier try
    // lost its connection, where the server can start in the middle.
    const std::wstring partName = PartFilePath(localPath);
    const bool resume = job.resumeParts.count(localPath) != 0 ||
                        (tries.leftBytesAt == partName && client.Features().restStream);
    std::string partPath;
    CFile part(OpenPartFile(localPath, resume, partPath));
    if (part.Get() < 0) {
        return LocalFailure(errno, true);
    }
    std::int64_t written = 0;
    if (resume) {
        struct stat already {};
        if (::fstat(part.Get(), &already) == 0) {
            written = already.st_size;
        }
    }
    CFailureRecord record(client);
    std::unique_ptr<nsSocket::IBlockingSocket> data = lane.OpenTransfer(remotePath, false, written);
    if (!data) {
        part.Close();
        if (!resume) {
            ::unlink(partPath.c_str());
        }
        return Unfinished(job, record);
    }
    progress.Add(written);
    job.dialog.PostCurrentPath(remotePath);
    std::vector<char> block;
    int writeError = 0;
    bool receiveFailed = false;
    bool ended = false;
    // Where the server can tell a file's checksum, the bytes are summed as
    // they arrive (a part's from its start) and compared with its sum.
    const nsFTP::HashAlgorithm hash = client.VerifyingHash();
    std::optional<nsFTP::CFileDigest> digest;
    if (hash != nsFTP::HashAlgorithm::None) {
        digest.emplace(hash);
        if (!digest->UpdateFromFile(part.Get(), written)) {
            digest.reset(); // the part cannot be read back: the size decides
        }
    }
    // Straight from the socket into the file where the kernel can (plain
    // connections) and nothing is summed; otherwise through a block of this
    // process.
    bool zeroCopy = !digest;
    if (!zeroCopy) {
        block.resize(static_cast<std::size_t>(job.blockSize));
    }
    for (;;) {
        int count = 0;
        if (zeroCopy) {
            int fileError = 0;
            const auto move =
                client.ReceiveIntoFile(*data, part.Get(), job.blockSize, count, fileError);
            if (move == nsFTP::CFTPClient::FileMoveResult::Unsupported) {
                zeroCopy = false;
                block.resize(static_cast<std::size_t>(job.blockSize));
                continue;
            }
            if (move == nsFTP::CFTPClient::FileMoveResult::Failed) {
                if (fileError != 0) {
                    writeError = fileError;
                } else {
                    receiveFailed = true;
                }
                break;
            }
        } else {
            if (!client.ReceiveBlock(*data, block.data(), job.blockSize, count)) {
                receiveFailed = true;
                break;
            }
            if (count > 0 && !WriteAll(part.Get(), block.data(), static_cast<std::size_t>(count))) {
                writeError = errno;
                break;
            }
            if (digest && count > 0) {
                digest->Update(block.data(), static_cast<std::size_t>(count));
            }
        }
        if (count == 0) {
            ended = true;
            break;
        }
        progress.Add(count);
        written += count;
        if (job.dialog.IsCancelRequested()) {
            break;
        }
    }
    const bool cancelled = job.dialog.IsCancelRequested();
    if (cancelled || writeError != 0) {
        // Ended here: the server is told with ABOR.
        client.StopTransfer();
    }
    // The server's final reply decides too: a 426 or 451 after the last
    // byte means the bytes cannot be trusted. When the data arrived whole
    // and this connection has another file to fetch, that file's passive
    // port and RETR are asked for before that reply is read.
    std::optional<NextDownload> next;
    // Not when the checksum is asked for first.
    if (ended && !cancelled && lane.passive && claimNext && !digest) {
        next = claimNext();
    }
    const bool closed = client.CloseTransfer(std::move(data), next.has_value(),
                                             next && !next->resumes ? &next->remotePath : nullptr);
    // A listing without sizes cannot be checked against.
    bool sizeAgrees = expectedSize == UnknownSize || written == expectedSize;
    std::wstring mismatch;
    if (!sizeAgrees && closed && writeError == 0 && !receiveFailed && !cancelled) {
        // The file may have changed since it was listed: then the size the
        // server gives for it now decides whether every byte came.
        const std::optional<std::int64_t> now = client.RemoteFileSize(remotePath);
        sizeAgrees = now && *now == written;
        if (!sizeAgrees) {
            mismatch = SizeMismatchText(written, now.value_or(expectedSize));
        }
    }
    bool result = writeError == 0 && !receiveFailed && !(cancelled && written != expectedSize) &&
                  closed && sizeAgrees;
    if (result && digest && !cancelled) {
        const std::optional<std::wstring> theirs = client.RemoteFileHash(remotePath);
        if (theirs && *theirs != digest->Hex()) {
            mismatch = ChecksumMismatchText(hash);
            result = false;
        }
    }
    // Flushed before it replaces an existing file, so a crash cannot leave an
    // empty file where the old one was; a new file has nothing to lose.
    const bool replacing = ::access(platform::ToUtf8(localPath).c_str(), F_OK) == 0;
    if (result && ((replacing && ::fsync(part.Get()) != 0) || !part.Close())) {
        writeError = errno;
        result = false;
    }
    if (result && ::rename(partPath.c_str(), platform::ToUtf8(localPath).c_str()) != 0) {
        writeError = errno;
        result = false;
    }
    if (result) {
        tries.leftBytesAt.clear();
        return {};
    }
    part.Close();
    // A download the connection broke keeps what came, to go on from there
    // (in this job or the next); so does one the user stopped after resuming
    // it. Anything else starts over.
    const bool keep =
        writeError == 0 && written > 0 && (cancelled ? resume : !closed || receiveFailed);
    if (!keep) {
        ::unlink(partPath.c_str());
    }
    tries.leftBytesAt = keep ? partName : std::wstring();
    if (!cancelled) {
        // Counted again when the file goes again.
        progress.Add(-written);
    }
    if (writeError != 0 && !cancelled) {
        return LocalFailure(writeError, true);
    }
    if (!mismatch.empty()) {
        return {FileResult::End::Mismatch, mismatch};
    }
    return Unfinished(job, record);
}

void RunUpload(TransferJob& job) {
    CJobLanes lanes(job);
    if (!BeginJob(job, false)) {
        return;
    }
    CJobFailures failures;
    UseReconnectPolicy(job, *lanes);
    // Every folder of the tree exists before what it holds is sent, empty
    // folders too; a server that has one already refuses quietly. A folder
    // made by this job holds nothing yet: what goes into it cannot replace
    // anything, and needs no temporary name. The folders are made first,
    // level after level, the folders of a level on all connections at once;
    // then the files go on all of them.
    std::set<std::wstring> madeHere;
    std::mutex madeLock;
    if (lanes->First().MakeDirectory(job.targetDirectory, false)) {
        madeHere.insert(job.targetDirectory);
    }
    struct Folder {
        std::wstring remotePath;
        std::size_t depth;
    };
    std::vector<Folder> folders;
    for (TransferItem* item = job.list->FirstItem(false); item; item = job.list->NextItem(false)) {
        if (item->isDirectory) {
            const std::wstring& path = item->targetPath;
            folders.push_back(
                {JoinRemotePath(job.targetDirectory, path),
                 static_cast<std::size_t>(std::count(path.begin(), path.end(), L'/'))});
        }
    }
    // Parents before children, whatever order the items came in.
    std::stable_sort(folders.begin(), folders.end(),
                     [](const Folder& a, const Folder& b) { return a.depth < b.depth; });
    RunDepthByDepth<Folder>(job, *lanes, folders, [&](TransferLane& lane, const Folder& folder) {
        if (lane.MakeDirectory(folder.remotePath, false)) {
            std::lock_guard guard(madeLock);
            madeHere.insert(folder.remotePath);
            return true;
        }
        return false;
    });
    struct File {
        const TransferItem* item;
        std::wstring remotePath;
        bool mayExist;
    };
    std::vector<File> files;
    for (TransferItem* item = job.list->FirstItem(true); item; item = job.list->NextItem(true)) {
        std::wstring remotePath = JoinRemotePath(job.targetDirectory, item->targetPath);
        const std::wstring folder = remotePath.substr(0, remotePath.find_last_of(L'/'));
        const bool inNewFolder = madeHere.count(folder.empty() ? L"/" : folder) != 0;
        const bool topLevel = item->targetPath.find(L'/') == std::wstring::npos;
        const bool mayExist =
            !inNewFolder &&
            !(topLevel && job.targetNames && !job.targetNames->count(FoldCase(item->targetPath)));
        files.push_back({item, std::move(remotePath), mayExist});
    }
    CJobProgress progress(job.dialog);
    RunFiles(
        job, *lanes, failures, files.size(),
        [&](std::size_t i) { return files[i].item->sourcePath; },
        [&](TransferLane& lane, std::size_t i, FileAttempt& attempt) {
            const File& file = files[i];
            FileResult result = UploadFile(job, lane, file.remotePath, file.item->sourcePath,
                                           file.item->size, progress, file.mayExist, &attempt);
            if (result.end == FileResult::End::Done) {
                // The file keeps its time where the server lets it be set;
                // when this connection has another file to send, that
                // file's passive port is asked for at the same time, and
                // its STOR too when it goes to a name nothing has yet (a
                // temporary one, or one in a folder this job made).
                const std::optional<std::size_t> next =
                    lane.passive && lane.claimNext ? lane.claimNext() : std::nullopt;
                std::optional<std::wstring> nextStore;
                if (next && !job.resumeUploads.count(files[*next].remotePath)) {
                    const File& following = files[*next];
                    if (!following.mayExist) {
                        nextStore = following.remotePath;
                    } else if (job.connection.SafeUploads()) {
                        nextStore = TemporaryUploadPath(following.remotePath);
                    }
                }
                lane.client.SetRemoteFileTime(file.remotePath,
                                              platform::UnixFromFileTime(file.item->modified),
                                              next.has_value(), nextStore ? &*nextStore : nullptr);
            }
            return result;
        });
    job.connectionsUsed = lanes->ConnectionsUsed();
    EndJob(job, failures);
}

void RunDownload(TransferJob& job) {
    CJobLanes lanes(job);
    if (!BeginJob(job, false)) {
        return;
    }
    CJobFailures failures;
    std::vector<std::wstring> unsafe;
    std::vector<const TransferItem*> files;
    for (TransferItem* item = job.list->FirstItem(false); item; item = job.list->NextItem(false)) {
        if (job.dialog.IsCancelRequested()) {
            break;
        }
        // Names come from the server: none may lead out of the target folder.
        if (!IsSafeRelativePath(item->targetPath)) {
            unsafe.push_back(item->sourcePath);
            continue;
        }
        // Every level of the path is made, so a folder that holds only
        // folders arrives, and so do empty folders.
        if (item->isDirectory) {
            MakeLocalFolders(job.targetDirectory, item->targetPath);
            continue;
        }
        const std::wstring folder = FolderOfPath(item->targetPath);
        MakeLocalFolders(job.targetDirectory,
                         folder.empty() ? folder : folder.substr(0, folder.size() - 1));
        files.push_back(item);
    }
    CJobProgress progress(job.dialog);
    auto localPathOf = [&job](const TransferItem& item) {
        return JoinLocalPath(job.targetDirectory, item.targetPath);
    };
    RunFiles(
        job, *lanes, failures, files.size(), [&](std::size_t i) { return localPathOf(*files[i]); },
        [&](TransferLane& lane, std::size_t i, FileAttempt& attempt) {
            const TransferItem& item = *files[i];
            const ClaimNextDownload claimNext = [&]() -> std::optional<NextDownload> {
                const std::optional<std::size_t> next =
                    lane.claimNext ? lane.claimNext() : std::nullopt;
                if (!next) {
                    return std::nullopt;
                }
                const TransferItem& following = *files[*next];
                return NextDownload{following.sourcePath,
                                    job.resumeParts.count(localPathOf(following)) != 0};
            };
            FileResult result = DownloadFile(job, lane, item.sourcePath, localPathOf(item),
                                             item.size, progress, claimNext, &attempt);
            if (result.end == FileResult::End::Done) {
                KeepListedTime(localPathOf(item), item.modified);
            }
            return result;
        });
    job.connectionsUsed = lanes->ConnectionsUsed();
    if (!unsafe.empty()) {
        TransferList report(nullptr);
        report.rejectedNames = std::move(unsafe);
        ReportLeftOut(report);
    }
    // Folders no connection was left to list (named when they were left
    // out) leave the job unfinished.
    EndJob(job, failures, !job.list->unlistedFolders.empty());
}

void RunDelete(TransferJob& job) {
    CJobLanes lanes(job);
    if (!BeginJob(job, true)) {
        return;
    }
    CJobFailures failures;
    if (!job.list->leftOutFolders.empty() || !job.list->unlistedFolders.empty()) {
        // Half a tree is worse than none: nothing is deleted.
        EndJob(job, failures, true);
        return;
    }
    UseReconnectPolicy(job, *lanes);
    struct Doomed {
        bool isDirectory;
        std::wstring path;
        std::size_t depth;
    };
    std::vector<Doomed> doomed;
    for (TransferItem* item = job.list->FirstItem(false); item; item = job.list->NextItem(false)) {
        if (job.dialog.IsCancelRequested()) {
            break;
        }
        const std::wstring& path = item->sourcePath;
        doomed.push_back({item->isDirectory != 0, path,
                          static_cast<std::size_t>(std::count(path.begin(), path.end(), L'/'))});
    }
    // Deepest first: everything inside a folder goes before the folder. The
    // items of one depth go on all connections at once; the next depth
    // starts when they are all done.
    std::stable_sort(doomed.begin(), doomed.end(),
                     [](const Doomed& a, const Doomed& b) { return a.depth > b.depth; });
    std::atomic<std::uint64_t> done{0};
    std::vector<std::size_t> left;
    RunDepthByDepth<Doomed>(
        job, *lanes, doomed,
        [&](TransferLane& lane, const Doomed& item) {
            job.dialog.PostCurrentPath(item.path);
            CFailureRecord record(lane.client);
            const bool deleted =
                item.isDirectory ? lane.RemoveDirectory(item.path) : lane.DeleteFile(item.path);
            if (!deleted && record.ConnectionLost() && !job.dialog.IsCancelRequested()) {
                // Gone with the connection: tried again on another.
                record.PassOn();
                return false;
            }
            if (!deleted) {
                failures.Add(item.path, record.Reason());
            }
            record.Clear();
            job.dialog.PostPosition(done++);
            return true;
        },
        &left);
    if (!left.empty() && !job.dialog.IsCancelRequested()) {
        std::vector<std::wstring> notDone;
        for (std::size_t i : left) {
            notDone.push_back(doomed[i].path);
        }
        failures.NotDone(std::move(notDone), {});
    }
    job.connectionsUsed = lanes->ConnectionsUsed();
    EndJob(job, failures);
}

void RunMove(TransferJob& job) {
    if (!BeginJob(job, true)) {
        return;
    }
    CJobFailures failures;
    nsFTP::CFTPClient& client = job.connection.Client();
    job.connection.MakeDirectory(job.targetDirectory, false);
    std::size_t index = 0;
    for (TransferItem* item = job.list->FirstItem(false); item;
         item = job.list->NextItem(false), ++index) {
        if (job.dialog.IsCancelRequested()) {
            break;
        }
        job.dialog.PostCurrentPath(item->sourcePath);
        CFailureRecord record(client);
        if (!job.connection.RenameRemote(item->sourcePath,
                                         JoinRemotePath(job.targetDirectory, item->targetPath))) {
            failures.Add(item->sourcePath, record.Reason());
        }
        job.dialog.PostPosition(index);
    }
    EndJob(job, failures);
}

void RunJob(TransferJob& job) {
    // A download past the file-size limit must fail its write (EFBIG, told
    // like a full disk), not kill the program.
    static std::once_flag ignoreFileSizeSignal;
    std::call_once(ignoreFileSizeSignal, [] { ::signal(SIGXFSZ, SIG_IGN); });
    // The whole job owns the client: the keep-alive and the user interface
    // stay off it until the job ends.
    CServerConnection::CClientLease lease = job.connection.HoldClient();
    switch (job.mode) {
    case ModeUpload:
        RunUpload(job);
        break;
    case ModeDownload:
        RunDownload(job);
        break;
    case ModeDelete:
        RunDelete(job);
        break;
    case ModeMove:
        RunMove(job);
        break;
    }
}

std::wstring PartFilePath(const std::wstring& localPath) {
    const std::size_t slash = localPath.find_last_of(L'/');
    const std::wstring folder = slash == std::wstring::npos ? L"." : localPath.substr(0, slash);
    const std::wstring name = slash == std::wstring::npos ? localPath : localPath.substr(slash + 1);
    return folder + L"/." + name + L".pellix-part";
}
