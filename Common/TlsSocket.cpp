#include "Common/TlsSocket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <deque>
#include <mutex>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>

#include "Common/SocketWait.h"
#include "Common/TlsCertificate.h"
#include "platform/TextCodec.h"

namespace nsSocket {
namespace {

using Clock = std::chrono::steady_clock;

struct SessionFree {
    void operator()(SSL_SESSION* session) const { SSL_SESSION_free(session); }
};
using SessionPtr = std::unique_ptr<SSL_SESSION, SessionFree>;

struct ContextFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};

// The index under which each SSL points at the shared state of its control
// connection.
int SharedIndex() {
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// The TLS library's reason for the failure that is queued, or the system's.
std::wstring TlsReason(int sslError, int& code) {
    const unsigned long queued = ERR_get_error();
    ERR_clear_error();
    if (queued != 0) {
        code = ERR_GET_REASON(queued);
        const char* reason = ERR_reason_error_string(queued);
        char text[256];
        if (!reason) {
            ERR_error_string_n(queued, text, sizeof text);
            reason = text;
        }
        return L"TLS: " + platform::FromUtf8(reason);
    }
    if (sslError == SSL_ERROR_SYSCALL && errno != 0) {
        code = errno;
        return L"TLS: " + SystemErrorText(errno);
    }
    code = sslError;
    return L"TLS: the server ended the connection in the middle of the exchange";
}

[[noreturn]] void ThrowTlsFailure(const wchar_t* message, int sslError) {
    int code = 0;
    std::wstring reason = TlsReason(sslError, code);
    throw CBlockingSocketException(message, code, std::move(reason));
}

// A read that ended because the peer closed the socket without close_notify.
bool UnexpectedEof(int sslError) {
    if (sslError == SSL_ERROR_SYSCALL) {
        return ERR_peek_error() == 0;
    }
    return sslError == SSL_ERROR_SSL &&
           ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
}

// Sockets are written with MSG_NOSIGNAL (a closed peer must not raise
// SIGPIPE in a program that cannot ignore it for its libraries) and never
// block: the waits with their time-outs and abort signal are the socket's.
int BioWrite(BIO* bio, const char* data, int length) {
    BIO_clear_retry_flags(bio);
    const int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio)));
    ssize_t sent;
    do {
        sent = ::send(fd, data, static_cast<std::size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        BIO_set_retry_write(bio);
    }
    return static_cast<int>(sent);
}

int BioRead(BIO* bio, char* data, int length) {
    BIO_clear_retry_flags(bio);
    const int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio)));
    ssize_t received;
    do {
        received = ::recv(fd, data, static_cast<std::size_t>(length), MSG_DONTWAIT);
    } while (received < 0 && errno == EINTR);
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        BIO_set_retry_read(bio);
    }
    return static_cast<int>(received);
}

long BioControl(BIO*, int command, long, void*) {
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int BioCreate(BIO* bio) {
    BIO_set_init(bio, 1);
    return 1;
}

const BIO_METHOD* SocketBioMethod() {
    static BIO_METHOD* const method = [] {
        BIO_METHOD* made =
            BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "pellix socket");
        if (made) {
            BIO_meth_set_write(made, BioWrite);
            BIO_meth_set_read(made, BioRead);
            BIO_meth_set_ctrl(made, BioControl);
            BIO_meth_set_create(made, BioCreate);
        }
        return made;
    }();
    return method;
}

bool IsAddressLiteral(const std::string& host) {
    unsigned char bytes[16];
    return ::inet_pton(AF_INET, host.c_str(), bytes) == 1 ||
           ::inet_pton(AF_INET6, host.c_str(), bytes) == 1;
}

} // namespace

