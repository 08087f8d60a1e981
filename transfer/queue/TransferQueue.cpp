/*
 * Runs background transfer jobs and shows their files as one list of items, kept in a CQueueStore
 * database when one is given. Each request becomes a Job whose chosen entries go into the shared
 * items list. Schedule starts waiting jobs, up to maxRunning, each on its own thread running Run,
 * which connects and runs the transfer. CJobRun turns the transfer's events into item states:
 * Planned puts planned file items in place of the entries, and later events update those files.
 * The items, the jobs and the wake flags are changed under lock, and CChange holds that lock for
 * one change, then calls the listener outside it.
 */
#include "transfer/queue/TransferQueue.h"

#include <algorithm>
#include <map>

#include "Common/EngineFailure.h"
#include "connection/ServerConnection.h"
#include "connection/Utilities.h"
#include "platform/MessageService.h"
#include "platform/TextCodec.h"
#include "transfer/TransferJobs.h"
#include "transfer/file/FileResult.h"
#include "transfer/run/FileEvents.h"
#include "transfer/run/JobFailures.h"

namespace {

// The name of a path (what follows its last "/").
std::wstring NameOf(const std::wstring& path) {
    // For example, "/pub/a/b.txt" gives "b.txt", a path with no slash comes back whole, and a path
    // ending in "/" gives an empty name.
    const std::size_t slash = path.find_last_of(L'/');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

} // namespace

// Each entry copies the item's size, its directory and link flags (any nonzero value counts as
// true), its source and target paths and its modified time, in the list's order.
std::vector<QueueEntry> QueueEntries(const TransferList& list) {
    std::vector<QueueEntry> entries;
    for (const TransferItem& item : list.Items()) {
        entries.push_back({item.size, item.isDirectory != 0, item.isLink != 0, item.SourcePath(),
                           item.TargetPath(), item.modified});
    }
    return entries;
}

// The path must start with the folder plus "/" and be longer than that. For example, folder "/d"
// and path "/d/x/y.txt" give "x/y.txt", while "/d", "/dx/y" or a path elsewhere give an empty
// string. An empty folder becomes "/", so "/a" gives "a".
std::wstring PathBelow(const std::wstring& folder, const std::wstring& path) {
    std::wstring base = folder;
    if (base.empty() || base.back() != L'/') {
        base += L'/';
    }
    return path.size() > base.size() && path.compare(0, base.size(), base) == 0
               ? path.substr(base.size())
               : std::wstring();
}

struct CTransferQueue::Job {
    std::int64_t id = 0;
    QueueRequest request;
    // A job is Waiting until Schedule starts it and Running while its thread works. It becomes
    // Ended when Run finishes, when Stop reaches it before it starts, or when ResumeLeft makes it
    // as a failed-only job. No code here sets a job back to Waiting.
    enum class Stage { Waiting, Running, Ended };
    Stage stage = Stage::Waiting;
    // Set by Stop, StopAll and the destructor, and read by the job's thread through
    // IsCancelRequested.
    std::atomic<bool> cancel{false};
    // Joined by Schedule before it is assigned again, by Remove and Prune before the job is
    // erased, and by the destructor.
    std::thread thread;
    // The entries the user chose, until the plan stands in their place;
    // then the planned files, by the index the job gives them (an item
    // taken off the list leaves none).
    std::vector<QueueItem*> entries;
    // A pointer stays valid while other items are inserted or erased, because the items live in a
    // std::list. EraseItem nulls the slot when its item goes.
    std::vector<QueueItem*> files;
    // The counts handed to jobEnded when Run finishes.
    int done = 0;
    int failed = 0;
};

// What a background job reports, turned into the states of its items; and
// its replace questions, asked of the user through the queue.
class CTransferQueue::CJobRun final : public ITransferDialog, public IFileEvents {
public:
    // Lives on the job thread's stack for the length of Run, so the references it keeps stay valid
    // for that time.
    CJobRun(CTransferQueue& queue, Job& job) : queue(queue), job(job) {}

    // Kept under its own mutex rather than the queue lock, and only the latest text is kept. Run
    // uses it in the reason it gives to items it never reached.
    void NoteFailure(const std::wstring& text) {
        std::lock_guard guard(failureLock);
        lastFailure = text;
    }
    std::wstring LastFailure() {
        std::lock_guard guard(failureLock);
        return lastFailure;
    }
    // IdOk unless PostClose reported something else. Run gives no failure reason when this is
    // IdCancel.
    int Result() const { return result; }

