#pragma once
// The FTP engine: one control connection to one server, run synchronously on
// the calling thread. Every failure goes to the sink the caller gave (the
// box by default); no exception leaves a public operation. One caller at a
// time.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Common/BlockingSocket.h"
#include "Common/DowngradeQuestion.h"
#include "Common/EngineFailure.h"
#include "Common/FTPFileStatus.h"
#include "Common/FTPReply.h"
#include "Common/FileDigest.h"
#include "Common/ListingLimits.h"
#include "Common/LogonParameters.h"
#include "Common/RCIPtr.h"
#include "Common/ReplyFramer.h"
#include "Common/SentAhead.h"
#include "Common/ServerFacts.h"
#include "Common/ServerFeatures.h"
#include "Common/ServerLog.h"
#include "Common/TransferNotification.h"
#include "Common/WireNames.h"
#include "Common/WireText.h"
#include "platform/StatusText.h"

namespace nsFTP {

class CFTPClient {
public:
    static constexpr int BufferSize = 2048;

    // Takes ownership of an unconnected socket, which also makes the data sockets.
    explicit CFTPClient(std::unique_ptr<nsSocket::IBlockingSocket> controlSocket);
    // Sends QUIT if still connected.
    ~CFTPClient();
    CFTPClient(const CFTPClient&) = delete;
    CFTPClient& operator=(const CFTPClient&) = delete;

    bool IsConnected() const;
    // Sends QUIT and closes the control connection once a reply has come.
    CommandResult Quit();

    // Connects (QUITting an old connection first), reads the greeting and runs
    // the logon sequence of the parameters' logon type; true when logged on
    // and the working directory is known.
    bool LogOn(const LogonParameters& parameters, int timeoutSeconds);
    const LogonParameters& LastLogonParameters() const { return logonParameters; }
    // Asked before a logon that wants TLS "if available" goes on without
    // it; without a question such a logon is stopped.
    void SetDowngradeQuestion(DowngradeQuestion question) {
        downgradeQuestion = std::move(question);
    }

    // File and directory commands; each returns 0 for 2xx, 1 for 4xx/5xx, -1
    // otherwise, and shows refusals itself.
    // The working directory, from the cache when known (PWD otherwise).
    CommandResult QueryCurrentDirectory(std::wstring& directory);
    // The cached working directory without asking the server ("" if unknown).
    const std::wstring& CachedDirectory() const { return cachedDirectory; }
    // CWD; on success the cache holds the path exactly as given.
    CommandResult ChangeDirectory(const std::wstring& path);
    // PWD with nothing shown and nothing posted; the cache is left alone.
    CommandResult SendKeepAlive();
    // Sends nothing: takes what an idle server said by itself (a 421
    // before it hung up) or that it has gone, and then ends the connection.
    void NoticeClose();
    // MKD; a refusal is shown only when showErrors is true.
    CommandResult CreateRemoteDirectory(const std::wstring& path, bool showErrors);
    CommandResult RemoveRemoteDirectory(const std::wstring& path);
    CommandResult DeleteRemoteFile(const std::wstring& path);
    // RNFR, and RNTO only when the server asks for it with a 3xx.
    CommandResult RenameRemote(const std::wstring& oldPath, const std::wstring& newPath);
    CommandResult SendSiteCommand(const std::wstring& text);
    // MFMT: sets the file's last-write time (seconds since 1970, UTC);
    // quietly, and only where the server announced MFMT. True when set.
    // preparePassive: a passive transfer follows; its EPSV (PASV) goes out
    // with the MFMT, so that the two cost one round trip.
    // nextStore as well: that upload's STOR goes out right after the EPSV
    // (for a name nothing has yet: one sent ahead and not taken up is
    // deleted), and the next OpenTransfer of exactly that upload only
    // connects and reads the server's 1xx. Both go ahead even where MFMT
    // cannot be sent.
    bool SetRemoteFileTime(const std::wstring& path, std::int64_t time, bool preparePassive = false,
                           const std::wstring* nextStore = nullptr);
    // SIZE, asked quietly in binary: the file's size as the server has it
    // now, or none when the server cannot tell.
    std::optional<std::int64_t> RemoteFileSize(const std::wstring& path);
    // The checksum a transfer is checked with on this server: HASH's
    // algorithm in force (SHA-256 or SHA-1 chosen at logon where offered),
    // else XSHA256, XSHA1 or XMD5 where FEAT lists them; None otherwise.
    HashAlgorithm VerifyingHash() const;
    // The server's checksum of a whole file in lower-case hex, asked
    // quietly; none when it has none or will not tell.
    std::optional<std::wstring> RemoteFileHash(const std::wstring& path);