// What a control socket shares with the data sockets it makes.
class CTlsShared {
public:
    // The context, made on the first handshake so that plain FTP never
    // touches the TLS library.
    SSL_CTX* Context() {
        std::lock_guard guard(lock);
        if (!context) {
            context.reset(SSL_CTX_new(TLS_client_method()));
            if (!context) {
                ThrowTlsFailure(L"TLS is not available.", SSL_ERROR_SSL);
            }
            SSL_CTX* made = context.get();
            SSL_CTX_set_min_proto_version(made, TLS1_2_VERSION);
            // The chain is checked, but the decision is the certificate
            // judge's, after the handshake (with the reason at hand).
            SSL_CTX_set_verify(made, SSL_VERIFY_NONE, nullptr);
            SSL_CTX_set_default_verify_paths(made);
            SSL_CTX_set_mode(made,
                             SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
            // Fewer, larger reads from the socket for the same records.
            SSL_CTX_set_read_ahead(made, 1);
            SSL_CTX_set_default_read_buffer_len(made, 64 * 1024);
            SSL_CTX_set_session_cache_mode(made, SSL_SESS_CACHE_CLIENT |
                                                     SSL_SESS_CACHE_NO_INTERNAL_STORE);
            SSL_CTX_sess_set_new_cb(made, &CTlsShared::OnNewSession);
        }
        return context.get();
    }

    // A new control connection: nothing of the last one is resumed.
    void BeginControl() {
        std::lock_guard guard(lock);
        sessions.clear();
        lastUsed.reset();
        fingerprint.clear();
    }
    void SetFingerprint(std::string value) {
        std::lock_guard guard(lock);
        fingerprint = std::move(value);
    }
    std::string Fingerprint() {
        std::lock_guard guard(lock);
        return fingerprint;
    }
    // A session of the control connection for a data connection to resume,
    // or nullptr. A TLS 1.3 ticket is used once: servers with a session cache
    // (vsftpd) drop it when it is resumed, and refuse it the second time. So
    // each data connection takes the newest unused ticket, and the tickets
    // the server sends on resumed data connections refill the supply. A TLS
    // 1.2 session stays resumable and is kept.
    SessionPtr TakeSession() {
        std::lock_guard guard(lock);
        if (!resume) {
            return nullptr;
        }
        if (sessions.empty()) {
            // Nothing fresh: the last one is still worth offering (servers
            // with stateless tickets take it again).
            return lastUsed ? Share(lastUsed.get()) : nullptr;
        }
        SessionPtr taken = std::move(sessions.back());
        sessions.pop_back();
        if (SSL_SESSION_get_protocol_version(taken.get()) < TLS1_3_VERSION) {
            sessions.push_back(Share(taken.get()));
        }
        lastUsed = Share(taken.get());
        return taken;
    }
    void SetResumption(bool on) {
        std::lock_guard guard(lock);
        resume = on;
    }

private:
    static SessionPtr Share(SSL_SESSION* session) {
        SSL_SESSION_up_ref(session);
        return SessionPtr(session);
    }
    // TLS 1.3 servers send their tickets after the handshake, on the control
    // connection and on every resumed data connection; all are kept for the
    // data connections to come, the oldest dropped beyond a few.
    static int OnNewSession(SSL* ssl, SSL_SESSION* made) {
        auto* owner = static_cast<CTlsShared*>(SSL_get_ex_data(ssl, SharedIndex()));
        if (!owner) {
            return 0;
        }
        std::lock_guard guard(owner->lock);
        owner->sessions.emplace_back(made);
        if (owner->sessions.size() > MaxSessions) {
            owner->sessions.pop_front();
        }
        return 1;
    }

    static constexpr std::size_t MaxSessions = 16;
    std::mutex lock;
    std::unique_ptr<SSL_CTX, ContextFree> context;
    std::deque<SessionPtr> sessions;
    SessionPtr lastUsed;
    std::string fingerprint;
    bool resume = true;
};

CTlsSocket::CTlsSocket() : shared(std::make_shared<CTlsShared>()) {}

CTlsSocket::CTlsSocket(std::shared_ptr<CTlsShared> state, std::shared_ptr<CAbortSignal> signal)
    : plain(signal), abort(std::move(signal)), shared(std::move(state)), dataConnection(true) {}

CTlsSocket::~CTlsSocket() {
    FreeTls();
}

std::unique_ptr<IBlockingSocket> CTlsSocket::NewInstance() {
    return std::unique_ptr<IBlockingSocket>(new CTlsSocket(shared, abort));
}

void CTlsSocket::SetAbortSignal(std::shared_ptr<CAbortSignal> signal) {
    plain.SetAbortSignal(signal);
    abort = std::move(signal);
}

SocketHandle CTlsSocket::CreateHandle(int type, int family) {
    FreeTls();
    return plain.CreateHandle(type, family);
}

void CTlsSocket::Connect(const CSocketAddress& peer, int timeout) {
    plain.Connect(peer, timeout);
}

void CTlsSocket::SetHandle(SocketHandle handle) {
    FreeTls();
    plain.SetHandle(handle);
}

void CTlsSocket::FreeTls() noexcept {
    if (ssl) {
        SSL_free(ssl);
        ssl = nullptr;
    }
    sentData = false;
    endSeen = false;
}

void CTlsSocket::CloseQuietly() noexcept {
    FreeTls();
    plain.CloseQuietly();
}

void CTlsSocket::Close() {
    if (ssl) {
        ShutDownTls();
        FreeTls();
    }
    plain.Close();
}

void CTlsSocket::ShutDownTls() noexcept {
    const auto deadline =
        Clock::now() + std::chrono::seconds(timeoutSeconds > 0 ? timeoutSeconds : 10);
    const auto leftMs = [&] {
        return static_cast<int>(std::max<long long>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                   .count()));
    };
    // close_notify tells the server that the data ended here and was not cut.
    for (int attempt = 0; attempt < 100; ++attempt) {
        ERR_clear_error();
        const int result = SSL_shutdown(ssl);
        if (result >= 0) {
            break;
        }
        const int error = SSL_get_error(ssl, result);
        if (error != SSL_ERROR_WANT_WRITE) {
            break;
        }
        if (WaitForSocketMs(GetHandle(), POLLOUT, leftMs(), AbortDescriptor()) !=
            WaitResult::Ready) {
            break;
        }
    }
    ERR_clear_error();
    if (!dataConnection || !sentData) {
        return;
    }
    // After an upload the server may still have sent something (TLS 1.3
    // tickets) that was never read; closing with it unread would reset the
    // connection and could cost the server the end of the file. So the
    // socket is closed only once the server has closed its side. The records
    // are read through TLS: the tickets among them resume later data
    // connections.
    ::shutdown(GetHandle(), SHUT_WR);
    char sink[4096];
    for (int reads = 0; reads < 4096; ++reads) {
        ERR_clear_error();
        const int received = SSL_read(ssl, sink, sizeof sink);
        if (received > 0) {
            continue;
        }
        const int error = SSL_get_error(ssl, received);
        if (error != SSL_ERROR_WANT_READ ||
            WaitForSocketMs(GetHandle(), POLLIN, leftMs(), AbortDescriptor()) !=
                WaitResult::Ready) {
            break;
        }
    }
    ERR_clear_error();
}

