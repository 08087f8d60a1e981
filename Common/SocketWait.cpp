/*
 * Wraps poll with a deadline. Each pass computes the milliseconds left and polls the socket, plus
 * the abort descriptor when one is given. After EINTR it retries with the shorter remaining time.
 */
#include "Common/SocketWait.h"

#include <cerrno>
#include <chrono>
#include <poll.h>

namespace nsSocket {

WaitResult WaitForSocket(int fd, short events, int timeoutSeconds, int abortFd) {
    return WaitForSocketMs(fd, events, timeoutSeconds < 0 ? -1 : timeoutSeconds * 1000, abortFd);
}

WaitResult WaitForSocketMs(int fd, short events, int timeoutMs, int abortFd) {
    using Clock = std::chrono::steady_clock;
    const bool unlimited = timeoutMs < 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(unlimited ? 0 : timeoutMs);
    for (;;) {
        int waitMs = -1;
        if (!unlimited) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            waitMs = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        pollfd entries[2] = {{fd, events, 0}, {abortFd, POLLIN, 0}};
        // The count of 2 includes the abort entry only when one is given. With abortFd -1,
        // entries[1] is not polled and its revents stays 0.
        int result = ::poll(entries, abortFd >= 0 ? 2 : 1, waitMs);
        // When the socket and the abort descriptor are ready in the same poll, the abort wins.
        if (result > 0 && (entries[1].revents & POLLIN)) {
            return WaitResult::Aborted;
        }
        if (result > 0) {
            return WaitResult::Ready;
        }
        if (result == 0) {
            // Sets errno so that callers reporting errno describe a time-out.
            errno = ETIMEDOUT;
            return WaitResult::TimedOut;
        }
        if (errno != EINTR) {
            return WaitResult::Failed;
        }
    }
}

} // namespace nsSocket
