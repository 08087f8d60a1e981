#pragma once
// The program's one connection: the FTP client, the site it was opened with,
// the saved sites, and the listing of the directory on show.
//
// One caller at a time uses the client. A worker thread holds a lease for
// the whole of its work; while it does, every call from another thread (the
// keep-alive, the user interface) returns at once without touching the
// client, and IsConnected answers with the state the holder last left.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Common/FTPClient.h"
#include "connection/ListingEntry.h"
#include "sites/SiteList.h"

// Asks the user whether a logon to the site may give up protection (see
// nsFTP::Downgrade); called on the logon's thread, which waits.
using SiteDowngradeQuestion = std::function<nsFTP::DowngradeAnswer(nsFTP::Downgrade, const Site&)>;

// The e-mail-shaped password sent for anonymous logons.
inline const wchar_t* const AnonymousPassword = L"pellixftp@example.com";

class CServerConnection {
public:
    // Holds the client for one worker's work; others are refused meanwhile.
    class CClientLease {
    public:
        explicit CClientLease(CServerConnection& owner)
            : connection(owner), lock(owner.clientMutex) {}
        ~CClientLease() { connection.NoteState(); }
        CClientLease(const CClientLease&) = delete;
        CClientLease& operator=(const CClientLease&) = delete;

    private:
        CServerConnection& connection;
        std::unique_lock<std::recursive_mutex> lock;
    };

    // Uses the program's settings store for the sites unless one is given.
    CServerConnection();
    explicit CServerConnection(platform::CSettingsStore& store);
    // Sends QUIT when still connected. A worker still holding the client is
    // aborted and waited for while the window thread's events keep running.
    ~CServerConnection();
    CServerConnection(const CServerConnection&) = delete;
    CServerConnection& operator=(const CServerConnection&) = delete;

    // Logs on with the site; on success remembers it and the logon directory.
    // A logon that would go on with less protection than the site wants asks
    // the downgrade question first; "always" answers and the server showing
    // TLS are stored with the site at once.
    bool ConnectToSite(const Site& site);
    // A connection the user does not look at (a background job's): what it
    // does leaves the status bar as it is, and so do its extra connections.
    void KeepOffStatusBar();
    // The question ConnectToSite asks (none: such logons are stopped).
    void SetDowngradeQuestion(SiteDowngradeQuestion question) {
        downgradeQuestion = std::move(question);
    }
    // Changes to the site's initial directory, taken relative to the logon
    // directory; goes back to the logon directory when it is refused.
    void OpenInitialDirectory(const std::wstring& directory);
    // Any thread. While another thread holds the client: the state it last left.
    bool IsConnected();
    // The working directory, or "" when it cannot be had.
    std::wstring WorkingDirectory();
    // The working directory as last known, without asking the server; for
    // the window thread while no worker holds the client.
    std::wstring KnownWorkingDirectory() const { return client.CachedDirectory(); }
    // "host:port" of the server last connected to.
    std::wstring ServerText() const { return client.ServerText(); }
    bool ChangeWorkingDirectory(const std::wstring& path);
    bool MakeDirectory(const std::wstring& path, bool report);
    // Hands each entry of a folder (without "." and "..") to take as it
    // arrives, with the site's passive setting; false when it cannot be
    // listed (told through the client's sink).
    bool ReadFolder(const std::wstring& path, const std::function<void(ListingEntry&&)>& take);
    // The same, the entries collected in the server's order; none when the
    // folder cannot be listed.
    std::optional<std::vector<ListingEntry>> ListFolder(const std::wstring& path);
    // Starts a download (store false) or upload (store true).
    std::unique_ptr<nsSocket::IBlockingSocket> OpenTransfer(const std::wstring& path, bool store,
                                                            std::int64_t offset = 0);
    // Each true when the server did it; a refusal has been shown.
    bool RemoveRemoteDirectory(const std::wstring& path);
    bool DeleteRemoteFile(const std::wstring& path);
    bool RenameRemote(const std::wstring& from, const std::wstring& to);
    // Whether an upload goes to a temporary name beside its target and is
    // renamed over it only once the server has it all, so that a broken
    // upload never costs the server's copy. On at each logon.
    bool SafeUploads() const { return safeUploads; }
    // The server could not take an upload that way: later uploads of this
    // connection write over their targets directly, and the status bar says
    // so once.
    void NoteUnsafeUploads();
    // Direct uploads from now on, without a word (for measurements).
    void UseDirectUploads() { safeUploads = false; }
    // The working directory's entries without "." and "..", sorted; none
    // when the listing cannot be read. Touches no member but the client, so
    // a worker can read while the window shows listingCache.
    std::optional<std::vector<ListingEntry>> ReadListing();
    // ReadListing into listingCache (left empty on failure); false on failure.
    bool RefreshListing();
    void Quit();
    // The silent keep-alive, skipped while a worker holds the client; for a
    // site that does not want it, only a server that hung up is noticed.
    void SendKeepAlive();

    // For a worker's whole work (blocks until the client is free).
    CClientLease HoldClient() { return CClientLease(*this); }
    // Any thread: cuts the server work that is running short (on the extra
    // connections of a job too); it ends as a transport failure does,
    // without an error box.
    void AbortServerWork();
    // Any thread: the user cancelled the job that runs: the data of every
    // transfer running on its connections (the extra ones too) stop at once,
    // and the connections stay (see CFTPClient::StopTransfer).
    void StopTransfers();
    // The clients of a job's extra connections, for AbortServerWork.
    void RegisterExtraClient(nsFTP::CFTPClient& extra);
    void UnregisterExtraClient(nsFTP::CFTPClient& extra);
    // Lets server work run again after an abort; call while none is running.
    void ResetAbort() { client.ResetAbort(); }
    bool AbortRaised() const { return client.AbortRaised(); }
    // The client itself, for the block transfers of a worker holding a lease.
    nsFTP::CFTPClient& Client() { return client; }

    std::vector<ListingEntry> listingCache;
    Site connectedSite = Site::Zeroed();
    SiteList& Sites() { return sites; }
    const std::wstring& CurrentDirectory() const { return currentDirectory; }

private:
    // Empties the status bar's count panes (through the client's status sink).
    void ClearCounts();
    using Lock = std::unique_lock<std::recursive_mutex>;
    // The client for this call, or nothing while another thread holds it.
    Lock TryClient();
    // Records the client's state for callers that cannot look at it.
    void NoteState() { connectedState = client.IsConnected(); }
    bool Passive() const { return connectedSite.passiveMode != 0; }
    // Stores what a logon learned about a saved site, or the user's "always".
    void RememberSite(const Site& site);

    std::recursive_mutex clientMutex;
    nsFTP::CFTPClient client;
    std::mutex extrasLock;
    std::vector<nsFTP::CFTPClient*> extraClients; // not owned
    std::atomic<bool> connectedState{false};
    std::atomic<bool> safeUploads{true};
    nsFTP::LogonParameters logonData;
    SiteList sites;
    std::wstring currentDirectory;
    SiteDowngradeQuestion downgradeQuestion;
};

// The document's title: "Disconnected", or "label (host:port)" once connected.
std::wstring DisconnectedTitle();
std::wstring ConnectedTitle(const Site& site);
