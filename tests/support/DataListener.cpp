/*
 * Holds one loopback listening socket whose port ListenOnLoopback picks, and serves a scripted
 * data connection: each Accept call waits up to five seconds for one connection, then sends,
 * holds, reads or streams on it. Only AcceptAndKeepOpen keeps the accepted socket, closing any
 * earlier held one, until destruction.
 */
#include "tests/support/DataListener.h"
#include "tests/support/LoopbackListener.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

CDataListener::CDataListener() {
    listenFd = ListenOnLoopback(port);
}

CDataListener::~CDataListener() {
    if (heldFd >= 0) {
        ::close(heldFd);
    }
    ::close(listenFd);
}

std::string CDataListener::PassiveReply(const std::string& announcedAddress) const {
    // The port is split into high and low bytes; for example 50000 gives 195 and 80, since 195 *
    // 256 + 80 = 50000.
    return "227 Entering Passive Mode (" + announcedAddress + "," + std::to_string(port >> 8) +
           "," + std::to_string(port & 0xFF) + ").\r\n";
}

int CDataListener::AcceptOne() {
    pollfd entry{listenFd, POLLIN, 0};
    if (::poll(&entry, 1, 5000) <= 0) {
        return -1;
    }
    return ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
}

bool CDataListener::AcceptAndSend(const std::string& bytes) {
    int fd = AcceptOne();
    if (fd < 0) {
        return false;
    }
    // A single send: the result is true only when that one call took every byte.
    bool ok =
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    ::close(fd);
    return ok;
}

bool CDataListener::AcceptAndKeepOpen() {
    if (heldFd >= 0) {
        ::close(heldFd);
    }
    heldFd = AcceptOne();
    return heldFd >= 0;
}

bool CDataListener::AcceptAndReceive(std::string& bytes) {
    int fd = AcceptOne();
    if (fd < 0) {
        return false;
    }
    char chunk[65536];
    for (int rounds = 0; rounds < 100000; ++rounds) {
        pollfd entry{fd, POLLIN, 0};
        // Reading ends on five seconds of silence, on close or on error; the result is true
        // whenever a connection was accepted, even with nothing read.
        if (::poll(&entry, 1, 5000) <= 0) {
            break;
        }
        ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0) {
            break;
        }
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return true;
}

std::size_t CDataListener::AcceptAndStream(const std::string& chunk, std::size_t maxBytes) {
    int fd = AcceptOne();
    if (fd < 0) {
        return 0;
    }
    std::size_t sent = 0;
    // The limit is checked before each send, so the total can pass maxBytes by less than one
    // chunk.
    while (sent < maxBytes) {
        pollfd entry{fd, POLLOUT, 0};
        if (::poll(&entry, 1, 5000) <= 0) {
            break;
        }
        ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            break; // the client has had enough
        }
        sent += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return sent;
}

} // namespace testsupport
