#pragma once
// The connections a transfer job runs its files on: the job's own (on the
// job's thread) and up to N-1 extra ones, each on a thread of its own and
// logged on as it starts. A server that refuses an extra connection leaves
// the job with the ones it has.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Common/FTPClient.h"

class CServerConnection;
class CExtraConnection;
class ITransferDialog;

class CTransferLanes;

// One connection of a job, with the commands the jobs send over it.
struct TransferLane {
    nsFTP::CFTPClient& client;
    bool passive;
    CTransferLanes* lanes = nullptr;
    // Within a round: takes the next item for this connection, to follow the
    // one under way (so that its commands can go out early); none when no
    // item is left or the round stops.
    std::function<std::optional<std::size_t>()> claimNext{};
    // Left out of the job after a failure (its own thread's business).
    bool dropped = false;

    // A failure or the user's cancel stops the job here: this connection
    // tells the user about it, unless another one already does; the others
    // fall silent, so the user hears of it once, as with one connection.
    void ClaimVoice();

    std::unique_ptr<nsSocket::IBlockingSocket> OpenTransfer(const std::wstring& path, bool store,
                                                            std::int64_t offset = 0) {
        return client.OpenTransfer(path, passive, store, offset);
    }
    bool MakeDirectory(const std::wstring& path, bool report) {
        return client.CreateRemoteDirectory(path, report) == 0;
    }
    bool RemoveDirectory(const std::wstring& path) {
        return client.RemoveRemoteDirectory(path) == 0;
    }
    bool DeleteFile(const std::wstring& path) { return client.DeleteRemoteFile(path) == 0; }
    bool Rename(const std::wstring& from, const std::wstring& to) {
        return client.RenameRemote(from, to) == 0;
    }
};

// The bytes a job has moved on all its connections, reported to its dialog.
class CJobProgress {
public:
    explicit CJobProgress(ITransferDialog& dialog) : dialog(dialog) {}
    // Adds (or, for a file that starts over, takes back) bytes.
    void Add(std::int64_t bytes);

private:
    ITransferDialog& dialog;
    std::mutex lock;
    std::uint64_t total = 0;
};

class CTransferLanes {
public:
    // wanted counts the job's own connection (1 runs everything on it).
    CTransferLanes(CServerConnection& connection, int wanted);
    // Logons still under way are cut short; the extra connections say QUIT,
    // all at once.
    ~CTransferLanes();
    CTransferLanes(const CTransferLanes&) = delete;
    CTransferLanes& operator=(const CTransferLanes&) = delete;

    // Runs work(lane, index) once for every index below count, in order of
    // index as connections become free. No further index is taken once
    // stop() is true. The extra connections log on at the first round of
    // more than one item and join each round they are ready for. Returns
    // when all work of the round has ended.
    void Run(std::size_t count, const std::function<void(TransferLane&, std::size_t)>& work,
             const std::function<bool()>& stop);
    // The first call makes every connection but lane's silent (its failure
    // ended the job; the others' would only repeat it); later calls do nothing.
    void ClaimVoice(const TransferLane& lane);
    // From now on the extra connections never speak and never end the job:
    // a file that fails on one goes to the job's own connection, which
    // speaks for the job (see Drop).
    void LetExtrasFailAlone();
    // An extra connection that failed a file leaves the job: it takes no
    // more work, and its waits end at once (its server may have hung up,
    // its data port be unusable, or its connection stall).
    void Drop(TransferLane& lane);
    // The job's own connection.
    TransferLane& First() { return first; }
    // Starts the extra connections' logons now, for work to come.
    void Prepare() { StartExtras(); }
    // Between rounds: every connection learns the names the others read as
    // Latin-1 (a folder listed on one may have its files fetched on another).
    void ShareWireNames();
    // How many connections were logged on for the job (its own included).
    int ConnectionsUsed() const { return 1 + extraLogons; }
    // The first round waits until every extra connection has logged on or
    // been refused (tests that must see a job on all its connections).
    void AwaitLogons() { awaitLogons = true; }

private:
    struct Extra;
    struct Round;
    void StartExtras();
    void RunExtra(Extra& extra);
    static void Take(TransferLane& lane, Round& work);

    CServerConnection& connection;
    TransferLane first;
    std::size_t wantedExtras;
    std::vector<std::unique_ptr<Extra>> extras;
    std::atomic<int> extraLogons{0};
    // Guards what follows, and the extras' logon state.
    std::mutex lock;
    std::condition_variable changed;
    Round* round = nullptr;
    std::uint64_t roundNumber = 0;
    int busy = 0;
    bool closing = false;
    bool awaitLogons = false;
    std::mutex voiceLock;
    bool voiceClaimed = false;
    std::atomic<bool> extrasFailAlone{false};
};
