// Transfers in the background: jobs on connections of their own, a few at a
// time, each file an item with its state; failures kept with their reason
// and sent again by Retry; the replace question asked once for a job when
// the user says so; and the queue kept in SQLite so that what a run left is
// gone on with, from the parts it left, by the next.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>

#include "platform/MessageService.h"
#include "platform/TextCodec.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TransferFixture.h"
#include "transfer/queue/TransferQueue.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// Runs until the queue has nothing running or waiting (at most timeoutMs).
bool WaitIdle(const CTransferQueue& queue, int timeoutMs = 60000) {
    // Polls Busy every 20 ms against a steady-clock deadline, so a queue that never settles makes
    // the caller fail instead of hanging.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (queue.Busy()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Copies the fields the tests check, so they can still be read once the queue's lock is released.
struct Row {
    std::string local;
    std::string remote;
    QueueState state;
    std::string reason;
};

// failedPage selects the page of failed items instead of the main list.
std::vector<Row> RowsOf(const CTransferQueue& queue, bool failedPage) {
    std::vector<Row> rows;
    // Rows hands out pointers into the queue's own items, so they are copied only while the guard
    // holds the lock.
    auto guard = queue.Lock();
    for (const QueueItem* item : queue.Rows(failedPage)) {
        rows.push_back({item->localPath, item->remotePath, item->state, item->reason});
    }
    return rows;
}

// The source is folder, "/" and name, and the target is the bare name; with an empty folder the
// source becomes "/name" at the server root.
QueueEntry Remote(const std::wstring& folder, const std::wstring& name, bool isFolder = false,
                  std::int64_t size = 0) {
    QueueEntry entry;
    entry.source = folder + L"/" + name;
    entry.target = name;
    entry.isDirectory = isFolder;
    entry.size = size;
    return entry;
}

} // namespace

TEST(QueueStore, KeepsJobsAndItemsPrivatelyAndWithoutPasswords) {
    CTempDir dir;
    const fs::path path = dir / "data/PellixFTP/queue.sqlite3";
    std::wstring error;
    std::int64_t job = 0;
    {
        auto store = CQueueStore::Open(path, error);
        ASSERT_TRUE(store) << platform::ToUtf8(error);
        // The fourth field comes back as targetFolder below; AddJob returns the new job's id,
        // which is positive.
        job = store->AddJob({0, L"My site", ModeDownload, L"/home/u/in", L"/pub"});
        ASSERT_GT(job, 0);
        QueueItem a;
        a.job = job;
        a.localPath = "/home/u/in/a.bin";
        a.remotePath = "/pub/a.bin";
        a.size = 10;
        QueueItem b = a;
        b.localPath = "/home/u/in/b.bin";
        b.remotePath = "/pub/b.bin";
        // AddItems writes the new ids back into a and b.
        ASSERT_TRUE(store->AddItems({&a, &b}));
        EXPECT_GT(a.id, 0);
        // b is saved as failed, with a server reply as its reason; a is saved as done, so only b
        // is read back after reopening.
        b.state = QueueState::Failed;
        b.reason = "550 No such file.";
        EXPECT_TRUE(store->SetState(b));
        a.state = QueueState::Done;
        EXPECT_TRUE(store->SetState(a)) << "a done item leaves";
    }
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // Masking with 0777 keeps the permission bits only: the file must be readable and writable by
    // its owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    auto store = CQueueStore::Open(path, error);
    ASSERT_TRUE(store);
    const auto jobs = store->Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].site, L"My site");
    EXPECT_EQ(jobs[0].targetFolder, L"/home/u/in");
    const auto items = store->Items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].remotePath, "/pub/b.bin");
    EXPECT_EQ(items[0].state, QueueState::Failed);
    EXPECT_EQ(items[0].reason, "550 No such file.");
    sqlite3* db = nullptr;
    // Opening the file with SQLite directly shows the store left it in write-ahead-log mode; that
    // is also why a later test searches the -wal file.
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* mode = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &mode, nullptr);
    ASSERT_EQ(sqlite3_step(mode), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(mode, 0)), "wal");
    sqlite3_finalize(mode);
    sqlite3_close(db);

    // Something else under the name is refused plainly.
    WriteBytes(dir / "not-a-queue", std::string(4096, 'x'));
    EXPECT_FALSE(CQueueStore::Open(dir / "not-a-queue", error));
    EXPECT_NE(error.find(L"not-a-queue"), std::wstring::npos) << platform::ToUtf8(error);
}

