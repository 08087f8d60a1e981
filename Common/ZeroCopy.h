#pragma once
// File data moved between a socket and a file by the kernel, without a copy
// through this process: splice through a pipe for downloads, sendfile for
// uploads. Both wait as the socket's own calls do (time-out, abort signal)
// and say when the kernel refuses the pair, so the caller can go on with
// its block loop.

#include <cstdint>

#include "Common/SocketWait.h"

namespace nsSocket {

// A pipe for splice, made when first needed and closed with its owner.
class CSplicePipe {
public:
    CSplicePipe() = default;
    ~CSplicePipe();
    CSplicePipe(const CSplicePipe&) = delete;
    CSplicePipe& operator=(const CSplicePipe&) = delete;

    // False when no pipe could be made.
    bool Open();
    int ReadEnd() const { return fds[0]; }
    int WriteEnd() const { return fds[1]; }

private:
    int fds[2] = {-1, -1};
};

struct FileMove {
    // Bytes moved (0: the peer ended the data); -1: the kernel cannot move
    // data this way for this pair and nothing was moved.
    int bytes = 0;
    // The file's errno when writing to it failed (the bytes are then lost).
    int fileError = 0;
};

// Up to size bytes from the socket into the file at the file's position.
// Throws CBlockingSocketException on the socket's time-out, abort or error.
FileMove SpliceIntoFile(int socketFd, int abortFd, CSplicePipe& pipe, int fileFd, int size,
                        int timeoutSeconds);

// Up to size bytes of the file from offset to the socket; the bytes sent,
// or -1 when the kernel cannot (nothing was sent). Throws on the socket's
// time-out, abort or error.
int SendFileData(int socketFd, int abortFd, int fileFd, std::int64_t offset, int size,
                 int timeoutSeconds);

} // namespace nsSocket
