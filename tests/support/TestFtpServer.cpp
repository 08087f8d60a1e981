/*
 * Runs a real FTP server for the tests as a child process in a temporary work directory of its
 * own: either pyftpdlib through a helper Python script, or vsftpd with a generated configuration,
 * as ServerKind chooses. Start sets the rate limit and makes a self-signed certificate for the TLS
 * kinds, then launches the server and polls until it answers on its port. Later Launch calls reuse
 * that port, so tests keep their address across ReplaceCertificate, Restart and Relaunch. Commands
 * reads back what clients sent from the server's own log. The destructor stops the process and
 * deletes the work directory.
 */
#include "tests/support/TestFtpServer.h"

#include <sstream>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <random>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Common/TlsCertificate.h"
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace testsupport {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

fs::path MakeWorkDir() {
    // mkdtemp replaces the six X with a unique suffix and creates the directory for the owner
    // only. The widened permissions let other accounts, such as the vsftpd test user, enter it and
    // read it.
    std::string pattern = (fs::temp_directory_path() / "pellix-ftpd-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        throw std::runtime_error("cannot create a temp directory for the test server");
    }
    fs::permissions(pattern, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    return pattern;
}

std::string ReadFile(const fs::path& path) {
    // A missing or unreadable file yields an empty string, not an error.
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Connects to 127.0.0.1:port and reads the first bytes of the greeting; with
// connectOnly (a server that starts with TLS) the connect is enough.
bool Greets(unsigned short port, bool v6, bool connectOnly) {
    // Both address forms are filled in and the one matching v6 is used. A failed connect, with
    // nothing listening yet, returns false so the caller tries again.
    int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr_in6 address6{};
    address6.sin6_family = AF_INET6;
    address6.sin6_port = htons(port);
    address6.sin6_addr = in6addr_loopback;
    bool ok = false;
    const int connected =
        v6 ? ::connect(fd, reinterpret_cast<sockaddr*>(&address6), sizeof address6)
           : ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    if (connected == 0 && connectOnly) {
        ok = true;
    } else if (connected == 0) {
        pollfd entry{fd, POLLIN, 0};
        char reply[4] = {};
        // MSG_WAITALL waits for all three bytes once poll has seen data, so a "220" split over two
        // segments still matches. Any other code, or silence for 2000 ms, gives false.
        if (::poll(&entry, 1, 2000) > 0 && ::recv(fd, reply, 3, MSG_WAITALL) == 3) {
            ok = std::string(reply, 3) == "220";
        }
        // QUIT lets the server see a normal end of session before the close.
        if (ok) {
            ::send(fd, "QUIT\r\n", 6, MSG_NOSIGNAL);
        }
    }
    ::close(fd);
    return ok;
}

// The SHA-256 fingerprint of a PEM certificate file.
std::string FingerprintOf(const fs::path& pem) {
    // PEM_read_X509 takes the first certificate in the file. Throws when the file cannot be opened
    // or holds no certificate.
    FILE* file = std::fopen(pem.c_str(), "r");
    if (!file) {
        throw std::runtime_error("cannot read " + pem.string());
    }
    X509* certificate = PEM_read_X509(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    if (!certificate) {
        throw std::runtime_error("no certificate in " + pem.string());
    }
    std::string fingerprint = nsSocket::CertificateFingerprint(certificate);
    X509_free(certificate);
    return fingerprint;
}

} // namespace

bool IsPyftpdlib(ServerKind kind) {
    // Every kind served by the Python helper; Start and Launch treat any other kind as vsftpd.
    return kind == ServerKind::Pyftpdlib || kind == ServerKind::PyftpdlibIPv6 ||
           kind == ServerKind::PyftpdlibListOnly || kind == ServerKind::PyftpdlibTls ||
           kind == ServerKind::PyftpdlibTwoPerAddress || kind == ServerKind::PyftpdlibTlsNoProt ||
           kind == ServerKind::PyftpdlibHash || kind == ServerKind::PyftpdlibHashLies;
}

bool IsTls(ServerKind kind) {
    // The kinds that get a certificate and TLS options. Of these, only VsftpdImplicitTls is probed
    // by connect alone in WaitForGreeting.
    return kind == ServerKind::VsftpdTls || kind == ServerKind::VsftpdImplicitTls ||
           kind == ServerKind::PyftpdlibTls || kind == ServerKind::PyftpdlibTlsNoProt;
}

const char* ServerName(ServerKind kind) {
    switch (kind) {
    case ServerKind::Pyftpdlib:
        return "pyftpdlib";
    case ServerKind::PyftpdlibIPv6:
        return "pyftpdlibIPv6";
    case ServerKind::PyftpdlibListOnly:
        return "pyftpdlibListOnly";
    case ServerKind::VsftpdUtf8:
        return "vsftpdUtf8";
    case ServerKind::VsftpdTls:
        return "vsftpdTls";
    case ServerKind::VsftpdImplicitTls:
        return "vsftpdImplicitTls";
    case ServerKind::PyftpdlibTls:
        return "pyftpdlibTls";
    case ServerKind::PyftpdlibTwoPerAddress:
        return "pyftpdlibTwoPerAddress";
    case ServerKind::PyftpdlibTlsNoProt:
        return "pyftpdlibTlsNoProt";
    case ServerKind::PyftpdlibHash:
        return "pyftpdlibHash";
    case ServerKind::PyftpdlibHashLies:
        return "pyftpdlibHashLies";
    // Every pyftpdlib kind is named above, so only vsftpd kinds reach this name.
    default:
        return "vsftpd";
    }
}

bool HasIPv6Loopback() {
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    // Binding ::1 with port 0 succeeds only when the host has an IPv6 loopback address. The socket
    // is closed either way, so no port stays taken.
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

unsigned short FreePort() {
    // Binding port 0 lets the kernel pick an unused port, which getsockname reads back. The socket
    // is closed before returning so the server can bind that number; any failure closes an open
    // descriptor and throws.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        throw std::runtime_error("cannot find a free port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

std::unique_ptr<CTestFtpServer> CTestFtpServer::Start(ServerKind kind, long bytesPerSecond) {
    std::unique_ptr<CTestFtpServer> server(new CTestFtpServer(kind));
    // maxRate is set before any launch because Launch turns it into --max-rate or local_max_rate.
    // The certificate comes next because both launch paths point the server at cert.pem and
    // key.pem.
    server->maxRate = bytesPerSecond;
    if (IsTls(kind)) {
        server->MakeCertificate();
    }
    if (IsPyftpdlib(kind)) {
        server->StartPyftpdlib();
    } else {
        server->StartVsftpd();
    }
    return server;
}

CTestFtpServer::CTestFtpServer(ServerKind kind) : kind(kind), workDir(MakeWorkDir()) {
    root = workDir / "root";
    fs::create_directory(root);
}

CTestFtpServer::~CTestFtpServer() {
    // The server is stopped before its directory goes; removal errors are ignored so the
    // destructor cannot throw.
    process.Stop();
    std::error_code ignored;
    fs::remove_all(workDir, ignored);
}

void CTestFtpServer::MakeCertificate() {
    const fs::path key = workDir / "key.pem";
    const fs::path certificate = workDir / "cert.pem";
    std::error_code ignored;
    // Clearing the old files means the certificate read below can only come from this run of
    // openssl.
    fs::remove(key, ignored);
    fs::remove(certificate, ignored);
    // The paths are the test's own temp directory: no quoting is needed.
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=localhost "
                                "-days 2 -keyout " +
                                key.string() + " -out " + certificate.string() + " >" +
                                (workDir / "openssl.log").string() + " 2>&1";
    // A non-zero exit status throws with openssl's own output, captured in openssl.log by the
    // redirection above.
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("openssl could not make a test certificate: " +
                                 ReadFile(workDir / "openssl.log"));
    }
    // fingerprint always describes the certificate on disk that the next launch will use.
    fingerprint = FingerprintOf(certificate);
}

void CTestFtpServer::ReplaceCertificate() {
    // Stopped before the files change, then launched on the same port with a new key, so a client
    // that pinned the old fingerprint meets a different one.
    process.Stop();
    MakeCertificate();
    Launch();
    WaitForGreeting();
}

namespace {

// The processes below pid (its sessions, and theirs), from /proc.
std::vector<pid_t> Descendants(pid_t pid) {
    // Walks /proc breadth first: each round lists every numeric entry, reads its PPid line, and
    // keeps those whose parent was found in the round before. For pid 100 with child 200 and
    // grandchild 300, round one finds 200 and round two finds 300, giving {200, 300}. At most four
    // generations are searched, and a process that vanishes mid-scan has no status lines and is
    // skipped.
    std::vector<pid_t> found;
    std::vector<pid_t> parents{pid};
    for (int depth = 0; depth < 4 && !parents.empty(); ++depth) {
        std::vector<pid_t> next;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
            const std::string name = entry.path().filename().string();
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
                continue;
            }
            std::ifstream status(entry.path() / "status");
            for (std::string line; std::getline(status, line);) {
                if (line.rfind("PPid:", 0) == 0) {
                    // substr(5) leaves the whitespace and number after "PPid:", and std::stol
                    // skips the leading whitespace.
                    const pid_t parent = static_cast<pid_t>(std::stol(line.substr(5)));
                    if (std::find(parents.begin(), parents.end(), parent) != parents.end()) {
                        next.push_back(static_cast<pid_t>(std::stol(name)));
                    }
                    break;
                }
            }
        }
        found.insert(found.end(), next.begin(), next.end());
        parents = std::move(next);
    }
    return found;
}

} // namespace

void CTestFtpServer::Restart() {
    Kill();
    Relaunch();
}

void CTestFtpServer::Kill() {
    // Sessions are listed while they are still descendants of the running server, then each gets
    // SIGKILL, so connected clients lose them abruptly, with no orderly end, before the main
    // process is stopped.
    const std::vector<pid_t> sessions = Descendants(process.Pid());
    for (pid_t session : sessions) {
        ::kill(session, SIGKILL);
    }
    process.Stop();
}

void CTestFtpServer::Relaunch() {
    // Launch rewrites everything from the object's fields, so the server comes back with the same
    // port, account and settings.
    Launch();
    WaitForGreeting();
}

void CTestFtpServer::HandOver(const fs::path& path) const {
    // Only vsftpd kinds change ownership, and a missing test account leaves the path as it is.
    if (IsPyftpdlib(kind)) {
        return;
    }
    const passwd* account = ::getpwnam(user.c_str());
    if (!account) {
        return;
    }
    std::error_code ignored;
    // chown for the path itself, then lchown for every entry below it, so a symbolic link is
    // handed over as a link and its target is left alone. The first failure throws.
    if (::chown(path.c_str(), account->pw_uid, account->pw_gid) != 0) {
        throw std::runtime_error("cannot hand " + path.string() + " to the test user");
    }
    if (fs::is_directory(path)) {
        for (const auto& entry : fs::recursive_directory_iterator(path, ignored)) {
            if (::lchown(entry.path().c_str(), account->pw_uid, account->pw_gid) != 0) {
                throw std::runtime_error("cannot hand " + entry.path().string() +
                                         " to the test user");
            }
        }
    }
}

std::vector<std::string> CTestFtpServer::Commands() const {
    std::vector<std::string> lines;
    // The helper writes one command per line to commands.log, returned unchanged; a missing log
    // gives an empty list.
    if (IsPyftpdlib(kind)) {
        std::istringstream in(ReadFile(workDir / "commands.log"));
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    // vsftpd logs: ... FTP command: Client "127.0.0.1", "USER name"
    const std::string mark = "FTP command: Client \"";
    std::istringstream in(ReadFile(workDir / "vsftpd.log"));
    for (std::string line; std::getline(in, line);) {
        const std::size_t at = line.find(mark);
        if (at == std::string::npos) {
            continue;
        }
        const std::size_t open = line.find("\", \"", at + mark.size());
        if (open == std::string::npos || line.size() < open + 5 || line.back() != '"') {
            continue;
        }
        lines.push_back(line.substr(open + 4, line.size() - open - 5));
    }
    return lines;
}

void CTestFtpServer::StartPyftpdlib() {
    user = "pellix";
    password = "pellix-pw";
    fs::path portFile = workDir / "port";
    // With port still zero, Launch passes no --port, and the helper reports the port it got in the
    // port file. That file is polled every 20 ms for up to 15 s; an exit in the meantime throws
    // with the server log.
    Launch();
    auto deadline = std::chrono::steady_clock::now() + 15s;
    while (!fs::exists(portFile)) {
        if (process.Exited()) {
            throw std::runtime_error("pyftpdlib exited at start: " +
                                     ReadFile(workDir / "server.log"));
        }
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("pyftpdlib did not start in time");
        }
        std::this_thread::sleep_for(20ms);
    }
    // Later launches pass this number back through --port.
    port = static_cast<unsigned short>(std::stoi(ReadFile(portFile)));
    WaitForGreeting();
}

void CTestFtpServer::StartVsftpd() {
    user = VsftpdUser;
    password = VsftpdPassword;
    // The vsftpd kinds log in as a real local account, so its absence is reported before anything
    // is written or launched.
    if (!::getpwnam(user.c_str())) {
        throw std::runtime_error(std::string("the test user ") + VsftpdUser +
                                 " does not exist: run scripts/test, which creates it");
    }
    // root must belong to the test user before vsftpd starts, since local_root sends local logins
    // there and write_enable lets them upload.
    HandOver(root);
    fs::path emptyDir = workDir / "empty";
    fs::path anonDir = workDir / "anon";
    fs::create_directory(emptyDir);
    fs::create_directory(anonDir);
    // Anonymous logins land in anon, which holds one known file to list or fetch.
    std::ofstream(anonDir / "welcome.txt") << "anonymous access works\n";

    // A random passive range keeps parallel servers out of each other's way.
    std::random_device seed;
    // seed() % 400 picks one of 400 blocks of 100 ports. A seed value of 1234 gives 34, so
    // pasvBase is 23400 and the passive range is 23400 to 23499; the highest block starts at
    // 59900.
    pasvBase = 20000 + seed() % 400 * 100;
    // Chosen before Launch because the configuration must name it in listen_port.
    port = FreePort();
    Launch();
    WaitForGreeting();
}

void CTestFtpServer::Launch() {
    if (IsPyftpdlib(kind)) {
        // The full argument list is rebuilt from the kind on every launch, so Restart and
        // ReplaceCertificate reproduce the same options.
        std::vector<std::string> args = {"/usr/bin/python3",
                                         PELLIX_TEST_SUPPORT_DIR "/pyftpd_server.py",
                                         "--root",
                                         root.string(),
                                         "--user",
                                         user,
                                         "--password",
                                         password,
                                         "--port-file",
                                         (workDir / "port").string(),
                                         "--command-log",
                                         (workDir / "commands.log").string(),
                                         "--host",
                                         kind == ServerKind::PyftpdlibIPv6 ? "::1" : "127.0.0.1",
                                         "--list-only",
                                         kind == ServerKind::PyftpdlibListOnly ? "yes" : "no",
                                         "--max-cons-per-ip",
                                         kind == ServerKind::PyftpdlibTwoPerAddress ? "2" : "0"};
        if (port != 0) {
            // A restart keeps the port the tests already know.
            args.insert(args.end(), {"--port", std::to_string(port)});
        }
        if (IsTls(kind)) {
            args.insert(args.end(), {"--tls-cert", (workDir / "cert.pem").string(), "--tls-key",
                                     (workDir / "key.pem").string()});
        }
        if (kind == ServerKind::PyftpdlibTlsNoProt) {
            args.emplace_back("--refuse-prot");
        }
        if (kind == ServerKind::PyftpdlibHash || kind == ServerKind::PyftpdlibHashLies) {
            args.insert(args.end(), {"--hash", kind == ServerKind::PyftpdlibHash ? "yes" : "lie"});
        }
        if (maxRate > 0) {
            args.insert(args.end(), {"--max-rate", std::to_string(maxRate)});
        }
        // The helper's output goes to server.log, which the start-up errors quote.
        process = CChildProcess(args, workDir / "server.log");
        return;
    }
    const fs::path emptyDir = workDir / "empty";
    const fs::path anonDir = workDir / "anon";
    std::string tls;
    if (IsTls(kind)) {
        // force_local_logins_ssl and force_local_data_ssl require TLS for local logins and their
        // data; allow_anon_ssl opens TLS to anonymous users; implicit_ssl makes the server begin
        // with TLS before any greeting.
        tls = "ssl_enable=YES\n"
              "rsa_cert_file=" +
              (workDir / "cert.pem").string() +
              "\nrsa_private_key_file=" + (workDir / "key.pem").string() +
              "\n"
              "ssl_ciphers=HIGH\n"
              "force_local_logins_ssl=YES\n"
              "force_local_data_ssl=YES\n"
              "allow_anon_ssl=YES\n" +
              (kind == ServerKind::VsftpdImplicitTls ? "implicit_ssl=YES\n" : "");
    }
    fs::path config = workDir / "vsftpd.conf";
    // The file is rewritten on every launch, so a changed maxRate or certificate takes effect at
    // the next Relaunch.
    std::ofstream(config) << "listen=YES\n"
                             "listen_ipv6=NO\n"
                             "background=NO\n"
                             "listen_address=127.0.0.1\n"
                             "listen_port="
                          << port
                          << "\n"
                             "seccomp_sandbox=NO\n"
                             "local_enable=YES\n"
                             "write_enable=YES\n"
                             "local_umask=022\n"
                             "chroot_local_user=YES\n"
                             "allow_writeable_chroot=YES\n"
                             "secure_chroot_dir="
                          << emptyDir.string()
                          << "\n"
                             "local_root="
                          << root.string()
                          << "\n"
                             "anonymous_enable=YES\n"
                             "no_anon_password=YES\n"
                             "anon_root="
                          << anonDir.string()
                          << "\n"
                             "pasv_enable=YES\n"
                             "pasv_address=127.0.0.1\n"
                             "pasv_min_port="
                          << pasvBase << "\npasv_max_port=" << pasvBase + 99
                          << "\n"
                             "port_enable=YES\n"
                             "connect_from_port_20=NO\n"
                             "pam_service_name=pellixftp-test\n"
                             "userlist_enable=NO\n"
                             // Every command in a log of its own, read by Commands().
                             "xferlog_enable=YES\n"
                             "xferlog_std_format=NO\n"
                             "log_ftp_protocol=YES\n"
                             "vsftpd_log_file="
                          << (workDir / "vsftpd.log").string()
                          << "\n"
                             "dirmessage_enable=NO\n"
                             "ftpd_banner=vsftpd test server ready.\n"
                          << (kind == ServerKind::VsftpdUtf8 ? "utf8_filesystem=YES\n" : "")
                          << (maxRate > 0 ? "local_max_rate=" + std::to_string(maxRate) + "\n"
                                          : std::string())
                          << tls;
    // background=NO above keeps vsftpd in the foreground, so the child process is the server
    // itself.
    process = CChildProcess({"/usr/sbin/vsftpd", config.string()}, workDir / "server.log");
}

void CTestFtpServer::WaitForGreeting() {
    auto deadline = std::chrono::steady_clock::now() + 15s;
    // Retries every 20 ms for up to 15 s. For VsftpdImplicitTls a completed connect counts, since
    // its 220 only follows a TLS handshake the probe never makes; PyftpdlibIPv6 is probed on ::1.
    while (
        !Greets(port, kind == ServerKind::PyftpdlibIPv6, kind == ServerKind::VsftpdImplicitTls)) {
        // A process that has exited will never greet, so its log is reported at once rather than
        // after the deadline.
        if (process.Exited()) {
            throw std::runtime_error(std::string(ServerName(kind)) +
                                     " exited at start: " + ReadFile(workDir / "server.log"));
        }
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error(std::string(ServerName(kind)) + " did not greet in time");
        }
        std::this_thread::sleep_for(20ms);
    }
}

} // namespace testsupport
