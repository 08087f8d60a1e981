#include "transfer/run/TransferLanes.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <thread>
#include <utility>

#include "connection/ExtraConnection.h"
#include "connection/ServerConnection.h"
#include "transfer/ui/TransferDialog.h"

namespace {
// The file the calling thread is working on, for the file events.
thread_local std::optional<std::size_t> currentFile;
} // namespace

CJobProgress::CFileScope::CFileScope(std::size_t file) : outer(currentFile) {
    currentFile = file;
}

CJobProgress::CFileScope::~CFileScope() {
    currentFile = outer;
}

void CJobProgress::Add(std::int64_t bytes) {
    {
        std::lock_guard guard(lock);
        total += static_cast<std::uint64_t>(bytes);
        dialog.PostPosition(total);
    }
    if (events && currentFile) {
        events->Moved(*currentFile, bytes);
    }
}

// An extra connection and its thread, which logs on once and then takes
// part in every round of work that is open when it is ready.
struct CTransferLanes::Extra {
    explicit Extra(CServerConnection& owner)
        : connection(owner), lane{connection.Client(), connection.Passive()} {}
    CExtraConnection connection;
    TransferLane lane;
    std::thread thread;
    bool loggingOn = true; // under the lanes' lock
};

// One round of work: the indexes not yet taken, the ones handed back (taken
// first), and how many are in some connection's hands. Under the lanes'
// lock, but for the functions, which are only read.
struct CTransferLanes::Round {
    std::size_t count = 0;
    const std::function<LaneWork(TransferLane&, std::size_t)>* work = nullptr;
    const std::function<bool()>* stop = nullptr;
    std::size_t next = 0;
    std::deque<std::size_t> handedBack;
    int inHand = 0;
};

CTransferLanes::CTransferLanes(CServerConnection& owner, int wanted)
    : connection(owner), first{owner.Client(), owner.connectedSite.passiveMode != 0},
      wantedExtras(wanted > 1 ? wanted - 1 : 0), logon(ExtraLogonParameters(owner.Client())),
      fingerprint(AcceptedFingerprint(owner.Client())),
      timeoutSeconds(owner.Client().TimeoutSeconds()) {}

CTransferLanes::~CTransferLanes() {
    {
        std::lock_guard guard(lock);
        closing = true;
        // A logon still under way would only keep the job waiting (a server
        // that never greets waits out the time-out).
        for (auto& extra : extras) {
            if (extra->loggingOn) {
                extra->lane.client.Abort();
            }
        }
    }
    changed.notify_all();
    // Each thread says QUIT on its own connection, all at once.
    for (auto& extra : extras) {
        extra->thread.join();
    }
}

void CTransferLanes::ShareWireNames() {
    std::lock_guard guard(lock);
    for (auto& extra : extras) {
        if (!extra->loggingOn) {
            first.client.MergeWireNames(extra->lane.client);
        }
    }
    for (auto& extra : extras) {
        if (!extra->loggingOn) {
            extra->lane.client.MergeWireNames(first.client);
        }
    }
}

void CTransferLanes::StartExtras() {
    std::lock_guard guard(lock);
    for (std::size_t i = 0; i < wantedExtras; ++i) {
        extras.push_back(std::make_unique<Extra>(connection));
        Extra& extra = *extras.back();
        extra.thread = std::thread([this, &extra] { RunExtra(extra); });
    }
    wantedExtras = 0;
}

void CTransferLanes::RunExtra(Extra& extra) {
    const bool loggedOn = extra.connection.LogOn(logon, fingerprint, timeoutSeconds);
    std::unique_lock held(lock);
    extra.loggingOn = false;
    if (loggedOn) {
        ++extraLogons;
    }
    changed.notify_all();
    std::uint64_t seen = 0;
    while (loggedOn && !closing) {
        if (round && roundNumber != seen && !extra.lane.dropped) {
            seen = roundNumber;
            // Taken under the lock: the round is closed (round reset) once
            // its work is done, but stays alive while busy.
            Round& current = *round;
            ++busy;
            held.unlock();
            Take(extra.lane, current);
            held.lock();
            --busy;
            changed.notify_all();
            continue;
        }
        changed.wait(held);
    }
    held.unlock();
    extra.connection.Close();
}

