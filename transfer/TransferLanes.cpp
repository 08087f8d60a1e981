#include "transfer/TransferLanes.h"

#include <algorithm>
#include <condition_variable>
#include <thread>
#include <utility>

#include "connection/ExtraConnection.h"
#include "connection/ServerConnection.h"
#include "transfer/TransferDialog.h"

void CJobProgress::Add(std::int64_t bytes) {
    std::lock_guard guard(lock);
    total += static_cast<std::uint64_t>(bytes);
    dialog.PostPosition(total);
}

void TransferLane::ClaimVoice() {
    if (lanes) {
        lanes->ClaimVoice(*this);
    }
}

// An extra connection and its thread, which logs on once and then takes
// part in every round of work that is open when it is ready.
struct CTransferLanes::Extra {
    Extra(CServerConnection& owner, CTransferLanes& lanes)
        : connection(owner), lane{connection.Client(), connection.Passive(), &lanes} {}
    CExtraConnection connection;
    TransferLane lane;
    std::thread thread;
    bool loggingOn = true; // under the lanes' lock
};

struct CTransferLanes::Round {
    std::size_t count = 0;
    const std::function<void(TransferLane&, std::size_t)>* work = nullptr;
    const std::function<bool()>* stop = nullptr;
    std::atomic<std::size_t> next{0};
};

CTransferLanes::CTransferLanes(CServerConnection& owner, int wanted)
    : connection(owner), first{owner.Client(), owner.connectedSite.passiveMode != 0, this},
      wantedExtras(wanted > 1 ? wanted - 1 : 0) {}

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
    first.client.SetQuietFailures(false);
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
        extras.push_back(std::make_unique<Extra>(connection, *this));
        Extra& extra = *extras.back();
        extra.thread = std::thread([this, &extra] { RunExtra(extra); });
    }
    wantedExtras = 0;
}

void CTransferLanes::RunExtra(Extra& extra) {
    const bool loggedOn = extra.connection.LogOn();
    std::unique_lock held(lock);
    extra.loggingOn = false;
    if (loggedOn) {
        ++extraLogons;
        if (extrasFailAlone) {
            extra.lane.client.SetQuietFailures(true);
        }
    }
    changed.notify_all();
    std::uint64_t seen = 0;
    while (loggedOn && !closing) {
        if (round && roundNumber != seen && !extra.lane.dropped &&
            extra.lane.client.IsConnected()) {
            seen = roundNumber;
            // Taken under the lock: the round is closed (round reset) once
            // the job's own connection is done, but stays alive while busy.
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

void CTransferLanes::Take(TransferLane& lane, Round& work) {
    std::optional<std::size_t> claimed;
    lane.claimNext = [&]() -> std::optional<std::size_t> {
        if ((*work.stop)()) {
            return std::nullopt;
        }
        const std::size_t index = work.next++;
        if (index < work.count) {
            claimed = index;
        }
        return claimed;
    };
    while (!(*work.stop)()) {
        std::size_t index = 0;
        if (claimed) {
            // Claimed ahead: it is this connection's to run (or to fail and
            // hand back) even once the connection is dropped.
            index = *claimed;
            claimed.reset();
        } else if (lane.dropped) {
            break;
        } else {
            index = work.next++;
            if (index >= work.count) {
                break;
            }
        }
        (*work.work)(lane, index);
    }
    lane.claimNext = nullptr;
}

void CTransferLanes::Run(std::size_t count,
                         const std::function<void(TransferLane&, std::size_t)>& work,
                         const std::function<bool()>& stop) {
    Round current;
    current.count = count;
    current.work = &work;
    current.stop = &stop;
    if (count > 1) {
        StartExtras();
        {
            std::unique_lock held(lock);
            if (awaitLogons) {
                changed.wait(held, [this] {
                    return std::none_of(extras.begin(), extras.end(),
                                        [](const auto& extra) { return extra->loggingOn; });
                });
            }
            round = &current;
            ++roundNumber;
        }
        changed.notify_all();
    }
    Take(first, current);
    std::unique_lock held(lock);
    // Closed: a connection that becomes ready from now on waits for the
    // next round; the ones at work finish their items.
    round = nullptr;
    changed.wait(held, [this] { return busy == 0; });
}

void CTransferLanes::LetExtrasFailAlone() {
    extrasFailAlone = true;
    std::lock_guard guard(lock);
    for (auto& extra : extras) {
        extra->lane.client.SetQuietFailures(true);
    }
}

void CTransferLanes::Drop(TransferLane& lane) {
    if (&lane != &first) {
        lane.dropped = true;
        lane.client.Abort();
    }
}

void CTransferLanes::ClaimVoice(const TransferLane& lane) {
    if (extrasFailAlone && &lane != &first) {
        return; // its file goes again on the job's own connection
    }
    // A later caller waits until the others are silent: it is one of them.
    std::lock_guard guard(voiceLock);
    if (std::exchange(voiceClaimed, true)) {
        return;
    }
    if (&lane != &first) {
        first.client.SetQuietFailures(true);
    }
    std::lock_guard lanesGuard(lock);
    for (auto& extra : extras) {
        if (&extra->lane != &lane) {
            extra->lane.client.SetQuietFailures(true);
        }
    }
}