    // ITransferDialog
    void PostCurrentPath(std::wstring) override {}
    // Progress through this interface is ignored; the bytes of each item come through Moved.
    void PostPosition(std::uint64_t) override {}
    void SetProgressRange(std::uint64_t) override {}
    void PostClose(int closed) override { result = closed; }
    // Answers are chosen in this order: a job that carries on never asks, then a sticky answer is
    // used, then with no question callback the answer is Cancel, and only otherwise is the user
    // asked.
    int AskReplace(bool isDirectory, const std::wstring& name, const std::wstring& serverText,
                   const std::wstring& localText, bool offerResume) override {
        int answer = 0;
        if (job.request.carriesOn) {
            // The user chose these files before: what an earlier try left
            // is gone on from, anything else replaced.
            answer = offerResume ? platform::IdResume : platform::IdOk;
        } else if (sticky) {
            answer = *sticky;
        } else if (!queue.question) {
            answer = platform::IdCancel;
        } else {
            // SetEntries takes and releases the queue lock itself, so the question is asked with
            // the lock free and the interface can read the queue while it waits.
            SetEntries(QueueState::NeedsAnswer);
            const QueueAnswer given = queue.question(job.request.site.label, isDirectory, name,
                                                     serverText, localText, offerResume);
            SetEntries(QueueState::Waiting);
            answer = given.answer;
            // From here on, every later question of this run gets the same answer without asking.
            if (given.forRemaining) {
                sticky = answer;
            }
        }
        // "The same for the remaining items" after Resume: an item with
        // nothing to go on from is replaced.
        return answer == platform::IdResume && !offerResume ? platform::IdOk : answer;
    }
    // Reads the atomic flag, so a Stop on the interface thread reaches a transfer in progress.
    bool IsCancelRequested() override { return job.cancel; }
    // Stopped here, gone on with by Retry or the next start.
    bool KeepsStoppedParts() override { return true; }

    // IFileEvents
    void Planned(std::size_t count,
                 const std::function<PlannedFile(std::size_t)>& fileAt) override {
        // Under the lock, each entry still reachable is marked replaced. The planned files are
        // inserted before the first of those entries, and one AddItems call stores the files and
        // deletes the replaced entries' rows.
        CChange change(queue);
        // The files take the place of the entries they came from.
        auto at = queue.items.end();
        std::vector<std::int64_t> replaced;
        for (QueueItem* entry : job.entries) {
            if (!entry) {
                continue;
            }
            // The insertion point is found only once. If every entry slot is null, it stays at the
            // end and the files are appended.
            if (at == queue.items.end()) {
                at = std::find_if(queue.items.begin(), queue.items.end(),
                                  [entry](const QueueItem& item) { return &item == entry; });
            }
            // A replaced entry stays in the list, unseen by Rows and Totals, until Prune erases
            // it.
            entry->replaced = true;
            ++queue.layout;
            // Only an entry that has a database row has an id to delete.
            if (entry->id != 0) {
                replaced.push_back(entry->id);
            }
        }
        job.files.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            const PlannedFile file = fileAt(i);
            QueueItem item;
            item.job = job.id;
            item.size = file.size;
            item.localPath = platform::ToUtf8(file.localPath);
            item.remotePath = platform::ToUtf8(file.remotePath);
            item.direction = job.request.mode;
            // The index equals the file's position in job.files, which is what File and EraseItem
            // rely on.
            item.index = static_cast<std::int32_t>(job.files.size());
            // Inserting before the same point each time keeps the planned files in their order.
            job.files.push_back(&*queue.items.insert(at, std::move(item)));
            ++queue.layout;
        }
        // Without a database the files keep id 0, so Persist never writes them.
        if (queue.db) {
            queue.db->AddItems(job.files, replaced);
        }
        queue.Notify();
    }
    void Started(std::size_t file) override { Set(file, QueueState::Running); }
    // Bytes add up per file, and nothing is notified for an index that no longer has an item.
    void Moved(std::size_t file, std::int64_t bytes) override {
        CChange change(queue);
        if (QueueItem* item = File(file)) {
            item->moved += bytes;
            queue.Notify();
        }
    }
    void Interrupted(std::size_t file) override { Set(file, QueueState::Reconnecting); }
    // Done raises moved to at least the size so the file counts as complete, and it takes its end
    // time for Prune. Cancelled leaves the file Stopped. Any other end fails it with its reason.
    void Ended(std::size_t file, const FileResult& ended) override {
        CChange change(queue);
        QueueItem* item = File(file);
        if (!item) {
            return;
        }
        switch (ended.end) {
        case FileResult::End::Done:
            item->state = QueueState::Done;
            item->moved = std::max(item->moved, item->size);
            item->endedAt = queue.Now();
            ++job.done;
            break;
        case FileResult::End::Cancelled:
            item->state = QueueState::Stopped;
            break;
        default:
            item->state = QueueState::Failed;
            // A failed item moves to the other page of Rows, so the list's layout changes.
            ++queue.layout;
            item->reason = platform::ToUtf8(ended.reason);
            ++job.failed;
            break;
        }
        queue.Persist(*item);
        queue.Notify();
    }

private:
    // Null for an index beyond the plan and for a slot that EraseItem cleared.
    QueueItem* File(std::size_t file) const {
        return file < job.files.size() ? job.files[file] : nullptr;
    }
    // A settled item keeps its state. The database is written only when Running is entered or
    // left: Running to Reconnecting is stored, Waiting to Reconnecting is not.
    void Set(std::size_t file, QueueState state) {
        CChange change(queue);
        if (QueueItem* item = File(file); item && !item->Settled()) {
            const bool stored = item->state != state && (state == QueueState::Running ||
                                                         item->state == QueueState::Running);
            item->state = state;
            if (stored) {
                queue.Persist(*item);
            }
            queue.Notify();
        }
    }
    // Only entries not yet replaced by files take the state, and it is not written to the
    // database.
    void SetEntries(QueueState state) {
        CChange change(queue);
        for (QueueItem* entry : job.entries) {
            if (entry && !entry->replaced) {
                entry->state = state;
            }
        }
        queue.Notify();
    }

