#!/usr/bin/env python3
"""Planning a download of a large tree (default 1,000,000 empty files)
served by vsftpd on 127.0.0.1, in two shapes: a few large folders and many
small ones. The program lists the tree and plans the job as it does before
moving a byte (jobs_bench --plan-only, on its transfer connections); beside
it, lftp's mirror lists the same tree (--dry-run: it moves nothing either).
Each run is one whole process, timed and measured (peak resident memory from
the kernel's account of the child). Prints one "name value" line per
figure: the memory a planned file takes and the time, for both programs."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

import ftpbench


def high_water_kib(pid):
    """The peak resident memory of a running process (its VmHWM), or 0."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def measured(args, keep_output=True, timeout=1800):
    """Runs a process to its end: (wall seconds, peak RSS KiB, stdout). The
    peak is the process's own high-water mark, read while it runs (the
    kernel's account at its end also holds what the forked parent had)."""
    start = time.monotonic()
    with tempfile.TemporaryFile() as out:
        proc = subprocess.Popen(args, stdout=out if keep_output else subprocess.DEVNULL,
                                stderr=subprocess.STDOUT)
        deadline = start + timeout
        peak = 0
        while True:
            peak = max(peak, high_water_kib(proc.pid))
            pid, status, _ = os.wait4(proc.pid, os.WNOHANG)
            if pid != 0:
                break
            if time.monotonic() > deadline:
                proc.kill()
                proc.wait()
                raise ftpbench.RunFailed(f"{os.path.basename(args[0])} did not end in time")
            time.sleep(0.01)
        seconds = time.monotonic() - start
        out.seek(0)
        text = out.read(1 << 20).decode(errors="replace")
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        raise ftpbench.RunFailed(f"{os.path.basename(args[0])} failed ({code}): {text[-300:]}")
    return seconds, peak, text


def make_tree(root, files, folders):
    per = files // folders
    for f in range(folders):
        folder = os.path.join(root, f"folder{f:05d}")
        os.makedirs(folder)
        for i in range(per):
            os.close(os.open(os.path.join(folder, f"file-{i:07d}.txt"),
                             os.O_CREAT | os.O_WRONLY, 0o644))
    return per * folders


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--jobs", required=True)
    parser.add_argument("--files", type=int, default=1_000_000)
    parser.add_argument("--connections", type=int, default=4)
    parser.add_argument("--without-lftp", action="store_true")
    args = parser.parse_args()

    base = "/dev/shm" if os.path.isdir("/dev/shm") else None
    work = tempfile.mkdtemp(prefix="pellix-plan-bench-", dir=base)
    os.chmod(work, 0o755)
    root = os.path.join(work, "root")
    shapes = [("few", 4), ("many", 1000)]
    counts = {}
    for shape, folders in shapes:
        counts[shape] = make_tree(os.path.join(root, shape), args.files, folders)
    server = ftpbench.Vsftpd(work, root)
    user, password = ftpbench.USER, ftpbench.PASSWORD
    target = os.path.join(work, "local")
    os.makedirs(target)
    failed = 0
    try:
        print(f"{os.cpu_count()} cores, loopback; a download of the tree planned, nothing "
              f"moved; {args.connections} connections for the program")
        for shape, folders in shapes:
            files = counts[shape]
            label = f"{shape}_{folders}_folders"
            try:
                seconds, peak, out = measured(
                    [args.jobs, "--host", "127.0.0.1", "--port", str(server.port), "--user",
                     user, "--password", password, "--mode", "download", "--target", target,
                     "--connections", str(args.connections), "--plan-only", f"/{shape}"])
                figures = dict(zip(out.split()[0::2], out.split()[1::2]))
                planned = int(figures["planned_files"])
                if planned != files:
                    raise ftpbench.RunFailed(f"the program planned {planned} of {files} files")
                before = int(figures["rss_before_kib"])
                grown = (int(figures["peak_rss_kib"]) - before) * 1024
                peak = int(figures["peak_rss_kib"])
                print(f"{label}_files {files}")
                print(f"{label}_plan_seconds {float(figures['plan_seconds']):.2f}")
                print(f"{label}_process_seconds {seconds:.2f}")
                print(f"{label}_peak_rss_mib {peak / 1024:.1f}")
                print(f"{label}_bytes_per_planned_file {grown / files:.0f}")
                print(f"{label}_rss_before_mib {before / 1024:.1f}")
                print(f"{label}_plan_bytes_per_file "
                      f"{int(figures['plan_bytes']) / files:.0f}")
            except ftpbench.RunFailed as e:
                failed += 1
                print(f"{label}_failed {e}")
            if args.without_lftp:
                continue
            try:
                seconds, peak, _ = measured(
                    ["lftp", "-u", f"{user},{password}", "-p", str(server.port), "-e",
                     f"set cmd:fail-exit yes; mirror --dry-run /{shape} {target}/lftp; quit",
                     "127.0.0.1"], keep_output=False)
                print(f"{label}_lftp_process_seconds {seconds:.2f}")
                print(f"{label}_lftp_peak_rss_mib {peak / 1024:.1f}")
                print(f"{label}_lftp_bytes_per_file {peak * 1024 / files:.0f}")
            except ftpbench.RunFailed as e:
                failed += 1
                print(f"{label}_lftp_failed {e}")
        print(f"failed_runs {failed}")
        return 1 if failed else 0
    finally:
        server.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
