#!/usr/bin/env python3
"""FTPS benchmark: one file downloaded and uploaded through the program's
transfer jobs with explicit FTP over TLS, side by side with curl --ssl-reqd
(same cipher) against one vsftpd with TLS on 127.0.0.1. Every contender is
timed as a whole process (connect, TLS handshake and logon included); the
rounds alternate them, the other way round every other round, and every
run's bytes are checked against the source's SHA-256. Ends with one "name
value" line per figure (medians)."""

import argparse
import os
import shutil
import sys

import ftpbench
from ftpbench import PASSWORD, USER


def ours(jobs, server, mode, target, item, block):
    """(wall seconds, the program's own seconds, "TLS version, cipher")."""
    args = [jobs, "--host", "127.0.0.1", "--port", str(server.port), "--user", USER,
            "--password", PASSWORD, "--mode", mode, "--target", target, "--block", str(block),
            "--tls", "explicit", "--trust-fingerprint", server.fingerprint, item]
    seconds, out = ftpbench.wall(args)
    lines = out.splitlines()
    fields = lines[0].split()
    security = next((line[len("security "):] for line in lines if line.startswith("security ")),
                    "")
    return seconds, float(fields[3]), security


def curl_tls_args(security):
    """curl's options for the same protocol version and cipher as ours."""
    args = ["--ssl-reqd", "-k"]
    version, _, cipher = security.partition(", ")
    if version == "TLSv1.3" and cipher:
        args += ["--tlsv1.3", "--tls13-ciphers", cipher]
    elif version == "TLSv1.2" and cipher:
        args += ["--tlsv1.2", "--tls-max", "1.2", "--ciphers", cipher]
    return args


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--jobs", required=True)
    parser.add_argument("--mib", type=int, default=512)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--block", type=int, default=256 * 1024)
    args = parser.parse_args()

    work, root, local = ftpbench.make_work("pellix-ftps-bench-")
    server = None
    try:
        big = os.path.join(root, "big.bin")
        ftpbench.make_file(big, args.mib)
        digest = ftpbench.file_digest(big)
        upload_source = os.path.join(local, "up.bin")
        shutil.copyfile(big, upload_source)
        server = ftpbench.Vsftpd(work, root, tls=True)
        got = os.path.join(local, "got")
        os.makedirs(got)
        # The protocol version and cipher ours gets, for curl to use the same.
        _, _, security = ours(args.jobs, server, "download", got, "/big.bin", args.block)
        tls = curl_tls_args(security)

        def checked(seconds, path):
            ftpbench.check_file(digest, path)
            os.remove(path)
            return seconds

        def curl(remote, path, upload):
            url = f"ftp://{USER}:{PASSWORD}@127.0.0.1:{server.port}/{remote}"
            cmd = ["curl", "-s", "-S", "--ftp-pasv"] + tls
            cmd += ["-T", path, url] if upload else ["-o", path, url]
            return ftpbench.wall(cmd)[0]

        def ours_down(r):
            seconds, inner, _ = ours(args.jobs, server, "download", got, "/big.bin", args.block)
            return checked(seconds, os.path.join(got, "big.bin")), inner

        def ours_up(r):
            folder = os.path.join(root, f"up{r}")
            os.makedirs(folder)
            ftpbench.hand_over(folder)
            seconds, inner, _ = ours(args.jobs, server, "upload", f"/up{r}", upload_source,
                                     args.block)
            return checked(seconds, os.path.join(folder, "up.bin")), inner

        down = ftpbench.Contest(f"{args.mib} MiB download over {security}", [
            ("pellix", ours_down),
            ("curl", lambda r: checked(curl("big.bin", os.path.join(got, "c.bin"), False),
                                       os.path.join(got, "c.bin"))),
        ]).run(args.rounds)
        up = ftpbench.Contest(f"{args.mib} MiB upload over {security}", [
            ("pellix", ours_up),
            ("curl", lambda r: checked(curl(f"up-curl-{r}.bin", upload_source, True),
                                       os.path.join(root, f"up-curl-{r}.bin"))),
        ]).run(args.rounds)
        print(f"{os.cpu_count()} cores, loopback; wall time of each whole process, "
              f"connect and logon included; {args.rounds} rounds, alternating")
        down.print(args.mib * 1048576 / 1e6, "MB/s")
        up.print(args.mib * 1048576 / 1e6, "MB/s")
        ftpbench.ratio_line("ftps_download_ratio", down.ratio("pellix", "curl"))
        ftpbench.ratio_line("ftps_upload_ratio", up.ratio("pellix", "curl"))
        failures = len(down.failures) + len(up.failures)
        print(f"failed_runs {failures}")
        return 1 if failures else 0
    finally:
        if server:
            server.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
