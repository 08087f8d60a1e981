// Jobs whose files run on several connections at once: whole trees both
// ways and deleted, a server that takes fewer connections, Cancel, and one
// file refused while the others go on.

#include <gtest/gtest.h>

#include <chrono>

#include "Common/CertificateCheck.h"
#include "tests/support/TransferFixture.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// 121 files in nested folders: empty, small, and a few large enough to be
// moved in many blocks.
std::vector<std::string> MakeWideTree(const fs::path& root) {
    std::vector<std::string> files;
    const char* folders[] = {"t", "t/a", "t/a/b", "t/c", "t/c/d/e"};
    for (int i = 0; i < 120; ++i) {
        const std::string name = std::string(folders[i % 5]) + "/f" + std::to_string(i) + ".bin";
        const std::size_t size = i == 7 ? 0 : (i % 60 == 0 ? 900000 : 100u + 797u * (i % 50));
        WriteBytes(root / name, RandomContent(size, static_cast<unsigned>(i)));
        files.push_back(name);
    }
    WriteBytes(root / "t/top.txt", "top");
    files.push_back("t/top.txt");
    fs::create_directories(root / "t/empty/inner");
    return files;
}

void ExpectSameTree(const fs::path& from, const fs::path& to,
                    const std::vector<std::string>& files) {
    for (const std::string& file : files) {
        ASSERT_TRUE(fs::exists(to / file)) << file;
        EXPECT_TRUE(ReadBytes(from / file) == ReadBytes(to / file)) << file << " differs";
    }
    EXPECT_TRUE(fs::is_directory(to / "t/empty/inner"));
}

bool HoldsPartFile(const fs::path& root) {
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.path().filename().string().find(".pellix-") != std::string::npos) {
            return true;
        }
    }
    return false;
}

} // namespace

class ParallelJobs : public TransferTest {
protected:
    int RunOn(int connections, std::unique_ptr<TransferList> list, const std::wstring& target,
              TransferMode mode, int blockSize = 64 * 1024) {
        CTransferDialogCore core(connection, std::move(list), target, mode, window);
        core.SetBlockSize(blockSize);
        core.SetConnections(connections);
        // Loopback jobs can end before a logon does: every connection is
        // to take part here.
        core.AwaitLogons();
        const int result = window.Run(core);
        used = core.ConnectionsUsed();
        return result;
    }
    int used = 0;
};

TEST_P(ParallelJobs, ATreeGoesBothWaysAndIsDeletedOnFourConnections) {
    const std::vector<std::string> files = MakeWideTree(local / "src");
    fs::create_directories(server->Root() / "in");
    HandOver();
    // The extra connections accept the certificate the first one accepted,
    // without asking anybody.
    int asked = 0;
    nsSocket::SetCertificateJudge([&asked](const nsSocket::CertificateInfo&) {
        ++asked;
        return false;
    });
    auto list = NewList();
    AddLocal(*list, local / "src/t");
    EXPECT_EQ(RunOn(4, std::move(list), L"/in", ModeUpload, 16 * 1024), platform::IdOk);
    EXPECT_EQ(used, 4);
    EXPECT_TRUE(f.messages.Texts().empty()) << testing::PrintToString(f.messages.Texts());
    ExpectSameTree(local / "src", server->Root() / "in", files);
    EXPECT_EQ(window.barPosition, window.barRange) << "every byte is counted once";

    list = NewList();
    AddRemote(*list, connection, L"/in", {L"t"});
    window.Reset();
    EXPECT_EQ(RunOn(4, std::move(list), (local / "dst").wstring(), ModeDownload, 16 * 1024),
              platform::IdOk);
    EXPECT_EQ(used, 4);
    EXPECT_TRUE(f.messages.Texts().empty()) << testing::PrintToString(f.messages.Texts());
    ExpectSameTree(local / "src", local / "dst", files);
    EXPECT_FALSE(HoldsPartFile(local / "dst"));
    EXPECT_EQ(window.barPosition, window.barRange);
    EXPECT_EQ(asked, 0);

    list = NewList();
    AddRemote(*list, connection, L"/in", {L"t"});
    window.Reset();
    EXPECT_EQ(RunOn(4, std::move(list), L"/in", ModeDelete), platform::IdOk);
    EXPECT_TRUE(f.messages.Texts().empty()) << testing::PrintToString(f.messages.Texts());
    EXPECT_TRUE(fs::is_empty(server->Root() / "in"));
    EXPECT_EQ(window.countText, L"Deleting 129 of 129");
    EXPECT_TRUE(connection.IsConnected());
}

