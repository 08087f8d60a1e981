#!/usr/bin/env python3
"""The real-link case: a pyftpdlib server on 127.0.0.1 whose every reply
leaves RTT milliseconds after what caused it (a command's arrival, or the end
of a transfer's data), as over a link with that round trip: replies keep
their order, and commands sent one after the other without waiting each
cost the round trip once, not one after the other. One thread per connection,
so parallel clients are not serialised. It serves a tree of small files in
nested folders. Three rounds, alternating: the program's download job on one
connection and on N against `lftp mirror` and `lftp mirror --parallel=N`,
then the same for uploads (`mirror -R`). Ends with one "name value" line per
figure."""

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
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import ThreadedFTPServer
root, port, delay = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]) / 1000.0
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
server = ThreadedFTPServer(("127.0.0.1", port), Late)
server.max_cons = 256
server.serve_forever(timeout=0.5)
'''


def start_server(work, root, rtt):
    port = ftpbench.free_port()
    script = os.path.join(work, "late_server.py")
    with open(script, "w") as f:
        f.write(SERVER)
    proc = subprocess.Popen(["/usr/bin/python3", script, root, str(port), str(rtt)],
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


def ours(jobs, port, mode, target, item, connections):
    args = [jobs, "--host", "127.0.0.1", "--port", str(port), "--user", USER, "--password",
            PASSWORD, "--mode", mode, "--target", target, "--connections", str(connections),
            item]
    start = time.monotonic()
    ftpbench.run(args)
    return time.monotonic() - start


def lftp(port, command, parallel):
    extra = f" --parallel={parallel}" if parallel > 1 else ""
    start = time.monotonic()
    # A failure must end the run, not wait in lftp's reconnect loop.
    ftpbench.run(["lftp", "-u", f"{USER},{PASSWORD}", "-p", str(port), "-e",
                  "set ftp:passive-mode on; set cmd:fail-exit yes; set net:max-retries 2; "
                  "set net:reconnect-interval-base 1; set net:timeout 20; "
                  f"{command.replace('mirror', 'mirror' + extra, 1)}; quit", "127.0.0.1"],
                 timeout=600)
    return time.monotonic() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--jobs", required=True)
    parser.add_argument("--rtt", type=int, default=50)
    parser.add_argument("--files", type=int, default=200)
    parser.add_argument("--parallel", type=int, default=4)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()

    work, root, local = ftpbench.make_work("pellix-wan-bench-")
    ftpbench.make_tree(os.path.join(root, "tree"), args.files, folders=8)
    ftpbench.make_tree(os.path.join(local, "tree"), args.files, folders=8)
    server, port = start_server(work, root, args.rtt)
    n = args.rounds
    try:
        times = {key: [] for key in ("down1", "down_n", "lftp_down", "lftp_down_n",
                                     "up1", "up_n", "lftp_up", "lftp_up_n")}
        for r in range(n):
            for key, run in (
                ("down1", lambda d: ours(args.jobs, port, "download", d, "/tree", 1)),
                ("down_n", lambda d: ours(args.jobs, port, "download", d, "/tree",
                                          args.parallel)),
                ("lftp_down", lambda d: lftp(port, f"mirror /tree {d}/tree", 1)),
                ("lftp_down_n", lambda d: lftp(port, f"mirror /tree {d}/tree", args.parallel)),
            ):
                target = os.path.join(local, f"{key}{r}")
                os.makedirs(target)
                times[key].append(run(target))
                shutil.rmtree(target)
            for key, run in (
                ("up1", lambda d: ours(args.jobs, port, "upload", d, os.path.join(local, "tree"),
                                       1)),
                ("up_n", lambda d: ours(args.jobs, port, "upload", d, os.path.join(local, "tree"),
                                        args.parallel)),
                ("lftp_up", lambda d: lftp(port, f"mirror -R {local}/tree {d}/tree", 1)),
                ("lftp_up_n", lambda d: lftp(port, f"mirror -R {local}/tree {d}/tree",
                                             args.parallel)),
            ):
                # Kept until the end: pyftpdlib changes the process's working
                # folder on CWD, and a removed one breaks its later commands.
                folder = f"{key}{r}"
                os.makedirs(os.path.join(root, folder))
                times[key].append(run("/" + folder))
        m = {key: statistics.median(value) for key, value in times.items()}
        rate = {key: args.files / value for key, value in m.items()}
        print(f"{args.files} files, {args.rtt} ms round trip, N = {args.parallel}")
        print(f"download files/s: ours {rate['down1']:.1f}, ours on N {rate['down_n']:.1f}, "
              f"lftp {rate['lftp_down']:.1f}, lftp --parallel {rate['lftp_down_n']:.1f}")
        print(f"upload files/s: ours {rate['up1']:.1f}, ours on N {rate['up_n']:.1f}, "
              f"lftp {rate['lftp_up']:.1f}, lftp --parallel {rate['lftp_up_n']:.1f}")
        print(f"wan_seq_ratio_download {rate['down1'] / rate['lftp_down']:.2f}")
        print(f"wan_par_ratio_download {rate['down_n'] / rate['lftp_down_n']:.2f}")
        print(f"wan_seq_ratio_upload {rate['up1'] / rate['lftp_up']:.2f}")
        print(f"wan_par_ratio_upload {rate['up_n'] / rate['lftp_up_n']:.2f}")
    finally:
        server.send_signal(signal.SIGTERM)
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
