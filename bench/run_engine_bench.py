#!/usr/bin/env python3
"""Engine benchmark: downloads and uploads through the engine's block
transfer operations and through curl against one vsftpd on 127.0.0.1,
beside a dd copy of the same file, then times the listing parser. Every
contender is timed as a whole process (connect and logon included); the
rounds alternate them, the other way round every other round, and every
run's bytes are checked against the source's SHA-256. Ends with one "name
value" line per figure (medians)."""

import argparse
import os
import shutil
import sys

import ftpbench
from ftpbench import PASSWORD, USER


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--engine", required=True)
    parser.add_argument("--mib", type=int, default=1024)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--block", type=int, default=256 * 1024)
    args = parser.parse_args()

    work, root, local = ftpbench.make_work("pellix-bench-")
    server = None
    try:
        ftpbench.make_file(os.path.join(root, "big.bin"), args.mib)
        ftpbench.make_file(os.path.join(root, "medium.bin"), min(100, args.mib))
        server = ftpbench.Vsftpd(work, root)
        port = server.port
        peak = [0.0]
        contests = {}
        failures = 0
        for name in ("medium.bin", "big.bin"):
            source = os.path.join(root, name)
            digest = ftpbench.file_digest(source)
            mib = os.path.getsize(source) / 1048576
            upload_source = os.path.join(local, "up-" + name)
            shutil.copyfile(source, upload_source)

            def checked(seconds, path, digest=digest):
                ftpbench.check_file(digest, path)
                os.remove(path)
                return seconds

            def engine(remote, path, upload):
                cmd = [args.engine, "--host", "127.0.0.1", "--port", str(port), "--user", USER,
                       "--password", PASSWORD, "--remote", remote, "--local", path, "--block",
                       str(args.block)] + (["--upload"] if upload else [])
                seconds, out = ftpbench.wall(cmd)
                fields = out.split()
                peak[0] = max(peak[0], int(fields[5]) / 1024.0)
                return seconds, float(fields[3])

            def curl(remote, path, upload):
                url = f"ftp://{USER}:{PASSWORD}@127.0.0.1:{port}/{remote}"
                cmd = ["curl", "-s", "-S", "--ftp-pasv"]
                cmd += ["-T", path, url] if upload else ["-o", path, url]
                return ftpbench.wall(cmd)[0]

            # Every download writes a new file, as dd and curl do.
            def ours_down(r, name=name):
                target = os.path.join(local, "ours-" + name)
                seconds, inner = engine(name, target, False)
                return checked(seconds, target), inner

            def ours_up(r, name=name, upload_source=upload_source):
                seconds, inner = engine(f"up-{r}-{name}", upload_source, True)
                return checked(seconds, os.path.join(root, f"up-{r}-{name}")), inner

            contests[name] = (
                ftpbench.Contest(f"{name} ({mib:.0f} MiB) download", [
                    ("pellix engine", ours_down),
                    ("curl", lambda r, name=name: checked(
                        curl(name, os.path.join(local, "curl-" + name), False),
                        os.path.join(local, "curl-" + name))),
                    ("dd (local copy)", lambda r, source=source, name=name: checked(
                        ftpbench.wall(["dd", f"if={source}",
                                       f"of={os.path.join(local, 'dd-' + name)}", "bs=1M",
                                       "status=none"])[0], os.path.join(local, "dd-" + name))),
                ]).run(args.rounds),
                ftpbench.Contest(f"{name} ({mib:.0f} MiB) upload", [
                    ("pellix engine", ours_up),
                    ("curl", lambda r, name=name, upload_source=upload_source: checked(
                        curl(f"up-curl-{r}-{name}", upload_source, True),
                        os.path.join(root, f"up-curl-{r}-{name}"))),
                ]).run(args.rounds),
            )
            for contest in contests[name]:
                contest.print(mib * 1048576 / 1e6, "MB/s")
                failures += len(contest.failures)
        parse = ftpbench.run([args.engine, "--parse-lines", "1000000"]).split()[1]
        down, up = contests["big.bin"]
        print(f"{os.cpu_count()} cores, loopback; wall time of each whole process, "
              f"connect and logon included; {args.rounds} rounds, alternating")
        ftpbench.ratio_line("download_ratio", down.ratio("pellix engine", "curl"))
        ftpbench.ratio_line("download_vs_copy", down.ratio("pellix engine", "dd (local copy)"))
        ftpbench.ratio_line("upload_ratio", up.ratio("pellix engine", "curl"))
        print(f"peak_rss_mib {peak[0]:.1f}")
        print(f"parse_lines_per_s {parse}")
        print(f"failed_runs {failures}")
        return 1 if failures else 0
    finally:
        if server:
            server.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
