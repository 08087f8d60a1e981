// A job when one of its connections fails after its logon: a hang-up, a
// connection cut in the middle of a file, a data port nobody listens on.
// Real servers, with someone on the path who breaks one connection of each
// job: the first extra one, or the job's own (which then logs on again).

#include <gtest/gtest.h>

#include <chrono>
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
    // Runs a job on the connections given, one of them breaking as told:
    // the first extra one (the next connection after the job's own), or
    // with own the job's own, logged on afresh for it.
    int RunBroken(Fault how, const std::string& at, std::unique_ptr<TransferList> list,
                  const std::wstring& target, TransferMode mode, bool own = false,
                  int connections = 4) {
        fault = how;
        faultAt = at;
        faulty = relay->Connections();
        if (own) {
            EXPECT_TRUE(connection.ConnectToSite(TestServerSite(*server, relay->Port())));
        }
        CTransferDialogCore core(connection, std::move(list), target, mode, window);
        core.SetBlockSize(16 * 1024);
        core.SetConnections(connections);
        core.SetReconnect(5, std::chrono::milliseconds(100));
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

// Every file arrives whole, nothing is said, and every byte is counted once:
// through the other connections, or through the job's own one logged on
// again (also when it is the only one).
TEST_P(ConnectionFailures, AConnectionThatFailsCostsTheJobNothing) {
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
    struct Whose {
        const char* name;
        bool own;
        int connections;
    };
    const Whose whose[] = {{"an extra connection", false, 4},
                           {"the job's own connection", true, 4},
                           {"the only connection", true, 1}};
    int round = 0;
    for (const Whose& who : whose)
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(who.name) + ": " + row.name);
            const std::string to = "dst" + std::to_string(round);
            const std::string in = "in/" + std::to_string(round++);
            auto list = std::make_unique<TransferList>(&connection);
            AddRemote(*list, connection, L"/", {L"src"});
            window.Reset();
            const int faultsBefore = relay->FaultsPlayed();
            EXPECT_EQ(RunBroken(row.fault, row.downloadAt, std::move(list), (local / to).wstring(),
                                ModeDownload, who.own, who.connections),
                      platform::IdOk)
                << testing::PrintToString(f.messages.Texts());
            EXPECT_EQ(relay->FaultsPlayed(), faultsBefore + 1) << "the fault was played";
            EXPECT_EQ(used, who.connections);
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
            EXPECT_EQ(RunBroken(row.fault, row.uploadAt, std::move(list), L"/" + Wide(in),
                                ModeUpload, who.own, who.connections),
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
