// CFTPClient: the single-reply commands on remote files and directories, and
// the cache of the working directory.

#include <ctime>
#include <cwchar>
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
    return L"Folder: " + path;
}

} // namespace

CommandResult CFTPClient::QueryCurrentDirectory(std::wstring& directory) {
    if (!cachedDirectory.empty()) {
        directory = cachedDirectory;
        return 0;
    }
    FTPReply reply;
    if (!Exchange(L"PWD", reply)) {
        return -1;
    }
    if (reply.Class() == L'2') {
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
        cachedDirectory = path;
    }
    return result;
}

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

void CFTPClient::NoticeClose() {
    if (!IsConnected()) {
        return;
    }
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
        platform::PostStatusText(platform::PaneMessage, reply.text);
        if (std::wstring(reply.code, 3) == L"421") {
            CloseControlConnection();
        }
    }
}

bool CFTPClient::SetRemoteFileTime(const std::wstring& path, std::int64_t time,
                                   bool preparePassive) {
    std::tm utc{};
    const auto seconds = static_cast<std::time_t>(time);
    if (!features.mfmt || time <= 0 || !::gmtime_r(&seconds, &utc)) {
        return false;
    }
    wchar_t stamp[32];
    std::swprintf(stamp, std::size(stamp), L"%04d%02d%02d%02d%02d%02d", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    if (!SendCommandLine(L"MFMT " + std::wstring(stamp) + L" " + path, false)) {
        return false;
    }
    bool ahead = false;
    if (preparePassive) {
        sendingAhead = true;
        ahead = SendCommandLine(extendedPassiveRefused ? L"PASV" : L"EPSV", true);
        sendingAhead = false;
    }
    FTPReply reply;
    const bool read = ReadReply(reply, false);
    if (ahead && read) {
        ReadPreparedPort(true);
    }
    return read && reply.Class() == L'2';
}

CommandResult CFTPClient::SendSiteCommand(const std::wstring& text) {
    return ExchangeCommand(L"SITE " + text);
}

} // namespace nsFTP
