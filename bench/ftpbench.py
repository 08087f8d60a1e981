"""Shared pieces of the benchmark runners: a vsftpd on 127.0.0.1 with the
test user, data files, and medians."""

import os
import pwd
import signal
import socket
import subprocess
import statistics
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


# Comparing contenders like with like: every contender is one process, timed
# from its start to its exit (connect and logon included); the rounds
# alternate the contenders, in the other order every other round; each run's
# bytes are checked; a failed run is told and kept out of the figures.

class RunFailed(Exception):
    pass


def wall(args, timeout=900, env=None):
    """Runs a process to its end; returns (wall seconds, stdout). Raises
    RunFailed when it fails."""
    start = time.monotonic()
    try:
        done = subprocess.run(args, capture_output=True, text=True, timeout=timeout, env=env)
    except subprocess.TimeoutExpired:
        raise RunFailed(f"{os.path.basename(args[0])} did not end within {timeout} s")
    seconds = time.monotonic() - start
    if done.returncode != 0:
        raise RunFailed(f"{os.path.basename(args[0])} failed ({done.returncode}): "
                        f"{(done.stdout + done.stderr).strip()[-300:]}")
    return seconds, done.stdout


def file_digest(path):
    import hashlib
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def tree_digests(root):
    """Every file below root (relative path -> SHA-256)."""
    digests = {}
    for top, _, files in os.walk(root):
        for name in files:
            path = os.path.join(top, name)
            digests[os.path.relpath(path, root)] = file_digest(path)
    return digests


def check_file(expected_digest, path):
    if not os.path.isfile(path):
        raise RunFailed(f"{path} is missing")
    if file_digest(path) != expected_digest:
        raise RunFailed(f"{path} differs from the source")


def check_tree(expected, root):
    got = tree_digests(root) if os.path.isdir(root) else {}
    if got != expected:
        missing = len(set(expected) - set(got))
        differing = sum(1 for k in expected if k in got and got[k] != expected[k])
        raise RunFailed(f"{root}: {missing} files missing, {differing} differ, "
                        f"{len(set(got) - set(expected))} unexpected")


class Contest:
    """Contenders run side by side: each round runs every one of them, in
    the given order on even rounds and the other way on odd ones. A
    contender is a function of the round number that returns wall seconds
    (and optionally its own inner figure as a second value) and raises
    RunFailed for a failed run or wrong bytes."""

    def __init__(self, title, contenders):
        self.title = title
        self.contenders = contenders  # list of (name, function)
        self.seconds = {name: [] for name, _ in contenders}
        self.inner = {name: [] for name, _ in contenders}
        self.failures = []

    def run(self, rounds, before_round=None):
        for r in range(rounds):
            if before_round:
                before_round(r)
            order = self.contenders if r % 2 == 0 else list(reversed(self.contenders))
            for name, contender in order:
                try:
                    result = contender(r)
                except RunFailed as failure:
                    self.failures.append(f"{name}, round {r + 1}: {failure}")
                    print(f"FAILED {self.title}: {name}, round {r + 1}: {failure}", flush=True)
                    continue
                if isinstance(result, tuple):
                    self.seconds[name].append(result[0])
                    if result[1] is not None:
                        self.inner[name].append(result[1])
                else:
                    self.seconds[name].append(result)
        return self

    def median(self, name):
        values = self.seconds[name]
        return statistics.median(values) if values else None

    def spread(self, name):
        values = self.seconds[name]
        return (min(values), max(values)) if values else (None, None)

    def describe(self, name, amount=None, unit=""):
        """"name: median s (min-max over n), rate" for one contender."""
        values = self.seconds[name]
        if not values:
            return f"{name}: no successful run"
        low, high = self.spread(name)
        text = (f"{name}: {self.median(name):.3f} s (spread {low:.3f}-{high:.3f}, "
                f"{len(values)} runs)")
        if amount:
            text += f", {amount / self.median(name):.1f} {unit}"
        if self.inner[name]:
            text += f"; its own clock {statistics.median(self.inner[name]):.3f} s"
        return text

    def ratio(self, ours, theirs):
        """How many times as fast ours is (their wall time over ours)."""
        a, b = self.median(ours), self.median(theirs)
        return None if a is None or b is None else b / a

    def print(self, amount=None, unit=""):
        print(f"{self.title}:")
        for name, _ in self.contenders:
            print(f"  {self.describe(name, amount, unit)}")
        for failure in self.failures:
            print(f"  failed: {failure}")


def ratio_line(name, value):
    print(f"{name} {value:.2f}" if value is not None else f"{name} n/a")