    CTransferQueue& queue;
    Job& job;
    // Set once the user answers for the remaining items, and used for every later question.
    std::optional<int> sticky;
    int result = platform::IdOk;
    std::mutex failureLock;
    std::wstring lastFailure;
};

// kept may be null: then nothing is written and every job gets a negative id.
CTransferQueue::CTransferQueue(platform::CSettingsStore& store, std::unique_ptr<CQueueStore> kept)
    : settings(store), db(std::move(kept)) {}

// The lock is released before the joins, because the end of Run takes it through CChange and would
// wait forever otherwise. Clearing the listener means no job that finishes now wakes anyone.
CTransferQueue::~CTransferQueue() {
    {
        std::lock_guard guard(lock);
        closing = true;
        listener = nullptr;
        for (auto& job : jobs) {
            job->cancel = true;
        }
    }
    for (auto& job : jobs) {
        if (job->thread.joinable()) {
            job->thread.join();
        }
    }
}

// Clearing wakePending lets the next change wake the new listener at once.
void CTransferQueue::SetListener(std::function<void()> wake) {
    std::lock_guard guard(lock);
    listener = std::move(wake);
    wakePending = false;
}

// After a wake, no further change calls the listener until this clears the flag.
void CTransferQueue::TakeWake() {
    std::lock_guard guard(lock);
    wakePending = false;
}

// Only a mark: the listener is called when the CChange that holds the lock ends.
void CTransferQueue::Notify() {
    notifyPending = true;
}

// Holds the queue lock from construction until its destructor releases it.
CTransferQueue::CChange::CChange(CTransferQueue& changed) : queue(changed), guard(changed.lock) {}

// The listener is copied and the flags are settled under the lock, then the lock is released
// before the call, so at most one wake is outstanding.
CTransferQueue::CChange::~CChange() {
    std::function<void()> wake;
    if (queue.notifyPending && !queue.wakePending && queue.listener) {
        queue.wakePending = true;
        wake = queue.listener;
    }
    queue.notifyPending = false;
    guard.unlock();
    // Outside the lock: the listener may read the queue.
    if (wake) {
        wake();
    }
}

// For example, 0 becomes 1 and 25 becomes 10. Schedule may start more waiting jobs at once.
void CTransferQueue::SetMaxRunning(int count) {
    std::lock_guard guard(lock);
    maxRunning = std::clamp(count, 1, 10);
    Schedule();
}

// Run reads these when it builds a transfer, so a change reaches only jobs that start later.
void CTransferQueue::SetConnections(int count, int tries, std::chrono::milliseconds firstPause) {
    std::lock_guard guard(lock);
    connections = std::max(count, 1);
    reconnectTries = std::max(tries, 0);
    reconnectPause = firstPause;
}