void CTlsSocket::ThrowIfAborted() const {
    // Data that is already decrypted is taken without a wait, so the abort
    // signal is looked at here as the plain socket's wait would.
    if (abort && abort->IsRaised()) {
        throw CBlockingSocketException(AbortedText, ECANCELED);
    }
}

void CTlsSocket::WaitForTls(int error, int timeoutMs, const wchar_t* timeoutText) {
    const short events = error == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN;
    switch (WaitForSocketMs(GetHandle(), events, timeoutMs, AbortDescriptor())) {
    case WaitResult::Aborted:
        throw CBlockingSocketException(AbortedText, ECANCELED);
    case WaitResult::TimedOut:
        throw CBlockingSocketException(timeoutText, ETIMEDOUT);
    case WaitResult::Ready:
    case WaitResult::Failed:
        break;
    }
}

void CTlsSocket::StartTls(const std::string& host, unsigned short port, int timeout) {
    FreeTls();
    timeoutSeconds = timeout;
    SSL_CTX* context = shared->Context();
    ssl = SSL_new(context);
    BIO* bio = ssl ? BIO_new(SocketBioMethod()) : nullptr;
    if (!bio) {
        FreeTls();
        ThrowTlsFailure(L"TLS is not available.", SSL_ERROR_SSL);
    }
    BIO_set_data(bio, reinterpret_cast<void*>(static_cast<std::intptr_t>(GetHandle())));
    SSL_set_bio(ssl, bio, bio);
    // Every connection of the context hands its tickets to the shared supply.
    SSL_set_ex_data(ssl, SharedIndex(), shared.get());
    if (!dataConnection) {
        shared->BeginControl();
        if (IsAddressLiteral(host)) {
            X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str());
        } else {
            SSL_set_tlsext_host_name(ssl, host.c_str());
            SSL_set1_host(ssl, host.c_str());
        }
    } else if (SessionPtr session = shared->TakeSession()) {
        SSL_set_session(ssl, session.get());
    }
    SSL_set_connect_state(ssl);

    const auto deadline = Clock::now() + std::chrono::seconds(timeout);
    for (;;) {
        ERR_clear_error();
        const int result = SSL_connect(ssl);
        if (result == 1) {
            break;
        }
        const int error = SSL_get_error(ssl, result);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
            FreeTls();
            ThrowTlsFailure(L"The TLS handshake with the server failed.", error);
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        try {
            WaitForTls(error, timeout > 0 ? static_cast<int>(std::max<long long>(left, 0)) : -1,
                       L"The TLS handshake with the server did not end in time.");
        } catch (CBlockingSocketException&) {
            FreeTls();
            throw;
        }
    }

    X509* certificate = SSL_get0_peer_certificate(ssl);
    const std::string fingerprint = CertificateFingerprint(certificate);
    if (dataConnection) {
        // A data connection must end at the server the control connection
        // checked: same certificate, resumed or not.
        if (fingerprint.empty() || fingerprint != shared->Fingerprint()) {
            FreeTls();
            throw CBlockingSocketException(
                L"The data connection was closed: the server showed another certificate on it "
                L"than on the control connection.",
                EACCES);
        }
        return;
    }
    if (!pinned.empty()) {
        if (fingerprint != pinned) {
            FreeTls();
            throw CBlockingSocketException(
                L"The connection was closed: the server showed another certificate than the "
                L"one accepted for it.",
                EACCES);
        }
        shared->SetFingerprint(fingerprint);
        return;
    }
    const CertificateInfo info =
        DescribeCertificate(certificate, SSL_get_verify_result(ssl), host, port);
    if (!JudgeCertificate(info)) {
        FreeTls();
        throw CBlockingSocketException(
            L"The connection was closed: the server's certificate was not accepted.", EACCES,
            info.problem.empty() ? std::wstring() : L"TLS: " + info.problem);
    }
    shared->SetFingerprint(fingerprint);
}