bool CTransferLanes::Finished(const Round& work) {
    return work.handedBack.empty() && work.next >= work.count && work.inHand == 0;
}

std::optional<std::size_t> CTransferLanes::Claim(Round& work, bool wait) {
    std::unique_lock held(lock);
    for (;;) {
        if ((*work.stop)()) {
            return std::nullopt;
        }
        if (!work.handedBack.empty()) {
            const std::size_t index = work.handedBack.front();
            work.handedBack.pop_front();
            ++work.inHand;
            return index;
        }
        if (work.next < work.count) {
            ++work.inHand;
            return work.next++;
        }
        if (!wait || work.inHand == 0) {
            return std::nullopt;
        }
        // Another connection may still hand its index back; the stop is
        // looked at now and then.
        changed.wait_for(held, std::chrono::milliseconds(100));
    }
}

void CTransferLanes::Release(Round& work, std::optional<std::size_t> handedBack) {
    {
        std::lock_guard guard(lock);
        --work.inHand;
        if (handedBack) {
            work.handedBack.push_front(*handedBack);
        }
    }
    changed.notify_all();
}

bool CTransferLanes::LogOnAgain(TransferLane& lane) {
    if (&lane == &first) {
        return LogOnQuietly(first.client, logon, fingerprint, timeoutSeconds);
    }
    for (auto& extra : extras) {
        if (&extra->lane == &lane) {
            return extra->connection.LogOn(logon, fingerprint, timeoutSeconds);
        }
    }
    return false;
}

bool CTransferLanes::LogOnStoppable(TransferLane& lane, Round& work) {
    // A server that takes its time to greet must not hold the user's stop:
    // a watcher cuts the logon short, and the abort is lifted again after.
    std::mutex watchLock;
    std::condition_variable watchChanged;
    bool over = false;
    bool cut = false;
    std::thread watcher([&] {
        std::unique_lock held(watchLock);
        while (!over) {
            if ((*work.stop)()) {
                cut = true;
                lane.client.Abort();
                return;
            }
            watchChanged.wait_for(held, std::chrono::milliseconds(50));
        }
    });
    const bool loggedOn = LogOnAgain(lane);
    {
        std::lock_guard guard(watchLock);
        over = true;
    }
    watchChanged.notify_all();
    watcher.join();
    if (cut) {
        lane.client.ResetAbort();
        if (lane.client.IsConnected()) {
            nsFTP::CFTPClient::CFailureScope quiet(lane.client, nsFTP::CFTPClient::Dropping());
            lane.client.CloseControlConnection();
        }
        return false;
    }
    return loggedOn;
}

bool CTransferLanes::Restore(TransferLane& lane, Round& work) {
    auto pause = reconnect.firstPause;
    for (int attempt = 1; attempt <= reconnect.tries; ++attempt) {
        bool nobodyMoves = false;
        {
            std::lock_guard guard(lock);
            if (Finished(work)) {
                return false; // nothing left for it in this round
            }
            nobodyMoves = work.inHand == 0;
        }
        if (nobodyMoves && reconnect.waiting) {
            reconnect.waiting(attempt, reconnect.tries);
        }
        // The pause ends at once when the user stops or the work runs out.
        {
            std::unique_lock held(lock);
            const auto until = std::chrono::steady_clock::now() + pause;
            while (std::chrono::steady_clock::now() < until && !(*work.stop)() && !Finished(work) &&
                   !closing) {
                changed.wait_for(held, std::chrono::milliseconds(100));
            }
            if ((*work.stop)() || closing) {
                break;
            }
            if (Finished(work)) {
                return false;
            }
        }
        // Stopped from outside (the program is closing): no new logon.
        if (lane.client.AbortRaised()) {
            break;
        }
        if (LogOnStoppable(lane, work)) {
            return true;
        }
        pause *= 2;
    }
    lane.dropped = true;
    return false;
}

