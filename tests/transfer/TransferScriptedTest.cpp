// Jobs against a scripted server, for what real servers do not do on
// demand: hostile names, a data connection cut mid-file, an exact order.

#include <gtest/gtest.h>

#include "tests/support/ScriptedJob.h"

using namespace testsupport;
namespace fs = std::filesystem;

// A listing mixes a ".." folder entry, a name that climbs out with "../", a name holding a slash,
// and one plain file; only the plain file may become a local file.
TEST(TransferScripted, HostileNamesNeverLeaveTheTargetFolder) {
    ScriptedJob job;
    // The ".." entry is expected to be dropped without mention, since the final message lists only
    // the other two bad names; "a/b" is refused rather than made into a subfolder a holding a file
    // b.
    job.Data("LIST /d",
             "drwxr-xr-x 2 u g 0 Jan 1 2020 ..\r\n" + Line("../evil") + Line("a/b") + Line("good"));
    job.peer.Expect("TYPE I").Send("200 ok\r\n");
    job.Data("RETR /d/good", "content");
    job.Connect();
    fs::create_directories(job.local / "target");
    auto list = std::make_unique<TransferList>(&job.connection);
    // AddItem's first argument is the listed size, and a 1 in the second marks a folder, which the
    // job lists with LIST before fetching what it holds.
    list->AddItem(0, 1, L"d", L"/d", {});
    EXPECT_EQ(job.Run(std::move(list), (job.local / "target").wstring(), ModeDownload),
              platform::IdOk);
    EXPECT_EQ(ReadBytes(job.local / "target/d/good"), "content");
    // These three checks cover each way out: "../evil" resolved from target/d lands at
    // target/evil, from target it lands one level above, and "a/b" would make target/d/a.
    EXPECT_FALSE(fs::exists(job.local / "target/evil"));
    EXPECT_FALSE(fs::exists(job.local / "evil"));
    EXPECT_FALSE(fs::exists(job.local / "target/d/a"));
    auto texts = job.ui.messages.Texts();
    ASSERT_EQ(texts.size(), 1u) << testing::PrintToString(texts);
    // The refused names are reported with their full remote path, in listing order, in a single
    // message for the whole job.
    EXPECT_EQ(texts[0], L"The server listed names that cannot be used as file names. These entries "
                        L"were left out:\n\n/d/../evil\n/d/a/b");
    job.Finish();
}

// Names that hide what they are (a right-to-left override makes
// "invoice\u202Efdp.exe" look like "invoiceexe.pdf"; a C1 control) are
// not made into local files, and the message shows them written out.
TEST(TransferScripted, NamesWithInvisibleFormatCharactersAreNotDownloaded) {
    ScriptedJob job;
    job.Data("LIST /d", Line("invoice\xE2\x80\xAE"
                             "fdp.exe") +
                            Line("c1\xC2\x85") + Line("good"));
    job.peer.Expect("TYPE I").Send("200 ok\r\n");
    job.Data("RETR /d/good", "content");
    job.Connect();
    fs::create_directories(job.local / "target");
    auto list = std::make_unique<TransferList>(&job.connection);
    list->AddItem(0, 1, L"d", L"/d", {});
    EXPECT_EQ(job.Run(std::move(list), (job.local / "target").wstring(), ModeDownload),
              platform::IdOk);
    EXPECT_EQ(ReadBytes(job.local / "target/d/good"), "content");
    // Counting the entries of target/d proves nothing else was written there, not even under an
    // altered name.
    EXPECT_EQ(std::distance(fs::directory_iterator(job.local / "target/d"), {}), 1);
    EXPECT_EQ(job.ui.messages.Texts(),
              std::vector<std::wstring>{
                  L"The server listed names that cannot be used as file names. These entries "
                  L"were left out:\n\n/d/invoice\\u202Efdp.exe\n/d/c1\\u0085"});
    job.Finish();
}