// Seconds since started, on the steady clock, cut to 32 bits. Ended uses it for endedAt and Prune
// compares against it.
std::uint32_t CTransferQueue::Now() const {
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started)
            .count());
}

// File items clear their slot in files and chosen entries clear theirs in entries, so CJobRun and
// Run's clean-up see null. Returns the iterator after the erased item.
std::list<QueueItem>::iterator CTransferQueue::EraseItem(std::list<QueueItem>::iterator item) {
    // Its job no longer reaches it.
    if (Job* job = JobOf(item->job)) {
        auto& slots = item->kind == QueueItem::Kind::File ? job->files : job->entries;
        if (static_cast<std::size_t>(item->index) < slots.size()) {
            slots[static_cast<std::size_t>(item->index)] = nullptr;
        }
    }
    ++layout;
    return items.erase(item);
}

// Items without a database row (id 0) are skipped.
void CTransferQueue::Persist(const QueueItem& item) {
    if (db && item.id != 0) {
        db->SetState(item);
    }
}

// A linear search; it gives null once the job has been erased.
CTransferQueue::Job* CTransferQueue::JobOf(std::int64_t id) const {
    for (const auto& job : jobs) {
        if (job->id == id) {
            return job.get();
        }
    }
    return nullptr;
}

std::int64_t CTransferQueue::Add(QueueRequest request) {
    CChange change(*this);
    return AddLocked(std::move(request));
}

// The caller holds the lock, as Add and Retry do.
std::int64_t CTransferQueue::AddLocked(QueueRequest request) {
    const std::int64_t id = MakeJob(std::move(request)).id;
    Schedule();
    Notify();
    return id;
}

CTransferQueue::Job& CTransferQueue::MakeJob(QueueRequest request) {
    auto job = std::make_unique<Job>();
    // One counter for every queue in the process, giving -1, -2 and so on.
    static std::atomic<std::int64_t> unstored{0};
    if (db) {
        job->id = db->AddJob(
            {0, request.site.label, request.mode, request.targetFolder, request.sourceFolder});
    }
    if (job->id == 0) {
        // Not kept: numbered below every kept job.
        job->id = --unstored;
    }
    const bool upload = request.mode == ModeUpload;
    for (const QueueEntry& entry : request.entries) {
        QueueItem item;
        item.job = job->id;
        // A folder counts no bytes toward Totals.
        item.size = entry.isDirectory ? 0 : entry.size;
        item.direction = request.mode;
        item.kind = entry.isDirectory ? QueueItem::Kind::ChosenFolder : QueueItem::Kind::ChosenFile;
        // Where the entry is and where it goes.
        const std::wstring target = upload ? JoinRemotePath(request.targetFolder, entry.target)
                                           : JoinLocalPath(request.targetFolder, entry.target);
        // An upload goes from local to remote and a download the other way. The target is joined
        // to targetFolder on the side it goes to.
        item.localPath = platform::ToUtf8(upload ? entry.source : target);
        item.remotePath = platform::ToUtf8(upload ? target : entry.source);
        item.index = static_cast<std::int32_t>(job->entries.size());
        // push_back on the std::list keeps the address of the back valid for the entries pointer.
        items.push_back(std::move(item));
        ++layout;
        job->entries.push_back(&items.back());
    }
    // Only a stored job (positive id) stores its items; negative ids never reach the database.
    if (db && job->id > 0) {
        db->AddItems(job->entries);
    }
    // The request is moved only after the loop above has read its entries.
    job->request = std::move(request);
    jobs.push_back(std::move(job));
    ++layout;
    return *jobs.back();
}

// The caller holds the lock. Waiting jobs start in the jobs' order until the running count reaches
// maxRunning. For example, with maxRunning 2, one job running and three waiting, only the first
// waiting job starts.
void CTransferQueue::Schedule() {
    if (closing) {
        return;
    }
    int running = 0;
    for (auto& job : jobs) {
        running += job->stage == Job::Stage::Running ? 1 : 0;
    }
    for (auto& job : jobs) {
        if (running >= maxRunning) {
            break;
        }
        if (job->stage != Job::Stage::Waiting) {
            continue;
        }
        job->stage = Job::Stage::Running;
        ++running;
        // Assigning to a std::thread that is still joinable would call std::terminate.
        if (job->thread.joinable()) {
            job->thread.join();
        }
        Job* started = job.get();
        // The raw Job pointer stays valid because Remove and Prune never erase a Running job.
        job->thread = std::thread([this, started] { Run(*started); });
    }
}

