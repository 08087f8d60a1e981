// CFTPClient: the control connection, reply reading and the reply rules.

#include <arpa/inet.h>
#include <cerrno>
#include <cwchar>

#include "Common/FTPClient.h"

#include "Common/ServerLog.h"
#include "platform/StatusText.h"

namespace nsFTP {
namespace {

using nsSocket::CBlockingSocketException;

// The leading decimal number of a reply line, as wcstol reads it.
long LeadingNumber(const std::wstring& line) {
    // wcstol skips leading white space and gives 0 when the line starts with no digits, so such a
    // line never matches a reply code from 100 to 599.
    return std::wcstol(line.c_str(), nullptr, 10);
}

bool EndsMultiLineReply(const std::wstring& line, long expectedCode) {
    // A multi-line reply ends at a line whose fourth character is a space and whose number is the
    // first line's: after "250-Start", "250-more" and "226 other" go on, "250 End" ends it.
    return line.size() > 3 && line[3] == L' ' && LeadingNumber(line) == expectedCode;
}

// Fills the code from the reply text; false when the text has no valid code.
bool ParseReplyCode(FTPReply& reply) {
    const std::wstring& text = reply.text;
    // Only the first two characters are checked (1 to 5, then 0 to 5); the third is copied as it
    // stands, so "226 Done" gives the code "226".
    if (text.size() >= 3 && text[0] >= L'1' && text[0] <= L'5' && text[1] >= L'0' &&
        text[1] <= L'5') {
        reply.code[0] = text[0];
        reply.code[1] = text[1];
        reply.code[2] = text[2];
        reply.code[3] = L'\0';
        return true;
    }
    // A text without a valid code leaves the code empty, so no code of an earlier reply is read
    // from it.
    reply.code[0] = reply.code[1] = reply.code[2] = reply.code[3] = L'\0';
    return false;
}

bool HasLineBreakOrNul(const std::wstring& command) {
    // The length 3 is needed: built from the literal alone the string would end at its NUL, and
    // NUL would never be searched for.
    return command.find_first_of(std::wstring(L"\r\n\0", 3)) != std::wstring::npos;
}

} // namespace

CFTPClient::CFTPClient(std::unique_ptr<nsSocket::IBlockingSocket> socket)
    : controlSocket(std::move(socket)) {
    // The socket shares the client's abort signal, so Abort on another thread cuts its waits
    // short.
    controlSocket->SetAbortSignal(abortSignal);
}

CFTPClient::~CFTPClient() {
    // A running transfer is stopped before QUIT is sent, and the socket is closed quietly
    // afterwards whatever QUIT did.
    if (transferInProgress) {
        AbortTransfer();
    }
    if (IsConnected()) {
        Quit();
    }
    if (controlSocket) {
        controlSocket->CloseQuietly();
    }
}

bool CFTPClient::IsConnected() const {
    // Connected while the socket holds a handle; every failure path of the control connection
    // closes it, which turns later operations into no-ops that return false.
    return controlSocket->GetHandle() != nsSocket::NoSocket;
}

void CFTPClient::Abort() {
    abortSignal->Raise();
}

void CFTPClient::ResetAbort() {
    abortSignal->Reset();
}

void CFTPClient::ShowError(const std::wstring& text) {
    // Nothing reaches the sink after Abort, for an empty text, or when no sink is set; a
    // connection failure carries no code.
    if (!AbortRaised() && !text.empty() && failureSink) {
        failureSink(EngineFailure{EngineFailure::Kind::Connection, text, {}});
    }
}

void CFTPClient::ShowRefusal(const std::wstring& text) {
    if (AbortRaised() || text.empty() || !failureSink) {
        return;
    }
    FTPReply reply;
    reply.text = text;
    // The code comes from the text itself: "550 No such file" goes out as a refusal with code
    // "550", a text without a valid code as a refusal with an empty one.
    const bool coded = ParseReplyCode(reply);
    failureSink(EngineFailure{EngineFailure::Kind::Refusal, text,
                              coded ? std::wstring(reply.code, 3) : std::wstring()});
}

FailureSink CFTPClient::WithoutRefusals(FailureSink outer) {
    // outer is moved into the lambda, so the wrapped sink lives as long as the returned one, also
    // after the sink field it came from is replaced.
    return [outer = std::move(outer)](const EngineFailure& failure) {
        // With an empty outer everything is dropped, connection failures too.
        if (failure.kind != EngineFailure::Kind::Refusal && outer) {
            outer(failure);
        }
    };
}

std::wstring CFTPClient::SocketErrorText(CBlockingSocketException& e,
                                         const std::wstring& what) const {
    // A context set where the exception was raised is kept; the name given here only fills an
    // empty one.
    if (e.Context().empty()) {
        e.SetContext(what);
    }
    return e.GetErrorText();
}

bool CFTPClient::OpenControlConnection(const std::wstring& host, int port) {
    // Nothing of the previous connection carries over: unread reply bytes, the port and command
    // sent ahead, the names read as Latin-1 and the announced features.
    CloseControlConnection();
    pendingLines.Reset();
    ahead.Clear();
    wireNames.Clear();
    features = ServerFeatures{};
    // An IPv6 address may be written in brackets, as in URLs: "[::1]".
    std::wstring name = host;
    // "[::1]" becomes "::1"; the size check leaves "[]" as it is.
    if (name.size() > 2 && name.front() == L'[' && name.back() == L']') {
        name = name.substr(1, name.size() - 2);
    }
    // An IPv6 address is put back in brackets: "::1" with port 21 gives "[::1]:21", a host "srv"
    // gives "srv:21".
    const std::wstring server =
        (name.find(L':') != std::wstring::npos ? L"[" + name + L"]" : name) + L":" +
        std::to_wstring(port);
    if (server != serverText) {
        // Another server: nothing is known of it. The same one again keeps
        // what it refused.
        facts = std::make_shared<CServerFacts>();
        serverText = server;
    }
    // The server text is already set for a port refused here; checked before the cast below, which
    // would turn 65557 into 21.
    if (port < 1 || port > 65535) {
        // Never a different port than the one asked for: no wrapping.
        ShowError(L"Cannot connect to " + host + L": the port " + std::to_wstring(port) +
                  L" is not a port number (1 to 65535).");
        return false;
    }
    // One deadline for the whole connect: the time ResolveHost takes comes off what the attempts
    // below have left.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    try {
        std::string hostBytes;
        // A host name that Latin-1 cannot carry is reported as not found, through the same catch
        // as every other failure.
        if (!EncodeWireText(name, WireEncoding::Latin1, hostBytes)) {
            throw CBlockingSocketException(
                L"The host '" + host +
                    L"' could not be found. Please make sure you are connected to the Internet "
                    L"and verify that you have entered the server name correctly.",
                0);
        }
        const auto portNumber = static_cast<unsigned short>(port);
        std::vector<nsSocket::CSocketAddress> addresses;
        sockaddr_in v4{};
        sockaddr_in6 v6{};
        // A literal address needs no lookup: IPv4 is tried first, then IPv6, and only a name goes
        // to ResolveHost.
        if (::inet_pton(AF_INET, hostBytes.c_str(), &v4.sin_addr) == 1) {
            v4.sin_family = AF_INET;
            v4.sin_port = htons(portNumber);
            addresses.emplace_back(v4);
        } else if (::inet_pton(AF_INET6, hostBytes.c_str(), &v6.sin6_addr) == 1) {
            v6.sin6_family = AF_INET6;
            v6.sin6_port = htons(portNumber);
            addresses.emplace_back(v6);
        } else {
            addresses = controlSocket->ResolveHost(hostBytes, portNumber, timeoutSeconds);
        }
        // Each address in turn, all within the one time-out: a host with an
        // IPv6 address that does not answer is reached on its IPv4 one.
        for (std::size_t i = 0;; ++i) {
            // Rounded up, so 0.3 s left still gives Connect 1 s; with a time-out of 0 or less
            // there is no deadline and Connect gets 0.
            const auto left =
                std::chrono::ceil<std::chrono::seconds>(deadline - std::chrono::steady_clock::now())
                    .count();
            try {
                if (timeoutSeconds > 0 && left <= 0) {
                    throw CBlockingSocketException(L"Cannot establish a connection to the server.",
                                                   ETIMEDOUT);
                }
                // A new handle for each attempt, in that address's family, because the last one
                // was closed after its failure.
                controlSocket->CreateHandle(SOCK_STREAM, addresses[i].Family());
                controlSocket->Connect(addresses[i],
                                       timeoutSeconds > 0 ? static_cast<int>(left) : 0);
                return true;
            } catch (CBlockingSocketException&) {
                controlSocket->CloseQuietly();
                // The failure goes out to be shown after the last address, after Abort, or once
                // the deadline has passed; otherwise the next address is tried.
                if (i + 1 >= addresses.size() || abortSignal->IsRaised() ||
                    (timeoutSeconds > 0 && std::chrono::steady_clock::now() >= deadline)) {
                    throw;
                }
            }
        }
    } catch (CBlockingSocketException& e) {
        // Shown as a connection failure naming "host:port", unless the user aborted.
        ShowError(SocketErrorText(e, serverText));
        controlSocket->CloseQuietly();
        return false;
    }
}

