#pragma once
// The connections a transfer job runs its files on: the job's own (on the
// job's thread) and up to N-1 extra ones, each on a thread of its own and
// logged on as it starts. A server that refuses an extra connection leaves
// the job with the ones it has. A connection that is lost hands its work
// back to the others and logs on again, with growing pauses; one that
// cannot leaves the job.

#include <atomic>
#include <chrono>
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
#include "transfer/run/FileEvents.h"

class CServerConnection;
class CExtraConnection;
class ITransferDialog;

// One connection of a job, with the commands the jobs send over it.
struct TransferLane {
    nsFTP::CFTPClient& client;
    bool passive;
    // Within a round: takes the next item for this connection, to follow the
    // one under way (so that its commands can go out early); none when no
    // item is left or the round stops.
    std::function<std::optional<std::size_t>()> claimNext{};
    // Left out of the job: it was lost and could not log on again (its own
    // thread's business).
    bool dropped = false;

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

// The bytes a job has moved on all its connections, reported to its dialog,
// and to the file events (when given) as bytes of the file the calling
// thread is working on.
class CJobProgress {
public:
    explicit CJobProgress(ITransferDialog& dialog, IFileEvents* events = nullptr)
        : dialog(dialog), events(events) {}
    // Adds (or, for a file that starts over, takes back) bytes.
    void Add(std::int64_t bytes);

    // While it lives, the calling thread's bytes are the file's.
    class CFileScope {
    public:
        explicit CFileScope(std::size_t file);
        ~CFileScope();
        CFileScope(const CFileScope&) = delete;
        CFileScope& operator=(const CFileScope&) = delete;

    private:
        std::optional<std::size_t> outer;
    };

private:
    ITransferDialog& dialog;
    IFileEvents* events;
    std::mutex lock;
    std::uint64_t total = 0;
};

// How one piece of work on a connection ended.
enum class LaneWork {
    Done,
    // To be done again, by whichever connection is free first.
    Again,
    // The connection failed under it: to be done again elsewhere, and the
    // connection logs on again.
    Lost,
};

// How lost connections come back: tries logons after pauses of 1, 2, 4,
// 8, 16... seconds (firstPause doubling), at most tries times.
struct ReconnectPolicy {
    int tries = 5;
    std::chrono::milliseconds firstPause{1000};
    // Told before each pause while no connection moves anything
    // (attempt counts from 1).
    std::function<void(int attempt, int tries)> waiting{};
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

    // Runs work(lane, index) for every index below count, in order of index
    // as connections become free. Work that ends Again or Lost goes back to
    // the head of the queue for any connection; after Lost its connection
    // logs on again (see ReconnectPolicy) or leaves the job. No further index is taken once stop()
    // is true. The extra connections log on at the first round of more than one item and join each
    // round they are ready for. Returns when every index has been done, or no connection is left,
    // or stop() is true and the work under way has ended; the indexes left undone are in Left().
    void Run(std::size_t count, const std::function<LaneWork(TransferLane&, std::size_t)>& work,
             const std::function<bool()>& stop);
    // The same for work that needs no second try.
    void RunEach(std::size_t count, const std::function<void(TransferLane&, std::size_t)>& work,
                 const std::function<bool()>& stop);
    // The indexes the last round could not give to any connection: every
    // connection was lost.
    const std::vector<std::size_t>& Left() const { return left; }
    void SetReconnectPolicy(ReconnectPolicy policy) { reconnect = std::move(policy); }
    // The job's own connection is the program's: when it was lost and the
    // others finished the work, it logs on again (once, without a pause)
    // before the job hands it back. False when it stays unconnected.
    bool RestoreFirst();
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
    void Take(TransferLane& lane, Round& work);
    // The next index for lane: one handed back first, then the next new
    // one; waits while none is left but others are at work (they may hand
    // theirs back). None: the round is over for lane.
    std::optional<std::size_t> Claim(Round& work, bool wait);
    // The index leaves the connection's hands, done or handed back.
    void Release(Round& work, std::optional<std::size_t> handedBack);
    // Logs lane on again after pauses; false (lane dropped) when the tries
    // ran out, the user stopped, or the round ran out of work meanwhile
    // (then it is not dropped: the next round tries again).
    bool Restore(TransferLane& lane, Round& work);
    // Logs lane on with the logon the job began with.
    bool LogOnAgain(TransferLane& lane);
    // The same, cut short when the work's stop() becomes true.
    bool LogOnStoppable(TransferLane& lane, Round& work);
    // Nothing to take and nothing in any connection's hands.
    static bool Finished(const Round& work);

    CServerConnection& connection;
    TransferLane first;
    std::size_t wantedExtras;
    // How every connection logs on, taken from the job's own connection
    // when the job starts (it may be lost later).
    nsFTP::LogonParameters logon;
    std::string fingerprint;
    int timeoutSeconds;
    ReconnectPolicy reconnect;
    std::vector<std::size_t> left;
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
};
