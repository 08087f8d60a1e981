#include "transfer/file/UploadFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "connection/ServerConnection.h"
#include "connection/Utilities.h"
#include "platform/TextCodec.h"
#include "transfer/TransferJob.h"
#include "transfer/file/DataLoop.h"
#include "transfer/file/FailureRecord.h"
#include "transfer/file/LocalFd.h"
#include "transfer/file/PartFile.h"
#include "transfer/run/TransferLanes.h"

namespace {

// Sends the local file from byte "from" over data. True when every byte was
// sent and the server's final reply says it has them all. fileBytes counts
// what this file added to the progress.
bool SendFile(TransferJob& job, TransferLane& lane, int localFd, std::int64_t expectedSize,
              CJobProgress& progress, std::int64_t& fileBytes,
              std::unique_ptr<nsSocket::IBlockingSocket> data, std::int64_t from,
              nsFTP::CFileDigest* digest, std::wstring& localReason) {
    nsFTP::CFTPClient& client = lane.client;
    progress.Add(from);
    fileBytes += from;
    int readError = 0;
    if (::lseek(localFd, static_cast<off_t>(from), SEEK_SET) != from ||
        (digest && !digest->UpdateFromFile(localFd, from))) {
        readError = errno != 0 ? errno : EIO;
    }
    std::int64_t sent = from;
    if (readError == 0) {
        const DataLoopEnd end = MoveData(
            client, *data, localFd, DataDirection::Send, from, job.blockSize, digest,
            [&](int count) {
                progress.Add(count);
                fileBytes += count;
            },
            [&job] { return job.dialog.IsCancelRequested(); });
        sent += end.moved;
        readError = end.localError;
    }
    if (job.dialog.IsCancelRequested()) {
        // Ended by the user: the server is told with ABOR, nothing shown.
        client.StopTransfer();
    }
    // The server's word decides: a 452 after the last byte is a failed file.
    const bool confirmed = client.CloseTransfer(std::move(data));
    if (readError != 0) {
        localReason = ErrorCodeText(readError);
    } else if (sent != expectedSize && confirmed && !job.dialog.IsCancelRequested()) {
        localReason = L"The local file changed while it was sent.";
    }
    return readError == 0 && sent == expectedSize && confirmed;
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
    CLocalFd local(::open(platform::ToUtf8(localPath).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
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
    // Sends the file to storedAt from byte "from"; none when the server did
    // not take the transfer.
    auto send = [&](const std::wstring& storedAt, std::int64_t from) -> std::optional<bool> {
        std::unique_ptr<nsSocket::IBlockingSocket> data = lane.OpenTransfer(storedAt, true, from);
        if (!data) {
            return std::nullopt;
        }
        tries.leftBytesAt = storedAt;
        job.dialog.PostCurrentPath(localPath);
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
        const std::optional<bool> sent =
            send(remotePath, std::max(resume->second, resumeAt(remotePath)));
        if (!sent) {
            return Unfinished(job, record);
        }
        result = *sent;
        done = true;
    } else if (mayExist && job.connection.SafeUploads()) {
        // Under a temporary name first, renamed over the target only once the
        // server has confirmed every byte: a broken upload leaves the old file.
        const std::wstring temporary = TemporaryUploadPath(remotePath);
        if (const std::optional<bool> sent = send(temporary, resumeAt(temporary))) {
            result = *sent;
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
        const std::optional<bool> sent = send(remotePath, resumeAt(remotePath));
        if (!sent) {
            return Unfinished(job, record);
        }
        result = *sent;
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
