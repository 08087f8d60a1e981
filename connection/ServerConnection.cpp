/*
 * Wraps the one FTP client so that each call tries its lock without waiting and does nothing while
 * another thread holds it, while a worker holds the same recursive mutex for its whole job through
 * a lease. Each call's guard, on release, records in an atomic whether the client is still
 * connected, for IsConnected to fall back on, and refreshes the security pane. ConnectToSite
 * builds the logon from a site and stores what the logon learned with the saved site. Aborts and
 * stops reach the main client and every registered extra client.
 */
#include "connection/ServerConnection.h"

#include "Common/TlsSocket.h"

#include <algorithm>
#include <cwctype>

#include "connection/CertificateTrust.h"
#include "connection/ReadFolder.h"
#include "connection/Utilities.h"
#include "platform/EventPump.h"
#include "platform/MessageService.h"
#include "platform/SettingsStore.h"
#include "platform/StatusText.h"
#include "platform/TextCodec.h"
#include "sites/SiteRules.h"

namespace {

// Drops leading and trailing whitespace as iswspace judges it; an all-space text gives an empty
// one.
std::wstring Trim(const std::wstring& text) {
    std::size_t start = 0;
    std::size_t end = text.size();
    while (start < end && std::iswspace(static_cast<wint_t>(text[start]))) {
        ++start;
    }
    while (end > start && std::iswspace(static_cast<wint_t>(text[end - 1]))) {
        --end;
    }
    return text.substr(start, end - start);
}

// The lock of the calling thread's use, which notes the client's state for
// other threads when it ends.
class CUse {
public:
    // Takes over a lock from TryClient, which is empty when another thread holds the client; such
    // a guard then does nothing when destroyed.
    CUse(std::unique_lock<std::recursive_mutex> held, std::atomic<bool>& state,
         const nsFTP::CFTPClient& client)
        : lock(std::move(held)), connectedState(state), owner(client) {}
    ~CUse() {
        // Only a guard that held the lock may read the client, so an empty one leaves the noted
        // state as the holder last set it.
        if (lock) {
            connectedState = owner.IsConnected();
            ShowSecurity();
        }
    }
    CUse(const CUse&) = delete;
    CUse& operator=(const CUse&) = delete;
    explicit operator bool() const { return static_cast<bool>(lock); }

private:
    // The status bar says how the connection is protected while there is one.
    void ShowSecurity() const {
        const std::wstring text = owner.ProtectionText();
        if (text != platform::StatusSlotText(platform::PaneSecurity)) {
            owner.PostStatus(platform::PaneSecurity, text);
        }
    }

    std::unique_lock<std::recursive_mutex> lock;
    std::atomic<bool>& connectedState;
    const nsFTP::CFTPClient& owner;
};

// The certificate the user chose to always trust for the site's server.
std::string KeptCertificate(platform::CSettingsStore& store, const Site& site) {
    // Brackets around an IPv6 literal, as in [::1], are removed so the lookup sees the bare
    // address; a host of two characters or fewer is kept whole.
    std::wstring host = site.host;
    if (host.size() > 2 && host.front() == L'[' && host.back() == L']') {
        host = host.substr(1, host.size() - 2);
    }
    // The port cast loses nothing here, since ConnectToSite rejects ports outside 1 to 65535
    // before calling.
    return CCertificateTrust(store, {}).TrustedFingerprint(platform::ToUtf8(host),
                                                           static_cast<unsigned short>(site.port));
}

} // namespace

CServerConnection::CServerConnection() : client(std::make_unique<nsSocket::CTlsSocket>()) {}

CServerConnection::CServerConnection(platform::CSettingsStore& store)
    : client(std::make_unique<nsSocket::CTlsSocket>()), sites(store) {}

CServerConnection::~CServerConnection() {
    // An empty lock means another thread, a worker under its lease, still holds the client.
    Lock lock = TryClient();
    if (!lock) {
        // A worker still has the client: cut its wait short, and wait for it
        // with the window's events running, so a question it is asking at
        // this moment still gets its answer.
        AbortServerWork();
        // try_lock on the still-unlocked guard is retried until the worker lets go, so once the
        // loop ends this destructor owns the client.
        platform::RunEventsUntil([&] { return lock.try_lock(); });
    }
    if (client.IsConnected()) {
        client.Quit();
    }
    ClearCounts();
}

