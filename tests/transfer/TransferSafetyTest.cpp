// Nothing lost, nothing reported done that was not: a server that refuses
// an upload at its end, uploads killed half-way, servers that refuse the
// temporary name or the rename, names with control characters, trees
// without an end, and a download past the file-size limit.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/StatusText.h"
#include "tests/support/ScriptedJob.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// The upload job's first steps: the target's listing and the target folder.
// Files the listing names may exist: they go under a temporary name first.
CScriptedPeer& ScriptUploadStart(ScriptedJob& job, const std::string& listing = "") {
    job.Data("LIST", listing);
    return job.peer.Expect("MKD /").Send("550 exists\r\n");
}

// A passive STOR whose bytes are received and answered with final.
CScriptedPeer& ScriptStore(ScriptedJob& job, const std::string& path, std::string& received,
                           const std::string& final) {
    return job.peer.Expect("PASV")
        .Send(job.data.PassiveReply())
        .Expect("STOR " + path)
        .Send("150 go\r\n")
        .Run([&job, &received](int) { job.data.AcceptAndReceive(received); })
        .Send(final + "\r\n");
}

std::unique_ptr<TransferList> LocalList(ScriptedJob& job, const std::string& name) {
    auto list = std::make_unique<TransferList>(&job.connection);
    AddLocal(*list, job.local / name);
    return list;
}

bool AnyNameHolds(const fs::path& folder, const std::string& part) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.path().filename().string().find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

} // namespace

TEST(TransferSafety, AnUploadTheServerRefusesAtItsEndIsAFailure) {
    ScriptedJob job;
    std::string received;
    ScriptUploadStart(job, Line("f"));
    job.peer.Expect("TYPE I").Send("200 ok\r\n");
    ScriptStore(job, "/.f.pellix-upload", received, "452 Insufficient storage space.");
    job.peer.Expect("DELE /.f.pellix-upload").Send("250 gone\r\n");
    job.Connect();
    WriteBytes(job.local / "f", "all of it");
    EXPECT_EQ(job.Run(LocalList(job, "f"), L"/", ModeUpload), platform::IdAbort)
        << "the job does not end as done";
    EXPECT_EQ(received, "all of it");
    EXPECT_EQ(job.ui.messages.Texts(),
              (std::vector<std::wstring>{L"Failed to upload file:\n" + (job.local / "f").wstring() +
                                         L"\n\n452 Insufficient storage space."}));
    const auto sent = job.Finish();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "RNFR /.f.pellix-upload"), 0)
        << "a refused copy never replaces the server's";
}

TEST(TransferSafety, AServerThatRefusesTheTemporaryNameGetsDirectUploads) {
    ScriptedJob job;
    std::string first, second;
    ScriptUploadStart(job, Line("a") + Line("b"));
    job.peer.Expect("TYPE I").Send("200 ok\r\n");
    job.peer.Expect("PASV").Send(job.data.PassiveReply());
    job.peer.Expect("STOR /.a.pellix-upload").Send("553 Could not create file.\r\n");
    job.peer.Run([&job](int) { job.data.AcceptAndSend(""); }); // the unused data connection
    ScriptStore(job, "/a", first, "226 done");
    ScriptStore(job, "/b", second, "226 done"); // the next file goes direct at once
    job.Connect();
    WriteBytes(job.local / "up/a", "aaa");
    WriteBytes(job.local / "up/b", "bbb");
    auto list = std::make_unique<TransferList>(&job.connection);
    AddLocal(*list, job.local / "up/a");
    AddLocal(*list, job.local / "up/b");
    EXPECT_EQ(job.Run(std::move(list), L"/", ModeUpload), platform::IdOk);
    EXPECT_EQ(first, "aaa");
    EXPECT_EQ(second, "bbb");
    EXPECT_TRUE(job.ui.messages.Texts().empty()) << "a refusal with a way round is no error";
    const std::wstring said = L"127.0.0.1:" + std::to_wstring(job.peer.Port()) +
                              L" cannot take an upload under another name: uploads now write "
                              L"over the server's files directly.";
    const auto posted = job.ui.statusBar.Texts();
    EXPECT_EQ(std::count_if(posted.begin(), posted.end(),
                            [&](const auto& p) { return p.pane == 0 && p.text == said; }),
              1)
        << "said once";
    job.Finish();
}