class TransferQueueTest : public RealServerTest {
protected:
    void SetUp() override {
        RealServerTest::SetUp();
        for (const char* folder : {"one", "two"}) {
            for (int i = 0; i < 3; ++i) {
                // Each of one and two holds three files of 50000, 51000 and 52000 random bytes,
                // seeded from the name length plus the index; content keeps them to compare after
                // download.
                const std::string name = std::string(folder) + "/f" + std::to_string(i) + ".bin";
                content[name] =
                    RandomContent(50000 + i * 1000, static_cast<unsigned>(name.size() + i));
                WriteBytes(server->Root() / name, content[name]);
            }
        }
        server->HandOver(server->Root());
        fs::create_directories(local / "in");
    }
    std::unique_ptr<CTransferQueue> MakeQueue(bool kept = true) {
        std::wstring error;
        // With kept false the queue has no store, so nothing it does outlives it.
        auto db = kept ? CQueueStore::Open(local / "queue.sqlite3", error) : nullptr;
        auto queue = std::make_unique<CTransferQueue>(store, std::move(db));
        queue->SetConnections(2, 2, std::chrono::milliseconds(100));
        return queue;
    }
    QueueRequest Download(std::vector<QueueEntry> entries) {
        QueueRequest request;
        // Every request downloads from the server root into local/in, using the test server's
        // site; only the entries differ.
        request.site = TrustedTestServerSite(*server, GetParam());
        request.mode = ModeDownload;
        request.targetFolder = (local / "in").wstring();
        request.sourceFolder = L"/";
        request.entries = std::move(entries);
        return request;
    }
    void ExpectArrived(const std::string& name) {
        EXPECT_TRUE(ReadBytes(local / "in" / name) == content[name]) << name << " differs";
    }

    CTempDir local;
    platform::CSettingsStore store{local / ".settings.reg"};
    std::map<std::string, std::string> content;
};

TEST_P(TransferQueueTest, JobsRunAFewAtATimeOnConnectionsOfTheirOwn) {
    auto queue = MakeQueue();
    // With one job at a time, the second and third jobs wait, which gives the test time to take an
    // item off the third.
    queue->SetMaxRunning(1);
    std::atomic<int> mostRunning{0};
    // The listener calls TakeWake, then records the highest RunningJobs it has seen, which must
    // stay at 1.
    queue->SetListener([&] {
        queue->TakeWake();
        mostRunning = std::max(mostRunning.load(), queue->RunningJobs());
    });
    std::vector<std::tuple<TransferMode, int, int>> ended;
    std::mutex endedLock;
    // ended is guarded by endedLock because jobs run on connections of their own and may end away
    // from the test's thread.
    queue->SetJobEnded([&](TransferMode mode, int done, int failed) {
        std::lock_guard guard(endedLock);
        ended.emplace_back(mode, done, failed);
    });
    const std::size_t statusBefore = f.statusBar.Texts().size();
    queue->Add(Download({Remote(L"", L"one", true)}));
    queue->Add(Download({Remote(L"", L"two", true)}));
    // A file taken off a waiting job is not fetched when it runs.
    auto third = Download(
        {Remote(L"/one", L"f1.bin", false, 51000), Remote(L"/one", L"f2.bin", false, 52000)});
    // The third job fetches into local/third, so its f1.bin does not overwrite the first job's
    // in/one/f1.bin.
    third.targetFolder = (local / "third").wstring();
    fs::create_directories(local / "third");
    queue->Add(std::move(third));
    EXPECT_EQ(queue->RunningJobs(), 1) << "the others wait";
    {
        auto guard = queue->Lock();
        const auto rows = queue->Rows(false);
        // Rows keep the order they were added in, so the last row is the third job's second file.
        const QueueItem* removed = rows.back();
        ASSERT_EQ(removed->remotePath, "/one/f2.bin");
        // The lock is held only while reading the row; it is dropped before Remove is called.
        guard.unlock();
        queue->Remove({removed});
    }
    ASSERT_TRUE(WaitIdle(*queue));
    for (const auto& [name, bytes] : content) {
        ExpectArrived(name);
    }
    EXPECT_TRUE(ReadBytes(local / "third/f1.bin") == content["one/f1.bin"]);
    EXPECT_FALSE(fs::exists(local / "third/f2.bin")) << "removed while it waited";
    EXPECT_EQ(mostRunning.load(), 1);
    const auto rows = RowsOf(*queue, false);
    // Three files of one, three of two and the third job's f1.bin give 7 rows; the removed f2.bin
    // has none.
    ASSERT_EQ(rows.size(), 7u) << "each file an item";
    for (const Row& row : rows) {
        EXPECT_EQ(row.state, QueueState::Done) << row.local;
    }
    EXPECT_TRUE(RowsOf(*queue, true).empty());
    EXPECT_EQ(ended.size(), 3u);
    // The first job to end is the first one added, with its three files done and none failed.
    EXPECT_EQ(ended[0], std::make_tuple(ModeDownload, 3, 0));
    EXPECT_TRUE(f.messages.Texts().empty()) << "no box from a background job";
    EXPECT_EQ(f.statusBar.Texts().size(), statusBefore)
        << "the status bar tells of the browser's connection only";
    // Done items leave the database at once and the list a while later.
    EXPECT_TRUE(queue->LeftFromLastTime().jobs.empty());
    // With 0 as its argument, Prune takes every done row off the list at once.
    queue->Prune(0);
    EXPECT_TRUE(RowsOf(*queue, false).empty());
}