    // Lists a directory (empty path: the working directory) over a passive or
    // active data connection; entries are left alone on failure.
    bool ListDirectory(const std::wstring& path, std::vector<nsSP::RCIPtr<CFTPFileStatus>>& entries,
                       bool passive);
    // The same, each entry handed to take as its line arrives (nothing of
    // the listing is kept but the line under way). On failure take may have
    // had some entries.
    bool ListDirectory(const std::wstring& path,
                       const std::function<void(const CFTPFileStatus&)>& take, bool passive);
    // Starts RETR (or STOR when upload) and hands out the open data socket,
    // which the caller moves data over and gives back to CloseTransfer. An
    // offset above 0 sends REST first: the transfer starts at that byte.
    std::unique_ptr<nsSocket::IBlockingSocket> OpenTransfer(const std::wstring& path, bool passive,
                                                            bool upload, std::int64_t offset = 0);
    // One receive of at most size bytes; received 0 is the end of the file.
    bool ReceiveBlock(nsSocket::IBlockingSocket& dataSocket, char* data, int size, int& received);
    // Sends size bytes.
    bool SendBlock(nsSocket::IBlockingSocket& dataSocket, const char* data, int size, int& sent);
    // The same moves between the data connection and a file without a copy
    // through this process where the kernel allows it (plain connections).
    // Moved: received (0 at the end) or sent bytes went; Unsupported: nothing
    // moved, use ReceiveBlock or SendBlock; Failed: shown as those show it,
    // except a failure of the file itself, which is left to the caller with
    // its errno in fileError.
    enum class FileMoveResult { Moved, Unsupported, Failed };
    FileMoveResult ReceiveIntoFile(nsSocket::IBlockingSocket& dataSocket, int fileFd, int size,
                                   int& received, int& fileError);
    FileMoveResult SendFromFile(nsSocket::IBlockingSocket& dataSocket, int fileFd,
                                std::int64_t offset, int size, int& sent);
    // Closes the data socket and reads the transfer's final reply; a null
    // socket returns true at once. With prepareNext (a passive download whose
    // data arrived whole, another file to follow) the next transfer's EPSV
    // (or PASV) goes out before the final reply is read, saving a round
    // trip: the replies are read in order, each checked, and the port is
    // kept for the next OpenTransfer; any other command drops it.
    // With nextRetrieve as well, that file's RETR goes out right after the
    // EPSV: the next OpenTransfer of exactly that download (from its start)
    // then only connects and reads the server's 1xx, one round trip in all.
    // A RETR sent ahead that is not taken up is ended quietly before the
    // next command.
    bool CloseTransfer(std::unique_ptr<nsSocket::IBlockingSocket> dataSocket,
                       bool prepareNext = false, const std::wstring* nextRetrieve = nullptr);
    // Asks a running transfer loop to stop, or sends ABOR when none runs.
    CommandResult AbortTransfer();
    // Any thread: the user stopped the transfer that runs. Its data stop at
    // once (the data connection is shut down under the loop that moves
    // them); CloseTransfer then ends the command with ABOR, reads what the
    // server says to both without showing anything, and returns false. A
    // call while no data connection is open does nothing.
    void StopTransfer();
    // The running transfer ends as a stopped one: the user stopped it with
    // StopTransfer, or its data connection stalled past the time-out.
    bool TransferStopped() const { return transferStopped; }
    bool TransferInProgress() const { return transferInProgress; }

