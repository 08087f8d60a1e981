"""Shared pieces of the benchmark runners: a vsftpd on 127.0.0.1 with the
test user, data files, and medians."""

import os
import pwd
import signal
import socket
import subprocess
import time

USER = "pellixftp-test"
PASSWORD = "Pellix-Test-Pw1"


def make_work(prefix):
    """A fresh work folder readable by the servers' users, with root/ (what the
    server serves) and local/ in it; returns (work, root, local)."""
    import tempfile
    work = tempfile.mkdtemp(prefix=prefix)
    os.chmod(work, 0o755)
    root = os.path.join(work, "root")
    local = os.path.join(work, "local")
    os.makedirs(root)
    os.makedirs(local)
    return work, root, local


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _wait_for_greeting(port, proc, seconds=15):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            raise SystemExit("vsftpd exited at start")
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1) as s:
                if s.recv(3) == b"220":
                    s.sendall(b"QUIT\r\n")
                    return
        except OSError:
            time.sleep(0.05)
    raise SystemExit("vsftpd did not greet in time")


def hand_over(path):
    """Makes a path (recursively) the test user's."""
    account = pwd.getpwnam(USER)
    os.chown(path, account.pw_uid, account.pw_gid)
    for top, dirs, files in os.walk(path):
        for name in dirs + files:
            os.chown(os.path.join(top, name), account.pw_uid, account.pw_gid)


def make_certificate(work):
    """A self-signed certificate and key in work; returns (cert, key, SHA-256
    fingerprint as 64 hex digits)."""
    cert = os.path.join(work, "cert.pem")
    key = os.path.join(work, "key.pem")
    run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost",
         "-days", "2", "-keyout", key, "-out", cert])
    out = run(["openssl", "x509", "-noout", "-fingerprint", "-sha256", "-in", cert])
    return cert, key, out.strip().split("=", 1)[1].replace(":", "")


class Vsftpd:
    """A vsftpd serving root on a free port of 127.0.0.1, stopped by its PID.
    With tls, explicit FTP over TLS is required for logons and data, with a
    certificate made here (self.fingerprint)."""

    def __init__(self, work, root, tls=False):
        hand_over(root)
        empty = os.path.join(work, "empty")
        os.makedirs(empty, exist_ok=True)
        self.port = free_port()
        base = 30000 + (os.getpid() % 200) * 100
        conf = os.path.join(work, "vsftpd.conf")
        tls_lines = ""
        self.fingerprint = ""
        if tls:
            cert, key, self.fingerprint = make_certificate(work)
            tls_lines = (f"ssl_enable=YES\nrsa_cert_file={cert}\nrsa_private_key_file={key}\n"
                         "ssl_ciphers=HIGH\nforce_local_logins_ssl=YES\n"
                         "force_local_data_ssl=YES\n")
        with open(conf, "w") as f:
            f.write(f"""listen=YES
listen_ipv6=NO
background=NO
listen_address=127.0.0.1
listen_port={self.port}
seccomp_sandbox=NO
local_enable=YES
write_enable=YES
local_umask=022
chroot_local_user=YES
allow_writeable_chroot=YES
secure_chroot_dir={empty}
local_root={root}
anonymous_enable=NO
pasv_enable=YES
pasv_address=127.0.0.1
pasv_min_port={base}
pasv_max_port={base + 99}
pam_service_name=pellixftp-test
userlist_enable=NO
xferlog_enable=NO
max_per_ip=0
max_clients=0
""" + tls_lines)
        self.proc = subprocess.Popen(["/usr/sbin/vsftpd", conf], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        _wait_for_greeting(self.port, self.proc)

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()


def make_file(path, mib):
    chunk = os.urandom(1 << 20)
    with open(path, "wb") as f:
        for _ in range(mib):
            f.write(chunk)


def make_tree(root, files=2000, folders=20, seed=7):
    """files of 1-64 KiB spread over the root and a chain of nested folders
    (every folder holds files: the jobs make one folder level per file)."""
    import random
    rng = random.Random(seed)
    path = root
    dirs = [root]
    for i in range(folders):
        path = os.path.join(path, f"level{i:02d}")
        dirs.append(path)
    for d in dirs:
        os.makedirs(d, exist_ok=True)
    blob = os.urandom(64 * 1024)
    for i in range(files):
        size = rng.randint(1024, 64 * 1024)
        with open(os.path.join(dirs[i % len(dirs)], f"file{i:05d}.bin"), "wb") as f:
            f.write(blob[:size])


def run(args, timeout=900):
    done = subprocess.run(args, capture_output=True, text=True, timeout=timeout)
    if done.returncode != 0:
        raise SystemExit(f"{args[0]} failed ({done.returncode}):\n{done.stdout}{done.stderr}")
    return done.stdout


def curl(port, remote, local, upload, tls_args=()):
    """MB/s of one curl download (or upload) of remote over passive FTP;
    tls_args (for example --ssl-reqd -k) ask for FTP over TLS."""
    url = f"ftp://{USER}:{PASSWORD}@127.0.0.1:{port}/{remote}"
    args = ["curl", "-s", "-S", "--ftp-pasv", "-w", "%{size_download} %{size_upload} %{time_total}"]
    args += list(tls_args)
    args += ["-T", local, url] if upload else ["-o", local, url]
    down, up, seconds = run(args).split()
    return float(up if upload else down) / float(seconds) / 1e6


def local_copy(source, target):
    """MB/s of dd copying source to target on this machine (into the page
    cache, as the downloads write): the floor a download into a file meets."""
    size = os.path.getsize(source)
    start = time.monotonic()
    run(["dd", f"if={source}", f"of={target}", "bs=1M", "status=none"])
    seconds = time.monotonic() - start
    os.remove(target)
    return size / seconds / 1e6
