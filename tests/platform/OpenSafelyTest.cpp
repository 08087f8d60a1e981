// Opening a fetched file on the desktop: what would run a program is known
// by the desktop's type database, the handler starts with the default
// signal handling, and the copies go when the program ends.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "connection/OpenedCopies.h"
#include "platform/LaunchRisk.h"
#include "platform/ShellOpen.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using testsupport::ReadBytes;
using testsupport::WriteBytes;

TEST(LaunchRisk, ByTheTypeDatabaseFromNameAndContent) {
    testsupport::CTempDir dir;
    // The literal is split after the first escape because a hex escape would otherwise swallow the
    // hex letters that follow. The counts give 7 header bytes plus 57 zeros, 64 bytes in all.
    const std::string elf = std::string("\x7f"
                                        "ELF\x02\x01\x01",
                                        7) +
                            std::string(57, '\0');
    // executable stands for the mode the file had on the server and is passed to JudgeLaunch. runs
    // is the verdict the row expects.
    struct Row {
        const char* name;
        std::string content;
        bool executable;
        bool runs;
    };
    const Row rows[] = {
        {"notes.txt", "just some words\n", false, false},
        {"photo.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(32, '\0'), false, false},
        {"report.pdf", "%PDF-1.4\n", false, false},
        {"install.sh", "#!/bin/sh\necho hi\n", false, true},
        {"tool", "#!/bin/sh\necho hi\n", false, true},
        {"Open Me.desktop", "[Desktop Entry]\nType=Application\nExec=sh\n", false, true},
        {"program", elf, false, true},
        {"looks-like.pdf", elf, false, true},
        {"setup.exe", "MZ" + std::string(62, '\0'), false, true},
        {"app.jar", std::string("PK\x03\x04", 4), false, true},
        // Marked executable on the server: asked whatever it looks like.
        {"readme.txt", "words\n", true, true},
    };
    // Each file is written under its own name before it is judged. The failure message shows the
    // type the database found, so a wrong verdict can be traced to the detected type.
    for (const Row& row : rows) {
        WriteBytes(dir / row.name, row.content);
        const platform::LaunchRisk risk = platform::JudgeLaunch(dir / row.name, row.executable);
        EXPECT_EQ(risk.runs, row.runs) << row.name << " is " << risk.mimeType;
        // A description is required only when the verdict comes from the name or content alone.
        // Rows flagged executable are not checked for one.
        if (row.runs && !row.executable) {
            EXPECT_FALSE(risk.description.empty()) << row.name;
        }
    }
    // An executable mode here counts as well.
    WriteBytes(dir / "data.bin", "plain data");
    ::chmod((dir / "data.bin").c_str(), 0700);
    // The local mode bit alone makes the file count as runnable, even though false is passed for
    // the server's mode.
    EXPECT_TRUE(platform::JudgeLaunch(dir / "data.bin", false).runs);
}

// The program ignores SIGXFSZ and blocks SIGPIPE around sendfile; the
// desktop's handler (here a recorder in place of xdg-open) must not inherit
// either.
TEST(ShellOpen, TheHandlerStartsWithDefaultSignals) {
    testsupport::CTempDir dir;
    // A fake xdg-open is put first on PATH, so OpenWithDesktop starts it in place of the real one.
    fs::create_directories(dir / "bin");
    {
        std::ofstream script(dir / "bin/xdg-open");
        // The script writes to a .new file and then renames it, so the polling loop below never
        // reads a half-written result.
        script << "#!/bin/sh\ngrep -E '^Sig(Ign|Blk)' /proc/self/status > '"
               << (dir / "out").string() << ".new'\nmv '" << (dir / "out").string() << ".new' '"
               << (dir / "out").string() << "'\n";
    }
    // Without the execute bit, the script could not be run from PATH by its shebang.
    fs::permissions(dir / "bin/xdg-open", fs::perms::owner_all);
    testsupport::CScopedEnvironment path("PATH", (dir / "bin").string() + ":/usr/bin:/bin");
    // Recreates the program's own state: both signals ignored and SIGPIPE blocked in this thread.
    // Ignored dispositions and blocked masks survive exec, so the handler inherits them unless
    // OpenWithDesktop resets them. Everything is restored straight after the call so the rest of
    // the test process is unaffected.
    auto* oldPipe = std::signal(SIGPIPE, SIG_IGN);
    auto* oldSize = std::signal(SIGXFSZ, SIG_IGN);
    sigset_t pipe;
    sigset_t before;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &before);
    const bool started = platform::OpenWithDesktop(L"/nothing/to/open");
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    std::signal(SIGPIPE, oldPipe);
    std::signal(SIGXFSZ, oldSize);
    ASSERT_TRUE(started);
    // Waits up to 200 × 25 ms, about 5 s, for the script to finish.
    for (int i = 0; i < 200 && !fs::exists(dir / "out"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    const std::string status = ReadBytes(dir / "out");
    ASSERT_FALSE(status.empty());
    // The masks are hexadecimal: SIGPIPE is bit 13, SIGXFSZ bit 25.
    for (const char* field : {"SigIgn:", "SigBlk:"}) {
        const std::size_t at = status.find(field);
        ASSERT_NE(at, std::string::npos) << status;
        // Both field names are 7 characters long, so at + 7 lands on the value. stoull skips the
        // tab that follows and reads the hex digits.
        const unsigned long long mask = std::stoull(status.substr(at + 7), nullptr, 16);
        // Bit 0 stands for signal 1, so SIGPIPE 13 is tested with 1 << 12, that is 0x1000.
        EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << field << status;
        EXPECT_EQ(mask & (1ull << (SIGXFSZ - 1)), 0u) << field << status;
    }
}

TEST(OpenedCopies, RemovedAtTheEndAndLeftoversAtTheNextStartUnlessChanged) {
    testsupport::CTempDir dir;
    const fs::path folder = dir / "opened";
    fs::create_directories(folder);
    auto fetch = [&](const char* name, const char* content) {
        WriteBytes(folder / name, content);
        return folder / name;
    };
    {
        COpenedCopies run;
        // The trailing slash here, and its absence in the later calls, checks that both spellings
        // of the folder work.
        run.UseFolder(folder.string() + "/");
        run.Record(fetch("a.txt", "a"));
        run.Record(fetch("edited.txt", "as fetched"));
        // The pause lets the user's rewrite land at a later time than the recording, so the
        // destructor sees the file as changed and leaves it.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        WriteBytes(folder / "edited.txt", "saved by the user");
    }
    EXPECT_FALSE(fs::exists(folder / "a.txt"));
    EXPECT_EQ(ReadBytes(folder / "edited.txt"), "saved by the user") << "the user's work stays";

    // A run that crashed: its copies stay listed for the next start.
    const pid_t crashed = ::fork();
    if (crashed == 0) {
        // _exit skips destructors and exit handlers, so the recorded copies stay listed as they
        // would after a crash.
        auto* run = new COpenedCopies; // never destroyed, as in a crash
        run->UseFolder(folder);
        run->Record(fetch("left.txt", "left over"));
        run->Record(fetch("changed.txt", "as fetched"));
        ::_exit(0);
    }
    int status = 0;
    // Waiting for the child makes sure its records are on disk before the parent changes the
    // files.
    ASSERT_EQ(::waitpid(crashed, &status, 0), crashed);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    WriteBytes(folder / "changed.txt", "changed by the user");
    WriteBytes(folder / "not-listed.txt", "not one of ours");
    {
        // While another run uses the folder, a start removes nothing.
        const int other = ::open((folder / ".run-lock").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(other, 0);
        ASSERT_EQ(::flock(other, LOCK_SH), 0);
        COpenedCopies next;
        next.UseFolder(folder);
        EXPECT_TRUE(fs::exists(folder / "left.txt"));
        ::close(other);
    }
    // With no other holder of the lock, this start clears the listed leftovers. It keeps a listed
    // copy that changed since it was recorded, and any file that was never listed.
    COpenedCopies alone;
    alone.UseFolder(folder);
    EXPECT_FALSE(fs::exists(folder / "left.txt"));
    EXPECT_EQ(ReadBytes(folder / "changed.txt"), "changed by the user");
    EXPECT_EQ(ReadBytes(folder / "not-listed.txt"), "not one of ours");
}