void CServerConnection::ClearCounts() {
    for (int pane : {platform::PaneDirectories, platform::PaneFiles, platform::PaneBytes}) {
        // Empty text goes through the client's status sink; after KeepOffStatusBar the sink drops
        // it.
        client.PostStatus(pane, L"");
    }
}

void CServerConnection::KeepOffStatusBar() {
    client.SetStatusSink([](int, std::wstring_view) {});
}

CServerConnection::Lock CServerConnection::TryClient() {
    // The mutex is recursive, so a worker that already holds the lease gets the lock again here
    // and its calls go through; other threads get an empty lock.
    return Lock(clientMutex, std::try_to_lock);
}

bool CServerConnection::ConnectToSite(const Site& site) {
    CUse use(TryClient(), connectedState, client);
    if (!use) {
        return false;
    }
    ClearCounts();
    // A port of 0 or 70000 stops here with a box naming the site.
    if (site.port < 1 || site.port > 65535) {
        platform::ShowMessage(L"The site \"" + site.label + L"\" has the port " +
                                  std::to_wstring(site.port) +
                                  L", which is not a port number (1 to 65535). Change it in "
                                  L"Site Properties.",
                              platform::ProgramCaption(), platform::MbIconError);
        return false;
    }
    logonData.host = site.host;
    logonData.port = site.port;
    // logonData is a member reused across logons, so each field is set afresh here.
    logonData.account.clear();
    logonData.encryption = site.encryption;
    if (site.anonymous) {
        logonData.user = L"anonymous";
        logonData.password = AnonymousPassword;
    } else {
        logonData.user = site.userName;
        logonData.password = site.password;
        if (!site.passwordKnown) {
            // In the keyring: read now, on the logon's own thread.
            Site withPassword = site;
            std::wstring error;
            if (!sites.FetchPassword(withPassword, error)) {
                platform::ShowMessage(error, platform::ProgramCaption(), platform::MbIconError);
                return false;
            }
            logonData.password = withPassword.password;
        }
    }
    Site learned = site;
    const bool ifAvailable = site.encryption == nsFTP::Encryption::ExplicitIfAvailable;
    // TLS is expected only for an ExplicitIfAvailable site whose server showed TLS before or whose
    // certificate the user chose to keep.
    logonData.tlsExpected = ifAvailable && ((site.security & SiteTlsSeen) != 0 ||
                                            !KeptCertificate(sites.Store(), site).empty());
    logonData.clearDataAccepted = ifAvailable && (site.security & SiteClearDataAccepted) != 0;
    // The lambda writes to learned by reference, so answers given during the logon carry into
    // connectedSite and into later stores.
    client.SetDowngradeQuestion([&](nsFTP::Downgrade what, const std::wstring&) {
        const nsFTP::DowngradeAnswer answer =
            downgradeQuestion ? downgradeQuestion(what, learned) : nsFTP::DowngradeAnswer::Cancel;
        if (answer == nsFTP::DowngradeAnswer::AcceptAlways) {
            // Kept at once: the logon may still fail for another reason.
            if (what == nsFTP::Downgrade::PlainLogon) {
                learned.encryption = nsFTP::Encryption::Plain;
            } else {
                learned.security |= SiteClearDataAccepted;
            }
            RememberSite(learned);
        }
        return answer;
    });
    const bool loggedOn = client.LogOn(logonData, SiteTimeoutSeconds(site));
    // Cleared right after the logon, since the installed lambda refers to learned and to this
    // call's frame.
    client.SetDowngradeQuestion({});
    // A non-empty SecurityText after the logon means TLS was in use; the site is flagged once so
    // later logons expect it.
    if (loggedOn && !client.SecurityText().empty() && (learned.security & SiteTlsSeen) == 0) {
        learned.security |= SiteTlsSeen;
        RememberSite(learned);
    }
    if (!loggedOn) {
        // A refused logon leaves the control connection open but not logged
        // on; end it, or the program would count itself connected.
        if (client.IsConnected()) {
            client.Quit();
        }
        // Checked again because QUIT may go unanswered and leave the socket open.
        if (client.IsConnected()) {
            client.CloseControlConnection();
        }
        return false;
    }
    // learned rather than site, so connectedSite carries any "always" answer and the TLS flag.
    connectedSite = learned;
    currentDirectory = WorkingDirectory();
    // Each logon starts with safe uploads again, which also lets NoteUnsafeUploads report once per
    // connection.
    safeUploads = true;
    return true;
}

