#pragma once
// The one loop that moves a file's bytes over a data connection, in either
// direction: straight between the socket and the file where the kernel can
// (plain connections, nothing summed), otherwise through one block of this
// process, summed on the way when a digest is given.

#include <cstdint>
#include <functional>

#include "Common/FTPClient.h"
#include "Common/FileDigest.h"

enum class DataDirection { Send, Receive };

struct DataLoopEnd {
    // Bytes this loop moved.
    std::int64_t moved = 0;
    // The source had no more: the local file's end (Send) or the server's
    // end of the data (Receive).
    bool ended = false;
    // errno of a local read or write that failed.
    int localError = 0;
    // The data connection failed.
    bool networkFailed = false;
};

// Moves bytes until the source ends, limit bytes have moved (a negative
// limit: none), something fails or stop() says so (asked after every
// block). Send reads the file from fileOffset on, which must be its current
// position; Receive writes at the file's current position. moved(count)
// hears of every block.
DataLoopEnd MoveData(nsFTP::CFTPClient& client, nsSocket::IBlockingSocket& data, int fd,
                     DataDirection direction, std::int64_t fileOffset, int blockSize,
                     nsFTP::CFileDigest* digest, const std::function<void(int)>& moved,
                     const std::function<bool()>& stop, std::int64_t limit = -1);