// A name chosen directly, not read from a listing, is checked too: the job still ends with IdOk,
// the item is skipped with one message, and no data command is sent.
TEST(TransferScripted, HostileTopLevelNameIsNotDownloaded) {
    ScriptedJob job;
    job.Connect();
    auto list = std::make_unique<TransferList>(&job.connection);
    list->AddItem(3, 0, L"../escape", L"/../escape", {});
    fs::create_directories(job.local / "target");
    EXPECT_EQ(job.Run(std::move(list), (job.local / "target").wstring(), ModeDownload),
              platform::IdOk);
    // Resolved against target, "../escape" would land at job.local / "escape", which is the path
    // this line looks for.
    EXPECT_FALSE(fs::exists(job.local / "escape"));
    EXPECT_EQ(job.ui.messages.Texts().size(), 1u);
    EXPECT_EQ(job.Finish().size(), 3u) << "no transfer was started: the logon's commands only";
}

// The 426 arrives after 100 of the 1000 listed bytes; the existing local file must keep its
// content, so the received bytes cannot have been written over it.
TEST(TransferScripted, ADataConnectionCutMidFileKeepsTheOldFile) {
    ScriptedJob job;
    job.peer.Expect("TYPE I").Send("200 ok\r\n");
    // The third argument of Data replaces the final reply that the scripted transfer ends with.
    job.Data("RETR /f", std::string(100, 'x'), "426 Connection closed; transfer aborted.");
    job.Connect();
    fs::create_directories(job.local / "target");
    WriteBytes(job.local / "target/f", "precious");
    auto list = std::make_unique<TransferList>(&job.connection);
    list->AddItem(1000, 0, L"f", L"/f", {});
    // Because target/f already exists, the job asks whether to replace it; IdOk answers yes, so
    // the old content survives through the job's own handling, not through the user's answer.
    job.window.answers = {platform::IdOk};
    EXPECT_EQ(job.Run(std::move(list), (job.local / "target").wstring(), ModeDownload),
              platform::IdAbort);
    EXPECT_EQ(ReadBytes(job.local / "target/f"), "precious");
    EXPECT_EQ(job.ui.messages.Texts(),
              (std::vector<std::wstring>{L"Failed to download file:\n" +
                                         (job.local / "target/f").wstring() +
                                         L"\n\n426 Connection closed; transfer aborted."}));
    job.Finish();
}

// A data connection that stalls: one message names the file and the
// time-out; the final reply is not waited for as long again: ABOR ends the
// transfer quietly.
TEST(TransferScripted, AStalledDataConnectionIsToldOnce) {
    // After 150 the data connection is accepted and held open with no bytes, so the read can only
    // end by time-out; the script then expects ABOR, two replies to it, and a NOOP.
    ScriptedJob job;
    job.peer.Expect("TYPE I")
        .Send("200 ok\r\n")
        .Expect("PASV")
        .Send(job.data.PassiveReply())
        .Expect("RETR /f")
        .Send("150 here\r\n")
        .Run([&](int) { job.data.AcceptAndKeepOpen(); })
        .Expect("ABOR")
        .Send("426 aborted\r\n226 ABOR done\r\n")
        .Expect("NOOP")
        .Send("200 ok\r\n");
    // Connect's argument sets the time-out; one second keeps the stall short.
    job.Connect(1);
    auto list = std::make_unique<TransferList>(&job.connection);
    list->AddItem(1000, 0, L"f", L"/f", {});
    EXPECT_EQ(job.Run(std::move(list), job.local.Path().wstring(), ModeDownload),
              platform::IdAbort);
    const std::vector<std::wstring> texts = job.ui.messages.Texts();
    ASSERT_EQ(texts.size(), 1u) << testing::PrintToString(texts);
    // rfind at position 0 is a starts-with test: more text may follow the time-out reason, but
    // only one message is allowed.
    EXPECT_EQ(texts[0].rfind(L"Failed to download file:\n" + (job.local / "f").wstring() +
                                 L"\n\nUnable to receive data (receive timeout).",
                             0),
              0u)
        << texts[0];
    // No byte arrived, and nothing is left under the target name.
    EXPECT_FALSE(fs::exists(job.local / "f"));
    job.Finish();
}

