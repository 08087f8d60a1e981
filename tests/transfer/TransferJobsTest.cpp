// The four jobs against real servers, through the dialog core as the
// progress dialog runs them.

#include <gtest/gtest.h>

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/TextCodec.h"
#include "tests/support/TransferFixture.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// A tree with nested folders, an empty folder, and files at every level.
void MakeTree(const fs::path& root) {
    WriteBytes(root / "top/a.txt", RandomContent(3000, 1));
    WriteBytes(root / "top/sub/b.bin", RandomContent(70000, 2));
    WriteBytes(root / "top/sub/deep/c.bin", RandomContent(1, 3));
    fs::create_directories(root / "top/empty");
    WriteBytes(root / "single.bin", RandomContent(200000, 4));
}

void ExpectSameFiles(const fs::path& a, const fs::path& b) {
    for (const char* file : {"top/a.txt", "top/sub/b.bin", "top/sub/deep/c.bin", "single.bin"}) {
        ASSERT_TRUE(fs::exists(b / file)) << file;
        EXPECT_TRUE(ReadBytes(a / file) == ReadBytes(b / file)) << file << " differs";
    }
}

std::vector<std::wstring> Texts(ClientFixture& f) {
    return f.messages.Texts();
}

} // namespace

class TransferJobs : public TransferTest {};

TEST_P(TransferJobs, UploadsAndDownloadsATreeByteIdentically) {
    MakeTree(local.Path() / "src");
    fs::create_directories(server->Root() / "in");
    HandOver();
    auto list = NewList();
    AddLocal(*list, local / "src/top");
    AddLocal(*list, local / "src/single.bin");
    EXPECT_EQ(Run(std::move(list), L"/in", ModeUpload), platform::IdOk);
    EXPECT_EQ(window.workerResult, platform::IdOk);
    EXPECT_TRUE(Texts(f).empty()) << testing::PrintToString(Texts(f));
    ExpectSameFiles(local / "src", server->Root() / "in");
    EXPECT_TRUE(fs::is_directory(server->Root() / "in/top/empty")) << "empty folders arrive too";
    EXPECT_EQ(window.barPosition, window.barRange);
    EXPECT_EQ(window.barRange, 3000u + 70000 + 1 + 200000);
    EXPECT_EQ(window.countText, L"Uploading 266 Kb of 266 Kb");

    fs::create_directories(local / "dst");
    list = NewList();
    AddRemote(*list, connection, L"/in", {L"top", L"single.bin"});
    window.Reset();
    EXPECT_EQ(Run(std::move(list), (local / "dst").wstring(), ModeDownload), platform::IdOk);
    EXPECT_TRUE(Texts(f).empty()) << testing::PrintToString(Texts(f));
    ExpectSameFiles(local / "src", local / "dst");
    EXPECT_TRUE(fs::is_directory(local / "dst/top/empty"));
    EXPECT_EQ(window.countText, L"Downloading 266 Kb of 266 Kb");
    for (const auto& entry : fs::recursive_directory_iterator(local / "dst")) {
        EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos)
            << "a part file was left behind: " << entry.path();
    }
}

// What a broken transfer left, the server's start of a file or the local
// part of one, is gone on from with Resume, and the file ends whole.
// A tree past the plan's budget is not planned further without the user's
// word: Cancel ends the job with nothing moved; OK goes on.
TEST_P(TransferJobs, ATreePastThePlanBudgetAsksFirst) {
    MakeTree(server->Root() / "in");
    HandOver();
    fs::create_directories(local / "dst");
    for (int answer : {platform::IdCancel, platform::IdOk}) {
        SCOPED_TRACE(answer == platform::IdOk ? "OK" : "Cancel");
        f.messages.Clear();
        f.messages.QueueAnswer(answer);
        auto list = NewList();
        AddRemote(*list, connection, L"/in", {L"top"});
        list->budget.files = 1;
        window.Reset();
        EXPECT_EQ(Run(std::move(list), (local / "dst").wstring(), ModeDownload), answer);
        const auto texts = Texts(f);
        ASSERT_EQ(texts.size(), 1u) << testing::PrintToString(texts);
        EXPECT_NE(texts[0].find(L"Go on listing the folders?"), std::wstring::npos);
        EXPECT_EQ(fs::exists(local / "dst/top"), answer == platform::IdOk);
    }
    for (const char* file : {"top/a.txt", "top/sub/b.bin", "top/sub/deep/c.bin"}) {
        EXPECT_TRUE(ReadBytes(server->Root() / "in" / file) == ReadBytes(local / "dst" / file))
            << file;
    }
}