// Names that are not UTF-8, in folders listed on different connections,
// are fetched on whichever connection is free with the bytes they were
// listed with.
TEST_P(ParallelJobs, Latin1NamesListedOnOneConnectionAreFetchedOnAnother) {
    for (int i = 0; i < 8; ++i) {
        const std::string folder = "lat/d" + std::to_string(i);
        WriteBytes(server->Root() / folder / ("caf\xe9-" + std::to_string(i) + ".txt"),
                   "latin " + std::to_string(i));
        WriteBytes(server->Root() / folder / "plain.txt", "plain " + std::to_string(i));
    }
    HandOver();
    auto list = NewList();
    AddRemote(*list, connection, L"/", {L"lat"});
    EXPECT_EQ(RunOn(4, std::move(list), (local / "dst").wstring(), ModeDownload), platform::IdOk);
    EXPECT_EQ(used, 4);
    EXPECT_TRUE(f.messages.Texts().empty()) << testing::PrintToString(f.messages.Texts());
    for (int i = 0; i < 8; ++i) {
        const fs::path folder = local / "dst/lat" / ("d" + std::to_string(i));
        EXPECT_EQ(ReadBytes(folder / ("caf\xc3\xa9-" + std::to_string(i) + ".txt")),
                  "latin " + std::to_string(i));
        EXPECT_EQ(ReadBytes(folder / "plain.txt"), "plain " + std::to_string(i));
    }
}

PELLIX_FOR_EACH_SERVER(ParallelJobs);
INSTANTIATE_TEST_SUITE_P(Tls, ParallelJobs, ::testing::Values(testsupport::ServerKind::VsftpdTls),
                         [](const auto& info) { return testsupport::ServerName(info.param); });

class ParallelJobsOnOneServer : public ParallelJobs {};

// The server takes two connections from one address: the third and fourth
// are refused (421) and the job goes on with two, without a word.
TEST_P(ParallelJobsOnOneServer, AServerThatTakesTwoConnectionsCompletesOnTwo) {
    const std::vector<std::string> files = MakeWideTree(local / "src");
    HandOver();
    auto list = NewList();
    AddLocal(*list, local / "src/t");
    EXPECT_EQ(RunOn(4, std::move(list), L"/", ModeUpload, 16 * 1024), platform::IdOk);
    EXPECT_EQ(used, 2);
    EXPECT_TRUE(f.messages.Texts().empty()) << testing::PrintToString(f.messages.Texts());
    ExpectSameTree(local / "src", server->Root(), files);

    list = NewList();
    AddRemote(*list, connection, L"/", {L"t"});
    window.Reset();
    EXPECT_EQ(RunOn(4, std::move(list), (local / "dst").wstring(), ModeDownload), platform::IdOk);
    EXPECT_EQ(used, 2);
    ExpectSameTree(local / "src", local / "dst", files);
}

INSTANTIATE_TEST_SUITE_P(Limited, ParallelJobsOnOneServer,
                         ::testing::Values(testsupport::ServerKind::PyftpdlibTwoPerAddress),
                         [](const auto& info) { return testsupport::ServerName(info.param); });

class ParallelJobsOnPyftpdlib : public ParallelJobs {};