TEST(TransferScripted, ABrokenDownloadKeepsItsPartAndResumesFromIt) {
    const std::string content = "0123456789abcdefghij";
    // The constructor's argument is the server's feature reply; REST STREAM here is what lets the
    // broken download's part be offered for resume.
    ScriptedJob job("211-Features:\r\n REST STREAM\r\n SIZE\r\n211 End\r\n");
    job.peer.Expect("TYPE I").Send("200 ok\r\n");
    // The connection breaks after 8 bytes.
    job.Data("RETR /f", content.substr(0, 8), "426 Connection closed; transfer aborted.");
    // The next job goes on from byte 8.
    job.peer.Expect("PASV")
        .Send(job.data.PassiveReply())
        .Expect("REST 8")
        .Send("350 Restarting at 8.\r\n")
        .Expect("RETR /f")
        .Send("150 here\r\n")
        .Run([&](int) { job.data.AcceptAndSend(content.substr(8)); })
        .Send("226 done\r\n");
    job.Connect();
    const fs::path target = job.local / "target";
    fs::create_directories(target);
    auto list = std::make_unique<TransferList>(&job.connection);
    list->AddItem(20, 0, L"f", L"/f", {});
    // The first job ends with IdAbort after 8 bytes; they stay in the part file in the target
    // folder, and "f" itself is never created.
    EXPECT_EQ(job.Run(std::move(list), target.wstring(), ModeDownload), platform::IdAbort);
    EXPECT_FALSE(fs::exists(target / "f")) << "never in place of the target";
    EXPECT_EQ(ReadBytes(target / ".f.pellix-part"), content.substr(0, 8));
    // The second job reuses this connection, so it must still be up after the failed transfer.
    ASSERT_TRUE(job.connection.IsConnected());

    // Asked again: the question offers Resume, and the file ends whole.
    list = std::make_unique<TransferList>(&job.connection);
    list->AddItem(20, 0, L"f", L"/f", {});
    // The resume offset is the part file's length: 8 bytes, hence "REST 8" in the script and
    // content.substr(8) on the data connection.
    job.window.answers = {platform::IdResume};
    EXPECT_EQ(job.Run(std::move(list), target.wstring(), ModeDownload), platform::IdOk)
        << testing::PrintToString(job.ui.messages.Texts());
    // Exactly one question is asked, it carries offerResume, and once the file is whole the part
    // file is removed.
    ASSERT_EQ(job.window.questions.size(), 1u);
    EXPECT_TRUE(job.window.questions[0].offerResume);
    EXPECT_EQ(ReadBytes(target / "f"), content);
    EXPECT_FALSE(fs::exists(target / ".f.pellix-part"));
    job.Finish();
}

TEST(TransferScripted, ACancelledDownloadLeavesNoPartAndNoResumeWithoutRest) {
    // The server has no REST STREAM: a part left by hand is never offered.
    ScriptedJob job;
    job.peer.Expect("TYPE I").Send("200 ok\r\n");
    job.Data("RETR /f", std::string(64 * 1024, 'x'));
    job.Connect();
    const fs::path target = job.local / "target";
    fs::create_directories(target);
    WriteBytes(target / ".f.pellix-part", "old part");
    auto list = std::make_unique<TransferList>(&job.connection);
    // The listed size is 1 MiB while 64 KiB are sent, and Cancel is pressed at the first progress
    // report.
    list->AddItem(1 << 20, 0, L"f", L"/f", {});
    job.window.pressCancelWhen = [](testsupport::CHeadlessTransferWindow& w) {
        return w.barPosition > 0;
    };
    // The result is not checked; the test is about what is left on disk and that no question was
    // asked.
    job.Run(std::move(list), target.wstring(), ModeDownload);
    EXPECT_TRUE(job.window.questions.empty());
    EXPECT_FALSE(fs::exists(target / "f"));
    EXPECT_FALSE(fs::exists(target / ".f.pellix-part")) << "cancelled, never resumed";
    job.Finish();
}

