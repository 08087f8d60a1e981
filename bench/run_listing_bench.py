#!/usr/bin/env python3
"""A folder of many entries (default 1,000,000 empty files) served by vsftpd
on 127.0.0.1: the program lists it and shows it in the browser view
(list_bench on an Xvfb of the run's own), beside `curl` fetching the same
listing into a file; both timed as whole processes (connect and logon
included), alternating, the other way round every other round, each run's
entry count checked. Prints the times, their ratio, the memory an entry
takes and the program's peak memory, one "name value" line per figure."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

import ftpbench


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--list-bench", required=True)
    parser.add_argument("--entries", type=int, default=1_000_000)
    parser.add_argument("--rounds", type=int, default=3)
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
    # One X server for the whole run, so that the program's process is
    # timed alone, as curl's is.
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24",
                             "-nolisten", "tcp"], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    try:
        display = ":" + xvfb.stdout.readline().strip()
        env = dict(os.environ, DISPLAY=display)
        user, password = ftpbench.USER, ftpbench.PASSWORD
        figures = {}

        def curl(r):
            target = os.path.join(work, "listing.txt")
            seconds = ftpbench.wall(["curl", "-sS", "-u", f"{user}:{password}",
                                     f"ftp://127.0.0.1:{server.port}/big/", "-o", target],
                                    timeout=600)[0]
            with open(target, "rb") as f:
                lines = sum(1 for _ in f)
            os.remove(target)
            if lines != args.entries:
                raise ftpbench.RunFailed(f"curl's listing holds {lines} lines")
            return seconds

        def ours(r):
            seconds, out = ftpbench.wall([args.list_bench, "--host", "127.0.0.1", "--port",
                                          str(server.port), "--user", user, "--password",
                                          password, "--dir", "/big"], timeout=600, env=env)
            figures.update(line.split(" ", 1) for line in out.splitlines() if " " in line)
            if int(figures["listing_entries"]) != args.entries:
                raise ftpbench.RunFailed(f"the program listed {figures['listing_entries']}")
            return seconds, float(figures["listed_and_shown_seconds"])

        contest = ftpbench.Contest(f"a folder of {args.entries} entries from vsftpd", [
            ("pellix (listed and shown)", ours), ("curl (listed into a file)", curl),
        ]).run(args.rounds)
        print(f"{os.cpu_count()} cores, loopback; wall time of each whole process, connect "
              f"and logon included; {args.rounds} rounds, alternating")
        contest.print()
        for name in ("bytes_per_entry", "peak_rss_mib", "peak_growth_mib"):
            if name in figures:
                print(f"{name} {figures[name]}")
        ratio = contest.ratio("curl (listed into a file)", "pellix (listed and shown)")
        ftpbench.ratio_line("listed_and_shown_over_curl", ratio)
        ours_s = contest.median("pellix (listed and shown)")
        theirs_s = contest.median("curl (listed into a file)")
        if ours_s is not None and theirs_s is not None:
            print(f"beyond_curl_seconds {ours_s - theirs_s:.3f}")
        print(f"failed_runs {len(contest.failures)}")
        return 1 if contest.failures else 0
    finally:
        xvfb.terminate()
        xvfb.wait(timeout=10)
        server.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
