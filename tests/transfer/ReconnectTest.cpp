// A job whose server goes away in the middle: killed with every session it
// runs, as in a crash, and started again. The job logs on again after a
// pause and goes on; every file arrives whole, and the files that were
// under way go on from where they stopped.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "tests/support/TransferFixture.h"

using namespace testsupport;
namespace fs = std::filesystem;

class Reconnect : public RealServerTest {
protected:
    void SetUp() override {
        // Slow enough that the restart meets files in the middle (pyftpdlib
        // lets the first part of each file go at full speed).
        server =
            CTestFtpServer::Start(GetParam(), IsPyftpdlib(GetParam()) ? 192 * 1024 : 512 * 1024);
        ASSERT_TRUE(connection.ConnectToSite(TestServerSite(*server, server->Port())));
    }
    // Runs a job on two connections; the server restarts once an eighth of
    // its bytes have moved (both connections are in their first file).
    // ready, when given, holds the restart back until it is true as well.
    int RunWithRestart(std::unique_ptr<TransferList> list, const std::wstring& target,
                       TransferMode mode, const std::function<bool()>& ready = {}) {
        window.Reset();
        bool restarted = false;
        window.pressCancelWhen = [&](CHeadlessTransferWindow& w) {
            if (!restarted && w.barRange > 0 && w.barPosition > w.barRange / 8 &&
                (!ready || ready())) {
                restarted = true;
                commandsBefore = server->Commands().size();
                server->Restart();
            }
            return false;
        };
        CTransferDialogCore core(connection, std::move(list), target, mode, window);
        core.SetBlockSize(16 * 1024);
        core.SetConnections(2);
        core.SetReconnect(5, std::chrono::milliseconds(200));
        const int result = window.Run(core, 60000);
        EXPECT_TRUE(restarted) << "the job ended before the restart";
        return result;
    }
    // The REST offsets sent after the restart.
    std::vector<long long> RestOffsetsAfterRestart() const {
        std::vector<long long> offsets;
        const std::vector<std::string> lines = server->Commands();
        for (std::size_t i = std::min(commandsBefore, lines.size()); i < lines.size(); ++i) {
            if (lines[i].rfind("REST ", 0) == 0) {
                offsets.push_back(std::stoll(lines[i].substr(5)));
            }
        }
        return offsets;
    }

    CTempDir local;
    platform::CSettingsStore store{local / ".settings.reg"};
    CServerConnection connection{store};
    CHeadlessTransferWindow window;
    std::size_t commandsBefore = 0;
};

TEST_P(Reconnect, AServerRestartedMidTreeCostsTheJobNothing) {
    std::vector<std::string> contents;
    for (int i = 0; i < 4; ++i) {
        contents.push_back(RandomContent(512 * 1024, 500u + static_cast<unsigned>(i)));
        WriteBytes(server->Root() / ("src/f" + std::to_string(i)), contents.back());
        WriteBytes(local / ("up/f" + std::to_string(i)), contents.back());
    }
    fs::create_directories(server->Root() / "in");
    server->HandOver(server->Root());

    auto list = std::make_unique<TransferList>(&connection);
    AddRemote(*list, connection, L"/", {L"src"});
    EXPECT_EQ(RunWithRestart(std::move(list), (local / "dst").wstring(), ModeDownload),
              platform::IdOk)
        << testing::PrintToString(f.messages.Texts());
    EXPECT_TRUE(f.messages.Texts().empty()) << testing::PrintToString(f.messages.Texts());
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(ReadBytes(local / ("dst/src/f" + std::to_string(i))) ==
                    contents[static_cast<std::size_t>(i)])
            << "download f" << i;
    }
    EXPECT_EQ(window.barPosition, window.barRange) << "every byte is counted once";
    EXPECT_TRUE(std::any_of(window.pathTexts.begin(), window.pathTexts.end(),
                            [](const std::wstring& text) {
                                return text.rfind(L"Reconnecting (", 0) == 0 &&
                                       text.find(L" of 5)...") != std::wstring::npos;
                            }))
        << "the dialog says it reconnects";
    std::vector<long long> offsets = RestOffsetsAfterRestart();

    EXPECT_TRUE(std::any_of(offsets.begin(), offsets.end(), [](long long at) { return at > 0; }))
        << "a file under way goes on from its part: " << testing::PrintToString(offsets);
    EXPECT_TRUE(connection.IsConnected());

    list = std::make_unique<TransferList>(&connection);
    AddLocal(*list, local / "up");
    // What the client has sent may still wait in the server's buffers: the
    // restart comes once the server has written some of a file, so that
    // there is something to go on from.
    const auto serverHasBytes = [&] {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(server->Root() / "in/up", error)) {
            if (entry.is_regular_file(error) && entry.file_size(error) > 0) {
                return true;
            }
        }
        return false;
    };
    EXPECT_EQ(RunWithRestart(std::move(list), L"/in", ModeUpload, serverHasBytes), platform::IdOk)
        << testing::PrintToString(f.messages.Texts());
    EXPECT_TRUE(f.messages.Texts().empty()) << testing::PrintToString(f.messages.Texts());
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(ReadBytes(server->Root() / ("in/up/f" + std::to_string(i))) ==
                    contents[static_cast<std::size_t>(i)])
            << "upload f" << i;
    }
    EXPECT_EQ(window.barPosition, window.barRange);
    offsets = RestOffsetsAfterRestart();
    EXPECT_TRUE(std::any_of(offsets.begin(), offsets.end(), [](long long at) { return at > 0; }))
        << "an upload under way goes on from the server's copy: "
        << testing::PrintToString(offsets);
}

PELLIX_FOR_EACH_SERVER(Reconnect);