// Each row runs a fresh job that downloads the five bytes "fresh" for a file listed at 3 bytes,
// over a local file holding "precious".
TEST(TransferScripted, ASizeUnlikeTheListingsIsCheckedWithTheServer) {
    // The file changed since it was listed: what SIZE says now decides. A
    // file that does not agree goes once more; then the one message says
    // what arrived against what was expected.
    struct Row {
        const char* sizeReply;
        int result;
        const char* kept;
        const wchar_t* reason;
    } rows[] = {
        {"213 5", platform::IdOk, "fresh", L""},
        {"213 1234567", platform::IdAbort, "precious", L"It arrived short: 5 of 1,234,567 bytes."},
        {"502 SIZE not implemented", platform::IdAbort, "precious",
         L"It arrived longer than the server says: 5 bytes, not 3."},
    };
    // Row one: SIZE says 5, matching what arrived. Row two: SIZE says 1,234,567 but 5 arrived, so
    // the file is short. Row three: SIZE is refused, the listed 3 stands, and 5 bytes are too
    // many; numbers carry thousands separators.
    for (const Row& row : rows) {
        const bool fails = row.result != platform::IdOk;
        ScriptedJob job;
        job.peer.Expect("TYPE I").Send("200 ok\r\n");
        // A failing row scripts two RETR and SIZE rounds because a file that disagrees is fetched
        // once more before the job gives up; a passing row needs one.
        for (int attempt = 0; attempt < (fails ? 2 : 1); ++attempt) {
            job.Data("RETR /f", "fresh");
            job.peer.Expect("SIZE /f").Send(std::string(row.sizeReply) + "\r\n");
        }
        job.Connect();
        fs::create_directories(job.local / "target");
        WriteBytes(job.local / "target/f", "precious");
        auto list = std::make_unique<TransferList>(&job.connection);
        list->AddItem(3, 0, L"f", L"/f", {});
        job.window.answers = {platform::IdOk};
        EXPECT_EQ(job.Run(std::move(list), (job.local / "target").wstring(), ModeDownload),
                  row.result)
            << row.sizeReply;
        // On failure the old content stays; on success "fresh" replaces it.
        EXPECT_EQ(ReadBytes(job.local / "target/f"), row.kept) << row.sizeReply;
        const std::vector<std::wstring> texts = job.ui.messages.Texts();
        ASSERT_EQ(texts.size(), fails ? 1u : 0u);
        if (!texts.empty()) {
            EXPECT_EQ(texts[0], L"Failed to download file:\n" + (job.local / "target/f").wstring() +
                                    L"\n\n" + row.reason);
        }
        job.Finish();
    }
}

// The item's size is UnknownSize and the script holds no SIZE command: whatever arrives is kept as
// it is, with no message.
TEST(TransferScripted, UnknownSizesAreAcceptedOnTheServersWord) {
    ScriptedJob job;
    job.peer.Expect("TYPE I").Send("200 ok\r\n");
    job.Data("RETR /vms.txt", "whatever size");
    job.Connect();
    auto list = std::make_unique<TransferList>(&job.connection);
    list->AddItem(UnknownSize, 0, L"vms.txt", L"/vms.txt", {});
    EXPECT_EQ(job.Run(std::move(list), job.local.Path().wstring(), ModeDownload), platform::IdOk);
    EXPECT_EQ(ReadBytes(job.local / "vms.txt"), "whatever size");
    EXPECT_TRUE(job.ui.messages.Texts().empty());
    job.Finish();
}

// A size the listing gave rounded ("1.0K") is not what the file is checked
// against: the server's SIZE is asked, and decides.
TEST(TransferScripted, ARoundedListedSizeIsCheckedAgainstTheServersSize) {
    // Here the first SIZE comes before the first RETR, since the listing's "1.0K" is not an exact
    // size.
    for (const bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "SIZE agrees" : "SIZE differs");
        ScriptedJob job;
        job.Data("LIST /d", "-rw-r--r-- 1 u g 1.0K Jan 1 2020 f\r\n");
        job.peer.Expect("TYPE I").Send("200 ok\r\n");
        // In the passing case SIZE says 1000, matching the 1000 bytes sent; in the failing case it
        // says 1200.
        job.peer.Expect("SIZE /d/f").Send(whole ? "213 1000\r\n" : "213 1200\r\n");
        job.Data("RETR /d/f", std::string(1000, 'x'));
        // Failing order: SIZE after the short file, SIZE again before the retry, the second RETR,
        // then SIZE once more, four SIZE commands in all.
        if (!whole) {
            // Short against the server's word: asked again, tried once more.
            job.peer.Expect("SIZE /d/f").Send("213 1200\r\n");
            job.peer.Expect("SIZE /d/f").Send("213 1200\r\n");
            job.Data("RETR /d/f", std::string(1000, 'x'));
            job.peer.Expect("SIZE /d/f").Send("213 1200\r\n");
        }
        job.Connect();
        auto list = std::make_unique<TransferList>(&job.connection);
        list->AddItem(0, 1, L"d", L"/d", {});
        const int result = job.Run(std::move(list), job.local.Path().wstring(), ModeDownload);
        EXPECT_EQ(result, whole ? platform::IdOk : platform::IdAbort);
        // d/f exists only when the sizes agreed; a short file is not left under its name.
        EXPECT_EQ(fs::exists(job.local / "d/f"), whole);
        if (!whole) {
            EXPECT_EQ(job.ui.messages.Texts(),
                      (std::vector<std::wstring>{L"Failed to download file:\n" +
                                                 (job.local / "d/f").wstring() +
                                                 L"\n\nIt arrived short: 1,000 of 1,200 bytes."}));
        }
        job.Finish();
    }
}