TEST_P(TransferJobs, ResumeGoesOnFromWhatABrokenTransferLeft) {
    const std::string content = RandomContent(300000, 9);
    WriteBytes(local / "up.bin", content);
    WriteBytes(server->Root() / "up.bin", content.substr(0, 120000));
    WriteBytes(server->Root() / "down.bin", content);
    fs::create_directories(local / "dst");
    WriteBytes(local / "dst/.down.bin.pellix-part", content.substr(0, 70000));
    HandOver();
    server->HandOver(server->Root() / "up.bin");
    server->HandOver(server->Root() / "down.bin");

    auto list = NewList();
    AddLocal(*list, local / "up.bin");
    window.answers = {platform::IdResume};
    EXPECT_EQ(Run(std::move(list), L"/", ModeUpload), platform::IdOk)
        << testing::PrintToString(Texts(f));
    ASSERT_EQ(window.questions.size(), 1u);
    EXPECT_TRUE(window.questions[0].offerResume);
    EXPECT_TRUE(ReadBytes(server->Root() / "up.bin") == content) << "upload differs";
    EXPECT_EQ(window.barPosition, content.size());

    list = NewList();
    AddRemote(*list, connection, L"/", {L"down.bin"});
    window.Reset();
    window.answers = {platform::IdResume};
    EXPECT_EQ(Run(std::move(list), (local / "dst").wstring(), ModeDownload), platform::IdOk)
        << testing::PrintToString(Texts(f));
    ASSERT_EQ(window.questions.size(), 1u);
    EXPECT_TRUE(window.questions[0].offerResume);
    EXPECT_TRUE(ReadBytes(local / "dst/down.bin") == content) << "download differs";
    EXPECT_FALSE(fs::exists(local / "dst/.down.bin.pellix-part"));
    if (GetParam() == ServerKind::Pyftpdlib) {
        const auto commands = server->Commands();
        EXPECT_NE(std::find(commands.begin(), commands.end(), "REST 120000"), commands.end());
        EXPECT_NE(std::find(commands.begin(), commands.end(), "REST 70000"), commands.end());
    }
}

TEST_P(TransferJobs, AFolderThatHoldsOnlyFoldersArrivesBothWays) {
    WriteBytes(local / "only/sub/deeper/x.txt", "x");
    WriteBytes(local / "later.txt", "later");
    auto list = NewList();
    AddLocal(*list, local / "only");
    AddLocal(*list, local / "later.txt");
    EXPECT_EQ(Run(std::move(list), L"/", ModeUpload), platform::IdOk);
    EXPECT_TRUE(Texts(f).empty()) << testing::PrintToString(Texts(f));
    EXPECT_EQ(ReadBytes(server->Root() / "only/sub/deeper/x.txt"), "x");
    EXPECT_EQ(ReadBytes(server->Root() / "later.txt"), "later");

    list = NewList();
    AddRemote(*list, connection, L"/", {L"only"});
    window.Reset();
    EXPECT_EQ(Run(std::move(list), (local / "down").wstring(), ModeDownload), platform::IdOk);
    EXPECT_TRUE(Texts(f).empty()) << testing::PrintToString(Texts(f));
    EXPECT_EQ(ReadBytes(local / "down/only/sub/deeper/x.txt"), "x");
}