void CFTPClient::CloseControlConnection() {
    try {
        // Close may throw; the socket is then closed quietly. The framer, the cached
        // representation and the state sent ahead belonged to that connection and go with it.
        controlSocket->Close();
    } catch (CBlockingSocketException&) {
        controlSocket->CloseQuietly();
    }
    pendingLines.Reset();
    cachedRepresentation.reset();
    ahead.Clear();
}

void CFTPClient::FailControlConnection(const std::wstring& text, bool report, bool timedOut) {
    // Text and time-out flag stay for later messages; the failure is always logged and the socket
    // always closed, shown or not.
    lastFailure = text;
    lastFailureTimedOut = timedOut;
    ServerLog().Add(logNumber, LogLine::Kind::Error, text);
    if (report) {
        ShowError(text);
    }
    controlSocket->CloseQuietly();
    pendingLines.Reset();
    cachedRepresentation.reset();
}

bool CFTPClient::SendCommandLine(const std::wstring& command, bool report) {
    // A port prepared for the next transfer is for that transfer only, and a
    // RETR sent ahead must be ended before the server takes anything else.
    if (!ahead.Sending()) {
        if (ahead.HasCommand()) {
            DropCommandAhead();
        }
        ahead.Clear();
    }
    if (!IsConnected()) {
        return false;
    }
    std::string bytes;
    // A refused command does not end the connection: nothing was sent.
    if (HasLineBreakOrNul(command)) {
        ShowError(L"The command was not sent: it contains a line break or a NUL character.");
        return false;
    }
    // Names recorded as read in Latin-1 go back with their listed bytes.
    if (!wireNames.Encode(command, wireEncoding, bytes)) {
        ShowError(L"The command was not sent: it contains characters that cannot be sent to "
                  L"the server.");
        return false;
    }
    bytes += "\r\n";
    try {
        // Logged only once the whole line went out; a send failure ends the control connection.
        controlSocket->SendAll(bytes.data(), static_cast<int>(bytes.size()), timeoutSeconds);
        ServerLog().Add(logNumber, LogLine::Kind::Command, command);
        return true;
    } catch (CBlockingSocketException& e) {
        FailControlConnection(SocketErrorText(e, serverText), report);
        return false;
    }
}

