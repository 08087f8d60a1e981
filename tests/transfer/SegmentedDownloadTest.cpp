// A file large enough to be fetched in ranges on several connections at
// once: every range lands where it belongs, the server sees each range
// start with REST, and a range whose connection goes away goes on from
// where it stopped.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>

#include "tests/support/TransferFixture.h"
#include "transfer/file/RangeRecord.h"
#include "transfer/file/SegmentedDownload.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// Every MiB differs from every other (its number leads it), so that a
// range written at the wrong place shows; the size ends off a MiB.
std::string LargeContent() {
    const std::string noise = RandomContent(1 << 20, 77);
    std::string bytes;
    const std::size_t size = (std::size_t{66} << 20) + 12345;
    bytes.reserve(size);
    for (std::size_t mib = 0; bytes.size() < size; ++mib) {
        std::string block = noise;
        const std::string mark = "MiB " + std::to_string(mib) + " ";
        block.replace(0, mark.size(), mark);
        bytes += block.substr(0, std::min(block.size(), size - bytes.size()));
    }
    return bytes;
}

} // namespace

class SegmentedDownload : public RealServerTest {
protected:
    void Start(long bytesPerSecond) {
        server = CTestFtpServer::Start(GetParam(), bytesPerSecond);
        content = LargeContent();
        WriteBytes(server->Root() / "big.bin", content);
        server->HandOver(server->Root());
        // Over TLS each range goes through blocks, and its ABOR meets a
        // server that holds ABOR's answer back.
        ASSERT_TRUE(connection.ConnectToSite(TrustedTestServerSite(*server, GetParam())));
    }
    void TearDown() override { nsSocket::SetCertificateJudge({}); }
    int Download(const std::function<bool(CHeadlessTransferWindow&)>& during = {},
                 std::deque<int> answers = {}, int reconnectTries = 5) {
        auto list = std::make_unique<TransferList>(&connection);
        AddRemote(*list, connection, L"/", {L"big.bin"});
        window.Reset();
        window.pressCancelWhen = during;
        window.answers = std::move(answers);
        CTransferDialogCore core(connection, std::move(list), (local / "dst").wstring(),
                                 ModeDownload, window);
        core.SetConnections(4);
        core.SetReconnect(reconnectTries, std::chrono::milliseconds(200));
        fs::create_directories(local / "dst");
        return window.Run(core, 120000);
    }
    std::vector<long long> RestOffsets(std::size_t from = 0) const {
        std::vector<long long> offsets;
        const std::vector<std::string> lines = server->Commands();
        for (std::size_t i = from; i < lines.size(); ++i) {
            if (lines[i].rfind("REST ", 0) == 0) {
                offsets.push_back(std::stoll(lines[i].substr(5)));
            }
        }
        std::sort(offsets.begin(), offsets.end());
        return offsets;
    }
    void ExpectArrivedWhole() {
        EXPECT_TRUE(f.messages.Texts().empty()) << testing::PrintToString(f.messages.Texts());
        EXPECT_TRUE(ReadBytes(local / "dst/big.bin") == content) << "the file differs";
        EXPECT_FALSE(fs::exists(local / "dst/.big.bin.pellix-part")) << "its part is left";
        EXPECT_EQ(window.barPosition, window.barRange);
        EXPECT_TRUE(connection.IsConnected());
    }

    CTempDir local;
    platform::CSettingsStore store{local / ".settings.reg"};
    CServerConnection connection{store};
    CHeadlessTransferWindow window;
    std::string content;
};

TEST(SegmentedDownloadSize, OnlyLargeFilesOnSeveralConnectionsAreSplit) {
    EXPECT_EQ(SegmentsFor(SegmentedFromBytes - 1, 4), 1);
    EXPECT_EQ(SegmentsFor(SegmentedFromBytes, 1), 1);
    EXPECT_EQ(SegmentsFor(SegmentedFromBytes, 4), 4);
    EXPECT_EQ(SegmentsFor(SegmentedFromBytes, 8), 4) << "no range under 16 MiB";
    EXPECT_EQ(SegmentsFor(std::int64_t{1} << 40, 10), 10);
}

