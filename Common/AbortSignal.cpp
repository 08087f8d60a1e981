/*
 * Implements the abort signal with an eventfd counter. Raise adds one, which makes the descriptor
 * readable; Reset drains it back to zero; IsRaised checks readability without waiting.
 */
#include "Common/AbortSignal.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <unistd.h>

namespace nsSocket {

CAbortSignal::CAbortSignal() : fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (fd < 0) {
        throw std::runtime_error("eventfd failed");
    }
}

CAbortSignal::~CAbortSignal() {
    ::close(fd);
}

void CAbortSignal::Raise() {
    const std::uint64_t one = 1;
    // A full counter is still readable, so a failed write changes nothing.
    [[maybe_unused]] ssize_t written = ::write(fd, &one, sizeof one);
}

void CAbortSignal::Reset() {
    std::uint64_t count = 0;
    ssize_t got;
    do {
        // An eventfd read returns the whole counter and zeroes it at once. When the counter is
        // already zero, the non-blocking read fails with EAGAIN, which ends the loop.
        got = ::read(fd, &count, sizeof count);
    } while (got < 0 && errno == EINTR);
}

bool CAbortSignal::IsRaised() const {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, 0) > 0;
}

} // namespace nsSocket
