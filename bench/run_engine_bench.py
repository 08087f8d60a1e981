#!/usr/bin/env python3
"""Engine benchmark: downloads and uploads through the engine's block
transfer operations and through curl, alternating, against one vsftpd on
127.0.0.1, then times the listing parser. Prints MB/s, ratios (medians) and
peak RSS, ending with one "name value" line per figure."""

import argparse
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

USER = "pellixftp-test"
PASSWORD = "Pellix-Test-Pw1"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_greeting(port, proc, seconds=15):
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


def start_vsftpd(work, root):
    import pwd
    account = pwd.getpwnam(USER)
    os.chown(root, account.pw_uid, account.pw_gid)
    empty = os.path.join(work, "empty")
    os.mkdir(empty)
    port = free_port()
    base = 30000 + (os.getpid() % 200) * 100
    conf = os.path.join(work, "vsftpd.conf")
    with open(conf, "w") as f:
        f.write(f"""listen=YES
listen_ipv6=NO
background=NO
listen_address=127.0.0.1
listen_port={port}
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
""")
    proc = subprocess.Popen(["/usr/sbin/vsftpd", conf], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    wait_for_greeting(port, proc)
    return proc, port


def make_file(path, mib):
    chunk = os.urandom(1 << 20)
    with open(path, "wb") as f:
        for _ in range(mib):
            f.write(chunk)


def ours(engine, port, remote, local, upload, block):
    args = [engine, "--host", "127.0.0.1", "--port", str(port), "--user", USER, "--password",
            PASSWORD, "--remote", remote, "--local", local, "--block", str(block)]
    if upload:
        args.append("--upload")
    out = subprocess.run(args, check=True, capture_output=True, text=True, timeout=600).stdout
    fields = out.split()
    moved, seconds, rss = int(fields[1]), float(fields[3]), int(fields[5])
    return moved / seconds / 1e6, rss / 1024.0


def curl(port, remote, local, upload):
    url = f"ftp://{USER}:{PASSWORD}@127.0.0.1:{port}/{remote}"
    args = ["curl", "-s", "-S", "--ftp-pasv", "-w", "%{size_download} %{size_upload} %{time_total}"]
    args += ["-T", local, url] if upload else ["-o", local, url]
    out = subprocess.run(args, check=True, capture_output=True, text=True, timeout=600).stdout
    down, up, seconds = out.split()
    moved = float(up if upload else down)
    return moved / float(seconds) / 1e6


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--engine", required=True)
    parser.add_argument("--mib", type=int, default=1024)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--block", type=int, default=256 * 1024)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="pellix-bench-")
    os.chmod(work, 0o755)
    root = os.path.join(work, "root")
    os.mkdir(root)
    local = os.path.join(work, "local")
    os.mkdir(local)
    proc = None
    try:
        make_file(os.path.join(root, "big.bin"), args.mib)
        make_file(os.path.join(root, "medium.bin"), min(100, args.mib))
        proc, port = start_vsftpd(work, root)
        import pwd
        account = pwd.getpwnam(USER)
        for name in ("big.bin", "medium.bin"):
            os.chown(os.path.join(root, name), account.pw_uid, account.pw_gid)

        results = {}
        peak = 0.0
        for name in ("medium.bin", "big.bin"):
            down, cdown, up, cup = [], [], [], []
            for _ in range(args.rounds):
                target = os.path.join(local, name)
                mbps, rss = ours(args.engine, port, name, target, False, args.block)
                down.append(mbps)
                peak = max(peak, rss)
                cdown.append(curl(port, name, target + ".curl", False))
                mbps, rss = ours(args.engine, port, "up-" + name, target, True, args.block)
                up.append(mbps)
                peak = max(peak, rss)
                cup.append(curl(port, "up-curl-" + name, target, True))
                os.remove(target + ".curl")
            results[name] = (statistics.median(down), statistics.median(cdown),
                             statistics.median(up), statistics.median(cup))
            d, cd, u, cu = results[name]
            print(f"{name}: download {d:.0f} MB/s (curl {cd:.0f}), "
                  f"upload {u:.0f} MB/s (curl {cu:.0f})")

        parse = subprocess.run([args.engine, "--parse-lines", "1000000"], check=True,
                               capture_output=True, text=True).stdout.split()[1]
        d, cd, u, cu = results["big.bin"]
        print(f"download_mbps {d:.0f}")
        print(f"curl_download_mbps {cd:.0f}")
        print(f"download_ratio {d / cd:.2f}")
        print(f"upload_mbps {u:.0f}")
        print(f"curl_upload_mbps {cu:.0f}")
        print(f"upload_ratio {u / cu:.2f}")
        print(f"peak_rss_mib {peak:.1f}")
        print(f"parse_lines_per_s {parse}")
    finally:
        if proc:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
