#!/usr/bin/env python3
"""FTPS benchmark: one file downloaded and uploaded through the program's
transfer jobs with explicit FTP over TLS, side by side with curl --ssl-reqd
(same cipher) against one vsftpd with TLS on 127.0.0.1, alternating, three
rounds. Ends with one "name value" line per figure."""

import argparse
import filecmp
import os
import shutil
import statistics
import sys

import ftpbench
from ftpbench import PASSWORD, USER


def ours(jobs, server, mode, target, item, block):
    args = [jobs, "--host", "127.0.0.1", "--port", str(server.port), "--user", USER,
            "--password", PASSWORD, "--mode", mode, "--target", target, "--block", str(block),
            "--tls", "explicit", "--trust-fingerprint", server.fingerprint, item]
    lines = ftpbench.run(args).splitlines()
    fields = lines[0].split()
    security = next((line[len("security "):] for line in lines if line.startswith("security ")),
                    "")
    return int(fields[1]), float(fields[3]), security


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
        ftpbench.make_file(os.path.join(root, "big.bin"), args.mib)
        server = ftpbench.Vsftpd(work, root, tls=True)
        down, cdown, up, cup = [], [], [], []
        security = ""
        for r in range(args.rounds):
            got = os.path.join(local, f"got{r}")
            os.makedirs(got)
            moved, seconds, security = ours(args.jobs, server, "download", got, "/big.bin",
                                            args.block)
            down.append(moved / seconds / 1e6)
            if not filecmp.cmp(os.path.join(root, "big.bin"), os.path.join(got, "big.bin"),
                               shallow=False):
                raise SystemExit("the downloaded file differs")
            tls = curl_tls_args(security)
            cdown.append(ftpbench.curl(server.port, "big.bin", os.path.join(got, "curl.bin"),
                                       False, tls))
            os.makedirs(os.path.join(root, f"up{r}"))
            ftpbench.hand_over(os.path.join(root, f"up{r}"))
            moved, seconds, _ = ours(args.jobs, server, "upload", f"/up{r}",
                                     os.path.join(got, "big.bin"), args.block)
            up.append(moved / seconds / 1e6)
            if not filecmp.cmp(os.path.join(root, "big.bin"),
                               os.path.join(root, f"up{r}", "big.bin"), shallow=False):
                raise SystemExit("the uploaded file differs")
            cup.append(ftpbench.curl(server.port, f"up-curl-{r}.bin",
                                     os.path.join(got, "big.bin"), True, tls))
            shutil.rmtree(got)
            ftpbench.run(["rm", "-rf", os.path.join(root, f"up{r}"),
                          os.path.join(root, f"up-curl-{r}.bin")])

        m = statistics.median
        print(f"{security}: download {m(down):.0f} MB/s (curl {m(cdown):.0f}), "
              f"upload {m(up):.0f} MB/s (curl {m(cup):.0f})")
        print(f"ftps_download_ratio {m(down) / m(cdown):.2f}")
        print(f"ftps_upload_ratio {m(up) / m(cup):.2f}")
    finally:
        if server:
            server.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
