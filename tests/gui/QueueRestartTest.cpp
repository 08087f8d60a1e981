// The program itself, under a window manager, killed (SIGKILL) while its
// queue moves a file, and started again: it asks whether to go on, and
// the answer given with the keyboard finishes the file from its part.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

#include "platform/SettingsStore.h"
#include "platform/TextCodec.h"
#include "sites/SiteList.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/gui/WindowManager.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFtpServer.h"
#include "tests/support/TransferFixture.h"
#include "transfer/queue/QueueStore.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The size of a file (0 while there is none).
std::uintmax_t SizeOf(const fs::path& path) {
    std::error_code missing;
    const std::uintmax_t size = fs::file_size(path, missing);
    return missing ? 0 : size;
}

// Waits (at most timeout) for the condition, the test's own events running.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    return guitest::PumpUntil(condition, static_cast<int>(timeout.count()));
}

// Answers the program's box with this title with Return, pressed on the
// keyboard once the window manager has given it the focus.
bool PressReturnIn(guitest::CWindowManager& wm, const std::string& title) {
    if (!WaitFor([&] { return wm.PlaceOf(title) >= 0; }, 30s)) {
        return false;
    }
    auto lastTry = std::chrono::steady_clock::now() - 1s;
    if (!WaitFor(
            [&] {
                if (wm.Active() == title) {
                    return true;
                }
                if (std::chrono::steady_clock::now() - lastTry > 300ms) {
                    lastTry = std::chrono::steady_clock::now();
                    wm.Activate(title);
                }
                return false;
            },
            10s)) {
        return false;
    }
    guitest::Pump(300);
    return std::system("xdotool key --clearmodifiers Return") == 0;
}

} // namespace

TEST(QueueRestart, AProgramKilledMidQueueOffersItsWorkAtTheNextStartAndFinishesIt) {
    guitest::CWindowManager& wm = guitest::WindowManager();
    auto server = testsupport::CTestFtpServer::Start(testsupport::ServerKind::Pyftpdlib, 1 << 20);
    const std::string big = testsupport::RandomContent(8 << 20, 11);
    testsupport::WriteBytes(server->Root() / "big.bin", big);
    testsupport::CTempDir dir;
    fs::create_directories(dir.Path() / "home");
    fs::create_directories(dir.Path() / "into");
    testsupport::CScopedEnvironment home("HOME", (dir.Path() / "home").string());
    testsupport::CScopedEnvironment config("XDG_CONFIG_HOME", std::nullopt);
    testsupport::CScopedEnvironment data("XDG_DATA_HOME", std::nullopt);
    {
        platform::CSettingsStore store(platform::CSettingsStore::FindLocation().file);
        Site site = testsupport::TestServerSite(*server, server->Port());
        ASSERT_GE(SiteList(store).AddSite(site), 0);
    }
    // The user queued a download of the file (the queue's database as the
    // program keeps it).
    {
        std::wstring error;
        auto db = CQueueStore::Open(DefaultQueuePath(), error);
        ASSERT_TRUE(db) << platform::ToUtf8(error);
        const std::int64_t job =
            db->AddJob({0, L"test", ModeDownload, (dir.Path() / "into").wstring(), L"/"});
        QueueItem item;
        item.job = job;
        item.localPath = (dir.Path() / "into/big.bin").string();
        item.remotePath = "/big.bin";
        item.size = static_cast<std::int64_t>(big.size());
        ASSERT_TRUE(db->AddItems({&item}));
    }
    const fs::path part = dir.Path() / "into/.big.bin.pellix-part";
    const fs::path arrived = dir.Path() / "into/big.bin";
    {
        testsupport::CChildProcess program({PELLIX_PROGRAM}, dir.Path() / "first.log");
        ASSERT_TRUE(PressReturnIn(wm, "Pellix FTP")) << "no question at the first start";
        ASSERT_TRUE(WaitFor([&] { return SizeOf(part) > (2u << 20); }, 30s))
            << "the queue did not go on with the file";
        ASSERT_EQ(::kill(program.Pid(), SIGKILL), 0);
        guitest::Pump(500);
    }
    EXPECT_FALSE(fs::exists(arrived));
    ASSERT_GT(SizeOf(part), 0u) << "the part stays after the kill";
    const std::size_t commandsBefore = server->Commands().size();
    {
        testsupport::CChildProcess program({PELLIX_PROGRAM}, dir.Path() / "second.log");
        ASSERT_TRUE(PressReturnIn(wm, "Pellix FTP")) << "no question after the kill";
        ASSERT_TRUE(WaitFor([&] { return SizeOf(arrived) == big.size(); }, 60s))
            << "the file did not arrive";
        EXPECT_TRUE(testsupport::ReadBytes(arrived) == big) << "the file differs";
    }
    const auto commands = server->Commands();
    EXPECT_TRUE(
        std::any_of(commands.begin() + static_cast<std::ptrdiff_t>(commandsBefore), commands.end(),
                    [](const std::string& c) { return c.rfind("REST ", 0) == 0 && c != "REST 0"; }))
        << "the second run went on from the part";
}
