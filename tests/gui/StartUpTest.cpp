// The first moments of the program, started as a user starts it: under a
// window manager that draws frames, on a loaded machine, again and again.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

#include "platform/SettingsStore.h"
#include "platform/WindowPlacement.h"
#include "sites/SiteList.h"
#include "tests/gui/WindowManager.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Both cores kept busy while it lives, as other work on the machine would.
class CBusyCores {
public:
    CBusyCores() {
        for (auto& thread : threads) {
            thread = std::thread([this] {
                volatile unsigned long spin = 0;
                while (!stopping.load(std::memory_order_relaxed)) {
                    spin = spin + 1;
                }
            });
        }
    }
    ~CBusyCores() {
        stopping = true;
        for (auto& thread : threads) {
            thread.join();
        }
    }
    CBusyCores(const CBusyCores&) = delete;
    CBusyCores& operator=(const CBusyCores&) = delete;

private:
    std::atomic<bool> stopping{false};
    std::thread threads[2];
};

std::string Joined(const std::vector<std::string>& titles) {
    std::string text;
    for (const auto& title : titles) {
        text += "[" + title + "] ";
    }
    return text;
}

} // namespace

// The Site Manager comes up in front of the main window and stays there,
// whatever order the window manager gets to the two windows in: each start
// a fresh program under a fresh openbox, both cores busy.
TEST(StartUp, TheSiteManagerStaysInFrontOfTheMainWindowOnEveryStart) {
    testsupport::CTempDir dir;
    fs::create_directories(dir.Path() / "home");
    testsupport::CScopedEnvironment home("HOME", (dir.Path() / "home").string());
    testsupport::CScopedEnvironment config("XDG_CONFIG_HOME", std::nullopt);
    testsupport::CScopedEnvironment data("XDG_DATA_HOME", std::nullopt);
    {
        platform::CSettingsStore store(platform::CSettingsStore::FindLocation().file);
        for (const wchar_t* label : {L"First site", L"Second site"}) {
            Site site;
            site.label = label;
            site.host = L"127.0.0.1";
            site.port = 2121;
            site.anonymous = 1;
            ASSERT_GE(SiteList(store).AddSite(site), 0);
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + 110s;
    std::vector<std::string> failures;
    int rounds = 0;
    for (; rounds < 30 && std::chrono::steady_clock::now() < deadline; ++rounds) {
        {
            // Every other start with the window closed maximised last time.
            platform::CSettingsStore store(platform::CSettingsStore::FindLocation().file);
            platform::WindowPlacement placement;
            placement.showCommand = rounds % 2 ? platform::ShowMaximized : platform::ShowNormal;
            placement.left = 100;
            placement.top = 80;
            placement.right = 900;
            placement.bottom = 680;
            ASSERT_TRUE(store.SetValue(platform::LayoutKeyPath, L"Main",
                                       platform::ValueType::Binary,
                                       platform::EncodePlacement(placement)));
        }
        guitest::CWindowManager wm(true);
        std::vector<std::string> stack;
        {
            CBusyCores busy;
            testsupport::CChildProcess program({PELLIX_PROGRAM},
                                               dir.Path() / ("start" + std::to_string(rounds)));
            const auto appeared = std::chrono::steady_clock::now() + 30s;
            while (wm.PlaceOf("Site Manager") < 0 && std::chrono::steady_clock::now() < appeared &&
                   !program.Exited()) {
                std::this_thread::sleep_for(20ms);
            }
            ASSERT_GE(wm.PlaceOf("Site Manager"), 0)
                << "start " << rounds << ": no Site Manager: " << Joined(wm.Stack());
            std::this_thread::sleep_for(1500ms);
            stack = wm.Stack();
        }
        if (stack.empty() || stack.back() != "Site Manager") {
            failures.push_back("start " + std::to_string(rounds) + ": " + Joined(stack));
        }
    }
    EXPECT_GE(rounds, 10) << "too few starts in the time";
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << rounds << " starts:\n"
                                  << testing::PrintToString(failures);
}
