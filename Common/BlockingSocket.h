#pragma once
// The one place that touches the system's TCP sockets: a blocking IPv4 or
// IPv6 stream socket whose every failure throws CBlockingSocketException.

#include <cstdint>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <vector>

#include "Common/AbortSignal.h"
#include "Common/BlockingSocketException.h"
#include "Common/SocketAddress.h"
#include "Common/ZeroCopy.h"

namespace platform {
class IWindowTarget;
}

namespace nsSocket {

// The system's socket descriptor. 0 means "no socket"; a failed create or
// accept stores InvalidSocket, which is not 0.
using SocketHandle = int;
inline constexpr SocketHandle NoSocket = 0;
inline constexpr SocketHandle InvalidSocket = -1;

// Posted to the activity window before each blocking send, receive and accept.
inline constexpr unsigned SocketActivityMessage = 0x0559;

class IBlockingSocket {
public:
    // Releases the object; does not close the handle.
    virtual ~IBlockingSocket() = default;
    // A new, unconnected socket of the same kind, sharing this one's abort
    // signal, owned by the caller.
    virtual std::unique_ptr<IBlockingSocket> NewInstance() = 0;
    // The signal that cuts this socket's waits short (nullptr: none).
    virtual void SetAbortSignal(std::shared_ptr<CAbortSignal> signal) = 0;
    // Creates the system socket (type 1 = stream) of the address family and
    // stores its handle.
    virtual SocketHandle CreateHandle(int type, int family = AF_INET) = 0;
    // Connects to the peer, waiting at most timeoutSeconds (0 or less: no
    // limit) for it to answer.
    virtual void Connect(const CSocketAddress& peer, int timeoutSeconds) = 0;
    virtual void Bind(const CSocketAddress& local) = 0;
    // Listens with a backlog of 5.
    virtual void Listen() = 0;
    // Closes the handle if there is one and forgets it; never throws.
    virtual void CloseQuietly() noexcept = 0;
    // Waits up to timeoutSeconds (0 or less: no limit) for a connection and
    // stores it in target. False when the wait was interrupted by a signal.
    virtual bool Accept(IBlockingSocket& target, CSocketAddress& peer, int timeoutSeconds) = 0;
    // Closes the handle if there is one; on failure throws and keeps it.
    virtual void Close() = 0;
    // Sends all bytes, piece by piece, each piece bounded by the time-out.
    virtual int SendAll(const char* data, int length, int timeoutSeconds) = 0;
    // One receive of at most size bytes after waiting up to the time-out for
    // data; 0 means the peer has closed the connection.
    virtual int ReceiveTimed(char* buffer, int size, int timeoutSeconds) = 0;
    virtual void GetLocalAddress(CSocketAddress& local) = 0;
    // The peer of a connected socket.
    virtual CSocketAddress GetPeerAddress() = 0;
    virtual SocketHandle GetHandle() const = 0;
    virtual void SetHandle(SocketHandle handle) = 0;
    // True when data is waiting to be read at this moment.
    virtual bool HasPendingData() = 0;
    // The host's IPv4 and IPv6 addresses with the given port, in the
    // resolver's order of preference (never empty), looked up within
    // timeoutSeconds (0 or less: as long as the resolver takes).
    virtual std::vector<CSocketAddress> ResolveHost(const std::string& host, unsigned short port,
                                                    int timeoutSeconds) = 0;
    // The official name of the host at the address.
    virtual std::string ResolveAddress(const CSocketAddress& address) = 0;

    // Runs the client side of a TLS handshake on the connected socket; from
    // then on every send and receive is encrypted. The control connection
    // names the server whose certificate is checked; a data connection (made
    // by NewInstance of a control connection that runs TLS) resumes the
    // control connection's session. Sockets without TLS throw.
    virtual void StartTls(const std::string& host, unsigned short port, int timeoutSeconds);
    // "TLSv1.3, TLS_AES_256_GCM_SHA384" while TLS runs, "" otherwise.
    virtual std::wstring SecurityText() const { return {}; }
    // File data moved by the kernel without a copy through this process (see
    // ZeroCopy.h): into the file at its position, or from the file at
    // offset. bytes -1 (or -1 sent): this socket cannot, nothing moved; the
    // caller uses ReceiveTimed or SendAll instead.
    virtual FileMove ReceiveIntoFile(int /*fileFd*/, int /*size*/, int /*timeoutSeconds*/) {
        return {-1, 0};
    }
    virtual int SendFromFile(int /*fileFd*/, std::int64_t /*offset*/, int /*size*/,
                             int /*timeoutSeconds*/) {
        return -1;
    }
};

class CBlockingSocket final : public IBlockingSocket {
public:
    CBlockingSocket() = default;
    explicit CBlockingSocket(std::shared_ptr<CAbortSignal> signal) : abort(std::move(signal)) {}
    CBlockingSocket(const CBlockingSocket&) = delete;
    CBlockingSocket& operator=(const CBlockingSocket&) = delete;

    std::unique_ptr<IBlockingSocket> NewInstance() override;
    void SetAbortSignal(std::shared_ptr<CAbortSignal> signal) override {
        abort = std::move(signal);
    }
    SocketHandle CreateHandle(int type, int family = AF_INET) override;
    void Connect(const CSocketAddress& peer, int timeoutSeconds) override;
    void Bind(const CSocketAddress& local) override;
    void Listen() override;
    void CloseQuietly() noexcept override;
    bool Accept(IBlockingSocket& target, CSocketAddress& peer, int timeoutSeconds) override;
    void Close() override;
    int SendAll(const char* data, int length, int timeoutSeconds) override;
    int ReceiveTimed(char* buffer, int size, int timeoutSeconds) override;
    void GetLocalAddress(CSocketAddress& local) override;
    CSocketAddress GetPeerAddress() override;
    SocketHandle GetHandle() const override { return handle; }
    void SetHandle(SocketHandle newHandle) override { handle = newHandle; }
    bool HasPendingData() override;
    std::vector<CSocketAddress> ResolveHost(const std::string& host, unsigned short port,
                                            int timeoutSeconds) override;
    std::string ResolveAddress(const CSocketAddress& address) override;
    FileMove ReceiveIntoFile(int fileFd, int size, int timeoutSeconds) override;
    int SendFromFile(int fileFd, std::int64_t offset, int size, int timeoutSeconds) override;

    // One send of the whole length once the socket is writable; returns the
    // count the system took.
    int SendTimed(const char* data, int length, int timeoutSeconds);

private:
    // The abort signal's descriptor, or -1.
    int AbortDescriptor() const { return abort ? abort->Descriptor() : -1; }

    SocketHandle handle = NoSocket;
    std::shared_ptr<CAbortSignal> abort;
    // For downloads spliced into files; made on first use.
    CSplicePipe splicePipe;
};

// The text of the exception an abort throws.
inline constexpr const wchar_t* AbortedText = L"The operation was cancelled.";

// Records the window that is told about socket activity (nullptr: nobody).
void SetActivityWindow(platform::IWindowTarget* window);
// Tells that window that a socket is about to wait.
void PostActivity();

// The engine's modal error box; an empty text shows nothing.
void ShowError(const std::wstring& text);

} // namespace nsSocket
