#!/usr/bin/env python3
"""Jobs benchmark: a large file and a tree of 2000 small files (1-64 KiB in
20 nested folders) uploaded and downloaded through the program's transfer
jobs, side by side with curl (the file) and lftp mirror (the tree, with as
many connections as ours: plain mirror against one, --parallel=N against N)
against one vsftpd on 127.0.0.1. Every contender is timed as a whole process,
connect and logon included; the rounds alternate them, the other way round
every other round; every run's bytes are checked against the source's
SHA-256. Ends with one "name value" line per figure (medians)."""

import argparse
import os
import shutil
import statistics
import sys

import ftpbench
from ftpbench import PASSWORD, USER, RunFailed

TREE_FILES = 2000
DEFAULT_CONNECTIONS = 4


class Pellix:
    def __init__(self, jobs, port, block):
        self.jobs, self.port, self.block = jobs, port, block
        self.peak_rss_mib = 0.0

    def __call__(self, mode, target, items, connections=None, direct=False):
        """(wall seconds, the program's own seconds)."""
        args = [self.jobs, "--host", "127.0.0.1", "--port", str(self.port), "--user", USER,
                "--password", PASSWORD, "--mode", mode, "--target", target, "--block",
                str(self.block)]
        args += ["--connections", str(connections)] if connections else []
        args += ["--direct-uploads"] if direct else []
        seconds, out = ftpbench.wall(args + items)
        fields = out.split()
        self.peak_rss_mib = max(self.peak_rss_mib, int(fields[5]) / 1024.0)
        return seconds, float(fields[3])


def curl(port, remote, local, upload):
    url = f"ftp://{USER}:{PASSWORD}@127.0.0.1:{port}/{remote}"
    args = ["curl", "-s", "-S", "--ftp-pasv"]
    args += ["-T", local, url] if upload else ["-o", local, url]
    return ftpbench.wall(args)[0]


def lftp_mirror(port, source, target, upload, parallel):
    extra = f" --parallel={parallel}" if parallel > 1 else ""
    command = (f"mirror -R{extra} {source} {target}" if upload
               else f"mirror{extra} {source} {target}")
    return ftpbench.wall(["lftp", "-u", f"{USER},{PASSWORD}", "-p", str(port), "-e",
                          "set ftp:passive-mode on; set cmd:fail-exit yes; "
                          f"{command}; quit", "127.0.0.1"])[0]


def cancelled(jobs, port, target, mib):
    """Presses Cancel once mib MiB of the big file have come; what still
    came after it, in KiB, and the milliseconds to the job's end."""
    fields = ftpbench.run([jobs, "--host", "127.0.0.1", "--port", str(port), "--user", USER,
                           "--password", PASSWORD, "--mode", "download", "--target", target,
                           "--cancel-after-mib", str(mib), "/big.bin"]).split()
    return int(fields[1]) / 1024.0, float(fields[3])