TEST_P(TransferQueueTest, AFailedFileIsKeptWithItsReasonAndRetryFetchesIt) {
    auto queue = MakeQueue();
    // One file exists and one does not, so the job ends with one item done and one failed.
    queue->Add(Download(
        {Remote(L"/one", L"f0.bin", false, 50000), Remote(L"/one", L"missing.bin", false, 10)}));
    ASSERT_TRUE(WaitIdle(*queue));
    EXPECT_TRUE(ReadBytes(local / "in/f0.bin") == content["one/f0.bin"]);
    const auto failed = RowsOf(*queue, true);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].remote, "/one/missing.bin");
    EXPECT_EQ(failed[0].state, QueueState::Failed);
    // The reason carries the server's reply and is checked only for 55, so any 55x code passes.
    EXPECT_NE(failed[0].reason.find("55"), std::string::npos) << failed[0].reason;
    EXPECT_EQ(queue->Totals().failed, 1);
    EXPECT_EQ(queue->LeftFromLastTime().jobs.size(), 1u) << "a failed item is kept";

    content["one/missing.bin"] = "here now";
    WriteBytes(server->Root() / "one/missing.bin", content["one/missing.bin"]);
    server->HandOver(server->Root() / "one/missing.bin");
    {
        auto guard = queue->Lock();
        const auto rows = queue->Rows(true);
        guard.unlock();
        // Retry gets the failed rows read under the lock and queues them again; the file now
        // exists, so the second run fetches it.
        queue->Retry(rows);
    }
    ASSERT_TRUE(WaitIdle(*queue));
    EXPECT_TRUE(RowsOf(*queue, true).empty());
    EXPECT_EQ(ReadBytes(local / "in/missing.bin"), "here now");
}

TEST_P(TransferQueueTest, TheReplaceQuestionIsAskedForTheJobAndItsAnswerHoldsForTheRest) {
    auto queue = MakeQueue(false);
    fs::create_directories(local / "in/one");
    // Every file the job would fetch already exists locally, holding mine.
    for (int i = 0; i < 3; ++i) {
        WriteBytes(local / "in/one" / ("f" + std::to_string(i) + ".bin"), "mine");
    }
    std::vector<std::wstring> asked;
    queue->SetQuestion([&](const std::wstring& site, bool, const std::wstring& name,
                           const std::wstring&, const std::wstring&, bool) {
        asked.push_back(site + L": " + name);
        // The answer is Skip with its second field true; with it, at most two questions come for
        // the folder and its three files, and no local file is replaced.
        return QueueAnswer{platform::IdSkip, true};
    });
    queue->Add(Download({Remote(L"", L"one", true)}));
    ASSERT_TRUE(WaitIdle(*queue));
    ASSERT_GE(asked.size(), 1u);
    // rfind from position 0 tests for a prefix: the question must begin with the site label test.
    EXPECT_EQ(asked[0].rfind(L"test: ", 0), 0u) << "the question names the site";
    EXPECT_LE(asked.size(), 2u) << "the folder, then its files once for all";
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ReadBytes(local / "in/one" / ("f" + std::to_string(i) + ".bin")), "mine");
    }
}