TEST_P(TransferJobs, DeletesATreeContentsFirst) {
    WriteBytes(server->Root() / "A/F", "f");
    WriteBytes(server->Root() / "A/B/G", "g");
    WriteBytes(server->Root() / "keep", "k");
    HandOver();
    auto list = NewList();
    AddRemote(*list, connection, L"/", {L"A"});
    EXPECT_EQ(Run(std::move(list), L"/", ModeDelete), platform::IdOk);
    EXPECT_TRUE(Texts(f).empty()) << testing::PrintToString(Texts(f));
    EXPECT_FALSE(fs::exists(server->Root() / "A"));
    EXPECT_TRUE(fs::exists(server->Root() / "keep"));
    EXPECT_EQ(window.countText, L"Deleting 4 of 4");
    EXPECT_EQ(window.barPosition, 3u);
    EXPECT_EQ(window.pathTexts.back(), L"/A");
}

TEST_P(TransferJobs, MovesItemsIntoAnotherFolder) {
    WriteBytes(server->Root() / "m/file.txt", "moved");
    WriteBytes(server->Root() / "dir/inner.txt", "inner");
    HandOver();
    auto list = NewList();
    AddRemote(*list, connection, L"/", {L"dir"});
    AddRemote(*list, connection, L"/m", {L"file.txt"});
    EXPECT_EQ(Run(std::move(list), L"/target", ModeMove), platform::IdOk);
    EXPECT_TRUE(Texts(f).empty()) << testing::PrintToString(Texts(f));
    EXPECT_EQ(ReadBytes(server->Root() / "target/file.txt"), "moved");
    EXPECT_EQ(ReadBytes(server->Root() / "target/dir/inner.txt"), "inner");
    EXPECT_FALSE(fs::exists(server->Root() / "dir"));
    EXPECT_EQ(window.countText, L"Moving 2 of 2");
}

TEST_P(TransferJobs, ReplaceQuestionsForTopLevelClashesOnly) {
    WriteBytes(server->Root() / "in/Same.txt", "old server copy");
    WriteBytes(server->Root() / "in/dir/inner.txt", "old inner");
    HandOver();
    WriteBytes(local / "up/same.TXT", "new");
    WriteBytes(local / "up/dir/inner.txt", "new inner");
    WriteBytes(local / "up/other.txt", "other");
    auto makeList = [&] {
        auto list = NewList();
        AddLocal(*list, local / "up/same.TXT");
        AddLocal(*list, local / "up/dir");
        AddLocal(*list, local / "up/other.txt");
        return list;
    };
    // Cancel on the first question refuses the job; the second is still asked.
    window.answers = {platform::IdCancel, platform::IdOk};
    EXPECT_EQ(Run(makeList(), L"/in", ModeUpload), platform::IdCancel);
    ASSERT_EQ(window.questions.size(), 2u);
    EXPECT_EQ(ReadBytes(server->Root() / "in/Same.txt"), "old server copy");
    EXPECT_FALSE(fs::exists(server->Root() / "in/other.txt")) << "nothing is sent";
    std::set<std::wstring> asked;
    for (const auto& q : window.questions) {
        asked.insert(q.name);
        EXPECT_EQ(q.isDirectory, q.name == L"dir");
    }
    EXPECT_EQ(asked, (std::set<std::wstring>{L"Same.txt", L"dir"}));
    for (const auto& q : window.questions) {
        if (q.name == L"Same.txt") {
            EXPECT_EQ(q.serverText.rfind(L"15 B (15 bytes)\r\n", 0), 0u)
                << testing::PrintToString(q.serverText);
            EXPECT_EQ(q.localText.rfind(L"3 B (3 bytes)\r\n", 0), 0u)
                << testing::PrintToString(q.localText);
        }
    }

    // OK to both: everything goes, inner files without a question.
    window.Reset();
    EXPECT_EQ(Run(makeList(), L"/in", ModeUpload), platform::IdOk);
    EXPECT_EQ(window.questions.size(), 2u);
    // The names clash only without regard to case: the server keeps both.
    EXPECT_EQ(ReadBytes(server->Root() / "in/same.TXT"), "new");
    EXPECT_EQ(ReadBytes(server->Root() / "in/Same.txt"), "old server copy");
    EXPECT_EQ(ReadBytes(server->Root() / "in/dir/inner.txt"), "new inner");

    // A download asks about the local copy, whose text has no space before "(".
    WriteBytes(local / "down/same.txt", "local!");
    window.Reset();
    window.answers = {platform::IdCancel};
    auto list = NewList();
    AddRemote(*list, connection, L"/in", {L"Same.txt"});
    EXPECT_EQ(Run(std::move(list), (local / "down").wstring(), ModeDownload), platform::IdCancel);
    ASSERT_EQ(window.questions.size(), 1u);
    EXPECT_EQ(window.questions[0].name, L"Same.txt");
    EXPECT_EQ(window.questions[0].localText.rfind(L"6 B(6 bytes)\r\n", 0), 0u)
        << testing::PrintToString(window.questions[0].localText);
    EXPECT_EQ(ReadBytes(local / "down/same.txt"), "local!");
}

