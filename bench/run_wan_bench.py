#!/usr/bin/env python3
"""The real-link case: a pyftpdlib server on 127.0.0.1 whose every reply
leaves RTT milliseconds after what caused it (a command's arrival, or the end
of a transfer's data), as over a link with that round trip: replies keep
their order, and commands sent one after the other without waiting each
cost the round trip once, not one after the other. One thread per connection,
so parallel clients are not serialised. It serves a tree of small files in
nested folders. The program's download job on one connection against
`lftp mirror`, and on N against `lftp mirror --parallel=N`, then the same
for uploads (`mirror -R`): every contender timed as a whole process (connect
and logon included), the rounds alternating them, the other way round every
other round, every run's files checked against the source's SHA-256. Ends
with one "name value" line per figure (medians). Then one large file over
the same link with each data connection capped (as a long link often gives
one TCP connection only a share of it): the program's download on N
connections against `lftp pget -n N`."""

import argparse
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import time

import ftpbench

USER, PASSWORD = "bench", "bench-pw"

SERVER = r'''
import sys, time
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import ThreadedFTPServer
root, port, delay = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]) / 1000.0
cap = int(sys.argv[4]) if len(sys.argv) > 4 else 0
class Late(FTPHandler):
    # Each reply is held back until RTT after the moment the server made it,
    # without holding back the server itself, so that what a client sends
    # meanwhile is read at once, as the far end of a real link would.
    due = 0.0

    def push(self, data):
        when = max(time.monotonic() + delay, self.due)
        self.due = when
        self.ioloop.call_later(when - time.monotonic(), self._late_push, data)

    def _late_push(self, data):
        if not self._closed:
            FTPHandler.push(self, data)

    def close_when_done(self):
        when = max(time.monotonic() + delay, self.due)
        self.due = when
        self.ioloop.call_later(when - time.monotonic(), self._late_close)

    def _late_close(self):
        if not self._closed:
            FTPHandler.close_when_done(self)
authorizer = DummyAuthorizer()
authorizer.add_user("bench", "bench-pw", root, perm="elradfmwMT")
Late.authorizer = authorizer
Late.permit_foreign_addresses = False
if cap > 0:
    # Each data connection sends at most cap bytes a second.
    class Capped(ThrottledDTPHandler):
        write_limit = cap
    Late.dtp_handler = Capped
server = ThreadedFTPServer(("127.0.0.1", port), Late)
server.max_cons = 256
server.serve_forever(timeout=0.5)
'''


def start_server(work, root, rtt, cap=0):
    port = ftpbench.free_port()
    script = os.path.join(work, "late_server.py")
    with open(script, "w") as f:
        f.write(SERVER)
    proc = subprocess.Popen(["/usr/bin/python3", script, root, str(port), str(rtt), str(cap)],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=2) as s:
                if s.recv(3) == b"220":
                    return proc, port
        except OSError:
            time.sleep(0.05)
    proc.kill()
    raise SystemExit("the delaying server did not start")


# The program's own time for the files alone, by direction and connections.
files_seconds = {}


def ours(jobs, port, mode, target, item, connections):
    args = [jobs, "--host", "127.0.0.1", "--port", str(port), "--user", USER, "--password",
            PASSWORD, "--mode", mode, "--target", target, "--connections", str(connections),
            item]
    seconds, out = ftpbench.wall(args, timeout=600)
    fields = out.split()
    figures = dict(zip(fields[0::2], fields[1::2]))
    # The files' own time: after the plan (logon, listings) was done.
    files_seconds.setdefault((mode, connections), []).append(
        float(figures["seconds"]) - float(figures.get("planned_after_seconds", 0)))
    return seconds, float(figures["seconds"])


