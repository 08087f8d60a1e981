#pragma once
// A blocking socket that can run TLS (OpenSSL): plain until StartTls, then
// encrypted, with the time-outs, abort signal and error texts of the plain
// socket (plus the TLS library's reason). The sockets a control socket makes
// with NewInstance share its TLS context, so that data connections resume
// the control connection's session, as FTP servers require.

#include <memory>
#include <string>

#include "Common/BlockingSocket.h"

using SSL = struct ssl_st;

namespace nsSocket {

class CTlsShared;

class CTlsSocket final : public IBlockingSocket {
public:
    CTlsSocket();
    ~CTlsSocket() override;
    CTlsSocket(const CTlsSocket&) = delete;
    CTlsSocket& operator=(const CTlsSocket&) = delete;

    std::unique_ptr<IBlockingSocket> NewInstance() override;
    void SetAbortSignal(std::shared_ptr<CAbortSignal> signal) override;
    SocketHandle CreateHandle(int type, int family = AF_INET) override;
    void Connect(const CSocketAddress& peer, int timeoutSeconds) override;
    void Bind(const CSocketAddress& local) override { plain.Bind(local); }
    void Listen() override { plain.Listen(); }
    void CloseQuietly() noexcept override;
    bool Accept(IBlockingSocket& target, CSocketAddress& peer, int timeoutSeconds) override {
        return plain.Accept(target, peer, timeoutSeconds);
    }
    void Close() override;
    int SendAll(const char* data, int length, int timeoutSeconds) override;
    int ReceiveTimed(char* buffer, int size, int timeoutSeconds) override;
    void GetLocalAddress(CSocketAddress& local) override { plain.GetLocalAddress(local); }
    CSocketAddress GetPeerAddress() override { return plain.GetPeerAddress(); }
    SocketHandle GetHandle() const override { return plain.GetHandle(); }
    void SetHandle(SocketHandle handle) override;
    bool HasPendingData() override;
    std::vector<CSocketAddress> ResolveHost(const std::string& host, unsigned short port,
                                            int timeoutSeconds) override {
        return plain.ResolveHost(host, port, timeoutSeconds);
    }
    std::string ResolveAddress(const CSocketAddress& address) override {
        return plain.ResolveAddress(address);
    }
    void StartTls(const std::string& host, unsigned short port, int timeoutSeconds) override;
    std::wstring SecurityText() const override;
    // Until TLS starts the plain socket's; the kernel cannot move encrypted
    // data by itself, so with TLS the block loop runs.
    FileMove ReceiveIntoFile(int fileFd, int size, int timeoutSeconds) override {
        return ssl ? FileMove{-1, 0} : plain.ReceiveIntoFile(fileFd, size, timeoutSeconds);
    }
    int SendFromFile(int fileFd, std::int64_t offset, int size, int timeoutSeconds) override {
        return ssl ? -1 : plain.SendFromFile(fileFd, offset, size, timeoutSeconds);
    }

    // Whether data connections offer the control connection's session (on
    // unless a test turns it off to see a server refuse them).
    void SetSessionResumption(bool resume);
    // True when this connection's handshake resumed a session.
    bool SessionReused() const;
    // SHA-256 of the certificate the control connection accepted ("" before).
    std::string PeerFingerprint() const;
    // Another connection to a server already checked: exactly this
    // certificate is accepted, without asking anybody, and any other refused.
    void PinCertificate(std::string fingerprint) { pinned = std::move(fingerprint); }

private:
    CTlsSocket(std::shared_ptr<CTlsShared> shared, std::shared_ptr<CAbortSignal> signal);
    int AbortDescriptor() const { return abort ? abort->Descriptor() : -1; }
    // Waits for what the last TLS call wanted; throws on a time-out or abort.
    void WaitForTls(int error, int timeoutMs, const wchar_t* timeoutText);
    // Sends close_notify and, for a data connection, reads what the server
    // still sends until it closes, so that closing loses none of its data.
    void ShutDownTls() noexcept;
    void FreeTls() noexcept;
    void ThrowIfAborted() const;
    // Adds the records already received to a block that holds received bytes.
    int FillFromRecords(char* buffer, int size, int received);

    CBlockingSocket plain;
    std::shared_ptr<CAbortSignal> abort;
    std::shared_ptr<CTlsShared> shared;
    SSL* ssl = nullptr;
    // Made by NewInstance: a data connection of the control socket.
    bool dataConnection = false;
    // Something was sent since the handshake (an upload).
    bool sentData = false;
    // The server's close_notify arrived while a block was being filled.
    bool endSeen = false;
    int timeoutSeconds = 10;
    std::string pinned;
};

} // namespace nsSocket
