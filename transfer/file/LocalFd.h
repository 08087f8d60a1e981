#pragma once
// A local file descriptor owned by one file task: closed when the task
// ends, whichever way it ends.

#include <unistd.h>

class CLocalFd {
public:
    explicit CLocalFd(int descriptor = -1) : fd(descriptor) {}
    ~CLocalFd() { Close(); }
    CLocalFd(const CLocalFd&) = delete;
    CLocalFd& operator=(const CLocalFd&) = delete;
    int Get() const { return fd; }
    // Owns another descriptor from now on (the one before is closed).
    void Reset(int descriptor) {
        Close();
        fd = descriptor;
    }
    // False when the kernel reports a failure on close (a write that
    // could not be completed).
    bool Close() {
        const int result = fd >= 0 ? ::close(fd) : 0;
        fd = -1;
        return result == 0;
    }

private:
    int fd;
};