void CTransferLanes::Take(TransferLane& lane, Round& work) {
    std::optional<std::size_t> claimed;
    lane.claimNext = [&]() -> std::optional<std::size_t> {
        if (!claimed) {
            claimed = Claim(work, false);
        }
        return claimed;
    };
    while (!lane.dropped) {
        if (!lane.client.IsConnected() && !Restore(lane, work)) {
            break;
        }
        std::optional<std::size_t> index = std::exchange(claimed, std::nullopt);
        if (!index) {
            index = Claim(work, true);
        }
        if (!index) {
            break;
        }
        const LaneWork end = (*work.work)(lane, *index);
        if (end == LaneWork::Done) {
            Release(work, std::nullopt);
            continue;
        }
        if (end == LaneWork::Again) {
            Release(work, index);
            continue;
        }
        // Its connection failed under it: the index (and one claimed ahead)
        // go to whoever is free, and this connection starts again.
        if (claimed) {
            Release(work, std::exchange(claimed, std::nullopt));
        }
        Release(work, index);
        if (lane.client.IsConnected()) {
            nsFTP::CFTPClient::CFailureScope quiet(lane.client, nsFTP::CFTPClient::Dropping());
            lane.client.CloseControlConnection();
        }
    }
    if (claimed) {
        Release(work, claimed);
    }
    lane.claimNext = nullptr;
}

void CTransferLanes::Run(std::size_t count,
                         const std::function<LaneWork(TransferLane&, std::size_t)>& work,
                         const std::function<bool()>& stop) {
    Round current;
    current.count = count;
    current.work = &work;
    current.stop = &stop;
    left.clear();
    {
        std::unique_lock held(lock);
        if (count > 1) {
            held.unlock();
            StartExtras();
            held.lock();
            if (awaitLogons) {
                changed.wait(held, [this] {
                    return std::none_of(extras.begin(), extras.end(),
                                        [](const auto& extra) { return extra->loggingOn; });
                });
            }
            round = &current;
            ++roundNumber;
        }
    }
    changed.notify_all();
    Take(first, current);
    std::unique_lock held(lock);
    // The job's own connection is done or gone; the others finish what is
    // left, and connections still logging on may join while work is left.
    auto loggingOn = [this] {
        return std::any_of(extras.begin(), extras.end(),
                           [](const auto& extra) { return extra->loggingOn; });
    };
    changed.wait(held, [&] { return busy == 0 && (Finished(current) || stop() || !loggingOn()); });
    // Closed: a connection that becomes ready from now on waits for the
    // next round.
    round = nullptr;
    for (std::size_t index : current.handedBack) {
        left.push_back(index);
    }
    for (std::size_t index = current.next; index < current.count && !stop(); ++index) {
        left.push_back(index);
    }
    std::sort(left.begin(), left.end());
}

void CTransferLanes::RunEach(std::size_t count,
                             const std::function<void(TransferLane&, std::size_t)>& work,
                             const std::function<bool()>& stop) {
    Run(
        count,
        [&work](TransferLane& lane, std::size_t index) {
            work(lane, index);
            return LaneWork::Done;
        },
        stop);
}

bool CTransferLanes::RestoreFirst() {
    {
        // A server that hung up after the last command is noticed now.
        nsFTP::CFTPClient::CFailureScope quiet(first.client, nsFTP::CFTPClient::Dropping());
        first.client.NoticeClose();
    }
    if (first.client.IsConnected()) {
        return true;
    }
    if (first.dropped || first.client.AbortRaised()) {
        return false;
    }
    return LogOnAgain(first);
}
