/*
 * Runs a helper program through posix_spawn and owns its process id until the process is reaped:
 * moves hand the id over and leave -1 behind, so one object stops a given process. The destructor
 * and move assignment both go through Stop, which asks with SIGTERM, polls every 20 ms for 100
 * rounds (two seconds), then kills with SIGKILL and waits.
 */
#include "tests/support/ChildProcess.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <utility>

extern char** environ;

namespace testsupport {

CChildProcess::CChildProcess(const std::vector<std::string>& args,
                             const std::filesystem::path& logFile) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // Copies the log descriptor opened as fd 1 onto fd 2; this must come after that open, so both
    // streams share one file.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    // posix_spawn does not search PATH, so args[0] must be a path; the child inherits this
    // process's environment.
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        pid = -1;
        throw std::runtime_error("cannot start " + args[0]);
    }
}

CChildProcess::~CChildProcess() {
    Stop();
}

CChildProcess::CChildProcess(CChildProcess&& other) noexcept : pid(std::exchange(other.pid, -1)) {}

CChildProcess& CChildProcess::operator=(CChildProcess&& other) noexcept {
    if (this != &other) {
        Stop();
        pid = std::exchange(other.pid, -1);
    }
    return *this;
}

bool CChildProcess::Exited() {
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return true;
    }
    return pid <= 0;
}

void CChildProcess::Stop() {
    if (pid <= 0) {
        return;
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    pid = -1;
}

} // namespace testsupport