    // Any thread: cuts the socket wait that is running (and every later one)
    // short; the operation then ends as a transport failure does, and its
    // failure is shown to nobody: the user asked for it.
    void Abort();
    // Lets operations run again after Abort; call while none is running.
    void ResetAbort();
    bool AbortRaised() const { return abortSignal->IsRaised(); }
    // Where the failures of operations go: the box unless the owner gives
    // another sink. Set by the thread that runs the client.
    // Where the replies and notes the user may glance at go (the status
    // bar by default). Set by the thread that runs the client.
    void SetStatusSink(platform::StatusSink sink) { statusSink = std::move(sink); }
    const platform::StatusSink& StatusSinkOf() const { return statusSink; }
    void PostStatus(int pane, std::wstring_view text) const {
        if (statusSink) {
            statusSink(pane, text);
        }
    }
    void SetFailureSink(FailureSink sink) { failureSink = std::move(sink); }
    const FailureSink& Sink() const { return failureSink; }
    // While one lives, failures go to its sink; the one before comes back
    // at its end.
    class CFailureScope {
    public:
        CFailureScope(CFTPClient& owner, FailureSink sink)
            : client(owner), was(std::exchange(owner.failureSink, std::move(sink))) {}
        ~CFailureScope() { client.failureSink = std::move(was); }
        CFailureScope(const CFailureScope&) = delete;
        CFailureScope& operator=(const CFailureScope&) = delete;

    private:
        CFTPClient& client;
        FailureSink was;
    };
    // A sink that passes on the failures of the connection to outer and
    // drops the server's refusals: for attempts that have another way to go.
    static FailureSink WithoutRefusals(FailureSink outer);
    // While one lives, the server's refusals are dropped and the failures of
    // the connection go where they went before.
    class CWithoutRefusals : public CFailureScope {
    public:
        explicit CWithoutRefusals(CFTPClient& owner)
            : CFailureScope(owner, WithoutRefusals(owner.failureSink)) {}
    };
    // A sink that drops everything.
    static FailureSink Dropping() {
        return [](const EngineFailure&) {};
    }

    // Takes the names another connection to the same server read as Latin-1,
    // so that commands about them carry the listed bytes here too.
    void AdoptWireNames(const CFTPClient& other) {
        wireNames.Replace(other.wireNames);
        wireEncoding = other.wireEncoding;
    }
    // From now on learns and uses what the server refuses together with
    // another connection to the same server.
    void ShareFacts(const CFTPClient& other) { facts = other.facts; }
    // Adds the names another connection read as Latin-1 to this one's.
    void MergeWireNames(const CFTPClient& other) { wireNames.Merge(other.wireNames); }
    // A passive port is waiting for the next transfer (tests).
    bool HasPreparedPort() const { return ahead.HasPort(); }
    // A RETR or STOR sent ahead is waiting for its data connection (tests).
    bool HasCommandAhead() const { return ahead.HasCommand(); }

    // What the server announced after logon (nothing when it refused FEAT).
    const ServerFeatures& Features() const { return features; }
    // The text encoding on the wire: UTF-8, with names that are not valid
    // UTF-8 read as Latin-1 and sent back with their exact bytes.
    WireEncoding Encoding() const { return wireEncoding; }
    void SetEncoding(WireEncoding encoding) { wireEncoding = encoding; }

    // "TLSv1.3, TLS_AES_256_GCM_SHA384" while the control connection is
    // encrypted, "" otherwise.
    std::wstring SecurityText() const { return controlSocket->SecurityText(); }
    // The data connections are encrypted too (the server took PROT P).
    bool DataProtected() const { return dataProtected; }
    // What the status bar says about the protection: the TLS version and
    // cipher, "Not encrypted", or that the file data is not encrypted on a
    // TLS logon; "" while unconnected.
    std::wstring ProtectionText() const;
    // The control socket, for tests that look at how TLS runs on it.
    nsSocket::IBlockingSocket& ControlSocket() { return *controlSocket; }

    // "host:port" of the server as the user named it, for error texts.
    const std::wstring& ServerText() const { return serverText; }

    // The engine's time-out in seconds for every send and receive, and for
    // the whole of one reply.
    int TimeoutSeconds() const { return timeoutSeconds; }
    void SetTimeoutSeconds(int seconds) { timeoutSeconds = seconds; }
    // The most of a listing that is read (tests make them small).
    void SetListingLimits(const ListingLimits& limits) { listingLimits = limits; }

    // Connects the control socket within the time-out; a failure (also a
    // port outside 1-65535) is always shown.
    bool OpenControlConnection(const std::wstring& host, int port);
    void CloseControlConnection();