// Runs on the job's thread. Connecting and transferring happen without the queue lock, and only
// the ending is done under it.
void CTransferQueue::Run(Job& job) {
    CJobRun run(*this, job);
    bool connected = false;
    {
        // The connection is in its own scope, so it is gone before the ending below takes the
        // lock.
        CServerConnection connection(settings);
        // The status bar tells of the browser's connection, not of this one.
        connection.KeepOffStatusBar();
        // Nothing of a background job opens a box: what fails is said on
        // its items.
        connection.Client().SetFailureSink(
            [&run](const nsFTP::EngineFailure& failure) { run.NoteFailure(failure.text); });
        // The cancel flag is checked before connecting and again after.
        connected = !job.cancel && connection.ConnectToSite(job.request.site);
        if (connected && !job.cancel) {
            const bool upload = job.request.mode == ModeUpload;
            auto list = std::make_unique<TransferList>(&connection);
            for (const QueueEntry& entry : job.request.entries) {
                if (entry.source.empty()) {
                    continue; // removed while the job waited
                }
                // The directory attribute differs with the direction of the transfer.
                list->AddItem(entry.size,
                              entry.isDirectory ? (upload ? LocalDirectoryAttribute : 1) : 0,
                              entry.target, entry.source, entry.modified, entry.isLink ? 1 : 0);
            }
            if (job.request.carriesOn) {
                list->MarkFoldersListed();
            }
            TransferJob transfer{connection, std::move(list), job.request.targetFolder,
                                 job.request.mode, run};
            {
                // Copied under the lock because SetConnections may change them from another
                // thread.
                std::lock_guard guard(lock);
                transfer.connections = connections;
                transfer.reconnectTries = reconnectTries;
                transfer.reconnectPause = reconnectPause;
            }
            transfer.events = &run;
            transfer.failureSink = [](CJobFailures&) {};
            RunJob(transfer);
            connection.Quit();
        }
    }
    std::function<void(TransferMode, int, int)> ended;
    int done = 0;
    int failed = 0;
    {
        CChange change(*this);
        // What the job never came to: entries it could not plan, files it
        // did not reach.
        const std::wstring why =
            job.cancel   ? L""
            : !connected ? L"Could not log on to " + job.request.site.host +
                               (run.LastFailure().empty() ? L"." : L": " + run.LastFailure())
            : run.Result() == platform::IdCancel ? L""
                                                 : run.LastFailure();
        // Skips null slots, replaced entries and settled items. Every item left is written through
        // Persist.
        auto leave = [&](QueueItem* item) {
            if (!item || item->replaced || item->Settled()) {
                return;
            }
            if (why.empty()) {
                item->state = QueueState::Stopped;
            } else {
                item->state = QueueState::Failed;
                ++layout;
                item->reason = platform::ToUtf8(why);
                ++job.failed;
            }
            Persist(*item);
        };
        std::for_each(job.entries.begin(), job.entries.end(), leave);
        std::for_each(job.files.begin(), job.files.end(), leave);
        job.stage = Job::Stage::Ended;
        // Once nothing of the job is unfinished, its stored row is removed together with its
        // items.
        const bool anyLeft = std::any_of(items.begin(), items.end(), [&job](const QueueItem& i) {
            return i.job == job.id && !i.replaced && i.state != QueueState::Done;
        });
        if (db && !anyLeft && job.id > 0) {
            db->RemoveJob(job.id);
        }
        done = job.done;
        failed = job.failed;
        // Copied under the lock and called after it is released, with the counts taken there.
        ended = jobEnded;
        // The job is now Ended, so its running slot is free for the next waiting job.
        Schedule();
        Notify();
    }
    if (ended) {
        ended(job.request.mode, done, failed);
    }
}

// The pointers point into items and stay valid until that item is erased. Done and Stopped items
// appear on the page that is not the Failed one.
std::vector<const QueueItem*> CTransferQueue::Rows(bool failedPage) const {
    std::vector<const QueueItem*> rows;
    for (const QueueItem& item : items) {
        if (item.replaced) {
            continue;
        }
        if ((item.state == QueueState::Failed) == failedPage) {
            rows.push_back(&item);
        }
    }
    return rows;
}

std::wstring CTransferQueue::SiteOf(const QueueItem& item) const {
    const Job* job = JobOf(item.job);
    return job ? job->request.site.label : std::wstring();
}

