// CFTPClient: representation type, passive and active data connections,
// listings, and block transfers driven by the caller.

#include <arpa/inet.h>
#include <cerrno>
#include <ctime>
#include <functional>
#include <utility>

#include "Common/FTPClient.h"
#include "Common/ListingParser.h"
#include "Common/PassiveReply.h"
#include "platform/StatusText.h"

namespace nsFTP {

using nsSocket::CBlockingSocketException;
using nsSocket::IBlockingSocket;

namespace {

// "PORT h1,h2,h3,h4,p1,p2"
std::wstring PortCommandText(const std::wstring& dottedAddress, unsigned short port) {
    std::wstring command = L"PORT " + dottedAddress + L"," + std::to_wstring(port >> 8) + L"," +
                           std::to_wstring(port & 0xFF);
    for (wchar_t& c : command) {
        if (c == L'.') {
            c = L',';
        }
    }
    return command;
}

// Closes a socket the engine gives up on; never throws.
void Discard(IBlockingSocket& socket) {
    socket.CloseQuietly();
}

} // namespace

CommandResult CFTPClient::SetDataRepresentation(const DataRepresentation& representation) {
    std::wstring command;
    switch (representation.type) {
    case DataRepresentation::Ascii:
        command = L"TYPE A";
        break;
    case DataRepresentation::Ebcdic:
        command = L"TYPE E";
        break;
    case DataRepresentation::Image:
        command = L"TYPE I";
        break;
    case DataRepresentation::Local:
        command = L"TYPE L 0";
        break;
    default:
        return -1;
    }
    const bool asciiNonPrint = representation.type == DataRepresentation::Ascii &&
                               representation.format == DataRepresentation::NonPrint;
    if (asciiNonPrint && facts->Knows(CServerFacts::PlainAsciiType)) {
        // Nothing to add: non-print is the format "TYPE A" means anyway.
    } else if (representation.type == DataRepresentation::Ascii ||
               representation.type == DataRepresentation::Ebcdic) {
        switch (representation.format) {
        case DataRepresentation::NonPrint:
            command += L" N";
            break;
        case DataRepresentation::Telnet:
            command += L" T";
            break;
        case DataRepresentation::CarriageControl:
            command += L" C";
            break;
        default:
            break;
        }
    }
    FTPReply reply;
    if (!Exchange(command, reply)) {
        return -1;
    }
    if (asciiNonPrint && !facts->Knows(CServerFacts::PlainAsciiType) && reply.Class() == L'5') {
        // Some servers (pyftpdlib) know only the one-letter form; ask again
        // with it and keep using it on this connection.
        facts->Learn(CServerFacts::PlainAsciiType);
        return SetDataRepresentation(representation);
    }
    return EvaluateReply(reply, true);
}

bool CFTPClient::UseRepresentation(const DataRepresentation& wanted) {
    // After logon the protocol's default is ASCII, non-print.
    if (!cachedRepresentation) {
        cachedRepresentation = DataRepresentation{};
    }
    if (*cachedRepresentation == wanted) {
        return true;
    }
    if (SetDataRepresentation(wanted) != 0) {
        return false;
    }
    cachedRepresentation = wanted;
    return true;
}

CommandResult CFTPClient::EnterPassiveMode(std::uint32_t& address, unsigned short& port) {
    FTPReply reply;
    if (!Exchange(L"PASV", reply)) {
        return -1;
    }
    if (reply.Class() == L'2' && !ParsePassiveReply(reply.text, address, port)) {
        ShowError(UnusablePassiveReplyText(reply.text));
        return -1;
    }
    return EvaluateReply(reply, true);
}

CommandResult CFTPClient::SendPortCommand(const std::wstring& dottedAddress, unsigned short port) {
    return ExchangeCommand(PortCommandText(dottedAddress, port));
}

std::wstring CFTPClient::BuildDataCommand(DataCommand command, const std::wstring& path) {
    switch (command) {
    case DataCommand::List:
        return path.empty() ? L"LIST" : L"LIST " + path;
    case DataCommand::Nlst:
        return path.empty() ? L"NLST" : L"NLST " + path;
    case DataCommand::Mlsd:
        return path.empty() ? L"MLSD" : L"MLSD " + path;
    case DataCommand::Retr:
        return L"RETR " + path;
    case DataCommand::Stor:
        return L"STOR " + path;
    case DataCommand::Stou:
        return L"STOU " + path;
    case DataCommand::Appe:
        return L"APPE " + path;
    }
    return {};
}

bool CFTPClient::AcceptDataConnection(DataCommand command, const std::wstring& path,
                                      IBlockingSocket& dataSocket, std::int64_t offset) {
    std::unique_ptr<IBlockingSocket> listener = controlSocket->NewInstance();
    try {
        // Listen on the interface the control connection uses, never on all
        // of them; that address is also the one announced with PORT/EPRT.
        nsSocket::CSocketAddress local;
        controlSocket->GetLocalAddress(local);
        nsSocket::CSocketAddress bindAddress = local;
        bindAddress.SetPort(0);
        listener->CreateHandle(SOCK_STREAM, local.Family());
        listener->Bind(bindAddress);
        nsSocket::CSocketAddress listening;
        listener->GetLocalAddress(listening);
        listener->Listen();

        const std::wstring address = nsSocket::AddressText(local);
        const unsigned short port = listening.Port();
        const std::wstring extended = L"EPRT |" + std::wstring(local.IsV6() ? L"2" : L"1") + L"|" +
                                      address + L"|" + std::to_wstring(port) + L"|";
        FTPReply reply;
        // PORT carries IPv4 addresses only.
        if (!Exchange(local.IsV6() ? extended : PortCommandText(address, port), reply)) {
            Discard(*listener);
            return false;
        }
        // A server that refuses PORT may take EPRT (RFC 2428).
        const CommandResult announced = reply.Class() == L'5' && !local.IsV6()
                                            ? ExchangeCommand(extended)
                                            : EvaluateReply(reply, true);
        if (announced != 0) {
            Discard(*listener);
            return false;
        }
        if (!SendDataCommand(command, path, reply, offset) || reply.Class() != L'1') {
            RefuseDataCommand(command, reply);
            Discard(*listener);
            return false;
        }
        // Only the server may connect: anybody else who finds the port
        // (it is announced in clear) would otherwise be handed the upload,
        // or write the download. Others are closed, and the wait goes on.
        const nsSocket::CSocketAddress server = controlSocket->GetPeerAddress();
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
        for (;;) {
            int left = 0;
            if (timeoutSeconds > 0) {
                left = static_cast<int>(std::chrono::ceil<std::chrono::seconds>(
                                            deadline - std::chrono::steady_clock::now())
                                            .count());
                if (left <= 0) {
                    throw CBlockingSocketException(
                        L"The server did not open the data connection in time (accept timeout).");
                }
            }
            nsSocket::CSocketAddress peer;
            if (!listener->Accept(dataSocket, peer, left)) {
                listener->Close();
                return false;
            }
            if (nsSocket::SameHost(peer, server)) {
                listener->Close();
                return true;
            }
            dataSocket.CloseQuietly();
            PostStatus(platform::PaneMessage, L"A data connection from " +
                                                  nsSocket::AddressText(peer) +
                                                  L" was refused: only the server may connect.");
        }
    } catch (CBlockingSocketException& e) {
        ShowError(SocketErrorText(e, serverText + L" (data connection)"));
        Discard(*listener);
        Discard(dataSocket);
        return false;
    }
}

bool CFTPClient::DialDataConnection(DataCommand command, const std::wstring& path,
                                    IBlockingSocket& dataSocket, std::int64_t offset) {
    unsigned short port = 0;
    if (!PassivePort(port)) {
        return false;
    }
    try {
        // The announced address is not trusted: a hostile server could point
        // it anywhere inside the user's network, and one behind NAT announces
        // an address nobody can reach. The data connection goes to the host
        // the control connection already talks to.
        nsSocket::CSocketAddress target = controlSocket->GetPeerAddress();
        target.SetPort(port);
        dataSocket.CreateHandle(SOCK_STREAM, target.Family());
        dataSocket.Connect(target, timeoutSeconds);
    } catch (CBlockingSocketException& e) {
        ShowError(SocketErrorText(e, serverText + L" (data connection)"));
        dataSocket.CloseQuietly();
        return false;
    }
    FTPReply reply;
    if (!SendDataCommand(command, path, reply, offset) || reply.Class() != L'1') {
        RefuseDataCommand(command, reply);
        return false;
    }
    return true;
}

bool CFTPClient::SendDataCommand(DataCommand command, const std::wstring& path, FTPReply& reply,
                                 std::int64_t offset) {
    if (offset > 0) {
        // REST right before the command it is for (RFC 3659).
        if (!SendCommandAndReadReply(L"REST " + std::to_wstring(offset), reply, true) ||
            reply.Class() != L'3') {
            return false;
        }
    }
    return SendCommandAndReadReply(BuildDataCommand(command, path), reply, true);
}

void CFTPClient::RefuseDataCommand(DataCommand command, const FTPReply& reply) {
    dataCommandReply = reply;
    // A refused MLSD is followed by LIST, whose refusal the user sees.
    if (command != DataCommand::Mlsd) {
        ShowRefusal(reply.text);
    }
}

bool CFTPClient::PassivePort(unsigned short& port) {
    if (ahead.HasPort()) {
        port = ahead.TakePort();
        return true;
    }
    if (!facts->Knows(CServerFacts::NoExtendedPassive)) {
        FTPReply reply;
        if (!Exchange(L"EPSV", reply)) {
            return false;
        }
        if (reply.Class() == L'2') {
            if (!ParseExtendedPassiveReply(reply.text, port)) {
                ShowError(UnusableExtendedPassiveReplyText(reply.text));
                return false;
            }
            return true;
        }
        if (reply.Class() != L'5') {
            return EvaluateReply(reply, true) == 0;
        }
        // A server without EPSV: PASV from now on, on this connection.
        facts->Learn(CServerFacts::NoExtendedPassive);
    }
    std::uint32_t announced = 0;
    return EnterPassiveMode(announced, port) == 0;
}

bool CFTPClient::OpenDataConnection(DataCommand command, const std::wstring& path, bool passive,
                                    IBlockingSocket& dataSocket, std::int64_t offset) {
    return passive ? DialDataConnection(command, path, dataSocket, offset)
                   : AcceptDataConnection(command, path, dataSocket, offset);
}

void CFTPClient::CloseDataSocket(IBlockingSocket& dataSocket) {
    WatchTransferSocket(nullptr);
    try {
        dataSocket.Close();
    } catch (CBlockingSocketException& e) {
        if (!transferStopped) {
            ShowError(SocketErrorText(e, serverText + L" (data connection)"));
        }
        dataSocket.CloseQuietly();
    }
}

void CFTPClient::FailDataSocket(CBlockingSocketException& e, IBlockingSocket& dataSocket) {
    transferInProgress = false;
    WatchTransferSocket(nullptr);
    // A connection the user's stop cut is no failure to tell about.
    if (!transferStopped) {
        ShowError(SocketErrorText(e, serverText + L" (data connection)"));
        if (e.ErrorCode() == ETIMEDOUT) {
            // A data connection that stalled: its final reply would only be
            // waited for as long again, and then be a second message for
            // the same failure. The transfer ends as a stopped one does.
            transferStopped = true;
        }
    }
    dataSocket.CloseQuietly();
}

void CFTPClient::WatchTransferSocket(const IBlockingSocket* dataSocket) {
    std::lock_guard guard(transferLock);
    transferHandle = dataSocket ? dataSocket->GetHandle() : -1;
}

void CFTPClient::StopTransfer() {
    std::lock_guard guard(transferLock);
    if (transferHandle <= 0) {
        return;
    }
    transferStopped = true;
    // Wakes the loop's wait at once and stops the peer's sending: the
    // descriptor stays open (and cannot be reused) until the loop closes it.
    ::shutdown(transferHandle, SHUT_RDWR);
}

void CFTPClient::EndStoppedTransfer() {
    CFailureScope quiet(*this, Dropping());
    // RFC 959: the command's reply comes (426 for data cut short, or 226 when
    // it had all gone), then ABOR's own (225 or 226); some servers answer
    // both at once, and vsftpd over TLS keeps ABOR's back until the next
    // command comes. NOOP's 200 marks where they end, whatever came.
    if (SendCommandLine(L"ABOR", false) && SendCommandLine(L"NOOP", false)) {
        FTPReply reply;
        for (int replies = 0; replies < 4 && ReadReply(reply, false); ++replies) {
            if (std::wstring(reply.code, 3) == L"200") {
                break;
            }
        }
    }
    transferStopped = false;
}

std::unique_ptr<IBlockingSocket>
CFTPClient::OpenDataTransfer(DataCommand command, const std::wstring& path,
                             const DataRepresentation& representation, bool passive,
                             std::int64_t offset) {
    if (ahead.HasCommand()) {
        if (ahead.Holds(command, path) && passive && offset == 0 && cachedRepresentation &&
            *cachedRepresentation == representation) {
            bool retry = false;
            std::unique_ptr<IBlockingSocket> taken = TakeCommandAhead(retry);
            if (taken || !retry) {
                return taken;
            }
        } else {
            DropCommandAhead();
        }
    }
    std::unique_ptr<IBlockingSocket> dataSocket = controlSocket->NewInstance();
    if (!UseRepresentation(representation)) {
        return nullptr;
    }
    const bool opened = OpenDataConnection(command, path, passive, *dataSocket, offset);
    if (!opened) {
        Discard(*dataSocket);
        return nullptr;
    }
    // TLS starts once the server has accepted the command (1xx): only then
    // does it answer the handshake.
    if (!SecureDataSocket(*dataSocket)) {
        return nullptr;
    }
    transferInProgress = true;
    WatchTransferSocket(dataSocket.get());
    return dataSocket;
}

bool CFTPClient::ReceiveListing(DataCommand command, const std::wstring& path, bool passive,
                                COutputStream& stream, const std::function<bool()>& takeLines) {
    if (transferInProgress || !IsConnected()) {
        return false;
    }
    std::unique_ptr<IBlockingSocket> data =
        OpenDataTransfer(command, path, DataRepresentation{}, passive, 0);
    if (!data) {
        return false;
    }
    // The same blocks as a file's; the lines are taken as they arrive, and
    // a listing past its limit is cut short with nothing to show for it but
    // the limit's message.
    bool received = true;
    bool stopped = false;
    for (;;) {
        int count = 0;
        if (!ReceiveBlock(*data, dataBuffer.data(), static_cast<int>(dataBuffer.size()), count)) {
            received = false;
            break;
        }
        if (count == 0) {
            break;
        }
        if (abortRequested || !stream.ConsumeBytes(dataBuffer, count) || !takeLines()) {
            stopped = true;
            break;
        }
    }
    if (stopped) {
        abortRequested = false;
        CWithoutRefusals quiet(*this);
        CloseTransfer(std::move(data));
        return false;
    }
    // The final reply is read whatever happened, so it never stays behind.
    const bool confirmed = CloseTransfer(std::move(data));
    return received && confirmed;
}

bool CFTPClient::ListDirectory(const std::wstring& path,
                               std::vector<nsSP::RCIPtr<CFTPFileStatus>>& entries, bool passive) {
    std::vector<nsSP::RCIPtr<CFTPFileStatus>> parsed;
    if (!ListDirectory(
            path,
            [&parsed](const CFTPFileStatus& status) {
                parsed.push_back(nsSP::MakeRC<CFTPFileStatus>(status));
            },
            passive)) {
        return false;
    }
    entries = std::move(parsed);
    return true;
}

bool CFTPClient::ListDirectory(const std::wstring& path,
                               const std::function<void(const CFTPFileStatus&)>& take,
                               bool passive) {
    const std::wstring listed = path.empty() ? cachedDirectory : path;
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    const ListingContext context{CurrentYearUtc(now), now};
    bool machineListing = features.mlst && !facts->Knows(CServerFacts::NoMachineListing);
    COutputStream stream(wireEncoding, listingLimits.maxBytes);
    // What parsing the lines carries from one block to the next.
    std::size_t count = 0;
    std::wstring line;
    CFTPFileStatus entry;
    CListingLines lines;
    bool fellBack = false;
    bool lineBeforeFellBack = false;
    std::optional<std::string> listedBytes;
    // Parses the lines that have arrived (all that is left once the listing
    // has ended); false when the listing holds more entries than allowed.
    const bool logLines = ServerLog().Wants(LogLine::Kind::Listing);
    auto takeLines = [&](bool ended) {
        while (ended ? stream.TakeLine(line, &fellBack) : stream.TakeWholeLine(line, &fellBack)) {
            if (logLines) {
                ServerLog().Add(logNumber, LogLine::Kind::Listing, line);
            }
            const bool read =
                machineListing ? ParseMlsdLine(line, entry) : lines.Feed(line, entry, context);
            const bool nameFellBack = lines.Joined() ? lineBeforeFellBack : fellBack;
            lineBeforeFellBack = fellBack;
            if (!read) {
                continue;
            }
            if (nameFellBack) {
                if (!listedBytes) {
                    // The folder's own bytes, once per listing.
                    listedBytes.emplace();
                    if (!wireNames.Encode(listed, wireEncoding, *listedBytes)) {
                        listedBytes->clear();
                    }
                    if (!listedBytes->empty() && listedBytes->back() != '/') {
                        *listedBytes += '/';
                    }
                }
                RememberListedBytes(listed, *listedBytes, entry.name);
            }
            if (count >= listingLimits.maxEntries) {
                ShowError(L"The listing of " + listed + L" has more than " +
                          std::to_wstring(listingLimits.maxEntries) +
                          L" entries; it was not read.\n" + serverText);
                return false;
            }
            entry.path = path;
            take(entry);
            ++count;
            entry.Reset();
        }
        return true;
    };
    bool ran = false;
    if (machineListing) {
        dataCommandReply.Clear();
        ran = ReceiveListing(DataCommand::Mlsd, path, passive, stream,
                             [&] { return takeLines(false); });
        if (!ran && count == 0 && dataCommandReply.Class() != 0 &&
            dataCommandReply.Class() != L'1' && !stream.Overflowed()) {
            // Refused: LIST this time, and for good when the server does not
            // know MLSD after all.
            const std::wstring code(dataCommandReply.code, 3);
            if (code == L"500" || code == L"502" || code == L"504") {
                facts->Learn(CServerFacts::NoMachineListing);
            }
            machineListing = false;
            stream = COutputStream(wireEncoding, listingLimits.maxBytes);
        }
    }
    if (!machineListing) {
        ran = ReceiveListing(DataCommand::List, path, passive, stream,
                             [&] { return takeLines(false); });
    }
    if (stream.Overflowed()) {
        // Either a broken server or one that lists for ever: nothing of it
        // is kept, and the user is told which limit it passed.
        ShowError(L"The listing of " + listed + L" is larger than " +
                  std::to_wstring(listingLimits.maxBytes / (1024 * 1024)) +
                  L" MiB; it was not read.\n" + serverText);
        return false;
    }
    return ran && takeLines(true);
}

void CFTPClient::RememberListedBytes(const std::wstring& directory,
                                     const std::string& directoryBytes, const std::wstring& name) {
    std::string nameBytes;
    if (directoryBytes.empty() || !EncodeLatin1(name, nameBytes)) {
        return;
    }
    wireNames.Remember(JoinListedPath(directory, name), directoryBytes + nameBytes);
    // A link's name is the part before its target.
    if (const std::size_t arrow = name.find(L" -> "); arrow != std::wstring::npos) {
        wireNames.Remember(JoinListedPath(directory, name.substr(0, arrow)),
                           directoryBytes + nameBytes.substr(0, arrow));
    }
}

std::unique_ptr<IBlockingSocket> CFTPClient::OpenTransfer(const std::wstring& path, bool passive,
                                                          bool upload, std::int64_t offset) {
    return OpenDataTransfer(upload ? DataCommand::Stor : DataCommand::Retr, path,
                            DataRepresentation{DataRepresentation::Image, 0}, passive, offset);
}

bool CFTPClient::ReceiveBlock(IBlockingSocket& dataSocket, char* data, int size, int& received) {
    received = 0;
    if (size == 0) {
        return true;
    }
    try {
        received = dataSocket.ReceiveTimed(data, size, timeoutSeconds);
        return true;
    } catch (CBlockingSocketException& e) {
        FailDataSocket(e, dataSocket);
        return false;
    }
}

bool CFTPClient::SendBlock(IBlockingSocket& dataSocket, const char* data, int size, int& sent) {
    sent = 0;
    try {
        sent = dataSocket.SendAll(data, size, timeoutSeconds);
        return true;
    } catch (CBlockingSocketException& e) {
        FailDataSocket(e, dataSocket);
        return false;
    }
}

CFTPClient::FileMoveResult CFTPClient::ReceiveIntoFile(IBlockingSocket& dataSocket, int fileFd,
                                                       int size, int& received, int& fileError) {
    received = 0;
    fileError = 0;
    try {
        const nsSocket::FileMove move = dataSocket.ReceiveIntoFile(fileFd, size, timeoutSeconds);
        if (move.bytes < 0) {
            return FileMoveResult::Unsupported;
        }
        received = move.bytes;
        fileError = move.fileError;
        return fileError == 0 ? FileMoveResult::Moved : FileMoveResult::Failed;
    } catch (CBlockingSocketException& e) {
        FailDataSocket(e, dataSocket);
        return FileMoveResult::Failed;
    }
}

CFTPClient::FileMoveResult CFTPClient::SendFromFile(IBlockingSocket& dataSocket, int fileFd,
                                                    std::int64_t offset, int size, int& sent) {
    sent = 0;
    try {
        const int moved = dataSocket.SendFromFile(fileFd, offset, size, timeoutSeconds);
        if (moved < 0) {
            return FileMoveResult::Unsupported;
        }
        sent = moved;
        return FileMoveResult::Moved;
    } catch (CBlockingSocketException& e) {
        FailDataSocket(e, dataSocket);
        return FileMoveResult::Failed;
    }
}

bool CFTPClient::CloseTransfer(std::unique_ptr<IBlockingSocket> dataSocket, bool prepareNext,
                               const std::wstring* nextRetrieve) {
    if (!dataSocket) {
        return true;
    }
    transferInProgress = false;
    CloseDataSocket(*dataSocket);
    dataSocket.reset();
    if (transferStopped) {
        EndStoppedTransfer();
        return false;
    }
    // Only after a download: the end of its data shows that the server has
    // finished with the data connection. An upload's end is the server's to
    // see, and a server that took the next EPSV first might drop the upload
    // with the connection it closes for it.
    const bool binary =
        cachedRepresentation && cachedRepresentation->type == DataRepresentation::Image;
    bool portAhead = false;
    bool retrieveAhead = false;
    if (prepareNext && binary) {
        CSentAhead::CSending sending(ahead);
        portAhead = SendCommandLine(
            facts->Knows(CServerFacts::NoExtendedPassive) ? L"PASV" : L"EPSV", true);
        retrieveAhead = portAhead && nextRetrieve && !facts->Knows(CServerFacts::NoRetrieveAhead) &&
                        SendCommandLine(L"RETR " + *nextRetrieve, true);
    }
    FTPReply reply;
    const bool read = ReadReply(reply, true);
    const bool confirmed = read && reply.Class() == L'2';
    if (!confirmed) {
        ShowRefusal(reply.text);
    }
    if (portAhead && read) {
        // After a refusal that closes the connection (421) nothing more is
        // said about its end.
        ReadPreparedPort(confirmed);
        if (retrieveAhead && ahead.HasPort()) {
            ahead.SetCommand(DataCommand::Retr, *nextRetrieve);
        } else if (retrieveAhead && IsConnected()) {
            // No port: the server answers the RETR at once (425 or 503).
            FTPReply refused;
            ReadReply(refused, false);
        }
    }
    return confirmed;
}

std::unique_ptr<IBlockingSocket> CFTPClient::TakeCommandAhead(bool& retry) {
    retry = false;
    const DataCommand command = ahead.PendingCommand()->command;
    const unsigned short port = ahead.TakePort();
    std::unique_ptr<IBlockingSocket> dataSocket = controlSocket->NewInstance();
    try {
        nsSocket::CSocketAddress target = controlSocket->GetPeerAddress();
        target.SetPort(port);
        dataSocket->CreateHandle(SOCK_STREAM, target.Family());
        dataSocket->Connect(target, timeoutSeconds);
    } catch (CBlockingSocketException& e) {
        ShowError(SocketErrorText(e, serverText + L" (data connection)"));
        dataSocket->CloseQuietly();
        // The server still waits for it; its answer ends the command.
        FTPReply late;
        ReadReply(late, false);
        return nullptr;
    }
    FTPReply reply;
    if (!ReadReply(reply, true)) {
        Discard(*dataSocket);
        return nullptr;
    }
    if (reply.Class() != L'1') {
        Discard(*dataSocket);
        if (std::wstring(reply.code, 3) == L"425") {
            // This server wants the data connection before the command.
            facts->Learn(command == DataCommand::Retr ? CServerFacts::NoRetrieveAhead
                                                      : CServerFacts::NoStoreAhead);
            retry = true;
            return nullptr;
        }
        RefuseDataCommand(command, reply);
        return nullptr;
    }
    if (!SecureDataSocket(*dataSocket)) {
        return nullptr;
    }
    transferInProgress = true;
    WatchTransferSocket(dataSocket.get());
    return dataSocket;
}

void CFTPClient::DropCommandAhead() {
    bool retry = false;
    CFailureScope quiet(*this, Dropping());
    CSentAhead::CSending sending(ahead);
    const CSentAhead::Command dropped = *ahead.PendingCommand();
    if (std::unique_ptr<IBlockingSocket> data = TakeCommandAhead(retry)) {
        transferInProgress = false;
        data->CloseQuietly();
        FTPReply end;
        ReadReply(end, false);
        if (dropped.command == DataCommand::Stor) {
            // Only sent ahead for a name nothing had: the empty file goes.
            FTPReply deleted;
            SendCommandAndReadReply(L"DELE " + dropped.path, deleted, false);
        }
    }
}

void CFTPClient::ReadPreparedPort(bool report) {
    FTPReply reply;
    if (!ReadReply(reply, report)) {
        return;
    }
    unsigned short port = 0;
    std::uint32_t address = 0;
    if (reply.Class() == L'2') {
        const bool parsed = facts->Knows(CServerFacts::NoExtendedPassive)
                                ? ParsePassiveReply(reply.text, address, port)
                                : ParseExtendedPassiveReply(reply.text, port);
        // An unusable answer is asked again, and judged, by the next transfer.
        if (parsed) {
            ahead.SetPort(port);
        }
    } else if (reply.Class() == L'5' && !facts->Knows(CServerFacts::NoExtendedPassive)) {
        facts->Learn(CServerFacts::NoExtendedPassive);
    }
}

CommandResult CFTPClient::AbortTransfer() {
    if (transferInProgress) {
        abortRequested = true;
        return 0;
    }
    abortRequested = false;
    return ExchangeCommand(L"ABOR");
}

} // namespace nsFTP