TEST(TransferSafety, AServerThatRefusesTheRenameGetsTheFileAgainDirectly) {
    ScriptedJob job;
    std::string viaTemporary, direct;
    ScriptUploadStart(job, Line("f"));
    job.peer.Expect("TYPE I").Send("200 ok\r\n");
    ScriptStore(job, "/.f.pellix-upload", viaTemporary, "226 done");
    job.peer.Expect("RNFR /.f.pellix-upload").Send("350 ready\r\n");
    job.peer.Expect("RNTO /f").Send("553 File exists.\r\n");
    job.peer.Expect("DELE /.f.pellix-upload").Send("250 gone\r\n");
    ScriptStore(job, "/f", direct, "226 done");
    job.Connect();
    WriteBytes(job.local / "f", "content");
    EXPECT_EQ(job.Run(LocalList(job, "f"), L"/", ModeUpload), platform::IdOk);
    EXPECT_EQ(viaTemporary, "content");
    EXPECT_EQ(direct, "content");
    EXPECT_TRUE(job.ui.messages.Texts().empty()) << testing::PrintToString(job.ui.messages.Texts());
    EXPECT_EQ(job.window.barPosition, 7u) << "the second pass is not counted twice";
    job.Finish();
}

TEST(TransferSafety, NamesWithControlCharactersAreLeftOutAndTheJobGoesOn) {
    ScriptedJob job;
    job.Data("LIST /d", Line("bell\x07name") + Line("tab\there") + Line("good"));
    job.peer.Expect("TYPE I").Send("200 ok\r\n");
    job.Data("RETR /d/good", "content");
    job.Connect();
    auto list = std::make_unique<TransferList>(&job.connection);
    list->AddItem(0, 1, L"d", L"/d", {});
    EXPECT_EQ(job.Run(std::move(list), (job.local / "target").wstring(), ModeDownload),
              platform::IdOk);
    EXPECT_EQ(ReadBytes(job.local / "target/d/good"), "content");
    ASSERT_EQ(job.ui.messages.Texts().size(), 1u);
    // The box shows the bell written out.
    EXPECT_EQ(job.ui.messages.Texts()[0],
              L"The server listed names that cannot be used as file names. These entries were "
              L"left out:\n\n/d/bell\\u0007name\n/d/tab\there");
    job.Finish();
}

TEST(TransferSafety, AServerWithAFolderInEveryFolderIsFollowed64LevelsOnly) {
    for (TransferMode mode : {ModeDownload, ModeDelete}) {
        ScriptedJob job;
        // Every folder shows one more folder, without end.
        std::string path = "/d";
        for (int level = 1; level < MaxTreeDepth; ++level) {
            job.Data("LIST " + path, "drwxr-xr-x 2 u g 0 Jan 1 2020 d\r\n");
            path += "/d";
        }
        job.Connect();
        auto list = std::make_unique<TransferList>(&job.connection);
        list->AddItem(0, 1, L"d", L"/d", {});
        const fs::path target = job.local / "down";
        // A download takes what it could list; a delete of half a tree is
        // worse than none, so it deletes nothing.
        EXPECT_EQ(job.Run(std::move(list), mode == ModeDownload ? target.wstring() : L"/", mode),
                  mode == ModeDownload ? platform::IdOk : platform::IdAbort);
        ASSERT_EQ(job.ui.messages.Texts().size(), 1u);
        EXPECT_EQ(job.ui.messages.Texts()[0].rfind(L"These folders lie more than 64 levels deep or "
                                                   L"have a path longer than 4096 characters; "
                                                   L"what they hold was left out:\n\n/d/d/d",
                                                   0),
                  0u);
        const auto sent = job.Finish();
        EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                                [](const std::string& c) { return c.rfind("LIST", 0) == 0; }),
                  MaxTreeDepth - 1);
        EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                                [](const std::string& c) {
                                    return c.rfind("RMD", 0) == 0 || c.rfind("DELE", 0) == 0;
                                }),
                  0);
        if (mode == ModeDownload) {
            fs::path deepest = target;
            for (int level = 0; level < MaxTreeDepth; ++level) {
                deepest /= "d";
            }
            EXPECT_TRUE(fs::is_directory(deepest)) << "every folder it listed was made";
        }
    }
}

