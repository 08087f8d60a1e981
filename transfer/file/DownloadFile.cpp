#include "transfer/file/DownloadFile.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "connection/Utilities.h"
#include "platform/TextCodec.h"
#include "transfer/TransferJob.h"
#include "transfer/file/DataLoop.h"
#include "transfer/file/FailureRecord.h"
#include "transfer/file/LocalFd.h"
#include "transfer/file/PartFile.h"
#include "transfer/file/RangeRecord.h"
#include "transfer/run/TransferLanes.h"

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
    // A part filled in ranges has holes: it is never gone on from at its
    // end, and a download that starts over leaves no record of ranges.
    const bool resume = (job.resumeParts.count(localPath) != 0 ||
                         (tries.leftBytesAt == partName && client.Features().restStream)) &&
                        !ReadRangeRecord(localPath);
    if (!resume) {
        RemoveRangeRecord(localPath);
    }
    std::string partPath;
    CLocalFd part(OpenPartFile(localPath, resume, partPath));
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
    const DataLoopEnd end = MoveData(
        client, *data, part.Get(), DataDirection::Receive, written, job.blockSize,
        digest ? &*digest : nullptr, [&progress](int count) { progress.Add(count); },
        [&job] { return job.dialog.IsCancelRequested(); });
    written += end.moved;
    int writeError = end.localError;
    const bool receiveFailed = end.networkFailed;
    const bool ended = end.ended;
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
        writeError == 0 && written > 0 &&
        (cancelled ? resume || job.dialog.KeepsStoppedParts() : !closed || receiveFailed);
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