void CServerConnection::RememberSite(const Site& site) {
    // Only a saved site has somewhere to keep it.
    if (sites.Store().QueryValue(SitesKey, site.label)) {
        StoreSiteSecurity(sites.Store(), site);
    }
}

void CServerConnection::OpenInitialDirectory(const std::wstring& initial) {
    if (!IsConnected()) {
        return;
    }
    std::wstring dir = Trim(initial);
    if (dir.empty()) {
        return;
    }
    std::replace(dir.begin(), dir.end(), L'\\', L'/');
    // Strip the logon directory only where it ends a path component:
    // /home/user2 does not lie under /home/u.
    if (!currentDirectory.empty() && platform::StartsWithNoCase(dir, currentDirectory) &&
        (dir.size() == currentDirectory.size() || currentDirectory.back() == L'/' ||
         dir[currentDirectory.size()] == L'/')) {
        // With logon directory /home/u, an initial /home/u/docs becomes /docs here, then docs, and
        // is joined back under /home/u; /home/user2 is kept whole, loses only its leading slash,
        // and is looked for as home/user2 under /home/u.
        dir.erase(0, currentDirectory.size());
    }
    if (!dir.empty() && dir[0] == L'/') {
        dir.erase(0, 1);
    }
    dir = Trim(dir);
    if (dir.empty()) {
        return;
    }
    if (!ChangeWorkingDirectory(JoinRemotePath(currentDirectory, dir))) {
        ChangeWorkingDirectory(currentDirectory);
    }
}

bool CServerConnection::IsConnected() {
    // The refresh happens only inside the lock; when the lock is held elsewhere, connectedState
    // stays as the last guard or lease wrote it.
    if (Lock lock = TryClient()) {
        NoteState();
    }
    return connectedState;
}

std::wstring CServerConnection::WorkingDirectory() {
    CUse use(TryClient(), connectedState, client);
    std::wstring directory;
    if (!use || client.QueryCurrentDirectory(directory) != 0) {
        return {};
    }
    return directory;
}

bool CServerConnection::ChangeWorkingDirectory(const std::wstring& path) {
    CUse use(TryClient(), connectedState, client);
    // False either when another thread holds the client or when the server's reply code is
    // non-zero.
    return use && client.ChangeDirectory(path) == 0;
}

bool CServerConnection::MakeDirectory(const std::wstring& path, bool report) {
    CUse use(TryClient(), connectedState, client);
    return use && client.CreateRemoteDirectory(path, report) == 0;
}

bool CServerConnection::ReadFolder(const std::wstring& path,
                                   const std::function<void(ListingEntry&&)>& take) {
    CUse use(TryClient(), connectedState, client);
    return use && ::ReadFolder(client, Passive(), path, take);
}

std::optional<std::vector<ListingEntry>> CServerConnection::ListFolder(const std::wstring& path) {
    std::vector<ListingEntry> entries;
    if (!ReadFolder(path,
                    [&entries](ListingEntry&& entry) { entries.push_back(std::move(entry)); })) {
        return std::nullopt;
    }
    return entries;
}

std::unique_ptr<nsSocket::IBlockingSocket>
CServerConnection::OpenTransfer(const std::wstring& path, bool store, std::int64_t offset) {
    CUse use(TryClient(), connectedState, client);
    if (!use) {
        return nullptr;
    }
    return client.OpenTransfer(path, Passive(), store, offset);
}