def lftp(port, command, parallel):
    extra = f" --parallel={parallel}" if parallel > 1 else ""
    # A failure must end the run, not wait in lftp's reconnect loop.
    return ftpbench.wall(["lftp", "-u", f"{USER},{PASSWORD}", "-p", str(port), "-e",
                          "set ftp:passive-mode on; set cmd:fail-exit yes; set net:max-retries 2; "
                          "set net:reconnect-interval-base 1; set net:timeout 20; "
                          f"{command.replace('mirror', 'mirror' + extra, 1)}; quit",
                          "127.0.0.1"], timeout=600)[0]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--jobs", required=True)
    parser.add_argument("--rtt", type=int, default=50)
    parser.add_argument("--files", type=int, default=200)
    parser.add_argument("--parallel", type=int, default=4)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--big-mib", type=int, default=200)
    parser.add_argument("--cap-mb", type=float, default=20)
    args = parser.parse_args()

    work, root, local = ftpbench.make_work("pellix-wan-bench-")
    ftpbench.make_tree(os.path.join(root, "tree"), args.files, folders=8)
    ftpbench.make_tree(os.path.join(local, "tree"), args.files, folders=8)
    tree = ftpbench.tree_digests(os.path.join(local, "tree"))
    served_tree = ftpbench.tree_digests(os.path.join(root, "tree"))
    server, port = start_server(work, root, args.rtt)
    try:
        contests = []
        for n in (1, args.parallel):
            theirs = "lftp mirror" + (f" --parallel={n}" if n > 1 else "")

            def down_ours(r, n=n):
                target = os.path.join(local, f"ours{n}-{r}")
                os.makedirs(target)
                seconds, inner = ours(args.jobs, port, "download", target, "/tree", n)
                ftpbench.check_tree(served_tree, os.path.join(target, "tree"))
                shutil.rmtree(target)
                return seconds, inner

            def down_lftp(r, n=n):
                target = os.path.join(local, f"lftp{n}-{r}")
                os.makedirs(target)
                seconds = lftp(port, f"mirror /tree {target}/tree", n)
                ftpbench.check_tree(served_tree, os.path.join(target, "tree"))
                shutil.rmtree(target)
                return seconds

            # Kept until the end: pyftpdlib changes the process's working
            # folder on CWD, and a removed one breaks its later commands.
            def up_ours(r, n=n):
                folder = f"ours{n}-{r}"
                os.makedirs(os.path.join(root, folder))
                seconds, inner = ours(args.jobs, port, "upload", "/" + folder,
                                      os.path.join(local, "tree"), n)
                ftpbench.check_tree(tree, os.path.join(root, folder, "tree"))
                return seconds, inner

            def up_lftp(r, n=n):
                folder = f"lftp{n}-{r}"
                os.makedirs(os.path.join(root, folder))
                seconds = lftp(port, f"mirror -R {local}/tree /{folder}/tree", n)
                ftpbench.check_tree(tree, os.path.join(root, folder, "tree"))
                return seconds

            contests.append((n, "download", theirs, ftpbench.Contest(
                f"{args.files} files down on {n} connection(s)",
                [("pellix", down_ours), (theirs, down_lftp)]).run(args.rounds)))
            contests.append((n, "upload", theirs, ftpbench.Contest(
                f"{args.files} files up on {n} connection(s)",
                [("pellix", up_ours), (theirs, up_lftp)]).run(args.rounds)))
        print(f"{os.cpu_count()} cores; {args.files} files, {args.rtt} ms round trip on "
              f"loopback; wall time of each whole process, connect and logon included; "
              f"{args.rounds} rounds, alternating")
        for _, _, _, contest in contests:
            contest.print(args.files, "files/s")
        failures = 0
        for n, direction, theirs, contest in contests:
            kind = "seq" if n == 1 else "par"
            ftpbench.ratio_line(f"wan_{kind}_ratio_{direction}", contest.ratio("pellix", theirs))
            failures += len(contest.failures)
            median = contest.median("pellix")
            if median:
                # Round trips a file: the time a file takes on one
                # connection over the round trip.
                per_file = median * n / args.files / (args.rtt / 1000.0)
                print(f"wan_round_trips_per_file_{direction}_{n} {per_file:.2f}")
                own = files_seconds.get((direction, n))
                if own:
                    # The same for the files alone, once the plan is made.
                    files_only = statistics.median(own) * n / args.files / (args.rtt / 1000.0)
                    print(f"wan_round_trips_per_file_{direction}_{n}_files_only "
                          f"{files_only:.2f}")
        failures += big_file(args, work, root, local)
        print(f"failed_runs {failures}")
        return 1 if failures else 0
    finally:
        server.send_signal(signal.SIGTERM)
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()
        shutil.rmtree(work, ignore_errors=True)


def big_file(args, work, root, local):
    """One large file down over the link with each data connection capped,
    on N connections, beside `lftp pget -n N`. Returns the failed runs."""
    if args.big_mib <= 0:
        return 0
    path = os.path.join(root, "big.bin")
    ftpbench.make_file(path, args.big_mib)
    digest = ftpbench.file_digest(path)
    cap = int(args.cap_mb * 1e6)
    server, port = start_server(work, root, args.rtt, cap)
    n = args.parallel
    try:
        def down_ours(r):
            target = os.path.join(local, f"big-ours-{r}")
            os.makedirs(target)
            seconds, inner = ours(args.jobs, port, "download", target, "/big.bin", n)
            ftpbench.check_file(digest, os.path.join(target, "big.bin"))
            shutil.rmtree(target)
            return seconds, inner

        def down_lftp(r):
            target = os.path.join(local, f"big-lftp-{r}")
            os.makedirs(target)
            seconds = lftp(port, f"pget -n {n} /big.bin -o {target}/big.bin", 1)
            ftpbench.check_file(digest, os.path.join(target, "big.bin"))
            shutil.rmtree(target)
            return seconds

        theirs = f"lftp pget -n {n}"
        contest = ftpbench.Contest(
            f"one {args.big_mib} MiB file down on {n} connections, each capped at "
            f"{args.cap_mb:g} MB/s", [("pellix", down_ours), (theirs, down_lftp)]).run(args.rounds)
        contest.print(args.big_mib * 1048576 / 1e6, "MB/s")
        ftpbench.ratio_line("wan_big_file_ratio_download", contest.ratio("pellix", theirs))
        return len(contest.failures)
    finally:
        server.send_signal(signal.SIGTERM)
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()
        os.remove(path)


if __name__ == "__main__":
    sys.exit(main())