    // Sends one command line (CR LF is added). Refuses, with a box, a command
    // holding CR, LF, NUL or a character the wire encoding cannot carry.
    bool SendCommandLine(const std::wstring& command, bool report);
    // Reads one line of a reply, without its CR LF, within the time-out.
    bool ReadReplyLine(std::wstring& line, bool report);
    // Reads one whole reply, single or multi-line, and checks its code. All
    // of it must arrive within the time-out and hold at most MaxReplyBytes.
    bool ReadReply(FTPReply& reply, bool report);
    bool SendCommandAndReadReply(const std::wstring& command, FTPReply& reply, bool report);
    // The result class of a reply; refusals are shown when report is true,
    // followed by a line naming what the command was about when one is given.
    CommandResult EvaluateReply(const FTPReply& reply, bool report, const std::wstring& about = {});
    // Send and read; a reply that did not come, or came without a valid
    // code, is shown here, and false returned. The reply's class is the
    // caller's to judge.
    bool Exchange(const std::wstring& command, FTPReply& reply);
    // Send, read and evaluate, showing every failure.
    CommandResult ExchangeCommand(const std::wstring& command, const std::wstring& about = {});

    // Data-connection steps (used by the operations above, open for tests).
    CommandResult SetDataRepresentation(const DataRepresentation& representation);
    CommandResult EnterPassiveMode(std::uint32_t& address, unsigned short& port);
    CommandResult SendPortCommand(const std::wstring& dottedAddress, unsigned short port);
    static std::wstring BuildDataCommand(DataCommand command, const std::wstring& path);

private:
    using Deadline = std::chrono::steady_clock::time_point;
    // One line, which must arrive before the deadline.
    bool ReadLineBefore(std::wstring& line, bool report, Deadline deadline);
    // A listed name read as Latin-1: its full path stands for its bytes
    // (directoryBytes: the listed folder's, ending in '/').
    void RememberListedBytes(const std::wstring& directory, const std::string& directoryBytes,
                             const std::wstring& name);
    // FEAT, and OPTS UTF8 ON when the server has UTF8; refusals are fine.
    void LearnFeatures();
    // The TLS handshake on the control connection; a failure is shown and
    // ends the connection.
    bool SecureControlConnection(const std::wstring& host, int port);
    // AUTH TLS (AUTH SSL when refused) and the handshake. True when the
    // connection is encrypted, or may go on in plain FTP because the server
    // knows no AUTH and the encryption is only wanted if available.
    bool NegotiateTls(const std::wstring& host, int port);
    // PBSZ 0 and PROT P after logon; false when the server will not
    // encrypt the data connections and that is not allowed (encryption
    // required) or not accepted (the question).
    bool ProtectDataConnections();
    // The downgrade question's verdict; stops the logon (closing the
    // connection, with a box unless the user said no) when it is not to go on.
    bool MayDowngrade(Downgrade what, const std::wstring& refusal);
    // The TLS handshake on an opened data connection; on failure the socket
    // is closed and the command's final reply read.
    bool SecureDataSocket(nsSocket::IBlockingSocket& dataSocket);
    bool UseRepresentation(const DataRepresentation& wanted);
    // The port of a passive data connection: EPSV, or PASV once the server
    // has refused EPSV. The address is always the control connection's peer.
    bool PassivePort(unsigned short& port);
    // The reply of an EPSV/PASV sent ahead; its port is kept ahead.
    void ReadPreparedPort(bool report);
    // Connects the data connection of the command sent ahead and reads the
    // server's answer to it: a data socket of a running transfer, or none
    // (retry: the server wanted the connection first; otherwise refused).
    std::unique_ptr<nsSocket::IBlockingSocket> TakeCommandAhead(bool& retry);
    // Ends a command sent ahead that no transfer takes up, quietly; a STOR
    // ahead leaves an empty file, which is deleted.
    void DropCommandAhead();
    // The data connection of a command, which starts at byte offset of
    // the file (REST first) when offset > 0.
    bool AcceptDataConnection(DataCommand command, const std::wstring& path,
                              nsSocket::IBlockingSocket& dataSocket, std::int64_t offset);
    bool DialDataConnection(DataCommand command, const std::wstring& path,
                            nsSocket::IBlockingSocket& dataSocket, std::int64_t offset);
    bool OpenDataConnection(DataCommand command, const std::wstring& path, bool passive,
                            nsSocket::IBlockingSocket& dataSocket, std::int64_t offset = 0);
    // Opens the data connection of a command (REST first when offset > 0)
    // and hands out its socket; the transfer is then in progress.
    std::unique_ptr<nsSocket::IBlockingSocket>
    OpenDataTransfer(DataCommand command, const std::wstring& path,
                     const DataRepresentation& representation, bool passive, std::int64_t offset);
    // A listing (LIST or MLSD) into the stream, block by block as a file's
    // bytes, takeLines called after each block (false stops the listing);
    // false when it did not arrive whole.
    bool ReceiveListing(DataCommand command, const std::wstring& path, bool passive,
                        COutputStream& stream, const std::function<bool()>& takeLines);
    // The data command, after REST when offset > 0.
    bool SendDataCommand(DataCommand command, const std::wstring& path, FTPReply& reply,
                         std::int64_t offset);
    // Shows the refusal of a data command (but for MLSD's: LIST follows).
    void RefuseDataCommand(DataCommand command, const FTPReply& reply);
    // Closes a data socket, showing a failure and closing it quietly then.
    void CloseDataSocket(nsSocket::IBlockingSocket& dataSocket);
    // A data-connection failure: shown (unless the user stopped the
    // transfer), and the socket closed quietly.
    void FailDataSocket(nsSocket::CBlockingSocketException& e,
                        nsSocket::IBlockingSocket& dataSocket);
    // The data connection StopTransfer can reach (none: nullptr).
    void WatchTransferSocket(const nsSocket::IBlockingSocket* dataSocket);
    // After a stopped transfer: ABOR, and both final replies read quietly
    // (the command's, then ABOR's), the second only if it comes soon.
    void EndStoppedTransfer();