// The user's Cancel: the data stop at once, nothing is said (a file cut
// short is what was asked for), the user's old file stays, and the
// connection stays in step for what comes next (the ABOR's replies read).
// Replacing a folder is asked once, without sizes nobody knows; a file
// inside whose copy in the target is different and newer is asked about on
// its own (Skip keeps it); the rest is replaced. Files keep their times: a
// download takes the listed time, an upload sets it where the server
// takes MFMT (pyftpdlib).
TEST_P(TransferJobs, ReplacingAFolderAsksAboutNewerFilesInsideAndTimesAreKept) {
    // Whole minutes, as listings that give minutes show them.
    const auto minute = [](std::int64_t t) { return t - t % 60; };
    const std::int64_t now = minute(std::time(nullptr));
    const std::int64_t older = now - 2 * 86400;
    const auto stamp = [](const fs::path& file, std::int64_t time) {
        const timespec times[2] = {{time, 0}, {time, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
    };
    struct Row {
        const char* name;
        TransferMode mode;
    };
    for (const Row& row : {Row{"download", ModeDownload}, Row{"upload", ModeUpload}}) {
        SCOPED_TRACE(row.name);
        const bool download = row.mode == ModeDownload;
        const fs::path from = download ? server->Root() / row.name : local / "src" / row.name;
        const fs::path to = download ? local / "dst" / row.name : server->Root() / "dst" / row.name;
        // The source's files, a day old.
        WriteBytes(from / "d/older-there.txt", "replaces an older copy");
        WriteBytes(from / "d/newer-there.txt", "would replace a newer copy");
        WriteBytes(from / "d/same.txt", "same");
        for (const char* name : {"d/older-there.txt", "d/newer-there.txt", "d/same.txt"}) {
            stamp(from / name, older);
        }
        // The target's copies: older, newer and the same.
        WriteBytes(to / "d/older-there.txt", "old");
        stamp(to / "d/older-there.txt", older - 86400);
        WriteBytes(to / "d/newer-there.txt", "changed since");
        stamp(to / "d/newer-there.txt", now);
        WriteBytes(to / "d/same.txt", "same");
        stamp(to / "d/same.txt", older);
        HandOver();
        auto list = NewList();
        if (download) {
            AddRemote(*list, connection, L"/download", {L"d"});
        } else {
            AddLocal(*list, local / "src/upload/d");
        }
        window.Reset();
        window.answers = {platform::IdOk, platform::IdSkip};
        EXPECT_EQ(Run(std::move(list),
                      download ? (local / "dst/download").wstring() : L"/dst/upload", row.mode),
                  platform::IdOk)
            << testing::PrintToString(Texts(f));
        ASSERT_EQ(window.questions.size(), 2u);
        EXPECT_EQ(window.questions[0].name, L"d");
        EXPECT_TRUE(window.questions[0].isDirectory);
        // A folder's size is known on neither side: the time alone.
        EXPECT_EQ(window.questions[0].serverText.rfind(L"\r\n", 0), 0u)
            << testing::PrintToString(window.questions[0].serverText);
        EXPECT_EQ(window.questions[0].localText.rfind(L"\r\n", 0), 0u);
        EXPECT_EQ(window.questions[1].name, L"d/newer-there.txt");
        EXPECT_FALSE(window.questions[1].isDirectory);
        EXPECT_EQ(ReadBytes(to / "d/newer-there.txt"), "changed since") << "skipped";
        EXPECT_EQ(ReadBytes(to / "d/older-there.txt"), "replaces an older copy");
        if (download || IsPyftpdlib(GetParam())) {
            struct stat info {};
            ASSERT_EQ(::stat((to / "d/older-there.txt").c_str(), &info), 0);
            EXPECT_EQ(info.st_mtime, older) << "the file keeps its time";
        }
    }
}

TEST_P(TransferJobs, CancelStopsAtOnceSaysNothingAndKeepsTheOldLocalFile) {
    const std::string big = RandomContent(48 * 1024 * 1024, 5);
    WriteBytes(server->Root() / "big.bin", big);
    HandOver();
    WriteBytes(local / "dst/big.bin", "the user's old file");
    fs::create_directories(server->Root() / "up");
    HandOver();
    for (TransferMode mode : {ModeDownload, ModeUpload}) {
        SCOPED_TRACE(mode == ModeDownload ? "download" : "upload");
        auto list = NewList();
        if (mode == ModeDownload) {
            AddRemote(*list, connection, L"/", {L"big.bin"});
        } else {
            WriteBytes(local / "up/big.bin", big);
            AddLocal(*list, local / "up/big.bin");
        }
        window.Reset();
        std::uint64_t atCancel = 0;
        window.pressCancelWhen = [&atCancel](CHeadlessTransferWindow& w) {
            atCancel = w.barPosition;
            return w.barPosition > 1024 * 1024;
        };
        EXPECT_EQ(
            Run(std::move(list), mode == ModeDownload ? (local / "dst").wstring() : L"/up", mode),
            platform::IdCancel);
        EXPECT_TRUE(Texts(f).empty()) << testing::PrintToString(Texts(f));
        // What moved once Cancel was pressed (the figure the window shows).
        RecordProperty(mode == ModeDownload ? "download_bytes_after_cancel"
                                            : "upload_bytes_after_cancel",
                       std::to_string(window.barPosition - atCancel));
        EXPECT_TRUE(connection.IsConnected());
        const auto entries = connection.ListFolder(L"/");
        ASSERT_TRUE(entries) << "the replies are in step";
        EXPECT_NE(std::find_if(entries->begin(), entries->end(),
                               [](const auto& e) { return e.name == L"big.bin"; }),
                  entries->end());
    }
    EXPECT_EQ(ReadBytes(local / "dst/big.bin"), "the user's old file");
    EXPECT_EQ(std::distance(fs::directory_iterator(local / "dst"), fs::directory_iterator()), 1)
        << "the part file is removed";
}

TEST_P(TransferJobs, CancelBeforeTheStartSendsNothingForDeleteAndMove) {
    WriteBytes(server->Root() / "x", "x");
    HandOver();
    for (TransferMode mode : {ModeDelete, ModeMove}) {
        auto list = NewList();
        AddRemote(*list, connection, L"/", {L"x"});
        CTransferDialogCore core(connection, std::move(list), L"/elsewhere", mode, window);
        core.RequestCancel();
        ASSERT_TRUE(core.Start());
        core.JoinWorker();
        core.OnWake();
        EXPECT_EQ(window.workerResult, 0) << "nothing is posted";
        EXPECT_TRUE(fs::exists(server->Root() / "x"));
    }
}

TEST_P(TransferJobs, UnreadableLocalFileLeavesTheServersCopy) {
    WriteBytes(server->Root() / "doc.txt", "server copy");
    HandOver();
    WriteBytes(local / "doc.txt", "local");
    auto list = NewList();
    AddLocal(*list, local / "doc.txt");
    fs::remove(local / "doc.txt"); // gone between the drop and the job
    EXPECT_EQ(Run(std::move(list), L"/", ModeUpload), platform::IdAbort) << "a failure, not OK";
    EXPECT_EQ(ReadBytes(server->Root() / "doc.txt"), "server copy");
    ASSERT_EQ(Texts(f).size(), 1u);
    EXPECT_EQ(Texts(f)[0], L"Failed to upload file:\n" + (local / "doc.txt").wstring() +
                               L"\n\nError code: 2\nNo such file or directory");
}

TEST_P(TransferJobs, UnwritableLocalFolderStopsTheDownload) {
    WriteBytes(server->Root() / "doc.txt", "server copy");
    HandOver();
    auto list = NewList();
    AddRemote(*list, connection, L"/", {L"doc.txt"});
    // Even root cannot create files here.
    EXPECT_EQ(Run(std::move(list), L"/proc", ModeDownload), platform::IdAbort);
    ASSERT_EQ(Texts(f).size(), 1u);
    EXPECT_EQ(Texts(f)[0].rfind(L"Failed to download file:\n/proc/doc.txt\n\nError code: ", 0), 0u)
        << Texts(f)[0];
}

// Local names are bytes: one from an old Latin-1 disk (0xE9, not UTF-8)
// reaches the server as exactly those bytes, at the top and inside a tree;
// what cannot be read is named in the job's message, never dropped quietly.
TEST_P(TransferJobs, UploadsNamesThatAreNotUtf8AsTheirBytesAndNamesWhatItLeavesOut) {
    const std::string latin1 = "caf\xE9.txt";
    WriteBytes(local / "src" / latin1, "top");
    WriteBytes(local / "src/tree" / latin1, "inside");
    // (The tests may run as root, who reads every folder: a pipe and a
    // link to nowhere cannot be sent whoever runs them.)
    ASSERT_EQ(::mkfifo((local / "src/tree/pipe").c_str(), 0600), 0);
    fs::create_symlink(local / "src/nowhere", local / "src/tree/dangling");
    fs::create_directories(server->Root() / "in");
    HandOver();
    auto list = NewList();
    list->AddItem(3, 0, platform::FromUtf8(latin1),
                  platform::FromUtf8((local / "src" / latin1).string()), {});
    AddLocal(*list, local / "src/tree");
    EXPECT_EQ(Run(std::move(list), L"/in", ModeUpload), platform::IdOk);
    EXPECT_EQ(ReadBytes(server->Root() / "in" / latin1), "top");
    EXPECT_EQ(ReadBytes(server->Root() / "in/tree" / latin1), "inside");
    const auto texts = Texts(f);
    ASSERT_EQ(texts.size(), 1u) << testing::PrintToString(texts);
    EXPECT_NE(texts[0].find(L"These local items cannot be read"), std::wstring::npos);
    EXPECT_NE(texts[0].find(L"tree/pipe"), std::wstring::npos) << testing::PrintToString(texts);
    EXPECT_NE(texts[0].find(L"tree/dangling"), std::wstring::npos);
}

// A link is an item of its own: deleting it deletes the link, never what
// it leads to, and a download fetches what it leads to (a folder's files,
// or the file). Where the listing marks links (LIST; MLSD shows a link as
// its target).
TEST_P(TransferJobs, ALinkIsDeletedAsItselfAndDownloadedAsWhatItLeadsTo) {
    WriteBytes(server->Root() / "keep/inside.txt", "must stay");
    WriteBytes(server->Root() / "file.txt", "the file");
    fs::create_directories(server->Root() / "links");
    fs::create_symlink("../keep", server->Root() / "links/to-folder");
    fs::create_symlink("../file.txt", server->Root() / "links/to-file");
    HandOver();
    auto list = NewList();
    AddRemote(*list, connection, L"/", {L"links"});
    EXPECT_EQ(Run(std::move(list), (local / "dst").wstring(), ModeDownload), platform::IdOk)
        << testing::PrintToString(Texts(f));
    EXPECT_EQ(ReadBytes(local / "dst/links/to-folder/inside.txt"), "must stay");
    EXPECT_EQ(ReadBytes(local / "dst/links/to-file"), "the file");
    if (connection.Client().Features().mlst) {
        return; // the links look like folders and files: nothing to tell them by
    }
    list = NewList();
    AddRemote(*list, connection, L"/links", {L"to-folder", L"to-file"});
    window.Reset();
    EXPECT_EQ(Run(std::move(list), L"", ModeDelete), platform::IdOk)
        << testing::PrintToString(Texts(f));
    EXPECT_FALSE(fs::exists(fs::symlink_status(server->Root() / "links/to-folder")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(server->Root() / "links/to-file")));
    EXPECT_EQ(ReadBytes(server->Root() / "keep/inside.txt"), "must stay");
    EXPECT_EQ(ReadBytes(server->Root() / "file.txt"), "the file");
}

PELLIX_FOR_EACH_SERVER(TransferJobs);
// The same jobs over FTP over TLS, where data moves through the block loop
// instead of the kernel's zero-copy calls.
INSTANTIATE_TEST_SUITE_P(Tls, TransferJobs, ::testing::Values(testsupport::ServerKind::VsftpdTls),
                         [](const auto& info) { return testsupport::ServerName(info.param); });

TEST(TransferTexts, CountsTitlesAndFolders) {
    EXPECT_EQ(CountText(ModeUpload, 3000, 3000), L"Uploading 2 Kb of 2 Kb");
    EXPECT_EQ(CountText(ModeDownload, 5368709120ULL, 5368709120ULL),
              L"Downloading 5242880 Kb of 5242880 Kb");
    EXPECT_EQ(CountText(ModeDelete, 0, 5), L"Deleting 1 of 5");
    EXPECT_EQ(CountText(ModeMove, 4, 5), L"Moving 5 of 5");
    EXPECT_EQ(CountText(static_cast<TransferMode>(780), 1, 1), L"");
    EXPECT_EQ(TitleText(ModeUpload), L"Uploading...");
    EXPECT_EQ(TitleText(ModeDownload), L"Downloading...");
    EXPECT_EQ(TitleText(ModeDelete), L"Deleting...");
    EXPECT_EQ(TitleText(ModeMove), L"Moving...");
    EXPECT_EQ(FolderOfPath(L"/pub/a/file"), L"/pub/a/");
    EXPECT_EQ(FolderOfPath(L"C:\\Temp\\a\\file.txt"), L"C:\\Temp\\a");
    EXPECT_EQ(FolderOfPath(L"file"), L"");
    EXPECT_EQ(FolderOfPath(L"/" + std::wstring(300, L'x') + L"/f"),
              L"/" + std::wstring(300, L'x') + L"/");
    EXPECT_EQ(ReplaceText(5368709120LL, 0).rfind(L"5120.00 Mb (5368709120 bytes)\r\n", 0), 0u);
    EXPECT_EQ(ReplaceText(6, 0, false).rfind(L"6 B(6 bytes)\r\n", 0), 0u);
}

// A download that cannot write its first file stops there, and its one
// message names that file with the reason and every file it did not try.
TEST_P(TransferJobs, AStoppedDownloadNamesTheFilesItDidNotTry) {
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        WriteBytes(server->Root() / name, "server copy");
    }
    HandOver();
    store.SetDword(SettingsKeyPath, L"Transfer Connections", 1);
    auto list = NewList();
    AddRemote(*list, connection, L"/", {L"a.txt", L"b.txt", L"c.txt"});
    // Even root cannot create files here.
    EXPECT_EQ(Run(std::move(list), L"/proc", ModeDownload), platform::IdAbort);
    const std::vector<std::wstring> texts = Texts(f);
    ASSERT_EQ(texts.size(), 1u);
    const std::wstring& text = texts[0];
    EXPECT_EQ(text.rfind(L"Failed to download 1 file:\n\n/proc/a.txt\n    Error code: ", 0), 0u)
        << text;
    EXPECT_NE(text.find(L"\n\nThe job stopped there; these were not done:\n/proc/b.txt\n"
                        L"/proc/c.txt"),
              std::wstring::npos)
        << text;
}
