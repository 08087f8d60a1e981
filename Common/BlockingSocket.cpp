/*
 * Implements IBlockingSocket on POSIX descriptors, and every failure becomes a
 * CBlockingSocketException. Most blocking steps (connect, accept, each send and receive piece,
 * name lookup) first go through WaitForSocket, which watches the socket together with the shared
 * abort signal's descriptor. Only then do they make one system call that should not block, so
 * every step can time out or be cancelled. Name lookups run on a detached thread that signals an
 * eventfd when done, which lets the same wait cover them. Accept, send and receive post an
 * activity message to a window that SetActivityWindow may change from any thread.
 */
#include "Common/BlockingSocket.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "Common/SocketWait.h"
#include "platform/MessageService.h"
#include "platform/WindowTarget.h"

namespace nsSocket {
namespace {

// Atomic because any socket thread reads it while another thread may replace it; the release store
// pairs with the acquire load in PostActivity.
std::atomic<platform::IWindowTarget*> activityWindow{nullptr};

// Copies each char into one wchar_t without any UTF-8 decoding.
std::wstring Widen(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

// Descriptor 0 is a valid descriptor here but means "no socket" to callers,
// so a socket that lands on it is moved to a higher number.
SocketHandle AvoidZero(SocketHandle fd) {
    if (fd != 0) {
        return fd;
    }
    // F_DUPFD_CLOEXEC with 1 gives the lowest free descriptor of at least 1, for example 3, and
    // descriptor 0 is then closed. errno is saved around close so that a failed duplicate (moved
    // is -1, equal to InvalidSocket) still reports its own reason to the exception, which reads
    // errno.
    SocketHandle moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 1);
    int saved = errno;
    ::close(fd);
    errno = saved;
    return moved;
}

// Waits for the socket (see WaitForSocket).
WaitResult WaitFor(SocketHandle fd, short events, int timeoutSeconds, int abortFd) {
    return WaitForSocket(fd, events, timeoutSeconds, abortFd);
}

// ECANCELED as the code gives the error text the system's description of a cancel.
[[noreturn]] void ThrowAborted() {
    throw CBlockingSocketException(AbortedText, ECANCELED);
}

std::wstring HostNotFoundText(const std::string& host) {
    return L"The host '" + Widen(host) +
           L"' could not be found. Please make sure you are connected to the Internet and "
           L"verify that you have entered the server name correctly.";
}

// One name lookup on a thread of its own, so that the caller can stop
// waiting for it: getaddrinfo itself cannot be interrupted. The thread owns
// its share of the state and frees it whenever it ends.
class CLookup {
public:
    // done is -1 when eventfd fails; ResolveHost checks this before starting the thread.
    CLookup() : done(::eventfd(0, EFD_CLOEXEC)) {}
    ~CLookup() {
        if (found) {
            ::freeaddrinfo(found);
        }
        if (done >= 0) {
            ::close(done);
        }
    }
    CLookup(const CLookup&) = delete;
    CLookup& operator=(const CLookup&) = delete;

    static void Start(const std::shared_ptr<CLookup>& lookup, const std::string& host) {
        // The lambda copies the shared_ptr, so the object outlives a ResolveHost that threw on
        // time-out or abort.
        std::thread([lookup, host] {
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            addrinfo* found = nullptr;
            const int result = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
            {
                // Result and list are stored under the lock; ResolveHost reads them under the same
                // lock.
                std::lock_guard guard(lookup->lock);
                lookup->result = result;
                lookup->found = found;
            }
            const std::uint64_t one = 1;
            // Written after the lock is released; the counter becoming readable is what
            // ResolveHost's wait sees.
            [[maybe_unused]] ssize_t written = ::write(lookup->done, &one, sizeof one);
        }).detach();
    }