bool CFTPClient::ReadReplyLine(std::wstring& line, bool report) {
    return ReadLineBefore(line, report,
                          std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds));
}

bool CFTPClient::ReadLineBefore(std::wstring& line, bool report, Deadline deadline) {
    if (!IsConnected()) {
        return false;
    }
    try {
        // The deadline is the caller's: ReadReply gives every line of one reply the same one, so a
        // slow multi-line reply runs out as a whole.
        while (!pendingLines.HasLine()) {
            // Whole seconds left, rounded up: a server that trickles a line
            // byte by byte runs into the deadline all the same.
            const auto left = deadline - std::chrono::steady_clock::now();
            const auto seconds = std::chrono::ceil<std::chrono::seconds>(left).count();
            if (seconds <= 0) {
                throw CBlockingSocketException(L"Unable to receive data (receive timeout).",
                                               ETIMEDOUT);
            }
            int received =
                controlSocket->ReceiveTimed(buffer, BufferSize - 1, static_cast<int>(seconds));
            // 0 bytes means the server closed the connection in order.
            if (received == 0) {
                // Closed by the server: a partial line is its last line.
                pendingLines.FlushPartial();
                if (!pendingLines.HasLine()) {
                    // Nothing more will come: the connection is over, and the
                    // user is told so once.
                    FailControlConnection(L"The server closed the connection.\n" + serverText,
                                          report);
                    return false;
                }
                break;
            }
            // Feed refuses a line past its limit; the connection cannot resynchronise and is
            // ended.
            if (!pendingLines.Feed(std::string_view(buffer, static_cast<std::size_t>(received)))) {
                FailControlConnection(L"The server sent a reply line longer than 65536 bytes; "
                                      L"the connection was closed.\n" +
                                          serverText,
                                      report);
                return false;
            }
        }
    } catch (CBlockingSocketException& e) {
        // Time-outs, also the one thrown above when the deadline passed, are marked as such for
        // later messages.
        FailControlConnection(SocketErrorText(e, serverText), report, e.ErrorCode() == ETIMEDOUT);
        return false;
    }
    bool fellBack = false;
    line = DecodeWireText(pendingLines.TakeLine(), wireEncoding, &fellBack);
    // The fall-back flag gathers over the lines of one reply; ReadReply clears it at the start.
    replyFellBack = replyFellBack || fellBack;
    // "226 Done\r\n" becomes "226 Done"; a line without the pair is left as it is.
    if (line.size() >= 2 && line.compare(line.size() - 2, 2, L"\r\n") == 0) {
        line.resize(line.size() - 2);
    }
    // A refusal (4xx, 5xx) stands out in the log.
    const bool refusal = !line.empty() && (line[0] == L'4' || line[0] == L'5');
    ServerLog().Add(logNumber, refusal ? LogLine::Kind::Error : LogLine::Kind::Reply, line);
    return true;
}