TEST(TransferSafety, AFolderIsListedOnceInAJob) {
    ScriptedJob job;
    job.Data("LIST /a", "drwxr-xr-x 2 u g 0 Jan 1 2020 b\r\n");
    job.Data("LIST /a/b/", Line("f"));
    job.Connect();
    // The folder and its subfolder both chosen: /a/b is listed once.
    auto list = std::make_unique<TransferList>(&job.connection);
    list->AddItem(0, 1, L"a", L"/a", {});
    list->AddItem(0, 1, L"b", L"/a/b/", {});
    list->ExpandRemoteDirectories();
    EXPECT_TRUE(list->leftOutFolders.empty());
    const auto sent = job.Finish();
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                            [](const std::string& c) { return c.rfind("LIST", 0) == 0; }),
              2);
}

class TransferSafetyOnServer : public TransferTest {};

TEST_P(TransferSafetyOnServer, ACancelledUploadNeverCostsTheServersCopy) {
    WriteBytes(server->Root() / "in/big.bin", "the server's copy");
    HandOver();
    // Large, in small blocks: the upload is still running when the window
    // sees the first progress and presses Cancel, even on a loaded machine.
    const std::string content = RandomContent(32u << 20, 7);
    WriteBytes(local / "big.bin", content);
    auto list = NewList();
    AddLocal(*list, local / "big.bin");
    window.answers = {platform::IdOk}; // replace it
    window.pressCancelWhen = [](CHeadlessTransferWindow& w) { return w.barPosition > 0; };
    EXPECT_EQ(Run(std::move(list), L"/in", ModeUpload, 16 * 1024), platform::IdCancel);
    EXPECT_EQ(ReadBytes(server->Root() / "in/big.bin"), "the server's copy");
    EXPECT_FALSE(AnyNameHolds(server->Root(), "pellix-upload")) << "the partial copy is gone";

    // Not cancelled, the new copy replaces the old one whole.
    list = NewList();
    AddLocal(*list, local / "big.bin");
    window.Reset();
    window.answers = {platform::IdOk};
    EXPECT_EQ(Run(std::move(list), L"/in", ModeUpload), platform::IdOk);
    EXPECT_TRUE(ReadBytes(server->Root() / "in/big.bin") == content);
    EXPECT_FALSE(AnyNameHolds(server->Root(), "pellix-upload"));
    EXPECT_TRUE(connection.SafeUploads()) << "this server renames over its files";
}