    int done;
    std::mutex lock;
    int result = 0;
    addrinfo* found = nullptr;
};

} // namespace

// The new socket shares the same abort signal object, so one Raise cuts short the waits of both
// sockets.
std::unique_ptr<IBlockingSocket> CBlockingSocket::NewInstance() {
    return std::make_unique<CBlockingSocket>(abort);
}

SocketHandle CBlockingSocket::CreateHandle(int type, int family) {
    // A descriptor of 0 is moved by AvoidZero, because 0 means NoSocket to callers.
    SocketHandle fd = ::socket(family, type | SOCK_CLOEXEC, 0);
    handle = fd < 0 ? InvalidSocket : AvoidZero(fd);
    if (handle == InvalidSocket) {
        throw CBlockingSocketException(L"Cannot not create socket.");
    }
    return handle;
}

void CBlockingSocket::Connect(const CSocketAddress& peer, int timeoutSeconds) {
    const wchar_t* const failed = L"Cannot establish a connection to the server.";
    // Connected without blocking, so that the wait has a time-out and can be
    // aborted; the socket blocks again afterwards.
    const int flags = ::fcntl(handle, F_GETFL);
    if (flags < 0 || ::fcntl(handle, F_SETFL, flags | O_NONBLOCK) != 0) {
        throw CBlockingSocketException(failed);
    }
    int result = ::connect(handle, peer.Raw(), peer.Length());
    // EINPROGRESS is the normal answer of a non-blocking connect. After EINTR the connect also
    // goes on in the background, so both are finished by waiting for writability.
    if (result != 0 && (errno == EINPROGRESS || errno == EINTR)) {
        switch (
            WaitFor(handle, POLLOUT, timeoutSeconds > 0 ? timeoutSeconds : -1, AbortDescriptor())) {
        case WaitResult::Aborted:
            ThrowAborted();
        case WaitResult::TimedOut:
        case WaitResult::Failed:
            throw CBlockingSocketException(failed);
        case WaitResult::Ready:
            break;
        }
        int error = 0;
        socklen_t length = sizeof error;
        // Writability only says the attempt ended; SO_ERROR tells how. For example, a refused
        // connect yields ECONNREFUSED, which becomes the code and its "Connection refused"
        // description.
        if (::getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
            throw CBlockingSocketException(failed);
        }
        if (error != 0) {
            throw CBlockingSocketException(failed, error);
        }
        result = 0;
    }
    // Reached only when connect failed at once with another errno; no call has run since, so the
    // exception still reads that errno.
    if (result != 0) {
        throw CBlockingSocketException(failed);
    }
    // Restores the original flags, so the socket blocks again for later sends and receives.
    if (::fcntl(handle, F_SETFL, flags) != 0) {
        throw CBlockingSocketException(failed);
    }
}

void CBlockingSocket::Bind(const CSocketAddress& local) {
    if (::bind(handle, local.Raw(), local.Length()) != 0) {
        throw CBlockingSocketException(L"Error binding acceptor socket.");
    }
}

void CBlockingSocket::Listen() {
    if (::listen(handle, 5) != 0) {
        throw CBlockingSocketException(L"Error creating listening socket.");
    }
}

void CBlockingSocket::CloseQuietly() noexcept {
    // NoSocket means nothing is open and InvalidSocket a failed create; both just end up as
    // NoSocket.
    if (handle != NoSocket) {
        if (handle != InvalidSocket) {
            ::close(handle);
        }
        handle = NoSocket;
    }
}

bool CBlockingSocket::Accept(IBlockingSocket& target, CSocketAddress& peer, int timeoutSeconds) {
    PostActivity();
    // With neither a time limit nor an abort signal there is nothing to wait for, so accept4
    // blocks directly.
    if (timeoutSeconds > 0 || abort) {
        switch (
            WaitFor(handle, POLLIN, timeoutSeconds > 0 ? timeoutSeconds : -1, AbortDescriptor())) {
        case WaitResult::Aborted:
            ThrowAborted();
        case WaitResult::TimedOut:
            throw CBlockingSocketException(
                L"The server did not open the data connection in time (accept timeout).");
        case WaitResult::Failed:
            throw CBlockingSocketException(L"Error creating acceptor socket.");
        case WaitResult::Ready:
            break;
        }
    }
    // The length goes in as the buffer's capacity and comes back as the real address size, which
    // SetLength records.
    socklen_t length = CSocketAddress::Capacity();
    SocketHandle fd = ::accept4(handle, peer.Fill(), &length, SOCK_CLOEXEC);
    peer.SetLength(length);
    // A failed accept stores InvalidSocket in target, and errno from accept4 is still intact for
    // the checks below.
    target.SetHandle(fd < 0 ? InvalidSocket : AvoidZero(fd));
    if (target.GetHandle() != InvalidSocket) {
        return true;
    }
    // False lets the caller retry the accept after a signal interrupted it.
    if (errno == EINTR) {
        return false;
    }
    throw CBlockingSocketException(L"Error creating acceptor socket.");
}

void CBlockingSocket::Close() {
    if (handle != NoSocket && handle != InvalidSocket) {
        // EINTR from close is not treated as a failure, and the handle is forgotten either way.
        if (::close(handle) != 0 && errno != EINTR) {
            throw CBlockingSocketException(L"Unable to close socket.");
        }
    }
    handle = NoSocket;
}

int CBlockingSocket::SendAll(const char* data, int length, int timeoutSeconds) {
    // SendTimed may take part of the data or none at all, so the loop continues from the first
    // unsent byte. For example, 10000 bytes may go as 6000, then 0 while the buffer is full, then
    // 4000. Each piece gets its own full time-out. A length of 0 makes a single zero-length send
    // and returns 0.
    int sum = 0;
    do {
        sum += SendTimed(data + sum, length - sum, timeoutSeconds);
    } while (sum < length);
    return sum;
}

int CBlockingSocket::SendTimed(const char* data, int length, int timeoutSeconds) {
    PostActivity();
    switch (WaitFor(handle, POLLOUT, timeoutSeconds, AbortDescriptor())) {
    case WaitResult::Aborted:
        ThrowAborted();
    case WaitResult::TimedOut:
        throw CBlockingSocketException(L"Unable to send data (send timeout).");
    // Failed falls through to send, so the error is reported with send's own errno.
    case WaitResult::Ready:
    case WaitResult::Failed:
        break;
    }
    // Never block past the wait: a peer that stops reading must run into the
    // time-out above, so the send takes what fits now and SendAll goes on.
    ssize_t sent;
    do {
        sent = ::send(handle, data, static_cast<size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        // A full send buffer is not an error; returning 0 makes SendAll wait for writability
        // again.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return 0;
        }
        throw CBlockingSocketException(L"Unable to send data.");
    }
    return static_cast<int>(sent);
}

int CBlockingSocket::ReceiveTimed(char* buffer, int size, int timeoutSeconds) {
    PostActivity();
    switch (WaitFor(handle, POLLIN, timeoutSeconds, AbortDescriptor())) {
    case WaitResult::Aborted:
        ThrowAborted();
    case WaitResult::TimedOut:
        throw CBlockingSocketException(L"Unable to receive data (receive timeout).");
    case WaitResult::Ready:
    // As in SendTimed, a failed wait is left for recv to report with its own errno.
    case WaitResult::Failed:
        break;
    }
    ssize_t received;
    do {
        // A return of 0 (peer closed) passes through to the caller unchanged.
        received = ::recv(handle, buffer, static_cast<size_t>(size), 0);
    } while (received < 0 && errno == EINTR);
    if (received < 0) {
        throw CBlockingSocketException(L"Unable to receive data.");
    }
    return static_cast<int>(received);
}

void CBlockingSocket::GetLocalAddress(CSocketAddress& local) {
    socklen_t length = CSocketAddress::Capacity();
    if (::getsockname(handle, local.Fill(), &length) != 0) {
        throw CBlockingSocketException(L"getsockname() failed.");
    }
    local.SetLength(length);
}

CSocketAddress CBlockingSocket::GetPeerAddress() {
    CSocketAddress peer;
    socklen_t length = CSocketAddress::Capacity();
    if (::getpeername(handle, peer.Fill(), &length) != 0) {
        throw CBlockingSocketException(L"getpeername() failed.");
    }
    peer.SetLength(length);
    return peer;
}

bool CBlockingSocket::HasPendingData() {
    // Time-out 0 makes this an instant check, and -1 leaves the abort signal out, so a raised
    // signal does not change the answer.
    switch (WaitFor(handle, POLLIN, 0, -1)) {
    case WaitResult::Ready:
        return true;
    case WaitResult::TimedOut:
    case WaitResult::Aborted:
        return false;
    case WaitResult::Failed:
        break;
    }
    // Only a failed wait gets here; the other results have already returned.
    throw CBlockingSocketException(L"select() failed.");
}

std::vector<CSocketAddress> CBlockingSocket::ResolveHost(const std::string& host,
                                                         unsigned short port, int timeoutSeconds) {
    auto lookup = std::make_shared<CLookup>();
    if (lookup->done < 0) {
        throw CBlockingSocketException(HostNotFoundText(host));
    }
    CLookup::Start(lookup, host);
    // The wait watches the lookup's eventfd rather than a socket, so the lookup gets the same
    // time-out and abort as network waits.
    switch (WaitFor(lookup->done, POLLIN, timeoutSeconds > 0 ? timeoutSeconds : -1,
                    AbortDescriptor())) {
    case WaitResult::Aborted:
        ThrowAborted();
    // The lookup thread keeps running after this throw and frees the shared state when it ends.
    case WaitResult::TimedOut:
        throw CBlockingSocketException(HostNotFoundText(host), EAI_AGAIN,
                                       L"The name server did not answer in time.");
    case WaitResult::Failed:
        throw CBlockingSocketException(HostNotFoundText(host));
    case WaitResult::Ready:
        break;
    }
    // The lock pairs with the thread's store, so result and list are seen as it wrote them.
    std::lock_guard guard(lookup->lock);
    if (lookup->result != 0 || lookup->found == nullptr) {
        // A success code with an empty list is reported as EAI_NONAME, so the code always names a
        // resolver error.
        const int code = lookup->result != 0 ? lookup->result : EAI_NONAME;
        throw CBlockingSocketException(HostNotFoundText(host), code, Widen(::gai_strerror(code)));
    }
    std::vector<CSocketAddress> addresses;
    for (const addrinfo* info = lookup->found; info; info = info->ai_next) {
        if (info->ai_family != AF_INET && info->ai_family != AF_INET6) {
            continue;
        }
        CSocketAddress address = CSocketAddress::FromRaw(info->ai_addr, info->ai_addrlen);
        address.SetPort(port);
        addresses.push_back(address);
    }
    // Throwing here keeps the promise that the returned list is never empty.
    if (addresses.empty()) {
        throw CBlockingSocketException(HostNotFoundText(host), EAI_NONAME,
                                       Widen(::gai_strerror(EAI_NONAME)));
    }
    return addresses;
}

std::string CBlockingSocket::ResolveAddress(const CSocketAddress& address) {
    char name[NI_MAXHOST];
    // NI_NAMEREQD makes the call fail when the address has no name instead of returning its
    // numeric form.
    int result =
        ::getnameinfo(address.Raw(), address.Length(), name, sizeof name, nullptr, 0, NI_NAMEREQD);
    if (result != 0) {
        throw CBlockingSocketException(
            L"The host could not be found. Please verify that you have entered the server name "
            L"and port correctly and make sure you are connected to the Internet.",
            result);
    }
    return name;
}

// Base version for sockets without TLS; it always throws, and EPROTONOSUPPORT supplies the
// system's description.
void IBlockingSocket::StartTls(const std::string&, unsigned short, int) {
    throw CBlockingSocketException(L"This connection cannot use TLS.", EPROTONOSUPPORT);
}

void PostActivity() {
    // The pointer is loaded on every call, so the next operation sees a window set on another
    // thread.
    platform::PostToWindow(activityWindow.load(std::memory_order_acquire), SocketActivityMessage);
}

void SetActivityWindow(platform::IWindowTarget* window) {
    activityWindow.store(window, std::memory_order_release);
}

void ShowError(const std::wstring& text) {
    if (!text.empty()) {
        platform::ShowMessage(text, platform::ProgramCaption(), platform::MbIconError);
    }
}

} // namespace nsSocket

namespace nsSocket {

// splicePipe is a member, so the pipe made on first use serves every later download on this
// socket.
FileMove CBlockingSocket::ReceiveIntoFile(int fileFd, int size, int timeoutSeconds) {
    PostActivity();
    return SpliceIntoFile(handle, AbortDescriptor(), splicePipe, fileFd, size, timeoutSeconds);
}

int CBlockingSocket::SendFromFile(int fileFd, std::int64_t offset, int size, int timeoutSeconds) {
    PostActivity();
    return SendFileData(handle, AbortDescriptor(), fileFd, offset, size, timeoutSeconds);
}

} // namespace nsSocket