std::string CTlsSocket::PeerFingerprint() const {
    return shared->Fingerprint();
}

int CTlsSocket::SendAll(const char* data, int length, int timeout) {
    if (!ssl) {
        return plain.SendAll(data, length, timeout);
    }
    sentData = true;
    ThrowIfAborted();
    int sum = 0;
    int wanted = SSL_ERROR_WANT_WRITE;
    while (sum < length) {
        PostActivity();
        WaitForTls(wanted, timeout < 0 ? -1 : timeout * 1000,
                   L"Unable to send data (send timeout).");
        ERR_clear_error();
        const int written = SSL_write(ssl, data + sum, length - sum);
        if (written > 0) {
            sum += written;
            wanted = SSL_ERROR_WANT_WRITE;
            continue;
        }
        wanted = SSL_get_error(ssl, written);
        if (wanted != SSL_ERROR_WANT_WRITE && wanted != SSL_ERROR_WANT_READ) {
            ThrowTlsFailure(L"Unable to send data.", wanted);
        }
    }
    return sum;
}

int CTlsSocket::ReceiveTimed(char* buffer, int size, int timeout) {
    if (!ssl) {
        return plain.ReceiveTimed(buffer, size, timeout);
    }
    PostActivity();
    ThrowIfAborted();
    if (endSeen) {
        return 0;
    }
    const auto deadline = Clock::now() + std::chrono::seconds(timeout);
    for (;;) {
        ERR_clear_error();
        const int received = SSL_read(ssl, buffer, size);
        if (received > 0) {
            return dataConnection ? FillFromRecords(buffer, size, received) : received;
        }
        const int error = SSL_get_error(ssl, received);
        if (error == SSL_ERROR_ZERO_RETURN) {
            return 0;
        }
        if (UnexpectedEof(error)) {
            ERR_clear_error();
            if (!dataConnection) {
                // The control connection simply ended.
                return 0;
            }
            // Without close_notify nobody can tell a whole file from a cut one.
            throw CBlockingSocketException(
                L"Unable to receive data.", ECONNRESET,
                L"TLS: the server closed the data connection without ending TLS; the data may "
                L"be incomplete");
        }
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
            ThrowTlsFailure(L"Unable to receive data.", error);
        }
        int waitMs = -1;
        if (timeout >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            waitMs = static_cast<int>(std::max<long long>(left, 0));
        }
        WaitForTls(error, waitMs, L"Unable to receive data (receive timeout).");
    }
}

int CTlsSocket::FillFromRecords(char* buffer, int size, int received) {
    // One SSL_read hands out one record (16 KiB at most); the records that
    // have already arrived fill the rest of the block, so that the caller
    // sees blocks as large as the plain socket's.
    while (received < size) {
        ERR_clear_error();
        const int more = SSL_read(ssl, buffer + received, size - received);
        if (more > 0) {
            received += more;
            continue;
        }
        // An end or failure is left for the next receive, which meets it
        // again (a clean end is remembered, as it is not reported twice).
        endSeen = SSL_get_error(ssl, more) == SSL_ERROR_ZERO_RETURN;
        ERR_clear_error();
        break;
    }
    return received;
}

bool CTlsSocket::HasPendingData() {
    return (ssl && SSL_pending(ssl) > 0) || plain.HasPendingData();
}

std::wstring CTlsSocket::SecurityText() const {
    if (!ssl) {
        return {};
    }
    return platform::FromUtf8(SSL_get_version(ssl)) + L", " +
           platform::FromUtf8(SSL_get_cipher_name(ssl));
}

void CTlsSocket::SetSessionResumption(bool resume) {
    shared->SetResumption(resume);
}

bool CTlsSocket::SessionReused() const {
    return ssl && SSL_session_reused(ssl) == 1;
}

} // namespace nsSocket