// Cancel in the middle: every connection stops, the job ends cancelled, and
// each of the user's old files is either untouched or replaced by the whole
// new file; no part is left. The user hears of the cancel once.
TEST_P(ParallelJobsOnPyftpdlib, CancelStopsEveryConnectionAndKeepsTheOldFiles) {
    std::vector<std::string> contents;
    for (int i = 0; i < 8; ++i) {
        contents.push_back(RandomContent(6 * 1024 * 1024, 100u + static_cast<unsigned>(i)));
        WriteBytes(server->Root() / ("many/f" + std::to_string(i)), contents.back());
        WriteBytes(local / ("dst/many/f" + std::to_string(i)), "old " + std::to_string(i));
    }
    HandOver();
    auto list = NewList();
    AddRemote(*list, connection, L"/", {L"many"});
    window.pressCancelWhen = [](CHeadlessTransferWindow& w) {
        return w.barPosition > 4 * 1024 * 1024;
    };
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunOn(4, std::move(list), (local / "dst").wstring(), ModeDownload, 4096),
              platform::IdCancel);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(used, 4);
    for (int i = 0; i < 8; ++i) {
        const std::string now = ReadBytes(local / ("dst/many/f" + std::to_string(i)));
        EXPECT_TRUE(now == "old " + std::to_string(i) || now == contents[static_cast<size_t>(i)])
            << "f" << i << " holds " << now.size() << " bytes of something else";
    }
    EXPECT_FALSE(HoldsPartFile(local / "dst"));
    EXPECT_TRUE(f.messages.Texts().empty())
        << "the user asked for it: " << testing::PrintToString(f.messages.Texts());
    EXPECT_TRUE(connection.IsConnected());
}

// One file's final reply is a refusal (451 after all its data): that file
// fails and is not written; every other file arrives whole, and the job's
// one message names the file with the server's reason.
TEST_P(ParallelJobsOnPyftpdlib, ARefusedFinalReplyFailsThatFileOnly) {
    std::vector<std::string> contents;
    for (int i = 0; i < 12; ++i) {
        const std::string name = i == 2 ? "refuse-final-reply.bin" : "f" + std::to_string(i);
        contents.push_back(RandomContent(300000, 200u + static_cast<unsigned>(i)));
        WriteBytes(server->Root() / "set" / name, contents.back());
    }
    HandOver();
    auto list = NewList();
    AddRemote(*list, connection, L"/", {L"set"});
    EXPECT_EQ(RunOn(4, std::move(list), (local / "dst").wstring(), ModeDownload, 16 * 1024),
              platform::IdAbort);
    EXPECT_FALSE(fs::exists(local / "dst/set/refuse-final-reply.bin"));
    // What came of it may stay hidden beside, to go on from; nothing else.
    fs::remove(local / "dst/set/.refuse-final-reply.bin.pellix-part");
    EXPECT_FALSE(HoldsPartFile(local / "dst"));
    int arrived = 0;
    for (int i = 0; i < 12; ++i) {
        const fs::path file = local / ("dst/set/f" + std::to_string(i));
        if (i != 2 && fs::exists(file)) {
            ++arrived;
            EXPECT_TRUE(ReadBytes(file) == contents[static_cast<size_t>(i)]) << file;
        }
    }
    EXPECT_EQ(arrived, 11) << "the other files arrive";
    EXPECT_EQ(f.messages.Texts(),
              std::vector<std::wstring>{L"Failed to download file:\n" +
                                        (local / "dst/set/refuse-final-reply.bin").wstring() +
                                        L"\n\n451 The file could not be read to its end."});
    EXPECT_TRUE(connection.IsConnected());
}

INSTANTIATE_TEST_SUITE_P(Servers, ParallelJobsOnPyftpdlib,
                         ::testing::Values(testsupport::ServerKind::Pyftpdlib),
                         [](const auto& info) { return testsupport::ServerName(info.param); });