bool CServerConnection::RemoveRemoteDirectory(const std::wstring& path) {
    CUse use(TryClient(), connectedState, client);
    return use && client.RemoveRemoteDirectory(path) == 0;
}

bool CServerConnection::DeleteRemoteFile(const std::wstring& path) {
    CUse use(TryClient(), connectedState, client);
    return use && client.DeleteRemoteFile(path) == 0;
}

bool CServerConnection::RenameRemote(const std::wstring& from, const std::wstring& to) {
    CUse use(TryClient(), connectedState, client);
    return use && client.RenameRemote(from, to) == 0;
}

void CServerConnection::AbortServerWork() {
    // The main client is aborted without taking clientMutex, so this works while a worker holds
    // it.
    client.Abort();
    std::lock_guard guard(extrasLock);
    for (nsFTP::CFTPClient* extra : extraClients) {
        extra->Abort();
    }
}

void CServerConnection::StopTransfers() {
    client.StopTransfer();
    std::lock_guard guard(extrasLock);
    for (nsFTP::CFTPClient* extra : extraClients) {
        extra->StopTransfer();
    }
}

void CServerConnection::RegisterExtraClient(nsFTP::CFTPClient& extra) {
    std::lock_guard guard(extrasLock);
    extraClients.push_back(&extra);
    // A client registered after an abort was raised is aborted at once, so it cannot start work
    // that the abort was meant to end.
    if (client.AbortRaised()) {
        extra.Abort();
    }
}

void CServerConnection::UnregisterExtraClient(nsFTP::CFTPClient& extra) {
    std::lock_guard guard(extrasLock);
    std::erase(extraClients, &extra);
}

void CServerConnection::NoteUnsafeUploads() {
    // exchange lets only the first call of a connection post the message.
    if (safeUploads.exchange(false)) {
        client.PostStatus(platform::PaneMessage,
                          client.ServerText() +
                              L" cannot take an upload under another name: uploads now "
                              L"write over the server's files directly.");
    }
}

std::optional<std::vector<ListingEntry>> CServerConnection::ReadListing() {
    CUse use(TryClient(), connectedState, client);
    if (!use) {
        return std::nullopt;
    }
    // WorkingDirectory takes the recursive mutex again on this same thread, so it succeeds under
    // this guard.
    const std::wstring path = WorkingDirectory();
    if (path.empty()) {
        return std::nullopt;
    }
    // Entries are made as the lines arrive, with their common texts shared;
    // the working directory is listed without a path.
    std::vector<ListingEntry> entries;
    CTextPool pool;
    const bool listed = ::ReadFolder(
        client, Passive(), path,
        [&entries](ListingEntry&& entry) { entries.push_back(std::move(entry)); }, &pool);
    if (!listed) {
        return std::nullopt;
    }
    std::sort(entries.begin(), entries.end(), CompareListingEntries);
    return entries;
}

bool CServerConnection::RefreshListing() {
    // Cleared first so a failed read leaves the cache empty, not stale.
    listingCache.clear();
    std::optional<std::vector<ListingEntry>> entries = ReadListing();
    if (!entries) {
        return false;
    }
    listingCache = std::move(*entries);
    return true;
}

void CServerConnection::Quit() {
    // Does nothing while another thread holds the client.
    if (CUse use(TryClient(), connectedState, client); use) {
        client.Quit();
        // A QUIT nobody answered leaves the connection open; it is over all
        // the same.
        if (client.IsConnected()) {
            client.CloseControlConnection();
        }
    }
}

void CServerConnection::SendKeepAlive() {
    CUse use(TryClient(), connectedState, client);
    if (!use || !client.IsConnected()) {
        return;
    }
    if (connectedSite.keepAlive) {
        client.SendKeepAlive();
    } else {
        // No command for a site that does not want them, but a server that
        // has hung up is noticed all the same.
        client.NoticeClose();
    }
}

std::wstring DisconnectedTitle() {
    return L"Disconnected";
}

std::wstring ConnectedTitle(const Site& site) {
    // A site labelled Work on host files, port 21, gives "Work (files:21)".
    return site.label + L" (" + site.host + L":" + std::to_wstring(site.port) + L")";
}