// The tree is /A with file F and folder B, and B holds G; files go first, the deeper /A/B/G before
// /A/F, then folders from the longest path to the shortest.
TEST(TransferScripted, DeleteGoesLongestPathFirst) {
    ScriptedJob job;
    job.Data("LIST /A", Line("F") + "drwxr-xr-x 2 u g 0 Jan 1 2020 B\r\n");
    job.Data("LIST /A/B", Line("G"));
    job.peer.Expect("DELE /A/B/G").Send("250 ok\r\n").Expect("DELE /A/F").Send("250 ok\r\n");
    job.peer.Expect("RMD /A/B").Send("250 ok\r\n").Expect("RMD /A").Send("250 ok\r\n");
    job.Connect();
    auto list = std::make_unique<TransferList>(&job.connection);
    list->AddItem(0, 1, L"A", L"/A", {});
    EXPECT_EQ(job.Run(std::move(list), L"/", ModeDelete), platform::IdOk);
    // Two files and two folders make the count of 4.
    EXPECT_EQ(job.window.countText, L"Deleting 4 of 4");
    job.Finish();
}

// A cancel stops the listing of a tree between its levels: a large tree
// does not keep the user waiting for the whole of it.
TEST(TransferScripted, CancelDuringExpansionStopsIt) {
    ScriptedJob job;
    job.Connect();
    auto list = std::make_unique<TransferList>(&job.connection);
    list->AddItem(0, 1, L"d", L"/d", {});
    // Cancel is pressed at the first check, before any listing, so the script needs no LIST.
    job.window.pressCancelWhen = [](CHeadlessTransferWindow&) { return true; };
    EXPECT_EQ(job.Run(std::move(list), job.local.Path().wstring(), ModeDownload),
              platform::IdCancel);
    EXPECT_EQ(job.window.workerResult, platform::IdCancel) << "the job ended by itself, cancelled";
    EXPECT_FALSE(fs::exists(job.local / "d"));
    auto received = job.Finish();
    EXPECT_EQ(received.back(), "PWD") << "nothing was listed or fetched after the logon";
}

TEST(TransferDialogCore, ReportsAreCoalescedAndTheLastOneWins) {
    // The window records what the core hands it instead of drawing anything; wakes counts
    // RequestWake calls.
    struct CountingWindow final : ITransferWindow {
        int wakes = 0;
        std::wstring count;
        std::vector<std::wstring> paths;
        std::uint64_t position = 0, range = 0;
        int closed = 0;
        void RequestWake() override { ++wakes; }
        void ShowPathText(const std::wstring& text) override { paths.push_back(text); }
        void ShowCountText(const std::wstring& text) override { count = text; }
        void SetBar(std::uint64_t p, std::uint64_t r) override {
            position = p;
            range = r;
        }
        void OnWorkerClose(int result) override { closed = result; }
        int AskReplaceOnWindowThread(bool, const std::wstring&, const std::wstring&,
                                     const std::wstring&, bool) override {
            return platform::IdOk;
        }
    } window;
    CTempDir dir;
    platform::CSettingsStore store(dir / "s.reg");
    CServerConnection connection(store);
    CTransferDialogCore core(connection, nullptr, L"/", ModeUpload, window);
    // The list is nullptr, so Start returns false and no worker runs; the test then drives the
    // core's Post calls by hand.
    EXPECT_FALSE(core.Start()) << "no list: no worker";
    core.SetProgressRange(3000);
    core.PostCurrentPath(L"/first");
    // The positions cycle through 0 to 3000 via p % 3001, the last being 967; none reaches the
    // window before OnWake.
    for (std::uint64_t p = 1; p <= 100000; ++p) {
        core.PostPosition(p % 3001);
    }
    core.PostCurrentPath(L"/last");
    core.PostPosition(3000);
    core.PostClose(platform::IdOk);
    // The many posts since the first cost a single RequestWake while it is pending.
    EXPECT_EQ(window.wakes, 1) << "one wake-up pending at a time";
    core.OnWake();
    EXPECT_EQ(window.paths, std::vector<std::wstring>{L"/last"});
    // 3000 bytes show as 2 Kb: 3000 / 1024 is about 2.93, and the fraction is dropped.
    EXPECT_EQ(window.count, L"Uploading 2 Kb of 2 Kb");
    EXPECT_EQ(window.position, 3000u);
    EXPECT_EQ(window.range, 3000u);
    EXPECT_EQ(window.closed, platform::IdOk);
    core.PostPosition(1);
    core.OnWake();
    // After PostClose the core ignores further positions, so the window keeps 3000.
    EXPECT_EQ(window.position, 3000u) << "reports after the end are dropped";
}