bool CFTPClient::ReadReply(FTPReply& reply, bool report) {
    reply.Clear();
    replyFellBack = false;
    const Deadline deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    std::wstring first;
    if (!ReadLineBefore(first, report, deadline)) {
        return false;
    }
    reply.text = first;
    std::size_t lastLine = 0;
    // A fourth character '-' as in "211-Features" opens a multi-line reply.
    if (first.size() > 3 && first[3] == L'-') {
        const long expectedCode = LeadingNumber(first);
        std::wstring current = first;
        while (!EndsMultiLineReply(current, expectedCode)) {
            // Later lines are read with report true whatever the caller asked, so a failure inside
            // a multi-line reply is shown.
            if (!ReadLineBefore(current, true, deadline)) {
                return false;
            }
            // The 2 counts the CR LF that joins the line; the reply is dropped and the connection
            // ended when it would grow past the limit.
            if (reply.text.size() + current.size() + 2 > MaxReplyBytes) {
                FailControlConnection(L"The server sent a reply larger than 1 MiB; the "
                                      L"connection was closed.\n" +
                                          serverText,
                                      report);
                reply.Clear();
                return false;
            }
            // Lines are joined with CR LF; lastLine marks where the last one starts.
            reply.text += L"\r\n";
            lastLine = reply.text.size();
            reply.text += current;
        }
    }
    // The code comes from the first line, which begins the text.
    bool parsed = ParseReplyCode(reply);
    if (report) {
        // One line is all the status bar shows: the last, which holds the code.
        PostStatus(platform::PaneMessage, reply.text.substr(lastLine));
    }
    // False also for a reply that arrived without a valid code; its text stays for Exchange to
    // show.
    return parsed;
}

bool CFTPClient::SendCommandAndReadReply(const std::wstring& command, FTPReply& reply,
                                         bool report) {
    reply.Clear();
    // The reply is cleared first, so a send failure leaves an empty text.
    return SendCommandLine(command, report) && ReadReply(reply, report);
}

CommandResult CFTPClient::EvaluateReply(const FTPReply& reply, bool report,
                                        const std::wstring& about) {
    // 2xx gives 0, 4xx and 5xx give 1, anything else -1: "350 Ready for RNTO" and "150 Opening"
    // give -1.
    const CommandResult result = reply.Class() == L'2'                            ? 0
                                 : reply.Class() == L'4' || reply.Class() == L'5' ? 1
                                                                                  : -1;
    if (result != 0 && report) {
        // about follows on its own line: "550 Not found" with "/dir/file" shows "550 Not
        // found\n/dir/file".
        ShowRefusal(about.empty() || reply.text.empty() ? reply.text : reply.text + L"\n" + about);
    }
    return result;
}

bool CFTPClient::Exchange(const std::wstring& command, FTPReply& reply) {
    if (SendCommandAndReadReply(command, reply, true)) {
        return true;
    }
    // A transport failure was shown as it happened; what is left is a reply
    // without a valid code.
    ShowRefusal(reply.text);
    return false;
}

CommandResult CFTPClient::ExchangeCommand(const std::wstring& command, const std::wstring& about) {
    FTPReply reply;
    if (!Exchange(command, reply)) {
        // -1 when no reply with a valid code came.
        return -1;
    }
    return EvaluateReply(reply, true, about);
}

CommandResult CFTPClient::Quit() {
    FTPReply reply;
    if (!Exchange(L"QUIT", reply)) {
        return -1;
    }
    // Closed only once a reply with a valid code came; it is still judged afterwards, so a refused
    // QUIT is shown after the close.
    CloseControlConnection();
    return EvaluateReply(reply, true);
}

} // namespace nsFTP
