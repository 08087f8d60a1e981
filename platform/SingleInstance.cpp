/*
 * Lets one running copy of the program act as the first and the others ask it to come forward. The
 * constructor tries a non-blocking exclusive flock on instance.lock in the given folder. The copy
 * that gets the lock, or has no lock file, is first: Listen serves a Unix socket beside it and
 * runs raise on a background thread for each valid request. Other copies call AskFirstToRaise,
 * which sends one request line and waits for the reply. The destructor stops the thread through a
 * pipe before closing the descriptors.
 */
#include "platform/SingleInstance.h"

#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {
namespace {

// Sent by AskFirstToRaise and compared byte for byte by the listener; "sizeof Request - 1" leaves
// out the terminating null.
constexpr char Request[] = "raise\n";

// The socket's address; false when the path does not fit one.
bool AddressOf(const std::filesystem::path& path, sockaddr_un& address) {
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // The size check leaves room for the terminating null that memcpy copies.
    if (text.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

} // namespace

CSingleInstance::CSingleInstance(const std::filesystem::path& folder)
    : socketPath(folder / "instance.socket") {
    // The lock is held for the object's lifetime, since the descriptor stays open until the
    // destructor.
    lockFd = ::open((folder / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // Without a lock file there is nothing to share: this copy runs.
    first = lockFd < 0 || ::flock(lockFd, LOCK_EX | LOCK_NB) == 0;
}

// Writing a byte to the pipe wakes the listener's poll, so join returns. The socket file is
// removed only by the first copy, and only once it has created a socket.
CSingleInstance::~CSingleInstance() {
    if (listener.joinable()) {
        const char stop = 1;
        [[maybe_unused]] const ssize_t written = ::write(stopFds[1], &stop, 1);
        listener.join();
    }
    for (int fd : {listenFd, stopFds[0], stopFds[1]}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    if (first && listenFd >= 0) {
        ::unlink(socketPath.c_str());
    }
    if (lockFd >= 0) {
        ::close(lockFd);
    }
}

void CSingleInstance::Listen(std::function<void()> raise) {
    sockaddr_un address{};
    // Only the first copy listens. A path too long for a socket address, or a failed pipe, leaves
    // it without a listener.
    if (!first || !AddressOf(socketPath, address) || ::pipe2(stopFds, O_CLOEXEC) != 0) {
        return;
    }
    // A socket a copy that ended badly left behind is ours to replace: the
    // lock says no other copy runs.
    ::unlink(socketPath.c_str());
    listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd < 0 ||
        ::bind(listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd, 4) != 0) {
        return;
    }
    listener = std::thread([this, raise = std::move(raise)] {
        for (;;) {
            pollfd waits[2] = {{listenFd, POLLIN, 0}, {stopFds[0], POLLIN, 0}};
            // poll waits with no timeout; a byte on the stop pipe or a poll error ends the thread.
            if (::poll(waits, 2, -1) < 0 || (waits[1].revents & POLLIN)) {
                return;
            }
            const int peer = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0) {
                continue;
            }
            char line[16] = {};
            pollfd readable{peer, POLLIN, 0};
            // Waits at most a second for the request, so a silent peer does not hold the thread.
            // The line must arrive as exactly the request in one recv, and the zeroed buffer stays
            // null-terminated for strcmp. Anything else gets no reply.
            if (::poll(&readable, 1, 1000) > 0 &&
                ::recv(peer, line, sizeof line - 1, 0) ==
                    static_cast<ssize_t>(sizeof Request - 1) &&
                std::strcmp(line, Request) == 0) {
                raise();
                ::send(peer, "ok\n", 3, MSG_NOSIGNAL);
            }
            ::close(peer);
        }
    });
}

// True only when the first copy answers with three bytes within five seconds. A failed connect, as
// when no copy is listening, returns false.
bool CSingleInstance::AskFirstToRaise() const {
    sockaddr_un address{};
    if (!AddressOf(socketPath, address)) {
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool answered = false;
    if (fd >= 0 &&
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, Request, sizeof Request - 1, MSG_NOSIGNAL) ==
            static_cast<ssize_t>(sizeof Request - 1)) {
        char reply[4] = {};
        pollfd readable{fd, POLLIN, 0};
        answered = ::poll(&readable, 1, 5000) > 0 && ::recv(fd, reply, 3, 0) == 3;
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return answered;
}

} // namespace platform
