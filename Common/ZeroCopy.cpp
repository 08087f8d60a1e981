/*
 * Moves file data between a socket and a file inside the kernel. SpliceIntoFile waits for the
 * socket to be readable, splices up to size bytes into a pipe without blocking, then empties the
 * pipe into the file. If the file refuses splice, it copies the rest instead. SendFileData loops
 * over sendfile with SIGPIPE blocked for the calling thread, and waits whenever the socket is
 * full. Both report a refusal before any byte moved as -1, so the caller can use its normal block
 * loop. WaitOrThrow turns the shared wait's time-out and abort into exceptions for both.
 */
#include "Common/ZeroCopy.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include "Common/BlockingSocket.h"

namespace nsSocket {
namespace {

// Ready and Failed both return quietly. On Failed, the splice or sendfile that follows meets and
// reports the socket's error.
void WaitOrThrow(int socketFd, short events, int timeoutSeconds, int abortFd,
                 const wchar_t* timeoutText) {
    switch (WaitForSocket(socketFd, events, timeoutSeconds, abortFd)) {
    case WaitResult::Aborted:
        throw CBlockingSocketException(AbortedText, ECANCELED);
    case WaitResult::TimedOut:
        throw CBlockingSocketException(timeoutText);
    case WaitResult::Ready:
    case WaitResult::Failed:
        break;
    }
}

// Writes what is in the pipe into the file with plain reads and writes (the
// pipe's bytes must not be lost when the file refuses splice).
FileMove DrainByCopy(int pipeFd, int fileFd, int bytes) {
    char block[16 * 1024];
    int left = bytes;
    while (left > 0) {
        // The read is capped by the bytes still owed, so no more is taken from the pipe than this
        // move put there.
        const ssize_t got = ::read(pipeFd, block, std::min<std::size_t>(sizeof block, left));
        if (got <= 0) {
            if (got < 0 && errno == EINTR) {
                continue;
            }
            // A read that ends or fails on the pipe counts as EIO. The bytes already written are
            // still reported.
            return {bytes - left, EIO};
        }
        // write may take fewer bytes than offered, so it is repeated until the whole block is in
        // the file.
        for (ssize_t done = 0; done < got;) {
            const ssize_t wrote =
                ::write(fileFd, block + done, static_cast<std::size_t>(got - done));
            if (wrote < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return {bytes - left, errno};
            }
            done += wrote;
        }
        left -= static_cast<int>(got);
    }
    return {bytes, 0};
}

} // namespace

CSplicePipe::~CSplicePipe() {
    for (int fd : fds) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

bool CSplicePipe::Open() {
    // Once made, the pipe is reused by every later call.
    if (fds[0] >= 0) {
        return true;
    }
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        // The ends are reset to -1 so that a later Open tries again and the destructor closes
        // nothing.
        fds[0] = fds[1] = -1;
        return false;
    }
    // A larger pipe moves a block in fewer calls.
    ::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    return true;
}

FileMove SpliceIntoFile(int socketFd, int abortFd, CSplicePipe& pipe, int fileFd, int size,
                        int timeoutSeconds) {
    // Having no pipe is reported like a kernel refusal, so the caller falls back to its own loop.
    if (!pipe.Open()) {
        return {-1, 0};
    }
    ssize_t inPipe;
    for (;;) {
        WaitOrThrow(socketFd, POLLIN, timeoutSeconds, abortFd,
                    L"Unable to receive data (receive timeout).");
        // Non-blocking, so a full pipe or empty socket gives EAGAIN and goes back to the wait.
        // inPipe can be below size, and is 0 when the peer has ended the data.
        inPipe = ::splice(socketFd, nullptr, pipe.WriteEnd(), nullptr,
                          static_cast<std::size_t>(size), SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
        if (inPipe >= 0) {
            break;
        }
        if (errno == EINTR || errno == EAGAIN) {
            continue;
        }
        if (errno == EINVAL || errno == ENOSYS) {
            return {-1, 0}; // this socket cannot be spliced from
        }
        throw CBlockingSocketException(L"Unable to receive data.");
    }
    int moved = 0;
    // Everything put into the pipe is moved out before returning. Bytes left behind would be
    // written ahead of the next call's data.
    while (moved < inPipe) {
        const ssize_t out = ::splice(pipe.ReadEnd(), nullptr, fileFd, nullptr,
                                     static_cast<std::size_t>(inPipe - moved), SPLICE_F_MOVE);
        if (out > 0) {
            moved += static_cast<int>(out);
            continue;
        }
        if (out < 0 && errno == EINTR) {
            continue;
        }
        if (out < 0 && (errno == EINVAL || errno == ENOSYS)) {
            // The file cannot take splice: what is in the pipe goes by copy.
            FileMove rest = DrainByCopy(pipe.ReadEnd(), fileFd, static_cast<int>(inPipe) - moved);
            return {moved + rest.bytes, rest.fileError};
        }
        // A zero return while bytes remain in the pipe counts as EIO.
        return {moved, out < 0 ? errno : EIO};
    }
    return {moved, 0};
}

int SendFileData(int socketFd, int abortFd, int fileFd, std::int64_t offset, int size,
                 int timeoutSeconds) {
    // sendfile has no MSG_NOSIGNAL: a peer that closed would raise SIGPIPE
    // and end the program. It is held back for this thread, and one raised
    // here is taken before it is let through again.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    // Only when this function did the blocking does it take a pending SIGPIPE away below.
    const bool wasBlocked = sigismember(&before, SIGPIPE) == 1;
    int sent = 0;
    int failure = 0;
    // sendfile advances this copy of the offset. The file's own position is left as it was.
    off_t position = static_cast<off_t>(offset);
    while (sent < size) {
        const ssize_t n =
            ::sendfile(socketFd, fileFd, &position, static_cast<std::size_t>(size - sent));
        if (n > 0) {
            sent += static_cast<int>(n);
            continue;
        }
        if (n == 0) {
            // A short count is returned as it stands.
            break; // the file ended early
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN) {
            try {
                // The thread's signal mask is put back before the time-out or abort exception
                // leaves.
                WaitOrThrow(socketFd, POLLOUT, timeoutSeconds, abortFd,
                            L"Unable to send data (send timeout).");
            } catch (...) {
                pthread_sigmask(SIG_SETMASK, &before, nullptr);
                throw;
            }
            continue;
        }
        failure = errno;
        break;
    }
    if (failure == EPIPE && !wasBlocked) {
        // A zero time-out makes sigtimedwait take a pending SIGPIPE without waiting for one.
        const timespec now{};
        sigtimedwait(&pipeSignal, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (failure == 0) {
        return sent;
    }
    // -1 only when nothing was sent. A refusal after part of the data went out becomes an
    // exception.
    if (sent == 0 && (failure == EINVAL || failure == ENOSYS)) {
        return -1;
    }
    // errno is set back to the sendfile failure because the signal calls above may have changed
    // it.
    errno = failure;
    throw CBlockingSocketException(L"Unable to send data.");
}

} // namespace nsSocket