// Waiting jobs change places with Move Up, and a stopped one never runs.
TEST_P(TransferQueueTest, WaitingJobsMoveAndStopBeforeTheyRun) {
    server = CTestFtpServer::Start(GetParam(), 400000);
    // slow.bin, 1 MiB, keeps the first job running while the waiting jobs are rearranged.
    WriteBytes(server->Root() / "slow.bin", RandomContent(1 << 20, 3));
    for (const char* name : {"b.bin", "c.bin", "d.bin", "e.bin"}) {
        WriteBytes(server->Root() / name, name);
    }
    server->HandOver(server->Root());
    auto queue = MakeQueue(false);
    queue->SetMaxRunning(1);
    std::vector<int> endedWith;
    std::mutex endedLock;
    queue->SetJobEnded([&](TransferMode, int done, int) {
        std::lock_guard guard(endedLock);
        endedWith.push_back(done);
    });
    queue->Add(Download({Remote(L"", L"slow.bin", false, 1 << 20)}));
    queue->Add(Download({Remote(L"", L"b.bin", false, 5)}));
    queue->Add(Download({Remote(L"", L"c.bin", false, 5), Remote(L"", L"d.bin", false, 5)}));
    queue->Add(Download({Remote(L"", L"e.bin", false, 5)}));
    {
        auto guard = queue->Lock();
        const auto rows = queue->Rows(false);
        // The five rows are slow, b, c, d and e, in the order added; c and d belong to one job.
        ASSERT_EQ(rows.size(), 5u);
        const QueueItem* c = rows[2];
        const QueueItem* e = rows[4];
        guard.unlock();
        // Moving c moves its whole job, c and d, ahead of b's job, while slow.bin's running job
        // stays first; e's job is stopped before it starts.
        queue->MoveUp(*c);
        queue->Stop({e});
    }
    std::vector<std::string> order;
    for (const Row& row : RowsOf(*queue, false)) {
        order.push_back(row.remote);
    }
    EXPECT_EQ(order,
              (std::vector<std::string>{"/slow.bin", "/c.bin", "/d.bin", "/b.bin", "/e.bin"}));
    ASSERT_TRUE(WaitIdle(*queue));
    // slow's job ends with 1 done, the moved job with 2, then b's job with 1; the stopped job
    // never reports an end, so there are three entries.
    EXPECT_EQ(endedWith, (std::vector<int>{1, 2, 1})) << "the moved job ran before the other";
    EXPECT_EQ(ReadBytes(local / "in/d.bin"), "d.bin");
    EXPECT_FALSE(fs::exists(local / "in/e.bin")) << "the stopped job ran";
    EXPECT_EQ(RowsOf(*queue, false).back().state, QueueState::Stopped);
}

