// CFTPClient: the single-reply commands on remote files and directories, and
// the cache of the working directory.

#include <algorithm>
#include <ctime>
#include <cwchar>
#include <cwctype>
#include <poll.h>

#include "Common/DirectoryReply.h"
#include "Common/FTPClient.h"
#include "Common/SizeReply.h"
#include "Common/SocketWait.h"
#include "platform/StatusText.h"

namespace nsFTP {

namespace {

// The line a refusal of a directory command adds to the server's text.
std::wstring FolderLine(const std::wstring& path) {
    // Passed as the extra line for CWD, MKD and RMD, so that a refusal names the folder; DELE and
    // SITE go without it.
    return L"Folder: " + path;
}

} // namespace

// A non-empty cache answers with 0 and sends nothing. ChangeDirectory fills the cache, and LogOn
// clears it before its first call.
CommandResult CFTPClient::QueryCurrentDirectory(std::wstring& directory) {
    if (!cachedDirectory.empty()) {
        directory = cachedDirectory;
        return 0;
    }
    FTPReply reply;
    // A failed exchange returns -1 without showing the reply.
    if (!Exchange(L"PWD", reply)) {
        return -1;
    }
    if (reply.Class() == L'2') {
        // Only a 2xx reply fills the cache. Any other reply, or a 2xx whose text parses to
        // nothing, leaves it empty and ends in ShowRefusal.
        cachedDirectory = ParseDirectoryReply(reply.text);
        // A folder whose name is not UTF-8: its commands carry its bytes.
        if (std::string bytes; replyFellBack && EncodeLatin1(cachedDirectory, bytes)) {
            wireNames.Remember(cachedDirectory, std::move(bytes));
        }
    }
    if (!cachedDirectory.empty()) {
        directory = cachedDirectory;
        return EvaluateReply(reply, true);
    }
    ShowRefusal(reply.text);
    return -1;
}

CommandResult CFTPClient::ChangeDirectory(const std::wstring& path) {
    CommandResult result = ExchangeCommand(L"CWD " + path, FolderLine(path));
    if (result == 0) {
        // The cache holds path exactly as passed, so the next QueryCurrentDirectory returns it
        // without sending PWD.
        cachedDirectory = path;
    }
    return result;
}

// Leaves the directory cache alone. 0 means a 2xx reply, 1 a 4xx or 5xx (the server answered but
// refused), and -1 a failed send or read, or any other class.
CommandResult CFTPClient::SendKeepAlive() {
    FTPReply reply;
    if (!SendCommandLine(L"PWD", false) || !ReadReply(reply, false)) {
        return -1;
    }
    switch (reply.Class()) {
    case L'2':
        return 0;
    case L'4':
    case L'5':
        return 1;
    default:
        return -1;
    }
}

CommandResult CFTPClient::CreateRemoteDirectory(const std::wstring& path, bool showErrors) {
    FTPReply reply;
    // showErrors decides both whether a failed send or read is shown and how EvaluateReply reports
    // the answer.
    if (!SendCommandLine(L"MKD " + path, true) || !ReadReply(reply, true)) {
        if (showErrors) {
            ShowRefusal(reply.text);
        }
        return -1;
    }
    return EvaluateReply(reply, showErrors, FolderLine(path));
}

CommandResult CFTPClient::RemoveRemoteDirectory(const std::wstring& path) {
    return ExchangeCommand(L"RMD " + path, FolderLine(path));
}

CommandResult CFTPClient::DeleteRemoteFile(const std::wstring& path) {
    return ExchangeCommand(L"DELE " + path);
}

CommandResult CFTPClient::RenameRemote(const std::wstring& oldPath, const std::wstring& newPath) {
    FTPReply reply;
    // RNTO is sent only after a 3xx to RNFR. A 4xx or 5xx returns 1, and any other class, 2xx
    // included, returns -1.
    if (!SendCommandLine(L"RNFR " + oldPath, true) || !ReadReply(reply, true)) {
        ShowRefusal(reply.text);
        return -1;
    }
    switch (reply.Class()) {
    case L'3': {
        FTPReply renameTo;
        if (!Exchange(L"RNTO " + newPath, renameTo)) {
            return -1;
        }
        return EvaluateReply(renameTo, true);
    }
    case L'4':
    case L'5':
        ShowRefusal(reply.text);
        return 1;
    default:
        ShowRefusal(reply.text);
        return -1;
    }
}

std::optional<std::int64_t> CFTPClient::RemoteFileSize(const std::wstring& path) {
    // Sizes in bytes as stored: servers refuse or guess them in ASCII.
    if (!UseRepresentation(DataRepresentation{DataRepresentation::Image, 0})) {
        return std::nullopt;
    }
    FTPReply reply;
    if (!SendCommandLine(L"SIZE " + path, false) || !ReadReply(reply, false) ||
        std::wstring(reply.code) != L"213") {
        return std::nullopt;
    }
    return ParseSizeReply(reply.text);
}

HashAlgorithm CFTPClient::VerifyingHash() const {
    // HASH's chosen algorithm comes first. A HASH list whose chosen name is unknown gives None
    // rather than an X command, since RemoteFileHash would then send HASH. Without HASH, the X
    // commands are tried in the order SHA-256, SHA-1, MD5.
    if (features.hashChosen == L"SHA-256") {
        return HashAlgorithm::Sha256;
    }
    if (features.hashChosen == L"SHA-1") {
        return HashAlgorithm::Sha1;
    }
    if (features.hashChosen == L"MD5") {
        return HashAlgorithm::Md5;
    }
    if (!features.hashAlgorithms.empty()) {
        return HashAlgorithm::None; // in force, but not one we know
    }
    return features.xsha256 ? HashAlgorithm::Sha256
           : features.xsha1 ? HashAlgorithm::Sha1
           : features.xmd5  ? HashAlgorithm::Md5
                            : HashAlgorithm::None;
}

std::optional<std::wstring> CFTPClient::RemoteFileHash(const std::wstring& path) {
    const HashAlgorithm algorithm = VerifyingHash();
    if (algorithm == HashAlgorithm::None) {
        return std::nullopt;
    }
    std::wstring command = L"HASH ";
    // X commands go out only when HASH is not offered, which is the only case in which
    // VerifyingHash looks at them.
    if (features.hashAlgorithms.empty()) {
        command = algorithm == HashAlgorithm::Sha256 ? L"XSHA256 "
                  : algorithm == HashAlgorithm::Sha1 ? L"XSHA1 "
                                                     : L"XMD5 ";
    }
    FTPReply reply;
    if (!SendCommandLine(command + path, false) || !ReadReply(reply, false) ||
        reply.Class() != L'2') {
        return std::nullopt;
    }
    // HASH: "213 SHA-256 0-49 <hex> name"; the X commands: "250 <hex>". The
    // first word of the digest's length in hex digits is the digest.
    const std::size_t digits = algorithm == HashAlgorithm::Sha256 ? 64
                               : algorithm == HashAlgorithm::Sha1 ? 40
                                                                  : 32;
    // Starts past the three-digit code and its separator. In "213 SHA-256 0-49 <hex> name" the
    // words "SHA-256" and "0-49" fail the length test and the hex is taken.
    std::size_t at = 4;
    const std::wstring& text = reply.text;
    while (at < text.size()) {
        // At the end of the text find_first_of gives npos, which min clamps to the size. Adjacent
        // separators give empty words, which never match.
        const std::size_t end = std::min(text.find_first_of(L" \r\n", at), text.size());
        std::wstring word = text.substr(at, end - at);
        if (word.size() == digits &&
            word.find_first_not_of(L"0123456789abcdefABCDEF") == std::wstring::npos) {
            // Lower-cased to match CFileDigest::Hex.
            for (wchar_t& c : word) {
                c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
            }
            return word;
        }
        // end + 1 may pass the size, which ends the loop.
        at = end + 1;
    }
    return std::nullopt;
}

void CFTPClient::NoticeClose() {
    if (!IsConnected()) {
        return;
    }
    // Every check returns at once: a buffered line, data the socket holds, or a poll with a zero
    // timeout. ReadReply runs only when one of them finds something.
    const bool something = pendingLines.HasLine() || controlSocket->HasPendingData() ||
                           nsSocket::WaitForSocketMs(controlSocket->GetHandle(), POLLIN, 0, -1) ==
                               nsSocket::WaitResult::Ready;
    if (!something) {
        return;
    }
    // An idle server speaks only to say goodbye; a read that finds the end
    // closes the connection by itself (quietly).
    FTPReply reply;
    if (ReadReply(reply, false)) {
        PostStatus(platform::PaneMessage, reply.text);
        // Compares the first three characters of the code; only 421 closes the connection here.
        if (std::wstring(reply.code, 3) == L"421") {
            CloseControlConnection();
        }
    }
}

bool CFTPClient::SetRemoteFileTime(const std::wstring& path, std::int64_t time, bool preparePassive,
                                   const std::wstring* nextStore) {
    std::tm utc{};
    const auto seconds = static_cast<std::time_t>(time);
    // No MFMT feature, a time of 0 or less, or a failed gmtime_r means no MFMT is sent. For
    // example, time 86400 gives the stamp 19700102000000.
    const bool settable = features.mfmt && time > 0 && ::gmtime_r(&seconds, &utc);
    if (settable) {
        wchar_t stamp[32];
        std::swprintf(stamp, std::size(stamp), L"%04d%02d%02d%02d%02d%02d", utc.tm_year + 1900,
                      utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
        if (!SendCommandLine(L"MFMT " + std::wstring(stamp) + L" " + path, false)) {
            return false;
        }
    } else if (!preparePassive) {
        return false;
    }
    // The next upload's port, and its STOR where the server takes one before
    // the data connection, go out in the same write.
    bool portAhead = false;
    bool storeAhead = false;
    const bool binary =
        cachedRepresentation && cachedRepresentation->type == DataRepresentation::Image;
    // A port is prepared ahead only when the cached representation is already Image.
    if (preparePassive && binary) {
        CSentAhead::CSending sending(ahead);
        portAhead = SendCommandLine(
            facts->Knows(CServerFacts::NoExtendedPassive) ? L"PASV" : L"EPSV", true);
        storeAhead = portAhead && nextStore && !facts->Knows(CServerFacts::NoStoreAhead) &&
                     SendCommandLine(L"STOR " + *nextStore, true);
    }
    FTPReply reply;
    // Replies are read in the order the commands went out: MFMT's first, then the port's. With no
    // MFMT sent, nothing is read here, and reply stays empty.
    const bool read = !settable || ReadReply(reply, false);
    if (portAhead && read) {
        ReadPreparedPort(true);
        if (storeAhead && ahead.HasPort()) {
            ahead.SetCommand(DataCommand::Stor, *nextStore);
        } else if (storeAhead && IsConnected()) {
            // No port: the server answers the STOR at once (425 or 503).
            FTPReply refused;
            // The refusal is read so that it is not taken for the next command's reply.
            ReadReply(refused, false);
        }
    }
    // True only when MFMT was sent and got a 2xx; the outcome of the port preparation does not
    // change the result.
    return settable && read && reply.Class() == L'2';
}

CommandResult CFTPClient::SendSiteCommand(const std::wstring& text) {
    // The text follows SITE unchanged.
    return ExchangeCommand(L"SITE " + text);
}

} // namespace nsFTP
