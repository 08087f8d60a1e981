#pragma once
// The one wait every socket operation makes: for its descriptor to become
// ready, bounded by a time-out and cut short by an abort descriptor.

namespace nsSocket {

enum class WaitResult { Ready, TimedOut, Failed, Aborted };

// Waits until fd is ready for the poll events or the abort descriptor (-1:
// none) becomes readable. A time-out of 0 polls once; a negative one waits
// without a limit. Signals do not cut the wait short.
WaitResult WaitForSocket(int fd, short events, int timeoutSeconds, int abortFd);

// The same, with the time-out in milliseconds.
WaitResult WaitForSocketMs(int fd, short events, int timeoutMs, int abortFd);

} // namespace nsSocket
