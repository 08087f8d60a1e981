#!/usr/bin/env python3
"""A folder of many entries (default 1,000,000 empty files) served by vsftpd
on 127.0.0.1: the program lists it and shows it in the browser view
(list_bench under Xvfb), beside `curl` fetching the same listing into
/dev/null. Prints the times, their ratio, the memory an entry takes and the
program's peak memory, one "name value" line per figure."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

import ftpbench


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--list-bench", required=True)
    parser.add_argument("--entries", type=int, default=1_000_000)
    args = parser.parse_args()

    # tmpfs when there is one: a million files are made in seconds there.
    base = "/dev/shm" if os.path.isdir("/dev/shm") else None
    work = tempfile.mkdtemp(prefix="pellix-listing-bench-", dir=base)
    os.chmod(work, 0o755)
    root = os.path.join(work, "root")
    folder = os.path.join(root, "big")
    os.makedirs(folder)
    for i in range(args.entries):
        os.close(os.open(os.path.join(folder, f"entry-{i:07d}.txt"), os.O_CREAT | os.O_WRONLY,
                         0o644))
    server = ftpbench.Vsftpd(work, root)
    try:
        user, password = ftpbench.USER, ftpbench.PASSWORD
        start = time.monotonic()
        ftpbench.run(["curl", "-sS", "-u", f"{user}:{password}",
                      f"ftp://127.0.0.1:{server.port}/big/", "-o", "/dev/null"], timeout=600)
        curl_seconds = time.monotonic() - start
        out = ftpbench.run(["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", args.list_bench,
                            "--host", "127.0.0.1", "--port", str(server.port), "--user", user,
                            "--password", password, "--dir", "/big"], timeout=600)
        figures = dict(line.split(" ", 1) for line in out.splitlines() if " " in line)
        ours = float(figures["listed_and_shown_seconds"])
        print(f"{args.entries} entries from vsftpd")
        print(f"curl_listing_seconds {curl_seconds:.3f}")
        sys.stdout.write(out)
        print(f"listed_and_shown_over_curl {ours / curl_seconds:.2f}")
        print(f"beyond_curl_seconds {ours - curl_seconds:.3f}")
    finally:
        server.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
