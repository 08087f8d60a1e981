/*
 * Moves a file's bytes over a data connection in steps of at most blockSize, or of what is left of
 * limit. Without a digest, each step asks the client to move bytes between the socket and the file
 * descriptor itself. When the client answers Unsupported, the loop switches to reading and writing
 * through one buffer for the rest of the file. Each step ends as a Step, and failures are checked
 * before an empty step is taken as the end of the source.
 */
#include "transfer/file/DataLoop.h"

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {

enum class Step { Moved, Unsupported, LocalFailed, NetworkFailed };

// Repeats after EINTR and after partial writes; a write of zero bytes counts as a failure.
bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

using Move = nsFTP::CFTPClient::FileMoveResult;

} // namespace

DataLoopEnd MoveData(nsFTP::CFTPClient& client, nsSocket::IBlockingSocket& data, int fd,
                     DataDirection direction, std::int64_t fileOffset, int blockSize,
                     nsFTP::CFileDigest* digest, const std::function<void(int)>& moved,
                     const std::function<bool()>& stop, std::int64_t limit) {
    DataLoopEnd end;
    std::vector<char> block;
    bool zeroCopy = digest == nullptr;
    if (!zeroCopy) {
        block.resize(static_cast<std::size_t>(blockSize));
    }
    std::int64_t offset = fileOffset;
    const bool sending = direction == DataDirection::Send;
    // With limit 10000 and blockSize 4096, the steps ask for 4096, 4096 and 1808 bytes, and then
    // the loop ends with ended still false.
    while (limit < 0 || end.moved < limit) {
        // The most this step may move.
        const int most =
            limit < 0 ? blockSize
                      : static_cast<int>(std::min<std::int64_t>(blockSize, limit - end.moved));
        int count = 0;
        int localError = 0;
        Step step = Step::Moved;
        if (zeroCopy) {
            // Only ReceiveIntoFile reports a local error, so a failed SendFromFile counts as a
            // network failure.
            const Move move = sending ? client.SendFromFile(data, fd, offset, most, count)
                                      : client.ReceiveIntoFile(data, fd, most, count, localError);
            step = move == Move::Unsupported ? Step::Unsupported
                   : move == Move::Moved     ? Step::Moved
                   : localError != 0         ? Step::LocalFailed
                                             : Step::NetworkFailed;
        } else if (sending) {
            const ssize_t got = ::read(fd, block.data(), static_cast<std::size_t>(most));
            // An interrupted read repeats the step. A read of zero bytes leaves count at 0, which
            // ends the loop as the end of the file.
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                localError = errno;
                step = Step::LocalFailed;
            } else if (got > 0) {
                if (digest) {
                    digest->Update(block.data(), static_cast<std::size_t>(got));
                }
                if (!client.SendBlock(data, block.data(), static_cast<int>(got), count)) {
                    step = Step::NetworkFailed;
                }
            }
        } else if (!client.ReceiveBlock(data, block.data(), most, count)) {
            step = Step::NetworkFailed;
        } else if (count > 0 && !WriteAll(fd, block.data(), static_cast<std::size_t>(count))) {
            localError = errno;
            step = Step::LocalFailed;
        } else if (digest && count > 0) {
            digest->Update(block.data(), static_cast<std::size_t>(count));
        }
        if (step == Step::Unsupported) {
            // The kernel cannot move these bytes itself (a TLS connection):
            // blocks from here on, read from where the kernel stopped.
            zeroCopy = false;
            block.resize(static_cast<std::size_t>(blockSize));
            // Sends read from offset, so the descriptor is set there before the buffered reads,
            // which use its position. Receives write at the current position and need no seek.
            if (sending && ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) != offset) {
                end.localError = errno;
                break;
            }
            continue;
        }
        if (step == Step::LocalFailed) {
            end.localError = localError;
            break;
        }
        if (step == Step::NetworkFailed) {
            end.networkFailed = true;
            break;
        }
        if (count == 0) {
            end.ended = true;
            break;
        }
        offset += count;
        end.moved += count;
        // stop is asked only after the bytes are counted, so a stopped step still adds its bytes
        // to moved.
        moved(count);
        if (stop()) {
            break;
        }
    }
    return end;
}