// Failed items are only counted, and Stopped ones are left out. Moved bytes are capped per item,
// so a size of 100 with 150 moved counts as 100.
QueueTotals CTransferQueue::Totals() const {
    std::lock_guard guard(lock);
    QueueTotals totals;
    for (const QueueItem& item : items) {
        if (item.replaced) {
            continue;
        }
        if (item.state == QueueState::Failed) {
            ++totals.failed;
            continue;
        }
        if (item.state == QueueState::Stopped) {
            continue;
        }
        totals.bytes += item.size;
        totals.moved += std::min(item.moved, item.size);
        totals.filesLeft += item.state == QueueState::Done ? 0 : 1;
        totals.running += item.state == QueueState::Running ? 1 : 0;
    }
    return totals;
}

// Waiting jobs count as busy too.
bool CTransferQueue::Busy() const {
    std::lock_guard guard(lock);
    return std::any_of(jobs.begin(), jobs.end(),
                       [](const auto& job) { return job->stage != Job::Stage::Ended; });
}

int CTransferQueue::RunningJobs() const {
    std::lock_guard guard(lock);
    return static_cast<int>(std::count_if(jobs.begin(), jobs.end(), [](const auto& job) {
        return job->stage == Job::Stage::Running;
    }));
}

// Stops the whole job of each chosen item. A running job sees cancel, and the end of Run stops its
// items. A job still waiting ends here and never runs.
void CTransferQueue::Stop(const std::vector<const QueueItem*>& chosen) {
    CChange change(*this);
    for (const QueueItem* item : chosen) {
        Job* job = JobOf(item->job);
        if (!job) {
            continue;
        }
        job->cancel = true;
        if (job->stage == Job::Stage::Waiting) {
            // Never started: its items stop here.
            job->stage = Job::Stage::Ended;
            for (QueueItem& each : items) {
                if (each.job == job->id && !each.Settled()) {
                    each.state = QueueState::Stopped;
                    Persist(each);
                }
            }
        }
    }
    Schedule();
    Notify();
}

// Items are found by address, and those of a running job are skipped.
void CTransferQueue::Remove(const std::vector<const QueueItem*>& chosen) {
    CChange change(*this);
    for (const QueueItem* item : chosen) {
        Job* job = JobOf(item->job);
        // Not while its job may still touch it.
        if (job && job->stage == Job::Stage::Running) {
            continue;
        }
        auto found = std::find_if(items.begin(), items.end(),
                                  [item](const QueueItem& each) { return &each == item; });
        if (found == items.end()) {
            continue;
        }
        if (db && found->id != 0) {
            db->RemoveItem(found->id);
        }
        // An entry of a job still waiting is not fetched when it runs.
        const auto index = static_cast<std::size_t>(found->index);
        if (job && found->kind != QueueItem::Kind::File && job->stage == Job::Stage::Waiting &&
            index < job->request.entries.size()) {
            job->request.entries[index].source.clear();
        }
        EraseItem(found);
    }
    // A waiting job with nothing left goes.
    for (auto it = jobs.begin(); it != jobs.end();) {
        Job& job = **it;
        const bool empty = std::none_of(items.begin(), items.end(), [&job](const QueueItem& i) {
            return i.job == job.id && !i.replaced;
        });
        if (empty && job.stage != Job::Stage::Running) {
            if (db && job.id > 0) {
                db->RemoveJob(job.id);
            }
            // Joined before the Job is destroyed, since an Ended job's thread may still be
            // returning from Run.
            if (job.thread.joinable()) {
                job.thread.join();
            }
            it = jobs.erase(it);
        } else {
            ++it;
        }
    }
    Notify();
}