def fresh(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--jobs", required=True)
    parser.add_argument("--mib", type=int, default=1024)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--block", type=int, default=256 * 1024)
    args = parser.parse_args()

    work, root, local = ftpbench.make_work("pellix-jobs-bench-")
    server = None
    try:
        big = os.path.join(root, "big.bin")
        ftpbench.make_file(big, args.mib)
        ftpbench.make_tree(os.path.join(root, "tree"), TREE_FILES)
        ftpbench.make_tree(os.path.join(local, "tree"), TREE_FILES)
        big_digest = ftpbench.file_digest(big)
        tree = ftpbench.tree_digests(os.path.join(local, "tree"))
        served_tree = ftpbench.tree_digests(os.path.join(root, "tree"))
        server = ftpbench.Vsftpd(work, root)
        port = server.port
        pellix = Pellix(args.jobs, port, args.block)
        got = os.path.join(local, "got")
        upload_source = os.path.join(local, "up.bin")
        shutil.copyfile(big, upload_source)

        def checked(seconds, path):
            ftpbench.check_file(big_digest, path)
            os.remove(path)
            return seconds

        def pellix_download(r):
            seconds, inner = pellix("download", fresh(got), ["/big.bin"])
            return checked(seconds, os.path.join(got, "big.bin")), inner

        def pellix_upload(r):
            folder = fresh(os.path.join(root, f"up{r}"))
            ftpbench.hand_over(folder)
            seconds, inner = pellix("upload", f"/up{r}", [upload_source])
            return checked(seconds, os.path.join(folder, "up.bin")), inner

        def dd(r):
            target = os.path.join(fresh(got), "dd.bin")
            return checked(ftpbench.wall(["dd", f"if={big}", f"of={target}", "bs=1M",
                                          "status=none"])[0], target)

        file_down = ftpbench.Contest(f"{args.mib} MiB download", [
            ("pellix", pellix_download),
            ("curl", lambda r: checked(curl(port, "big.bin", os.path.join(fresh(got), "c.bin"),
                                            False), os.path.join(got, "c.bin"))),
            ("dd (local copy)", dd),
        ]).run(args.rounds)
        file_up = ftpbench.Contest(f"{args.mib} MiB upload", [
            ("pellix", pellix_upload),
            ("curl", lambda r: checked(curl(port, f"up-curl-{r}.bin", upload_source, True),
                                       os.path.join(root, f"up-curl-{r}.bin"))),
        ]).run(args.rounds)

        trees = {}
        for n in (1, DEFAULT_CONNECTIONS):
            theirs = "lftp mirror" + (f" --parallel={n}" if n > 1 else "")

            def pellix_tree_down(r, n=n):
                mine = fresh(os.path.join(local, "mine"))
                seconds, inner = pellix("download", mine, ["/tree"], connections=n)
                ftpbench.check_tree(served_tree, os.path.join(mine, "tree"))
                return seconds, inner

            def lftp_tree_down(r, n=n):
                target = os.path.join(fresh(os.path.join(local, "theirs")), "tree")
                seconds = lftp_mirror(port, "/tree", target, False, n)
                ftpbench.check_tree(served_tree, target)
                return seconds

            def pellix_tree_up(r, n=n):
                folder = fresh(os.path.join(root, f"mine{n}-{r}"))
                ftpbench.hand_over(folder)
                seconds, inner = pellix("upload", f"/mine{n}-{r}", [os.path.join(local, "tree")],
                                        connections=n)
                ftpbench.check_tree(tree, os.path.join(folder, "tree"))
                return seconds, inner

            def lftp_tree_up(r, n=n):
                seconds = lftp_mirror(port, os.path.join(local, "tree"), f"/theirs{n}-{r}", True,
                                      n)
                ftpbench.check_tree(tree, os.path.join(root, f"theirs{n}-{r}"))
                return seconds

            trees[n] = (
                ftpbench.Contest(f"tree download on {n} connection(s)", [
                    ("pellix", pellix_tree_down), (theirs, lftp_tree_down)]).run(args.rounds),
                ftpbench.Contest(f"tree upload on {n} connection(s)", [
                    ("pellix", pellix_tree_up), (theirs, lftp_tree_up)]).run(args.rounds),
            )

        # The same tree again over a copy on the server: every file exists,
        # so each goes under a temporary name and is renamed over the old
        # one; beside it the same with plain STOR over it, for the cost.
        replace_target = fresh(os.path.join(root, "replace"))
        ftpbench.hand_over(replace_target)
        pellix("upload", "/replace", [os.path.join(local, "tree")])

        def replace(r, direct):
            seconds, inner = pellix("upload", "/replace", [os.path.join(local, "tree")],
                                    direct=direct)
            ftpbench.check_tree(tree, os.path.join(replace_target, "tree"))
            return seconds, inner

        replacing = ftpbench.Contest("tree upload over an existing copy", [
            ("pellix (temporary name, then rename)", lambda r: replace(r, False)),
            ("pellix with plain STOR", lambda r: replace(r, True)),
        ]).run(args.rounds)

        # Cancel in the middle of the big file: what still comes after it.
        after, cancel_ms = [], []
        for r in range(args.rounds):
            kib, ms = cancelled(args.jobs, port, fresh(got), max(1, args.mib // 4))
            after.append(kib)
            cancel_ms.append(ms)

        print(f"{os.cpu_count()} cores, loopback; wall time of each whole process, "
              f"connect and logon included; {args.rounds} rounds, alternating")
        file_down.print(args.mib * 1048576 / 1e6, "MB/s")
        file_up.print(args.mib * 1048576 / 1e6, "MB/s")
        for n in trees:
            for contest in trees[n]:
                contest.print(TREE_FILES, "files/s")
        replacing.print(TREE_FILES, "files/s")
        ftpbench.ratio_line("job_download_ratio", file_down.ratio("pellix", "curl"))
        ftpbench.ratio_line("download_vs_copy", file_down.ratio("pellix", "dd (local copy)"))
        ftpbench.ratio_line("job_upload_ratio", file_up.ratio("pellix", "curl"))
        for n, (down, up) in trees.items():
            theirs = "lftp mirror" + (f" --parallel={n}" if n > 1 else "")
            ftpbench.ratio_line(f"tree_download_ratio_{n}", down.ratio("pellix", theirs))
            ftpbench.ratio_line(f"tree_upload_ratio_{n}", up.ratio("pellix", theirs))
        ftpbench.ratio_line("safe_replace_cost",
                            replacing.ratio("pellix with plain STOR",
                                            "pellix (temporary name, then rename)"))
        print(f"peak_rss_mib {pellix.peak_rss_mib:.1f}")
        print(f"kib_after_cancel {statistics.median(after):.0f} (most {max(after):.0f})")
        print(f"cancel_ms {statistics.median(cancel_ms):.0f}")
        failures = sum(len(c.failures) for c in [file_down, file_up, replacing] +
                       [c for pair in trees.values() for c in pair])
        print(f"failed_runs {failures}")
        return 1 if failures else 0
    finally:
        if server:
            server.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