TEST_P(TransferSafetyOnServer, ADownloadPastTheFileSizeLimitFailsAndCleansUp) {
    WriteBytes(server->Root() / "big.bin", RandomContent(256 * 1024, 9));
    HandOver();
    fs::create_directories(local / "down");
    // In a child process with a small file-size limit: the program must
    // survive it (no SIGXFSZ) and report the failed write.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit limit{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        auto list = NewList();
        AddRemote(*list, connection, L"/", {L"big.bin"});
        const int result = Run(std::move(list), (local / "down").wstring(), ModeDownload);
        const auto texts = f.messages.Texts();
        const bool told = !texts.empty() && texts[0].find(L"File too large") != std::wstring::npos;
        ::_exit(result == platform::IdAbort && told ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "no failure was reported";
    EXPECT_TRUE(fs::is_empty(local / "down")) << "a part file was left";
}

PELLIX_FOR_EACH_SERVER(TransferSafetyOnServer);

TEST(TransferSafety, NewFilesAndFilesInNewFoldersGoStraightToTheirNames) {
    ScriptedJob job;
    std::string top, inner;
    ScriptUploadStart(job, Line("other"));
    // The folders of the tree are made before any file goes.
    job.peer.Expect("MKD /tree").Send("257 \"/tree\" created\r\n");
    job.peer.Expect("TYPE I").Send("200 ok\r\n");
    ScriptStore(job, "/new.txt", top, "226 done");
    ScriptStore(job, "/tree/inner.txt", inner, "226 done");
    job.Connect();
    WriteBytes(job.local / "up/new.txt", "new");
    WriteBytes(job.local / "up/tree/inner.txt", "inner");
    auto list = std::make_unique<TransferList>(&job.connection);
    AddLocal(*list, job.local / "up/new.txt");
    AddLocal(*list, job.local / "up/tree");
    EXPECT_EQ(job.Run(std::move(list), L"/", ModeUpload), platform::IdOk);
    EXPECT_EQ(top, "new");
    EXPECT_EQ(inner, "inner");
    EXPECT_TRUE(job.window.questions.empty());
    job.Finish();
}

// Once a file is up, the next one's PASV and STOR go out together, where
// the next goes to a name nothing has yet; the server's 425 to a STOR sent
// before its data connection makes the connection go back to the usual
// order for STOR, and only the port goes early from then on.
TEST(TransferSafety, TheNextUploadsStorGoesOutWithItsPort) {
    ScriptedJob job;
    std::string a, b, c, d;
    ScriptUploadStart(job);
    job.peer.Expect("TYPE I").Send("200 ok\r\n");
    ScriptStore(job, "/a", a, "226 done");
    job.peer.Expect("PASV")
        .Expect("STOR /b")
        .Send(job.data.PassiveReply())
        .Send("150 go\r\n")
        .Run([&](int) { job.data.AcceptAndReceive(b); })
        .Send("226 done\r\n")
        // Sent ahead again; this time the server wants the connection first.
        .Expect("PASV")
        .Expect("STOR /c")
        .Send(job.data.PassiveReply())
        .Run([&](int) { job.data.AcceptAndSend(""); })
        .Send("425 Use PASV first.\r\n");
    ScriptStore(job, "/c", c, "226 done");
    // Only the port goes early from now on.
    job.peer.Expect("PASV")
        .Send(job.data.PassiveReply())
        .Expect("STOR /d")
        .Send("150 go\r\n")
        .Run([&](int) { job.data.AcceptAndReceive(d); })
        .Send("226 done\r\n");
    job.Connect();
    auto list = std::make_unique<TransferList>(&job.connection);
    for (const char* name : {"a", "b", "c", "d"}) {
        WriteBytes(job.local / name, std::string("bytes of ") + name);
        AddLocal(*list, job.local / name);
    }
    EXPECT_EQ(job.Run(std::move(list), L"/", ModeUpload), platform::IdOk)
        << testing::PrintToString(job.ui.messages.Texts());
    EXPECT_EQ(a, "bytes of a");
    EXPECT_EQ(b, "bytes of b");
    EXPECT_EQ(c, "bytes of c");
    EXPECT_EQ(d, "bytes of d");
    EXPECT_TRUE(job.ui.messages.Texts().empty());
    job.Finish();
}

// A STOR sent ahead for a file that then cannot go (its local file is gone)
// has made an empty file on the server: it is ended and the empty file
// deleted before the next file goes.
TEST(TransferSafety, AStorSentAheadAndNotTakenUpLeavesNothing) {
    ScriptedJob job;
    std::string a, empty, c;
    ScriptUploadStart(job);
    job.peer.Expect("TYPE I").Send("200 ok\r\n");
    ScriptStore(job, "/a", a, "226 done");
    job.peer.Expect("PASV")
        .Expect("STOR /b")
        .Send(job.data.PassiveReply())
        .Send("150 go\r\n")
        .Run([&](int) { job.data.AcceptAndReceive(empty); })
        .Send("226 done\r\n")
        .Expect("DELE /b")
        .Send("250 deleted\r\n");
    ScriptStore(job, "/c", c, "226 done");
    job.Connect();
    auto list = std::make_unique<TransferList>(&job.connection);
    for (const char* name : {"a", "b", "c"}) {
        WriteBytes(job.local / name, std::string("bytes of ") + name);
        AddLocal(*list, job.local / name);
    }
    fs::remove(job.local / "b");
    EXPECT_EQ(job.Run(std::move(list), L"/", ModeUpload), platform::IdAbort);
    EXPECT_EQ(a, "bytes of a");
    EXPECT_EQ(empty, "");
    EXPECT_EQ(c, "bytes of c");
    EXPECT_EQ(job.ui.messages.Texts(),
              std::vector<std::wstring>{L"Failed to upload file:\n" + (job.local / "b").wstring() +
                                        L"\n\nError code: 2\nNo such file or directory"});
    job.Finish();
}
