#pragma once
// One transfer job as the dialog hands it to its worker: the connection,
// the list of items, where they go, and how the job may run.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "transfer/TransferMode.h"
#include "transfer/plan/TransferList.h"
#include "transfer/run/TransferConnections.h"
#include "transfer/ui/TransferDialog.h"

class CServerConnection;
class CTransferLanes;
class IFileEvents;
class CJobFailures;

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
    // Told about each file as it goes (a queue that shows them); none for
    // the progress dialog.
    IFileEvents* events = nullptr;
    // Takes the job's failures at its end instead of the one message box
    // (a queue that lists them).
    std::function<void(CJobFailures&)> failureSink{};
};
