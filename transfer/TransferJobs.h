#pragma once
// The four jobs a transfer dialog runs on its worker thread: upload a tree,
// download a tree, delete remote items, move remote items.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "transfer/TransferConnections.h"
#include "transfer/TransferDialog.h"
#include "transfer/TransferList.h"
#include "transfer/TransferMode.h"

class CServerConnection;
class CJobProgress;
class CTransferLanes;
struct TransferLane;

// Bytes moved per block. Large blocks keep the per-block cost (one wait, one
// system call, one progress report) small against the bytes they move.
inline constexpr int DefaultTransferBlockSize = 256 * 1024;

struct TransferJob {
    CServerConnection& connection;
    std::unique_ptr<TransferList> list;
    std::wstring targetDirectory;
    TransferMode mode;
    ITransferDialog& dialog;
    std::uint64_t progressTotal = 0;
    int blockSize = DefaultTransferBlockSize;
    // Connections the files of an upload, download or delete run on at
    // once, the connection's own included.
    int connections = 1;
    // How many were logged on for it, once it has run.
    int connectionsUsed = 1;
    // Its files wait until every extra connection has logged on or been
    // refused (for tests).
    bool awaitLogons = false;
    // The job's connections while it runs (none for a job prepared alone).
    CTransferLanes* lanes = nullptr;
    // An upload's view of the target folder, from its listing: the names it
    // holds (folded to lower case). Unknown when the listing failed.
    std::optional<std::set<std::wstring>> targetNames{};
    // Downloads (local paths) that go on from the part file a stopped
    // download left, as the user chose.
    std::set<std::wstring> resumeParts{};
    // Uploads (remote paths) that go on from the size the server's copy has,
    // as the user chose.
    std::map<std::wstring, std::int64_t> resumeUploads{};
    // Logons tried after a connection is lost, and the pause before the
    // first (each further one twice the one before).
    int reconnectTries = DefaultReconnectTries;
    std::chrono::milliseconds reconnectPause{1000};
};

// How one file of a job ended, as its task found it.
struct FileResult {
    enum class End {
        Done,
        // The server refused it, or its local file could not be read or
        // written.
        Failed,
        // Its connection was lost under it.
        Lost,
        // It arrived, but not as the server has it.
        Mismatch,
        // The user stopped it.
        Cancelled,
    };
    End end = End::Done;
    // Why it did not arrive, in the user's terms.
    std::wstring reason{};
    // Nothing else can go better (a local disk that takes no more).
    bool stopsJob = false;
};

// What the earlier tries of one file left, for the next one.
struct FileAttempt {
    int lost = 0;
    // Why its connection was lost the last time.
    std::wstring lostReason{};
    int mismatches = 0;
    // Where an earlier try left bytes to go on from: the part beside the
    // local file (download), or the server's path it sent them to (upload).
    std::wstring leftBytesAt{};
};

// Where a download of localPath is written until it is whole: a hidden name
// beside it, the same every time, so a download that stopped can go on.
std::wstring PartFilePath(const std::wstring& localPath);

// Expands the list as the mode needs, asks about top-level name clashes and
// sets the progress range. False when the user refused a replacement.
bool PrepareJob(TransferJob& job);
void RunUpload(TransferJob& job);
void RunDownload(TransferJob& job);
void RunDelete(TransferJob& job);
void RunMove(TransferJob& job);
// Runs the job of the mode.
void RunJob(TransferJob& job);

// Sends one local file; Done when every byte of it was sent and the server
// confirmed it. A file that may exist on the server already (mayExist) goes
// under a temporary name first and replaces the old copy only once whole.
// attempt, when given, carries what earlier tries left.
FileResult UploadFile(TransferJob& job, TransferLane& lane, const std::wstring& remotePath,
                      const std::wstring& localPath, std::int64_t expectedSize,
                      CJobProgress& progress, bool mayExist = true, FileAttempt* attempt = nullptr);
// Fetches one remote file; the local file is replaced only once the whole
// file has arrived. Done when every byte arrived. claimNext, when given,
// takes the file the connection downloads next, once this one's data has
// arrived: that file's commands then go out before this one's final reply.
struct NextDownload {
    std::wstring remotePath;
    // It goes on from a part (REST first): only its passive port goes early.
    bool resumes = false;
};
using ClaimNextDownload = std::function<std::optional<NextDownload>()>;
FileResult DownloadFile(TransferJob& job, TransferLane& lane, const std::wstring& remotePath,
                        const std::wstring& localPath, std::int64_t expectedSize,
                        CJobProgress& progress, const ClaimNextDownload& claimNext = {},
                        FileAttempt* attempt = nullptr);

// The folder part of a path: everything up to its last "/" or "\", with a
// trailing "\" removed (a trailing "/" stays).
std::wstring FolderOfPath(const std::wstring& path);

// The texts of the replace question: "size text (N bytes)\r\ntime text";
// the time alone for a size not known (UnknownSize: a folder's).
std::wstring ReplaceText(std::int64_t size, std::int64_t time, bool spaceBeforeBytes = true);

// The count text of the dialog for a position.
std::wstring CountText(TransferMode mode, std::uint64_t position, std::uint64_t total);
// The dialog's title for a mode ("" for an unknown one).
std::wstring TitleText(TransferMode mode);