TEST_P(SegmentedDownload, ALargeFileArrivesInRangesOnSeveralConnections) {
    Start(0);
    // The user's older copy is replaced only once the whole file is in.
    WriteBytes(local / "dst/big.bin", "the user's old copy");
    EXPECT_EQ(Download(), platform::IdOk) << testing::PrintToString(f.messages.Texts());
    ExpectArrivedWhole();
    const long long quarter = static_cast<long long>(content.size() / 4);
    EXPECT_EQ(RestOffsets(), (std::vector<long long>{quarter, 2 * quarter, 3 * quarter}))
        << "each range after the first starts with REST at its first byte";
}

TEST_P(SegmentedDownload, ARangeWhoseConnectionIsLostGoesOnFromWhereItStopped) {
    // Slow enough for the restart to meet every range in its middle.
    Start(8 << 20);
    std::size_t commandsBefore = 0;
    bool restarted = false;
    EXPECT_EQ(Download([&](CHeadlessTransferWindow& w) {
                  if (!restarted && w.barRange > 0 && w.barPosition > w.barRange / 4) {
                      restarted = true;
                      commandsBefore = server->Commands().size();
                      server->Restart();
                  }
                  return false;
              }),
              platform::IdOk)
        << testing::PrintToString(f.messages.Texts());
    ASSERT_TRUE(restarted) << "the job ended before the restart";
    ExpectArrivedWhole();
    const long long quarter = static_cast<long long>(content.size() / 4);
    const std::vector<long long> after = RestOffsets(commandsBefore);
    EXPECT_TRUE(
        std::any_of(after.begin(), after.end(), [&](long long at) { return at % quarter != 0; }))
        << "a range goes on inside itself: " << testing::PrintToString(after);
}