    // A control-connection failure: shown when report is true, then the
    // socket is closed. The text (and whether the server took too long) is
    // kept for whoever says more about it.
    void FailControlConnection(const std::wstring& text, bool report, bool timedOut = false);
    // The greeting, or a box saying why there is none in the user's terms.
    bool ReadGreeting(FTPReply& greeting);
    // The box for a refused logon command, with a line in the user's terms.
    void RefuseLogon(const FTPReply& reply);
    // A failure of the connection, to the sink; nothing once the user has
    // aborted.
    void ShowError(const std::wstring& text);
    // A server's refusal (its reply text, whose code it takes), to the sink.
    void ShowRefusal(const std::wstring& text);
    // A socket failure's display text, naming what it talked to.
    std::wstring SocketErrorText(nsSocket::CBlockingSocketException& e,
                                 const std::wstring& what) const;

    std::shared_ptr<nsSocket::CAbortSignal> abortSignal =
        std::make_shared<nsSocket::CAbortSignal>();
    std::wstring serverText;
    std::wstring cachedDirectory;
    int timeoutSeconds = 10;
    // This connection's number in the server log.
    const int logNumber = NextConnectionNumber();
    char buffer[BufferSize] = {};
    // A listing's blocks: large enough that a big listing takes few receives.
    static constexpr std::size_t ListingBlockSize = 64 * 1024;
    std::vector<char> dataBuffer = std::vector<char>(ListingBlockSize);
    CReplyFramer pendingLines;
    std::optional<DataRepresentation> cachedRepresentation;
    // What the server refuses, shared with the other connections to it.
    std::shared_ptr<CServerFacts> facts = std::make_shared<CServerFacts>();
    // The last refusal of a data command (LIST, MLSD, RETR, ...).
    FTPReply dataCommandReply;
    WireEncoding wireEncoding = WireEncoding::Utf8;
    // Paths whose names were read as Latin-1, with the bytes they stand for.
    CWireNames wireNames;
    // Some line of the last reply was not valid UTF-8 and was read as Latin-1.
    bool replyFellBack = false;
    ServerFeatures features;
    std::unique_ptr<nsSocket::IBlockingSocket> controlSocket;
    // Read by another thread when the engine is destroyed during a transfer.
    std::atomic<bool> transferInProgress{false};
    // Set from another thread to stop a running transfer loop.
    std::atomic<bool> abortRequested{false};
    LogonParameters logonParameters;
    ListingLimits listingLimits;
    FailureSink failureSink = ShowFailureBox;
    platform::StatusSink statusSink = platform::StatusBarSink();
    // The port and command sent ahead of the next transfer.
    CSentAhead ahead;
    // PROT P is in force: every data connection runs TLS.
    bool dataProtected = false;
    // The open data connection's descriptor, for StopTransfer (-1: none).
    std::mutex transferLock;
    int transferHandle = -1;
    std::atomic<bool> transferStopped{false};
    DowngradeQuestion downgradeQuestion;
    // The last control-connection failure's text, and whether it was a
    // time-out.
    std::wstring lastFailure;
    bool lastFailureTimedOut = false;
};

} // namespace nsFTP
