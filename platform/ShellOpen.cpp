#include "platform/ShellOpen.h"

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

#include "platform/TextCodec.h"

extern char** environ;

namespace platform {

bool OpenWithDesktop(const std::wstring& target, std::function<void()> failed) {
    std::string path = ToUtf8(target);
    char program[] = "xdg-open";
    char* argv[] = {program, path.data(), nullptr};
    // What this program ignores or blocks for itself (SIGPIPE around
    // sendfile, SIGXFSZ for downloads past the file size limit) would be
    // inherited by the handler and whatever it starts: they get the
    // defaults back.
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t child = -1;
    const int spawnError = ::posix_spawnp(&child, program, nullptr, &attributes, argv, environ);
    ::posix_spawnattr_destroy(&attributes);
    if (spawnError != 0) {
        return false;
    }
    // Reap the handler whenever it ends, so it leaves no zombie behind; an
    // error (xdg-open: 3 no tool for it, 4 it failed) is told.
    std::thread([child, failed = std::move(failed)] {
        int status = 0;
        const pid_t ended = ::waitpid(child, &status, 0);
        if (ended == child && failed && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)) {
            failed();
        }
    }).detach();
    return true;
}

} // namespace platform