// What a run left (the program stopped mid-file) is gone on with by the
// next, from the part it left.
TEST_P(TransferQueueTest, WorkLeftByOneRunIsGoneOnWithByTheNext) {
    server = CTestFtpServer::Start(GetParam(), 400000);
    const std::string big = RandomContent(3 << 20, 5);
    WriteBytes(server->Root() / "big.bin", big);
    server->HandOver(server->Root());
    {
        auto queue = MakeQueue();
        queue->Add(
            Download({Remote(L"", L"big.bin", false, static_cast<std::int64_t>(big.size()))}));
        // Waits up to 20 s for at least 500000 bytes to move, so the queue is destroyed at the
        // closing brace with the file only partly written.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (queue->Totals().moved < 500000 && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_GE(queue->Totals().moved, 500000);
        // The program ends with the file under way.
    }
    EXPECT_TRUE(fs::exists(local / "in/.big.bin.pellix-part")) << "the part stays";
    // The database names the site by its label; its password is nowhere in it.
    for (const char* file : {"queue.sqlite3", "queue.sqlite3-wal"}) {
        // Both the database and its write-ahead log are searched for the password as raw bytes.
        EXPECT_EQ(ReadBytes(local / file).find(server->Password()), std::string::npos) << file;
    }
    auto queue = MakeQueue();
    const auto left = queue->LeftFromLastTime();
    EXPECT_EQ(left.items, 1);
    ASSERT_EQ(left.jobs.size(), 1u);
    EXPECT_EQ(left.jobs[0].site, L"test");
    const std::size_t commandsBefore = server->Commands().size();
    // The store keeps only the label, so this lookup maps it back to a full site; any other label
    // gets no site.
    queue->ResumeLeft([&](const std::wstring& label) -> std::optional<Site> {
        if (label != L"test") {
            return std::nullopt;
        }
        return TrustedTestServerSite(*server, GetParam());
    });
    ASSERT_TRUE(WaitIdle(*queue, 90000));
    EXPECT_TRUE(RowsOf(*queue, true).empty());
    EXPECT_TRUE(ReadBytes(local / "in/big.bin") == big) << "the file differs";
    const auto commands = server->Commands();
    // Only commands from the resumed run are searched, from commandsBefore on; a REST with a
    // nonzero offset shows the download went on from the part instead of starting over.
    EXPECT_TRUE(
        std::any_of(commands.begin() + static_cast<std::ptrdiff_t>(commandsBefore), commands.end(),
                    [](const std::string& c) { return c.rfind("REST ", 0) == 0 && c != "REST 0"; }))
        << "went on from the part";
    // Once the resumed file is done, nothing is left for a later run.
    EXPECT_TRUE(queue->LeftFromLastTime().jobs.empty());
}

// A program killed (SIGKILL) in the middle of a file: its queue database
// and the part it was writing carry the work to the next run.
TEST_P(TransferQueueTest, AQueueKilledMidFileIsGoneOnWithByTheNextRun) {
    server = CTestFtpServer::Start(GetParam(), 400000);
    const std::string big = RandomContent(3 << 20, 9);
    WriteBytes(server->Root() / "big.bin", big);
    server->HandOver(server->Root());
    const fs::path part = local / "in/.big.bin.pellix-part";
    {
        // A separate process runs the queue with the store path, a settings file, the server's
        // address, port and login, the remote file, its size and the target folder, logging to
        // child.log.
        CChildProcess child({PELLIX_QUEUE_CHILD, (local / "queue.sqlite3").string(),
                             (local / "child.reg").string(), "127.0.0.1",
                             std::to_string(server->Port()), server->User(), server->Password(),
                             "/big.bin", std::to_string(big.size()), (local / "in").string()},
                            local / "child.log");
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The size of the part so far (0 while there is none).
        auto written = [&part] {
            std::error_code missing;
            const std::uintmax_t size = fs::file_size(part, missing);
            return missing ? std::uintmax_t{0} : size;
        };
        // Waits up to 20 s for 600000 bytes in the part, so the child is killed with data already
        // on disk.
        while (written() < 600000 && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_GE(written(), 600000u) << ReadBytes(local / "child.log");
        // SIGKILL gives the child no chance to close the store or the part, so only what was
        // already written carries over.
        ASSERT_EQ(::kill(child.Pid(), SIGKILL), 0);
    }
    ASSERT_TRUE(fs::exists(part)) << "the part stays";
    auto queue = MakeQueue();
    // The child's store holds the one unfinished item.
    EXPECT_EQ(queue->LeftFromLastTime().items, 1);
    const std::size_t commandsBefore = server->Commands().size();
    // Only one job was left, so every label maps to the test site here.
    queue->ResumeLeft([&](const std::wstring&) -> std::optional<Site> {
        return TrustedTestServerSite(*server, GetParam());
    });
    ASSERT_TRUE(WaitIdle(*queue, 90000));
    EXPECT_TRUE(RowsOf(*queue, true).empty());
    EXPECT_TRUE(ReadBytes(local / "in/big.bin") == big) << "the file differs";
    const auto commands = server->Commands();
    EXPECT_TRUE(
        std::any_of(commands.begin() + static_cast<std::ptrdiff_t>(commandsBefore), commands.end(),
                    [](const std::string& c) { return c.rfind("REST ", 0) == 0 && c != "REST 0"; }))
        << "went on from the part";
}

PELLIX_FOR_EACH_SERVER(TransferQueueTest);
