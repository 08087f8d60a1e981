// A job on several connections when one of them fails after its logon: a
// hang-up, a connection cut in the middle of a file, a data port nobody
// listens on. Real servers, with someone on the path who breaks the first
// extra connection of each job.

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/ManInTheMiddle.h"
#include "tests/support/TransferFixture.h"

using namespace testsupport;
namespace fs = std::filesystem;
using Fault = CManInTheMiddle::Tamper::Fault;

class ConnectionFailures : public RealServerTest {
protected:
    void SetUp() override {
        RealServerTest::SetUp();
        relay = std::make_unique<CManInTheMiddle>(server->Port(), [this](int index) {
            CManInTheMiddle::Tamper tamper;
            if (index == faulty) {
                tamper.fault = fault;
                tamper.faultAt = faultAt;
            }
            return tamper;
        });
        ASSERT_TRUE(connection.ConnectToSite(TestServerSite(*server, relay->Port())));
    }
    // Runs a job on four connections, the first extra one (the next
    // connection after the job's own) breaking as told.
    int RunBroken(Fault how, const std::string& at, std::unique_ptr<TransferList> list,
                  const std::wstring& target, TransferMode mode) {
        fault = how;
        faultAt = at;
        faulty = relay->Connections();
        CTransferDialogCore core(connection, std::move(list), target, mode, window);
        core.SetBlockSize(16 * 1024);
        core.SetConnections(4);
        core.AwaitLogons();
        const int result = window.Run(core);
        used = core.ConnectionsUsed();
        return result;
    }

    std::unique_ptr<CManInTheMiddle> relay;
    std::atomic<Fault> fault{Fault::None};
    std::string faultAt;
    std::atomic<int> faulty{-1};
    int used = 0;
    CTempDir local;
    platform::CSettingsStore store{local / ".settings.reg"};
    CServerConnection connection{store};
    CHeadlessTransferWindow window;
};

// Every file arrives whole through the other connections, nothing is said,
// and every byte is counted once.
TEST_P(ConnectionFailures, AnExtraConnectionThatFailsCostsTheJobNothing) {
    std::vector<std::string> contents;
    for (int i = 0; i < 6; ++i) {
        contents.push_back(RandomContent(1024 * 1024, 300u + static_cast<unsigned>(i)));
        WriteBytes(server->Root() / ("src/f" + std::to_string(i)), contents.back());
        WriteBytes(local / ("up/f" + std::to_string(i)), contents.back());
    }
    fs::create_directories(server->Root() / "in");
    server->HandOver(server->Root());
    struct Row {
        const char* name;
        Fault fault;
        const char* downloadAt;
        const char* uploadAt;
    };
    const Row rows[] = {
        {"421 and a hang-up", Fault::Close421, "RETR", "STOR"},
        {"cut in the middle of a file", Fault::Drop, "RETR", "STOR"},
        {"a data port nobody listens on", Fault::DeadPassivePort, "EPSV", "EPSV"},
    };
    int round = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string to = "dst" + std::to_string(round);
        const std::string in = "in/" + std::to_string(round++);
        auto list = std::make_unique<TransferList>(&connection);
        AddRemote(*list, connection, L"/", {L"src"});
        window.Reset();
        const int faultsBefore = relay->FaultsPlayed();
        EXPECT_EQ(RunBroken(row.fault, row.downloadAt, std::move(list), (local / to).wstring(),
                            ModeDownload),
                  platform::IdOk)
            << testing::PrintToString(f.messages.Texts());
        EXPECT_EQ(relay->FaultsPlayed(), faultsBefore + 1) << "the fault was played";
        EXPECT_EQ(used, 4);
        EXPECT_TRUE(f.messages.Texts().empty()) << testing::PrintToString(f.messages.Texts());
        for (int i = 0; i < 6; ++i) {
            EXPECT_TRUE(ReadBytes(local / to / ("src/f" + std::to_string(i))) ==
                        contents[static_cast<std::size_t>(i)])
                << "download f" << i;
        }
        EXPECT_EQ(window.barPosition, window.barRange) << "every byte is counted once";

        fs::create_directories(server->Root() / in);
        server->HandOver(server->Root() / in);
        list = std::make_unique<TransferList>(&connection);
        AddLocal(*list, local / "up");
        window.Reset();
        EXPECT_EQ(RunBroken(row.fault, row.uploadAt, std::move(list), L"/" + Wide(in), ModeUpload),
                  platform::IdOk)
            << testing::PrintToString(f.messages.Texts());
        EXPECT_EQ(relay->FaultsPlayed(), faultsBefore + 2) << "the fault was played";
        EXPECT_TRUE(f.messages.Texts().empty()) << testing::PrintToString(f.messages.Texts());
        for (int i = 0; i < 6; ++i) {
            EXPECT_TRUE(ReadBytes(server->Root() / in / ("up/f" + std::to_string(i))) ==
                        contents[static_cast<std::size_t>(i)])
                << "upload f" << i;
        }
        EXPECT_EQ(window.barPosition, window.barRange);
        EXPECT_TRUE(connection.IsConnected());
    }
}

PELLIX_FOR_EACH_SERVER(ConnectionFailures);