// Failed or Stopped items are grouped by job into one new request each, added under one CChange.
// Remove then takes the originals off the list, taking the lock itself.
void CTransferQueue::Retry(const std::vector<const QueueItem*>& chosen) {
    std::vector<const QueueItem*> again;
    {
        CChange change(*this);
        std::map<std::int64_t, QueueRequest> requests;
        for (const QueueItem* item : chosen) {
            const Job* job = JobOf(item->job);
            if (!job || job->stage == Job::Stage::Running ||
                (item->state != QueueState::Failed && item->state != QueueState::Stopped)) {
                continue;
            }
            auto [slot, fresh] = requests.try_emplace(job->id);
            QueueRequest& request = slot->second;
            if (fresh) {
                request.site = job->request.site;
                request.mode = job->request.mode;
                request.targetFolder = job->request.targetFolder;
                request.sourceFolder = job->request.sourceFolder;
                request.carriesOn = true;
            }
            const bool upload = request.mode == ModeUpload;
            const std::wstring local = platform::FromUtf8(item->localPath);
            const std::wstring remote = platform::FromUtf8(item->remotePath);
            QueueEntry entry;
            entry.size = item->size;
            entry.isDirectory = item->kind == QueueItem::Kind::ChosenFolder;
            entry.source = upload ? local : remote;
            // For example, a download into "/d" with local "/d/x/y.txt" gets target "x/y.txt", and
            // a local "/e/y.txt" gets just "y.txt".
            entry.target = PathBelow(request.targetFolder, upload ? remote : local);
            if (entry.target.empty()) {
                entry.target = NameOf(upload ? remote : local);
            }
            // An entry never planned asks its questions as it did.
            if (item->kind != QueueItem::Kind::File) {
                request.carriesOn = false;
            }
            request.entries.push_back(std::move(entry));
            again.push_back(item);
        }
        // The std::map gives the new jobs in ascending order of the old job ids.
        for (auto& [id, request] : requests) {
            AddLocked(std::move(request));
        }
    }
    Remove(again);
}

// Only a waiting job moves, and only past the nearest waiting job before it. Both the jobs' order
// and the block of its items on the list change.
void CTransferQueue::MoveUp(const QueueItem& item) {
    CChange change(*this);
    auto it = std::find_if(jobs.begin(), jobs.end(),
                           [&item](const auto& job) { return job->id == item.job; });
    if (it == jobs.end() || (*it)->stage != Job::Stage::Waiting) {
        return;
    }
    auto before = std::find_if(std::make_reverse_iterator(it), jobs.rend(),
                               [](const auto& job) { return job->stage == Job::Stage::Waiting; });
    if (before == jobs.rend()) {
        return;
    }
    const std::int64_t moved = (*it)->id;
    const std::int64_t other = (*before)->id;
    // The job goes before the other, in the jobs' order and on the list.
    jobs.splice(std::prev(before.base()), jobs, it);
    // Found before the moved items are taken out. The iterator stays valid because those items
    // belong to another job and a splice does not invalidate it.
    auto firstOther = std::find_if(items.begin(), items.end(),
                                   [other](const QueueItem& i) { return i.job == other; });
    std::list<QueueItem> taken;
    for (auto i = items.begin(); i != items.end();) {
        auto next = std::next(i);
        if (i->job == moved) {
            taken.splice(taken.end(), items, i);
        }
        i = next;
    }
    items.splice(firstOther, taken);
    ++layout;
    Notify();
}

// Moves the next waiting job up past this one, so it needs an item of that job. If there is none,
// nothing moves. The lock is released first because MoveUp takes it again.
void CTransferQueue::MoveDown(const QueueItem& item) {
    const QueueItem* next = nullptr;
    {
        std::lock_guard guard(lock);
        auto it = std::find_if(jobs.begin(), jobs.end(),
                               [&item](const auto& job) { return job->id == item.job; });
        if (it == jobs.end() || (*it)->stage != Job::Stage::Waiting) {
            return;
        }
        auto after = std::find_if(std::next(it), jobs.end(), [](const auto& job) {
            return job->stage == Job::Stage::Waiting;
        });
        if (after == jobs.end()) {
            return;
        }
        const std::int64_t other = (*after)->id;
        auto found = std::find_if(items.begin(), items.end(),
                                  [other](const QueueItem& i) { return i.job == other; });
        next = found == items.end() ? nullptr : &*found;
    }
    if (next) {
        MoveUp(*next);
    }
}

// With 0, every Done item goes whatever its age.
void CTransferQueue::ClearFinished() {
    Prune(0);
}

// Done items that ended at least keepSeconds ago go, and so do replaced entries; a negative
// keepSeconds counts as 0. For example, keepSeconds 60 and endedAt 100 keep the item at now 159
// and erase it at 160.
void CTransferQueue::Prune(int keepSeconds) {
    CChange change(*this);
    const std::uint32_t now = Now();
    bool changed = false;
    for (auto it = items.begin(); it != items.end();) {
        const bool old = it->state == QueueState::Done &&
                         it->endedAt + static_cast<std::uint32_t>(std::max(keepSeconds, 0)) <= now;
        if (old || it->replaced) {
            it = EraseItem(it);
            changed = true;
        } else {
            ++it;
        }
    }
    // Jobs that ended with nothing left on the list go.
    for (auto it = jobs.begin(); it != jobs.end();) {
        Job& job = **it;
        const bool empty = std::none_of(items.begin(), items.end(),
                                        [&job](const QueueItem& i) { return i.job == job.id; });
        if (empty && job.stage == Job::Stage::Ended) {
            if (job.thread.joinable()) {
                job.thread.join();
            }
            it = jobs.erase(it);
        } else {
            ++it;
        }
    }
    if (changed) {
        Notify();
    }
}

