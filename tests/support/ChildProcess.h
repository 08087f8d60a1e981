#pragma once
// A helper program started by a test and stopped by its own process id when
// the test is done with it (SIGTERM, then SIGKILL after two seconds).

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

class CChildProcess {
public:
    CChildProcess() = default;
    // Starts args[0] (a full path) with stdin from /dev/null and stdout and
    // stderr into logFile; throws when it cannot be started.
    CChildProcess(const std::vector<std::string>& args, const std::filesystem::path& logFile);
    ~CChildProcess();
    CChildProcess(CChildProcess&& other) noexcept;
    CChildProcess& operator=(CChildProcess&& other) noexcept;
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    // True once the process has ended on its own (it is then reaped).
    bool Exited();
    void Stop();
    // The process's id (-1 when none runs).
    pid_t Pid() const { return pid; }

private:
    pid_t pid = -1;
};

} // namespace testsupport