// Once a file's data has ended and another file follows, the next file's
// PASV and RETR go out before the final reply is read: the peer answers
// the 226 only after both have arrived, and the next file then costs one
// round trip. The replies are still read in order: a refused final reply
// fails its file, with the server's reason in the job's one message, and
// the next file goes on as sent ahead.
TEST(TransferScripted, TheNextFilesCommandsGoOutBeforeTheFinalReply) {
    // The test runs once with a good final reply for /a and once with a refused one; in both, the
    // peer waits for PASV and RETR /b before answering /a.
    for (const std::string final : {"226 done", "451 Local error."}) {
        SCOPED_TRACE(final);
        ScriptedJob job;
        job.peer.Expect("TYPE I").Send("200 ok\r\n");
        job.peer.Expect("PASV")
            .Send(job.data.PassiveReply())
            .Expect("RETR /a")
            .Send("150 here\r\n")
            .Run([&](int) { job.data.AcceptAndSend("first"); })
            .Expect("PASV")
            .Expect("RETR /b")
            .Send(final + "\r\n")
            .Send(job.data.PassiveReply())
            .Send("150 here\r\n");
        job.peer.Run([&](int) { job.data.AcceptAndSend("second"); }).Send("226 done\r\n");
        // A final reply not starting with '2' counts as refused.
        const bool refused = final[0] != '2';
        job.Connect();
        fs::create_directories(job.local / "target");
        auto list = std::make_unique<TransferList>(&job.connection);
        list->AddItem(5, 0, L"a", L"/a", {});
        list->AddItem(6, 0, L"b", L"/b", {});
        EXPECT_EQ(job.Run(std::move(list), (job.local / "target").wstring(), ModeDownload),
                  refused ? platform::IdAbort : platform::IdOk);
        EXPECT_EQ(ReadBytes(job.local / "target/b"), "second");
        if (refused) {
            // A refused /a is not kept, yet /b, already requested, still arrives.
            EXPECT_FALSE(fs::exists(job.local / "target/a"));
            EXPECT_EQ(job.ui.messages.Texts(),
                      (std::vector<std::wstring>{L"Failed to download file:\n" +
                                                 (job.local / "target/a").wstring() +
                                                 L"\n\n451 Local error."}));
        } else {
            EXPECT_EQ(ReadBytes(job.local / "target/a"), "first");
            EXPECT_TRUE(job.ui.messages.Texts().empty());
        }
        // The last file asks for nothing it would not use.
        EXPECT_FALSE(job.connection.Client().HasPreparedPort());
        job.Finish();
    }
}