// A job whose server went away for good keeps the part and a record of
// each range's bytes; the next job, told to resume, fetches only what each
// range lacks. A part with holes is never taken for one that only lacks
// its end.
TEST_P(SegmentedDownload, AStoppedDownloadInRangesGoesOnRangeByRangeInTheNextJob) {
    Start(8 << 20);
    bool killed = false;
    const int first = Download(
        [&](CHeadlessTransferWindow& w) {
            if (!killed && w.barRange > 0 && w.barPosition > w.barRange / 3) {
                killed = true;
                server->Kill();
            }
            return false;
        },
        {}, 1);
    ASSERT_TRUE(killed) << "the job ended before the server went";
    EXPECT_EQ(first, platform::IdAbort);
    EXPECT_FALSE(fs::exists(local / "dst/big.bin"));
    ASSERT_TRUE(fs::exists(local / "dst/.big.bin.pellix-part"));
    const std::optional<RangeRecord> left = ReadRangeRecord((local / "dst/big.bin").wstring());
    ASSERT_TRUE(left) << "no record of the ranges beside the part";
    ASSERT_EQ(left->size, static_cast<std::int64_t>(content.size()));
    ASSERT_EQ(left->done.size(), 4u);
    EXPECT_GT(left->Arrived(), 0);
    EXPECT_LT(left->Arrived(), left->size);

    server->Relaunch();
    ASSERT_TRUE(connection.ConnectToSite(TrustedTestServerSite(*server, GetParam())));
    f.messages.Clear();
    const std::size_t commandsBefore = server->Commands().size();
    EXPECT_EQ(Download({}, {platform::IdResume}), platform::IdOk)
        << testing::PrintToString(f.messages.Texts());
    ASSERT_EQ(window.questions.size(), 1u);
    EXPECT_TRUE(window.questions[0].offerResume);
    ExpectArrivedWhole();
    EXPECT_FALSE(ReadRangeRecord((local / "dst/big.bin").wstring())) << "its record is left";
    // Each range starts where the record says its bytes end.
    std::vector<long long> expected;
    for (std::size_t range = 0; range < left->done.size(); ++range) {
        const std::int64_t at = left->Begin(range) + left->done[range];
        if (at > 0 && at < left->End(range)) {
            expected.push_back(at);
        }
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(RestOffsets(commandsBefore), expected);
}

// A job sent to the background in the middle of a file in ranges stops
// with its part and the record of its ranges kept, for the queue to go on
// from.
TEST_P(SegmentedDownload, AJobHandedToTheQueueKeepsWhatItsRangesHold) {
    Start(8 << 20);
    auto list = std::make_unique<TransferList>(&connection);
    AddRemote(*list, connection, L"/", {L"big.bin"});
    fs::create_directories(local / "dst");
    CTransferDialogCore* running = nullptr;
    bool handed = false;
    window.Reset();
    window.pressCancelWhen = [&](CHeadlessTransferWindow& w) {
        if (!handed && w.barRange > 0 && w.barPosition > w.barRange / 3) {
            handed = true;
            running->RequestHandOver();
        }
        return false;
    };
    CTransferDialogCore core(connection, std::move(list), (local / "dst").wstring(), ModeDownload,
                             window);
    running = &core;
    core.SetConnections(4);
    window.Run(core, 120000);
    ASSERT_TRUE(handed) << "the job ended before it was handed over";
    const QueueRequest left = core.HandedOver();
    ASSERT_EQ(left.entries.size(), 1u);
    EXPECT_TRUE(left.carriesOn);
    EXPECT_EQ(left.entries[0].target, L"big.bin");
    EXPECT_FALSE(fs::exists(local / "dst/big.bin"));
    const std::optional<RangeRecord> kept = ReadRangeRecord((local / "dst/big.bin").wstring());
    ASSERT_TRUE(kept) << "the record of the ranges went with the part";
    EXPECT_GT(kept->Arrived(), 0);
    EXPECT_TRUE(fs::exists(local / "dst/.big.bin.pellix-part"));
    EXPECT_TRUE(f.messages.Texts().empty()) << testing::PrintToString(f.messages.Texts());
}

PELLIX_FOR_EACH_SERVER(SegmentedDownload);
INSTANTIATE_TEST_SUITE_P(Tls, SegmentedDownload, ::testing::Values(ServerKind::VsftpdTls),
                         [](const auto& info) { return ServerName(info.param); });

// Where the server sums files, the part is summed once every range is in:
// a server whose sum is right lets it in, one whose sum differs fails it.
class CheckedSegmentedDownload : public SegmentedDownload {};

TEST_P(CheckedSegmentedDownload, TheWholeFileIsCheckedOnceItsRangesAreIn) {
    Start(0);
    const int result = Download();
    if (GetParam() == ServerKind::PyftpdlibHashLies) {
        EXPECT_EQ(result, platform::IdAbort);
        const auto texts = f.messages.Texts();
        ASSERT_EQ(texts.size(), 1u) << testing::PrintToString(texts);
        EXPECT_NE(texts[0].find(L"Its checksum differs from the server's"), std::wstring::npos)
            << testing::PrintToString(texts);
        EXPECT_FALSE(fs::exists(local / "dst/big.bin"));
        EXPECT_FALSE(fs::exists(local / "dst/.big.bin.pellix-part"));
        EXPECT_FALSE(ReadRangeRecord((local / "dst/big.bin").wstring()));
        // Tried once more, in one piece: four ranges, then the whole file.
        const std::vector<std::string> commands = server->Commands();
        EXPECT_EQ(std::count_if(commands.begin(), commands.end(),
                                [](const std::string& c) { return c.rfind("RETR ", 0) == 0; }),
                  5);
    } else {
        EXPECT_EQ(result, platform::IdOk);
        ExpectArrivedWhole();
        const std::vector<std::string> commands = server->Commands();
        EXPECT_TRUE(std::any_of(commands.begin(), commands.end(),
                                [](const std::string& c) { return c.rfind("HASH ", 0) == 0; }));
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, CheckedSegmentedDownload,
                         ::testing::Values(ServerKind::PyftpdlibHash,
                                           ServerKind::PyftpdlibHashLies),
                         [](const auto& info) { return ServerName(info.param); });