// Without a database the result is empty. Every stored item counts except the failed ones.
CTransferQueue::Left CTransferQueue::LeftFromLastTime() const {
    Left left;
    if (!db) {
        return left;
    }
    left.jobs = db->Jobs();
    for (const QueueItem& item : db->Items()) {
        left.items += item.state == QueueState::Failed ? 0 : 1;
    }
    return left;
}

void CTransferQueue::ForgetLeft() {
    if (db) {
        db->Clear();
    }
}

// The database is cleared before the jobs are rebuilt. MakeJob then stores each rebuilt job and
// its items again under new ids.
void CTransferQueue::ResumeLeft(
    const std::function<std::optional<Site>(const std::wstring&)>& siteOf) {
    if (!db) {
        return;
    }
    const std::vector<StoredJob> stored = db->Jobs();
    const std::vector<QueueItem> kept = db->Items();
    db->Clear();
    CChange change(*this);
    for (const StoredJob& old : stored) {
        QueueRequest request;
        request.mode = old.mode;
        request.targetFolder = old.targetFolder;
        request.sourceFolder = old.sourceFolder;
        request.site.label = old.site;
        const std::optional<Site> site = siteOf(old.site);
        if (site) {
            request.site = *site;
        }
        const bool upload = old.mode == ModeUpload;
        // A job that was planned goes on with its files, without asking
        // again; one that was not is planned again from what was chosen.
        request.carriesOn = std::any_of(kept.begin(), kept.end(), [&old](const QueueItem& item) {
            return item.job == old.id && item.kind == QueueItem::Kind::File;
        });
        // What failed last time stays failed (Retry sends it), and so does
        // everything of a site that is gone.
        QueueRequest failed = request;
        std::vector<std::string> reasons;
        const std::string siteGone =
            platform::ToUtf8(L"The site \"" + old.site + L"\" is no longer in the Site Manager.");
        for (const QueueItem& item : kept) {
            if (item.job != old.id || item.state == QueueState::Done ||
                (request.carriesOn && item.kind != QueueItem::Kind::File)) {
                continue;
            }
            const std::wstring local = platform::FromUtf8(item.localPath);
            const std::wstring remote = platform::FromUtf8(item.remotePath);
            QueueEntry entry;
            entry.size = item.size;
            entry.isDirectory = item.kind == QueueItem::Kind::ChosenFolder;
            entry.source = upload ? local : remote;
            entry.target = PathBelow(request.targetFolder, upload ? remote : local);
            if (entry.target.empty()) {
                entry.target = NameOf(upload ? remote : local);
            }
            // A site that siteOf no longer finds sends every item to the failed job with the
            // siteGone reason. Otherwise only items that were Failed go there, keeping their
            // reason.
            if (!site || item.state == QueueState::Failed) {
                failed.entries.push_back(std::move(entry));
                reasons.push_back(site ? item.reason : siteGone);
            } else {
                request.entries.push_back(std::move(entry));
            }
        }
        if (!request.entries.empty()) {
            MakeJob(std::move(request));
        }
        if (!failed.entries.empty()) {
            // On the Failed page, never run.
            Job& job = MakeJob(std::move(failed));
            // Ended, so Schedule never starts it. Its items become File items so that EraseItem
            // clears the right slots. reasons[i] lines up with files[i] because both were filled
            // in the same order.
            job.stage = Job::Stage::Ended;
            job.files = std::move(job.entries);
            job.entries.clear();
            for (std::size_t i = 0; i < job.files.size(); ++i) {
                QueueItem& item = *job.files[i];
                item.kind = QueueItem::Kind::File;
                item.state = QueueState::Failed;
                item.reason = reasons[i];
                Persist(item);
            }
        }
    }
    // Starts the rebuilt jobs, as far as maxRunning allows.
    Schedule();
    Notify();
}

// After this, Schedule starts nothing, even when a job ends. Only running jobs are cancelled,
// waiting jobs stay Waiting, and nothing is joined or notified here.
void CTransferQueue::StopAll() {
    std::lock_guard guard(lock);
    closing = true;
    for (auto& job : jobs) {
        if (job->stage == Job::Stage::Running) {
            job->cancel = true;
        }
    }
}