TEST(TransferScripted, AServerThatWantsTheDataConnectionFirstGetsTheUsualOrder) {
    ScriptedJob job;
    job.peer.Expect("TYPE I").Send("200 ok\r\n");
    // The early RETR /b gets 425, and the data connection it opened is accepted and closed empty;
    // RETR /b is resent after its own PASV reply. For /c, PASV still goes before /b's 226, but
    // RETR /c waits for the PASV reply.
    job.peer.Expect("PASV")
        .Send(job.data.PassiveReply())
        .Expect("RETR /a")
        .Send("150 here\r\n")
        .Run([&](int) { job.data.AcceptAndSend("first"); })
        // /a's data ended: PASV and RETR /b came at once.
        .Expect("PASV")
        .Expect("RETR /b")
        .Send("226 done\r\n")
        .Send(job.data.PassiveReply())
        .Run([&](int) { job.data.AcceptAndSend(""); })
        .Send("425 Use PASV first.\r\n")
        // Asked again the usual way.
        .Expect("PASV")
        .Send(job.data.PassiveReply())
        .Expect("RETR /b")
        .Send("150 here\r\n")
        .Run([&](int) { job.data.AcceptAndSend("second"); })
        // Only the port goes early from now on.
        .Expect("PASV")
        .Send("226 done\r\n")
        .Send(job.data.PassiveReply())
        .Expect("RETR /c")
        .Send("150 here\r\n")
        .Run([&](int) { job.data.AcceptAndSend("third"); })
        .Send("226 done\r\n");
    job.Connect();
    fs::create_directories(job.local / "target");
    auto list = std::make_unique<TransferList>(&job.connection);
    list->AddItem(5, 0, L"a", L"/a", {});
    list->AddItem(6, 0, L"b", L"/b", {});
    list->AddItem(5, 0, L"c", L"/c", {});
    EXPECT_EQ(job.Run(std::move(list), (job.local / "target").wstring(), ModeDownload),
              platform::IdOk);
    EXPECT_EQ(ReadBytes(job.local / "target/b"), "second");
    EXPECT_EQ(ReadBytes(job.local / "target/c"), "third");
    EXPECT_TRUE(job.ui.messages.Texts().empty()) << testing::PrintToString(job.ui.messages.Texts());
    job.Finish();
}

// The server goes away in the middle of a file and does not come back (its
// port takes connections but never greets): the dialog says it reconnects,
// and Cancel ends the pauses and the logon under way at once, with nothing
// said, though the site's time-out is long.
TEST(TransferScripted, CancelEndsTheWaitForAReconnectAtOnce) {
    // Five reconnect tries are stored for the site; the peer closes the control connection after 3
    // bytes of /f, so the transfer breaks mid-file.
    ScriptedJob job;
    StoreReconnectTries(job.store, 5);
    job.peer.Expect("TYPE I")
        .Send("200 ok\r\n")
        .Expect("PASV")
        .Send(job.data.PassiveReply())
        .Expect("RETR /f")
        .Send("150 here\r\n")
        .Run([&](int) { job.data.AcceptAndSend("abc"); })
        .Close();
    // With a 60-second time-out, a logon that never gets a greeting would wait a minute without
    // the cancel.
    job.Connect(60);
    auto list = std::make_unique<TransferList>(&job.connection);
    list->AddItem(1000, 0, L"f", L"/f", {});
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> reconnecting;
    Clock::time_point cancelled{};
    // The hook records when "Reconnecting (1 of 5)..." first appears among the path texts, then
    // presses Cancel once 1.5 seconds have passed since then.
    job.window.pressCancelWhen = [&](CHeadlessTransferWindow& w) {
        if (!reconnecting &&
            std::any_of(w.pathTexts.begin(), w.pathTexts.end(), [](const std::wstring& text) {
                return text == L"Reconnecting (1 of 5)...";
            })) {
            reconnecting = Clock::now();
        }
        // Past the first pause: the logon is under way by now.
        if (reconnecting && Clock::now() - *reconnecting > std::chrono::milliseconds(1500)) {
            cancelled = Clock::now();
            return true;
        }
        return false;
    };
    EXPECT_EQ(job.Run(std::move(list), job.local.Path().wstring(), ModeDownload),
              platform::IdCancel);
    ASSERT_TRUE(reconnecting.has_value()) << "the dialog said it reconnects";
    // The job must end within 5 seconds of the cancel, far less than the 60-second time-out.
    EXPECT_LT(Clock::now() - cancelled, std::chrono::seconds(5))
        << "the job ended long before the logon's time-out";
    // A cancel brings no failure message, and the partial "abc" leaves no file at the target.
    EXPECT_TRUE(job.ui.messages.Texts().empty()) << testing::PrintToString(job.ui.messages.Texts());
    EXPECT_FALSE(fs::exists(job.local / "f"));
    job.Finish();
}
